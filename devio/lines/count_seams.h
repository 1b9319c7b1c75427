// Tests' view into the counting on threads (count_on_threads.cpp): the
// helpers' rings watched. Private: no program includes it.
#pragma once

#include <cstdint>

namespace devio::detail {

// Both hooks null but in a test. `ring_full` runs on helper `helper` (1 or
// 2) while it waits, its ring full, to count its piece `piece`;
// `before_take` on the program's thread before it takes that helper's
// piece `piece`.
struct CountRingHooks {
  void (*ring_full)(std::uint64_t helper, std::uint64_t piece) = nullptr;
  void (*before_take)(std::uint64_t helper, std::uint64_t piece) = nullptr;
};
extern CountRingHooks count_ring_hooks;

}  // namespace devio::detail
