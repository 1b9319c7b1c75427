#include "devio/screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "devio/program/running.h"
#include "devio/program.h"
#include "devio/text.h"

namespace devio {

// ---- the program's operations ----

namespace detail {

void screen_changed(Layer& l) {
  ++l.activity;
  if (!l.painting && l.console->frame_due()) {
    flush_lazy(l);
    l.console->show(l.screen, Show::update);
  }
}

void show_now(Layer& l, Show why) {
  ++l.activity;
  flush_lazy(l);
  l.console->show(l.screen, why);
}

namespace {
void prune_tones(Layer& l) {
  double now = l.console->now();
  while (!l.tone_ends.empty() && l.tone_ends.front() <= now) l.tone_ends.pop_front();
}
}  // namespace

void wait_tones(Layer& l) {
  if (!l.tone_ends.empty()) {
    double last = l.tone_ends.back();
    if (last > l.console->now()) l.console->sleep_until(last);
    l.tone_ends.clear();
  }
}

void stop_tones(Layer& l) {
  l.tone_ends.clear();
  l.console->silence();
}

}  // namespace detail

using detail::layer;

const Screen& screen() { return layer().screen; }

void set_colours(std::optional<int> fg, std::optional<int> bg, std::optional<int> border, Loc where) {
  detail::Layer& l = layer();
  detail::flush_lazy(l);
  Colour c = l.screen.colour();
  if (fg) {
    if (*fg < 0 || *fg > 31) raise(err::illegal_call, where);
    c = Colour::of(*fg & 15, c.background(), *fg >= 16);
    l.screen.set_colour(c);
  }
  if (bg) {
    if (*bg < 0 || *bg > 15) raise(err::illegal_call, where);
    c = Colour::of(c.foreground(), *bg % 8, c.blink());
    l.screen.set_colour(c);
  }
  if (border) {
    if (*border < 0 || *border > 15) raise(err::illegal_call, where);
    l.screen.set_border(*border);
  }
}

void clear_screen() {
  detail::Layer& l = layer();
  detail::flush_lazy(l);
  l.screen.clear();
  detail::screen_changed(l);
}

void locate(std::optional<int> row, std::optional<int> col, std::optional<int> visible, Loc where) {
  detail::Layer& l = layer();
  if ((row && (*row < 1 || *row > rows)) || (col && (*col < 1 || *col > columns)) ||
      (visible && *visible != 0 && *visible != 1)) {
    raise(err::illegal_call, where);
  }
  detail::flush_lazy(l);
  l.screen.place(row.value_or(l.screen.row()), col.value_or(l.screen.col()));
  if (visible) l.screen.set_visible(*visible == 1);
}

void print_text(std::string_view s) {
  detail::Layer& l = layer();
  detail::check_break();
  detail::flush_lazy(l);
  ++l.activity;  // even an empty write is the program at work between polls
  if (s.empty()) return;  // writes nothing, changes nothing
  l.screen.write(s);
  detail::screen_changed(l);
}

void print_cells(std::span<const Cell> cells) {
  detail::Layer& l = layer();
  detail::check_break();
  detail::flush_lazy(l);
  ++l.activity;
  if (cells.empty()) return;
  l.screen.write_cells(cells);
  detail::screen_changed(l);
}

void print_utf8(std::string_view utf8) {
  detail::Layer& l = layer();
  detail::check_break();
  detail::flush_lazy(l);
  ++l.activity;
  std::vector<Cell> cells;
  const Colour colour = l.screen.colour();
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b >= 0x80) {
      if (const Utf8Char u = utf8_char_at(utf8, i); u.length != 0) {
        append_cells(cells, u.c, colour);
        i += u.length;
        continue;
      }
      // Not UTF-8: the byte is a code of code page 437, as a name's may be.
      cells.push_back(Cell{b, colour});
    } else {
      append_cells(cells, b, colour);
    }
    ++i;
  }
  if (cells.empty()) return;
  l.screen.fit(cells.size());  // a cell is a column
  l.screen.write_cells(cells);
  detail::screen_changed(l);
}

void print_number(float x) { print_text(number_text(x)); }
void print_number(long long n) { print_text(number_text(n)); }

void end_line() {
  detail::Layer& l = layer();
  detail::flush_lazy(l);
  l.screen.end_line();
  detail::screen_changed(l);
}

std::string read_key() {
  detail::Layer& l = layer();
  Console& c = *l.console;
  detail::Polls& p = l.polls;
  if (p.activity != l.activity) {
    // The program did something since its last poll: show it, and judge
    // the polling afresh.
    p = detail::Polls{};
    p.activity = l.activity;
    detail::flush_lazy(l);
    c.show(l.screen, Show::waiting);
  }
  double began = -1;
  double wait = 0;
  if (p.idle || p.quiet == detail::Polls::block - 1) began = c.now();
  if (p.idle) {
    if (began - p.left > detail::Polls::slack * p.cost) {
      p.idle = false;  // it worked between two polls after all
      p.quiet = 0;
      p.block_began = -1;
    } else {
      detail::flush_lazy(l);
      c.show(l.screen, Show::waiting);
      wait = 0.1;  // ends as soon as a key, a signal or a due tone comes
    }
  }
  std::string k;
  if (c.next_key(k, wait)) {
    p = detail::Polls{};
    p.activity = l.activity;
    detail::check_break();
    // A typed character that code page 437 lacks: the program holds only
    // code page 437, so it gets the stand-in.
    if (key::is_unicode(k)) return std::string(1, static_cast<char>(stand_in));
    return k;
  }
  // Break ends a program that polls an empty queue too: it must not wait
  // for another key to be pressed.
  detail::check_break();
  p.quiet = (p.quiet + 1) % detail::Polls::block;
  if (began >= 0) {
    double ended = c.now();
    if (!p.idle) {
      p.cost = std::min(p.cost, ended - began);
      if (p.block_began >= 0) {
        double cycle = (began - p.block_began) / detail::Polls::block;
        p.idle = cycle <= detail::Polls::slack * p.cost;
      }
      p.block_began = began;
    }
    p.left = ended;
  }
  return {};
}

void pause(double seconds, Loc where) {
  if (!(seconds >= 0 && seconds <= 86400)) raise(err::illegal_call, where);
  detail::Layer& l = layer();
  double ticks = std::nearbyint(seconds * ticks_per_second);
  if (ticks == 0) return;
  detail::show_now(l, Show::pausing);
  l.console->sleep_until(l.console->now() + ticks / ticks_per_second);
  detail::check_break();  // a Break cuts the pause short
}

void tone(double hz, double ticks, Loc where) {
  if (!(hz >= 37) || !(ticks >= 0 && ticks <= 67108864)) raise(err::illegal_call, where);
  detail::Layer& l = layer();
  if (ticks == 0) {
    detail::stop_tones(l);
    return;
  }
  detail::prune_tones(l);
  if (l.tone_ends.size() >= 32) {
    detail::show_now(l, Show::pausing);
    l.console->sleep_until(l.tone_ends.front());
    detail::check_break();
    detail::prune_tones(l);
  }
  double steps = std::max(1.0, std::nearbyint(ticks * 32));
  double duration = steps / 32 / ticks_per_second;
  double now = l.console->now();
  double start = l.tone_ends.empty() ? now : std::max(now, l.tone_ends.back());
  l.tone_ends.push_back(start + duration);
  l.console->play(Tone{hz, start, duration});
}

// ---- deferred painting ----

LazyPaint::LazyPaint(std::function<void()> paint) : paint_(std::move(paint)) {
  if (detail::running()) layer().lazy = this;
}

LazyPaint::~LazyPaint() {
  if (!detail::running()) return;
  detail::Layer& l = layer();
  if (l.lazy != this) return;
  try {
    detail::HoldErrors hold;
    flush();
  } catch (...) {
    // Only a Break can fail here; it stays taken, and the next check acts on it.
  }
  l.lazy = nullptr;
}

void LazyPaint::flush() {
  if (!dirty_) return;
  dirty_ = false;
  detail::Layer& l = layer();
  bool outer = l.painting;
  l.painting = true;
  try {
    paint_();
  } catch (...) {
    l.painting = outer;
    throw;
  }
  l.painting = outer;
  if (!outer) detail::screen_changed(l);
}

void LazyPaint::poll() {
  if (layer().console->frame_due()) flush();
}

}  // namespace devio
