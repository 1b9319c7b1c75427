// The line and field readers over arbitrary file bytes, read in arbitrary
// pieces.
//
// The file is built from the input: bytes, long runs of one byte (lines
// near and past the string limit, fills past the reader's buffer), CR LF,
// numbers with commas. It is read from a plain file, or from a FIFO that a
// writer feeds in pieces of chosen sizes, each piece read before the next
// comes, so that reads end anywhere, also between a CR and its LF. The
// input then picks a sequence of read_line, skip_line, skip_lines,
// skip_lines_without, read_number_field and at_end calls; a plain model of the line, field and end rules, worked
// on the whole file at once, must give the same lines, numbers, ends and
// error numbers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devio/files.h"
#include "devio/files/input_copy.h"
#include "devio/program.h"
#include "devio/text.h"
#include "fuzz/file_model.h"
#include "fuzz/fuzz_support.h"

using fuzz_support::FileModel;
using fuzz_support::shown;

namespace {

constexpr std::size_t longest_file = 600000;

std::string build_file(FuzzedDataProvider& in) {
  std::string file;
  int pieces = in.ConsumeIntegralInRange(0, 40);
  for (int i = 0; i < pieces && file.size() < longest_file; ++i) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0:
      case 1: file += in.ConsumeRandomLengthString(64); break;
      case 2: file += "\r\n"; break;
      case 3: {
        // Mostly short runs; now and then one past the string limit or the
        // reader's buffer.
        std::size_t n = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(1, 300)
                                         : in.ConsumeIntegralInRange<std::size_t>(32700, 270000);
        char c = in.ConsumeBool() ? 'x' : static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
        file.append(std::min(n, longest_file - file.size()), c);
        break;
      }
      case 4: file += devio::number_text(in.ConsumeFloatingPoint<float>()) + ","; break;
      case 5: file += in.ConsumeBool() ? "\r" : "\n"; break;
    }
  }
  return file;
}

// Feeds `file` into the FIFO in the given pieces, each once the one before
// has been read; stops early once `done` is set.
void feed(int fd, const std::string& file, const std::vector<std::size_t>& sizes, const std::atomic<bool>& done) {
  std::size_t at = 0;
  std::size_t k = 0;
  while (at < file.size() && !done) {
    std::size_t n = std::min(file.size() - at, sizes.empty() ? file.size() : sizes[k++ % sizes.size()]);
    std::size_t end = at + n;
    while (at < end && !done) {
      ssize_t w = ::write(fd, file.data() + at, end - at);
      if (w > 0) {
        at += static_cast<std::size_t>(w);
      } else {
        ::poll(nullptr, 0, 1);
      }
    }
    // Wait until the reader has taken it all, so its next read ends here.
    for (;;) {
      int queued = 0;
      if (done || ::ioctl(fd, FIONREAD, &queued) != 0 || queued == 0) break;
      ::poll(nullptr, 0, 0);
    }
  }
}

std::string shown_error(int n) { return "error " + std::to_string(n); }

void run_calls(FuzzedDataProvider& in, FileModel& model, std::size_t file_size) {
  for (int step = 0; step < 200 && in.remaining_bytes() > 0; ++step) {
    int op = in.ConsumeIntegralInRange(0, 5);
    std::string where = " at call " + std::to_string(step + 1) + " (model at byte " + std::to_string(model.pos) +
                        " of " + std::to_string(file_size) + ")";
    int want_error = 0;
    int got_error = 0;
    if (op == 4 || op == 5) {
      // Many lines at once; with a text, only lines that do not hold it.
      auto most = in.ConsumeIntegralInRange<long long>(1, in.ConsumeBool() ? 3 : 100000);
      std::string upper = op == 5 ? devio::upper_case(in.ConsumeRandomLengthString(4)) : std::string();
      if (op == 5 && upper.empty()) continue;
      long long got = 0;
      try {
        got = op == 4 ? devio::skip_lines(1, most) : devio::skip_lines_without(1, most, upper);
      } catch (const devio::Error& e) {
        got_error = e.number;
      }
      std::string what = std::string(op == 4 ? "skip_lines(" : "skip_lines_without(") + std::to_string(most) +
                         (op == 5 ? ", " + shown(upper) : std::string()) + ")";
      FUZZ_REQUIRE(got >= 0 && got <= most, what + " skipped " + std::to_string(got) + where);
      if (got_error != 0) {
        // Raised only by a call that skipped nothing, as reading the next line would.
        FileModel next = model;
        int line_error = 0;
        next.line(line_error);
        FUZZ_REQUIRE(got_error == line_error, what + " raised " + shown_error(got_error) + ", the next line gives " +
                                                  shown_error(line_error) + where);
        return;
      }
      if (got == 0) {
        // The next line, be it too long to read.
        std::size_t cr = model.data.find('\r', model.pos);
        std::string line = model.data.substr(model.pos, cr == std::string::npos ? cr : cr - model.pos);
        bool holds = op == 5 && devio::upper_case(line).find(upper) != std::string::npos;
        FUZZ_REQUIRE(model.at_end() || holds,
                     what + " skipped nothing before the line " + shown(line.substr(0, 200)) + where);
        continue;
      }
      for (long long k = 0; k < got; ++k) {
        int line_error = 0;
        std::optional<std::string> line = model.line(line_error);
        FUZZ_REQUIRE(line.has_value(), what + " skipped past " + shown_error(line_error) + " at line " +
                                           std::to_string(k + 1) + where);
        if (op == 5)
          FUZZ_REQUIRE(devio::upper_case(*line).find(upper) == std::string::npos,
                       what + " skipped a line that holds the text: " + shown(line->substr(0, 100)) + where);
      }
      continue;
    }
    if (op == 3) {
      bool got = devio::at_end(1);
      FUZZ_REQUIRE(got == model.at_end(), std::string("at_end is ") + (got ? "true" : "false") + where);
      continue;
    }
    if (op == 2) {
      std::optional<std::string> field = model.field(want_error);
      std::optional<float> want;
      if (field) {
        try {
          want = devio::read_number(*field);
        } catch (const devio::Error& e) {
          want_error = e.number;
        }
      }
      std::optional<float> got;
      try {
        got = devio::read_number_field(1);
      } catch (const devio::Error& e) {
        got_error = e.number;
      }
      FUZZ_REQUIRE(got_error == want_error, "read_number_field: " + shown_error(got_error) + ", the rule gives " +
                                                shown_error(want_error) + where);
      if (want_error != 0) return;
      FUZZ_REQUIRE(*got == *want, "read_number_field of " + shown(*field) + " gives " + std::to_string(*got) + where);
      continue;
    }
    std::optional<std::string> want = model.line(want_error);
    std::string got;
    try {
      if (op == 0) {
        devio::read_line(1, got);
      } else {
        devio::skip_line(1);
      }
    } catch (const devio::Error& e) {
      got_error = e.number;
    }
    FUZZ_REQUIRE(got_error == want_error,
                 "read_line: " + shown_error(got_error) + ", the rule gives " + shown_error(want_error) + where);
    if (want_error != 0) return;
    if (op == 0)
      FUZZ_REQUIRE(got == *want, "read_line gives " + shown(got.substr(0, 100)) + " (" + std::to_string(got.size()) +
                                     " bytes), the rule " + shown(want->substr(0, 100)) + " (" +
                                     std::to_string(want->size()) + " bytes)" + where);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool once = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)once;
  FuzzedDataProvider in(data, size);
  bool through_fifo = in.ConsumeBool();
  std::vector<std::size_t> sizes;
  for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) {
    sizes.push_back(in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(1, 8)
                                     : in.ConsumeIntegralInRange<std::size_t>(1, 300000));
  }
  std::string file = build_file(in);
  FileModel model(file);

  std::string path = fuzz_support::scratch_dir("lines") + (through_fifo ? "/fifo" : "/file");
  int writer = -1;
  if (through_fifo) {
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) != 0) std::abort();
    // Read and write, so that neither side's open waits for the other.
    writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (writer < 0) std::abort();
  } else {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) std::abort();
    ::close(fd);
  }

  // Each input is a run of its own: the FIFO made anew at the same name is
  // a new input, not the one whose copy the layer keeps for a second reading.
  devio::detail::drop_copies();
  devio::open_input(path, 1);
  std::atomic<bool> done{false};
  std::thread feeder;
  if (through_fifo) {
    feeder = std::thread([&] {
      feed(writer, file, sizes, done);
      // The end of the file: no writer is left once this end closes.
      if (!done) {
        int w = writer;
        writer = -1;
        ::close(w);
      }
    });
  }
  try {
    run_calls(in, model, file.size());
  } catch (...) {
    done = true;
    if (feeder.joinable()) feeder.join();
    throw;
  }
  done = true;
  if (feeder.joinable()) feeder.join();
  if (writer >= 0) ::close(writer);
  devio::close_all();
  return 0;
}
