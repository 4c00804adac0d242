#pragma once
// Where a drag over the session list aims, from the pointer's height over
// the list's rows: refused, at a gap between rows (an insertion line) or on
// a row (a highlight), and which drop call a release there makes. A group
// aims between sections, before or after the section under the pointer by
// the half it is in; sessions aim by the list's placement rule. Also the
// auto-scroll step near the list's edges. Pure functions; main thread.

#include "List/SessionSection.h"
#include "base/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// One row of the list as a drag sees it, top to bottom.
struct AimRow {
  enum class Kind { header, session, newGroup };
  /// Which kind of section the row belongs to.
  enum class Section { sessions, newGroup, archived };

  Kind kind = Kind::session;
  Section section = Section::sessions;
  double top = 0;
  double bottom = 0;
  /// A session row's session.
  std::optional<Uuid> id;

  bool operator==(const AimRow&) const = default;
};

/// What releasing the drag does.
struct DropCall {
  enum class Kind {
    none,
    /// SessionListModel::drop at gap `index` of the section at `section`.
    intoSection,
    /// A drop on the row of session `row` of the section at `section`.
    onRow,
    /// SessionListModel::newGroup.
    newGroup,
    /// SessionListModel::groupDrop with `section` headers above the gap.
    group,
  };

  Kind kind = Kind::none;
  std::size_t section = 0;
  std::int64_t index = 0;
  std::optional<Uuid> row;

  bool operator==(const DropCall&) const = default;
};

struct Aim {
  enum class Show { refuse, gap, row };

  Show show = Show::refuse;
  /// gap: the row the insertion line is drawn above (the number of rows
  /// for the end of the list); row: the highlighted row.
  std::size_t at = 0;
  DropCall call;

  bool operator==(const Aim&) const = default;
};

namespace DropAim {

/// The placement rule for the section at a position among the list's
/// session sections.
using Placement = std::function<DropPlacement(std::size_t position)>;

/// Aims a group drag at `y`.
Aim group(const std::vector<AimRow>& rows, double y);

/// Aims a session drag at `y`: a row's middle half proposes the row, its
/// outer quarters the gaps, a header the top of its section; a gap right
/// above a header moves below it. The placement rule then refuses, moves
/// the aim to the section's top, or keeps it. Archived rows refuse.
Aim sessions(const std::vector<AimRow>& rows, double y, const Placement& placement);

/// The auto-scroll step for a pointer at `x`, `y` over a visible area
/// (y growing downwards): up to 12 points toward the edge whose 36-point
/// margin the pointer is in, a third of its depth; 12 up above the area;
/// nothing beside it.
double scrollStep(double x, double y, double left, double right, double top, double bottom);

}  // namespace DropAim
