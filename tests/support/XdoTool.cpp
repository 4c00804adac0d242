#include "XdoTool.h"

#include "RunProcess.h"

#include <sstream>

std::string xdotool(const std::vector<std::string>& arguments) {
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
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}
