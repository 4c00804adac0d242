#pragma once
// Files of other types where a reader expects a data file: a FIFO nobody
// writes to, a link to an endless device. For tests that a reader neither
// waits nor keeps reading.

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

/// Makes a FIFO at `path` (mode 0600) that nobody writes to.
void makeFifo(const std::filesystem::path& path);

/// Runs `work` on a thread; true when it returned within `limit`. When it
/// did not, opens each FIFO of `fifos` for writing and closes it again, so a
/// reader stuck on one of them sees the end and the thread can be joined.
bool returnsWithin(std::chrono::milliseconds limit, const std::vector<std::filesystem::path>& fifos,
                   const std::function<void()>& work);
