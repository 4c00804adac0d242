#pragma once
// Waiting on what other processes do (files they write, windows they show,
// their ends) from a test with no main loop of its own to run. A wait asks
// its condition again until it holds or a deadline passes; the deadlines are
// generous, since the machine may be busy with other work.

#include <sys/types.h>

#include <chrono>
#include <functional>

/// Asks `done` every 50 ms until it holds or `timeout` passes; returns its
/// last answer.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

/// Whether process `pid` still exists (an unreaped child counts).
bool alive(pid_t pid);
