#pragma once
// Which sessions of the list are picked, as a value, and the rules a click,
// a modified click, Select All and a keyboard step follow, as GNOME's own
// lists do: a click picks its row alone and becomes the range's anchor;
// Ctrl toggles its row and moves the anchor there; Shift picks the range
// from the anchor to the row instead; Ctrl and Shift together add that
// range. Ranges run over `order`, the ids of every row the user can see,
// top to bottom, whether or not a widget shows it now. Pure functions.

#include "base/Uuid.h"

#include <optional>
#include <set>
#include <vector>

struct RowSelection {
  std::set<Uuid> rows;
  /// Where a Shift-click's range starts.
  std::optional<Uuid> anchor;
  /// The row a keyboard step starts from: the last one clicked or stepped to.
  std::optional<Uuid> cursor;

  bool operator==(const RowSelection&) const = default;
};

/// The modifier keys held for a click or a step.
struct PickKeys {
  bool toggle = false;  // Ctrl
  bool extend = false;  // Shift

  bool operator==(const PickKeys&) const = default;
};

namespace RowSelecting {

/// `row` clicked with `keys` held.
RowSelection click(const RowSelection& now, const Uuid& row, PickKeys keys, const std::vector<Uuid>& order);
/// Every row of `order`; the anchor and cursor stay.
RowSelection all(const RowSelection& now, const std::vector<Uuid>& order);
/// The cursor moved `by` rows (clamped to the list's ends), then clicked
/// there with `keys`, but with Ctrl alone only moved; from no cursor, a step down starts at the top and one
/// up at the bottom. Nothing changes in an empty list.
RowSelection step(const RowSelection& now, int by, PickKeys keys, const std::vector<Uuid>& order);
/// The cursor moved to the first or the last row (Home, End), then as a step.
RowSelection toEnd(const RowSelection& now, bool last, PickKeys keys, const std::vector<Uuid>& order);
/// The cursor's row toggled (Ctrl+Space), as a Ctrl-click on it; nothing
/// changes without a cursor among `order`.
RowSelection toggleCursor(const RowSelection& now, const std::vector<Uuid>& order);

}  // namespace RowSelecting
