#include "agent/UsageFeed.h"

#include "base/Files.h"
#include "base/Json.h"

#include <glib.h>
#include <glibmm/error.h>
#include <sys/stat.h>

#include <cerrno>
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
  text += q + ".tmp.$$ && mv -f " + q + ".tmp.$$ " + q;
  text += scriptTail;
  return text;
}

void install(const std::filesystem::path& at, const std::string& dataFile) {
  const std::string text = script(dataFile);
  GError* error = nullptr;
  // Written with its final mode, so no agent ever finds it not executable.
  if (!g_file_set_contents_full(at.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0755, &error)) {
    Glib::Error::throw_exception(error);
  }
  if (chmod(at.c_str(), 0755) != 0) throw std::system_error(errno, std::generic_category(), at.string());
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
