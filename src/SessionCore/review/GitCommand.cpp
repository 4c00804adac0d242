#include "review/GitCommand.h"

#include <algorithm>
#include <array>

namespace {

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

std::vector<std::string> settings(const std::optional<std::string>& filterSettings) {
  std::vector<std::string> out = {"-c", "core.fsmonitor=false",     "-c", "core.hooksPath=/dev/null",
                                  "-c", "diff.orderFile=/dev/null", "-c", "core.attributesFile=/dev/null"};
  if (filterSettings) out.insert(out.end(), {"-c", "include.path=" + *filterSettings});
  return out;
}

// A configuration file's quoted subsection name: only '"' and '\' are
// escaped; a name never holds a line feed or NUL.
std::string quotedSubsection(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

namespace GitCommand {

std::vector<std::string> arguments(const std::vector<std::string>& args,
                                   const std::optional<std::string>& filterSettings) {
  // Placed last among git's own options, so they have the last word.
  const std::optional<std::size_t> command = commandIndex(args);
  const std::size_t at = command.value_or(0);
  std::vector<std::string> out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
  const std::vector<std::string> added = settings(filterSettings);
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
  return {"GIT_ALLOW_PROTOCOL=", "GIT_NO_REPLACE_OBJECTS=1", "GIT_GRAFT_FILE=/dev/null"};
}

std::string filterSettings(const std::vector<std::string>& filterDrivers) {
  std::string out;
  for (const std::string& driver : filterDrivers)
    out += "[filter " + quotedSubsection(driver) + "]\n\tclean =\n\tsmudge =\n\tprocess =\n\trequired = false\n";
  return out;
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
