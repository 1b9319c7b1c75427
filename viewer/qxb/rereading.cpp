#include "viewer/qxb/rereading.h"

#include <algorithm>

#include "devio/files.h"
#include "viewer/lines.h"
#include "viewer/state.h"

namespace viewer {

// Many pieces of the file at once as far as that goes, then many lines at
// a time, up to each place; the count shown is exact whenever it is shown.
void Rereading::count(long long& lines_read, CountProgress& progress) {
  places_.clear();
  const devio::FileStamp before = devio::input_stamp(viewed_file);
  if (lines_read == 0 && before.regular) {
    lines_read = devio::count_plain_lines(
        viewed_file, place_spacing, [&](long long at) { places_.push_back(at); },
        [&](long long n) { progress.counted_many(n); });
  }
  while (!devio::at_end(viewed_file)) {
    const long long to_place = place_spacing - lines_read % place_spacing;
    const long long passed = devio::skip_lines(viewed_file, to_place);
    lines_read += passed;
    if (passed == to_place && before.regular) places_.push_back(devio::input_offset(viewed_file));
    progress.counted_many(lines_read);
  }
  // A file that changed while it was counted has no places to trust.
  stamp_ = devio::input_stamp(viewed_file);
  if (stamp_ != before) places_.clear();
}

const std::string& Rereading::fetch(long long) {
  devio::read_line(viewed_file, read_);
  return read_;
}

long long Rereading::start_near(long long line) {
  if (places_.empty() || line <= place_spacing) return 1;
  if (devio::input_stamp(viewed_file) != stamp_) {
    places_.clear();
    return 1;
  }
  const auto k = std::min(static_cast<std::size_t>((line - 1) / place_spacing), places_.size()) - 1;
  devio::read_input_from(viewed_file, places_[k]);
  return static_cast<long long>(k + 1) * place_spacing + 1;
}

void Rereading::skip(long long count, const std::function<void(long long)>& passing) {
  const long long before = start_near(count + 1) - 1;
  if (before == 0) {
    pass_lines(count, passing);
    return;
  }
  if (!passing) {
    pass_lines(count - before);
    return;
  }
  passing(before);
  pass_lines(count - before, [&](long long done) { passing(before + done); });
}

}  // namespace viewer
