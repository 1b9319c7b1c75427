#include "viewer/lines.h"

#include "devio/files.h"
#include "devio/screen.h"

namespace viewer {

namespace {
const char* const progress_text = "  Determining number of lines in file :";
}

void store_line(ViewerState& s, long long n, const std::string& line) {
  if (n < 1 || n > table_entries) devio::raise(devio::err::subscript);
  std::string& entry = s.line_table[static_cast<std::size_t>(n)];
  std::size_t held = s.table_text - entry.size();
  if (line.size() > line_text_budget - held) devio::raise(devio::err::out_of_memory);
  entry = line;
  s.table_text = held + line.size();
}

void count_lines(ViewerState& s) {
  // What the progress line shows: the last line counted (QXS: stored). It
  // outlives the paint, which may still run while an error unwinds.
  long long shown = s.lines_read;
  devio::LazyPaint progress([&shown] {
    devio::locate(1, 1, 1);
    devio::print_text(progress_text);
    devio::print_number(shown);
  });
  if (s.program == Program::qxs) {
    std::string& line = s.fetched;
    while (!devio::at_end(1)) {
      ++s.lines_read;
      devio::read_line(1, line);
      store_line(s, s.lines_read, line);
      shown = s.lines_read;
      progress.touch();
    }
  } else {
    while (!devio::at_end(1)) {
      devio::skip_line(1);
      ++s.lines_read;
      shown = s.lines_read;
      progress.touch();
    }
  }
}

void begin_pass(ViewerState& s) { devio::open_input(s.file_name, 1); }

const std::string& fetch_line(ViewerState& s, long long n) {
  if (s.program == Program::qxs) {
    if (n < 1 || n > table_entries) devio::raise(devio::err::subscript);
    return s.line_table[static_cast<std::size_t>(n)];
  }
  devio::read_line(1, s.fetched);
  return s.fetched;
}

void skip_lines(ViewerState& s, long long count) {
  if (s.program == Program::qxs) return;
  for (long long i = 0; i < count; ++i) devio::skip_line(1);
}

void end_pass(ViewerState&) { devio::close_all(); }

}  // namespace viewer
