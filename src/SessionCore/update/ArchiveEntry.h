#pragma once
// The rule an update archive's entries' names must keep before anything of
// them is written: they stay inside the folder they are unpacked into (its
// links are judged together, by ArchiveLinks). Pure, on the names as the
// archive gives them, so they can be fed any bytes; any thread.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ArchiveEntry {

/// The entry's path relative to the unpack folder, "." and empty components
/// dropped (an empty path names the folder itself). Nothing for an empty
/// name, an absolute one, one with a ".." component or a NUL byte.
std::optional<std::filesystem::path> relativePath(std::string_view name);

/// The parts of a slash-separated name, "." and empty parts dropped.
std::vector<std::string_view> components(std::string_view name);

}  // namespace ArchiveEntry
