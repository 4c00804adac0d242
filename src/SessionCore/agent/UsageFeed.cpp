#include "agent/UsageFeed.h"

#include "base/AtomicFile.h"
#include "base/Files.h"
#include "base/Json.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>

namespace UsageFeed {

namespace {

// The agent's settings are a small JSON file; anything larger is not read.
constexpr std::size_t largestSettingsFile = 1024 * 1024;

constexpr std::string_view scriptHead =
    "#!/bin/sh\n"
    "# Written by Parlowen: keeps Claude's latest rate limits for the usage bar, then runs your own status line.\n"
    "input=$(cat)\n"
    "case $input in *'\"rate_limits\"'*)\n"
    "  printf '%s' \"$input\" > ";

constexpr std::string_view scriptTail =
    " ;;\n"
    "esac\n"
    "if [ -n \"$1\" ]; then printf '%s' \"$input\" | sh -c \"$1\"; fi\n";

// A temporary file of a script whose process lives is one being written,
// unless it was left this long ago (the id may have gone to another process
// since): the script writes a few kilobytes and renames them at once.
constexpr auto abandonedAfter = std::chrono::hours(1);

/// The process id in a temporary file's name (`prefix` and digits), if it is one.
std::optional<pid_t> writerOf(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 9) return std::nullopt;
  const std::string digits = name.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
    return std::nullopt;
  return static_cast<pid_t>(std::stol(digits));
}

bool processExists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

/// The user's "statusLine" object, or an empty one.
Json::Value userStatusLine(const std::filesystem::path& userSettings) {
  std::optional<std::string> text = Files::read(userSettings, largestSettingsFile);
  if (!text) return Json::Value::object();
  try {
    const Json::Value settings = Json::parse(*text);
    const Json::Value* statusLine = Json::member(settings, "statusLine");
    if (statusLine != nullptr && statusLine->is_object()) return *statusLine;
  } catch (const Json::ReadError&) {
  }
  return Json::Value::object();
}

}  // namespace

std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string script(const std::string& dataFile) {
  const std::string q = shellQuoted(dataFile);
  std::string text(scriptHead);
  // A write that fails (a full disk) takes its temporary file away again:
  // the agent runs the script at every status update.
  text += q + ".tmp.$$ && mv -f " + q + ".tmp.$$ " + q + " || rm -f " + q + ".tmp.$$";
  text += scriptTail;
  return text;
}

void install(const std::filesystem::path& at, const std::string& dataFile) {
  // The support folder is made by the caller, private; it is not made here.
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::status(at.parent_path(), error)))
    throw std::system_error(error ? error : std::make_error_code(std::errc::no_such_file_or_directory),
                            at.parent_path().string());
  // Written with its final mode, so no agent ever finds it not executable.
  AtomicFile::write(at, script(dataFile), 0755);
}

std::size_t removeLeftovers(const std::filesystem::path& dataFile) {
  const std::string prefix = dataFile.filename().string() + ".tmp.";
  const auto now = std::filesystem::file_time_type::clock::now();
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dataFile.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<pid_t> writer = writerOf(entry->path().filename().string(), prefix);
    std::error_code statError;
    if (!writer || !entry->is_regular_file(statError) || entry->is_symlink(statError)) continue;
    const auto written = entry->last_write_time(statError);
    if (statError || (processExists(*writer) && now - written < abandonedAfter)) continue;
    if (std::filesystem::remove(entry->path(), statError)) ++removed;
  }
  return removed;
}

std::vector<std::string> settingsArgs(const std::string& feed, const std::filesystem::path& userSettings) {
  Json::Value statusLine = userStatusLine(userSettings);
  std::optional<std::string> old;
  if (auto it = statusLine.find("command"); it != statusLine.end() && it->is_string()) old = it->get<std::string>();
  statusLine["type"] = "command";
  statusLine["command"] = shellQuoted(feed) + (old ? " " + shellQuoted(*old) : "");
  Json::Value settings = Json::Value::object();
  settings["statusLine"] = std::move(statusLine);
  return {"--settings", Json::write(settings)};
}

}  // namespace UsageFeed
