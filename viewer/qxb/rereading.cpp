#include "viewer/qxb/rereading.h"

#include <limits>

#include "devio/files.h"
#include "viewer/lines.h"
#include "viewer/state.h"

namespace viewer {

// Many lines at a time; the count shown is exact whenever it is shown.
void Rereading::count(long long& lines_read, CountProgress& progress) {
  while (!devio::at_end(viewed_file)) {
    lines_read += devio::skip_lines(viewed_file, std::numeric_limits<long long>::max());
    progress.counted_many(lines_read);
  }
}

const std::string& Rereading::fetch(long long) {
  devio::read_line(viewed_file, read_);
  return read_;
}

void Rereading::skip(long long count, const std::function<void(long long)>& passing) { pass_lines(count, passing); }

}  // namespace viewer
