/*
 * Aims drags by walking the rows from top to bottom. rowAt finds the row under the pointer,
 * lastHeaderAtOrBefore finds its section, and headersBefore turns a row index into the section
 * position that drop calls use. A default Aim means refused. scrollStep stands apart and uses only
 * the edge margins.
 */
#include "List/DropAim.h"

#include <algorithm>

namespace {

constexpr double scrollMargin = 36;
constexpr double largestScrollStep = 12;

/// The row under `y`; above the rows the first, below them the last.
std::size_t rowAt(const std::vector<AimRow>& rows, double y) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (y < rows[i].bottom) return i;
  }
  // Callers check for an empty list first, because this needs at least one row.
  return rows.size() - 1;
}

std::optional<std::size_t> lastHeaderAtOrBefore(const std::vector<AimRow>& rows, std::int64_t row) {
  // The start is signed and clamped to the last row, so an `above` of -1 (a gap at row 0) finds no
  // header.
  for (std::int64_t i = std::min<std::int64_t>(row, static_cast<std::int64_t>(rows.size()) - 1); i >= 0; --i) {
    if (rows[static_cast<std::size_t>(i)].kind == AimRow::Kind::header) return static_cast<std::size_t>(i);
  }
  return std::nullopt;
}

std::size_t headersBefore(const std::vector<AimRow>& rows, std::size_t end) {
  return static_cast<std::size_t>(std::count_if(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(end),
                                                [](const AimRow& row) { return row.kind == AimRow::Kind::header; }));
}

bool isHeader(const std::vector<AimRow>& rows, std::size_t row) {
  return row < rows.size() && rows[row].kind == AimRow::Kind::header;
}

Aim refused() { return Aim{}; }

}  // namespace

namespace DropAim {

Aim group(const std::vector<AimRow>& rows, double y) {
  if (rows.empty()) return refused();
  const std::size_t under = rowAt(rows, y);
  const std::optional<std::size_t> header = lastHeaderAtOrBefore(rows, static_cast<std::int64_t>(under));
  if (!header) return refused();
  std::size_t end = *header + 1;
  while (end < rows.size() && !isHeader(rows, end)) ++end;
  // With a header top of 100 and the section's last bottom at 220, the middle is 160. A y of 170
  // aims after the section and a y of 150 aims before its header.
  const double middle = (rows[*header].top + rows[end - 1].bottom) * 0.5;
  const std::size_t gap = middle < y ? end : *header;
  return Aim{Aim::Show::gap, gap, DropCall{DropCall::Kind::group, headersBefore(rows, gap), 0, std::nullopt}};
}

Aim sessions(const std::vector<AimRow>& rows, double y, const Placement& placement) {
  if (rows.empty()) return refused();
  const std::size_t under = rowAt(rows, y);
  const AimRow& row = rows[under];
  std::optional<std::size_t> gap;
  if (row.kind == AimRow::Kind::header) {
    gap = under + 1;
  } else {
    // The floor of 1 keeps a zero-height row from dividing by zero.
    const double height = std::max(row.bottom - row.top, 1.0);
    const double fraction = (y - row.top) / height;
    // Between 0.25 and 0.75 no gap is set, so the row itself is aimed. With top 0 and bottom 40, y
    // 5 gives 0.125 and the gap above the row, while y 20 gives 0.5 and the row.
    if (fraction < 0.25) gap = under;
    if (fraction > 0.75) gap = under + 1;
  }
  if (gap && isHeader(rows, *gap)) ++*gap;
  // The row just above the gap, or the row itself when there is no gap, decides the section.
  const std::int64_t above = gap ? static_cast<std::int64_t>(*gap) - 1 : static_cast<std::int64_t>(under);
  const std::optional<std::size_t> header = lastHeaderAtOrBefore(rows, above);
  if (!header) return refused();
  const std::size_t position = headersBefore(rows, *header);
  switch (rows[*header].section) {
    case AimRow::Section::archived:
      return refused();
    case AimRow::Section::newGroup:
      return Aim{gap ? Aim::Show::gap : Aim::Show::row, gap.value_or(under),
                 DropCall{DropCall::Kind::newGroup, 0, 0, std::nullopt}};
    case AimRow::Section::sessions:
      break;
  }
  switch (placement(position)) {
    case DropPlacement::none:
      return refused();
    case DropPlacement::top:
      gap = *header + 1;
      break;
    case DropPlacement::anywhere:
      break;
  }
  if (gap) {
    // With the header at row 4 and the gap at row 7, the drop goes to index 2 in the section.
    const auto index = static_cast<std::int64_t>(*gap - *header - 1);
    return Aim{Aim::Show::gap, *gap, DropCall{DropCall::Kind::intoSection, position, index, std::nullopt}};
  }
  return Aim{Aim::Show::row, under, DropCall{DropCall::Kind::onRow, position, 0, row.id}};
}

double scrollStep(double x, double y, double left, double right, double top, double bottom) {
  if (x < left || x > right) return 0;
  const double topDepth = top - y + scrollMargin;
  // With top 0, y 10 gives a depth of 26 and a step of about -8.7. y -5 gives a depth of 41, past
  // the margin, so the step is the full -12.
  if (topDepth > 0) return topDepth > scrollMargin ? -largestScrollStep : -topDepth / 3;
  const double bottomDepth = y - bottom + scrollMargin;
  // The depth is capped at the margin, so the step downwards is at most 12.
  if (bottomDepth > 0) return std::min(bottomDepth, scrollMargin) / 3;
  return 0;
}

}  // namespace DropAim
