#pragma once
// Fixed spans the tests share, each with its reason. A test waits on what it
// checks (MainLoop.h, Waits.h); a fixed span is left only to a check that
// nothing more happens.

#include <chrono>
#include <string>

/// How long a check that nothing more happens runs the loop once what it
/// waited for has happened: what would follow by mistake (a second close,
/// a frame behind the one that ended a link, a send after a close) is
/// queued by then and runs within a few turns, far inside this span.
inline constexpr std::chrono::milliseconds nothingMoreHappensSpan{50};

/// How often a wait asks its condition again when nothing tells it of a
/// change (another process's start, file or end; a main loop with nothing
/// to do): short beside the tens of milliseconds such things take, so a
/// wait ends soon after its condition holds, and long enough that a
/// condition that runs a program or reads the screen keeps a busy machine
/// no busier.
inline constexpr std::chrono::milliseconds pollInterval{20};

/// The pace of keys and wheel notches xdotool sends, as a quick hand's, so
/// that GTK takes each as its own event: between the keys of a sequence,
/// between typed characters, between the notches of a wheel's turn. The
/// same for a window of the test's own process and for the app's.
inline constexpr std::chrono::milliseconds betweenKeys{20};
inline constexpr std::chrono::milliseconds betweenTypedCharacters{10};
inline constexpr std::chrono::milliseconds betweenNotches{30};

/// A span as xdotool's --delay takes it, in milliseconds.
inline std::string xdotoolDelay(std::chrono::milliseconds span) { return std::to_string(span.count()); }
