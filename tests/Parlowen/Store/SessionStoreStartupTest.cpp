// Test label: poll
// The store's start-up: what the user defaults bring back, What's New, the
// support folder and feed script, the usage before the first tick, the host
// link and the poll timer, and a state file that cannot be read.
#include "LinkFixture.h"
#include "StallingFolder.h"
#include "StoreProbe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class StartUp : public LinkTest {
 protected:
  StoreContext startContext() {
    StoreContext made = context();
    made.supportDir = support();
    made.agentSessionsDir = home.sessionsDir();
    made.rateLimitsFile = support() / "rate-limits.json";
    made.appVersion = "2.0.0";
    return made;
  }

  std::shared_ptr<SessionStore> startedStore(StoreContext made) {
    store = SessionStore::create(std::move(made));
    store->start();
    noteHost();
    return store;
  }

  /// Saves projects A and B with one session each in every state the
  /// selection rules look at, as a store of an earlier run would have.
  void saveEarlierRun() {
    auto earlier = SessionStore::create(startContext());
    earlier->loadState();
    StoreProbe::write(earlier->repos).set({Repo{"/p/a", "a", 0}, Repo{"/p/b", "b", 1}});
    auto add = [&](const std::string& root, SessionState state, bool archived) {
      SessionRecord record = makeRecord(root, root, false, state);
      if (archived) record.archived = true;
      StoreProbe::write(earlier->sessions).update([&](std::vector<SessionRecord>& records) {
        records.push_back(record);
      });
      return record.id;
    };
    idleInA = add("/p/a", SessionState::idle, false);
    exitedInA = add("/p/a", SessionState::exited, false);
    workingInA = add("/p/a", SessionState::working, false);
    archivedInA = add("/p/a", SessionState::idle, true);
    idleInB = add("/p/b", SessionState::idle, false);
    earlier->save();
  }

 public:
  // Read by the cases of the table below.
  Uuid idleInA, exitedInA, workingInA, archivedInA, idleInB;
};

TEST_F(StartUp, TheRememberedTabGroupingAndSelectionComeBackWhenTheyStillFit) {
  struct Case {
    const char* what;
    Json::Value tab;  // null: key absent
    Json::Value grouping;
    std::function<Json::Value(const StartUp&)> selection;
    std::optional<std::string> expectedTab;
    GroupMode expectedGrouping;
    std::function<std::optional<Uuid>(const StartUp&)> expectedSelection;
  };
  const auto none = [](const StartUp&) -> std::optional<Uuid> { return std::nullopt; };
  const auto text = [](Uuid StartUp::*id) {
    return [id](const StartUp& test) -> Json::Value { return (test.*id).upper(); };
  };
  const auto same = [](Uuid StartUp::*id) {
    return [id](const StartUp& test) -> std::optional<Uuid> { return test.*id; };
  };
  const std::vector<Case> cases = {
      {"an idle session of the kept tab", "/p/a", "status", text(&StartUp::idleInA), "/p/a", GroupMode::status,
       same(&StartUp::idleInA)},
      {"an exited session, all projects shown", nullptr, "worktree", text(&StartUp::exitedInA), std::nullopt,
       GroupMode::worktree, same(&StartUp::exitedInA)},
      {"a session saved while working", nullptr, nullptr, text(&StartUp::workingInA), std::nullopt, GroupMode::worktree,
       none},
      {"an archived session", nullptr, nullptr, text(&StartUp::archivedInA), std::nullopt, GroupMode::worktree, none},
      {"a session of another tab", "/p/a", nullptr, text(&StartUp::idleInB), "/p/a", GroupMode::worktree, none},
      {"a removed project, grouping in other case", "/p/gone", "Status", text(&StartUp::idleInB), std::nullopt,
       GroupMode::worktree, same(&StartUp::idleInB)},
      {"no UUID", nullptr, nullptr, [](const StartUp&) -> Json::Value { return "not a uuid"; }, std::nullopt,
       GroupMode::worktree, none},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Afresh each time: a start without a host marks every record exited.
    saveEarlierRun();
    defaults = Defaults::load(dir / "config" / (std::string(test.what) + ".json"), clock);
    const Settings& keys = Settings::keys();
    if (!test.tab.is_null()) defaults->storeAsIs(keys.activeRepoRoot, test.tab);
    if (!test.grouping.is_null()) defaults->storeAsIs(keys.groupMode, test.grouping);
    const Json::Value selection = test.selection(*this);
    defaults->storeAsIs(keys.selectedSessionId, selection);
    StoreContext made = startContext();
    made.hostExecutable.reset();  // nothing to connect to; start goes on
    auto started = SessionStore::create(std::move(made));
    started->start();

    EXPECT_EQ(*started->activeRepoRoot, test.expectedTab);
    EXPECT_EQ(defaults->get(keys.activeRepoRoot), test.expectedTab) << "written back or removed";
    EXPECT_EQ(*started->groupMode, test.expectedGrouping);
    EXPECT_EQ(defaults->get(keys.groupMode), std::string(GroupModes::name(test.expectedGrouping)));
    const std::optional<Uuid> expected = test.expectedSelection(*this);
    EXPECT_EQ(*started->selectedId, expected);
    if (expected) {
      ASSERT_TRUE(started->activePlace->has_value());
      EXPECT_EQ((*started->activePlace)->id, *expected);
    }
    EXPECT_EQ(*defaults->stored(keys.selectedSessionId), expected ? Json::Value(expected->upper()) : selection)
        << "an unused selection stays stored";
    EXPECT_TRUE(started->hostLink().connectFailed());
    EXPECT_TRUE(StoreProbe::pollTimerRuns(*started));
    StoreProbe::waitForStartFiles(*started);  // they write into the test's folder
  }
}

TEST_F(StartUp, WhatsNewShowsOnceForEachNewVersion) {
  const std::vector<std::pair<Json::Value, bool>> cases = {{nullptr, true}, {"1.9.0", true}, {"2.0.0", false}};
  for (const auto& [seen, shows] : cases) {
    SCOPED_TRACE(seen.dump());
    defaults = Defaults::load(dir / "config" / (seen.dump() + ".json"), clock);
    if (!seen.is_null()) defaults->storeAsIs(Settings::keys().seenVersion, seen);
    StoreContext made = startContext();
    made.hostExecutable.reset();
    auto started = SessionStore::create(std::move(made));
    started->start();
    EXPECT_EQ(started->infoSheet->has_value(), shows);
    if (shows) {
      EXPECT_EQ(**started->infoSheet, InfoSheet::whatsNew);
    }
    EXPECT_EQ(defaults->get(Settings::keys().seenVersion), "2.0.0");
    StoreProbe::waitForStartFiles(*started);  // they write into the test's folder
  }
}

TEST_F(StartUp, WithoutStateItPreparesTheSupportFolderReadsUsageConnectsAndPollsOnce) {
  const std::filesystem::path nested = dir / "new" / "deeper" / "support";
  StoreContext made = startContext();
  made.supportDir = nested;
  made.usageFeed = nested / "statusline-feed.sh";
  made.rateLimitsFile = dir / "rate-limits.json";
  writeFile(made.rateLimitsFile, R"({"rate_limits":{"seven_day":{"used_percentage":40,"resets_at":1900000000}}})");
  startedStore(made);
  StoreProbe::waitForStartFiles(*store);

  EXPECT_TRUE(store->sessions->empty());
  EXPECT_TRUE(store->repos->empty());
  for (const std::filesystem::path& folder : {dir / "new", dir / "new" / "deeper", nested}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
  }
  struct stat feed {};
  ASSERT_EQ(::stat((nested / "statusline-feed.sh").c_str(), &feed), 0);
  EXPECT_EQ(feed.st_mode & 07777, 0755u);
  ASSERT_TRUE(store->usage->has_value()) << "usage before the first tick";
  EXPECT_EQ((*store->usage)->sevenDay->usedPercentage, 40);
  EXPECT_TRUE(store->hostLink().linked());
  EXPECT_TRUE(waitFor([&] { return store->hostLink().version().has_value(); })) << "the host was started";
  noteHost();
  EXPECT_TRUE(StoreProbe::pollTimerRuns(*store));

  // A second start loads nothing again.
  auto other = SessionStore::create(startContext());
  other->loadState();
  StoreProbe::write(other->sessions).set({makeRecord("/x", "/x")});
  other->save();
  store->start();
  EXPECT_TRUE(store->sessions->empty());
  EXPECT_TRUE(StoreProbe::pollTimerRuns(*store));
}

// Fault: a writer killed in the middle of a write left its temporary copy
// of the state file beside it for good, and each run of the usage feed that
// could not write (a full disk) its own. Start-up removes what the writers
// of the state file and of the defaults and the feed's ended runs left, but
// not a file a running writer holds (locked), nor anything not named so:
// the user's own copies beside the files (once swept as well) stay.
TEST_F(StartUp, TemporaryFilesAKilledWriterLeftAreRemovedAtStart) {
  const std::filesystem::path config = dir / "config";
  std::filesystem::create_directories(config);
  const std::string mark = ".being-written-by-parlowen.";
  const std::vector<std::filesystem::path> left = {
      support() / (".state.json" + mark + "k1Lled"), config / (".defaults.json" + mark + "Xy12Z9"),
      support() / (".statusline-feed.sh" + mark + "Feed01"), support() / "rate-limits.json.tmp.999999999"};
  const std::vector<std::filesystem::path> kept = {support() / (".state.json" + mark + "wr1te5"),
                                                   support() / (".state.json" + mark + "x"),
                                                   support() / ("state.json" + mark + "k1Lled"),
                                                   support() / (".notes.json" + mark + "k1Lled"),
                                                   support() / ".state.json.backup",
                                                   support() / ".state.json.before",
                                                   config / ".defaults.json.backup",
                                                   support() / ".state.json.k1Lled",
                                                   support() / ("rate-limits.json.tmp." + std::to_string(::getpid()))};
  for (const auto& path : left) writeFile(path, std::string(100000, 'x'));
  for (const auto& path : kept) writeFile(path, "x");
  UniqueFd writing(::open(kept.front().c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(writing.get(), LOCK_EX), 0) << "a writer at work holds its file";

  startedStore(startContext());
  StoreProbe::waitForStartFiles(*store);
  defaults->drain();

  for (const auto& path : left) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(StartUp, ALaterLinkLeavesTheLoadedSessionsAsSavedUntilTheHostIsAskedFor) {
  saveEarlierRun();
  store = SessionStore::create(startContext());
  store->start(SessionStore::HostLink::later);
  ASSERT_EQ(store->sessions->size(), 5u);
  EXPECT_FALSE(store->hostLink().linked()) << "no host launched before the window has drawn";
  EXPECT_FALSE(store->hostLink().connectFailed());
  EXPECT_TRUE(StoreProbe::pollTimerRuns(*store));
  // The poll's ticks before the host has said what runs (a first frame, a
  // host's hello, slow on a busy machine) leave every state as saved: a
  // session the host runs never shows as ended meanwhile.
  for (int tick = 0; tick < 2; ++tick) {
    StoreProbe::poll(*store);
    ASSERT_TRUE(waitFor([&] { return !StoreProbe::pollReading(*store); }));
  }
  EXPECT_EQ(store->record(idleInA)->state, SessionState::idle);
  EXPECT_EQ(store->record(workingInA)->state, SessionState::working) << "not marked exited by a missing link";

  store->linkToHost();
  ASSERT_TRUE(store->hostLink().linked());
  EXPECT_TRUE(waitFor([&] { return store->hostLink().version().has_value(); })) << "the host was started";
  noteHost();
  EXPECT_EQ(store->record(workingInA)->state, SessionState::exited) << "the new host runs none of them";
}

TEST_F(StartUp, ABackgroundLoadKeepsWhatTheRunMadeMeanwhileAndNeverSavesAHalfLoadedStore) {
  struct Case {
    const char* what;
    bool quitBeforeTheLoad;  // finishSaving() before the read was handed over
  };
  for (const Case& c : {Case{"the read comes on a later turn", false}, Case{"the app ends first", true}}) {
    SCOPED_TRACE(c.what);
    saveEarlierRun();
    const auto savedBytes = readFile(support() / "state.json");
    store = SessionStore::create(startContext());
    store->start(SessionStore::HostLink::later, SessionStore::StateLoad::background);
    ASSERT_TRUE(*store->loadingState);
    EXPECT_TRUE(store->sessions->empty()) << "the file is read off the main thread";
    store->linkToHost();
    EXPECT_FALSE(store->hostLink().linked()) << "no link before the saved sessions are in";

    // A session started and a project added before the file is in.
    SessionRecord made = makeRecord("/p/c", "/p/c");
    StoreProbe::write(store->repos).update([](std::vector<Repo>& repos) { repos.push_back(Repo{"/p/c", "c", 2}); });
    StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) { records.push_back(made); });
    store->save();
    if (c.quitBeforeTheLoad) {
      store->finishSaving();
    } else {
      EXPECT_EQ(readFile(support() / "state.json"), savedBytes) << "a save wrote a half-loaded store";
      ASSERT_TRUE(waitFor([&] { return !*store->loadingState; }));
    }
    EXPECT_FALSE(*store->loadingState);

    std::vector<Uuid> order;
    for (const SessionRecord& record : *store->sessions) order.push_back(record.id);
    EXPECT_EQ(order, (std::vector<Uuid>{idleInA, exitedInA, workingInA, archivedInA, idleInB, made.id}));
    // The copies the list and the saves share: the read ones were made on
    // the reading thread, so the main thread copied the run's own alone.
    std::vector<SessionRecord> shared;
    for (const auto& copy : store->sharedRecords()) shared.push_back(*copy);
    EXPECT_EQ(shared, *store->sessions);
    EXPECT_EQ(store->recordShares().copied(), 1u) << "records read from the file were copied on the main thread";
    ASSERT_EQ(store->repos->size(), 3u);
    EXPECT_EQ(store->repos->back().root, "/p/c");

    store->finishSaving();
    const LoadedState saved = PersistedState::load(support() / "state.json");
    EXPECT_EQ(saved.state.sessions.size(), 6u) << "the run's session was not saved with the loaded ones";
    EXPECT_EQ(saved.state.repos.size(), 3u);
    if (c.quitBeforeTheLoad) {
      EXPECT_FALSE(store->hostLink().linked()) << "an ending app links to no host";
    } else {
      EXPECT_TRUE(store->hostLink().linked()) << "the link asked for during the load follows it";
      noteHost();
    }
    endStore();
    std::filesystem::remove(support() / "state.json");
  }
}

// A saved run in real folders, for the commands that need the saved state.
class StartUpWithCommands : public StartUp {
 protected:
  void SetUp() override {
    StartUp::SetUp();
    std::filesystem::create_directories(projectA());
    std::filesystem::create_directories(projectB());
  }
  std::filesystem::path projectA() const { return dir / "a"; }
  std::filesystem::path projectB() const { return dir / "b"; }

  /// Saves to `file` projects a and b, an idle and an archived session in
  /// a and an idle one in b; remembers tab a and a's idle session.
  void saveRun(const std::filesystem::path& file) {
    PersistedState state;
    state.repos = {Repo{projectA().string(), "a", 0}, Repo{projectB().string(), "b", 1}};
    SessionRecord idleA = makeRecord(projectA().string(), projectA().string(), true, SessionState::idle);
    SessionRecord archivedA = makeRecord(projectA().string(), projectA().string(), true, SessionState::exited);
    archivedA.archived = true;
    SessionRecord idleB = makeRecord(projectB().string(), projectB().string(), true, SessionState::idle);
    state.sessions = {idleA, archivedA, idleB};
    idleInA = idleA.id;
    archivedInA = archivedA.id;
    idleInB = idleB.id;
    state.save(file);
    defaults->set(Settings::keys().activeRepoRoot, projectA().string());
    defaults->set(Settings::keys().selectedSessionId, idleInA.upper());
  }

  const SessionRecord* saved(const Uuid& id) {
    static LoadedState loaded;
    loaded = PersistedState::load(support() / "state.json");
    for (const SessionRecord& record : loaded.state.sessions) {
      if (record.id == id) return &record;
    }
    return nullptr;
  }
};

// Fault: a command given while the state file of a start was still being
// read acted on the empty store: New Terminal opened the Add Project
// chooser instead of starting in the remembered project, and a command on a
// saved session found none. Each now waits for the file and then acts.
TEST_F(StartUpWithCommands, ACommandGivenWhileTheStateIsReadActsOnTheSavedStateOnceItIsIn) {
  struct Case {
    const char* what;
    std::function<void()> command;
    std::function<void()> expect;
  };
  const std::vector<Case> cases = {
      {"New Terminal", [this] { store->newSessionHere(true); },
       [this] {
         EXPECT_TRUE(questions->folderTitles.empty()) << "the Add Project chooser opened";
         ASSERT_TRUE(waitFor([&] { return store->sessions->size() == 4; })) << "no session started";
         EXPECT_EQ(store->sessions->back().cwd, projectA().string()) << "not in the remembered project";
         noteHost();
       }},
      {"archive", [this] { store->requestDisconnect({idleInA}, true); },
       [this] {
         EXPECT_TRUE(store->record(idleInA)->isArchived());
         ASSERT_NE(saved(idleInA), nullptr);
         EXPECT_TRUE(saved(idleInA)->isArchived()) << "in the state file";
       }},
      {"restore", [this] { store->restore({archivedInA}); },
       [this] {
         EXPECT_FALSE(store->record(archivedInA)->isArchived());
         ASSERT_NE(saved(archivedInA), nullptr);
         EXPECT_FALSE(saved(archivedInA)->isArchived()) << "in the state file";
       }},
      {"select (a notification)", [this] { store->select(idleInB); },
       [this] {
         EXPECT_EQ(*store->selectedId, idleInB);
         EXPECT_EQ(*store->activeRepoRoot, projectB().string()) << "its tab shows";
       }},
      {"flag", [this] { store->toggleFlag(idleInB); },
       [this] {
         ASSERT_NE(saved(idleInB), nullptr);
         EXPECT_TRUE(saved(idleInB)->isFlagged()) << "in the state file";
       }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    questions->folderTitles.clear();
    defaults = Defaults::load(dir / "config" / (std::string(row.what) + ".json"), clock);
    saveRun(support() / "state.json");
    store = SessionStore::create(startContext());
    store->start(SessionStore::HostLink::later, SessionStore::StateLoad::background);
    ASSERT_TRUE(*store->loadingState);
    row.command();
    ASSERT_TRUE(waitFor([&] { return !*store->loadingState; }));
    ASSERT_TRUE(waitForFolderReads());
    store->finishSaving();
    row.expect();
    store->finishSaving();
    endEverything();
  }
}

// Fault: quitting while the state file's read stalled (a mount that stopped
// answering) waited for the read, so the app never ended. With nothing the
// run made to save, the end now leaves the file unread and as it was, and a
// command that waited for it is dropped.
TEST_F(StartUpWithCommands, AnEndWhileTheStateFileStallsLeavesItUnreadAndAsItWas) {
  const std::filesystem::path mounted = dir / "stalling";
  StallingFolder stalling(mounted);
  if (!stalling.available()) GTEST_SKIP() << stalling.problem();
  StoreContext made = startContext();
  saveRun(mounted / "state.json");
  const std::string before = readFile(mounted / "state.json");
  made.stateFile = mounted / "state.json";
  made.supportDir = mounted;
  made.usageFeed = mounted / "statusline-feed.sh";
  stalling.stall();
  // Should the end wait on the folder, the test ends this late, and fails.
  constexpr auto stallLimit = 30s;
  stalling.releaseAfter(stallLimit);
  store = SessionStore::create(made);
  store->start(SessionStore::HostLink::later, SessionStore::StateLoad::background);
  store->newSessionHere(true);
  store->requestDisconnect({idleInA}, true);

  const auto asked = std::chrono::steady_clock::now();
  store->finishSaving();
  store.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, stallLimit / 2) << "the end waited for the stalled read";
  stalling.release();
  EXPECT_EQ(readFile(mounted / "state.json"), before) << "the unread file was written over";
  EXPECT_TRUE(questions->folderTitles.empty());
}

TEST_F(StartUp, AnUnreadableStateFileIsKeptWhileTheStoreStartsAndPolls) {
  std::filesystem::create_directories(support() / "state.json");
  StoreContext made = startContext();
  made.hostExecutable.reset();
  startedStore(made);
  EXPECT_TRUE(StoreProbe::pollTimerRuns(*store));
  // No host is found: the poll then ends what runs nowhere.
  ASSERT_TRUE(waitFor([&] { return store->hostLink().heardFromHost(); }));
  StoreProbe::write(store->sessions).set({makeRecord(dir.path().string(), dir.path().string())});
  StoreProbe::poll(*store);
  EXPECT_TRUE(waitFor([&] { return !StoreProbe::pollReading(*store); }));
  EXPECT_EQ(store->sessions->front().state, SessionState::exited);
  EXPECT_TRUE(std::filesystem::is_directory(support() / "state.json")) << "never saved over";
}

class IdleDisconnect : public StartUp {};

TEST_F(IdleDisconnect, AnHourIdleEndsTheAgentButSparesTheSelectedOneAndTerminals) {
  linkedStore();
  for (bool terminal : {false, false, true}) {
    store->newSession(dir.path().string(), std::nullopt, terminal);
    ASSERT_TRUE(waitForFolderReads());
  }
  ASSERT_EQ(store->sessions->size(), 3u);
  const Uuid idle = store->sessions->at(0).id;
  const Uuid selected = store->sessions->at(1).id;
  const Uuid terminal = store->sessions->at(2).id;
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(store->sessions->begin(), store->sessions->end(),
                       [&](const SessionRecord& record) { return store->runningInHost(record.id); });
  }));
  const std::int32_t idlePid = store->hostLink().sessions().at(idle).pid;
  store->select(selected);
  const auto idleForAnHour = [&] {
    for (const SessionRecord& record : std::vector<SessionRecord>(*store->sessions)) {
      store->updateRecord(record.id, [&](SessionRecord& changed) {
        changed.state = SessionState::idle;
        changed.lastActivity = clock->now() - 3600s;
      });
    }
  };

  idleForAnHour();
  StoreProbe::poll(*store);  // no limit set: nothing ends
  waitFor([&] { return !StoreProbe::pollReading(*store); });
  EXPECT_TRUE(store->runningInHost(idle));
  defaults->set(Settings::keys().disconnectIdleHours, 1);
  idleForAnHour();  // the poll took the agents' own status times
  StoreProbe::poll(*store);
  EXPECT_TRUE(waitFor([&] { return !store->runningInHost(idle); }));
  EXPECT_TRUE(waitFor([&] { return !processExists(idlePid); })) << "the agent's process ended";
  EXPECT_TRUE(store->runningInHost(selected));
  EXPECT_TRUE(store->runningInHost(terminal));
  EXPECT_NE(store->record(idle), nullptr) << "the record stays";
}

}  // namespace
