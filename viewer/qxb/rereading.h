// QXB's line source: no line is kept; every pass reads the file again.
#pragma once

#include <string>

#include "viewer/line_source.h"

namespace viewer {

class Rereading : public LineSource {
 public:
  // Counts the lines, keeping none.
  void count(long long& lines_read, CountProgress& progress) override;
  // Reads the next line of the viewed file.
  const std::string& fetch(long long n) override;
  // Reads past the lines many at a time.
  void skip(long long count, const std::function<void(long long)>& passing) override;

 private:
  std::string read_;  // the line read last
};

}  // namespace viewer
