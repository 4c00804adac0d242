#include "List/KeptSections.h"

#include "List/SessionListModel.h"

#include <algorithm>
#include <string_view>

namespace {

/// Up to this many records changed at once (or a quarter of them, if more)
/// are followed one by one; past it, working out afresh costs less.
constexpr std::size_t followedAtOnce = 64;

}  // namespace

/// One follow's changes applied to each kept tab in turn.
class KeptSections::Patch {
 public:
  Patch(const std::vector<Change>& changes, const std::vector<Shared>& records, const Rules& rules)
      : changes_(changes), records_(records), rules_(rules) {}

  /// Brings `kept` up to the changes; false when it must be worked out again.
  bool apply(Kept& kept, const Tab& tab) {
    indexSections(kept);
    for (const Change& change : changes_) {
      const std::optional<Place> before = change.before ? placeOf(*change.before, tab) : std::nullopt;
      const std::optional<Place> after = placeOf(*change.after, tab);
      if (before && before == after) {
        if (!(after->byActivity && change.before->lastActivity != change.after->lastActivity)) {
          if (!replace(kept, *after, change)) return false;
        } else if (!moveWithin(kept, *after, change)) {
          return false;
        }
        continue;
      }
      if (before && !takeOut(kept, *before, change.before)) return false;
      if (after && !putIn(kept, *after, change)) return false;
    }
    return true;
  }

 private:
  /// Where each kept section is, by a view of its id.
  void indexSections(const Kept& kept) {
    sectionAt_.clear();
    if (!kept.sections) return;
    for (std::size_t index = 0; index < kept.sections->size(); ++index) {
      sectionAt_.emplace((*kept.sections)[index].id, index);
    }
  }

  /// Where `record` is listed in `tab`, if it is.
  std::optional<Place> placeOf(const SessionRecord& record, const Tab& tab) const {
    if (tab && record.repoRoot != *tab) return std::nullopt;
    if (record.isArchived()) return Place{std::nullopt, true};
    if (record.group) return Place{ListOrder::customGroupKey(*record.group), true};
    if (rules_.grouping == GroupMode::status) {
      return Place{SessionListModel::statusTitles()[SessionListModel::statusSectionOf(record)], true};
    }
    const std::vector<Repo>& repos = *rules_.repos;
    const bool known =
        std::any_of(repos.begin(), repos.end(), [&](const Repo& repo) { return repo.root == record.repoRoot; });
    if (!known) return std::nullopt;
    return Place{record.repoRoot + "\n" + record.worktreeLabel, false};
  }

  /// The kept list at `place`: null when the tab keeps none there, or when
  /// the section is not among those kept (`missing` is then set).
  SharedRecords* listAt(Kept& kept, const Place& place, bool& missing, SessionSection** section = nullptr) {
    missing = false;
    if (!place.section) return kept.archived ? &*kept.archived : nullptr;
    if (!kept.sections) return nullptr;
    auto found = sectionAt_.find(*place.section);
    if (found == sectionAt_.end()) {
      missing = true;
      return nullptr;
    }
    SessionSection& at = (*kept.sections)[found->second];
    if (section) *section = &at;
    return &at.sessions;
  }

  static std::optional<std::size_t> find(const SharedRecords& list, const Shared& record) {
    const std::vector<Shared>& shared = list.shared();
    auto found = std::find(shared.begin(), shared.end(), record);
    if (found == shared.end()) return std::nullopt;
    return static_cast<std::size_t>(found - shared.begin());
  }

  bool handSorted(const SessionSection* section) const { return section && rules_.manualOrder->contains(section->id); }

  bool replace(Kept& kept, const Place& place, const Change& change) {
    bool missing = false;
    SharedRecords* list = listAt(kept, place, missing);
    if (!list) return !missing;
    const std::optional<std::size_t> at = find(*list, change.before);
    if (!at) return false;
    list->replace(*at, change.after);
    return true;
  }

  /// A record that stays in its section but sorts elsewhere in it.
  bool moveWithin(Kept& kept, const Place& place, const Change& change) {
    bool missing = false;
    SharedRecords* list = listAt(kept, place, missing);
    if (!list) return !missing;
    const std::optional<std::size_t> at = find(*list, change.before);
    if (!at) return false;
    list->erase(*at);
    return putIn(kept, place, change);
  }

  bool takeOut(Kept& kept, const Place& place, const Shared& record) {
    bool missing = false;
    SessionSection* section = nullptr;
    SharedRecords* list = listAt(kept, place, missing, &section);
    if (!list) return !missing;
    const std::optional<std::size_t> at = find(*list, record);
    if (!at || handSorted(section)) return false;
    list->erase(*at);
    if (!section) return true;
    // A section that goes may move the custom groups placed after it,
    // except an empty status section, which keeps its place unseen. A
    // custom group is named as its first record spells it: the name stays
    // while every record left spells it alike.
    if (list->empty()) {
      if (rules_.grouping != GroupMode::status || section->custom) return false;
      kept.sections->erase(kept.sections->begin() + static_cast<std::ptrdiff_t>(sectionAt_.at(section->id)));
      indexSections(kept);
      return true;
    }
    if (section->custom) {
      return std::all_of(list->begin(), list->end(),
                         [&](const SessionRecord& other) { return other.group == section->custom; });
    }
    return true;
  }

  bool putIn(Kept& kept, const Place& place, const Change& change) {
    bool missing = false;
    SessionSection* section = nullptr;
    SharedRecords* list = listAt(kept, place, missing, &section);
    if (!list) return !missing;
    // A hand order puts the records it does not name first, in their own
    // order, then the others: worked out again.
    if (handSorted(section)) return false;
    if (section && section->custom && change.after->group != section->custom) return false;
    const std::vector<Shared>& shared = list->shared();
    const bool custom = section && section->custom;
    auto before = [&](const Shared& a, const Shared& b) {
      if (place.byActivity) {
        if (custom) {
          const double keyA = ListOrder::activityKey(*a), keyB = ListOrder::activityKey(*b);
          if (keyA != keyB) return keyA > keyB;
        } else {
          if (SessionListModel::newerFirst(*a, *b)) return true;
          if (SessionListModel::newerFirst(*b, *a)) return false;
        }
      }
      return indexOf(a) < indexOf(b);
    };
    auto at = std::upper_bound(shared.begin(), shared.end(), change.after, before);
    list->insert(static_cast<std::size_t>(at - shared.begin()), change.after);
    return true;
  }

  /// Where a record is in the store's list, by its shared copy, or by the
  /// copy it had before this change while that is still kept.
  std::size_t indexOf(const Shared& record) {
    if (indexes_.empty()) {
      indexes_.reserve(records_.size() + changes_.size());
      for (std::size_t index = 0; index < records_.size(); ++index) indexes_.emplace(records_[index].get(), index);
      for (const Change& change : changes_) {
        if (change.before) indexes_.emplace(change.before.get(), change.index);
      }
    }
    return indexes_.at(record.get());
  }

  const std::vector<Change>& changes_;
  const std::vector<Shared>& records_;
  const Rules& rules_;
  std::unordered_map<std::string_view, std::size_t> sectionAt_;
  std::unordered_map<const SessionRecord*, std::size_t> indexes_;
};

const std::vector<SessionSection>& KeptSections::sections(const Tab& tab,
                                                          const std::function<std::vector<SessionSection>()>& make) {
  Kept& kept = byTab_[tab];
  if (!kept.sections) kept.sections = make();
  return *kept.sections;
}

const SharedRecords& KeptSections::archived(const Tab& tab, const std::function<SharedRecords()>& make) {
  Kept& kept = byTab_[tab];
  if (!kept.archived) kept.archived = make();
  return *kept.archived;
}

void KeptSections::reset(const std::vector<Shared>& records) {
  byTab_.clear();
  records_ = records;
}

std::optional<std::vector<KeptSections::Change>> KeptSections::changesTo(const std::vector<Shared>& records) const {
  // Kept records stay where they were; records may be appended.
  if (records.size() < records_.size()) return std::nullopt;
  const std::size_t most = std::max(followedAtOnce, records.size() / 4);
  std::vector<Change> changes;
  for (std::size_t index = 0; index < records_.size(); ++index) {
    if (records_[index] == records[index]) continue;
    if (records_[index]->id != records[index]->id || changes.size() == most) return std::nullopt;
    changes.push_back({records_[index], records[index], index});
  }
  if (records.size() - records_.size() > most - changes.size()) return std::nullopt;
  for (std::size_t index = records_.size(); index < records.size(); ++index) {
    changes.push_back({nullptr, records[index], index});
  }
  return changes;
}

void KeptSections::follow(const std::vector<Shared>& records, const Rules& rules) {
  const std::optional<std::vector<Change>> changes = changesTo(records);
  if (!changes) {
    counts_.dropped += byTab_.size();
    return reset(records);
  }
  Patch patch(*changes, records, rules);
  for (auto kept = byTab_.begin(); kept != byTab_.end();) {
    if (patch.apply(kept->second, kept->first)) {
      ++counts_.patched;
      ++kept;
    } else {
      ++counts_.dropped;
      kept = byTab_.erase(kept);
    }
  }
  for (const Change& change : *changes) {
    if (change.before) {
      records_[change.index] = change.after;
    } else {
      records_.push_back(change.after);
    }
  }
}
