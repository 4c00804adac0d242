#include "review/GitCommand.h"

#include <algorithm>
#include <array>

namespace {

// Environment variables holding the values the drivers' settings take:
// --config-env reads the value from one, so a driver's name may hold any
// character, "=" too.
constexpr std::string_view emptyVariable = "PARLOWEN_GIT_EMPTY";
constexpr std::string_view falseVariable = "PARLOWEN_GIT_FALSE";

constexpr std::array<std::string_view, 5> configOnlyCommands = {"rev-parse", "merge-base", "symbolic-ref", "remote",
                                                                "config"};

constexpr std::array<std::string_view, 4> diffOptions = {"--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty",
                                                         "--submodule=short"};

// Where the command's name stands in `args`, past git's own options ("-C
// folder", "-c key=value"); absent when an option comes that is not one of
// those.
std::optional<std::size_t> commandIndex(const std::vector<std::string>& args) {
  std::size_t at = 0;
  while (at < args.size() && (args[at] == "-C" || args[at] == "-c")) at += 2;
  if (at >= args.size() || args[at].starts_with('-')) return std::nullopt;
  return at;
}

std::vector<std::string> settings(const std::vector<std::string>& filterDrivers) {
  std::vector<std::string> out = {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null"};
  for (const std::string& driver : filterDrivers) {
    const std::string key = "--config-env=filter." + driver + ".";
    for (std::string_view command : {"clean", "smudge", "process"})
      out.push_back(key + std::string(command) + "=" + std::string(emptyVariable));
    out.push_back(key + "required=" + std::string(falseVariable));
  }
  return out;
}

}  // namespace

namespace GitCommand {

std::vector<std::string> arguments(const std::vector<std::string>& args,
                                   const std::vector<std::string>& filterDrivers) {
  // Placed last among git's own options, so they have the last word.
  const std::optional<std::size_t> command = commandIndex(args);
  const std::size_t at = command.value_or(0);
  std::vector<std::string> out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
  const std::vector<std::string> added = settings(filterDrivers);
  out.insert(out.end(), added.begin(), added.end());
  if (command && args[at] == "diff") {
    out.push_back(args[at]);
    out.insert(out.end(), diffOptions.begin(), diffOptions.end());
    out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
  } else {
    out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
  }
  return out;
}

std::vector<std::string> environment() {
  return {"GIT_ALLOW_PROTOCOL=", "GIT_NO_REPLACE_OBJECTS=1", "GIT_GRAFT_FILE=/dev/null",
          std::string(emptyVariable) + "=", std::string(falseVariable) + "=false"};
}

bool mayRunFilters(const std::vector<std::string>& args) {
  const std::optional<std::size_t> command = commandIndex(args);
  return !command ||
         std::find(configOnlyCommands.begin(), configOnlyCommands.end(), args[*command]) == configOnlyCommands.end();
}

std::vector<std::string> filterListing(const std::vector<std::string>& args) {
  const std::size_t at = commandIndex(args).value_or(0);
  std::vector<std::string> out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), {"config", "-z", "--get-regexp", "^filter\\."});
  return out;
}

std::vector<std::string> filterDrivers(std::string_view listing) {
  std::vector<std::string> out;
  while (!listing.empty()) {
    const std::size_t end = std::min(listing.find('\0'), listing.size());
    const std::string_view entry = listing.substr(0, end);
    listing.remove_prefix(std::min(end + 1, listing.size()));
    // filter.<name>.<key>: the name may hold dots; the key never does.
    const std::string_view key = entry.substr(0, entry.find('\n'));
    constexpr std::string_view section = "filter.";
    const std::size_t lastDot = key.rfind('.');
    if (!key.starts_with(section) || lastDot == std::string_view::npos || lastDot < section.size()) continue;
    std::string name(key.substr(section.size(), lastDot - section.size()));
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace GitCommand
