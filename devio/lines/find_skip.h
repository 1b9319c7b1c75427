// Find's skip: what the files' start needs of find_skip.cpp.
#pragma once

namespace devio::files_detail {

// The search for a text's key bytes: the AVX2 one or the SSE2 one, as the
// line-end scans were chosen.
void choose_key_search(bool avx2);

}  // namespace devio::files_detail
