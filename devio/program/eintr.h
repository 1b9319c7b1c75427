// System calls that a signal may interrupt: the program's own handlers
// (Ctrl+Z, a resize) interrupt a read or a write, which is then made again.
#pragma once

#include <cerrno>

namespace devio::detail {

// The result of `call()`, called again for as long as it fails with EINTR.
template <class Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace devio::detail
