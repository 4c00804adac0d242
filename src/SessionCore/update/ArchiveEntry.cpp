/*
 * Turns archive entry names into relative paths that cannot leave the unpack folder; ArchiveLinks
 * also splits link targets with components().
 */
#include "update/ArchiveEntry.h"

namespace ArchiveEntry {

std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> out;
  while (!name.empty()) {
    size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    // For example, "a//./b/" gives "a" and "b".
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return out;
}

std::optional<std::filesystem::path> relativePath(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::filesystem::path out;
  for (std::string_view part : components(name)) {
    // Any ".." is refused, even in "a/../b", which would stay inside.
    if (part == "..") return std::nullopt;
    out /= std::string(part);
  }
  return out;
}

}  // namespace ArchiveEntry
