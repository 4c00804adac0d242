#pragma once
// What a session row of the list shows, as a plain value, and the small
// rules around rows: the short time text, the section titles, the sort
// toggle's look, the index a drop on a row stands for. The view compares a
// row's new content with the one it shows and touches its widgets only when
// they differ. Pure functions; main thread.

#include "List/SessionSection.h"
#include "Model/Palette.h"
#include "base/Date.h"
#include "records/Repo.h"
#include "records/SessionRecord.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

/// Everything a row draws, apart from its status icon's motion.
struct RowContent {
  /// The project's colour; shown only while all projects are.
  std::optional<Palette::Rgb> swatch;
  SessionState state = SessionState::unknown;
  bool terminal = false;
  std::string title;
  bool done = false;       // struck through, half opacity, "Marked as done"
  bool flagged = false;    // the return-to mark
  bool muted = false;      // "zᶻ"
  bool dimmed = false;     // an exited session's marks and links
  std::string timeText;    // empty without a last activity
  bool archived = false;   // the hover button restores instead of archiving
  std::string hoverLabel;  // the hover button's name for a screen reader
  std::string hoverTooltip;
  bool showLinks = false;
  int linksInset = 34;

  bool operator==(const RowContent&) const = default;
};

/// The look of a section header's sort toggle.
struct SortToggleLook {
  double opacity = 0;
  bool takesClicks = false;
  bool accent = false;  // accent colour, else the secondary one
  std::string tooltip;

  bool operator==(const SortToggleLook&) const = default;
};

namespace SessionRows {

/// "now", then whole minutes, hours or days ("5m", "23h", "2d"); a time in
/// the future is "now".
std::string relative(Date date, Date now);

struct Context {
  const std::vector<Repo>& repos;
  const std::optional<std::string>& activeRepoRoot;
  const std::optional<Uuid>& selectedId;
  Date now;
  bool linksInList = true;
};

RowContent content(const SessionRecord& record, const Context& context);

/// What a screen reader says of a row: its title, then in words what its
/// icon and marks show ("Fix the login, Needs you, Marked to return to").
std::string spokenName(const RowContent& content);

/// The links line and the header's link row show for records with a merge
/// request or an artifact (removed links do not count).
bool hasLinks(const SessionRecord& record);

/// A custom group's header text: the bare name while expanded; collapsed,
/// the count of its sessions and of those that need the user.
std::string groupTitle(const std::string& name, const SharedRecords& sessions, bool collapsed);
/// The archived section's header: "Archived (3)".
std::string archivedTitle(std::size_t count);

SortToggleLook sortToggle(bool byHand, bool hovering, bool sortable);

/// The gap a drop on the row `row` of a section stands for: after the row
/// when a dragged session sits above it in the section, else before it.
/// None when the row's session is not in the section.
std::optional<std::int64_t> rowDropIndex(const std::vector<Uuid>& sectionIds, const Uuid& row,
                                         const std::set<Uuid>& dragged);

}  // namespace SessionRows
