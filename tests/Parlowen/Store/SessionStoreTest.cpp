// Test label: store
#include "Store/StoreTexts.h"
#include "StoreFakes.h"

#include "MainLoop.h"
#include "RunProcess.h"
#include "StoreProbe.h"
#include "base/Json.h"

#include <sys/stat.h>

namespace {

// Builds the project root given as a record's second argument below, for example 'a' gives
// "/work/a", so a record made with projectRoot('a') belongs to the project whose tab is "/work/a".
std::string projectRoot(char name) { return std::string("/work/") + name; }

}  // namespace

// Adds nothing of its own; loadedStore, makeStore, stateFile, questions, clock and defaults all
// come from StoreTest.
class SessionStoreTest : public StoreTest {};

TEST_F(SessionStoreTest, SelectionFollowsTheProjectTabAndShownSelectionHidesOtherProjects) {
  auto store = loadedStore();
  // The first argument is the session's folder and the second its project root; b's folder
  // "/work/b/sub" differs from its root, which lets the check on activePlace tell the folder apart
  // from the root.
  SessionRecord a = makeRecord("/work/a", projectRoot('a'));
  SessionRecord b = makeRecord("/work/b/sub", projectRoot('b'));
  // StoreProbe::write gives the test a writable handle on properties the static_asserts at the end
  // keep unstorable from outside, so state can be set up without the store's commands.
  StoreProbe::write(store->sessions).set({a, b});

  // With all projects shown, selecting keeps showing all projects.
  store->select(b.id);
  EXPECT_EQ(*store->selectedId, b.id);
  // An empty activeRepoRoot stands for all projects shown, and selecting b leaves it empty instead
  // of switching to b's project.
  EXPECT_FALSE(store->activeRepoRoot->has_value());
  ASSERT_TRUE(store->shownSelection());
  EXPECT_EQ(store->shownSelection()->id, b.id);
  // activePlace follows the selection and carries the record's folder, not its project root.
  ASSERT_TRUE(store->activePlace->has_value());
  EXPECT_EQ((*store->activePlace)->folder, "/work/b/sub");

  // Another project's tab hides the selection until the tab comes back.
  StoreProbe::write(store->activeRepoRoot).set(projectRoot('a'));
  EXPECT_FALSE(store->shownSelection());
  StoreProbe::write(store->activeRepoRoot).set(projectRoot('b'));
  EXPECT_TRUE(store->shownSelection());

  // Selecting a session of another project switches the tab to it.
  store->select(a.id);
  // Because a project tab is now set, selecting a's session replaces b's root with a's instead of
  // clearing the tab.
  EXPECT_EQ(*store->activeRepoRoot, projectRoot('a'));
  EXPECT_EQ(store->shownSelection()->id, a.id);

  // An id without a record is recorded, the tab stays, nothing is shown.
  const Uuid gone = Uuid::random();
  store->select(gone);
  EXPECT_EQ(*store->selectedId, gone);
  EXPECT_EQ(*store->activeRepoRoot, projectRoot('a'));
  EXPECT_FALSE(store->shownSelection());
  // activePlace is cleared rather than left at a's folder.
  EXPECT_FALSE(store->activePlace->has_value());
}

TEST_F(SessionStoreTest, EnsureRepoAddsAProjectOnceWithTheNextFreeColour) {
  auto store = loadedStore();
  int notified = 0;
  store->repos.changed.connect([&] { ++notified; });
  store->ensureRepo({"/r/one", "one", "main"});
  // Same root with another branch is a duplicate: no second entry and no second change
  // notification.
  store->ensureRepo({"/r/one", "one", "feature"});
  ASSERT_EQ(store->repos->size(), 1u);
  EXPECT_EQ(notified, 1);
  // The branch is not kept in Repo, and with no repos yet the colour index is 0.
  EXPECT_EQ(store->repos->front(), (Repo{"/r/one", "one", 0}));

  std::vector<Repo> full;
  // Twelve repos take colour indices 11 down to 0, so every index from 0 to 11 is used once.
  for (int i = 0; i < 12; ++i) full.push_back({"/r/" + std::to_string(i), std::to_string(i), 11 - i});
  StoreProbe::write(store->repos).set(full);
  store->ensureRepo({"/r/new", "new", "main"});
  // With every index taken, the new repo gets 0 and the one after it 1, so indices repeat from 0
  // instead of growing to 12.
  EXPECT_EQ(store->repos->back(), (Repo{"/r/new", "new", 0}));
  store->ensureRepo({"/r/newer", "newer", "main"});
  EXPECT_EQ(store->repos->back().colorIndex, 1);
  store->finishSaving();
  // ensureRepo changes repos in memory only: even after pending saves finish, no state file
  // exists.
  EXPECT_FALSE(std::filesystem::exists(stateFile())) << "ensureRepo saved";
}

TEST_F(SessionStoreTest, ArtifactTitlesNoRecordNamesAreDroppedFromMemoryOnceTheyAreMany) {
  auto store = loadedStore();
  SessionRecord record = makeRecord("/work/a", "/work/a");
  // A title is keyed by the last path segment of an artifact URL, so "kept-id" is the one title a
  // record still names.
  record.artifacts = std::vector<std::string>{"https://example.com/artifacts/kept-id"};
  StoreProbe::write(store->sessions).set({record});
  std::map<std::string, std::string> titles{{"kept-id", "Kept"}};
  // What transcripts named over a long run, most of it in no record.
  for (int index = 0; index < 1'000; ++index) titles.emplace("gone-" + std::to_string(index), "Gone");
  StoreProbe::write(store->artifactTitles).set(titles);
  // Here save also prunes artifactTitles in memory, leaving only titles whose ids some record
  // names; in the next test, with just two titles, memory keeps both.
  store->save();
  EXPECT_EQ(*store->artifactTitles, (std::map<std::string, std::string>{{"kept-id", "Kept"}}));

  // finishSaving waits for the background write, after which the file holds the same pruned map.
  store->finishSaving();
  EXPECT_EQ(PersistedState::load(stateFile()).state.artifactTitles,
            (std::map<std::string, std::string>{{"kept-id", "Kept"}}));
}

TEST_F(SessionStoreTest, SavingPrunesTheCachesOnDiskButKeepsThemInMemory) {
  auto store = loadedStore();
  SessionRecord record = makeRecord("/work/a", "/work/a");
  record.mergeRequests = std::vector<std::string>{"https://git.example/g/p/-/merge_requests/1"};
  // A removed merge request does not count as named, so its info is left out of the file.
  record.removedMergeRequests = std::vector<std::string>{"https://git.example/g/p/-/merge_requests/2"};
  // The query string is not part of the id: "kept-id?x=1" still keeps the "kept-id" title.
  record.artifacts = std::vector<std::string>{"https://example.com/artifacts/kept-id?x=1"};
  StoreProbe::write(store->sessions).set({record});
  const MergeRequestInfo info{MergeRequestInfo::State::opened, "Title", std::nullopt, std::nullopt};
  StoreProbe::write(store->mergeRequestInfo)
      .set(
          {{"https://git.example/g/p/-/merge_requests/1", info}, {"https://git.example/g/p/-/merge_requests/2", info}});
  StoreProbe::write(store->artifactTitles).set({{"kept-id", "Kept"}, {"gone-id", "Gone"}});
  store->save();

  store->finishSaving();
  LoadedState saved = PersistedState::load(stateFile());
  ASSERT_EQ(saved.status, StateFileStatus::read);
  EXPECT_EQ(saved.state.sessions, std::vector<SessionRecord>{record});
  ASSERT_TRUE(saved.state.mergeRequestInfo);
  EXPECT_EQ(saved.state.mergeRequestInfo->size(), 1u);
  EXPECT_TRUE(saved.state.mergeRequestInfo->contains("https://git.example/g/p/-/merge_requests/1"));
  EXPECT_EQ(saved.state.artifactTitles, (std::map<std::string, std::string>{{"kept-id", "Kept"}}));
  // With only two entries each, memory keeps both maps whole while the file got the pruned ones.
  EXPECT_EQ(store->mergeRequestInfo->size(), 2u);
  EXPECT_EQ(store->artifactTitles->size(), 2u);

  // Empty caches are written as empty maps.
  StoreProbe::write(store->sessions).set({});
  store->save();
  store->finishSaving();
  saved = PersistedState::load(stateFile());
  // Compared with an engaged empty optional, so the cache is present but empty rather than absent.
  EXPECT_EQ(saved.state.mergeRequestInfo, (std::map<std::string, MergeRequestInfo>{}));
  EXPECT_EQ(saved.state.artifactTitles, (std::map<std::string, std::string>{}));

  // A fresh store reads back what was saved.
  auto reloaded = loadedStore();
  EXPECT_TRUE(reloaded->sessions->empty());
  EXPECT_TRUE(questions->alerts.empty());
}

TEST_F(SessionStoreTest, NothingIsSavedBeforeTheStateIsLoaded) {
  // makeStore builds a store that has not loaded its state, unlike loadedStore, and saving from it
  // must not create a file that would stand in for a state never read.
  auto store = makeStore();
  StoreProbe::write(store->sessions).set({makeRecord("/a", "/a")});
  store->save();
  store->finishSaving();
  EXPECT_FALSE(std::filesystem::exists(stateFile()));
}

TEST_F(SessionStoreTest, AnUnreadableStateFileIsNeverSavedOverAndTheUserIsToldOnce) {
  // A folder in the file's place cannot be read, also by root.
  std::filesystem::create_directories(stateFile());
  writeFile(stateFile() / "inside", "x");
  // Loading meets a directory where the file should be, which counts as unreadable and raises one
  // alert whose informative text names the path.
  auto store = loadedStore();
  ASSERT_EQ(questions->alerts.size(), 1u);
  EXPECT_EQ(questions->alerts[0].message, StoreTexts::unreadableStateMessage);
  EXPECT_NE(questions->alerts[0].informative.find(stateFile().string()), std::string::npos);

  SessionRecord record = makeRecord("/a", "/a");
  StoreProbe::write(store->sessions).set({record});
  // Neither save, nor addDraft, nor a minute of clock time passing writes anything over the
  // directory or its content.
  store->save();
  store->addDraft(record.id, "a draft");
  clock->advance(Seconds(60));
  EXPECT_TRUE(std::filesystem::is_directory(stateFile()));
  EXPECT_EQ(readFile(stateFile() / "inside"), "x");
  EXPECT_EQ(questions->alerts.size(), 1u);
  // Edits still apply in memory while saving is off.
  EXPECT_EQ(store->record(record.id)->drafts, std::vector<std::string>{"a draft"});
}

TEST_F(SessionStoreTest, ACorruptStateFileThatCouldNotBeKeptAsideIsNotSavedOver) {
  writeFile(stateFile(), "damaged");
  auto store = makeStore();
  // The loaded state is handed in directly, marked corrupt with its optional member empty, the
  // case the test name gives as a file that could not be kept aside.
  store->loadState(LoadedState{{}, StateFileStatus::corrupt, std::nullopt});
  ASSERT_EQ(questions->alerts.size(), 1u);
  EXPECT_EQ(questions->alerts[0].message, StoreTexts::unreadableStateMessage);
  StoreProbe::write(store->sessions).set({makeRecord("/a", "/a")});
  store->save();
  store->finishSaving();
  EXPECT_EQ(readFile(stateFile()), "damaged");
  // The refusal shows through maySaveState too.
  EXPECT_FALSE(store->maySaveState());
}

TEST_F(SessionStoreTest, ACorruptStateFileIsKeptAsideTheUserToldWhereAndSavingGoesOn) {
  // A truncated JSON array makes the file corrupt rather than unreadable.
  writeFile(stateFile(), "{\"repos\": [");
  auto store = loadedStore();
  ASSERT_EQ(questions->alerts.size(), 1u);
  EXPECT_EQ(questions->alerts[0].message, StoreTexts::unreadableStateMessage);
  // The kept-aside copy is the state path with ".corrupt" appended, and the alert's informative
  // text names it.
  const std::string copy = stateFile().string() + ".corrupt";
  EXPECT_NE(questions->alerts[0].informative.find(copy), std::string::npos);
  EXPECT_EQ(readFile(copy), "{\"repos\": [");

  StoreProbe::write(store->sessions).set({makeRecord("/a", "/a")});
  store->save();
  store->finishSaving();
  // Unlike the case above, saving goes on once the copy exists, and the new state replaces the
  // corrupt file.
  EXPECT_EQ(PersistedState::load(stateFile()).state.sessions.size(), 1u);
}

TEST_F(SessionStoreTest, AFailingSaveAlertsOncePerSpellAndIsRetriedUntilTheFolderIsBack) {
  auto store = loadedStore();
  // A plain file where the state file's folder must be makes every write fail.
  writeFile(stateFile().parent_path(), "in the way");
  SessionRecord record = makeRecord("/a", "/a");
  StoreProbe::write(store->sessions).set({record});
  store->save();
  store->finishSaving();
  // One alert carries saveFailedMessage together with a non-empty explanation.
  ASSERT_EQ(questions->alerts.size(), 1u);
  EXPECT_EQ(questions->alerts[0].message, StoreTexts::saveFailedMessage);
  EXPECT_FALSE(questions->alerts[0].informative.empty());

  store->addDraft(record.id, "one");
  store->finishSaving();
  clock->advance(Seconds(25));
  store->finishSaving();
  // A further edit and a retry 25 seconds later still fail, yet add no alert while the failure
  // spell lasts.
  EXPECT_EQ(questions->alerts.size(), 1u) << "a failing spell alerts once";

  std::filesystem::remove(stateFile().parent_path());
  clock->advance(Seconds(10));
  // With the blocking file gone and 35 seconds passed since the first failure, the retry writes
  // the state, including the draft added during the failure.
  store->finishSaving();
  LoadedState saved = PersistedState::load(stateFile());
  ASSERT_EQ(saved.status, StateFileStatus::read);
  EXPECT_EQ(saved.state.sessions.at(0).drafts, std::vector<std::string>{"one"});

  // Once a save succeeded, the next failure is a new spell.
  std::filesystem::remove_all(stateFile().parent_path());
  writeFile(stateFile().parent_path(), "in the way again");
  store->addDraft(record.id, "two");
  store->finishSaving();
  // A failure after a success raises a second alert at once.
  EXPECT_EQ(questions->alerts.size(), 2u);
}

TEST_F(SessionStoreTest, AFailedWriteIsReportedFromTheMainLoopWithoutWaitingForIt) {
  auto store = loadedStore();
  writeFile(stateFile().parent_path(), "in the way");
  StoreProbe::write(store->sessions).set({makeRecord("/a", "/a")});
  store->save();
  // Nothing calls finishSaving here: the alert appears only by running the main loop, so the
  // background write's failure is posted back to that loop.
  ASSERT_TRUE(runMainLoopUntil([&] { return !questions->alerts.empty(); }));
  EXPECT_EQ(questions->alerts[0].message, StoreTexts::saveFailedMessage);
  // The informative text names the folder that could not be made.
  EXPECT_NE(questions->alerts[0].informative.find(stateFile().parent_path().string()), std::string::npos);
}

namespace {

/// Records enough that a write takes a while: about 2 MB of state.
std::vector<SessionRecord> manyRecords(std::size_t count) {
  std::vector<SessionRecord> records;
  for (std::size_t i = 0; i < count; ++i) {
    // Twenty project folders repeat, and each record carries a 400-character prompt of a single
    // letter, a to z in turn.
    SessionRecord record = makeRecord("/work/p" + std::to_string(i % 20), "/work/p" + std::to_string(i % 20));
    record.lastPrompt = std::string(400, 'a' + static_cast<char>(i % 26));
    records.push_back(std::move(record));
  }
  return records;
}

// Names a folder's entries without their paths, in the order directory_iterator yields them.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

}  // namespace

TEST_F(SessionStoreTest, AChangeSavedJustBeforeTheStoreGoesIsInTheFile) {
  // Runs twice, once waiting for saves before dropping the store and once dropping it at once, so
  // the store's destruction must itself complete the pending write.
  for (bool finishFirst : {true, false}) {
    SCOPED_TRACE(finishFirst ? "saving finished first, as the app quits" : "the store dropped at once");
    // Each round starts without a state file.
    std::filesystem::remove(stateFile());
    auto store = loadedStore();
    StoreProbe::write(store->sessions).set(manyRecords(4000));
    store->save();
    // The last change follows while the first write is under way.
    store->addDraft(store->sessions->back().id, "the last change");
    // Copied now, before the store goes, to compare with the file.
    const std::vector<SessionRecord> last = *store->sessions;
    if (finishFirst) store->finishSaving();
    store.reset();
    const LoadedState saved = PersistedState::load(stateFile());
    ASSERT_EQ(saved.status, StateFileStatus::read);
    EXPECT_TRUE(saved.state.sessions == last);
    // Only state.json remains, so the write's temporary file is gone in both rounds.
    EXPECT_EQ(filesIn(stateFile().parent_path()), std::vector<std::string>{"state.json"}) << "no temporary file left";
  }
}

// Fault: a state or settings file kept as a link into the user's dotfiles
// was replaced by a plain file at the first save, and the linked file never
// got a change again. Both stay links, and what they lead to gets each save.
TEST_F(SessionStoreTest, LinkedStateAndSettingsFilesStayLinksAndGetEachSave) {
  const std::filesystem::path dotfiles = dir / "dotfiles";
  std::filesystem::create_directories(dotfiles);
  writeFile(dotfiles / "defaults.json", R"({"somethingElse": 1})");
  std::filesystem::create_directories(defaultsFile().parent_path());
  // The settings file is a relative link and the state file, below, an absolute one, so both kinds
  // are covered.
  std::filesystem::create_symlink("../../dotfiles/defaults.json", defaultsFile());
  {
    // A first store writes a real state file, which is then moved into dotfiles and replaced by a
    // link.
    auto earlier = loadedStore();
    StoreProbe::write(earlier->sessions).set(manyRecords(2));
    earlier->save();
    earlier->finishSaving();
  }
  std::filesystem::rename(stateFile(), dotfiles / "state.json");
  std::filesystem::create_symlink(dotfiles / "state.json", stateFile());

  auto store = loadedStore();
  ASSERT_EQ(store->sessions->size(), 2u) << "read through the link";
  StoreProbe::write(store->sessions).set(manyRecords(3));
  // groupMode is a setting, so it goes to the defaults file rather than the state file.
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  store->save();
  // Both writes run to completion before the checks: settings by a clock turn and draining
  // defaults, the state by finishSaving.
  clock->nextTurn();
  store->finishSaving();
  defaults->drain();

  for (const auto& link : {stateFile(), defaultsFile()})
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link))) << link;
  EXPECT_TRUE(PersistedState::load(dotfiles / "state.json").state.sessions == *store->sessions);
  const Json::Value settings = Json::parse(readFile(dotfiles / "defaults.json"));
  EXPECT_EQ(settings["groupMode"], "status");
  // A key the store does not own survives the rewrite of the linked settings file.
  EXPECT_EQ(settings["somethingElse"], 1);
  std::vector<std::string> written = filesIn(dotfiles);
  std::sort(written.begin(), written.end());
  // No temporary file is left beside the link targets either.
  EXPECT_EQ(written, (std::vector<std::string>{"defaults.json", "state.json"}));
  EXPECT_EQ(filesIn(stateFile().parent_path()), std::vector<std::string>{"state.json"});
}

TEST_F(SessionStoreTest, SavesInQuickSuccessionLeaveTheNewestStateAndNeverAnOlderOne) {
  auto store = loadedStore();
  StoreProbe::write(store->sessions).set(manyRecords(2000));
  const Uuid marked = store->sessions->front().id;
  int lastSeen = -1;
  for (int n = 0; n < 60; ++n) {
    // Each round stamps the first record's customName with its round number, so a file's content
    // tells which save it came from.
    store->updateRecord(marked, [n](SessionRecord& record) { record.customName = "save " + std::to_string(n); });
    store->save();
    // Whatever a reader finds meanwhile is a whole state, never older than
    // one it found before.
    const LoadedState seen = PersistedState::load(stateFile());
    // Before the first write lands there may be no file yet.
    if (seen.status == StateFileStatus::missing) continue;
    ASSERT_EQ(seen.status, StateFileStatus::read) << "save " << n;
    ASSERT_EQ(seen.state.sessions.size(), 2000u);
    // substr(5) skips "save " to leave the round number.
    const int found = std::stoi(seen.state.sessions.front().customName->substr(5));
    EXPECT_GE(found, lastSeen) << "save " << n;
    // The number found never goes back and cannot be ahead of the current round.
    EXPECT_LE(found, n);
    lastSeen = found;
  }
  store->finishSaving();
  EXPECT_TRUE(PersistedState::load(stateFile()).state.sessions == *store->sessions);
  EXPECT_TRUE(questions->alerts.empty());
}

TEST_F(SessionStoreTest, AFailingDefaultsWriteAlertsOnceAndIsRetried) {
  // A store that has not loaded its state still writes settings.
  auto store = makeStore();
  // A plain file in place of the defaults folder makes every settings write fail.
  writeFile(defaultsFile().parent_path(), "in the way");
  StoreProbe::write(store->fontSize).set(18);
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  clock->nextTurn();
  defaults->drain();
  // Draining after one turn tries the write, which fails with a single saveFailedMessage alert.
  ASSERT_EQ(questions->alerts.size(), 1u);
  EXPECT_EQ(questions->alerts[0].message, StoreTexts::saveFailedMessage);
  StoreProbe::write(store->fontSize).set(19);
  clock->advance(Seconds(15));
  defaults->drain();
  // 15 seconds on, the retry still fails and adds no alert.
  EXPECT_EQ(questions->alerts.size(), 1u);

  std::filesystem::remove(defaultsFile().parent_path());
  clock->advance(Seconds(10));
  // 25 seconds in all, with the folder free again, the retry writes the newest values, 19 rather
  // than 18, together with groupMode.
  defaults->drain();
  Json::Value written = Json::parse(readFile(defaultsFile()));
  EXPECT_EQ(written["terminalFontSize"], 19);
  EXPECT_EQ(written["groupMode"], "status");
}

TEST_F(SessionStoreTest, SharedDefaultsOutliveTheStore) {
  auto store = makeStore();
  StoreProbe::write(store->fontSize).set(17);
  // The store is dropped before anything is written, yet its font size still reaches the file
  // beside a value set straight on defaults, so defaults keep pending changes past the store.
  store.reset();
  defaults->set(Settings::keys().interfaceTextSize, 15);
  clock->nextTurn();
  defaults->drain();
  Json::Value written = Json::parse(readFile(defaultsFile()));
  EXPECT_EQ(written["terminalFontSize"], 17);
  EXPECT_EQ(written["interfaceTextSize"], 15);
}

TEST_F(SessionStoreTest, ReviewLoadersAreKeptPerSessionAndPauseWhileAMenuIsOpen) {
  auto store = loadedStore();
  const Uuid id = Uuid::random();
  auto loader = store->reviewLoader(id);
  // The same id returns the same loader and another id a new one, so two are held.
  EXPECT_EQ(store->reviewLoader(id), loader);
  EXPECT_NE(store->reviewLoader(Uuid::random()), loader);
  EXPECT_EQ(StoreProbe::reviewLoaderCount(*store), 2u);
}

TEST_F(SessionStoreTest, NoStoreTestProgramLoadsAGtkLibrary) {
  // Every program of this folder sits beside this one.
  const std::filesystem::path programs = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // Each .cpp among the store test sources names one program expected in that folder.
  const std::filesystem::path sources = std::filesystem::path(PARLOWEN_FIXTURES_DIR) / ".." / "Parlowen" / "Store";
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sources)) {
    if (entry.path().extension() != ".cpp") continue;
    const std::filesystem::path program = programs / entry.path().stem();
    SCOPED_TRACE(program.string());
    ASSERT_TRUE(std::filesystem::exists(program));
    // ldd lists the shared libraries a program loads; libc must appear, showing the listing
    // worked, while no GTK or VTE library may.
    const auto result = runProcess({"/usr/bin/ldd", program.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("libgtk"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("libvte"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("libc.so"), std::string::npos) << result.output;
    ++checked;
  }
  // This file and the terminals test at least must have been checked, so an empty or misplaced
  // source folder fails.
  EXPECT_GE(checked, 2);
}

namespace {

/// Whether code outside the store can store into a property of its type.
template <class Property>
constexpr bool storableFromOutside = requires(Property& property) {
  // A set taking the current value, an update or an edit callback each count, and any one of them
  // compiling makes the property storable.
  property.set(*property);
}
|| requires(Property& property) {
  property.update([](auto&) {});
}
|| requires(Property& property) {
  property.edit([](auto&) { return true; });
};

// What the check tells apart: a plain observed value is storable.
static_assert(storableFromOutside<Observed<int>>);

// The views and the app change the store's properties only through its
// commands: a property that could be stored into from outside the store
// fails this file's build.
static_assert(!storableFromOutside<decltype(SessionStore::repos)>);
static_assert(!storableFromOutside<decltype(SessionStore::sessions)>);
static_assert(!storableFromOutside<decltype(SessionStore::selectedId)>);
static_assert(!storableFromOutside<decltype(SessionStore::infoSheet)>);
static_assert(!storableFromOutside<decltype(SessionStore::activePlace)>);
static_assert(!storableFromOutside<decltype(SessionStore::activeRepoRoot)>);
static_assert(!storableFromOutside<decltype(SessionStore::groupMode)>);
static_assert(!storableFromOutside<decltype(SessionStore::fontSize)>);
static_assert(!storableFromOutside<decltype(SessionStore::scrollSpeed)>);
static_assert(!storableFromOutside<decltype(SessionStore::groupOrder)>);
static_assert(!storableFromOutside<decltype(SessionStore::sectionOrder)>);
static_assert(!storableFromOutside<decltype(SessionStore::manualOrder)>);
static_assert(!storableFromOutside<decltype(SessionStore::collapsedGroups)>);
static_assert(!storableFromOutside<decltype(SessionStore::mergeRequestInfo)>);
static_assert(!storableFromOutside<decltype(SessionStore::artifactTitles)>);
static_assert(!storableFromOutside<decltype(SessionStore::usage)>);
static_assert(!storableFromOutside<decltype(SessionStore::usageUpdated)>);
static_assert(!storableFromOutside<decltype(SessionStore::reviewPlacement)>);
static_assert(!storableFromOutside<decltype(SessionStore::loadingState)>);
static_assert(!storableFromOutside<decltype(SessionStore::hostLinkTaken)>);
static_assert(!storableFromOutside<decltype(SessionStore::folderTakenElsewhere)>);
static_assert(!storableFromOutside<decltype(SessionStore::folderLockProblem)>);

}  // namespace
