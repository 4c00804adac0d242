#pragma once
// Work on the processor alone, measured by the calling thread's own
// processor time: for tests of what a busy main loop is told, which must
// hold however long the work takes on the clock of a loaded machine.

#include <time.h>

#include <chrono>

namespace ProcessorWork {

/// The time the calling thread has spent on a processor.
inline std::chrono::nanoseconds threadTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

/// Runs on the processor (no system call that waits) for `duration` of the
/// thread's own processor time.
inline void compute(std::chrono::milliseconds duration) {
  const auto end = threadTime() + duration;
  volatile unsigned sink = 0;
  while (threadTime() < end) {
    for (int i = 0; i < 10000; ++i) sink = sink + static_cast<unsigned>(i);
  }
}

}  // namespace ProcessorWork
