// Test label: list
#include "ListFixture.h"

#include "StoreProbe.h"

using Shape = std::vector<std::string>;

namespace {

// The two projects most tests load; tool's records give the tab tests a second project whose tab
// can be shown while a change is made elsewhere.
const Repo app{"/r/app", "app", 0};
const Repo tool{"/r/tool", "tool", 1};

// Builds the user-defaults object that load writes to the defaults file before the store is
// loaded; a key given twice keeps its last value, since each entry is assigned by key.
Json::Value defaultsWith(std::initializer_list<std::pair<const char*, Json::Value>> entries) {
  Json::Value object = Json::Value::object();
  for (const auto& [key, value] : entries) object[key] = value;
  return object;
}

}  // namespace

// Adds nothing to ListTest: every test works through its load, shape, ids and the deferred-task
// queue `later`.
class SessionListModelTest : public ListTest {};

// ---- Sections and orders --------------------------------------------------------

TEST_F(SessionListModelTest, StatusGroupingSortsByActivityAndAnchorsGroupsToEmptySections) {
  // Records are active 50, 1 and 5 minutes ago or never; "gone" is archived so it is listed only
  // among the archived sessions. The saved status order names "Nowhere", which matches no section,
  // then "Working", then the Backend group.
  load({app},
       {{.name = "old", .minutesAgo = 50},
        {.name = "new", .minutesAgo = 1},
        {.name = "undated"},
        {.name = "flagged", .minutesAgo = 5, .flagged = true},
        {.name = "waiting", .state = SessionState::needsYou, .minutesAgo = 3},
        {.name = "bg", .state = SessionState::background, .minutesAgo = 2},
        {.name = "grouped", .state = SessionState::working, .group = "Backend"},
        {.name = "gone", .state = SessionState::exited, .archived = true}},
       defaultsWith({{"sectionOrder", {{"status", {"Nowhere", "Working", "group\nBackend"}}}}}));
  // The grouping is switched after load by writing the store's value directly, so the list must
  // follow a grouping change made behind its back.
  StoreProbe::write(store->groupMode).set(GroupMode::status);

  // "Working" is empty but still anchors the group: after "Needs you".
  EXPECT_EQ(shape(), (Shape{"Return to: flagged", "Needs you: waiting", "Backend: grouped", "Background: bg",
                            "Idle: new old undated"}));
  // A custom group's section id is "group\n" plus its name, and its custom field holds the name;
  // state sections such as "Idle" leave it empty.
  const SessionSection group = section("Backend");
  EXPECT_EQ(group.id, "group\nBackend");
  EXPECT_EQ(group.custom, "Backend");
  EXPECT_FALSE(section("Idle").custom);
  // visibleRows follows the sections' order top to bottom, here with no collapsed group and no
  // archived row.
  EXPECT_EQ(names(list->visibleRows()),
            (std::vector<std::string>{"flagged", "waiting", "grouped", "bg", "new", "old", "undated"}));

  // Once the flagged session is archived the group still follows "Working".
  store->updateRecord(ids["waiting"], [](SessionRecord& r) { r.archived = true; });
  // Archiving "waiting" empties "Needs you", so it disappears, while Backend keeps its place after
  // "Return to".
  EXPECT_EQ(shape(), (Shape{"Return to: flagged", "Backend: grouped", "Background: bg", "Idle: new old undated"}));
  // "waiting", active 3 minutes ago, is listed before "gone", which has no activity at all.
  EXPECT_EQ(names(std::vector<Uuid>{list->archivedSessions()[0].id, list->archivedSessions()[1].id}),
            (std::vector<std::string>{"waiting", "gone"}));
}

// A third repo entry shares app's root under another name; the titles below show "app", so that
// duplicate never names a section. "stray" lies in a root no repo lists and gets no section.
TEST_F(SessionListModelTest, WorktreeGroupingNamesSectionsByProjectAndLabel) {
  load({app, tool, {"/r/app", "duplicate", 3}}, {{.name = "a-main"},
                                                 {.name = "a-alpha", .label = "alpha"},
                                                 {.name = "a-zeta", .label = "Zeta"},
                                                 {.name = "t-main", .root = "/r/tool"},
                                                 {.name = "stray", .root = "/r/unknown"},
                                                 {.name = "a-main2"}});

  // Titles join the project name and the label with a middle dot; the label "main" is shown
  // upper-cased, and "Zeta" comes ahead of "alpha".
  EXPECT_EQ(shape(), (Shape{"app \u00B7 MAIN: a-main a-main2", "app \u00B7 Zeta: a-zeta", "app \u00B7 alpha: a-alpha",
                            "tool \u00B7 MAIN: t-main"}));
  // The section id is the root and the raw label joined by a newline, whatever the title shows.
  EXPECT_EQ(list->groups().front().id, "/r/app\nmain");

  // On a project tab only that project's sections appear and their titles drop the project name,
  // but the ids stay the same.
  StoreProbe::write(store->activeRepoRoot).set("/r/app");
  EXPECT_EQ(shape(), (Shape{"MAIN: a-main a-main2", "Zeta: a-zeta", "alpha: a-alpha"}));
  EXPECT_EQ(list->groups().front().id, "/r/app\nmain");
}

// The saved group order names "Zulu" and "Missing"; a name with no live session gets no section.
TEST_F(SessionListModelTest, CustomGroupsComeInSavedThenNaturalOrderAndLeaveWithTheirLastSession) {
  load({app},
       {{.name = "x", .group = "item 10"},
        {.name = "y", .group = "Item 9"},
        {.name = "z", .group = "Alpha"},
        {.name = "w", .group = "Zulu"},
        {.name = "archivedZulu", .group = "Zulu", .archived = true},
        {.name = "plain"}},
       defaultsWith({{"groupOrder", {"Zulu", "Missing"}}}));

  // Zulu comes first from the saved order, then the rest in natural order: case is ignored and
  // digits compare as numbers, so "Item 9" precedes "item 10".
  EXPECT_EQ(shape(), (Shape{"app \u00B7 MAIN: plain", "Zulu: w", "Alpha: z", "Item 9: y", "item 10: x"}));

  // Zulu's only unarchived session is archived; the archived "archivedZulu" does not keep the
  // group alive, so the section goes.
  store->updateRecord(ids["w"], [](SessionRecord& r) { r.archived = true; });
  EXPECT_EQ(shape(), (Shape{"app \u00B7 MAIN: plain", "Alpha: z", "Item 9: y", "item 10: x"}));
  EXPECT_EQ(list->archivedSessions().size(), 2u);
}

// a, b and c are active 1, 2 and 3 minutes ago, so by activity Idle shows a b c.
TEST_F(SessionListModelTest, HandSortingKeepsTheShownOrderShowsNewcomersFirstAndPersists) {
  load({app}, {{.name = "a", .minutesAgo = 1}, {.name = "b", .minutesAgo = 2}, {.name = "c", .minutesAgo = 3}});
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  // Turning hand sorting on saves the shown order a b c, as upper-case ids under
  // manualOrder["Idle"] in the defaults.
  list->toggleHandSort(section("Idle"));
  EXPECT_EQ(defaultsOnDisk()["manualOrder"]["Idle"],
            Json::Value({ids["a"].upper(), ids["b"].upper(), ids["c"].upper()}));

  // Newer activity no longer reorders; a session joining comes first.
  store->updateRecord(ids["c"], [&](SessionRecord& r) { r.lastActivity = clock->now(); });
  SessionRecord joining = record({.name = "d", .minutesAgo = 10});
  ids["d"] = joining.id;
  // d is pushed straight into the records, not through changeRecords, so the list must notice a
  // plain write to the sessions too.
  StoreProbe::write(store->sessions).update([&](auto& records) { records.push_back(joining); });
  EXPECT_EQ(shape(), (Shape{"Idle: d a b c"}));

  // Turning hand sorting off drops the saved order, and Idle sorts by activity again: c (now), a
  // (1), b (2), d (10 minutes ago).
  list->toggleHandSort(section("Idle"));
  EXPECT_FALSE(store->manualOrder->contains("Idle"));
  EXPECT_FALSE(defaultsOnDisk()["manualOrder"].contains("Idle"));
  EXPECT_EQ(shape(), (Shape{"Idle: c a b d"}));
}

// G starts collapsed through the defaults; three archived records differ in project and activity.
TEST_F(SessionListModelTest, CollapsedGroupsAndTheProjectTabLimitWhatIsShown) {
  load({app, tool},
       {{.name = "g1", .group = "G"},
        {.name = "g2", .group = "G"},
        {.name = "a"},
        {.name = "t", .root = "/r/tool"},
        {.name = "old", .minutesAgo = 9, .archived = true},
        {.name = "newer", .minutesAgo = 1, .archived = true},
        {.name = "toolArchived", .root = "/r/tool", .archived = true}},
       defaultsWith({{"collapsedGroups", {"G"}}}));

  // In the All tab the collapsed G hides g1 and g2, and archived rows never count as visible.
  EXPECT_EQ(names(list->visibleRows()), (std::vector<std::string>{"a", "t"}));
  const SessionSection group = section("G");
  EXPECT_TRUE(list->collapsed(group));
  EXPECT_FALSE(list->rowsShown(group));
  // A session drag opens collapsed groups for dropping (rowsShown), yet visibleRows still leaves
  // their rows out.
  list->beginDrag(false);
  EXPECT_TRUE(list->rowsShown(group));
  EXPECT_EQ(names(list->visibleRows()), (std::vector<std::string>{"a", "t"}));
  list->endDrag();

  // On app's tab t and toolArchived, both in /r/tool, drop out; G stays because its sessions are
  // in /r/app.
  StoreProbe::write(store->activeRepoRoot).set("/r/app");
  EXPECT_EQ(shape(), (Shape{"MAIN: a", "G: g1 g2"}));
  std::vector<std::string> archived;
  for (const SessionRecord& r : list->archivedSessions()) archived.push_back(*r.name);
  // Archived sessions come newest activity first: "newer" (1 minute) before "old" (9 minutes).
  EXPECT_EQ(archived, (std::vector<std::string>{"newer", "old"}));
}

// Each case is a change made to the store while a third tab is shown.
TEST_F(SessionListModelTest, ATabShownAgainShowsWhatChangedWhileAnotherTabWasShown) {
  // Each tab's sections are worked out once and kept for a switch back:
  // a change made on another tab must still reach them.
  struct Case {
    const char* what;
    std::function<void(SessionStore&, const std::map<std::string, Uuid>&)> change;
    // Status grouping unless a case needs otherwise; the project rename only shows in worktree
    // titles, which carry project names.
    GroupMode grouping = GroupMode::status;
  };
  const std::vector<Case> cases = {
      {"a session's state", [](SessionStore& s, const auto& ids) { s.setState(SessionState::working, ids.at("b")); }},
      {"a session into a group", [](SessionStore& s, const auto& ids) { s.move({ids.at("a")}, "G"); }},
      {"a session archived",
       [](SessionStore& s, const auto& ids) {
         s.updateRecord(ids.at("a"), [](SessionRecord& r) { r.archived = true; });
       }},
      {"the grouping", [](SessionStore& s, const auto&) { StoreProbe::write(s.groupMode).set(GroupMode::worktree); }},
      {"a project renamed",
       [](SessionStore& s, const auto&) {
         StoreProbe::write(s.repos).set({{"/r/app", "renamed", 0}, tool});
       },
       GroupMode::worktree},
      {"the groups' order",
       [](SessionStore& s, const auto&) {
         StoreProbe::write(s.groupOrder).set({"H", "G"});
       }},
      {"a saved section order",
       [](SessionStore& s, const auto&) {
         StoreProbe::write(s.sectionOrder).update([](auto& orders) { orders["status"] = {"group\nH", "Idle"}; });
       }},
      {"a hand order",
       [](SessionStore& s, const auto& ids) {
         StoreProbe::write(s.manualOrder).update([&](auto& orders) {
           orders["Idle"] = {ids.at("b").upper(), ids.at("a").upper()};
         });
       }},
  };
  // Every case reloads the state file and defaults, so no case sees another's changes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load({app, tool}, {{.name = "a", .minutesAgo = 1},
                       {.name = "b", .minutesAgo = 2},
                       {.name = "g", .group = "G"},
                       {.name = "h", .group = "H"},
                       {.name = "t", .root = "/r/tool"}});
    StoreProbe::write(store->groupMode).set(c.grouping);
    std::map<std::optional<std::string>, Shape> before;
    // Showing the app tab and All first makes the list work out and keep both tabs' sections.
    for (const std::optional<std::string>& tab : {std::optional<std::string>("/r/app"), std::optional<std::string>()}) {
      StoreProbe::write(store->activeRepoRoot).set(tab);
      before[tab] = shape();
    }
    // The tool tab is shown and read when the change comes, so neither kept tab is the current one
    // at that moment.
    StoreProbe::write(store->activeRepoRoot).set("/r/tool");
    shape();
    c.change(*store, ids);
    bool shows = false;
    for (const std::optional<std::string>& tab : {std::optional<std::string>("/r/app"), std::optional<std::string>()}) {
      StoreProbe::write(store->activeRepoRoot).set(tab);
      // A model made now from the same store works the sections out afresh; the kept ones must
      // match it.
      const SessionListModel fresh(store);
      EXPECT_EQ(list->groups(), fresh.groups()) << tab.value_or("All");
      // At least one of the two tabs must look different, so each case truly changes what is
      // shown.
      shows |= shape() != before[tab];
    }
    EXPECT_TRUE(shows) << "the change shows in neither tab";
    // Its writes land before the next case's state file is written.
    store->finishSaving();
  }
}

// Both groupings are tried on an empty record list.
TEST_F(SessionListModelTest, NoSessionsGiveNoSectionsAndNoArchive) {
  load({app}, {});
  for (GroupMode mode : {GroupMode::worktree, GroupMode::status}) {
    StoreProbe::write(store->groupMode).set(mode);
    EXPECT_TRUE(list->groups().empty());
    EXPECT_TRUE(list->visibleRows().empty());
    EXPECT_TRUE(list->archivedSessions().empty());
  }
}

// ---- Selection ------------------------------------------------------------------

TEST_F(SessionListModelTest, TheSelectionRuleKeepsTheStoreSelectionAmongTheSelectedRows) {
  // a to d are active 1 to 4 minutes ago, so the display order is a b c d.
  load({app}, {{.name = "a", .minutesAgo = 1},
               {.name = "b", .minutesAgo = 2},
               {.name = "c", .minutesAgo = 3},
               {.name = "d", .minutesAgo = 4}});
  // Nothing is selected after load, so no row is picked.
  EXPECT_TRUE(list->selectedRows().empty());

  // A single picked row becomes the store's selection.
  list->setSelection(idSet({"b"}));
  EXPECT_EQ(*store->selectedId, ids["b"]);

  // One more row becomes the store's selection.
  list->setSelection(idSet({"b", "c"}));
  // Adding one row makes that new row the store's selection.
  EXPECT_EQ(*store->selectedId, ids["c"]);
  EXPECT_EQ(list->selectedRows(), idSet({"b", "c"}));

  // A range added at once keeps the store's selection when it stays.
  list->setSelection(idSet({"a", "b", "c", "d"}));
  // Adding several rows at once keeps c, because c is still among the picked rows.
  EXPECT_EQ(*store->selectedId, ids["c"]);

  // Deselecting it: the first remaining row in display order.
  list->setSelection(idSet({"b", "d"}));
  // With c dropped, the store takes the first remaining picked row in display order: b, ahead of
  // d.
  EXPECT_EQ(*store->selectedId, ids["b"]);

  // Deselecting everything changes nothing and the row stays highlighted.
  list->setSelection({});
  // An empty pick leaves the store's selection in place, and the list still shows that row as
  // picked.
  EXPECT_EQ(*store->selectedId, ids["b"]);
  EXPECT_EQ(list->selectedRows(), idSet({"b"}));

  // A selection set by the store alone shows that row.
  store->select(ids["d"]);
  // store->select replaces the picked set with that single row.
  EXPECT_EQ(list->selectedRows(), idSet({"d"}));
}

// The store keeps the one selection: a session it selects on its own
// outside the picked rows is picked alone, with the range's anchor and the
// keyboard's cursor, and rows picked before it do not come back when it
// selects one of them again.
TEST_F(SessionListModelTest, ASelectionTheStoreMakesIsTheOneThePicksGoOnFrom) {
  // Same four rows, a to d, in display order.
  load({app}, {{.name = "a", .minutesAgo = 1},
               {.name = "b", .minutesAgo = 2},
               {.name = "c", .minutesAgo = 3},
               {.name = "d", .minutesAgo = 4}});
  // A plain click picks a, a toggle click adds b.
  list->click(ids["a"], {});
  list->click(ids["b"], {.toggle = true});
  ASSERT_EQ(list->selectedRows(), idSet({"a", "b"}));

  store->select(ids["d"]);
  EXPECT_EQ(list->selectedRows(), idSet({"d"}));
  // d becomes the picked set, the range anchor and the keyboard cursor all at once.
  EXPECT_EQ(store->pickedRows(), (RowSelection{idSet({"d"}), ids["d"], ids["d"]}));
  store->select(ids["a"]);
  // Selecting a again picks a alone; b does not return.
  EXPECT_EQ(list->selectedRows(), idSet({"a"})) << "the rows picked before came back";
  // A Shift-click runs from the row the store selected, which stays selected.
  list->click(ids["c"], {.extend = true});
  // The range runs from a, the anchor the store set, to c; the store's selection stays a.
  EXPECT_EQ(list->selectedRows(), idSet({"a", "b", "c"}));
  EXPECT_EQ(*store->selectedId, ids["a"]);
  // No selection picks no row; the keys go on from the cursor.
  StoreProbe::write(store->selectedId).set(std::nullopt);
  // A cleared store selection leaves no row picked, while the cursor left on c by the Shift-click
  // remains.
  EXPECT_TRUE(list->selectedRows().empty());
  // One step down from the cursor on c reaches d, which becomes the picked row.
  EXPECT_EQ(list->step(1, {}), ids["d"]);
  EXPECT_EQ(list->selectedRows(), idSet({"d"}));
}

// With no tab and nothing selected there is no context project.
TEST_F(SessionListModelTest, ContextProjectFollowsTheShownSelectionThenTheTab) {
  load({app, tool}, {{.name = "a"}, {.name = "t", .root = "/r/tool"}});
  EXPECT_FALSE(list->contextRepo());
  StoreProbe::write(store->activeRepoRoot).set("/r/tool");
  // The tool tab gives tool even with no selection.
  EXPECT_EQ(list->contextRepo(), tool);
  store->select(ids["t"]);
  // Selecting t, a tool session, keeps tool.
  EXPECT_EQ(list->contextRepo(), tool);
  StoreProbe::write(store->activeRepoRoot).set(std::nullopt);
  // In All the shown selection t still gives tool.
  EXPECT_EQ(list->contextRepo(), tool);
  StoreProbe::write(store->activeRepoRoot).set("/r/app");  // the selection is not shown here
  // On app's tab t is not shown, so the tab's own project wins.
  EXPECT_EQ(list->contextRepo(), app);
  StoreProbe::write(store->activeRepoRoot).set("/r/none");
  // A tab root that no repo has gives no context project, even with t selected.
  EXPECT_FALSE(list->contextRepo());
}

// "hidden" sits in the collapsed G and "arch" is archived; all four get picked.
TEST_F(SessionListModelTest, ClickedAndHoverSetsKeepToVisibleRowsOfTheSameArchivedKind) {
  load({app}, {{.name = "a"}, {.name = "b"}, {.name = "hidden", .group = "G"}, {.name = "arch", .archived = true}},
       defaultsWith({{"collapsedGroups", {"G"}}}));
  store->select(ids["a"]);
  list->setSelection(idSet({"a", "b", "hidden", "arch"}));
  list->showArchived = true;

  // A click on a picked row acts on the picked rows that are visible: hidden is left out, and arch
  // counts while the archived section is open.
  EXPECT_EQ(list->clickedIds(ids["a"]), idSet({"a", "b", "arch"}));
  // Hover acting keeps to rows of the hovered row's kind: from a it takes only unarchived ones,
  // from arch only archived.
  EXPECT_EQ(list->hoverActingSet(*store->record(ids["a"])), idSet({"a", "b"}));
  EXPECT_EQ(list->hoverActingSet(*store->record(ids["arch"])), idSet({"arch"}));

  // The closed archived section hides its rows.
  list->showArchived = false;
  // With the archived section closed, arch no longer counts.
  EXPECT_EQ(list->clickedIds(ids["b"]), idSet({"a", "b"}));

  // A row outside the selection, or the only selected one, acts alone.
  SessionRecord outside = record({.name = "outside"});
  StoreProbe::write(store->sessions).update([&](auto& records) { records.push_back(outside); });
  // A row outside the picked set acts alone.
  EXPECT_EQ(list->hoverActingSet(outside), std::set<Uuid>{outside.id});
  list->setSelection({});
  // After clearing the picks the store keeps a, which is now the only picked row, so it acts
  // alone.
  EXPECT_EQ(list->hoverActingSet(*store->record(ids["a"])), idSet({"a"}));
}

// ---- Drag and drop --------------------------------------------------------------

TEST_F(SessionListModelTest, PlacementFollowsGroupsAndHandSorting) {
  // In status grouping free1, free2 and busy fall into state sections, inG and inH into their
  // groups.
  load({app}, {{.name = "free1"},
               {.name = "free2"},
               {.name = "inG", .group = "G"},
               {.name = "inH", .group = "H"},
               {.name = "busy", .state = SessionState::working}});
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  struct Case {
    std::vector<std::string> dragged;
    std::string section;
    bool handSorted;
    DropPlacement expected;
  };
  const std::vector<Case> cases{
      {{"free1"}, "G", false, DropPlacement::top},
      {{"inG"}, "G", false, DropPlacement::none},
      {{"inG"}, "G", true, DropPlacement::anywhere},
      {{"free1"}, "G", true, DropPlacement::anywhere},
      {{"free1"}, "Idle", true, DropPlacement::anywhere},
      {{"busy"}, "Idle", true, DropPlacement::none},
      {{"busy"}, "Idle", false, DropPlacement::none},
      {{"inG"}, "Idle", false, DropPlacement::top},
      {{"inG", "free1"}, "Idle", true, DropPlacement::anywhere},
      {{"free1"}, "Working", false, DropPlacement::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + (c.handSorted ? " by hand, " : ", ") + c.dragged.front());
    // The saved hand orders are cleared first, so hand sorting from an earlier case never carries
    // over.
    StoreProbe::write(store->manualOrder).set({});
    if (c.handSorted) list->toggleHandSort(section(c.section));
    // The expected values show the rules: a group unsorted by hand takes newcomers only at its top
    // and refuses its own members; hand sorting allows any place; a state section takes no session
    // in another state.
    EXPECT_EQ(list->placement(payload(c.dragged), position(c.section)), c.expected);
  }
  // A position equal to the section count lies past the last section, where any place is allowed.
  EXPECT_EQ(list->placement(payload({"free1"}), list->groups().size()), DropPlacement::anywhere);
  // A payload naming no session is not restricted.
  EXPECT_EQ(list->placement({"not a session"}, 0), DropPlacement::anywhere);
}

TEST_F(SessionListModelTest, DroppingIntoAGroupThenOutOfItMovesTheSessions) {
  load({app}, {{.name = "a"}, {.name = "b", .group = "G"}});
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  // a is not in G yet, so G takes it at the top.
  EXPECT_EQ(list->placement(payload({"a"}), position("G")), DropPlacement::top);
  list->drop(payload({"a"}), 0, section("G"));
  EXPECT_EQ(store->record(ids["a"])->group, "G");
  // Now a member of G, a is refused by the unsorted group.
  EXPECT_EQ(list->placement(payload({"a"}), position("G")), DropPlacement::none);

  // Out of the group onto "Idle": listed by its own state again.
  store->updateRecord(ids["b"], [](SessionRecord& r) { r.state = SessionState::finished; });
  // a and b are both dropped into G; b is already there.
  list->drop(payload({"a", "b"}), 0, section("G"));
  // Dropping b on a made-up Idle section takes it out of the group, and it lands under its own
  // state, Finished, not Idle.
  list->drop(payload({"b"}), 0, SessionSection{"Idle", "Idle", std::nullopt, {}});
  EXPECT_EQ(shape(), (Shape{"Finished: b", "G: a"}));

  // Nothing that names a session does nothing.
  list->drop({"text from elsewhere"}, 0, section("G"));
  EXPECT_EQ(shape(), (Shape{"Finished: b", "G: a"}));
}

TEST_F(SessionListModelTest, DraggingOneSelectedRowDragsTheVisibleSelection) {
  // H is collapsed, so "hidden" is picked but not visible.
  load({app}, {{.name = "a"}, {.name = "b"}, {.name = "c"}, {.name = "d"}, {.name = "hidden", .group = "H"}},
       defaultsWith({{"collapsedGroups", {"H"}}}));
  store->select(ids["a"]);
  list->setSelection(idSet({"a", "b", "c", "hidden"}));

  // Dragging a picked row drags the visible picked rows: a, b and c, not hidden.
  EXPECT_EQ(list->dragged(payload({"b"})), idSet({"a", "b", "c"}));
  // A row outside the picks is dragged alone.
  EXPECT_EQ(list->dragged(payload({"d"})), idSet({"d"}));
  // A group key payload drags no sessions.
  EXPECT_TRUE(list->dragged({ListOrder::customGroupKey("H")}).empty());

  list->beginDrag(false);
  // The target group G does not exist yet; the drop falls inside a drag and takes effect at
  // endDrag.
  list->drop(payload({"b"}), 0, SessionSection{ListOrder::customGroupKey("G"), "G", "G", {}});
  list->endDrag();
  EXPECT_EQ(store->record(ids["a"])->group, "G");
  EXPECT_EQ(store->record(ids["b"])->group, "G");
  EXPECT_EQ(store->record(ids["c"])->group, "G");
  EXPECT_EQ(store->record(ids["hidden"])->group, "H");
}

// Hand-sorted Idle starts as P Q R S, in activity order.
TEST_F(SessionListModelTest, DropsReorderAHandSortedSection) {
  load({app}, {{.name = "P", .minutesAgo = 1},
               {.name = "Q", .minutesAgo = 2},
               {.name = "R", .minutesAgo = 3},
               {.name = "S", .minutesAgo = 4}});
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  list->toggleHandSort(section("Idle"));

  store->select(ids["Q"]);
  list->setSelection(idSet({"Q", "S"}));
  // S is picked, so Q and S move together. Without them the order is P R; inserting both at index
  // 1 gives P Q S R.
  list->drop(payload({"S"}), 1, section("Idle"));
  EXPECT_EQ(shape(), (Shape{"Idle: P Q S R"}));
  EXPECT_EQ(defaultsOnDisk()["manualOrder"]["Idle"],
            Json::Value({ids["P"].upper(), ids["Q"].upper(), ids["S"].upper(), ids["R"].upper()}));
}

// Status grouping with one session in Working, one in Idle and one in each group.
TEST_F(SessionListModelTest, GroupsMoveBeforeOrAfterSectionsAndKeepTheirAnchor) {
  load({app}, {{.name = "idle"},
               {.name = "busy", .state = SessionState::working},
               {.name = "g", .group = "G"},
               {.name = "h", .group = "H"}});
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  EXPECT_EQ(shape(), (Shape{"Working: busy", "Idle: idle", "G: g", "H: h"}));

  // A group payload in the lower half of a section's rows goes after it.
  list->drop({ListOrder::customGroupKey("H")}, 1, section("Working"));
  EXPECT_EQ(shape(), (Shape{"Working: busy", "H: h", "Idle: idle", "G: g"}));
  // Index 0, the upper half, puts H before Working.
  list->drop({ListOrder::customGroupKey("H")}, 0, section("Working"));
  EXPECT_EQ(shape(), (Shape{"H: h", "Working: busy", "Idle: idle", "G: g"}));
  // The saved order keeps every slot, the empty ones too.
  const Json::Value saved = defaultsOnDisk()["sectionOrder"]["status"];
  EXPECT_EQ(saved[1], "Needs you");
  EXPECT_EQ(saved[2], "group\nH");
  EXPECT_EQ(saved[3], "Working");

  // The handler's position past the last section: after it.
  list->groupDrop("H", 4);
  EXPECT_EQ(shape(), (Shape{"Working: busy", "Idle: idle", "G: g", "H: h"}));
  // Position 1 is Idle in the order Working Idle G H, so G goes before it.
  list->groupDrop("G", 1);
  EXPECT_EQ(shape(), (Shape{"Working: busy", "G: g", "Idle: idle", "H: h"}));

  // A move onto itself changes nothing.
  const auto before = *store->sectionOrder;
  // Moving G onto its own key leaves the saved section order untouched.
  list->moveGroup("G", ListOrder::customGroupKey("G"), false);
  EXPECT_EQ(*store->sectionOrder, before);

  // The group keeps following "Working" while that section is empty.
  store->updateRecord(ids["busy"], [](SessionRecord& r) { r.state = SessionState::idle; });
  // Working is now empty, yet G keeps its slot after it and so comes first.
  EXPECT_EQ(shape(), (Shape{"G: g", "Idle: idle busy", "H: h"}));
  store->updateRecord(ids["idle"], [](SessionRecord& r) { r.state = SessionState::working; });
  // Once Working has a session again it shows, with G still right behind it.
  EXPECT_EQ(shape(), (Shape{"Working: idle", "G: g", "Idle: busy", "H: h"}));
}

TEST_F(SessionListModelTest, ADragFreezesTheSectionsAndItsDropLandsAfterItEnds) {
  load({app}, {{.name = "a"}, {.name = "b"}, {.name = "g", .group = "G"}});
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  // A session drag, not a group drag; the New Group section is offered.
  list->beginDrag(false);
  EXPECT_TRUE(list->dragging());
  EXPECT_TRUE(list->newGroupShown());
  const auto shown = list->groups();

  // The poll changes a state while the pointer is held: nothing moves.
  store->updateRecord(ids["b"], [](SessionRecord& r) { r.state = SessionState::needsYou; });
  // Changes during the drag leave the kept sections frozen.
  EXPECT_EQ(list->groups(), shown);
  list->drop(payload({"a"}), 0, section("G"));
  // A drop during the drag is held until the drag ends.
  EXPECT_FALSE(store->record(ids["a"])->group);
  EXPECT_EQ(list->groups(), shown);

  list->endDrag();
  EXPECT_FALSE(list->dragging());
  // Ending the drag applies the held drop and unfreezes the sections, which now show b's new state
  // as well.
  EXPECT_EQ(store->record(ids["a"])->group, "G");
  EXPECT_EQ(shape(), (Shape{"Needs you: b", "G: a g"}));

  // A group drag shows no New Group section.
  list->beginDrag(true);
  // A group drag does not offer New Group.
  EXPECT_TRUE(list->draggingGroup());
  EXPECT_FALSE(list->newGroupShown());
  list->endDrag();
}

TEST_F(SessionListModelTest, NewGroupByDropAsksForTheNameOnlyAfterTheDrag) {
  load({app}, {{.name = "a"}, {.name = "b"}});
  // The fake answer has surrounding spaces and a tab; the group comes out named "Fresh".
  questions->textAnswers.push_back("  Fresh\t");
  list->beginDrag(false);
  // The payload naming a session queues the question; the one naming none queues nothing.
  list->newGroup(payload({"a"}));
  list->newGroup({"nothing"});
  list->endDrag();
  EXPECT_TRUE(questions->asked.empty()) << "asked inside the drag's end";
  // Exactly one deferred task is waiting, the one for a.
  ASSERT_EQ(later.size(), 1u);
  runLater();
  ASSERT_EQ(questions->asked.size(), 1u);
  EXPECT_EQ(questions->asked[0].message, "New group");
  EXPECT_EQ(store->record(ids["a"])->group, "Fresh");
  // The new group is added to the saved group order.
  EXPECT_EQ(*store->groupOrder, std::vector<std::string>{"Fresh"});
}
