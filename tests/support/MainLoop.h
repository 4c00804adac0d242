#pragma once
// Runs the default GLib main context from a test until a condition holds.

#include <chrono>
#include <functional>

/// Iterates the default main context until `done()` is true or `timeout`
/// passes; returns the last value of `done()`.
bool runMainLoopUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

/// Iterates the default main context for `duration`, whatever happens.
void runMainLoopFor(std::chrono::milliseconds duration);
