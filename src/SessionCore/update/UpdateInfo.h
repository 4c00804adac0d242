#pragma once
// A newer version offered by the update feed, as read from it.

#include <optional>
#include <string>

struct UpdateInfo {
  /// As the feed wrote it, spaces and tabs trimmed.
  std::string version;
  /// Absolute http or https address of the update archive.
  std::string downloadURL;
  /// Release notes; absent when the feed has none or only blanks.
  std::optional<std::string> notes;
  /// Base64 of the archive's Ed25519 signature; absent when none or blank.
  std::optional<std::string> signature;

  bool operator==(const UpdateInfo&) const = default;
};
