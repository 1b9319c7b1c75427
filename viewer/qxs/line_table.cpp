/*
 * Appends each line the counting pass reads to one mapped block of text and notes its offset and
 * size in the entry of its number. Later fetches copy the line out of that block, without reading
 * the file. The pass keeps its state in statics, so an error handler without the table can name
 * the line it stopped at.
 */
#include "viewer/qxs/line_table.h"

#include <sys/mman.h>

#include <cstring>

#include "devio/files.h"
#include "devio/program.h"
#include "viewer/state.h"

namespace viewer {

LineTable::LineTable() : entries_(static_cast<std::size_t>(table_entries) + 1) {
  filling_ = false;
  line_at_ = 0;
}

LineTable::~LineTable() {
  if (text_ != nullptr) ::munmap(text_, line_text_budget);
}

void LineTable::store(long long n, std::string_view line) {
  if (n < 1 || n > table_entries) devio::raise(devio::err::subscript);
  // Written as a subtraction so it cannot wrap: used_ never exceeds the budget.
  if (line.size() > line_text_budget - used_) devio::raise(devio::err::out_of_memory);
  if (text_ == nullptr) {
    void* p = ::mmap(nullptr, line_text_budget, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (p == MAP_FAILED) devio::raise(devio::err::out_of_memory);
    ::madvise(p, line_text_budget, MADV_HUGEPAGE);
    text_ = static_cast<char*>(p);
  }
  std::memcpy(text_ + used_, line.data(), line.size());
  entries_[static_cast<std::size_t>(n)] = {used_, line.size()};
  used_ += line.size();
}

void LineTable::count(long long& lines_read, CountProgress& progress) {
  filling_ = true;
  while (!devio::at_end(viewed_file)) {
    // Set before the read, so an error while reading names this line, not the previous one.
    line_at_ = ++lines_read;
    store(lines_read, devio::read_line_view(viewed_file));
    progress.counted(lines_read);
  }
  filling_ = false;
}

const std::string& LineTable::fetch(long long n) {
  if (n < 1 || n > table_entries) devio::raise(devio::err::subscript);
  const Entry& e = entries_[static_cast<std::size_t>(n)];
  // The next fetch overwrites this string, and with it what the returned reference shows.
  fetched_.assign(text_ == nullptr ? "" : text_ + e.at, e.size);
  return fetched_;
}

}  // namespace viewer
