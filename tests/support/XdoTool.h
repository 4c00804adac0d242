#pragma once
// xdotool run against another process's windows (the real app's), from a
// test that has no GTK window of its own to aim at. Each call ends within
// 20 s, so a search for a window that never comes cannot hang the test.

#include <ostream>
#include <string>
#include <vector>

/// Where an X window is on the screen.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& at);

/// Runs xdotool with `arguments`; returns what it printed.
std::string xdotool(const std::vector<std::string>& arguments);

/// The visible windows of process `pid` whose title matches the extended
/// regular expression `title`, as xdotool's window ids; none yet, none.
std::vector<std::string> windowsOf(int pid, const std::string& title);

/// Where xdotool's `window` (an id it printed) is on the screen; all zero
/// when it cannot tell.
Geometry geometryOf(const std::string& window);
