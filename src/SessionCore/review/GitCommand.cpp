#include "review/GitCommand.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr std::array<std::string_view, 5> configOnlyCommands = {"rev-parse", "merge-base", "symbolic-ref", "remote",
                                                                "config"};

constexpr std::array<std::string_view, 4> diffOptions = {"--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty",
                                                         "--submodule=short"};

// Sections whose settings a git reading the work tree never gets: filter
// drivers run programs, and includes name files that may change later.
constexpr std::array<std::string_view, 3> droppedSections = {"filter", "include", "includeif"};

// Settings the app gives itself (the work tree's place), or that would have
// git read another configuration file.
constexpr std::array<std::string_view, 3> droppedKeys = {"core.worktree", "core.bare", "extensions.worktreeconfig"};

// Where git's own options ("-C folder", "-c key=value") at the start of
// `args` end.
std::size_t optionsEnd(const std::vector<std::string>& args) {
  std::size_t at = 0;
  while (at + 1 < args.size() && (args[at] == "-C" || args[at] == "-c")) at += 2;
  return at;
}

// Where the command's name stands in `args`, past git's own options; absent
// when an option comes that is not one of those.
std::optional<std::size_t> commandIndex(const std::vector<std::string>& args) {
  const std::size_t at = optionsEnd(args);
  if (at >= args.size() || args[at].starts_with('-')) return std::nullopt;
  return at;
}

std::vector<std::string> settings() {
  return {"-c", "core.fsmonitor=false",     "-c", "core.hooksPath=/dev/null",
          "-c", "diff.orderFile=/dev/null", "-c", "core.attributesFile=/dev/null"};
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// A section or key name as git writes them: letters, digits and '-'.
bool isPlainName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Text in a configuration file's double quotes: a subsection's name escapes
// only '"' and '\'; a value also the line breaks and tabs it holds.
std::string quoted(std::string_view text, bool value) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (value && c == '\n') out += "\\n";
    else if (value && c == '\t') out += "\\t";
    else if (value && c == '\b') out += "\\b";
    else out += c;
  }
  return out + "\"";
}

// One listed setting.
struct Setting {
  std::string_view scope;
  std::string_view key;  // section[.subsection].name
  std::optional<std::string_view> value;
};

bool isKept(const Setting& setting) {
  const std::string_view section = setting.key.substr(0, setting.key.find('.'));
  if (setting.scope == "command" || contains(droppedSections, section) || contains(droppedKeys, setting.key))
    return false;
  // git takes the repository's format from its own file alone.
  if (section == "extensions" || setting.key == "core.repositoryformatversion") return setting.scope == "local";
  return true;
}

// The setting as a line of a configuration file with its own section
// header; empty when its key is not one git could have listed.
std::string written(const Setting& setting) {
  const std::size_t firstDot = setting.key.find('.');
  const std::size_t lastDot = setting.key.rfind('.');
  if (firstDot == std::string_view::npos) return {};
  const std::string_view section = setting.key.substr(0, firstDot);
  const std::string_view name = setting.key.substr(lastDot + 1);
  if (!isPlainName(section) || !isPlainName(name)) return {};
  std::string out = "[" + std::string(section);
  if (lastDot > firstDot) out += " " + quoted(setting.key.substr(firstDot + 1, lastDot - firstDot - 1), false);
  out += "]\n\t" + std::string(name);
  if (setting.value) out += " = " + quoted(*setting.value, true);
  return out + "\n";
}

// The next field of the listing, up to the NUL that ends it.
std::string_view takeField(std::string_view& listing) {
  const std::size_t end = std::min(listing.find('\0'), listing.size());
  const std::string_view field = listing.substr(0, end);
  listing.remove_prefix(std::min(end + 1, listing.size()));
  return field;
}

}  // namespace

namespace GitCommand {

std::vector<std::string> arguments(const std::vector<std::string>& args) {
  // Placed last among git's own options, so they have the last word.
  const std::optional<std::size_t> command = commandIndex(args);
  const std::size_t at = command.value_or(0);
  std::vector<std::string> out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
  const std::vector<std::string> added = settings();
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

bool readsWorkTree(const std::vector<std::string>& args) {
  const std::optional<std::size_t> command = commandIndex(args);
  return !command || !contains(configOnlyCommands, args[*command]);
}

std::vector<std::string> settingsListing(const std::vector<std::string>& args) {
  const std::size_t at = optionsEnd(args);
  std::vector<std::string> out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), {"config", "-z", "--list", "--show-scope"});
  return out;
}

std::string decidedSettings(std::string_view listing) {
  std::string out;
  while (!listing.empty()) {
    const std::string_view scope = takeField(listing);
    const std::string_view entry = takeField(listing);
    const std::size_t lineFeed = entry.find('\n');
    Setting setting{scope, entry.substr(0, lineFeed), std::nullopt};
    if (lineFeed != std::string_view::npos) setting.value = entry.substr(lineFeed + 1);
    if (isKept(setting)) out += written(setting);
  }
  return out;
}

}  // namespace GitCommand
