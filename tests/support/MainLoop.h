#pragma once
// Runs the default GLib main context from a test until a condition holds.

#include <chrono>
#include <functional>

/// Iterates the default main context until `done()` is true or `timeout`
/// passes; returns the last value of `done()`. The default is generous: a
/// test run shares the machine with builds and other tests.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

/// Iterates the default main context for `duration`, whatever happens.
void runMainLoopFor(std::chrono::milliseconds duration);
