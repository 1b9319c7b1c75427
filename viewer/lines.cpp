/*
 * Runs the passes over the viewed file by handing the counting, fetching and skipping to the line
 * source in the state. A reading pass goes from begin_pass through skipping and fetching in rising
 * order to end_pass, which closes the files.
 */
#include "viewer/lines.h"

#include "devio/files.h"
#include "devio/screen.h"
#include "viewer/state.h"

namespace viewer {

namespace {
const char* const progress_text = "  Determining number of lines in file :";
}

// The paint reads shown_ when it runs, so it shows the latest count. It also holds this object's
// address, so the object must stay where it is.
CountProgress::CountProgress(long long start)
    : shown_(start), paint_([this] {
        devio::locate(top_row, 1, cursor_on);
        devio::print_text(progress_text);
        devio::print_number(shown_);
      }) {}

void count_lines(ViewerState& s) {
  CountProgress progress(s.lines_read);
  s.source->count(s.lines_read, progress);
}

void begin_pass(ViewerState& s) { devio::open_input(s.file_name, viewed_file); }

const std::string& fetch_line(ViewerState& s, long long n) { return s.source->fetch(n); }

void skip_lines(ViewerState& s, long long count, const std::function<void(long long)>& passing) {
  s.source->skip(count, passing);
}

void read_past(ViewerState& s, long long count) { s.source->read_past(count); }

void end_pass(ViewerState&) { devio::close_all(); }

void LineSource::read_past(long long count) { pass_lines(count); }

void pass_lines(long long count, const std::function<void(long long)>& passed) {
  long long done = 0;
  while (done < count) {
    long long skipped = devio::skip_lines(viewed_file, count - done);
    // Past the end: what reading one more line raises.
    if (skipped == 0) devio::skip_line(viewed_file);
    // A step may drop fewer lines than asked: for a count of 10, steps of 6 and 4 report 6 and
    // then 10.
    done += skipped;
    if (passed) passed(done);
  }
}

}  // namespace viewer
