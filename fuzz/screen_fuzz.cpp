// The screen under arbitrary sequences of operations: prints of any bytes
// and numbers, line ends, locate, colours (in range or not), clears.
//
// A plain model of the screen rules, written from the rules themselves,
// runs beside the layer's screen; after every operation the two must hold
// the same cells, cursor, pending wrap, colour and border, and the cursor
// must stand inside the 25 x 80 grid. Out-of-range arguments must raise
// error 5 and change only what the rules say.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "devio/headless/headless.h"
#include "devio/program.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "fuzz/fuzz_support.h"

using fuzz_support::shown;

namespace {

constexpr int rows = 25, cols = 80;

struct Model {
  std::array<std::uint8_t, rows * cols> code{};
  std::array<std::uint8_t, rows * cols> attr{};
  int row = 1, col = 1;
  bool pending = false;
  int fg = 7, bg = 0, border = 0;
  bool blink = false;
  bool visible = false;

  Model() {
    code.fill(' ');
    attr.fill(0x07);
  }
  std::uint8_t colour() const { return static_cast<std::uint8_t>(fg | (bg << 4) | (blink ? 0x80 : 0)); }
  void scroll() {
    std::memmove(&code[0], &code[cols], cols * (rows - 1));
    std::memmove(&attr[0], &attr[cols], cols * (rows - 1));
    std::memset(&code[cols * (rows - 1)], ' ', cols);
    std::memset(&attr[cols * (rows - 1)], colour(), cols);
  }
  void line_end() {
    if (pending) {
      scroll();
      pending = false;
    }
    col = 1;
    if (row == rows) {
      scroll();
    } else {
      ++row;
    }
  }
  void write(std::string_view s) {
    if (s.empty()) return;
    if (!pending && s.size() <= cols && col + static_cast<int>(s.size()) - 1 > cols) line_end();
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (pending) {
        scroll();
        pending = false;
        row = rows;
        col = 1;
      }
      code[static_cast<std::size_t>((row - 1) * cols + col - 1)] = static_cast<std::uint8_t>(s[i]);
      attr[static_cast<std::size_t>((row - 1) * cols + col - 1)] = colour();
      if (col < cols) {
        ++col;
      } else if (row < rows) {
        ++row;
        col = 1;
      } else if (i + 1 < s.size()) {
        scroll();
        col = 1;
      } else {
        pending = true;  // the cursor stays in the last cell
      }
    }
  }
  void clear() {
    code.fill(' ');
    attr.fill(colour());
    row = col = 1;
    pending = false;
  }
};

std::string where(const Model& m, const devio::Screen& s) {
  return "model at " + std::to_string(m.row) + "," + std::to_string(m.col) + (m.pending ? " pending" : "") +
         ", screen at " + std::to_string(s.row()) + "," + std::to_string(s.col()) +
         (s.wrap_pending() ? " pending" : "");
}

void compare(const Model& m, const std::string& op) {
  const devio::Screen& s = devio::screen();
  FUZZ_REQUIRE(s.row() >= 1 && s.row() <= rows && s.col() >= 1 && s.col() <= cols,
               "cursor outside the grid after " + op + ": " + where(m, s));
  FUZZ_REQUIRE(s.row() == m.row && s.col() == m.col && s.wrap_pending() == m.pending,
               "cursor after " + op + ": " + where(m, s));
  FUZZ_REQUIRE(s.colour().attr == m.colour() && s.border() == m.border, "colours after " + op);
  FUZZ_REQUIRE(s.cursor_visible() == m.visible, "cursor visibility after " + op);
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      auto i = static_cast<std::size_t>((r - 1) * cols + c - 1);
      const devio::Cell& cell = s.at(r, c);
      FUZZ_REQUIRE(cell.code == m.code[i] && cell.colour.attr == m.attr[i],
                   "cell " + std::to_string(r) + "," + std::to_string(c) + " after " + op);
    }
}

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
  Model m;
  // The layer starts on the screen as the console left it: blank here.
  compare(m, "start");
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
    compare(m, op);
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
