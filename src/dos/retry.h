#pragma once

#include <cerrno>

namespace vexa::dos {

// A system call interrupted by a signal is repeated, but not for ever: one that keeps
// being interrupted (signals arriving faster than it can finish, or a file system that
// answers EINTR for good) fails with EINTR after this many tries, so that no loop spins.
inline constexpr int kMaxInterruptedTries = 1000;

// Calls `call` (which returns a negative value and sets errno on failure) until it does
// not fail with EINTR, at most kMaxInterruptedTries times.
template <typename Call>
auto RetryInterrupted(Call call) {
  auto result = call();
  for (int tries = 1; result < 0 && errno == EINTR && tries < kMaxInterruptedTries; ++tries) {
    result = call();
  }
  return result;
}

}  // namespace vexa::dos
