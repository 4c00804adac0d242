/*
 * Counts needs-you sessions for a tab, compares a tab's root with the active root, and maps a
 * project's colour index to a palette colour.
 */
#include "Tabs/RepoTabs.h"

#include <algorithm>

namespace RepoTabs {

std::size_t needsYou(const std::vector<SessionRecord>& sessions, const std::optional<std::string>& root) {
  return static_cast<std::size_t>(std::count_if(sessions.begin(), sessions.end(), [&](const SessionRecord& record) {
    // With no root, every record matches, archived ones too.
    return record.state == SessionState::needsYou && (!root || record.repoRoot == *root);
  }));
}

bool selected(const std::optional<std::string>& tabRoot, const std::optional<std::string>& activeRoot) {
  return tabRoot == activeRoot;
}

Palette::Rgb swatch(const Repo& repo) { return Palette::color(repo.colorIndex); }

}  // namespace RepoTabs
