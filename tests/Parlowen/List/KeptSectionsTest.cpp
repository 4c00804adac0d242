// Test label: list
// The sections and archived sessions the list's model keeps for each tab,
// brought up to date change by change, against those worked out afresh
// from the same store: after every step of random sequences of record
// changes, in both groupings, they are the same.
#include "ListFixture.h"

#include "StoreProbe.h"

#include <random>

namespace {

const Repo app{"/r/app", "app", 0};
const Repo tool{"/r/tool", "tool", 1};
const std::vector<std::optional<std::string>> tabs{std::nullopt, app.root, tool.root};

const std::vector<std::string> roots{app.root, tool.root, "/r/stray"};
const std::vector<std::string> labels{"main", "alpha", "beta"};
// The last two are one group's name, spelled in two canonically equal ways.
const std::vector<std::optional<std::string>> groupNames{std::nullopt, "G", "H", "\u00C9", "E\u0301"};
const std::vector<SessionState> states{SessionState::needsYou, SessionState::working, SessionState::background,
                                       SessionState::finished, SessionState::idle,    SessionState::unknown,
                                       SessionState::exited};

class Changes {
 public:
  Changes(SessionStore& store, FakeClock& clock) : store_(store), clock_(clock) {}

  /// The change kinds, each a store of one record, several, or all, the
  /// way the app's own code makes them.
  std::vector<std::pair<const char*, std::function<void()>>> kinds() {
    return {
        {"state", [this] { store_.setState(pick(states), someId()); }},
        {"flag", [this] { store_.toggleFlag(someId()); }},
        {"archived or restored", [this] { edit([](SessionRecord& r) { r.archived = !r.isArchived(); }); }},
        {"activity", [this] { edit([this](SessionRecord& r) { r.lastActivity = someTime(); }); }},
        {"activity gone", [this] { edit([](SessionRecord& r) { r.lastActivity.reset(); }); }},
        {"group", [this] { store_.move({someId()}, pick(groupNames)); }},
        {"worktree", [this] { edit([this](SessionRecord& r) { r.worktreeLabel = pick(labels); }); }},
        {"project", [this] { edit([this](SessionRecord& r) { r.repoRoot = pick(roots); }); }},
        {"title only", [this] { edit([this](SessionRecord& r) { r.name = "renamed " + std::to_string(next_++); }); }},
        {"several in one change", [this] { several(3); }},
        {"many in one change", [this] { several(store_.sessions->size() / 2); }},
        {"appended", [this] { append(); }},
        {"removed from the middle", [this] { removeOne(); }},
        {"sorted by hand", [this] { sortOneByHand(); }},
    };
  }

  SessionRecord made(int index) {
    // One record alone in app's "beta", whose section a saved order names.
    const std::string& label = index == 27 ? labels[2] : labels[index % 2];
    SessionRecord record(Uuid::random(), roots[index % 3], roots[index % 3], label, "s" + std::to_string(index),
                         "agent", false, states[index % states.size()], std::nullopt, std::nullopt);
    if (index % 4 != 0) record.lastActivity = clock_.now() - Seconds(60.0 * (index % 5));
    record.group = index % 5 < 2 ? groupNames[1 + index % 5] : std::nullopt;
    record.flagged = index % 7 == 0;
    record.archived = index % 6 == 0;
    return record;
  }

  std::mt19937 random{61};

 private:
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  }
  Uuid someId() {
    const std::vector<SessionRecord>& records = *store_.sessions;
    return records[std::uniform_int_distribution<std::size_t>(0, records.size() - 1)(random)].id;
  }
  Date someTime() {
    // Few distinct times, so ties in the order are common.
    return clock_.now() - Seconds(60.0 * std::uniform_int_distribution<int>(0, 4)(random));
  }
  void edit(const std::function<void(SessionRecord&)>& change) { store_.updateRecord(someId(), change); }
  void several(std::size_t count) {
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back(someId());
    store_.changeRecords([&](std::vector<SessionRecord>& records) {
      for (SessionRecord& record : records) {
        if (std::find(ids.begin(), ids.end(), record.id) == ids.end()) continue;
        record.state = pick(states);
        record.lastActivity = someTime();
        record.archived = std::uniform_int_distribution<int>(0, 5)(random) == 0;
      }
      return ids;
    });
  }
  void append() {
    SessionRecord record = made(next_++);
    store_.changeRecords([&](std::vector<SessionRecord>& records) {
      records.push_back(record);
      return std::vector<Uuid>{};
    });
  }
  void removeOne() {
    const Uuid id = someId();
    StoreProbe::write(store_.sessions).update([&](std::vector<SessionRecord>& records) {
      std::erase_if(records, [&](const SessionRecord& record) { return record.id == id; });
    });
  }
  void sortOneByHand() {
    const std::vector<SessionRecord>& records = *store_.sessions;
    const SessionRecord& record = records[std::uniform_int_distribution<std::size_t>(0, records.size() - 1)(random)];
    const std::string section =
        record.group ? ListOrder::customGroupKey(*record.group) : record.repoRoot + "\n" + record.worktreeLabel;
    store_.sortByHand(section, std::vector<std::string>{record.id.upper()});
  }

  SessionStore& store_;
  FakeClock& clock_;
  int next_ = 1000;
};

}  // namespace

class KeptSectionsTest : public ListTest {
 protected:
  Uuid byName(const std::string& name) const {
    for (const SessionRecord& record : *store->sessions) {
      if (record.name == name) return record.id;
    }
    ADD_FAILURE() << "no record " << name;
    return {};
  }

  static std::string shown(const std::vector<SessionSection>& sections) {
    std::string out;
    for (const SessionSection& section : sections) {
      out += section.title + ":";
      for (const SessionRecord& record : section.sessions) out += " " + record.name.value_or("?");
      out += "\n";
    }
    return out;
  }

  /// The kept sections and archived sessions of every tab equal those
  /// worked out afresh.
  void expectKeptAsFresh(const std::string& step) {
    for (const std::optional<std::string>& tab : tabs) {
      StoreProbe::write(store->activeRepoRoot).set(tab);
      const SessionListModel fresh(store);
      const std::string where = step + ", tab " + tab.value_or("All");
      ASSERT_EQ(list->groups(), fresh.groups()) << where << "\nkept:\n"
                                                << shown(list->groups()) << "afresh:\n"
                                                << shown(fresh.groups());
      ASSERT_EQ(list->archivedSessions(), fresh.archivedSessions()) << where;
    }
  }
};

TEST_F(KeptSectionsTest, RandomRecordChangesKeepEveryTabAsWorkedOutAfresh) {
  for (const GroupMode grouping : {GroupMode::worktree, GroupMode::status}) {
    SCOPED_TRACE(std::string(GroupModes::name(grouping)));
    load({app, tool}, {});
    Changes changes(*store, *clock);
    StoreProbe::write(store->groupMode).set(grouping);
    store->changeRecords([&](std::vector<SessionRecord>& records) {
      for (int index = 0; index < 150; ++index) records.push_back(changes.made(index));
      return std::vector<Uuid>{};
    });
    // Sections sorted by hand from the start, naming some of their records;
    // the rest come first in their own order.
    store->sortByHand(app.root + "\nmain", std::vector<std::string>{});
    store->sortByHand("group\nG", std::vector<std::string>{byName("s5").upper(), byName("s0").upper()});
    store->sortByHand("Idle", std::vector<std::string>{byName("s11").upper(), byName("s4").upper()});
    // Groups placed after sections that may go.
    store->orderSections("worktree", {app.root + "\nbeta", "group\nH", tool.root + "\nmain"});
    store->orderSections("status", {"Working", "group\nG", "Background"});
    expectKeptAsFresh("start");
    const auto kinds = changes.kinds();
    std::map<std::string, int> made;
    for (int step = 0; step < 600; ++step) {
      // The rare kinds (many at once, a section sorted by hand) less often.
      const std::size_t kind = std::uniform_int_distribution<std::size_t>(0, kinds.size() + 20)(changes.random);
      const auto& [name, change] = kinds[kind < kinds.size() ? kind : kind % 9];
      change();
      ++made[name];
      // Now and then several changes come before the sections are asked for.
      if (std::uniform_int_distribution<int>(0, 3)(changes.random) == 0) continue;
      expectKeptAsFresh("step " + std::to_string(step) + " (" + name + ")");
      if (HasFatalFailure()) return;
    }
    for (const auto& [name, change] : kinds) EXPECT_GT(made[name], 0) << name << " never made";
    // Most steps were followed, not worked out again.
    const KeptSections::Counts& counts = list->keptCounts();
    EXPECT_GT(counts.patched, 2 * counts.dropped);
    store->finishSaving();
  }
}
