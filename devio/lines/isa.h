// The instruction sets the vector scans may use: SSE2 on every x86-64
// processor, AVX2 where the processor has it, told once.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DEVIO_AVX2 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace devio::files_detail {

// Whether the scans use AVX2: the processor has it and no test asked for
// the SSE2 ones alone (detail::use_sse2_scans).
bool avx2_scans();
void set_sse2_only(bool only);

}  // namespace devio::files_detail
