// Test label: poll
// The one-second status poll against the real session host and the agent
// stand-in: states, titles, links, folders, compaction, usage, and files the
// poll must not trust.
#include "PollFixture.h"
#include "StoreProbe.h"
#include "agent/LinkLabels.h"
#include "agent/TranscriptLinks.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;

struct Transition {
  Uuid id;
  SessionState from;
  SessionState to;
  SessionState recordState;
  bool operator==(const Transition&) const = default;
};

class StatusPoll : public PollTest {
 protected:
  void SetUp() override {
    PollTest::SetUp();
    startHost();
    store = pollStore();
    store->transitioned.connect([this](const SessionRecord& record, SessionState from, SessionState to) {
      transitions.push_back({record.id, from, to, record.state});
      transitionTitles.push_back(record.title());
      store->finishSaving();
      savedAtTransition.push_back(readFile(stateFile()));
    });
  }

  /// Adds the record and starts its process in the host.
  HostSessionInfo add(const SessionRecord& record) {
    StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) { records.push_back(record); });
    return launch(*store, record);
  }

  bool reaches(const Uuid& id, SessionState state) {
    return tickUntil(*store, [&] { return stateOf(*store, id) == state; });
  }

  std::shared_ptr<SessionStore> store;
  std::vector<Transition> transitions;
  std::vector<std::string> transitionTitles;  // the title of each reported record
  std::vector<std::string> savedAtTransition;
};

TEST_F(StatusPoll, AnAgentGoesThroughItsStatesAndEachChangeIsSavedThenReported) {
  SessionRecord agent = agentRecord(dir.path());
  HostSessionInfo info = add(agent);
  ASSERT_TRUE(waitForStatus(info.pid, "idle"));
  tick(*store);
  EXPECT_EQ(stateOf(*store, agent.id), SessionState::idle);
  EXPECT_EQ(store->record(agent.id)->claudeSessionId, agent.id.lower());

  const std::vector<std::pair<std::string, SessionState>> steps = {
      {"/busy", SessionState::working},
      {"/wait", SessionState::needsYou},
      {"/shell", SessionState::background},
      {"hello there", SessionState::finished},  // answered while nobody looks
  };
  for (const auto& [line, state] : steps) {
    type(agent.id, line);
    EXPECT_TRUE(reaches(agent.id, state)) << line;
    // A tick may also catch the agent busy with the answer on the way.
    ASSERT_FALSE(transitions.empty());
    EXPECT_EQ(transitions.back().to, state);
    EXPECT_EQ(transitions.back().recordState, state) << "the record carries its new state";
    EXPECT_NE(savedAtTransition.back().find(std::string(name(state))), std::string::npos)
        << "saved before it is reported";
  }
  // The transcript came with the first prompt and is read from the status change it brought on.
  EXPECT_TRUE(tickUntil(*store, [&] { return store->record(agent.id)->lastPrompt == "hello there"; }));

  // Looked at, the same answer leaves the session idle. (A bare "busy" now
  // would look like the agent compacting on its own.)
  store->select(agent.id);
  type(agent.id, "/wait");
  ASSERT_TRUE(reaches(agent.id, SessionState::needsYou));
  type(agent.id, "and again");
  EXPECT_TRUE(reaches(agent.id, SessionState::idle));

  type(agent.id, "/exit");
  waitForExit(*store, agent.id);
  tick(*store);
  EXPECT_EQ(stateOf(*store, agent.id), SessionState::exited);
}

// Fault: a new session's first answer was told as "New session" while its
// row showed the prompt soon after: the transcript, which the first prompt
// makes, had been looked for before it, and was looked for again only 10 s
// later. A change of the agent's status looks again, so the change is
// reported with the title its record shows, whichever it ends in.
TEST_F(StatusPoll, AChangeAfterTheFirstPromptIsReportedWithThePromptAsTitle) {
  struct Case {
    const char* name;
    std::vector<std::string> after;  // lines typed after the prompt
    SessionState state;
  };
  const Case cases[] = {
      {"finished", {}, SessionState::finished},
      {"needs the user", {"/wait"}, SessionState::needsYou},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    SessionRecord agent = agentRecord(dir.path());
    HostSessionInfo info = add(agent);
    ASSERT_TRUE(waitForStatus(info.pid, "idle"));
    tick(*store);
    ASSERT_EQ(StoreProbe::transcript(*store, agent.id.lower()), nullptr) << "looked for before there is one";
    type(agent.id, "/busy");
    ASSERT_TRUE(reaches(agent.id, SessionState::working));
    const std::size_t before = transitions.size();
    const std::string prompt = std::string("fix the login page, ") + row.name;
    type(agent.id, prompt);
    for (const std::string& line : row.after) type(agent.id, line);
    ASSERT_TRUE(reaches(agent.id, row.state));
    EXPECT_EQ(store->record(agent.id)->title(), prompt);
    ASSERT_GT(transitions.size(), before);
    for (std::size_t index = before; index < transitions.size(); ++index) {
      EXPECT_EQ(transitionTitles[index], prompt) << "reported as " << name(transitions[index].to);
    }
  }
}

TEST_F(StatusPoll, TwoSessionsChangingInOneTickAreStoredAndSavedOnceThenReportedInOrder) {
  SessionRecord first = agentRecord(dir.path());
  SessionRecord second = agentRecord(dir.path());
  HostSessionInfo firstInfo = add(first);
  HostSessionInfo secondInfo = add(second);
  ASSERT_TRUE(waitForStatus(firstInfo.pid, "idle"));
  ASSERT_TRUE(waitForStatus(secondInfo.pid, "idle"));
  tick(*store);
  transitions.clear();

  type(second.id, "/busy");
  type(first.id, "/wait");
  ASSERT_TRUE(waitForStatus(firstInfo.pid, "waiting"));
  ASSERT_TRUE(waitForStatus(secondInfo.pid, "busy"));
  int stored = 0;
  ScopedConnection counting = store->sessions.changed.connect([&] { ++stored; });
  tick(*store);
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(transitions, (std::vector<Transition>{
                             {first.id, SessionState::idle, SessionState::needsYou, SessionState::needsYou},
                             {second.id, SessionState::idle, SessionState::working, SessionState::working},
                         }));
  ASSERT_EQ(savedAtTransition.size(), 2u);
  EXPECT_NE(savedAtTransition[0].find("working"), std::string::npos) << "one save, before the first report";
}

// A tick looks again at the records resting outside the host only when
// something else stored into the records or the host's sessions changed;
// each such change between ticks is seen by the next one.
TEST_F(StatusPoll, WhatChangesBetweenTicksIsSeenByTheNext) {
  SessionRecord resting = agentRecord(dir.path(), SessionState::exited);
  SessionRecord later = agentRecord(dir.path(), SessionState::exited);
  SessionRecord live = agentRecord(dir.path());
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
    records.push_back(resting);
    records.push_back(later);
  });
  HostSessionInfo liveInfo = add(live);
  ASSERT_TRUE(waitForStatus(liveInfo.pid, "idle"));
  tick(*store);
  tick(*store);
  ASSERT_EQ(stateOf(*store, live.id), SessionState::idle);
  transitions.clear();

  // A command sets a resting record's state: the next tick ends it again.
  store->setState(SessionState::idle, resting.id);
  tick(*store);
  EXPECT_EQ(stateOf(*store, resting.id), SessionState::exited);
  EXPECT_EQ(transitions,
            (std::vector<Transition>{{resting.id, SessionState::idle, SessionState::exited, SessionState::exited}}));

  // The host starts a resting record's session: the next tick reads it.
  HostSessionInfo laterInfo = launch(*store, later);
  type(later.id, "/wait");
  ASSERT_TRUE(waitForStatus(laterInfo.pid, "waiting"));
  tick(*store);
  EXPECT_EQ(stateOf(*store, later.id), SessionState::needsYou);

  // A record before the running ones goes: each change lands in its own.
  store->close(resting.id);
  type(live.id, "/busy");
  ASSERT_TRUE(waitForStatus(liveInfo.pid, "busy"));
  tick(*store);
  EXPECT_EQ(stateOf(*store, live.id), SessionState::working);
  EXPECT_EQ(stateOf(*store, later.id), SessionState::needsYou);
  EXPECT_EQ(store->sessions->size(), 2u);
}

TEST_F(StatusPoll, ATickFromWithinItsOwnPassStartsNothing) {
  SessionRecord agent = agentRecord(dir.path());
  HostSessionInfo info = add(agent);
  ASSERT_TRUE(waitForStatus(info.pid, "idle"));
  tick(*store);
  // A modal question in a transition handler runs a nested main loop, in
  // which the timer fires.
  std::vector<bool> startedARead;
  ScopedConnection pollInHandler = store->transitioned.connect([&](const SessionRecord&, SessionState, SessionState) {
    StoreProbe::poll(*store);
    startedARead.push_back(StoreProbe::pollReading(*store));
  });
  type(agent.id, "/wait");
  ASSERT_TRUE(waitForStatus(info.pid, "waiting"));
  tick(*store);
  EXPECT_EQ(startedARead, std::vector<bool>{false});
  EXPECT_EQ(stateOf(*store, agent.id), SessionState::needsYou);
}

TEST_F(StatusPoll, ARunningSessionWithoutStatusKeepsItsStateForTenSecondsThenIsUnknown) {
  // A record that expects an agent, whose process in the host is a shell.
  SessionRecord record = agentRecord(dir.path(), SessionState::working);
  SessionRecord asShell = record;
  asShell.terminal = true;
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) { records.push_back(record); });
  launch(*store, asShell);
  // Its start made it idle; it was working, as a host's session taken over
  // keeps the state the last run left.
  store->updateRecord(record.id, [](SessionRecord& changed) { changed.state = SessionState::working; });

  tick(*store);
  clock->advance(9s);
  tick(*store);
  EXPECT_EQ(stateOf(*store, record.id), SessionState::working);
  clock->advance(1.5s);
  tick(*store);
  EXPECT_EQ(stateOf(*store, record.id), SessionState::unknown);

  // Not running in the host (a start that failed, whose exit has not come):
  // exited.
  relayStarted(*store, HostSessionInfo{record.id, 0, record.cwd, false, std::nullopt});
  tick(*store);
  EXPECT_EQ(stateOf(*store, record.id), SessionState::exited);
}

// A host slow to say hello (a busy machine): the ticks before it leave the
// saved states, which its hello then decides, so a session the host runs
// never shows as ended meanwhile.
TEST_F(StatusPoll, TicksBeforeTheHostsHelloLeaveTheSavedStates) {
  const SessionRecord runs = agentRecord(dir.path(), SessionState::working);
  const SessionRecord gone = agentRecord(dir.path(), SessionState::working);
  StoreProbe::write(store->sessions).set({runs, gone});
  relayHost = std::make_unique<FakeHost>(relaySocket());
  store->linkToHost();
  ASSERT_TRUE(store->hostLink().linked());
  tick(*store);
  clock->advance(1s);
  tick(*store);
  EXPECT_EQ(stateOf(*store, runs.id), SessionState::working);
  EXPECT_EQ(stateOf(*store, gone.id), SessionState::working);
  EXPECT_EQ(transitions, std::vector<Transition>{});

  ASSERT_TRUE(relayHost->serve(*store, {HostSessionInfo{runs.id, 0, runs.cwd, true, std::nullopt}}));
  tick(*store);
  EXPECT_EQ(stateOf(*store, runs.id), SessionState::working) << "it runs, in its first seconds without a status";
  EXPECT_EQ(stateOf(*store, gone.id), SessionState::exited);
}

TEST_F(StatusPoll, ATerminalShowsTheAgentItsShellStartedAndIsIdleOtherwise) {
  SessionRecord shell = makeRecord(dir.path().string(), dir.path().string(), true, SessionState::exited);
  add(shell);
  ASSERT_TRUE(reaches(shell.id, SessionState::idle));

  type(shell.id, "claude --session-id " + Uuid::random().lower());
  ASSERT_TRUE(client->waitForOutput(shell.id, "(fixture)"));
  type(shell.id, "/busy");
  EXPECT_TRUE(reaches(shell.id, SessionState::working)) << "through the parent table";
  type(shell.id, "/exit");
  EXPECT_TRUE(reaches(shell.id, SessionState::idle));

  type(shell.id, "exit");
  waitForExit(*store, shell.id);
  tick(*store);
  EXPECT_EQ(stateOf(*store, shell.id), SessionState::exited);
}

TEST_F(StatusPoll, TheAgentsOwnCompactionWhileIdleIsNeitherWorkNorActivity) {
  SessionRecord agent = agentRecord(dir.path());
  HostSessionInfo info = add(agent);
  type(agent.id, "first prompt");
  // No tick may see this turn's busy spell: that is work, and it would leave
  // the session finished rather than idle. The answer is printed while the
  // agent is busy, so the idle after it is the turn's end.
  ASSERT_TRUE(client->waitForOutput(agent.id, "Done: first prompt"));
  ASSERT_TRUE(waitForStatus(info.pid, "idle"));
  ASSERT_TRUE(tickUntil(*store, [&] { return store->record(agent.id)->lastPrompt == "first prompt"; }));
  tick(*store);
  const std::optional<Date> activity = store->record(agent.id)->lastActivity;
  ASSERT_TRUE(activity);

  type(agent.id, "/busy");
  ASSERT_TRUE(waitForStatus(info.pid, "busy"));
  tick(*store);
  EXPECT_EQ(stateOf(*store, agent.id), SessionState::idle);
  EXPECT_TRUE(StoreProbe::compacting(*store, agent.id));
  EXPECT_EQ(store->record(agent.id)->lastActivity, activity);

  type(agent.id, "/sleep 0");
  ASSERT_TRUE(tickUntil(*store, [&] { return !StoreProbe::compacting(*store, agent.id); }));
  const SessionRecord* after = store->record(agent.id);
  EXPECT_EQ(after->state, SessionState::idle);
  EXPECT_TRUE(after->ignoredStatusAt) << "the idle that ended the spell is the agent's own too";
  EXPECT_EQ(after->lastActivity, activity);
  EXPECT_TRUE(transitions.empty());
}

TEST_F(StatusPoll, ARecordFromAnOlderLinkRuleIsRebuiltFromTheWholeTranscript) {
  SessionRecord agent = agentRecord(dir.path());
  agent.linkRule.reset();
  agent.mergeRequests = std::vector<std::string>{"https://gitlab.example.com/old/p/-/merge_requests/1"};
  agent.artifacts = std::vector<std::string>{"https://claude.ai/artifact/old"};
  HostSessionInfo info = add(agent);
  const std::string link = "https://gitlab.example.com/g/p/-/merge_requests/7";
  type(agent.id, "/say see " + link);
  type(agent.id, "/artifact abc123 Release plan");
  ASSERT_TRUE(tickUntil(*store, [&] { return store->record(agent.id)->linkRule == 2; }));
  tickUntil(
      *store, [&] { return store->artifactTitles->contains("abc123"); }, 10);

  const SessionRecord* rebuilt = store->record(agent.id);
  EXPECT_EQ(rebuilt->mergeRequests, std::vector<std::string>{link});
  ASSERT_TRUE(rebuilt->artifacts);
  ASSERT_EQ(rebuilt->artifacts->size(), 1u);
  EXPECT_EQ(artifactID(rebuilt->artifacts->front()), "abc123");
  EXPECT_EQ(store->artifactTitles->at("abc123"), "Release plan");
  store->finishSaving();
  EXPECT_NE(readFile(stateFile()).find("Release plan"), std::string::npos);
  (void)info;
}

TEST_F(StatusPoll, AnAgentInAnotherFolderMovesItsRecordAndAddsTheProject) {
  const std::filesystem::path repo = dir / "repo";
  makeRepo(repo);
  git(repo, {"worktree", "add", "-q", "-b", "feature", (dir / "feature").string()});
  SessionRecord agent = agentRecord(dir / "elsewhere");
  std::filesystem::create_directories(dir / "elsewhere");
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) { records.push_back(agent); });
  SessionRecord runsThere = agent;
  runsThere.cwd = (dir / "feature").string();
  launch(*store, runsThere);

  ASSERT_TRUE(tickUntil(*store, [&] { return store->record(agent.id)->cwd == runsThere.cwd; }));
  const SessionRecord* moved = store->record(agent.id);
  EXPECT_EQ(moved->repoRoot, repo.string());
  EXPECT_EQ(moved->worktreeLabel, "feature");
  ASSERT_EQ(store->repos->size(), 1u);
  EXPECT_EQ(store->repos->front().root, repo.string());
}

TEST_F(StatusPoll, WhileAMenuIsOpenTicksDoNothing) {
  SessionRecord agent = agentRecord(dir.path());
  HostSessionInfo info = add(agent);
  ASSERT_TRUE(waitForStatus(info.pid, "idle"));
  type(agent.id, "/busy");
  ASSERT_TRUE(waitForStatus(info.pid, "busy"));
  writeFile(support() / "rate-limits.json",
            R"({"rate_limits":{"five_hour":{"used_percentage":5,"resets_at":1900000000}}})");

  store->setMenuOpen(true);
  StoreProbe::poll(*store);
  EXPECT_FALSE(StoreProbe::pollReading(*store));
  // A read the tick started all the same would be applied before this.
  bool readsDone = false;
  StoreProbe::afterReads(*store, [&] { readsDone = true; });
  ASSERT_TRUE(runMainLoopUntil([&] { return readsDone; }));
  EXPECT_EQ(stateOf(*store, agent.id), SessionState::idle);
  EXPECT_FALSE(store->usage->has_value());

  store->setMenuOpen(false);
  tick(*store);
  EXPECT_EQ(stateOf(*store, agent.id), SessionState::working);
  EXPECT_TRUE(store->usage->has_value());
}

TEST_F(StatusPoll, AStatusFileOlderThanItsProcessIsADeadAgentsAndDoesNotCount) {
  // A live process that is no agent, with a status file left by an agent
  // that had its pid before.
  pid_t sleeper = 0;
  std::vector<char*> argv{const_cast<char*>("/bin/sleep"), const_cast<char*>("60"), nullptr};
  ASSERT_EQ(posix_spawn(&sleeper, "/bin/sleep", nullptr, nullptr, argv.data(), environ), 0);
  host->adopt(sleeper);
  SessionRecord record = agentRecord(dir.path(), SessionState::idle);
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) { records.push_back(record); });
  relayStarted(*store, HostSessionInfo{record.id, sleeper, dir.path().string(), true, std::nullopt});

  std::filesystem::create_directories(home.sessionsDir());
  const std::filesystem::path file = statusFile(sleeper);
  writeFile(file,
            R"({"pid":)" + std::to_string(sleeper) +
                R"(,"sessionId":"other-conversation","status":"busy","name":"Someone else's","nameSource":"user"})");
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - 5min);
  tick(*store);
  EXPECT_EQ(store->record(record.id)->claudeSessionId, record.id.lower());
  EXPECT_FALSE(store->record(record.id)->name);
  EXPECT_EQ(stateOf(*store, record.id), SessionState::idle);

  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now());
  tick(*store);
  EXPECT_EQ(store->record(record.id)->claudeSessionId, "other-conversation");
  EXPECT_EQ(store->record(record.id)->name, "Someone else's");
  EXPECT_EQ(stateOf(*store, record.id), SessionState::working);
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
}

TEST_F(StatusPoll, FifosWhereTheAgentsFilesBelongStallNothing) {
  SessionRecord agent = agentRecord(dir.path());
  std::filesystem::create_directories(home.sessionsDir());
  std::filesystem::create_directories(home.projectsDir() / "-fifo");
  ASSERT_EQ(::mkfifo((home.sessionsDir() / "4242.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((home.projectsDir() / "-fifo" / (agent.id.lower() + ".jsonl")).c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((support() / "rate-limits.json").c_str(), 0600), 0);
  HostSessionInfo info = add(agent);
  ASSERT_TRUE(waitForStatus(info.pid, "idle"));
  type(agent.id, "/busy");
  ASSERT_TRUE(waitForStatus(info.pid, "busy"));
  tick(*store);
  EXPECT_EQ(stateOf(*store, agent.id), SessionState::working);

  // The whole-transcript scan meets a FIFO too: one put in the place of the
  // transcript the poll found once the first FIFO had gone.
  std::filesystem::remove(home.projectsDir() / "-fifo" / (agent.id.lower() + ".jsonl"));
  type(agent.id, "/title Scanned");
  ASSERT_TRUE(tickUntil(*store, [&] { return StoreProbe::transcript(*store, agent.id.lower()) != nullptr; }));
  tick(*store);
  const SessionState before = stateOf(*store, agent.id);
  const std::filesystem::path transcript = StoreProbe::transcript(*store, agent.id.lower())->url;
  std::filesystem::remove(transcript);
  ASSERT_EQ(::mkfifo(transcript.c_str(), 0600), 0);
  store->updateRecord(agent.id, [](SessionRecord& record) {
    record.artifacts = std::vector<std::string>{"https://claude.ai/artifact/untitled"};
  });
  ASSERT_NE(StoreProbe::transcript(*store, agent.id.lower()), nullptr) << "the scan has a transcript to read";
  StoreProbe::findOlderArtifactTitles(*store);
  auto scanned = std::make_shared<bool>(false);
  StoreProbe::afterScans(*store, [scanned] { *scanned = true; });
  ASSERT_TRUE(runMainLoopUntil([&] { return *scanned; }));
  tick(*store);
  EXPECT_EQ(stateOf(*store, agent.id), before);
}

TEST_F(StatusPoll, AMovedTranscriptIsDroppedAndFoundAgain) {
  SessionRecord agent = agentRecord(dir.path());
  add(agent);
  type(agent.id, "where it was");
  ASSERT_TRUE(tickUntil(*store, [&] { return StoreProbe::transcript(*store, agent.id.lower()) != nullptr; }));
  const std::filesystem::path before = StoreProbe::transcript(*store, agent.id.lower())->url;
  const std::filesystem::path after = home.projectsDir() / "-moved" / before.filename();
  std::filesystem::create_directories(after.parent_path());
  std::filesystem::rename(before, after);

  ASSERT_TRUE(tickUntil(*store, [&] {
    const TranscriptSummary* transcript = StoreProbe::transcript(*store, agent.id.lower());
    return transcript != nullptr && transcript->url == after;
  }));
  EXPECT_EQ(store->record(agent.id)->lastPrompt, "where it was");
}

// ---- Usage ------------------------------------------------------------------

class UsageRead : public PollTest {};

TEST_F(UsageRead, NewerReadingsAreShownOlderOnesKeptOutAndUnreadableFilesTriedAgain) {
  auto store = pollStore();
  const std::filesystem::path file = support() / "rate-limits.json";
  auto write = [&](const std::string& text, int age) {
    writeFile(file, text);
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
  };
  auto limits = [](double used, double resets) {
    return R"({"rate_limits":{"five_hour":{"used_percentage":)" + std::to_string(used) + R"(,"resets_at":)" +
           std::to_string(resets) + "}}}";
  };

  write(limits(10, 2'000'000'000), 300);
  StoreProbe::readUsage(*store);
  ASSERT_TRUE(store->usage->has_value());
  EXPECT_EQ((*store->usage)->fiveHour->usedPercentage, 10);
  const std::optional<Date> firstUpdate = *store->usageUpdated;
  ASSERT_TRUE(firstUpdate);

  write(limits(30, 2'000'000'000), 200);  // same window, further on
  StoreProbe::readUsage(*store);
  EXPECT_EQ((*store->usage)->fiveHour->usedPercentage, 30);
  EXPECT_NE(*store->usageUpdated, firstUpdate);
  const std::optional<Date> secondUpdate = *store->usageUpdated;

  write(limits(5, 1'900'000'000), 100);  // an older window
  StoreProbe::readUsage(*store);
  EXPECT_EQ((*store->usage)->fiveHour->usedPercentage, 30);
  EXPECT_EQ(*store->usageUpdated, secondUpdate);

  // Half written: not read, and read again although its date stays.
  const auto sameTime = std::filesystem::file_time_type::clock::now() - 50s;
  writeFile(file, "{not json");
  std::filesystem::last_write_time(file, sameTime);
  StoreProbe::readUsage(*store);
  EXPECT_EQ((*store->usage)->fiveHour->usedPercentage, 30);
  writeFile(file, limits(60, 2'100'000'000));
  std::filesystem::last_write_time(file, sameTime);
  StoreProbe::readUsage(*store);
  EXPECT_EQ((*store->usage)->fiveHour->usedPercentage, 60);
}

}  // namespace
