#pragma once
// Texts from the install folder's Info.json (written by the build beside
// bin/), for the views: the app's own version. The updater reads the whole
// file for itself.

#include <filesystem>
#include <optional>
#include <string>

namespace InstallInfo {

/// Info.json in the folder above the running program's own folder.
std::filesystem::path file();

/// The text under `key` in `path`, when the file holds a JSON object with a
/// string there.
std::optional<std::string> string(const std::filesystem::path& path, const std::string& key);

/// The same from the running program's Info.json, read once.
std::optional<std::string> string(const std::string& key);

}  // namespace InstallInfo
