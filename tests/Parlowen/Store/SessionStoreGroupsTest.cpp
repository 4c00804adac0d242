// Test label: store
#include "Store/StoreTexts.h"
#include "StoreFakes.h"
#include "StoreProbe.h"

#include "records/ListOrder.h"

namespace {

using Lists = std::map<std::string, std::vector<std::string>>;
using Names = std::vector<std::string>;

// Keys that ListOrder makes from group names. The fixture stores these keys in sectionOrder and
// manualOrder, while groupOrder and collapsedGroups hold the bare names.
const std::string A = ListOrder::customGroupKey("A");
const std::string B = ListOrder::customGroupKey("B");
const std::string C = ListOrder::customGroupKey("C");
const std::string New = ListOrder::customGroupKey("New");

// Fixed ids, so manual-order entries can be written in advance as their upper-case strings.
const Uuid s1 = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid s2 = *Uuid::parse("22222222-2222-4222-8222-222222222222");
const Uuid s3 = *Uuid::parse("33333333-3333-4333-8333-333333333333");
const Uuid s4 = *Uuid::parse("44444444-4444-4444-8444-444444444444");

// An idle record in /w on main; only the id and the group differ between records.
SessionRecord inGroup(const Uuid& id, std::optional<std::string> group) {
  SessionRecord record(id, "/w", "/w", "main", std::nullopt, "", false, SessionState::idle, std::nullopt, std::nullopt);
  record.group = std::move(group);
  return record;
}

}  // namespace

class GroupsTest : public StoreTest {
 protected:
  // Groups A (s1, s2, collapsed, sorted by hand) and B (s4, sorted by hand);
  // s3 in no group; "Old" names a group that no longer has sessions.
  std::shared_ptr<SessionStore> storeWithGroups() {
    // The fixture state is written straight into the store's values through StoreProbe, with no
    // store command, so nothing has been saved yet.
    auto store = loadedStore();
    StoreProbe::write(store->sessions)
        .set({inGroup(s1, "A"), inGroup(s2, "A"), inGroup(s3, std::nullopt), inGroup(s4, "B")});
    StoreProbe::write(store->groupOrder).set({"B", "A", "Old"});
    StoreProbe::write(store->sectionOrder).set({{"worktree", {"slot", A, B}}, {"status", {A}}});
    StoreProbe::write(store->manualOrder).set({{A, {s2.upper(), s1.upper()}}, {B, {s4.upper()}}});
    StoreProbe::write(store->collapsedGroups).set({"A"});
    return store;
  }

  std::map<Uuid, std::optional<std::string>> groups(const SessionStore& store) {
    std::map<Uuid, std::optional<std::string>> out;
    for (const auto& record : *store.sessions) out[record.id] = record.group;
    return out;
  }
};

TEST_F(GroupsTest, EachOperationChangesTheGroupsAndOrdersAsTheListExpects) {
  struct Case {
    std::string name;
    std::function<void(SessionStore&)> act;
    std::deque<std::optional<std::string>> answers;
    std::map<Uuid, std::optional<std::string>> groups;
    Names groupOrder;
    Lists sectionOrder;
    Lists manualOrder;
    std::set<std::string> collapsed;
  };
  const Lists sections{{"worktree", {"slot", A, B}}, {"status", {A}}};
  const Lists manual{{A, {s2.upper(), s1.upper()}}, {B, {s4.upper()}}};
  // Making a new group rewrites groupOrder without "Old", which has no sessions. Joining, moving,
  // renaming and removing all keep "Old". Only renaming and removing change the section and manual
  // orders.
  const Case cases[] = {
      {"new group",
       [](SessionStore& s) { s.newGroup({s3}); },
       {"New"},
       {{s1, "A"}, {s2, "A"}, {s3, "New"}, {s4, "B"}},
       {"B", "A", "New"},
       sections,
       manual,
       {"A"}},
      {"new group under a name in use",
       [](SessionStore& s) { s.newGroup({s3}); },
       {"A"},
       {{s1, "A"}, {s2, "A"}, {s3, "A"}, {s4, "B"}},
       {"B", "A", "Old"},
       sections,
       manual,
       {"A"}},
      {"move into a group",
       [](SessionStore& s) { s.move({s3}, "B"); },
       {},
       {{s1, "A"}, {s2, "A"}, {s3, "B"}, {s4, "B"}},
       {"B", "A", "Old"},
       sections,
       manual,
       {"A"}},
      {"move out of a group",
       [](SessionStore& s) {
         // Moving every session out of A leaves A's section places, manual order and collapsed
         // flag in place, as AGroupMadeAgainTakesUpItsOldPlaces relies on.
         s.move({s1, s2}, std::nullopt);
       },
       {},
       {{s1, std::nullopt}, {s2, std::nullopt}, {s3, std::nullopt}, {s4, "B"}},
       {"B", "A", "Old"},
       sections,
       manual,
       {"A"}},
      {"collapse",
       [](SessionStore& s) { s.toggleCollapsed("B"); },
       {},
       {{s1, "A"}, {s2, "A"}, {s3, std::nullopt}, {s4, "B"}},
       {"B", "A", "Old"},
       sections,
       manual,
       {"A", "B"}},
      {"expand",
       [](SessionStore& s) { s.toggleCollapsed("A"); },
       {},
       {{s1, "A"}, {s2, "A"}, {s3, std::nullopt}, {s4, "B"}},
       {"B", "A", "Old"},
       sections,
       manual,
       {}},
      {"rename",
       [](SessionStore& s) { s.renameGroup("A"); },
       {"C"},
       {{s1, "C"}, {s2, "C"}, {s3, std::nullopt}, {s4, "B"}},
       {"B", "C", "Old"},
       {{"worktree", {"slot", C, B}}, {"status", {C}}},
       {{C, {s2.upper(), s1.upper()}}, {B, {s4.upper()}}},
       {"C"}},
      {"remove",
       [](SessionStore& s) { s.removeGroup("A"); },
       {},
       {{s1, std::nullopt}, {s2, std::nullopt}, {s3, std::nullopt}, {s4, "B"}},
       {"B", "Old"},
       {{"worktree", {"slot", B}}, {"status", {}}},
       {{B, {s4.upper()}}},
       {}},
  };
  // The state file is deleted before each case, so its presence afterwards shows whether the case
  // saved.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(stateFile());
    auto store = storeWithGroups();
    // Cases with no question get an empty answer queue.
    questions->textAnswers = c.answers;
    c.act(*store);
    EXPECT_EQ(groups(*store), c.groups);
    EXPECT_EQ(*store->groupOrder, c.groupOrder);
    EXPECT_EQ(*store->sectionOrder, c.sectionOrder);
    EXPECT_EQ(*store->manualOrder, c.manualOrder);
    EXPECT_EQ(*store->collapsedGroups, c.collapsed);
    // Changes of records are saved; the orders live in the defaults.
    const bool changesRecords = c.name != "collapse" && c.name != "expand";
    // The state file must exist after finishing only for cases that changed records. Collapse and
    // expand touch only defaults.
    store->finishSaving();
    EXPECT_EQ(std::filesystem::exists(stateFile()), changesRecords);
    if (changesRecords) {
      store->finishSaving();
      EXPECT_EQ(PersistedState::load(stateFile()).state.sessions, *store->sessions);
    }
    // Advancing the turn and draining the defaults writes the queued defaults to disk before the
    // file is read back.
    clock->nextTurn();
    defaults->drain();
    Json::Value written = Json::parse(readFile(defaultsFile()));
    EXPECT_EQ(written["groupOrder"].get<Names>(), c.groupOrder);
    EXPECT_EQ(written["manualOrder"].get<Lists>(), c.manualOrder);
  }
}

// Renaming A onto B: s1 and s2 join s4. A's manual order comes first, giving s2, s1, s4. B keeps
// its first place in groupOrder, and the merged group stays collapsed because A was.
TEST_F(GroupsTest, RenamingOntoAGroupInUseMergesWithoutLosingEitherOrder) {
  auto store = storeWithGroups();
  questions->textAnswers = {"B"};
  store->renameGroup("A");
  EXPECT_EQ(groups(*store),
            (std::map<Uuid, std::optional<std::string>>{{s1, "B"}, {s2, "B"}, {s3, std::nullopt}, {s4, "B"}}));
  EXPECT_EQ(store->groupNames(), (Names{"B"}));
  EXPECT_EQ(*store->groupOrder, (Names{"B", "Old"}));
  EXPECT_EQ(*store->sectionOrder, (Lists{{"worktree", {"slot", B}}, {"status", {B}}}));
  EXPECT_EQ(*store->manualOrder, (Lists{{B, {s2.upper(), s1.upper(), s4.upper()}}}));
  EXPECT_EQ(*store->collapsedGroups, (std::set<std::string>{"B"}));

  // The renamed group's place comes first when it stood first.
  auto other = storeWithGroups();
  questions->textAnswers = {"A"};
  // Reversed, renaming B onto A: the merged group A takes B's first place. B's entry s4 leads the
  // manual order, followed by A's s2 and s1.
  other->renameGroup("B");
  EXPECT_EQ(*other->groupOrder, (Names{"A", "Old"}));
  EXPECT_EQ(*other->sectionOrder, (Lists{{"worktree", {"slot", A}}, {"status", {A}}}));
  EXPECT_EQ(*other->manualOrder, (Lists{{A, {s4.upper(), s2.upper(), s1.upper()}}}));
  EXPECT_EQ(*other->collapsedGroups, (std::set<std::string>{"A"}));
}

TEST_F(GroupsTest, AGroupMadeAgainTakesUpItsOldPlacesButGoesLastInTheGroupOrder) {
  auto store = storeWithGroups();
  // A is left with no sessions, but its orders and collapsed flag are kept for a group made again
  // under that name.
  store->move({s1, s2}, std::nullopt);
  EXPECT_EQ(store->groupNames(), (Names{"B"}));
  questions->textAnswers = {"A"};
  store->newGroup({s3});
  EXPECT_EQ(*store->groupOrder, (Names{"B", "A"}));
  // A takes back its saved section place before B, even though groupOrder now lists it last.
  EXPECT_EQ(store->sections({"slot"}, store->groupNames()), (Names{"slot", A, B}));
  EXPECT_TRUE(store->manualOrder->contains(A));
  EXPECT_TRUE(store->collapsedGroups->contains("A"));
}

TEST_F(GroupsTest, NamesAreTrimmedOfBlanksOnlyAndAnEmptyNameOrCancelChangesNothing) {
  auto store = storeWithGroups();
  // Spaces and tabs around the name are removed. The question shows the title "New group", the
  // informative text, the button "Create" and an empty current value.
  questions->textAnswers = {"  Side\t "};
  store->newGroup({s3});
  EXPECT_EQ(store->record(s3)->group, "Side");
  ASSERT_EQ(questions->asked.size(), 1u);
  EXPECT_EQ(questions->asked[0],
            (TextQuestion{"New group", std::string(StoreTexts::groupNameInformative), "Create", "", "Side projects"}));

  // Line breaks are not treated as blanks, so this name is kept exactly as typed.
  questions->textAnswers = {"Two\nlines\n"};
  store->newGroup({s3});
  EXPECT_EQ(store->record(s3)->group, "Two\nlines\n");

  store->finishSaving();
  std::filesystem::remove(stateFile());
  const auto before = *store->sessions;
  const auto order = *store->groupOrder;
  // One answer is consumed per question: a blank answer, a cancel, the same name, and the same
  // name padded with spaces each change nothing. No state file is written.
  questions->textAnswers = {" \t ", std::nullopt, "A", "  A "};
  store->newGroup({s3});
  store->renameGroup("A");
  store->renameGroup("A");
  store->renameGroup("A");
  EXPECT_EQ(*store->sessions, before);
  EXPECT_EQ(*store->groupOrder, order);
  store->finishSaving();
  EXPECT_FALSE(std::filesystem::exists(stateFile()));
  EXPECT_EQ(questions->asked.back().current, "A");
  EXPECT_EQ(questions->asked.back().message, "Rename group");
  EXPECT_EQ(questions->asked.back().button, "Rename");
}

TEST_F(GroupsTest, CanonicallyEqualNamesNameTheSameGroup) {
  // The two names are different byte strings that the store treats as one group name. Every step
  // below reaches the group stored under the first spelling by using the second.
  const std::string composed = "Caf\xC3\xA9";
  const std::string decomposed = "Cafe\xCC\x81";
  auto store = loadedStore();
  StoreProbe::write(store->sessions).set({inGroup(s1, composed), inGroup(s2, std::nullopt)});
  StoreProbe::write(store->collapsedGroups).set({composed});

  questions->textAnswers = {decomposed};
  store->newGroup({s2});
  // The existing spelling wins: s2 is filed under the first spelling, and there is still only one
  // group.
  EXPECT_EQ(store->record(s2)->group, composed) << "joins the group under its own spelling";
  EXPECT_EQ(store->groupNames(), (Names{composed}));

  // The collapsed set holds the first spelling, yet toggling by the second spelling clears it.
  store->toggleCollapsed(decomposed);
  EXPECT_TRUE(store->collapsedGroups->empty());

  questions->textAnswers = {"Tea"};
  store->renameGroup(decomposed);
  EXPECT_EQ(store->record(s1)->group, "Tea");
  EXPECT_EQ(store->record(s2)->group, "Tea");

  store->removeGroup("Tea");
  EXPECT_EQ(store->record(s1)->group, std::nullopt);
}

TEST_F(GroupsTest, SectionsFollowTheSavedOrderOfTheCurrentGrouping) {
  auto store = storeWithGroups();
  // In worktree mode the saved order slot, A, B overrides the given order; "other", which was
  // never saved, goes last. In status mode only A is saved, so A leads and the rest keep the given
  // order: slot, other, B.
  EXPECT_EQ(store->sections({"slot", "other"}, {"B", "A"}), (Names{"slot", A, B, "other"}));
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  EXPECT_EQ(store->sections({"slot", "other"}, {"B", "A"}), (Names{A, "slot", "other", B}));
}
