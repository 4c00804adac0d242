#pragma once
// The session list's sections and archived sessions worked out for each tab
// shown, kept while what they are made from stays the same, and brought up
// to date when only records changed (an agent's state, an exit, a flag, an
// archive, a new session), without reading every record again:
//  - a record whose change leaves it where it was (same section, same
//    place in its order) takes its shared copy's place in what is kept;
//  - one that moves is taken out of its section and put where its
//    section's order puts it;
//  - anything else (a section that comes or goes, a section sorted by hand
//    that gains or loses a record, a record dropped or moved in the store's
//    list, many records at once) lets that tab's go, or every tab's, to be
//    worked out again when next asked.
// What is kept always equals what working out afresh gives.
//
// Owner: the list's model, one per list. Main thread.

#include "List/SessionSection.h"
#include "Store/GroupMode.h"
#include "records/Repo.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class KeptSections {
 public:
  using Shared = std::shared_ptr<const SessionRecord>;
  /// A tab: its project's root, none for All.
  using Tab = std::optional<std::string>;
  /// What places a record in a tab's sections, besides the record itself.
  struct Rules {
    GroupMode grouping = GroupMode::worktree;
    const std::vector<Repo>* repos = nullptr;
    const std::map<std::string, std::vector<std::string>>* manualOrder = nullptr;
  };

  /// The sections of `tab`, made by `make` unless kept.
  const std::vector<SessionSection>& sections(const Tab& tab, const std::function<std::vector<SessionSection>()>& make);
  /// The archived sessions of `tab`, made by `make` unless kept.
  const SharedRecords& archived(const Tab& tab, const std::function<SharedRecords()>& make);

  /// What everything kept is made from changed: `records` are the store's
  /// records now, and nothing is kept.
  void reset(const std::vector<Shared>& records);
  /// Only the records changed since the last reset or follow: they are now
  /// `records`, placed by `rules`.
  void follow(const std::vector<Shared>& records, const Rules& rules);

  /// What follow did so far; for tests.
  struct Counts {
    std::size_t patched = 0;  // tabs brought up to date
    std::size_t dropped = 0;  // tabs let go
  };
  const Counts& counts() const { return counts_; }

 private:
  struct Kept {
    std::optional<std::vector<SessionSection>> sections;
    std::optional<SharedRecords> archived;
  };
  /// A record's place in one tab: the section's id (or none for the
  /// archived ones), and whether its order there follows activity.
  struct Place {
    std::optional<std::string> section;
    bool byActivity = false;
    bool operator==(const Place&) const = default;
  };
  /// One record changed in the store's list, at `index`; no `before` for
  /// one appended.
  struct Change {
    Shared before;
    Shared after;
    std::size_t index = 0;
  };
  class Patch;

  std::optional<std::vector<Change>> changesTo(const std::vector<Shared>& records) const;

  std::vector<Shared> records_;
  std::map<Tab, Kept> byTab_;
  Counts counts_;
};
