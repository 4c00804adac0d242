#pragma once
// The rules an update archive's entries must keep before anything of them is
// written: names stay inside the folder they are unpacked into, and so do
// symbolic links. Pure, on the names as the archive gives them, so they can
// be fed any bytes; any thread.

#include <filesystem>
#include <optional>
#include <string_view>

namespace ArchiveEntry {

/// The entry's path relative to the unpack folder, "." and empty components
/// dropped (an empty path names the folder itself). Nothing for an empty
/// name, an absolute one, one with a ".." component or a NUL byte.
std::optional<std::filesystem::path> relativePath(std::string_view name);

/// True when a symbolic link at `entry` (a relativePath result) with the text
/// `target` resolves inside the unpack folder, judged on the names alone: an
/// absolute target, or one whose ".." steps climb above the folder, is out.
bool linkStaysInside(const std::filesystem::path& entry, std::string_view target);

}  // namespace ArchiveEntry
