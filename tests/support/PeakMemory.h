#pragma once
// The process's resident memory as the kernel counts it, and its peak since
// a chosen moment: tests that a reader's memory stays bounded read the peak
// around one call. Linux only (/proc/self).

#include <cstddef>
#include <fstream>
#include <string>

namespace PeakMemory {

namespace detail {

/// A "Name:   1234 kB" line of /proc/self/status, in bytes; 0 when missing.
inline std::size_t statusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) != 0) continue;
    return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

}  // namespace detail

/// Resident memory now, in bytes.
inline std::size_t resident() { return detail::statusBytes("VmRSS"); }

/// Starts a new peak: the kernel forgets the highest resident size so far
/// and counts from what is resident now. The resident size now, in bytes.
inline std::size_t startPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return resident();
}

/// The highest resident size since startPeak(), in bytes.
inline std::size_t peak() { return detail::statusBytes("VmHWM"); }

}  // namespace PeakMemory
