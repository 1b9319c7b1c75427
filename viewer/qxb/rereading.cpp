#include "viewer/qxb/rereading.h"

#include "devio/files.h"
#include "viewer/state.h"

namespace viewer {

void Rereading::count(long long& lines_read, CountProgress& progress) {
  while (!devio::at_end(viewed_file)) {
    devio::skip_line(viewed_file);
    ++lines_read;
    progress.counted(lines_read);
  }
}

const std::string& Rereading::fetch(long long) {
  devio::read_line(viewed_file, read_);
  return read_;
}

void Rereading::skip(long long count, const std::function<void(long long)>& passing) {
  for (long long n = 1; n <= count; ++n) {
    if (passing) passing(n);
    devio::skip_line(viewed_file);
  }
}

}  // namespace viewer
