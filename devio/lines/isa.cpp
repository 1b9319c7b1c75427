/*
 * The processor is asked once, but the switch is read at each call, so it can change later.
 */
#include "devio/lines/isa.h"

namespace devio::files_detail {
namespace {
bool sse2_only = false;
}

bool avx2_scans() {
#if defined(DEVIO_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 && !sse2_only;
#else
  return false;
#endif
}

void set_sse2_only(bool only) { sse2_only = only; }

}  // namespace devio::files_detail
