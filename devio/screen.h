// The running program's screen, colours, cursor, keys, pause and tone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "devio/program.h"
#include "devio/screen/input.h"
#include "devio/screen/model.h"
#include "devio/text.h"

namespace devio {

// Screen operations of the running program.
void set_colours(std::optional<int> fg, std::optional<int> bg = std::nullopt,
                 std::optional<int> border = std::nullopt, Loc where = Loc::current());
void clear_screen();
void locate(std::optional<int> row, std::optional<int> col = std::nullopt,
            std::optional<int> visible = std::nullopt, Loc where = Loc::current());
void print_text(std::string_view s);
// Linux text: cells in their own colours (append_cells), as they stand, at
// the cursor by the writing rule.
void print_cells(std::span<const Cell> cells);
// Linux text: `utf8` in the current colour, each character as
// append_cells shows it, fitted to the row by its columns as print_text
// fits its items.
void print_utf8(std::string_view utf8);
void print_number(float x);
void print_number(long long n);  // an exact count, in the same text form
// Any other integer or a double, as number_text takes it.
template <Integer T>
void print_number(T n) {
  print_text(number_text(n));
}
template <std::floating_point T>
void print_number(T x, Loc where = Loc::current()) {
  print_text(number_text(x, where));
}
void end_line();
std::string read_key();
void pause(double seconds, Loc where = Loc::current());
void tone(double hz, double ticks, Loc where = Loc::current());

// The running program's screen model (read-only to programs).
const Screen& screen();

// A screen update that nobody needs to see at once: a progress line that
// changes on every line of a file. `touch` says the shown value changed; the
// paint then runs only when the console is about to show a frame, before
// any other screen operation, before every wait, pause and snapshot, and when
// the paint is released. Only one is active at a time.
class LazyPaint {
 public:
  explicit LazyPaint(std::function<void()> paint);
  ~LazyPaint();
  LazyPaint(const LazyPaint&) = delete;
  LazyPaint& operator=(const LazyPaint&) = delete;

  void touch() {
    dirty_ = true;
    if (++touches_ % 4096 == 0) poll();
  }
  // The same after a large step (many lines at once): paints at once when a
  // frame is due.
  void advance() {
    dirty_ = true;
    poll();
  }
  void flush();

 private:
  void poll();
  std::function<void()> paint_;
  bool dirty_ = false;
  std::uint32_t touches_ = 0;
};

}  // namespace devio
