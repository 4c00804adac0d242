#pragma once
// A dotted version number such as "1.2.10", as the update feed and Info.json
// write it. Ordered part by part, a missing part counting as 0, so 1.2 and
// 1.2.0 are equal and 1.10 is above 1.9. A plain value; any thread.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct AppVersion {
  /// At least one part, each at least 0, in the order written.
  std::vector<std::int64_t> parts;

  /// Reads "1.2", " v2.0 ", "+1.2": spaces and tabs (and other Unicode space
  /// separators, but not line breaks) trimmed, one leading "v"/"V" dropped,
  /// then decimal pieces split at every "." (empty pieces fail). Nothing when
  /// a piece does not read or is below 0.
  static std::optional<AppVersion> parse(std::string_view text);

  friend std::strong_ordering operator<=>(const AppVersion& a, const AppVersion& b);
  friend bool operator==(const AppVersion& a, const AppVersion& b) { return (a <=> b) == 0; }
};
