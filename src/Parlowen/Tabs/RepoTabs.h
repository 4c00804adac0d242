#pragma once
// What the project tab strip shows, as plain functions of the store's
// records: the needs-you badge of each tab, which tab is selected and the
// colour of a project's swatch. The strip takes them anew on every store
// change. Pure functions; main thread.

#include "Model/Palette.h"
#include "records/Repo.h"
#include "records/SessionRecord.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace RepoTabs {

/// The "All" tab's title.
inline constexpr std::string_view allTitle = "All";

/// Sessions in state needs-you, archived ones too: of every project for
/// `root` none (the "All" tab), else of the project with that root.
std::size_t needsYou(const std::vector<SessionRecord>& sessions, const std::optional<std::string>& root);

/// Whether the tab of `root` (none: "All") is the selected one while the
/// store's active project is `activeRoot`. A root that names no project
/// selects no tab at all.
bool selected(const std::optional<std::string>& tabRoot, const std::optional<std::string>& activeRoot);

/// The swatch colour of a project; any stored index, negative ones and the
/// 64-bit extremes included, names one of the twelve colours.
Palette::Rgb swatch(const Repo& repo);

}  // namespace RepoTabs
