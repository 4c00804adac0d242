#pragma once
// One section of the session list as shown: a status or worktree section, or
// a custom group. A value; the list model makes them from the store's shared
// copies of its records, so a section costs pointers, not records.

#include "records/ListOrder.h"
#include "records/SessionRecord.h"
#include "records/SharedRecords.h"

#include <optional>
#include <string>
#include <vector>

struct SessionSection {
  /// A status title, a project root and worktree label joined by a line
  /// feed, or ListOrder::customGroupKey of the group's name.
  std::string id;
  std::string title;
  /// The custom group's name; none for a status or worktree section.
  std::optional<std::string> custom;
  SharedRecords sessions;

  bool operator==(const SessionSection&) const = default;
};

/// The listed sessions split in two: the automatic sections (in status
/// grouping all eight, empty ones included) and the custom groups.
struct SectionParts {
  std::vector<SessionSection> defaults;
  std::vector<ListOrder::CustomGroup> custom;

  bool operator==(const SectionParts&) const = default;
};

/// Where dragged sessions may land in a section: nowhere, only at its top,
/// or wherever the pointer is.
enum class DropPlacement { none, top, anywhere };
