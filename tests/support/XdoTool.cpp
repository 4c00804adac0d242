/*
 * Runs xdotool under timeout through runProcess and hands back its printed output; windowsOf and
 * geometryOf parse that text into window ids and a Geometry.
 */
#include "XdoTool.h"

#include "RunProcess.h"

#include <cstdlib>
#include <sstream>

std::string xdotool(const std::vector<std::string>& arguments) {
  // timeout ends xdotool after 20 seconds, so a wait for a window that never appears returns
  // output instead of hanging.
  std::vector<std::string> argv{"/usr/bin/timeout", "20", "/usr/bin/xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv).output;
}

std::vector<std::string> windowsOf(int pid, const std::string& title) {
  // --all: the pid and the title must both match, not either.
  std::istringstream lines(
      xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", title}));
  std::vector<std::string> ids;
  for (std::string line; std::getline(lines, line);) {
    // Blank lines are skipped; no output at all gives an empty list.
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

std::ostream& operator<<(std::ostream& out, const Geometry& at) {
  // Prints the X geometry form, e.g. 640x480+10+20.
  return out << at.width << "x" << at.height << "+" << at.x << "+" << at.y;
}

Geometry geometryOf(const std::string& window) {
  Geometry geometry;
  std::istringstream lines(xdotool({"getwindowgeometry", "--shell", window}));
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    // Lines without '=' are skipped and keys never seen leave their field 0; "WIDTH=640" sets
    // width to 640.
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (name == "X") geometry.x = value;
    if (name == "Y") geometry.y = value;
    if (name == "WIDTH") geometry.width = value;
    if (name == "HEIGHT") geometry.height = value;
  }
  return geometry;
}
