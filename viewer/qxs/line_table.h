// QXS's line source: every line held in a table, read once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/line_source.h"

namespace viewer {

// The line table: entries 1 to 20000 (entry 0 is never used).
inline constexpr long long table_entries = 20000;
// How much line text the table holds at most; a file that needs more is
// too big.
inline constexpr std::size_t line_text_budget = std::size_t{64} * 1024 * 1024;

class LineTable : public LineSource {
 public:
  LineTable();
  ~LineTable() override;
  LineTable(const LineTable&) = delete;
  LineTable& operator=(const LineTable&) = delete;
  // Stores every line of the file as the entry of its number.
  void count(long long& lines_read, CountProgress& progress) override;
  const std::string& fetch(long long n) override;
  // The table holds them all: nothing to read past.
  void skip(long long, const std::function<void(long long)>&) override {}

  // Stores `line` as entry n: error 9 past the table's last entry, error 7
  // when the line text budget would be exceeded.
  void store(long long n, std::string_view line);

  // Whether the counting pass of the run's table was under way when it
  // last stopped: an error then is the file being too big for the table.
  // It stays set when an error unwinds the pass.
  static bool filling() { return filling_; }
  // The line the pass was reading or storing then.
  static long long line_at() { return line_at_; }

 private:
  struct Entry {
    std::size_t at = 0;    // where its text starts in text_
    std::size_t size = 0;
  };
  std::vector<Entry> entries_;
  // The text of the lines, one after another: the budget's worth of address
  // space, taken when the first line is stored and backed by memory as it
  // fills (in huge pages where the system gives them).
  char* text_ = nullptr;
  std::size_t used_ = 0;
  std::string fetched_;  // the entry fetched last
  static inline bool filling_ = false;
  static inline long long line_at_ = 0;
};

}  // namespace viewer
