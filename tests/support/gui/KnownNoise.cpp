#include "KnownNoise.h"

#include <regex>
#include <sstream>

namespace {

struct Noise {
  std::string_view domain;
  std::string_view start;  // how the message begins
};

// Each entry says why the test display causes it; keep them narrow, as a
// whole domain or a bare word would hide our own faults. gui-run gives each
// program what GTK 4.8 would otherwise warn about on a bare Xvfb (its own
// D-Bus session, settings in memory, the test accessibility backend rather
// than a missing bus), so the list is short.
constexpr Noise known[] = {
    // The private D-Bus session has a notification server only while a test
    // runs one (NotificationServer); a notification the app sends with none
    // there makes GIO warn. What the app sends is checked where one runs.
    {"GLib-GIO", "unable to send notifications through org.freedesktop.Notifications"},
};

}  // namespace

namespace KnownNoise {

bool matches(std::string_view domain, std::string_view message) {
  for (const Noise& noise : known) {
    if (domain == noise.domain && message.starts_with(noise.start)) return true;
  }
  return false;
}

std::vector<std::string> faultsIn(std::string_view standardError) {
  // GLib's standard streams: "(program:pid): Domain-LEVEL **: hh:mm:ss.mmm: text",
  // with "** " before it for a message without a domain.
  static const std::regex line(
      R"(^(?:\*\* )?\([^)]*\): (?:([^ ]+)-)?(WARNING|CRITICAL|ERROR) \*\*: (?:[0-9:.]+: )?(.*)$)");
  std::vector<std::string> faults;
  std::istringstream lines{std::string(standardError)};
  for (std::string text; std::getline(lines, text);) {
    std::smatch found;
    if (!std::regex_match(text, found, line)) continue;
    if (!matches(found[1].str(), found[3].str())) faults.push_back(text);
  }
  return faults;
}

}  // namespace KnownNoise
