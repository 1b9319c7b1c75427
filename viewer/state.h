// The viewer's one state record and the settings both viewers share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace viewer {

// Which of the two viewers runs: QXS keeps the lines, QXB rereads the file.
enum class Program { qxs, qxb };

// QXS's line table: entries 1 to 20000 (entry 0 is never used).
inline constexpr long long table_entries = 20000;
// How much line text QXS holds at most; a file that needs more is too big.
inline constexpr std::size_t line_text_budget = std::size_t{64} * 1024 * 1024;

inline constexpr int window_rows = 23;    // file lines in the window
inline constexpr int window_span = 22;    // first to last line of the window
inline constexpr int shown_columns = 79;  // characters shown of each line
inline constexpr int page_step = 23;
inline constexpr int max_offset = 175;
inline constexpr int max_step = 10;

// Beeps and notices: always 200 Hz, lengths in clock ticks.
inline constexpr double beep_hz = 200;
inline constexpr double limit_ticks = 2;
inline constexpr double notice_ticks = 4;

// Line numbers and counts are exact integers: QXB has no line limit, so a
// count must stay right past what a single-precision number holds.
struct ViewerState {
  Program program = Program::qxs;
  std::string file_name;
  long long lines_read = 0;
  long long line_count = 1;
  long long bottom_line = 23;
  int column_offset = 1;
  int move_step = 1;
  std::string search_string;
  bool found = false;
  long long search_line = 0;  // not set before the first Find
  bool status_painted = false;

  // QXS only: entry n holds line n; empty in QXB.
  std::vector<std::string> line_table;
  std::size_t table_text = 0;  // bytes of line text the table holds

  // Scratch, nothing carried from one use to the next.
  std::string fetched;       // the line the line source delivered last (QXB)
  std::string current_line;  // upper-cased copy of the line at hand
  std::string display_line;  // the line as the window shows it
  std::string key;
};

// The three colour settings of the viewer screens.
void text_colours();
void bar_colours();
void exit_colours();

}  // namespace viewer
