#pragma once
// Waiting on what other processes do (files they write, windows they show,
// their ends) from a test with no main loop of its own to run. A wait asks
// its condition again until it holds or a deadline passes; the deadlines are
// generous, since the machine may be busy with other work. Header-only: the
// benchmarks wait with it too, without the rest of the test support.

#include "Spans.h"

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

/// Asks `done` every pollInterval (Spans.h) until it holds or `timeout`
/// passes; returns its last answer. A zero `timeout` asks once.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(pollInterval);
  }
  return done();
}

/// Whether process `pid` still exists (an unreaped child counts).
inline bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

/// Whether process `pid` exists and has not ended: a zombie has ended, only
/// its parent's wait is missing (and a parent that never reaps, as an init
/// of a container may be, leaves it so).
inline bool processExists(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // pid (name) state ...: the name may hold spaces and brackets.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}
