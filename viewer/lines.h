// The line sources: where the window's lines come from. Each program has
// its own (QXS's line table in viewer/qxs, QXB's rereading in viewer/qxb).
#pragma once

#include <functional>
#include <string>

#include "devio/screen.h"

namespace viewer {

struct ViewerState;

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
};

// The counting pass: reads the whole of the open viewed file once, with
// the running progress line on row 1.
void count_lines(ViewerState& s);

// A pass over the lines: opens the viewed file again.
void begin_pass(ViewerState& s);
// Line n of the pass (see LineSource::fetch).
const std::string& fetch_line(ViewerState& s, long long n);
// Passes over the first `count` lines of the pass.
void skip_lines(ViewerState& s, long long count, const std::function<void(long long)>& passing = {});
void end_pass(ViewerState& s);

// Reads and drops the next `count` lines of the viewed file many at a time,
// with the errors of reading them one by one; `passed` hears the number of
// lines dropped so far after each step.
void pass_lines(long long count, const std::function<void(long long)>& passed = {});

}  // namespace viewer
