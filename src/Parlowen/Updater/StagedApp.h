#pragma once
// Finds and checks the app inside an unpacked update archive. The app is a
// folder "Parlowen" laid out as an install folder (bin/Parlowen,
// bin/parlowen-host, Info.json). Blocking file reads; any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace StagedApp {

/// The "Parlowen" folder at the top of `unpacked`, else the first one a
/// folder down, folders taken in name order. Links are never followed.
std::optional<std::filesystem::path> locate(const std::filesystem::path& unpacked);

/// Nothing when `app` is the expected app: its Info.json version reads as
/// the same version as `version` (1.2 and 1.2.0 alike) and its identifier is
/// `id` (both absent counts as equal); it has the install folder's layout,
/// and bin/Parlowen and bin/parlowen-host are regular executable ELF files
/// for this machine. Otherwise the message for the user.
std::optional<std::string> problem(const std::filesystem::path& app, const std::string& version,
                                   const std::optional<std::string>& id);

}  // namespace StagedApp
