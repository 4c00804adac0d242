#pragma once
// Fixed spans the tests share, each with its reason. A test waits on what it
// checks (MainLoop.h, Waits.h); a fixed span is left only to a check that
// nothing more happens.

#include <chrono>

/// How long a check that nothing more happens runs the loop once what it
/// waited for has happened: what would follow by mistake (a second close,
/// a frame behind the one that ended a link, a send after a close) is
/// queued by then and runs within a few turns, far inside this span.
inline constexpr std::chrono::milliseconds nothingMoreHappensSpan{50};
