// QXB's line source: no line is kept; every pass reads the file again, from
// the nearest of the places noted while counting.
#pragma once

#include <string>
#include <vector>

#include "devio/files.h"
#include "viewer/line_source.h"

namespace viewer {

// Every this many lines the counting pass notes where the next line starts.
inline constexpr long long place_spacing = 65536;

class Rereading : public LineSource {
 public:
  // Counts the lines, keeping none, noting the places.
  void count(long long& lines_read, CountProgress& progress) override;
  // Reads the next line of the viewed file.
  const std::string& fetch(long long n) override;
  // Reads past the lines many at a time, from the nearest place.
  void skip(long long count, const std::function<void(long long)>& passing) override;
  // Next too starts from the nearest place.
  void read_past(long long count) override { skip(count, {}); }

 private:
  // Starts the pass just begun at the nearest place at or before line
  // `line` of the file as counted; returns that place's line number (1
  // when it starts at the top). Places of a file that changed are dropped.
  long long start_near(long long line);

  std::string read_;  // the line read last
  // places_[k]: where line (k + 1) * place_spacing + 1 starts, on the file
  // as it was while counting (stamp_).
  std::vector<long long> places_;
  devio::FileStamp stamp_;
};

}  // namespace viewer
