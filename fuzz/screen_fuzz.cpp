// The screen under arbitrary sequences of operations: prints of any bytes
// and numbers, line ends, locate, colours (in range or not), clears.
//
// A plain model of the screen rules, written from the rules themselves,
// runs beside the layer's screen; after every operation the two must hold
// the same cells, cursor, pending wrap, colour and border, and the cursor
// must stand inside the 25 x 80 grid. Out-of-range arguments must raise
// error 5 and change only what the rules say.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>

#include "devio/headless/headless.h"
#include "devio/program.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/screen_model.h"

using fuzz_support::shown;

namespace {

using fuzz_support::ScreenModel;
using fuzz_support::rows;
using fuzz_support::cols;

std::optional<int> maybe(FuzzedDataProvider& in, int lo, int hi) {
  if (in.ConsumeBool()) return std::nullopt;
  // Mostly in range; now and then anything.
  if (in.ConsumeIntegralInRange(0, 7) == 0) return in.ConsumeIntegral<std::int16_t>();
  return in.ConsumeIntegralInRange(lo, hi);
}

std::string shown_arg(std::optional<int> v) { return v ? std::to_string(*v) : "-"; }

bool raises_5(const std::function<void()>& op) {
  try {
    op();
  } catch (const devio::Error& e) {
    FUZZ_REQUIRE(e.number == devio::err::illegal_call, "error " + std::to_string(e.number));
    return true;
  }
  return false;
}

void run_ops(FuzzedDataProvider& in) {
  ScreenModel m;
  // The layer starts on the screen as the console left it: blank here.
  fuzz_support::compare(m, "start");
  while (in.remaining_bytes() > 0) {
    std::string op;
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:
      case 2: {
        std::string s = in.ConsumeRandomLengthString(200);
        op = "print_text " + shown(s);
        devio::print_text(s);
        m.write(s);
        break;
      }
      case 3: {
        float x = in.ConsumeFloatingPoint<float>();
        op = "print_number " + std::to_string(x);
        devio::print_number(x);
        m.write(devio::number_text(x));
        break;
      }
      case 4:
      case 5:
        op = "end_line";
        devio::end_line();
        m.line_end();
        break;
      case 6: {
        auto row = maybe(in, 1, rows), col = maybe(in, 1, cols), vis = maybe(in, 0, 1);
        op = "locate " + shown_arg(row) + " " + shown_arg(col) + " " + shown_arg(vis);
        bool bad = (row && (*row < 1 || *row > rows)) || (col && (*col < 1 || *col > cols)) ||
                   (vis && *vis != 0 && *vis != 1);
        bool raised = raises_5([&] { devio::locate(row, col, vis); });
        FUZZ_REQUIRE(raised == bad, op + (raised ? " raised error 5" : " raised nothing"));
        if (!bad) {
          m.row = row.value_or(m.row);
          m.col = col.value_or(m.col);
          m.pending = false;
          if (vis) m.visible = *vis == 1;
        }
        break;
      }
      case 7: {
        auto fg = maybe(in, 0, 31), bg = maybe(in, 0, 15), border = maybe(in, 0, 15);
        op = "set_colours " + shown_arg(fg) + " " + shown_arg(bg) + " " + shown_arg(border);
        bool expect_error = false;
        // Each argument in turn; a bad one stops there.
        if (fg) {
          if (*fg < 0 || *fg > 31) {
            expect_error = true;
          } else {
            m.fg = *fg & 15;
            m.blink = *fg >= 16;
          }
        }
        if (!expect_error && bg) {
          if (*bg < 0 || *bg > 15) {
            expect_error = true;
          } else {
            m.bg = *bg % 8;
          }
        }
        if (!expect_error && border) {
          if (*border < 0 || *border > 15) {
            expect_error = true;
          } else {
            m.border = *border;
          }
        }
        bool raised = raises_5([&] { devio::set_colours(fg, bg, border); });
        FUZZ_REQUIRE(raised == expect_error, op + (raised ? " raised error 5" : " raised nothing"));
        break;
      }
      case 8:
        op = "clear_screen";
        devio::clear_screen();
        m.clear();
        break;
      case 9: {
        // The longest items: a whole row and more.
        std::string s(static_cast<std::size_t>(in.ConsumeIntegralInRange(79, 161)),
                      static_cast<char>(in.ConsumeIntegral<std::uint8_t>()));
        op = "print_text of " + std::to_string(s.size()) + " characters";
        devio::print_text(s);
        m.write(s);
        break;
      }
    }
    fuzz_support::compare(m, op);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  devio::Headless console;
  int status = console.run([&] { run_ops(in); });
  FUZZ_REQUIRE(status == 0, "the program did not end normally");
  return 0;
}
