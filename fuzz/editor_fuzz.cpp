// The line editor under arbitrary keys.
//
// A program places the cursor anywhere (shown or hidden), and asks with any
// prompt through input_line, input_text, input_number or input_secret; the
// keys are any characters (code page 437 codes, or the UTF-8 of others),
// extended keys, Backspace, Left, Esc, and Enter
// at the end. Checked against a plain model of the editor and the screen:
// the typed line (never more than 255 characters), the item the call
// returns, every cell of the screen afterwards (prompt, echo, erased
// cells), and the cursor: inside the grid, at column 1 of the row after the
// typed text, its visibility as before.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>

#include "devio/headless/headless.h"
#include "devio/screen/input.h"
#include "devio/program.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/screen_model.h"

using fuzz_support::ScreenModel;
using fuzz_support::shown;

namespace {

enum class Form { line, text, number, secret };

// The item rule, for the text form.
std::string text_item(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
  if (i < line.size() && line[i] == '"') {
    std::size_t close = line.find('"', i + 1);
    return line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
  }
  std::size_t comma = line.find(',', i);
  return line.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
}

// The headless console without its snapshots: thousands of keys each
// record one, and only the end counts here.
struct Console : devio::Headless {
  void show(const devio::Screen&, devio::Show) override {}
};

struct Run {
  Form form = Form::line;
  std::optional<std::string> prompt;
  bool question = false;
  int row = 1, col = 1;
  bool visible = false;
  std::vector<std::string> keys;  // Enter not included
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Run r;
  r.form = static_cast<Form>(in.ConsumeIntegralInRange(0, 3));
  if (in.ConsumeBool()) r.prompt = in.ConsumeRandomLengthString(100);
  r.question = (r.form == Form::text || r.form == Form::number) && in.ConsumeBool();
  r.row = in.ConsumeIntegralInRange(1, 25);
  r.col = in.ConsumeIntegralInRange(1, 80);
  r.visible = in.ConsumeBool();
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
      case 0: r.keys.push_back(devio::key::backspace); break;
      case 1: r.keys.push_back(devio::key::left); break;
      case 2: r.keys.push_back(devio::key::esc); break;
      case 3:
        if (in.ConsumeBool()) {
          r.keys.push_back(devio::key::extended(in.ConsumeIntegral<std::uint8_t>()));
        } else {
          // A character code page 437 lacks, as the terminal console sends it.
          std::string k;
          devio::append_utf8(k, static_cast<char32_t>(in.ConsumeIntegralInRange(0x400, 0x10FFFF)));
          r.keys.push_back(k);
        }
        break;
      case 4: {  // a run of one character, to reach the 255 limit
        std::string c(1, static_cast<char>(in.ConsumeIntegral<std::uint8_t>()));
        if (c == devio::key::enter) c = "x";
        for (int n = in.ConsumeIntegralInRange(1, 300); n > 0; --n) r.keys.push_back(c);
        break;
      }
      default: {
        auto c = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
        if (c != '\r') r.keys.push_back(std::string(1, c));
      }
    }
  }

  // The model: what the editor must make of the keys, and of the screen.
  ScreenModel m;
  m.row = r.row;
  m.col = r.col;
  if (r.prompt) m.write_raw(*r.prompt);
  if (r.question) m.write_raw("? ");
  std::string line;
  for (const std::string& k : r.keys) {
    if (k == devio::key::backspace || k == devio::key::left) {
      if (!line.empty()) {
        line.pop_back();
        m.erase();
      }
    } else if (k == devio::key::esc) {
      while (!line.empty()) {
        line.pop_back();
        m.erase();
      }
    } else if (line.size() < 255) {
      // The stand-in for a character code page 437 lacks, code 0 for an extended key.
      char c = k.size() > 1 ? (k[0] == '\0' ? '\0' : '\xFE') : k[0];
      line += c;
      m.write_raw(r.form == Form::secret ? std::string("*") : std::string(1, c));
    }
  }
  m.line_end();
  m.visible = r.visible;

  Console console;
  for (const std::string& k : r.keys) console.key(k);
  console.key(devio::key::enter);
  std::string got_text;
  std::optional<float> got_number;
  int error = 0;
  int status = console.run([&] {
    devio::locate(r.row, r.col, r.visible ? 1 : 0);
    std::optional<std::string_view> prompt;
    if (r.prompt) prompt = *r.prompt;
    try {
      switch (r.form) {
        case Form::line: got_text = devio::input_line(prompt); break;
        case Form::secret: got_text = devio::input_secret(prompt); break;
        case Form::text: got_text = devio::input_text(prompt, r.question); break;
        case Form::number: got_number = devio::input_number(prompt, r.question); break;
      }
    } catch (const devio::Error& e) {
      error = e.number;
    }
    fuzz_support::compare(m, "the input of " + shown(line));
  });
  FUZZ_REQUIRE(status == 0, "the program did not end normally");
  FUZZ_REQUIRE(console.keys_left() == 0, "keys left after Enter");
  FUZZ_REQUIRE(line.size() <= 255, "model");
  switch (r.form) {
    case Form::line:
    case Form::secret:
      FUZZ_REQUIRE(got_text.size() <= 255, "typed line of " + std::to_string(got_text.size()) + " characters");
      FUZZ_REQUIRE(got_text == line, "typed line " + shown(got_text) + ", keys give " + shown(line));
      break;
    case Form::text:
      FUZZ_REQUIRE(got_text == text_item(line), "item " + shown(got_text) + " of " + shown(line));
      break;
    case Form::number: {
      std::size_t i = 0;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
      std::optional<float> want;
      int want_error = 0;
      try {
        want = devio::read_number(std::string_view(line).substr(i));
      } catch (const devio::Error& e) {
        want_error = e.number;
      }
      FUZZ_REQUIRE(error == want_error, "input_number of " + shown(line) + ": error " + std::to_string(error));
      FUZZ_REQUIRE(!want || (got_number && *got_number == *want), "input_number of " + shown(line));
      break;
    }
  }
  return 0;
}
