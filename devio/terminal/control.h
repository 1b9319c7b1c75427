// Every control string the terminal console sends, in one table: the
// renderer, the goodbye and the console build what they write from these.
#pragma once

#include <string>
#include <string_view>

namespace devio::term::ctl {

inline constexpr std::string_view csi = "\x1b[";   // starts a control sequence
inline constexpr std::string_view cancel = "\x18";  // CAN: ends a sequence a signal cut short
inline constexpr std::string_view bell = "\a";
inline constexpr std::string_view new_line = "\r\n";  // never from the bottom row but to scroll
inline constexpr char carriage_return = '\r';

// Modes.
inline constexpr std::string_view autowrap_off = "\x1b[?7l";  // the last column never scrolls
inline constexpr std::string_view autowrap_on = "\x1b[?7h";
inline constexpr std::string_view cursor_hidden = "\x1b[?25l";
inline constexpr std::string_view cursor_shown = "\x1b[?25h";

// Erasing, in the pen's colours.
inline constexpr std::string_view erase_right = "\x1b[K";
inline constexpr std::string_view erase_below = "\x1b[J";

// The progressive keyboard protocol: the query (a terminal that speaks it
// answers CSI ? flags u), and its "disambiguate escape codes" mode pushed
// and popped.
inline constexpr std::string_view keyboard_query = "\x1b[?u";
inline constexpr std::string_view keyboard_push = "\x1b[>1u";
inline constexpr std::string_view keyboard_pop = "\x1b[<u";

// Final bytes of the sequences with numbers: CSI row ; column H, CSI n C,
// CSI n D, CSI parameters m.
inline constexpr char cursor_position = 'H';
inline constexpr char cursor_forward = 'C';
inline constexpr char cursor_back = 'D';
inline constexpr char graphic_rendition = 'm';

// Parameters of CSI ... m.
inline constexpr std::string_view pen_reset = "\x1b[0m";
inline constexpr char reset_all = '0';
inline constexpr std::string_view foreground_rgb = "38;2;";
inline constexpr std::string_view background_rgb = "48;2;";
inline constexpr std::string_view foreground_256 = "38;5;";
inline constexpr std::string_view background_256 = "48;5;";
inline constexpr int foreground_ansi = 30;
inline constexpr int background_ansi = 40;
inline constexpr int bright_ansi = 60;  // added to the two above: 90 to 97, 100 to 107
inline constexpr std::string_view blink_on = "5";
inline constexpr std::string_view blink_off = "25";

// Appends `n` (0 or more) in decimal.
inline void append_number(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += buf[--len];
}

// Appends the move to `row`, `column` (1-based); the parts that are 1 are left out.
inline void append_position(std::string& out, int row, int column) {
  out += csi;
  if (row > 1 || column > 1) append_number(out, row);
  if (column > 1) {
    out += ';';
    append_number(out, column);
  }
  out += cursor_position;
}

}  // namespace devio::term::ctl
