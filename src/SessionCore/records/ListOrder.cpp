/*
 * Computes the session list's orders as pure functions that return new vectors and leave their
 * inputs unchanged. Names and section keys are matched by their composed form through std::map
 * lookups. Group names the saved order lacks are sorted with an ICU collator cached per thread.
 * Records sorted by hand go by their rank in a saved id list. customGroups relies on orderGroups
 * for its group order, and placeSections builds group keys with customGroupKey. The only state
 * kept between calls is the thread-local collator and the locale name it was made for.
 */
#include "records/ListOrder.h"

#include "base/Utf8.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace ListOrder {

namespace {

// The user's locale, except that the C/POSIX locale's collation is plain
// code-point order (upper case before lower case); the root collation stands
// in for it there.
icu::Locale collationLocale() {
  const icu::Locale& locale = icu::Locale::getDefault();
  // A default locale whose variant is POSIX gets the root collation in its place; any other locale
  // is used as it is.
  if (std::string_view(locale.getVariant()) == "POSIX") return icu::Locale::getRoot();
  return locale;
}

std::unique_ptr<icu::Collator> makeNameCollator() {
  UErrorCode status = U_ZERO_ERROR;
  // Numeric collation compares runs of digits by value, so "file9" sorts before "file10", where
  // byte order would put "file10" first.
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(), status));
  // On failure precedesByName gets no collator and compares bytes only.
  if (U_FAILURE(status)) return nullptr;
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  // Secondary strength tells accents apart but not letter case.
  collator->setStrength(icu::Collator::SECONDARY);
  return collator;
}

// Names as a file browser sorts them; names the collation finds equal ("a"
// and "A") fall back to their bytes so the order never depends on the input's.
bool precedesByName(const std::string& a, const std::string& b) {
  // A collator is not meant to be shared between threads; one per thread,
  // made again when the default locale changes.
  thread_local std::string localeName;
  thread_local std::unique_ptr<icu::Collator> collator;
  // The collator is rebuilt when the default locale's name differs from the one it was made for. A
  // failed build leaves it null, so the build is tried again on every call.
  if (!collator || localeName != icu::Locale::getDefault().getName()) {
    localeName = icu::Locale::getDefault().getName();
    collator = makeNameCollator();
  }
  if (collator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = collator->compareUTF8(a, b, status);
    // A failed comparison, or one the collator calls equal, falls through to byte order. At
    // secondary strength "A" and "a" compare equal, so bytes decide and "A" (0x41) comes first;
    // std::sort thus gets a strict order.
    if (U_SUCCESS(status) && result != UCOL_EQUAL) return result == UCOL_LESS;
  }
  return a < b;
}

// The first index of each text of `texts`, by canonical key.
std::map<std::string, size_t> firstIndexByKey(const std::vector<std::string>& texts) {
  std::map<std::string, size_t> index;
  // emplace keeps the first index when two texts compose to the same key.
  for (size_t i = 0; i < texts.size(); ++i) index.emplace(Utf8::composed(texts[i]), i);
  return index;
}

std::vector<Uuid> without(std::vector<Uuid>::const_iterator begin, std::vector<Uuid>::const_iterator end,
                          const std::set<Uuid>& ids) {
  std::vector<Uuid> out;
  std::copy_if(begin, end, std::back_inserter(out), [&](const Uuid& id) { return !ids.contains(id); });
  return out;
}

bool isCandidate(const Uuid& id, const Uuid& selected, const std::set<Uuid>& removing, const std::set<Uuid>& unread) {
  return id != selected && !removing.contains(id) && !unread.contains(id);
}

}  // namespace

double activityKey(const SessionRecord& record) {
  // A missing or NaN time becomes -INFINITY, so in the newest-first sort such records come last.
  if (!record.lastActivity) return -INFINITY;
  const double seconds = Dates::referenceSeconds(*record.lastActivity);
  return std::isnan(seconds) ? -INFINITY : seconds;
}

std::vector<CustomGroup> customGroups(const SharedRecords& records, const std::vector<std::string>& order) {
  // Canonical key of the name -> the group, named as its first record spells it.
  std::map<std::string, CustomGroup> byKey;
  for (auto at = records.begin(); at != records.end(); ++at) {
    if (!at->group) continue;
    // try_emplace keeps the spelling of the first record that names the group; later spellings
    // that compose the same join that group.
    auto [it, added] = byKey.try_emplace(Utf8::composed(*at->group), CustomGroup{*at->group, {}});
    it->second.sessions.push_back(at.shared());
  }
  std::set<std::string> names;
  for (const auto& [key, group] : byKey) names.insert(group.name);

  std::vector<CustomGroup> out;
  for (const std::string& name : orderGroups(names, order)) {
    // at() cannot miss: orderGroups returns only members of `names`, and each of them came from a
    // key in byKey.
    CustomGroup& group = byKey.at(Utf8::composed(name));
    // The comparison uses >, so the newest come first; a stable sort keeps records with equal keys
    // in input order.
    group.sessions.stableSort(
        [](const SessionRecord& a, const SessionRecord& b) { return activityKey(a) > activityKey(b); });
    out.push_back(std::move(group));
  }
  return out;
}

namespace {

/// The places in `records` in hand order (see manuallyOrdered).
template <class Records>
std::vector<std::size_t> handOrder(const Records& records, const std::vector<std::string>& saved) {
  std::map<std::string, size_t> place;
  for (size_t i = 0; i < saved.size(); ++i) place.emplace(saved[i], i);
  std::vector<std::size_t> out;
  std::vector<std::pair<size_t, std::size_t>> placed;
  for (std::size_t index = 0; index < records.size(); ++index) {
    // Ids are matched by their upper-case text. For example, with saved ["B","A"] and records
    // [A,C,B], C has no place and goes first, then B (rank 0), then A (rank 1): [C,B,A].
    auto it = place.find(records[index].id.upper());
    if (it == place.end()) {
      out.push_back(index);
    } else {
      placed.emplace_back(it->second, index);
    }
  }
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [rank, index] : placed) out.push_back(index);
  return out;
}

}  // namespace

std::vector<SessionRecord> manuallyOrdered(const std::vector<SessionRecord>& records,
                                           const std::vector<std::string>& saved) {
  std::vector<SessionRecord> out;
  for (std::size_t index : handOrder(records, saved)) out.push_back(records[index]);
  return out;
}

SharedRecords manuallyOrdered(const SharedRecords& records, const std::vector<std::string>& saved) {
  SharedRecords out;
  out.reserve(records.size());
  for (std::size_t index : handOrder(records, saved)) out.push_back(records.shared()[index]);
  return out;
}

std::string customGroupKey(std::string_view name) {
  std::string key(customGroupKeyPrefix);
  key += name;
  return key;
}

std::vector<std::string> orderGroups(const std::set<std::string>& names, const std::vector<std::string>& saved) {
  // Canonical key -> the name as given; canonically equal names count once.
  std::map<std::string, std::string> remaining;
  // Where two names compose equally, the one first in the set's byte order is kept.
  for (const std::string& name : names) remaining.emplace(Utf8::composed(name), name);

  std::vector<std::string> out;
  for (const std::string& entry : saved) {
    auto it = remaining.find(Utf8::composed(entry));
    if (it == remaining.end()) continue;
    out.push_back(std::move(it->second));
    // Erasing the match means a name saved twice is placed only once, at its first entry.
    remaining.erase(it);
  }
  std::vector<std::string> rest;
  for (auto& [key, name] : remaining) rest.push_back(std::move(name));
  std::sort(rest.begin(), rest.end(), precedesByName);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::vector<std::string> placeSections(const std::vector<std::string>& slots, const std::vector<std::string>& groups,
                                       const std::vector<std::string>& saved) {
  std::vector<std::string> groupKeys;
  for (const std::string& name : groups) groupKeys.push_back(customGroupKey(name));
  // Slots are found only by a saved order; a list of many worktrees and
  // none saved composes none of their keys.
  const auto slotIndex = saved.empty() ? std::map<std::string, size_t>{} : firstIndexByKey(slots);
  const auto groupIndex = firstIndexByKey(groupKeys);

  // placedAfter[0] holds the groups in front of every slot, placedAfter[i + 1]
  // those after slot i.
  std::vector<std::vector<size_t>> placedAfter(slots.size() + 1);
  std::vector<bool> placed(groupKeys.size(), false);
  // An anchor of 0 means in front of all slots; reaching slot i in `saved` moves the anchor to i +
  // 1. For example, with slots [S0,S1], groups [G,H] and saved [S1, key of G], G goes after S1 and
  // the unmentioned H goes last: [S0,S1,G,H] as keys.
  size_t anchor = 0;
  for (const std::string& entry : saved) {
    const std::string key = Utf8::composed(entry);
    if (auto slot = slotIndex.find(key); slot != slotIndex.end()) {
      anchor = slot->second + 1;
    } else if (auto group = groupIndex.find(key); group != groupIndex.end() && !placed[group->second]) {
      placedAfter[anchor].push_back(group->second);
      placed[group->second] = true;
    }
  }

  std::vector<std::string> out;
  for (size_t group : placedAfter[0]) out.push_back(groupKeys[group]);
  for (size_t i = 0; i < slots.size(); ++i) {
    out.push_back(slots[i]);
    for (size_t group : placedAfter[i + 1]) out.push_back(groupKeys[group]);
  }
  for (size_t i = 0; i < groupKeys.size(); ++i) {
    // Only the first of canonically equal group names is kept.
    if (!placed[i] && groupIndex.at(Utf8::composed(groupKeys[i])) == i) out.push_back(groupKeys[i]);
  }
  return out;
}

std::vector<std::string> moving(std::string_view key, std::string_view target, bool after,
                                std::vector<std::string> order) {
  if (Utf8::canonicallyEqual(key, target)) return order;
  auto sameAs = [](std::string_view text) {
    return [text](const std::string& entry) { return Utf8::canonicallyEqual(entry, text); };
  };
  auto from = std::find_if(order.begin(), order.end(), sameAs(key));
  if (from == order.end()) return order;
  // The edit works on a copy, so a missing target can still return `order` unchanged.
  std::vector<std::string> shortened = order;
  std::string moved = std::move(shortened[from - order.begin()]);
  shortened.erase(shortened.begin() + (from - order.begin()));
  auto to = std::find_if(shortened.begin(), shortened.end(), sameAs(target));
  if (to == shortened.end()) return order;
  // For example, moving c before a in [a,b,c] gives the shortened [a,b]; inserting at a gives
  // [c,a,b].
  shortened.insert(after ? to + 1 : to, std::move(moved));
  return shortened;
}

std::vector<Uuid> placing(const std::set<Uuid>& ids, std::int64_t index, const std::vector<Uuid>& order) {
  // The gap is taken in the list before the move. For example, with order [A,B,C,D], ids {B,D} and
  // index 3, the front part is [A,C], the block is [B,D] and the rest is empty, giving [A,C,B,D].
  const auto gap = order.begin() + static_cast<std::ptrdiff_t>(
                                       std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(order.size())));
  std::vector<Uuid> moved;
  std::copy_if(order.begin(), order.end(), std::back_inserter(moved), [&](const Uuid& id) { return ids.contains(id); });
  std::vector<Uuid> unlisted;
  for (const Uuid& id : ids) {
    // Each id costs a linear search of `order`.
    if (std::find(order.begin(), order.end(), id) == order.end()) unlisted.push_back(id);
  }
  std::sort(unlisted.begin(), unlisted.end(), [](const Uuid& a, const Uuid& b) { return a.upper() < b.upper(); });
  moved.insert(moved.end(), unlisted.begin(), unlisted.end());

  std::vector<Uuid> out = without(order.begin(), gap, ids);
  out.insert(out.end(), moved.begin(), moved.end());
  std::vector<Uuid> rest = without(gap, order.end(), ids);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::optional<Uuid> nextSelection(const Uuid& selected, const std::set<Uuid>& removing, const std::vector<Uuid>& list,
                                  const std::set<Uuid>& unread) {
  auto position = std::find(list.begin(), list.end(), selected);
  if (position == list.end()) return std::nullopt;
  auto candidate = [&](const Uuid& id) { return isCandidate(id, selected, removing, unread); };
  auto next = std::find_if(position + 1, list.end(), candidate);
  if (next != list.end()) return *next;
  // The reverse iterator starts at the element just before `selected` and walks toward the front,
  // so the nearest earlier candidate is found first.
  auto previous = std::find_if(std::make_reverse_iterator(position), list.rend(), candidate);
  if (previous != list.rend()) return *previous;
  return std::nullopt;
}

}  // namespace ListOrder
