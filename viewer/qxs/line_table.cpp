#include "viewer/qxs/line_table.h"

#include "devio/files.h"
#include "devio/program.h"
#include "viewer/state.h"

namespace viewer {

LineTable::LineTable() : entries_(static_cast<std::size_t>(table_entries) + 1) {}

void LineTable::store(long long n, const std::string& line) {
  if (n < 1 || n > table_entries) devio::raise(devio::err::subscript);
  std::string& entry = entries_[static_cast<std::size_t>(n)];
  std::size_t held = text_ - entry.size();
  if (line.size() > line_text_budget - held) devio::raise(devio::err::out_of_memory);
  entry = line;
  text_ = held + line.size();
}

void LineTable::count(long long& lines_read, CountProgress& progress) {
  while (!devio::at_end(viewed_file)) {
    ++lines_read;
    devio::read_line(viewed_file, read_);
    store(lines_read, read_);
    progress.counted(lines_read);
  }
}

const std::string& LineTable::fetch(long long n) {
  if (n < 1 || n > table_entries) devio::raise(devio::err::subscript);
  return entries_[static_cast<std::size_t>(n)];
}

}  // namespace viewer
