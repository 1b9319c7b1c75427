// The viewer's one state record and the settings both viewers share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "viewer/line_source.h"

namespace viewer {

struct ViewerProgram;

// The file number the viewed file is opened under, for every pass.
inline constexpr int viewed_file = 1;

inline constexpr int window_rows = 23;    // file lines in the window
inline constexpr int window_span = 22;    // first to last line of the window
inline constexpr int shown_columns = 79;  // characters shown of each line
inline constexpr int page_step = 23;
inline constexpr int max_offset = 175;
inline constexpr int max_step = 10;

// The row of the status line and of every progress line; the cursor shows.
inline constexpr int top_row = 1;
inline constexpr int cursor_on = 1;

// Beeps and notices: always 200 Hz, lengths in clock ticks.
inline constexpr double beep_hz = 200;
inline constexpr double limit_ticks = 2;
inline constexpr double notice_ticks = 4;

// Line numbers and counts are exact integers: QXB has no line limit, so a
// count must stay right past what a single-precision number holds.
struct ViewerState {
  explicit ViewerState(const ViewerProgram& which);

  const ViewerProgram* program;
  std::unique_ptr<LineSource> source;  // the program's own
  std::string file_name;
  long long lines_read = 0;
  long long line_count = 1;
  long long bottom_line = 23;
  int column_offset = 1;
  int move_step = 1;
  std::string search_string;
  std::u32string folded_search;  // Linux text: the search string as Find compares it
  // Linux text: for some characters of the search string, the byte forms
  // of which every line that holds it has one.
  std::vector<std::vector<std::string>> search_forms;
  bool found = false;
  long long search_line = 0;  // not set before the first Find
  bool linux_text = false;    // the file is read as Linux text (DEVIO_TEXT)
  bool hint_after_count = false;  // choose_text_rule's hint waits for the count
};

}  // namespace viewer
