// MARVEN's decoding of arbitrary code streams.
//
// The whole program runs on the headless console with a keyword from the
// input, decrypts a code file holding the rest of the input and writes the
// text to a file. Checked against a plain model of the decoding (the field
// rule, the markers 888 and 999, the key character plus the code): the
// program always ends by its own way (never by an error report: status 1
// comes only with the notice), shows the error notice exactly when the
// model meets an error, and the text file holds exactly what was decoded
// before the end or the error.
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "devio/headless/headless.h"
#include "devio/program.h"
#include "devio/text.h"
#include "encoder/marven.h"
#include "fuzz/file_model.h"
#include "fuzz/fuzz_support.h"

using fuzz_support::FileModel;
using fuzz_support::shown;

namespace {

struct Console : devio::Headless {
  bool notice = false;  // the error handler's notice was shown
  void show(const devio::Screen& screen, devio::Show why) override {
    if (why == devio::Show::waiting && screen.text(3).rfind("An error has occurred!!", 0) == 0) notice = true;
  }
};

struct Decoded {
  std::string text;
  bool error = false;
};

// What decoding `codes` under `keyword` gives.
Decoded decode(const std::string& codes, const std::string& keyword) {
  std::string key;
  while (key.size() < 255) key += keyword;
  key.resize(255);
  FileModel file(codes);
  Decoded out;
  int position = 0;
  for (;;) {
    int error = 0;
    std::optional<std::string> field = file.field(error);
    if (!field) {
      out.error = true;
      return out;
    }
    float code;
    try {
      code = devio::read_number(*field);
    } catch (const devio::Error&) {
      out.error = true;
      return out;
    }
    ++position;
    if (code == 888) {
      out.text += " \r\n";
      position = 0;
    } else if (code == 999) {
      return out;
    } else {
      // The key character at the position, plus the code, is the character.
      double sum = static_cast<double>(position <= 255 ? static_cast<unsigned char>(key[static_cast<std::size_t>(position - 1)]) : -1e9) + code;
      if (position > 255 || std::fabs(sum) > 3.4028234663852886e38) {
        out.error = true;
        return out;
      }
      double whole = std::nearbyint(static_cast<float>(sum));  // halves to even
      if (whole < 0 || whole > 255) {
        out.error = true;
        return out;
      }
      out.text += static_cast<char>(static_cast<int>(whole));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string keyword;
  for (int n = in.ConsumeIntegralInRange(1, 12); n > 0; --n) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    keyword += letters[in.ConsumeIntegralInRange<std::size_t>(0, sizeof letters - 2)];
  }
  std::string codes = in.ConsumeRemainingBytesAsString();
  const std::string& dir = fuzz_support::scratch_dir("decode");
  std::string code_path = dir + "/codes.txt", text_path = dir + "/text.txt";
  {
    std::ofstream(code_path, std::ios::binary | std::ios::trunc) << codes;
  }
  ::unlink(text_path.c_str());

  Console console;
  console.line(keyword).line("D").line("F").line(code_path).line("F").line(text_path);
  console.line("").line("N").line("");  // past the end of the message, or past the notice
  int status = console.run(marven::program);

  Decoded want = decode(codes, keyword);
  std::ifstream f(text_path, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // 1 after an end by the error handler; the notice tells it from a report.
  FUZZ_REQUIRE(status == (console.notice ? 1 : 0),
               "MARVEN ended with status " + std::to_string(status) + " decoding " + shown(codes));
  FUZZ_REQUIRE(console.notice == want.error,
               std::string(console.notice ? "an error notice" : "no error notice") + " decoding " + shown(codes));
  FUZZ_REQUIRE(got == want.text, "decoding " + shown(codes) + " under " + keyword + " wrote " + shown(got) +
                                     ", the codes give " + shown(want.text));
  return 0;
}
