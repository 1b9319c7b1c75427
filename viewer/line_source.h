// The line source seam: what a program's line source does and the
// progress line it reports the counting pass on. The viewer state holds
// one; each program has its own (QXS's line table in viewer/qxs, QXB's
// rereading in viewer/qxb).
#pragma once

#include <functional>
#include <string>

#include "devio/screen.h"

namespace viewer {

// Row 1 of the counting pass: the last line counted (QXS: stored). It
// outlives the paint, which may still run while an error unwinds.
class CountProgress {
 public:
  explicit CountProgress(long long start);
  void counted(long long n) {
    shown_ = n;
    paint_.touch();
  }
  // The same after counting many lines at once.
  void counted_many(long long n) {
    shown_ = n;
    paint_.advance();
  }

 private:
  long long shown_;
  devio::LazyPaint paint_;
};

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The counting pass over the open viewed file: counts every line into
  // `lines_read` (the source may keep them), reporting each to `progress`.
  virtual void count(long long& lines_read, CountProgress& progress) = 0;
  // Line n, with n rising by one from call to call within a pass. Valid
  // until the next call.
  virtual const std::string& fetch(long long n) = 0;
  // Passes over lines 1 to `count` at the start of a pass without
  // delivering them, telling `passing` the number of the last line read
  // past each time it has read past some (QXS reads none).
  virtual void skip(long long count, const std::function<void(long long)>& passing) = 0;
  // Reads past lines 1 to `count` of a pass that reads the file itself
  // (Next), whatever the source keeps.
  virtual void read_past(long long count);
};

}  // namespace viewer
