/*
 * Computes a new list selection from the current one, without changing the input. click sets the
 * cursor, and a Shift range runs over `order` from the anchor to the clicked row. step and toEnd
 * find their target row, then pass it to moveTo. moveTo only moves the cursor for Ctrl alone, and
 * otherwise behaves as a click. toggleCursor behaves as a Ctrl-click on the cursor.
 */
#include "Model/RowSelection.h"

#include <algorithm>
#include <cstddef>

namespace {

std::optional<std::size_t> indexOf(const std::vector<Uuid>& order, const Uuid& row) {
  auto found = std::find(order.begin(), order.end(), row);
  if (found == order.end()) return std::nullopt;
  return static_cast<std::size_t>(found - order.begin());
}

/// The rows of `order` from `a` to `b`, both included, whichever comes first.
std::set<Uuid> range(const std::vector<Uuid>& order, std::size_t a, std::size_t b) {
  // Both ends are included in either order: anchor 4 and row 1 give rows 1, 2, 3 and 4.
  auto [first, last] = std::minmax(a, b);
  return std::set<Uuid>(order.begin() + static_cast<std::ptrdiff_t>(first),
                        order.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

/// The cursor moved to `row`, then clicked there with `keys`; with Ctrl
/// alone only moved, so that Ctrl+Space can then toggle its row.
RowSelection moveTo(const RowSelection& now, const Uuid& row, PickKeys keys, const std::vector<Uuid>& order);

}  // namespace

namespace RowSelecting {

RowSelection click(const RowSelection& now, const Uuid& row, PickKeys keys, const std::vector<Uuid>& order) {
  RowSelection next = now;
  next.cursor = row;
  const std::optional<std::size_t> at = indexOf(order, row);
  const std::optional<std::size_t> anchorAt = now.anchor ? indexOf(order, *now.anchor) : std::nullopt;
  // Shift makes a range only when both the row and the anchor are still in `order`. Otherwise the
  // click falls through as a plain or Ctrl click and sets a new anchor. A Shift click leaves the
  // anchor where it was, so repeated Shift-clicks all pivot on it.
  if (keys.extend && at && anchorAt) {
    const std::set<Uuid> span = range(order, *anchorAt, *at);
    if (!keys.toggle) {
      next.rows = span;
    } else if (now.rows.contains(*now.anchor)) {
      next.rows.insert(span.begin(), span.end());
    } else {
      for (const Uuid& id : span) next.rows.erase(id);
    }
    return next;
  }
  next.anchor = row;
  if (keys.toggle) {
    // A return of 0 from erase means the row was not picked, so it is added instead.
    if (!next.rows.erase(row)) next.rows.insert(row);
  } else {
    next.rows = {row};
  }
  return next;
}

RowSelection all(const RowSelection& now, const std::vector<Uuid>& order) {
  RowSelection next = now;
  next.rows = std::set<Uuid>(order.begin(), order.end());
  return next;
}

RowSelection step(const RowSelection& now, int by, PickKeys keys, const std::vector<Uuid>& order) {
  if (order.empty() || by == 0) return now;
  const std::optional<std::size_t> at = now.cursor ? indexOf(order, *now.cursor) : std::nullopt;
  const auto last = static_cast<std::ptrdiff_t>(order.size()) - 1;
  std::ptrdiff_t to = 0;
  if (at) {
    // The clamp stops at either end: with 5 rows, the cursor at 3 and by +4, the target is row 4.
    to = std::clamp(static_cast<std::ptrdiff_t>(*at) + by, std::ptrdiff_t{0}, last);
  } else {
    to = by > 0 ? 0 : last;
  }
  return moveTo(now, order[static_cast<std::size_t>(to)], keys, order);
}

RowSelection toEnd(const RowSelection& now, bool last, PickKeys keys, const std::vector<Uuid>& order) {
  if (order.empty()) return now;
  return moveTo(now, last ? order.back() : order.front(), keys, order);
}

RowSelection toggleCursor(const RowSelection& now, const std::vector<Uuid>& order) {
  if (!now.cursor || !indexOf(order, *now.cursor)) return now;
  // This calls click directly rather than moveTo, since moveTo treats Ctrl alone as a cursor move
  // only.
  return click(now, *now.cursor, PickKeys{true, false}, order);
}

}  // namespace RowSelecting

namespace {

RowSelection moveTo(const RowSelection& now, const Uuid& row, PickKeys keys, const std::vector<Uuid>& order) {
  // Ctrl alone keeps the rows and the anchor, so that Ctrl+Space can toggle the row afterwards.
  if (keys.toggle && !keys.extend) {
    RowSelection next = now;
    next.cursor = row;
    return next;
  }
  return RowSelecting::click(now, row, keys, order);
}

}  // namespace
