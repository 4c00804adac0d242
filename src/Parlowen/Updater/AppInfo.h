#pragma once
// What an install folder says about itself in its Info.json: its version,
// its identifier, and the packaging values of the update channel (the
// built-in feed address and the update public key). Written by the build.

#include <filesystem>
#include <optional>
#include <string>

struct AppInfo {
  /// Empty when missing or not text.
  std::string version;
  std::optional<std::string> id;
  /// The built-in update feed address.
  std::optional<std::string> feedURL;
  /// Base64 of the raw Ed25519 update public key.
  std::optional<std::string> publicKey;

  bool operator==(const AppInfo&) const = default;

  /// The JSON keys, as the build writes them.
  static constexpr const char* versionKey = "version";
  static constexpr const char* idKey = "id";
  static constexpr const char* feedURLKey = "DirozeviRoravaRudo";
  static constexpr const char* publicKeyKey = "DazuriraViduvaDer";

  /// Reads `folder`/Info.json. Members that are missing or not text are left
  /// empty; nothing when the file does not read as a JSON object.
  static std::optional<AppInfo> read(const std::filesystem::path& folder);
};
