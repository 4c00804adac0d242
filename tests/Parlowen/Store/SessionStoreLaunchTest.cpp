// Test label: link
// Starting, resuming and ending sessions through the store: what goes to the
// host (the stand-in logs it), what the real host and the agent stand-in then
// do, and what the store refuses before asking anyone.
#include "LinkFixture.h"
#include "StallingFolder.h"

#include "StoreProbe.h"
#include "agent/ClaudeTranscript.h"
#include "agent/UsageFeed.h"
#include "base/MainLoopSources.h"
#include "base/ScopedConnection.h"
#include "wire/Launch.h"

using namespace std::chrono_literals;

namespace {

// Returns a copy of first with second appended.
std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace

TEST_F(LinkTest, ACreateCarriesTheAgentsArgumentsAndTheVisibleSize) {
  linkToStandIn();
  // The two settings arguments follow the session's own arguments in every create, after
  // --session-id and the optional -n name.
  const std::vector<std::string> settings =
      UsageFeed::settingsArgs((support() / "statusline-feed.sh").string(), home.settingsFile());
  ASSERT_EQ(settings.size(), 2u);
  struct Case {
    std::string name;
    std::optional<std::string> given;
    bool terminal;
    std::optional<std::string> recorded;
  };
  // A name that is blank apart from spaces and tabs is recorded as none. Any other name, including
  // a lone line break, is kept exactly with its surrounding spaces.
  const std::vector<Case> cases = {
      {"no name", std::nullopt, false, std::nullopt},
      {"spaces kept around a name", "  fix it\t", false, "  fix it\t"},
      {"blank name is none", " \t ", false, std::nullopt},
      {"line break is not blank", "\n", false, "\n"},
      {"terminal", std::nullopt, true, std::nullopt},
  };
  std::size_t sent = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    store->newSession(dir.path().string(), row.given, row.terminal);
    // Each start sends exactly one create, so the running count is the number of creates expected
    // so far.
    ASSERT_TRUE(waitForCreates(++sent));
    const ClientMessage::Create create = standInCreates().back();
    const SessionRecord record = recordOf(create.id);
    std::vector<std::string> args = {"--session-id", create.id.lower()};
    if (row.recorded) args = with(args, {"-n", *row.recorded});
    EXPECT_EQ(create.args, with(args, settings));
    EXPECT_EQ(create.cwd, dir.path().string());
    EXPECT_TRUE(create.setup.empty());
    EXPECT_EQ(create.terminal, row.terminal);
    // 120 by 40 is the size sent when no selected terminal is shown.
    EXPECT_EQ(create.cols, 120);
    EXPECT_EQ(create.rows, 40);
    EXPECT_EQ(record.name, row.recorded);
    // A terminal session records no agent session id. An agent session records the same lower-case
    // id it was given with --session-id.
    EXPECT_EQ(record.claudeSessionId, row.terminal ? "" : create.id.lower());
    EXPECT_EQ(record.terminal, std::optional<bool>(row.terminal));
    EXPECT_EQ(record.state, SessionState::idle);
    EXPECT_EQ(record.lastActivity, clock->now());
    EXPECT_EQ(*store->selectedId, create.id);
  }

  // The selected session's terminal on screen gives the size; it is measured
  // before the new session is selected.
  ParsingTerminal& shown = terminalOf(*store->selectedId.get());
  // The selected terminal is shown at 100 by 30. The next create carries that size, because it is
  // measured before the new session takes the selection.
  shown.shown = true;
  shown.resize({100, 30});
  store->newSession(dir.path().string(), std::nullopt, false);
  ASSERT_TRUE(waitForCreates(++sent));
  EXPECT_EQ(standInCreates().back().cols, 100);
  EXPECT_EQ(standInCreates().back().rows, 30);
  // Once saving finishes, the file holds exactly the records in memory.
  store->finishSaving();
  EXPECT_EQ(PersistedState::load(support() / "state.json").state.sessions, *store->sessions);
}

TEST_F(LinkTest, AWorktreeSessionRunsInItsNewWorktree) {
  const std::filesystem::path root = dir / "proj";
  makeRepo(root);
  linkedStore();
  const Repo repo{root.string(), "proj", 0};
  store->newWorktreeSession(repo, "feat/x", true);
  ASSERT_TRUE(waitForFolderReads());
  ASSERT_EQ(store->sessions->size(), 1u);
  const SessionRecord record = store->sessions->front();
  // The branch feat/x becomes the path feat/x under proj-worktrees. The record's label is the last
  // part, "x", while its repoRoot stays the project, and no new repo is added.
  const std::filesystem::path folder = dir / "proj-worktrees" / "feat" / "x";
  EXPECT_EQ(record.cwd, folder.string());
  EXPECT_EQ(record.repoRoot, root.string());
  EXPECT_EQ(record.worktreeLabel, "x");
  EXPECT_EQ(store->repos->size(), 1u);

  ParsingTerminal& terminal = terminalOf(record.id);
  ASSERT_TRUE(waitFor([&] { return store->hostLink().sessions().contains(record.id); }));
  // The real shell prints its folder and then its branch, which shows it runs in the new worktree
  // checked out on feat/x.
  terminal.type("pwd; git rev-parse --abbrev-ref HEAD\r");
  EXPECT_TRUE(waitFor([&] { return terminal.shown_text.find(folder.string() + "\r\nfeat/x") != std::string::npos; }))
      << terminal.shown_text;
}

TEST_F(LinkTest, AStartIsFiledAtOnceAndMovesWhereGitSaysTheFolderLies) {
  makeRepo(dir / "other");
  std::filesystem::create_directories(dir / "other" / "deep");
  makeRepo(dir / "proj");
  std::filesystem::create_directories(dir / "proj" / "lib");
  git(dir / "proj", {"worktree", "add", "-q", "-b", "feat", (dir / "proj-wt" / "feat").string()});
  // git resolves links; the repository's files are read where the path says.
  std::filesystem::create_directory_symlink(dir / "proj", dir / "alias");
  makeRepo(dir / "third");
  std::filesystem::create_directory_symlink(dir / "third", dir / "nick");
  linkToStandIn();
  struct Step {
    std::string name;
    std::string folder;
    std::string guessedRoot;  // at once, before git answers
    std::string root;
    std::string label;
    std::vector<std::string> projects;
  };
  const std::string other = (dir / "other").string();
  const std::string proj = (dir / "proj").string();
  const std::string alias = (dir / "alias").string();
  const std::string nick = (dir / "nick").string();
  // A start under alias is first filed as alias, then moved to proj once git resolves the link.
  // Starting the same folder again is filed as proj at once, from the existing record. A link to
  // an unknown project is added under the resolved name third.
  const std::vector<Step> steps = {
      {"a repository's folder", other + "/deep", other, other, "main", {"other"}},
      {"a linked worktree", (dir / "proj-wt" / "feat").string(), proj, proj, "feat", {"other", "proj"}},
      {"a link into a known project: the guess goes", alias + "/lib", alias, proj, "main", {"other", "proj"}},
      {"a folder with a record: guessed as it", alias + "/lib", proj, proj, "main", {"other", "proj"}},
      {"a link to an unknown project: renamed",
       nick,
       nick,
       (dir / "third").string(),
       "main",
       {"other", "proj", "third"}},
  };
  std::size_t sent = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::vector<Repo> before = *store->repos;
    // The tab is reset to other before each start, so a move to the guessed root is visible.
    StoreProbe::write(store->activeRepoRoot).set(other);
    // Where the new session was filed, and the tab, as the turn that selects
    // it ends: before any answer of git's, which comes on a later turn at a
    // lower priority.
    const std::size_t records = store->sessions->size();
    std::optional<std::pair<std::string, std::optional<std::string>>> filed;
    // When the selection changes, a one-off high-priority idle captures the new record's root and
    // the tab. The guard records only the first capture, and only once a new record exists and is
    // selected.
    ScopedConnection watch = store->selectedId.changed.connect([&] {
      MainLoopSources::idleOnce(
          "test: the start as filed",
          [&] {
            const SessionRecord* selected =
                store->selectedId->has_value() ? store->record(**store->selectedId) : nullptr;
            if (filed || store->sessions->size() <= records || selected == nullptr) return;
            filed.emplace(selected->repoRoot, *store->activeRepoRoot);
          },
          Glib::PRIORITY_HIGH);
    });
    store->newSession(step.folder, std::nullopt, true);
    ASSERT_TRUE(waitForCreates(++sent));
    ASSERT_TRUE(waitFor([&] { return filed.has_value(); }));
    const Uuid id = newestId();
    EXPECT_EQ(filed->first, step.guessedRoot);
    EXPECT_EQ(filed->second, step.guessedRoot) << "the tab shows the new session";
    ASSERT_TRUE(waitForLocations());
    EXPECT_EQ(recordOf(id).repoRoot, step.root);
    EXPECT_EQ(recordOf(id).worktreeLabel, step.label);
    EXPECT_EQ(*store->activeRepoRoot, step.root) << "the tab follows it";
    std::vector<std::string> names;
    for (const Repo& repo : *store->repos) names.push_back(repo.name);
    EXPECT_EQ(names, step.projects);
    // Each repo that existed before the step is still present with the same root, name and colour.
    for (const Repo& repo : before) {
      EXPECT_NE(std::find(store->repos->begin(), store->repos->end(), repo), store->repos->end())
          << repo.name << " kept with its colour";
    }
  }
  // Every repo ends with a different colour index.
  std::set<std::int64_t> colours;
  for (const Repo& repo : *store->repos) colours.insert(repo.colorIndex);
  EXPECT_EQ(colours.size(), store->repos->size());
  store->finishSaving();
  EXPECT_EQ(PersistedState::load(support() / "state.json").state.repos, *store->repos);
  store->finishSaving();
  EXPECT_EQ(PersistedState::load(support() / "state.json").state.sessions, *store->sessions);
}

TEST_F(LinkTest, AStartAndAProjectAddGoOnWhileGitHangs) {
  HangingRepo started(dir / "proj");
  HangingRepo added(dir / "lib");
  std::filesystem::create_directories(started.dir() / "sub");
  // Reached through a link, so git's answer differs from what the files say.
  std::filesystem::create_directory_symlink(started.dir(), dir / "alias");
  linkToStandIn();
  // The start returns within a second although git in that repository hangs.
  EXPECT_LT(timeOf([&] { store->newSession((dir / "alias" / "sub").string(), std::nullopt, true); }), 1s);
  // Its folder looked at, the start asks git first.
  ASSERT_TRUE(waitForFolderReads());
  questions->folder = added.dir().string();
  EXPECT_LT(timeOf([&] { store->chooseRepoFolder(); }), 1s);
  ASSERT_TRUE(waitForCreates(1));
  const Uuid id = newestId();
  // The main loop turns while both gits wait.
  EXPECT_FALSE(waitFor([&] { return StoreProbe::locating(*store) < 2; }, 300ms));
  // Until git answers, the record keeps the path it was started under.
  EXPECT_EQ(recordOf(id).repoRoot, (dir / "alias").string());
  ASSERT_EQ(store->repos->size(), 1u);
  const std::int64_t colour = store->repos->front().colorIndex;

  started.release();
  ASSERT_TRUE(waitFor([&] { return StoreProbe::locating(*store) == 1; }));
  EXPECT_EQ(recordOf(id).repoRoot, started.dir().string());
  // When git answers, the repo is renamed to the resolved root and keeps its colour.
  EXPECT_EQ(*store->repos, (std::vector<Repo>{{started.dir().string(), "proj", colour}}));
  added.release();
  ASSERT_TRUE(waitForLocations());
  ASSERT_EQ(store->repos->size(), 2u);
  EXPECT_EQ(store->repos->back().root, added.dir().string());
  // Once the added project's lookup finishes, the tab moves to it.
  EXPECT_EQ(*store->activeRepoRoot, added.dir().string());
}

// A folder on a mount that stopped answering: showing a session there,
// starting one beside it and starting one in it leave the main loop free,
// and the starts go out once the folder answers again.
TEST_F(LinkTest, WorkInAFolderThatStallsLeavesTheMainLoopFree) {
  StallingFolder stalling(dir / "mount");
  // The test is skipped where a stalling mount cannot be set up here.
  if (!stalling.available()) GTEST_SKIP() << stalling.problem();
  const std::string folder = stalling.path().string();
  linkToStandIn();
  store->ensureRepo(RepoLocation{folder, "mount", "main"});
  StoreProbe::write(store->sessions).edit([&](std::vector<SessionRecord>& records) {
    records.push_back(makeRecord(folder, folder, true));
    return true;
  });
  const Uuid shown = newestId();

  stalling.stall();
  // Code that waits on the folder would wait this long, not for ever.
  stalling.releaseAfter(8s);
  EXPECT_LT(timeOf([&] { store->select(shown); }), 1s);
  // Selecting fills in the place's folder at once and leaves its git details for later.
  EXPECT_EQ(store->activePlace->value().folder, folder);
  EXPECT_EQ(store->activePlace->value().git, std::nullopt) << "not read yet";
  EXPECT_LT(timeOf([&] { store->newSessionHere(true); }), 1s);
  EXPECT_LT(timeOf([&] { store->newSession(folder, "in it", true); }), 1s);
  // The main loop turns while the folder is stalled.
  EXPECT_FALSE(waitFor([&] { return StoreProbe::probing(*store) == 0; }, 300ms));
  // Only the record added above exists: neither start has made a record or sent a create.
  EXPECT_EQ(store->sessions->size(), 1u) << "nothing starts before the folder answered";
  EXPECT_TRUE(standInCreates().empty());

  stalling.release();
  // Both starts, newSessionHere and newSession, go out once the folder answers, and both run in
  // that folder.
  ASSERT_TRUE(waitForCreates(2));
  ASSERT_TRUE(waitForFolderReads());
  for (const ClientMessage::Create& create : standInCreates()) EXPECT_EQ(create.cwd, folder);
  ASSERT_EQ(store->sessions->size(), 3u);
  EXPECT_EQ(store->sessions->back().repoRoot, folder);
  EXPECT_TRUE(waitForLocations());
}

TEST_F(LinkTest, AWorktreeStartSendsTheSetupWordsFromTheProjectRoot) {
  const std::filesystem::path root = dir / "proj";
  std::filesystem::create_directories(root);
  linkToStandIn();
  // Passing false makes an agent session. The create runs in the project root with setup words,
  // while the record already points at the worktree folder still to be made.
  store->newWorktreeSession(Repo{root.string(), "proj", 0}, "feat/x", false);
  ASSERT_TRUE(waitForCreates(1));
  const ClientMessage::Create create = standInCreates().front();
  EXPECT_EQ(create.cwd, root.string());
  EXPECT_EQ(create.setup, (std::vector<std::string>{"pw_worktree", "proj", "feat/x", root.string()}));
  EXPECT_EQ(recordOf(create.id).cwd, (dir / "proj-worktrees" / "feat" / "x").string());
}

TEST_F(LinkTest, StartsThatCannotBeginAreReportedBeforeAnythingIsMade) {
  const std::filesystem::path root = dir / "proj";
  std::filesystem::create_directories(root);
  makeStore();
  // Each of these branch names, the empty one included, is refused with exactly one alert.
  for (const std::string branch : {"../x", "-x", "a..b", "x.lock", "@{-1}", "a b", ""}) {
    SCOPED_TRACE(branch);
    questions->alerts.clear();
    store->newWorktreeSession(Repo{root.string(), "proj", 0}, branch, false);
    ASSERT_EQ(questions->alerts.size(), 1u);
    EXPECT_EQ(questions->alerts[0].message, "Not a valid branch name: " + branch);
  }
  questions->alerts.clear();
  const std::string missing = (dir / "gone").string();
  // The missing folder is reported only after its read finishes, with the path also passed as a
  // message path.
  store->newSession(missing, "x", false);
  ASSERT_TRUE(waitForFolderReads());
  ASSERT_EQ(questions->alerts.size(), 1u);
  EXPECT_EQ(questions->alerts[0].message, "Folder not found: " + missing);
  EXPECT_EQ(questions->alerts[0].messagePaths, std::vector<std::string>{missing});

  // The refused starts link to no host, start no host, add no records or repos, and create no
  // folders.
  EXPECT_FALSE(store->hostLink().linked()) << "nothing asked the host";
  EXPECT_FALSE(listeningPid(socketPath()));
  EXPECT_TRUE(store->sessions->empty());
  EXPECT_TRUE(store->repos->empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "proj-worktrees"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST_F(LinkTest, AResumeAsksTheAgentToGoOnWithItsConversation) {
  // The host already knows this session as exited, and the store adopts it at hello with no agent
  // session id.
  HostSessionInfo adopted{Uuid::random(), 0, dir.path().string(), false, 0};
  linkToStandIn({{"STAND_IN_SESSIONS", "[" + Json::write(Json::Codec<HostSessionInfo>::write(adopted)) + "]"}});
  ASSERT_EQ(recordOf(adopted.id).state, SessionState::exited);

  SessionRecord withTranscript = makeRecord(dir.path().string(), dir.path().string(), false, SessionState::exited);
  withTranscript.claudeSessionId = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
  // Of the two agent records, only the first has a transcript file named by its agent session id.
  writeFile(home.projectsDir() / "-tmp-x" / (withTranscript.claudeSessionId + ".jsonl"), "{}\n");
  SessionRecord withoutTranscript = makeRecord(dir.path().string(), dir.path().string(), false, SessionState::exited);
  withoutTranscript.claudeSessionId = "2b4e28ba-2fa1-11d2-883f-0016d3cca427";
  SessionRecord shell = makeRecord(dir.path().string(), dir.path().string(), true, SessionState::exited);
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
    records.push_back(withTranscript);
    records.push_back(withoutTranscript);
    records.push_back(shell);
  });
  const std::vector<std::string> settings =
      UsageFeed::settingsArgs((support() / "statusline-feed.sh").string(), home.settingsFile());
  struct Case {
    Uuid id;
    std::vector<std::string> args;
    bool terminal;
  };
  // With a transcript the agent resumes it by id. Without one it starts again under the same id.
  // The adopted session and the shell are resumed with --continue.
  const std::vector<Case> cases = {
      {withTranscript.id, {"--resume", withTranscript.claudeSessionId}, false},
      {withoutTranscript.id, {"--session-id", withoutTranscript.claudeSessionId}, false},
      {adopted.id, {"--continue"}, false},
      {shell.id, {"--continue"}, true},
  };
  std::size_t sent = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(sent);
    ParsingTerminal& terminal = terminalOf(row.id);
    store->resumeIfExited(row.id);
    // The second request, made while the first is under way, sends no second create.
    store->resumeIfExited(row.id);  // a second request while the first is under way
    ASSERT_TRUE(waitForCreates(++sent));
    ASSERT_TRUE(waitForFramesSentSoFar());
    ASSERT_EQ(standInCreates().size(), sent) << "one create per resume";
    const ClientMessage::Create create = standInCreates().back();
    EXPECT_EQ(create.id, row.id);
    EXPECT_EQ(create.args, with(row.args, settings));
    EXPECT_EQ(create.terminal, row.terminal);
    EXPECT_TRUE(create.setup.empty());
    // A resume clears the terminal once, marks the session as resuming and owes it a redraw.
    EXPECT_EQ(terminal.resets, 1);
    EXPECT_TRUE(store->hostLink().resuming().contains(row.id));
    EXPECT_TRUE(StoreProbe::owesRedraw(*store, row.id));
    EXPECT_EQ(recordOf(row.id).state, SessionState::exited) << "the host's started changes it";
  }
}

TEST_F(LinkTest, AnAdoptedAgentSessionContinuesItsNewestConversation) {
  // A real host is started directly, and a raw client makes an agent session with a known agent
  // id. The client waits until the first prompt reaches that session's transcript.
  auto host = std::make_unique<HostProcess>(support(), std::map<std::string, std::string>{{"HOME", home.path()}});
  ASSERT_TRUE(host->waitUntilListening());
  hostsMet.insert(host->pid());
  const Uuid id = Uuid::random();
  const std::string agentId = "3b4e28ba-2fa1-11d2-883f-0016d3cca427";
  {
    HostTestClient raw(socketPath().string());
    raw.send(ClientMessage::Hello{protocolVersion});
    ASSERT_TRUE(raw.waitFor(is<HostMessage::Hello>));
    raw.send(ClientMessage::Create{id, dir.path().string(), {"--session-id", agentId}, {}, false, 80, 24});
    auto started = raw.waitFor(is<HostMessage::Started>);
    ASSERT_TRUE(started && as<HostMessage::Started>(*started).info.running);
    raw.send(ClientMessage::Input{id, toBytes("first prompt\r")});
    ASSERT_TRUE(raw.waitUntil([&] {
      auto transcript = ClaudeTranscript::find(agentId, home.projectsDir());
      return transcript && readFile(*transcript).find("first prompt") != std::string::npos;
    }));
  }
  linkedStore();
  // The store adopts the session with no agent id, so a resume can only continue the newest
  // conversation.
  ASSERT_EQ(recordOf(id).claudeSessionId, "");
  store->disconnect({id});
  ASSERT_TRUE(waitFor([&] { return recordOf(id).state == SessionState::exited; }));
  store->resumeIfExited(id);
  ASSERT_TRUE(waitFor([&] { return recordOf(id).state == SessionState::idle; }));
  terminalOf(id).type("second prompt\r");
  EXPECT_TRUE(waitFor([&] {
    return readFile(*ClaudeTranscript::find(agentId, home.projectsDir())).find("second prompt") != std::string::npos;
  })) << "the agent went on with the session's conversation";
}

TEST_F(LinkTest, AFailedResumeShowsTheHostsNoticeAndStaysExited) {
  linkedStore();
  const std::filesystem::path gone = dir / "gone";
  SessionRecord record = makeRecord(gone.string(), gone.string(), true, SessionState::exited);
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) { records.push_back(record); });
  store->resumeIfExited(record.id);
  ParsingTerminal& terminal = terminalOf(record.id);
  ASSERT_TRUE(
      waitFor([&] { return terminal.shown_text.find("folder not found: " + gone.string()) != std::string::npos; }));
  ASSERT_TRUE(waitFor([&] { return store->hostLink().sessions().contains(record.id); }));
  EXPECT_FALSE(store->hostLink().sessions().at(record.id).running);
  EXPECT_EQ(recordOf(record.id).state, SessionState::exited);
  // The failed resume leaves the session stopped in the host and exited in the record.
  EXPECT_FALSE(store->hostLink().resuming().contains(record.id)) << "a later resume may try again";
}

TEST_F(LinkTest, RestoringARunningSessionResumesItOnceItHasEnded) {
  linkedStore();
  store->newSession(dir.path().string(), std::nullopt, true);
  ASSERT_TRUE(waitForFolderReads());
  const Uuid id = newestId();
  ASSERT_TRUE(waitFor(
      [&] { return store->hostLink().sessions().contains(id) && store->hostLink().sessions().at(id).running; }));
  const std::int32_t firstPid = store->hostLink().sessions().at(id).pid;
  store->disconnect({id});
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
    records.front().archived = true;
  });
  // The session was archived while still ending. Restoring clears the archive at once, and the
  // start waits for the exit.
  store->restoreAndResume({id});
  EXPECT_FALSE(recordOf(id).isArchived());
  EXPECT_TRUE(store->hostLink().resumingOnExit().contains(id)) << "still ending: resumed on its exit";
  // A running session with a different pid shows the host started a new process.
  ASSERT_TRUE(waitFor([&] {
    const auto info = store->hostLink().sessions().find(id);
    return info != store->hostLink().sessions().end() && info->second.running && info->second.pid != firstPid;
  }));
  // The record takes the start with the frames read beside it.
  EXPECT_TRUE(waitFor([&] { return recordOf(id).state == SessionState::idle; }));
  EXPECT_TRUE(store->hostLink().resumingOnExit().empty());
}

TEST_F(LinkTest, ClosingEndsTheSessionAndForgetsIt) {
  // A session the host runs, taken over at its hello, and selected.
  const HostSessionInfo running{Uuid::random(), 0, dir.path().string(), true, std::nullopt};
  linkToStandIn({{"STAND_IN_SESSIONS", "[" + Json::write(Json::Codec<HostSessionInfo>::write(running)) + "]"}});
  ASSERT_TRUE(waitForFolderReads());
  const Uuid id = running.id;
  ASSERT_NE(store->record(id), nullptr);
  store->select(id);
  ASSERT_EQ(*store->selectedId, id);
  ParsingTerminal& terminal = terminalOf(id);
  // Restored while it still runs: started again on its exit, which closing
  // drops too.
  store->updateRecord(id, [](SessionRecord& record) { record.archived = true; });
  store->restoreAndResume({id});
  ASSERT_TRUE(store->hostLink().resumingOnExit().contains(id));
  // Closing removes the record, the terminal, the host's session, the queued resume and the
  // selection, and the saved state is then empty.
  store->close(id);
  EXPECT_EQ(store->record(id), nullptr);
  EXPECT_FALSE(StoreProbe::terminal(*store, id));
  EXPECT_EQ(terminal.detached, 1);
  EXPECT_FALSE(store->hostLink().sessions().contains(id));
  EXPECT_FALSE(store->hostLink().resumingOnExit().contains(id));
  EXPECT_FALSE(store->selectedId->has_value());
  store->finishSaving();
  EXPECT_TRUE(PersistedState::load(support() / "state.json").state.sessions.empty());
  const Uuid unknown = Uuid::random();
  // Closing an id the store does not know still sends a close to the host, so two closes are
  // counted.
  store->close(unknown);
  ASSERT_TRUE(waitFor([&] {
    std::size_t closes = 0;
    for (const std::string& line : standInFrames()) closes += line.find("\"close\"") != std::string::npos;
    return closes == 2;
  }));
}

// The agent CLI missing: the host's notice says why the session ended, and
// the host keeps it only until it exits. The record keeps it from then on,
// and the next app shows it in the session's terminal; a start that runs
// drops it. A session the app ends itself leaves no notice.
TEST_F(LinkTest, WhyAFailedStartEndedOutlivesTheHost) {
  const std::filesystem::path bare = dir / "bare";
  std::filesystem::create_directories(bare);
  // Both login profiles set PATH to an empty folder, so the login shell cannot find the agent
  // command.
  writeFile(home.path() / ".bash_profile", "PS1='$ '\nunset PROMPT_COMMAND\nPATH='" + bare.string() + "'\n");
  writeFile(home.path() / ".profile", "PATH='" + bare.string() + "'\n");
  linkedStore();
  store->newSession(dir.path().string(), "no agent", false);
  ASSERT_TRUE(waitForFolderReads());
  const Uuid id = newestId();
  const std::string reason = "parlowen: The claude command was not found.";
  ASSERT_TRUE(waitFor([&] { return recordOf(id).state == SessionState::exited; }));
  ASSERT_TRUE(waitFor([&] { return terminalOf(id).shown_text.find(reason) != std::string::npos; }));
  // The notice kept on the record also says which PATH the login shell searched.
  ASSERT_TRUE(recordOf(id).endNotice.has_value());
  EXPECT_NE(recordOf(id).endNotice->find(reason + " Your login shell looked for it in PATH=" + bare.string()),
            std::string::npos)
      << *recordOf(id).endNotice;

  store->newSession(dir.path().string(), std::nullopt, true);
  ASSERT_TRUE(waitForFolderReads());
  const Uuid shell = newestId();
  ASSERT_TRUE(waitFor(
      [&] { return store->hostLink().sessions().contains(shell) && store->hostLink().sessions().at(shell).running; }));
  // This shell is ended by the app itself, so it must keep no notice.
  store->disconnect({shell});
  ASSERT_TRUE(waitFor([&] { return recordOf(shell).state == SessionState::exited; }));
  EXPECT_FALSE(recordOf(shell).endNotice.has_value()) << "the app ended it: nothing to explain";

  // The app quits and the host, left alone, exits: the next app and host
  // know the session only from the state file.
  endEverything();
  factory->made.clear();
  linkedStore();
  // After the restart the session is known only from the state file, still exited, and its kept
  // notice is shown again.
  ASSERT_EQ(recordOf(id).state, SessionState::exited);
  EXPECT_TRUE(waitFor([&] { return terminalOf(id).shown_text.find(reason) != std::string::npos; }))
      << "the terminal is blank: " << terminalOf(id).shown_text;
  EXPECT_EQ(terminalOf(shell).shown_text.find("parlowen:"), std::string::npos);

  // With the agent on PATH again, Resume runs it and the notice goes.
  writeFile(home.path() / ".bash_profile", ". \"$HOME/.profile\"\nPS1='$ '\nunset PROMPT_COMMAND\n");
  // The profiles now put the agent's folder on PATH, so the next start can run it.
  writeFile(home.path() / ".profile",
            "PATH='" + AgentHome::agent().parent_path().string() + "':\"$PATH\"; export PATH\n");
  store->resumeIfExited(id);
  ASSERT_TRUE(waitFor(
      [&] { return store->hostLink().sessions().contains(id) && store->hostLink().sessions().at(id).running; }));
  // Once the resumed start runs, the record drops the notice.
  EXPECT_TRUE(waitFor([&] { return !recordOf(id).endNotice.has_value(); }));
}
