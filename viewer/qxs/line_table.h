// QXS's line source: every line held in a table, read once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "viewer/lines.h"

namespace viewer {

// The line table: entries 1 to 20000 (entry 0 is never used).
inline constexpr long long table_entries = 20000;
// How much line text the table holds at most; a file that needs more is
// too big.
inline constexpr std::size_t line_text_budget = std::size_t{64} * 1024 * 1024;

class LineTable : public LineSource {
 public:
  LineTable();
  // Stores every line of the file as the entry of its number.
  void count(long long& lines_read, CountProgress& progress) override;
  const std::string& fetch(long long n) override;
  // The table holds them all: nothing to read past.
  void skip(long long, const std::function<void(long long)>&) override {}

  // Stores `line` as entry n: error 9 past the table's last entry, error 7
  // when the line text budget would be exceeded.
  void store(long long n, const std::string& line);

 private:
  std::vector<std::string> entries_;
  std::size_t text_ = 0;  // bytes of line text the table holds
  std::string read_;      // the line read last
};

}  // namespace viewer
