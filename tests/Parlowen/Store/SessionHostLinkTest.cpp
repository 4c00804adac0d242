// Test label: link
// The store's link to the real session host: connecting (starting the host),
// taking over its sessions and replays, losing it, and replacing a host of an
// older build with the user's consent.
#include "LinkFixture.h"
#include "Store/StoreTexts.h"
#include "StoreProbe.h"
#include "Waits.h"
#include "base/FileLock.h"

using namespace std::chrono_literals;

namespace {

std::string json(const HostSessionInfo& info) { return Json::write(Json::Codec<HostSessionInfo>::write(info)); }

bool loggedShutdown(const std::vector<std::string>& frames) {
  return std::any_of(frames.begin(), frames.end(),
                     [](const std::string& line) { return line.find("\"shutdown\"") != std::string::npos; });
}

}  // namespace

TEST_F(LinkTest, ConnectStartsTheHostWhenNobodyAnswers) {
  ASSERT_FALSE(listeningPid(socketPath()));
  linkedStore();
  EXPECT_EQ(store->hostLink().version(), protocolVersion);
  EXPECT_FALSE(store->hostLink().connectFailed());
  const std::optional<pid_t> host = listeningPid(socketPath());
  ASSERT_TRUE(host);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*host) + "/exe"),
            std::filesystem::canonical(hostProgram()));
}

TEST_F(LinkTest, AdoptsTheSessionsOfARawClientWithTheirReplays) {
  // git waits on this repository until released: adoption must not.
  // Its sessions are reached through a link, where git's answer differs from
  // what the files say.
  HangingRepo hanging(dir / "proj");
  const std::filesystem::path repo = hanging.dir();
  std::filesystem::create_directories(repo / "sub");
  std::filesystem::create_directory_symlink(repo, dir / "alias");
  const std::filesystem::path folder = dir / "alias" / "sub";
  auto host = std::make_unique<HostProcess>(support(), std::map<std::string, std::string>{{"HOME", home.path()}});
  ASSERT_TRUE(host->waitUntilListening());
  hostsMet.insert(host->pid());
  const Uuid running = Uuid::random();
  const Uuid ended = Uuid::random();
  {
    HostTestClient raw(socketPath().string());
    raw.send(ClientMessage::Hello{protocolVersion});
    ASSERT_TRUE(raw.waitFor(is<HostMessage::Hello>));
    for (const Uuid& id : {running, ended}) {
      raw.send(ClientMessage::Create{id, folder.string(), {}, {}, true, 80, 24});
      ASSERT_TRUE(raw.waitForOutput(id, "$ "));
    }
    raw.send(ClientMessage::Input{running, toBytes("echo replay-$((6*7))\r")});
    ASSERT_TRUE(raw.waitForOutput(running, "replay-42"));
    raw.send(ClientMessage::Input{ended, toBytes("exit\r")});
    ASSERT_TRUE(raw.waitFor(exitedOf(ended)));
  }

  linkedStore();
  ASSERT_TRUE(waitFor([&] { return factory->made.size() == 2; }));
  ASSERT_EQ(store->sessions->size(), 2u);
  // Filed as the files say (read off the main thread too) while git waits:
  // its one git is still under way, so the adoption did not wait for it.
  EXPECT_TRUE(waitFor([&] { return recordOf(running).repoRoot == (dir / "alias").string(); }));
  EXPECT_EQ(StoreProbe::locating(*store), 1u) << "one git for the folder both share, still waiting";
  hanging.release();
  ASSERT_TRUE(waitForLocations());
  const SessionRecord first = recordOf(running);
  EXPECT_EQ(first.state, SessionState::unknown);
  EXPECT_EQ(first.claudeSessionId, "");
  EXPECT_EQ(first.cwd, folder.string());
  EXPECT_EQ(first.repoRoot, repo.string());
  EXPECT_EQ(first.worktreeLabel, "main");
  EXPECT_FALSE(first.isTerminal());
  EXPECT_EQ(recordOf(ended).state, SessionState::exited);
  EXPECT_EQ(recordOf(ended).repoRoot, repo.string());
  ASSERT_EQ(store->repos->size(), 1u);
  EXPECT_EQ(store->repos->front().name, "proj");
  EXPECT_TRUE(store->hostLink().sessions().at(running).running);
  EXPECT_FALSE(store->hostLink().sessions().at(ended).running);
  EXPECT_TRUE(waitFor([&] { return terminalOf(running).shown_text.find("replay-42") != std::string::npos; }));
  EXPECT_EQ(terminalOf(running).size(), (TerminalSize{80, 24}));
  EXPECT_TRUE(StoreProbe::owesRedraw(*store, running));
  store->finishSaving();
  const LoadedState saved = PersistedState::load(support() / "state.json");
  EXPECT_EQ(saved.state.sessions, *store->sessions);
}

TEST_F(LinkTest, AHostThatCannotBeReachedIsExplainedWhenASessionStarts) {
  struct Case {
    std::string name;
    std::string socket;
    std::optional<std::filesystem::path> executable;
    std::string message;
    std::vector<std::string> paths;  // drawn as paths inside the message
  };
  const std::string longSocket = (dir / std::string(120, 'x')).string() + "/host.sock";
  const std::vector<Case> cases = {
      {"socket path too long",
       longSocket,
       hostProgram(),
       "The session host could not be started: the path to its socket is too long for Linux, which allows 107 "
       "bytes. Set VIZARIZE_VOVORUD_EZU to a shorter folder.\n\n" +
           longSocket,
       {longSocket}},
      {"no host program",
       socketPath().string(),
       dir / "missing" / "parlowen-host",
       std::string(StoreTexts::hostMissingMessage),
       {}},
      // The host would end at once, saying why where nobody reads it.
      {"a folder in the place of the host's lock",
       (dir / "locked" / "host.sock").string(),
       hostProgram(),
       "The session host could not be started: cannot open " + (dir / "locked" / "host.sock.lock").string() +
           ": Is a directory. Its lock must be a file Parlowen can open; remove what is in its place.",
       {(dir / "locked" / "host.sock.lock").string()}},
  };
  std::filesystem::create_directories(dir / "locked" / "host.sock.lock");
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    questions->alerts.clear();
    StoreContext made = context();
    made.socketPath = row.socket;
    made.hostExecutable = row.executable;
    store = SessionStore::create(made);
    store->loadState();
    store->linkToHost();
    EXPECT_FALSE(store->hostLink().linked());
    EXPECT_TRUE(store->hostLink().connectFailed());
    EXPECT_TRUE(questions->alerts.empty()) << "a failed connect alone tells nobody";

    store->newSession(dir.path().string(), std::nullopt, true);
    ASSERT_TRUE(waitForFolderReads());
    ASSERT_EQ(questions->alerts.size(), 1u);
    EXPECT_EQ(questions->alerts[0].message, row.message);
    EXPECT_EQ(questions->alerts[0].messagePaths, row.paths);
    EXPECT_TRUE(store->sessions->empty());
    EXPECT_FALSE(store->selectedId->has_value());
  }
}

TEST_F(LinkTest, ALostHostMarksEveryRecordExitedAndARestoreBringsThemBackOnANewHost) {
  linkedStore();
  const std::vector<Uuid> ids = startShells(3);
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) {
      return store->hostLink().sessions().contains(id) && store->hostLink().sessions().at(id).running;
    });
  }));
  store->disconnect({ids[0]});
  ASSERT_TRUE(waitFor([&] { return recordOf(ids[0]).state == SessionState::exited; }));
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
    for (SessionRecord& record : records) record.archived = true;
  });
  store->save();
  std::vector<SessionRecord> before = *store->sessions;

  const pid_t oldHost = *listeningPid(socketPath());
  ::kill(oldHost, SIGKILL);
  // The link asks off the main thread whether the host has gone.
  ASSERT_TRUE(waitFor([&] {
    return !store->hostLink().linked() &&
           std::all_of(store->sessions->begin(), store->sessions->end(),
                       [](const SessionRecord& record) { return record.state == SessionState::exited; });
  }));
  ASSERT_EQ(store->sessions->size(), 3u);
  for (SessionRecord& record : before) record.state = SessionState::exited;
  EXPECT_EQ(*store->sessions, before) << "only the states change";
  store->finishSaving();
  EXPECT_EQ(PersistedState::load(support() / "state.json").state.sessions, before);
  EXPECT_TRUE(std::none_of(store->hostLink().sessions().begin(), store->hostLink().sessions().end(),
                           [](const auto& entry) { return entry.second.running; }));

  store->restoreAndResume({ids.begin(), ids.end()});
  EXPECT_TRUE(questions->alerts.empty());
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) {
      return recordOf(id).state == SessionState::idle && store->hostLink().sessions().at(id).running;
    });
  }));
  noteHost();
  EXPECT_NE(*listeningPid(socketPath()), oldHost);
  EXPECT_TRUE(store->hostLink().resuming().empty());
  EXPECT_TRUE(store->hostLink().resumesWaitingForHost().empty());
  for (const Uuid& id : ids) EXPECT_FALSE(recordOf(id).isArchived());
}

TEST_F(LinkTest, AStartWaitingForAHelloThatNeverComesIsReported) {
  hostVariables["STAND_IN_HANG_UP"] = "1";
  hostExecutable = std::filesystem::path(PARLOWEN_FIXTURES_DIR) / "stand-in-host";
  makeStore();
  store->newSession(dir.path().string(), std::nullopt, true);
  ASSERT_TRUE(waitForFolderReads());
  EXPECT_TRUE(store->sessions->empty());
  ASSERT_TRUE(waitFor([&] { return !questions->alerts.empty(); }));
  EXPECT_EQ(questions->alerts[0].message, StoreTexts::hostMissingMessage);
  EXPECT_FALSE(store->hostLink().linked());
  EXPECT_FALSE(store->hostLink().startWaitsForHost());
  EXPECT_TRUE(store->sessions->empty());
}

// A host that is stopped (a debugger, a process stuck in the kernel) takes
// no connection. Neither its full queue nor its lost socket file holds the
// main loop up, and a start that waits for it is told it does not answer.
TEST_F(LinkTest, AStoppedHostNeverHoldsUpTheMainLoopAndAStartIsToldItDoesNotAnswer) {
  struct Case {
    const char* name;
    bool fillQueue;
    bool removeSocket;
    bool waitForHello;  // the connection was taken into the queue: no hello comes
  };
  const Case cases[] = {
      {"its queue is full", true, false, false},
      {"its socket file is gone", false, true, false},
      {"it took the connection into its queue", false, false, true},
  };
  int index = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    questions->alerts.clear();
    const std::filesystem::path hostSupport = dir / ("stopped-" + std::to_string(++index));
    std::filesystem::create_directories(hostSupport);
    HostProcess host(hostSupport);
    ASSERT_TRUE(host.waitUntilListening());
    ASSERT_EQ(::kill(host.pid(), SIGSTOP), 0);
    std::vector<UniqueFd> queued;
    if (row.fillQueue) queued = fillListenQueue(host.socketPath());
    if (row.removeSocket) std::filesystem::remove(host.socketPath());
    // A connect that waits for the host would wait this long, not for ever.
    const ContinueLater goOn(host.pid(), 8s);

    StoreContext made = context();
    made.socketPath = host.socketPath().string();
    store = SessionStore::create(made);
    store->loadState();
    EXPECT_LT(timeOf([&] { store->linkToHost(); }), 1s);
    store->newSession(dir.path().string(), std::nullopt, true);
    ASSERT_TRUE(waitForFolderReads());
    EXPECT_TRUE(store->sessions->empty()) << "the start waits for the host";
    if (row.waitForHello) clock->advance(SessionHostLink::helloWait);
    ASSERT_TRUE(waitFor([&] { return !questions->alerts.empty(); }, 30s));
    EXPECT_EQ(questions->alerts[0].message, StoreTexts::hostNotAnsweringMessage);
    EXPECT_TRUE(store->sessions->empty());
    EXPECT_FALSE(store->hostLink().startWaitsForHost());
    store.reset();
    ::kill(host.pid(), SIGCONT);
  }
}

TEST_F(LinkTest, AnOldHostWithNothingRunningIsReplacedWithoutAsking) {
  HostSessionInfo old{Uuid::random(), 0, dir.path().string(), false, 0};
  StandInHost standIn(support(), {{"STAND_IN_VERSION", "3"}, {"STAND_IN_SESSIONS", "[" + json(old) + "]"}});
  ASSERT_TRUE(standIn.waitUntilListening());
  makeStore();
  store->newSession(dir.path().string(), std::nullopt, true);
  ASSERT_TRUE(waitForFolderReads());
  EXPECT_TRUE(store->sessions->empty()) << "the start waits for the hello";

  ASSERT_TRUE(waitFor([&] { return store->sessions->size() == 1 && store->hostLink().version() == protocolVersion; }));
  noteHost();
  EXPECT_TRUE(standIn.waitForExit());
  EXPECT_TRUE(loggedShutdown(standInFrames()));
  EXPECT_TRUE(questions->chosen.empty());
  EXPECT_TRUE(questions->confirmed.empty());
  EXPECT_EQ(store->record(old.id), nullptr) << "the old host's sessions end with it";
  const Uuid id = newestId();
  ASSERT_TRUE(waitFor(
      [&] { return store->hostLink().sessions().contains(id) && store->hostLink().sessions().at(id).running; }));
  EXPECT_EQ(recordOf(id).state, SessionState::idle);
}

TEST_F(LinkTest, AnOldHostWithRunningSessionsIsKeptOrRestartedAsTheUserSays) {
  std::vector<HostSessionInfo> infos = {{Uuid::random(), 0, dir.path().string(), true, std::nullopt},
                                        {Uuid::random(), 0, dir.path().string(), true, std::nullopt}};
  StandInHost standIn(
      support(), {{"STAND_IN_VERSION", "3"}, {"STAND_IN_SESSIONS", "[" + json(infos[0]) + "," + json(infos[1]) + "]"}});
  ASSERT_TRUE(standIn.waitUntilListening());
  questions->chooseAnswers = {0};  // Keep
  makeStore();
  store->linkToHost();
  ASSERT_TRUE(waitFor([&] { return store->hostLink().version().has_value(); }));
  ASSERT_EQ(questions->chosen.size(), 1u);
  EXPECT_EQ(questions->chosen[0],
            "An older session host from a previous build is running 2 sessions. Keep using it until they end, or "
            "restart it and end them? / New sessions need the new host. / Keep Restart");
  ASSERT_EQ(store->sessions->size(), 2u);
  EXPECT_EQ(recordOf(infos[0].id).state, SessionState::unknown);

  const std::string question =
      "The session host from an earlier build can't start new sessions. / Restart it now? Its 2 running sessions "
      "will end. / Restart Host";
  questions->confirmAnswers = {false, true};
  store->newSession(dir.path().string(), std::nullopt, true);
  ASSERT_TRUE(waitForFolderReads());
  EXPECT_EQ(questions->confirmed, std::vector<std::string>{question});
  EXPECT_EQ(store->sessions->size(), 2u);
  EXPECT_FALSE(store->hostLink().replacingHost());
  EXPECT_FALSE(loggedShutdown(standInFrames()));

  store->newSession(dir.path().string(), "after restart", true);
  ASSERT_TRUE(waitForFolderReads());
  EXPECT_EQ(questions->confirmed.size(), 2u);
  EXPECT_TRUE(store->hostLink().replacingHost());
  ASSERT_TRUE(waitFor([&] { return store->sessions->size() == 3; }));
  noteHost();
  EXPECT_TRUE(standIn.waitForExit());
  EXPECT_TRUE(loggedShutdown(standInFrames()));
  EXPECT_EQ(recordOf(infos[0].id).state, SessionState::exited);
  EXPECT_EQ(recordOf(newestId()).name, "after restart");
  EXPECT_TRUE(waitFor([&] { return recordOf(newestId()).state == SessionState::idle; }));
}

TEST_F(LinkTest, ARestartAnsweredAfterTheOldHostWentConnectsAtOnce) {
  HostSessionInfo info{Uuid::random(), 0, dir.path().string(), true, std::nullopt};
  auto standIn = std::make_unique<StandInHost>(
      support(),
      std::map<std::string, std::string>{{"STAND_IN_VERSION", "3"}, {"STAND_IN_SESSIONS", "[" + json(info) + "]"}});
  ASSERT_TRUE(standIn->waitUntilListening());
  questions->chooseAnswers = {0};  // Keep
  makeStore();
  store->linkToHost();
  ASSERT_TRUE(waitFor([&] { return store->hostLink().version().has_value(); }));

  questions->confirmAnswers = {true};
  questions->whileAsked = [&] {
    ::kill(standIn->pid(), SIGKILL);
    EXPECT_TRUE(waitFor([&] { return !store->hostLink().linked(); }));
    standIn.reset();
  };
  store->newSession(dir.path().string(), std::nullopt, true);
  EXPECT_FALSE(loggedShutdown(standInFrames()));
  ASSERT_TRUE(waitFor([&] { return store->sessions->size() == 2; }));
  noteHost();
  EXPECT_TRUE(questions->alerts.empty());
  EXPECT_TRUE(waitFor([&] { return recordOf(newestId()).state == SessionState::idle; }));
}

TEST_F(LinkTest, AReplacementWhoseNewHostFailsReportsTheWaitingStart) {
  StandInHost standIn(support(), {{"STAND_IN_VERSION", "3"}});
  ASSERT_TRUE(standIn.waitUntilListening());
  hostExecutable = dir / "missing" / "parlowen-host";
  makeStore();
  store->newSession(dir.path().string(), std::nullopt, true);
  ASSERT_TRUE(waitFor([&] { return !questions->alerts.empty(); }));
  EXPECT_EQ(questions->alerts[0].message, StoreTexts::hostMissingMessage);
  EXPECT_TRUE(loggedShutdown(standInFrames()));
  EXPECT_TRUE(store->sessions->empty());
  EXPECT_FALSE(store->hostLink().linked());
  EXPECT_FALSE(store->hostLink().replacingHost());
  EXPECT_FALSE(store->hostLink().startWaitsForHost());
}

TEST_F(LinkTest, RepliesToAReplaysQueriesNeverReachTheSession) {
  auto host = std::make_unique<HostProcess>(support(), std::map<std::string, std::string>{{"HOME", home.path()}});
  ASSERT_TRUE(host->waitUntilListening());
  hostsMet.insert(host->pid());
  const Uuid id = Uuid::random();
  const std::filesystem::path typed = dir / "typed";
  {
    HostTestClient raw(socketPath().string());
    raw.send(ClientMessage::Hello{protocolVersion});
    ASSERT_TRUE(raw.waitFor(is<HostMessage::Hello>));
    raw.send(ClientMessage::Create{id, dir.path().string(), {}, {}, true, 80, 24});
    ASSERT_TRUE(raw.waitForOutput(id, "$ "));
    // The query lands in the ring; nobody answers it now.
    raw.send(ClientMessage::Input{id, toBytes("stty -echo; printf 'ask\\033[c'; cat > " + typed.string() + "\r")});
    ASSERT_TRUE(raw.waitForOutput(id, "ask\x1b[c"));
  }
  linkedStore();
  ASSERT_TRUE(waitFor([&] { return !factory->made.empty(); }));
  ParsingTerminal& terminal = terminalOf(id);
  ASSERT_TRUE(waitFor([&] { return !terminal.replaying(); }));
  EXPECT_NE(terminal.shown_text.find("ask\x1b[c"), std::string::npos);
  terminal.type("later\r");
  terminal.type("\x04");
  ASSERT_TRUE(waitFor([&] { return readFile(typed) == "later\n"; }, 5s)) << readFile(typed);

  // Output that is no replay still gets its answers.
  terminal.feed(ParsingTerminal::deviceAttributesQuery);
  std::string sent;
  terminal.onSend = [&](std::string_view bytes) { sent += bytes; };
  EXPECT_TRUE(waitFor([&] { return sent == ParsingTerminal::deviceAttributesAnswer; }, 2s));
}

TEST_F(LinkTest, AskingForTheHostAgainKeepsTheLinkThatIsThere) {
  FakeHost host(socketPath());
  makeStore();
  store->linkToHost();
  ASSERT_TRUE(host.accept());
  store->linkToHost();
  EXPECT_FALSE(host.anotherClientWaits()) << "kept while the hello is awaited";
  host.tell(HostMessage::Hello{protocolVersion, {}});
  ASSERT_TRUE(waitFor([&] { return store->hostLink().version().has_value(); }));
  store->linkToHost();
  EXPECT_FALSE(host.anotherClientWaits()) << "kept once linked";
  EXPECT_TRUE(host.flush(*store)) << "what the store sends goes on the first connection";
}

// Another client may take the host while this link still waits for its
// hello: that is a taken link too, not a host gone with its sessions.
TEST_F(LinkTest, ALinkTakenBeforeItsHelloKeepsTheStates) {
  FakeHost host(socketPath());
  makeStore();
  const SessionRecord record = makeRecord(dir.path().string(), dir.path().string(), true);
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) { records.push_back(record); });
  store->linkToHost();
  ASSERT_TRUE(host.accept());
  host.dropClient();
  ASSERT_TRUE(waitFor([&] { return *store->hostLinkTaken; })) << "taken for gone";
  EXPECT_EQ(recordOf(record.id).state, SessionState::idle) << "shown exited while it may run";
}

TEST_F(LinkTest, MessagesForUnknownSessionsAndHostErrors) {
  FakeHost host(socketPath());
  makeStore();
  ASSERT_TRUE(host.serve(*store, {}));
  const Uuid stranger = Uuid::random();
  host.tell(HostMessage::Output{stranger, toBytes("lost")});
  host.tell(HostMessage::Replay{stranger, toBytes("lost"), 80, 24});
  ASSERT_TRUE(host.started(*store, HostSessionInfo{stranger, 0, "/x", true, std::nullopt}));
  // The frames arrive in order: the output and the replay were handled first.
  EXPECT_TRUE(factory->made.empty()) << "no terminal for a session without a record";
  host.tell(HostMessage::Exited{stranger, 0});
  ASSERT_TRUE(waitFor([&] { return !store->hostLink().session(stranger)->running; }));
  EXPECT_TRUE(store->sessions->empty());

  host.tell(HostMessage::Error{"Unreadable message"});
  ASSERT_TRUE(waitFor([&] { return !questions->alerts.empty(); }));
  ASSERT_EQ(questions->alerts.size(), 1u);
  EXPECT_EQ(questions->alerts[0].message, "The session host reported: Unreadable message");
}

TEST_F(LinkTest, StartsAndExitsReadTogetherAreOneChangeAppliedInTheirOrder) {
  FakeHost host(socketPath());
  makeStore();
  constexpr std::size_t count = 30;
  const std::string folder = dir.path().string();
  std::vector<SessionRecord> records;
  std::vector<HostSessionInfo> running;
  for (std::size_t i = 0; i < count + 3; ++i) {
    records.push_back(makeRecord(folder, folder, true));
    running.push_back(HostSessionInfo{records.back().id, 0, folder, true, std::nullopt});
  }
  const Uuid restarted = records[count].id;    // ends and is started again
  const Uuid failing = records[count + 1].id;  // started again, says why it fails, and ends
  const Uuid resumed = records[count + 2].id;  // Restore & Resume waits for its end
  records[count].endNotice = "an earlier end";
  records[count + 2].archived = true;
  StoreProbe::write(store->sessions).set(records);
  ASSERT_TRUE(host.serve(*store, running));
  store->restoreAndResume({resumed});
  ASSERT_FALSE(recordOf(resumed).isArchived());

  // Every frame is in the socket before the store reads any of them.
  const ChangeCount changes(*store);
  for (std::size_t i = 0; i < count; ++i) host.tell(HostMessage::Exited{records[i].id, 0});
  host.tell(HostMessage::Exited{restarted, 0});
  host.tell(HostMessage::Started{HostSessionInfo{restarted, 0, folder, true, std::nullopt}});
  host.tell(HostMessage::Started{HostSessionInfo{failing, 0, folder, true, std::nullopt}});
  host.tell(HostMessage::Output{failing, toBytes("no such program")});
  host.tell(HostMessage::Exited{failing, 127});
  host.tell(HostMessage::Exited{resumed, 0});
  host.tell(HostMessage::Exited{Uuid::random(), 0});
  auto resumeSent = [&] {
    const std::vector<ClientMessage> sent = host.messages();
    return std::any_of(sent.begin(), sent.end(), [&](const ClientMessage& message) {
      const auto* create = std::get_if<ClientMessage::Create>(&message.value);
      return create != nullptr && create->id == resumed;
    });
  };
  ASSERT_TRUE(waitFor(resumeSent)) << "started again once its end was in";

  EXPECT_EQ(changes.passes(), 1);
  EXPECT_EQ(changes.saves(), 1u);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(recordOf(records[i].id).state, SessionState::exited) << i;
  EXPECT_EQ(recordOf(restarted).state, SessionState::idle) << "its start came after its end";
  EXPECT_FALSE(recordOf(restarted).endNotice.has_value()) << "its new start clears the old notice";
  EXPECT_EQ(recordOf(failing).state, SessionState::exited);
  EXPECT_EQ(recordOf(failing).endNotice, "no such program");
  EXPECT_EQ(recordOf(resumed).state, SessionState::exited);
  EXPECT_EQ(store->sessions->size(), records.size()) << "no record for a stranger's end";
  store->finishSaving();
  EXPECT_EQ(PersistedState::load(support() / "state.json").state.sessions, *store->sessions);
}

// The exits read before the loss are one change with it; whether the host
// has gone is asked off the main thread, and its answer is a second.
TEST_F(LinkTest, ExitsReadBeforeALossKeepTheirNoticesAndAGoneHostEndsTheRest) {
  FakeHost host(socketPath());
  makeStore();
  const std::string folder = dir.path().string();
  const SessionRecord shown = makeRecord(folder, folder, true);
  const SessionRecord other = makeRecord(folder, folder, true);
  StoreProbe::write(store->sessions).set({shown, other});
  ASSERT_TRUE(host.serve(*store, {}));
  ASSERT_TRUE(host.started(*store, HostSessionInfo{shown.id, 0, folder, true, std::nullopt}));
  ASSERT_TRUE(host.started(*store, HostSessionInfo{other.id, 0, folder, true, std::nullopt}));
  ASSERT_TRUE(waitFor([&] { return recordOf(other.id).state == SessionState::idle; }));

  const ChangeCount changes(*store);
  host.tell(HostMessage::Output{shown.id, toBytes("bye")});
  host.tell(HostMessage::Exited{shown.id, 1});
  host.close();
  ASSERT_TRUE(waitFor([&] { return !store->hostLink().linked(); }));
  EXPECT_EQ(recordOf(shown.id).endNotice, "bye");
  EXPECT_EQ(recordOf(shown.id).state, SessionState::exited);
  EXPECT_TRUE(waitFor([&] { return recordOf(other.id).state == SessionState::exited; }));
  EXPECT_EQ(changes.passes(), 2);
  EXPECT_EQ(changes.saves(), 2u);
}

TEST_F(LinkTest, AnExitReadJustBeforeTheAppEndsIsSaved) {
  FakeHost host(socketPath());
  makeStore();
  const std::string folder = dir.path().string();
  const SessionRecord shell = makeRecord(folder, folder, true);
  StoreProbe::write(store->sessions).set({shell});
  ASSERT_TRUE(host.serve(*store, {}));
  ASSERT_TRUE(host.started(*store, HostSessionInfo{shell.id, 0, folder, true, std::nullopt}));
  ASSERT_TRUE(waitFor([&] { return recordOf(shell.id).state == SessionState::idle; }));

  host.tell(HostMessage::Output{shell.id, toBytes("bye")});
  host.tell(HostMessage::Exited{shell.id, 1});
  // One turn at a time, stopping at the one that read the exit: the records
  // take it on a later turn, which an ending app never runs.
  ASSERT_TRUE(waitFor([&] { return !store->hostLink().session(shell.id)->running; }));
  store->finishSaving();
  const std::vector<SessionRecord> saved = PersistedState::load(support() / "state.json").state.sessions;
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].state, SessionState::exited);
  EXPECT_EQ(saved[0].endNotice, "bye");
}

TEST_F(LinkTest, AHelloTellingOfManySessionsIsOneChange) {
  FakeHost host(socketPath());
  makeStore();
  const std::string folder = dir.path().string();
  const SessionRecord gone = makeRecord(folder, folder, true);
  StoreProbe::write(store->sessions).set({gone});
  std::vector<HostSessionInfo> unknown;
  for (int i = 0; i < 20; ++i) unknown.push_back(HostSessionInfo{Uuid::random(), 0, folder, true, std::nullopt});

  const ChangeCount changes(*store);
  ASSERT_TRUE(host.serve(*store, unknown));
  EXPECT_EQ(store->sessions->size(), 21u);
  EXPECT_EQ(recordOf(gone.id).state, SessionState::exited) << "the host no longer runs it";
  EXPECT_EQ(recordOf(unknown.back().id).state, SessionState::unknown);
  EXPECT_EQ(changes.passes(), 1);
  EXPECT_EQ(changes.saves(), 1u);
}

// Fault: when another client took the host (it serves its newest client:
// a second app, a host's start-up probe), the store marked every running
// session exited, saved that, and never linked again, while the sessions
// ran on in the host. Now they keep their states, the store says the link
// was taken, and links again: after 1 s, then after waits that double each
// time the host is taken again soon, so two clients never fight in a loop.
TEST_F(LinkTest, ALinkTakenByAnotherClientKeepsTheStatesAndLinksAgainWithGrowingWaits) {
  linkedStore();
  const std::vector<Uuid> ids = startShells(2);
  ASSERT_EQ(ids.size(), 2u);
  const auto allIdleAndRunning = [&] {
    return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) {
      return recordOf(id).state == SessionState::idle && store->runningInHost(id);
    });
  };
  ASSERT_TRUE(waitFor(allIdleAndRunning));
  const auto savedStates = [&] {
    store->finishSaving();
    std::vector<SessionState> states;
    for (const SessionRecord& record : PersistedState::load(support() / "state.json").state.sessions) {
      states.push_back(record.state);
    }
    return states;
  };
  const std::vector<SessionState> idle(ids.size(), SessionState::idle);

  struct Taking {
    const char* what;
    Seconds wait;  // how long the store waits before it links again
  };
  for (const Taking& row : {Taking{"first taken", 1s}, Taking{"taken again soon", 2s}, Taking{"and again", 4s}}) {
    SCOPED_TRACE(row.what);
    auto other = std::make_unique<HostTestClient>(socketPath().string());
    other->send(ClientMessage::Hello{protocolVersion});
    ASSERT_TRUE(other->waitFor(is<HostMessage::Hello>));
    ASSERT_TRUE(waitFor([&] { return !store->hostLink().linked() && *store->hostLinkTaken; }))
        << "the window is not told";
    for (const Uuid& id : ids) EXPECT_EQ(recordOf(id).state, SessionState::idle) << "shown exited while it runs";
    EXPECT_EQ(savedStates(), idle) << "saved exited while it runs";

    clock->advance(row.wait - 0.5s);
    EXPECT_FALSE(store->hostLink().linked()) << "linked again before its wait";
    clock->advance(0.5s);
    ASSERT_TRUE(waitFor([&] { return store->hostLink().version().has_value(); })) << "not linked again";
    EXPECT_FALSE(*store->hostLinkTaken);
    ASSERT_TRUE(waitFor(allIdleAndRunning));
    EXPECT_TRUE(questions->alerts.empty());
  }
  // A link that held for a while starts the waits again from the first.
  clock->advance(SessionHostLink::relinkSettled);
  HostTestClient last(socketPath().string());
  last.send(ClientMessage::Hello{protocolVersion});
  ASSERT_TRUE(last.waitFor(is<HostMessage::Hello>));
  ASSERT_TRUE(waitFor([&] { return !store->hostLink().linked() && *store->hostLinkTaken; }));
  clock->advance(SessionHostLink::relinkFirst);
  EXPECT_TRUE(waitFor([&] { return store->hostLink().version().has_value(); }));
}

// The host the store reached is killed with its sessions and a new one
// started on the same folder, at each moment the link waits: while linked
// (the check after the loss), while it waits for a hello, and during the
// wait before it links again, first and grown to 16 s. The sessions show
// ended at once, not when the link is next made, and the window no longer
// says they keep running; a new start then reaches the new host.
TEST_F(LinkTest, AHostReplacedAtAnyMomentOfTheLinkEndsItsSessionsAtOnce) {
  struct Case {
    const char* what;
    int takes;          // how often another client took the link before
    bool helloAwaited;  // the store linked again into the stopped host's queue
  };
  const std::vector<Case> cases = {
      {"while linked", 0, false},
      {"while the link waits for the hello", 1, true},
      {"during the first wait to link again", 1, false},
      {"during a wait to link again grown to 16 s", 5, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    linkedStore();
    const std::vector<Uuid> ids = startShells(2);
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_TRUE(waitFor(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) { return store->runningInHost(id); }); }));
    const pid_t oldHost = *listeningPid(socketPath());

    std::unique_ptr<HostTestClient> other;
    Seconds wait = SessionHostLink::relinkFirst;
    for (int take = 1; take <= row.takes; ++take) {
      other = std::make_unique<HostTestClient>(socketPath().string());
      other->send(ClientMessage::Hello{protocolVersion});
      ASSERT_TRUE(other->waitFor(is<HostMessage::Hello>));
      ASSERT_TRUE(waitFor([&] { return !store->hostLink().linked() && *store->hostLinkTaken; }));
      if (take == row.takes) break;
      clock->advance(wait);
      wait = wait * 2;
      ASSERT_TRUE(waitFor([&] { return store->hostLink().version().has_value(); })) << "not linked again";
    }
    if (row.takes == 5) {
      clock->advance(15s);
      ASSERT_FALSE(store->hostLink().linked()) << "the wait is 16 s";
    }
    if (row.helloAwaited) {
      ASSERT_EQ(::kill(oldHost, SIGSTOP), 0);
      clock->advance(wait);
      ASSERT_TRUE(waitFor([&] { return store->hostLink().connected(); }));
      ASSERT_FALSE(store->hostLink().version());
    }

    // Killed, and a new host listening, before the store's loop runs again.
    ASSERT_EQ(::kill(oldHost, SIGKILL), 0);
    const auto lockFreed = [&] { return !FileLock::heldAt(socketPath().string() + ".lock"); };
    ASSERT_TRUE(waitUntil(lockFreed)) << "the killed host's lock was never let go";
    HostProcess newHost(support(), {{"HOME", home.path().string()}});
    ASSERT_TRUE(newHost.waitUntilListening());
    hostsMet.insert(newHost.pid());

    const auto replaced = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] {
      return std::all_of(ids.begin(), ids.end(),
                         [&](const Uuid& id) { return recordOf(id).state == SessionState::exited; });
    })) << "shown running after their host ended";
    std::printf("%s: ended sessions shown ended %.3f s after the host was replaced\n", row.what,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - replaced).count());
    EXPECT_FALSE(*store->hostLinkTaken) << "the window still says they keep running";
    store->finishSaving();
    for (const SessionRecord& record : PersistedState::load(support() / "state.json").state.sessions) {
      EXPECT_EQ(record.state, SessionState::exited);
    }

    // The start waits for the new host's hello, then makes its record.
    store->newSession(dir.path().string(), "after", true);
    EXPECT_TRUE(waitFor([&] { return store->sessions->size() == 3 && store->runningInHost(newestId()); }))
        << "the new host was not reached";
    EXPECT_EQ(listeningPid(socketPath()), newHost.pid());
    other.reset();
    endEverything();
    store.reset();
    std::filesystem::remove(support() / "state.json");
  }
}

// The store's socket a link to the socket of a host in another folder: when
// another client takes the link, the host is looked for where the socket
// really is, and its running sessions are kept, not saved as ended.
TEST_F(LinkTest, ALinkTakenFromAHostReachedThroughALinkedSocketKeepsItsSessions) {
  const std::filesystem::path elsewhere = dir / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  HostProcess host(elsewhere, {{"HOME", home.path().string()}});
  ASSERT_TRUE(host.waitUntilListening());
  hostsMet.insert(host.pid());
  std::filesystem::create_symlink(elsewhere / "host.sock", socketPath());
  linkedStore();
  const std::vector<Uuid> ids = startShells(2);
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_TRUE(waitFor(
      [&] { return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) { return store->runningInHost(id); }); }));

  HostTestClient other(socketPath().string());
  other.send(ClientMessage::Hello{protocolVersion});
  ASSERT_TRUE(other.waitFor(is<HostMessage::Hello>));
  ASSERT_TRUE(waitFor([&] { return *store->hostLinkTaken; })) << "taken for gone";
  store->finishSaving();
  for (const SessionRecord& record : PersistedState::load(support() / "state.json").state.sessions) {
    EXPECT_EQ(record.state, SessionState::idle) << "saved ended while it runs";
  }
  for (const Uuid& id : ids) EXPECT_EQ(recordOf(id).state, SessionState::idle);
}

// The host's hello and the replays after it are handed to the store a few
// at a time, over turns of the main loop between which the window draws,
// here because each terminal's feed takes 2 ms. At each moment of such an
// adoption, with the real host's shells: left alone every session comes in
// running with its replay; a command acts on the records in line with the
// host; a lost host ends them all; an app that ends saves none of them
// exited; and a link taken by another client keeps their states and takes
// them over again, once each.
TEST_F(LinkTest, AnAdoptionHandedOverInTurnsHoldsAtEveryMoment) {
  constexpr std::size_t shells = 12;
  struct Moment {
    const char* name;
    std::function<void(const std::vector<Uuid>&)> act;
    std::function<void(const std::vector<Uuid>&)> expect;
  };
  const auto allRunning = [this](const std::vector<Uuid>& ids) {
    return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) {
      const SessionRecord* record = store->record(id);
      return record != nullptr && record->state != SessionState::exited && store->runningInHost(id);
    });
  };
  const auto everyReplayShown = [this](const std::vector<Uuid>& ids) {
    return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) {
      const auto terminal = std::static_pointer_cast<ParsingTerminal>(StoreProbe::terminal(*store, id));
      return terminal && terminal->shown_text.find("$ ") != std::string::npos;
    });
  };
  const auto adopted = [=, this](const std::vector<Uuid>& ids) {
    EXPECT_TRUE(waitFor([&] { return allRunning(ids) && everyReplayShown(ids); }));
    EXPECT_EQ(store->sessions->size(), ids.size());
    EXPECT_TRUE(questions->alerts.empty());
  };
  const std::vector<Moment> moments = {
      {"left alone", [](const std::vector<Uuid>&) {}, adopted},
      {"a command",
       [=, this](const std::vector<Uuid>& ids) {
         store->select(ids.back());
         EXPECT_TRUE(allRunning(ids)) << "the command saw records out of line with the host";
       },
       [=, this](const std::vector<Uuid>& ids) {
         EXPECT_EQ(*store->selectedId, ids.back());
         adopted(ids);
       }},
      {"the host is lost",
       [this](const std::vector<Uuid>&) {
         const std::optional<pid_t> host = listeningPid(socketPath());
         ASSERT_TRUE(host);
         ::kill(*host, SIGKILL);
       },
       [this](const std::vector<Uuid>& ids) {
         EXPECT_TRUE(waitFor([&] {
           return !store->hostLink().linked() && std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) {
             return recordOf(id).state == SessionState::exited;
           });
         })) << "a session of the gone host still shows running";
         EXPECT_EQ(store->sessions->size(), ids.size());
       }},
      {"the app ends", [this](const std::vector<Uuid>&) { store->finishSaving(); },
       [this](const std::vector<Uuid>& ids) {
         const std::vector<SessionRecord> saved = PersistedState::load(support() / "state.json").state.sessions;
         ASSERT_EQ(saved.size(), ids.size()) << "a session was lost";
         for (const SessionRecord& record : saved) {
           EXPECT_NE(record.state, SessionState::exited) << "saved as ended while the host runs it";
         }
       }},
      {"another client takes the host",
       [this](const std::vector<Uuid>&) {
         HostTestClient other(socketPath().string());
         other.send(ClientMessage::Hello{protocolVersion});
         ASSERT_TRUE(other.waitFor(is<HostMessage::Hello>));
         ASSERT_TRUE(waitFor([&] { return !store->hostLink().linked() && *store->hostLinkTaken; }));
       },
       [=, this](const std::vector<Uuid>& ids) {
         for (const Uuid& id : ids) EXPECT_NE(recordOf(id).state, SessionState::exited);
         const std::size_t terminals = factory->made.size();
         clock->advance(SessionHostLink::relinkFirst);
         ASSERT_TRUE(waitFor([&] { return store->hostLink().version().has_value(); })) << "not linked again";
         adopted(ids);
         EXPECT_EQ(factory->made.size(), terminals + (ids.size() - terminals)) << "a terminal made twice";
       }},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    linkedStore();
    const std::vector<Uuid> ids = startShells(static_cast<int>(shells));
    ASSERT_EQ(ids.size(), shells);
    ASSERT_TRUE(waitFor([&] { return allRunning(ids) && everyReplayShown(ids); }));
    store->finishSaving();
    noteHost();
    store.reset();
    factory->made.clear();
    factory->feedCost = 2ms;

    makeStore();
    store->linkToHost();
    ASSERT_TRUE(waitFor([&] {
      const std::size_t made = StoreProbe::terminalCount(*store);
      return store->hostLink().version().has_value() && made > 0 && made < shells;
    })) << "the replays did not come over several turns";
    moment.act(ids);
    if (!HasFatalFailure()) moment.expect(ids);
    factory->feedCost = {};
    endEverything();
    std::filesystem::remove(support() / "state.json");
    factory->made.clear();
    if (HasFatalFailure()) return;
  }
}

// A burst of the host's messages read at once is handed over in turns;
// the exit of a session read behind the rest of it reaches the records
// before any command of the user, and before the last save of an app that
// ends, with why it ended: Resume finds it ended and starts it again, and
// it is saved ended. What came before it in the burst comes first.
TEST_F(LinkTest, AnExitReadBehindABurstReachesTheRecordsBeforeACommandOrTheLastSave) {
  constexpr int outputs = 30;
  for (const bool ending : {false, true}) {
    SCOPED_TRACE(ending ? "the app ends" : "Resume");
    FakeHost host(socketPath());
    makeStore();
    const std::string folder = dir.path().string();
    const SessionRecord shell = makeRecord(folder, folder, true);
    const SessionRecord busy = makeRecord(folder, folder, true);
    StoreProbe::write(store->sessions).set({shell, busy});
    ASSERT_TRUE(host.serve(*store, {HostSessionInfo{busy.id, 0, folder, true, std::nullopt}}));
    ASSERT_TRUE(host.started(*store, HostSessionInfo{shell.id, 0, folder, true, std::nullopt}));
    factory->feedCost = 1ms;
    ParsingTerminal& busyTerminal = *std::static_pointer_cast<ParsingTerminal>(store->terminalView(busy.id));
    for (int n = 0; n < outputs; ++n) host.tell(HostMessage::Output{busy.id, toBytes("x")});
    host.tell(HostMessage::Output{shell.id, toBytes("bye")});
    host.tell(HostMessage::Exited{shell.id, 0});
    ASSERT_TRUE(waitFor([&] { return busyTerminal.feeds > 0; }));
    ASSERT_TRUE(store->hostLink().session(shell.id)->running) << "the burst came in one turn";

    if (ending) {
      store->finishSaving();
      const std::vector<SessionRecord> saved = PersistedState::load(support() / "state.json").state.sessions;
      ASSERT_EQ(saved.size(), 2u);
      EXPECT_EQ(saved[0].state, SessionState::exited);
      EXPECT_EQ(saved[0].endNotice, "bye");
      EXPECT_NE(saved[1].state, SessionState::exited) << "saved as ended while the host runs it";
    } else {
      store->resumeIfExited(shell.id);
      EXPECT_EQ(busyTerminal.feeds, outputs) << "what came first in the burst did not";
      ASSERT_TRUE(waitFor([&] {
        const std::vector<ClientMessage> sent = host.messages();
        return std::any_of(sent.begin(), sent.end(), [&](const ClientMessage& message) {
          const auto* create = std::get_if<ClientMessage::Create>(&message.value);
          return create != nullptr && create->id == shell.id;
        });
      })) << "the ended shell was not started again";
    }
    factory->feedCost = {};
    store.reset();
    std::filesystem::remove(support() / "state.json");
  }
}
