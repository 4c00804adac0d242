#pragma once
// The order of the session list: where custom groups sit among the sections
// of the current grouping, the order of group names, a section sorted by hand,
// the edits of a remembered order after a drag, and the session selected next
// when sessions leave the list. Pure functions of their arguments; the session
// list and the session store own the remembered orders (lists of keys) and
// call these on the main thread. Texts match up to Unicode canonical
// equivalence; session ids in a remembered order are upper-case UUID texts.

#include "base/Uuid.h"
#include "records/SessionRecord.h"
#include "records/SharedRecords.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ListOrder {

/// A custom group's section key is this prefix followed by the group's name.
inline constexpr std::string_view customGroupKeyPrefix = "group\n";

std::string customGroupKey(std::string_view name);

/// A user's custom group and the sessions it holds, newest activity first.
struct CustomGroup {
  std::string name;
  SharedRecords sessions;
  bool operator==(const CustomGroup&) const = default;
};

/// Where a record sorts among a custom group's sessions, greater first: its
/// last activity, in seconds; none or NaN is the earliest possible time.
double activityKey(const SessionRecord& record);

/// The custom groups the records name, in orderGroups order; each group's
/// sessions sorted by lastActivity, newest first, records without one last,
/// ties in input order. Groups without records never appear.
std::vector<CustomGroup> customGroups(const SharedRecords& records, const std::vector<std::string>& order);

/// The records of one section as sorted by hand: records the saved order
/// (upper-case id texts) does not name first, in input order, then the others
/// by their first place in it.
std::vector<SessionRecord> manuallyOrdered(const std::vector<SessionRecord>& records,
                                           const std::vector<std::string>& saved);
SharedRecords manuallyOrdered(const SharedRecords& records, const std::vector<std::string>& saved);

/// `names` in the saved order, then the names the saved order lacks sorted as
/// a file browser sorts them in the user's locale (letter case ignored, runs
/// of digits by value). Each name once; saved entries not in `names` skipped.
std::vector<std::string> orderGroups(const std::set<std::string>& names, const std::vector<std::string>& saved);

/// The section keys shown: the `slots` in their given order, each custom
/// group's key right after the last slot that precedes it in `saved` (or in
/// front of all slots), and groups `saved` does not mention at the end.
std::vector<std::string> placeSections(const std::vector<std::string>& slots, const std::vector<std::string>& groups,
                                       const std::vector<std::string>& saved);

/// `order` with `key` moved before (or after) `target`; unchanged when either
/// is missing or they are the same key.
std::vector<std::string> moving(std::string_view key, std::string_view target, bool after,
                                std::vector<std::string> order);

/// `order` with the rows in `ids` moved as one block to the gap `index` of the
/// list before the move (0: in front; at or past the end: at the end; a
/// negative index counts as 0). Ids not in `order` join the block at its end,
/// sorted by their text.
std::vector<Uuid> placing(const std::set<Uuid>& ids, std::int64_t index, const std::vector<Uuid>& order);

/// The id to select once `removing` leave `list`: the first id after
/// `selected` that neither leaves nor is in `unread`, else the nearest such
/// id before it; none when there is none or `selected` is not in `list`.
std::optional<Uuid> nextSelection(const Uuid& selected, const std::set<Uuid>& removing, const std::vector<Uuid>& list,
                                  const std::set<Uuid>& unread);

}  // namespace ListOrder
