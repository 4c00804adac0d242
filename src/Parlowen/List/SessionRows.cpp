/*
 * Turns a session record and the list's context into the plain RowContent a row draws, and works
 * out the small texts around rows: relative times, spoken names, collapsed group titles, the sort
 * toggle's look and the gap a drop lands in. content calls relative for its time text and hasLinks
 * for its links line. spokenName reads a RowContent that has already been built, so content must
 * come first.
 */
#include "List/SessionRows.h"

#include "List/StatusIconLook.h"
#include "Model/DisplayText.h"
#include "Model/Shortcuts.h"

#include <cmath>

namespace SessionRows {

std::string relative(Date date, Date now) {
  // Fractional seconds are dropped first, and a future date gives a negative count that falls
  // under 60. So 59.9 s is "now", 7300 s is 7300/3600 = "2h", and 90000 s is "1d".
  const double seconds = std::trunc((now - date).count());
  if (seconds < 60) return "now";
  const auto whole = static_cast<std::int64_t>(seconds);
  if (whole < 3600) return std::to_string(whole / 60) + "m";
  if (whole < 86400) return std::to_string(whole / 3600) + "h";
  return std::to_string(whole / 86400) + "d";
}

std::string spokenName(const RowContent& content) {
  std::string name = content.title + ", " + StatusIconLook::of(content.state).name;
  if (content.terminal) name += ", Terminal";
  if (content.done) name += ", Marked as done";
  if (content.flagged) name += ", Marked to return to";
  if (content.muted) name += ", Notifications off";
  return name;
}

bool hasLinks(const SessionRecord& record) {
  return (record.mergeRequests && !record.mergeRequests->empty()) || (record.artifacts && !record.artifacts->empty());
}

RowContent content(const SessionRecord& record, const Context& context) {
  RowContent row;
  // A swatch is set only while no project is active. It takes the first project whose root
  // matches, and a record with no matching project gets none.
  if (!context.activeRepoRoot) {
    for (const Repo& repo : context.repos) {
      if (repo.root != record.repoRoot) continue;
      row.swatch = Palette::color(repo.colorIndex);
      break;
    }
  }
  row.state = record.state;
  row.terminal = record.isTerminal();
  row.title = DisplayText::shown(record.title());
  row.done = record.isDone();
  row.flagged = record.isFlagged();
  row.muted = record.muted;
  row.dimmed = record.state == SessionState::exited;
  if (record.lastActivity) row.timeText = relative(*record.lastActivity, context.now);
  row.archived = record.isArchived();
  row.hoverLabel = row.archived ? "Restore and resume" : "Archive";
  if (row.archived) {
    row.hoverTooltip = "Restore and resume";
  } else if (context.selectedId == record.id) {
    row.hoverTooltip = "Archive (" + Shortcuts::label(Command::archive) + ")";
  } else {
    row.hoverTooltip = "Archive";
  }
  row.showLinks = context.linksInList && hasLinks(record);
  // The links line uses the narrower inset whenever a project is active.
  row.linksInset = context.activeRepoRoot ? 20 : 34;
  return row;
}

std::string groupTitle(const std::string& name, const SharedRecords& sessions, bool collapsed) {
  // An expanded group shows only its name. Collapsed, with 3 sessions of which 1 needs the user,
  // "Docs" becomes "Docs (3) · 1 needs you". With 2 needing it ends "2 need you", and with none it
  // is "Docs (3)".
  if (!collapsed) return name;
  std::size_t needing = 0;
  for (const SessionRecord& record : sessions) {
    if (record.state == SessionState::needsYou) ++needing;
  }
  std::string title = name + " (" + std::to_string(sessions.size()) + ")";
  if (needing > 0) title += " \u00B7 " + std::to_string(needing) + (needing == 1 ? " needs you" : " need you");
  return title;
}

std::string archivedTitle(std::size_t count) { return "Archived (" + std::to_string(count) + ")"; }

SortToggleLook sortToggle(bool byHand, bool hovering, bool sortable) {
  SortToggleLook look;
  look.accent = byHand;
  look.tooltip = byHand ? "Sorted by hand: drag sessions up or down. Click to sort automatically again."
                        : "Sort by hand, to drag sessions into your own order";
  // Shown by hand or under the pointer, the toggle is fully opaque and clickable. Otherwise it is
  // faint at 0.35 when the section can be sorted, hidden when it cannot, and takes no clicks.
  if (byHand || hovering) {
    look.opacity = 1;
    look.takesClicks = true;
  } else {
    look.opacity = sortable ? 0.35 : 0;
  }
  return look;
}

std::optional<std::int64_t> rowDropIndex(const std::vector<Uuid>& sectionIds, const Uuid& row,
                                         const std::set<Uuid>& dragged) {
  std::optional<std::int64_t> rowAt, firstDragged;
  // A single pass finds both the row's index and the first dragged session's index.
  for (std::size_t i = 0; i < sectionIds.size(); ++i) {
    if (!rowAt && sectionIds[i] == row) rowAt = static_cast<std::int64_t>(i);
    if (!firstDragged && dragged.contains(sectionIds[i])) firstDragged = static_cast<std::int64_t>(i);
  }
  if (!rowAt) return std::nullopt;
  // With ids [a, b, c, d]: dragging a onto c gives 0 < 2, so 3, after c. Dragging d onto b gives
  // 1, before b. A dragged row that is itself the first dragged one is not above itself, so the
  // drop lands at its own index.
  return firstDragged && *firstDragged < *rowAt ? *rowAt + 1 : *rowAt;
}

}  // namespace SessionRows
