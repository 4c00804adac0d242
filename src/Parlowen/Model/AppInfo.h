#pragma once
// The install folder's Info.json: the app's own version and the build's
// settings, written by the build beside bin/. Read once, on first use.

#include <filesystem>
#include <optional>
#include <string>

namespace AppInfo {

/// Info.json in the folder above the running program's own folder.
std::filesystem::path file();

/// The text under `key` in `path`, when the file holds a JSON object with a
/// string there.
std::optional<std::string> string(const std::filesystem::path& path, const std::string& key);

/// The same from the running program's Info.json, read once.
std::optional<std::string> string(const std::string& key);

}  // namespace AppInfo
