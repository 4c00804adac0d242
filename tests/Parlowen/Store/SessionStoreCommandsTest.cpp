// Test label: link
// The user's session and project commands: the questions they ask, what they
// change, and what they leave alone when the user cancels or the session
// went meanwhile.
#include "LinkFixture.h"

#include "StoreProbe.h"
#include "agent/ProcessFacts.h"

using namespace std::chrono_literals;

namespace {

SessionRecord agentIn(const std::string& root, SessionState state) { return makeRecord(root, root, false, state); }

}  // namespace

// Two real shells are started through the linked host so that one of them can run a job while the
// other waits at its prompt.
TEST_F(LinkTest, ADisconnectAsksOnlyWhenSomethingStillRuns) {
  linkedStore();
  store->newSession(dir.path().string(), std::nullopt, true);
  ASSERT_TRUE(waitForFolderReads());
  const Uuid busyShell = newestId();
  store->newSession(dir.path().string(), std::nullopt, true);
  ASSERT_TRUE(waitForFolderReads());
  const Uuid quietShell = newestId();
  // Typing before each shell is known to the host and shows a prompt could lose the command or see
  // no job, so the test waits for both first.
  ASSERT_TRUE(waitFor([&] {
    return store->hostLink().sessions().contains(busyShell) && store->hostLink().sessions().contains(quietShell) &&
           terminalOf(busyShell).shown_text.find("$ ") != std::string::npos &&
           terminalOf(quietShell).shown_text.find("$ ") != std::string::npos;
  }));
  // sleep 30 keeps a foreground job alive through every row below; the \r is the Return that
  // submits it.
  terminalOf(busyShell).type("sleep 30\r");
  const std::int32_t shellPid = store->hostLink().sessions().at(busyShell).pid;
  // The question names the running job, so the test waits until ProcessFacts reports sleep for the
  // shell's pid; checking earlier would find no job and no question.
  ASSERT_TRUE(waitFor([&] { return ProcessFacts::runningJob(shellPid) == "sleep"; }));
  const SessionRecord working = agentIn(dir.path().string(), SessionState::working);
  const SessionRecord background = agentIn(dir.path().string(), SessionState::background);
  const SessionRecord idle = agentIn(dir.path().string(), SessionState::idle);
  const SessionRecord exited = agentIn(dir.path().string(), SessionState::exited);
  // These four agent records go only into the store's list with no host session behind them, so
  // only their state decides whether something counts as running.
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
    for (const SessionRecord& record : {working, background, idle, exited}) records.push_back(record);
  });

  // One row per selection: the picked ids, whether the command archives or only disconnects, and
  // the exact question expected, or nullopt when none may be asked.
  struct Case {
    std::string name;
    std::set<Uuid> ids;
    bool archive;
    std::optional<std::string> question;
  };
  // By these rows, working and background agents and a shell with a job count as running, while
  // idle and exited agents, a quiet shell and unknown ids do not. In "two of them" only background
  // and busyShell count, giving 2. A single running session is named (Claude or the job), and the
  // verb follows the archive flag.
  const std::vector<Case> cases = {
      {"idle and exited agents, a shell alone", {idle.id, exited.id, quietShell}, true, std::nullopt},
      {"a working agent",
       {working.id},
       false,
       "Disconnect anyway? / Claude is still running in a session you picked. / Disconnect"},
      {"a job in a shell",
       {busyShell},
       true,
       "Archive anyway? / sleep is still running in a session you picked. / Archive"},
      {"two of them",
       {background.id, busyShell, idle.id},
       false,
       "Disconnect anyway? / Something is still running in 2 sessions you picked. / Disconnect"},
      {"unknown ids", {Uuid::random()}, true, std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row starts with no recorded questions and Cancel queued as the answer, so any row that
    // asks is declined.
    questions->confirmed.clear();
    questions->confirmAnswers = {false};
    // The records as they were before the call; after a cancelled question the list must compare
    // equal to this.
    const std::vector<SessionRecord> before = *store->sessions;
    store->requestDisconnect(row.ids, row.archive);
    if (row.question) {
      EXPECT_EQ(questions->confirmed, std::vector<std::string>{*row.question});
      EXPECT_EQ(*store->sessions, before) << "Cancel changes nothing";
    } else {
      EXPECT_TRUE(questions->confirmed.empty());
    }
  }
  // Confirmed, the job's session ends and stays listed.
  questions->confirmAnswers = {true};
  store->requestDisconnect({busyShell}, false);
  // The session ends only when the host reports back, so the state is polled rather than checked
  // at once.
  ASSERT_TRUE(waitFor([&] { return recordOf(busyShell).state == SessionState::exited; }));
  EXPECT_FALSE(recordOf(busyShell).isArchived());
}

TEST_F(LinkTest, ArchivingTheSelectedSessionMovesToTheNextVisibleOne) {
  makeStore();
  const std::string root = dir.path().string();
  // Order a, b, c, d, e: c needs the user and e is finished, and the test treats both as unread,
  // so moving on from b passes over them.
  std::vector<SessionRecord> records = {agentIn(root, SessionState::idle), agentIn(root, SessionState::idle),
                                        agentIn(root, SessionState::needsYou), agentIn(root, SessionState::idle),
                                        agentIn(root, SessionState::finished)};
  StoreProbe::write(store->sessions).set(records);
  std::vector<Uuid> order;
  for (const SessionRecord& record : records) order.push_back(record.id);
  // The visible order is what the store measures "next" against.
  store->setVisibleRows(order);
  const Uuid a = records[0].id, b = records[1].id, c = records[2].id, d = records[3].id, e = records[4].id;
  // The reference is taken before archiving because the store drops its own handle for b, and the
  // test then reads how often it was detached.
  ParsingTerminal& terminal = terminalOf(b);

  store->select(b);
  // Moving the clock on 60 seconds makes the archive time differ from the creation time, so
  // lastActivity can be compared with clock->now().
  clock->advance(Seconds(60));
  // From b the next visible rows are c and then d; c is unread and skipped, so d becomes selected.
  store->requestDisconnect({b}, true);
  EXPECT_EQ(*store->selectedId, d) << "past the unread one";
  EXPECT_TRUE(recordOf(b).isArchived());
  EXPECT_EQ(recordOf(b).lastActivity, clock->now());
  // Archiving removes b's terminal from the store and detaches it exactly once.
  EXPECT_FALSE(StoreProbe::terminal(*store, b));
  EXPECT_EQ(terminal.detached, 1);
  // Pending writes are flushed so the state file can be loaded and compared with the records in
  // memory.
  store->finishSaving();
  EXPECT_EQ(PersistedState::load(support() / "state.json").state.sessions, *store->sessions);

  store->setVisibleRows({a, c, d, e});
  // a is not the selected session, so archiving it leaves d selected.
  store->requestDisconnect({a}, true);
  EXPECT_EQ(*store->selectedId, d) << "archiving another session keeps the selection";
  store->setVisibleRows({c, d, e});

  // With d archived, only c and e remain visible, both skipped as unread, so the selection becomes
  // empty.
  store->requestDisconnect({d}, true);
  EXPECT_FALSE(store->selectedId->has_value()) << "only unread ones are left";
}

TEST_F(LinkTest, RemovingAProjectClosesTheSessionsStartedWhileItAsked) {
  const std::filesystem::path root = dir / "proj";
  makeRepo(root);
  linkToStandIn();
  store->newSession(root.string(), std::nullopt, false);
  ASSERT_TRUE(waitForFolderReads());
  // Making proj the active project lets the test check that removing it clears the active root.
  StoreProbe::write(store->activeRepoRoot).set(root.string());
  const Uuid first = newestId();
  std::optional<Uuid> during;
  questions->confirmAnswers = {true};
  // whileAsked runs while the confirmation is open, so a second session starts in proj between the
  // question and its answer.
  questions->whileAsked = [&] {
    store->newSession(root.string(), std::nullopt, true);
    ASSERT_TRUE(waitForFolderReads());
    during = newestId();
  };
  store->removeRepo(root.string());
  questions->whileAsked = nullptr;
  // The question counts only the one session that existed when it was asked, yet both sessions are
  // removed below.
  EXPECT_EQ(questions->confirmed, std::vector<std::string>{"Remove proj? / This closes its 1 sessions. / Remove"});
  ASSERT_TRUE(during);
  EXPECT_NE(*during, first);
  EXPECT_TRUE(store->sessions->empty());
  EXPECT_TRUE(store->repos->empty());
  EXPECT_FALSE(store->activeRepoRoot->has_value());
  // Each removed session is closed on the host with a "close" frame: one for the first session and
  // one for the session started during the question.
  EXPECT_TRUE(waitFor([&] {
    std::size_t closes = 0;
    for (const std::string& line : standInFrames()) closes += line.find("\"close\"") != std::string::npos;
    return closes == 2;
  }));

  // A project without sessions goes without a question.
  store->ensureRepo(RepoLocation{"/elsewhere", "elsewhere", "main"});
  questions->confirmed.clear();
  // /elsewhere has no sessions, so removal needs no confirmation.
  store->removeRepo("/elsewhere");
  EXPECT_TRUE(questions->confirmed.empty());
  EXPECT_TRUE(store->repos->empty());
}

TEST_F(LinkTest, RenamingTrimsAndStoresNothingForASessionThatWent) {
  makeStore();
  SessionRecord record = agentIn(dir.path().string(), SessionState::idle);
  record.name = "auto name";
  // The record carries an automatic name so the question can offer it alongside the custom one.
  StoreProbe::write(store->sessions).set({record});
  struct Case {
    std::optional<std::string> answer;
    std::optional<std::string> customName;
  };
  // Each row is an answer and the customName it should leave. Spaces and tabs are trimmed ("
  // mine\t" gives "mine"), a blank answer clears the custom name, and a newline is not trimmed, so
  // "a\n" stays as typed.
  const std::vector<Case> cases = {{"  mine\t", "mine"}, {" \t", std::nullopt}, {"a\n", "a\n"}};
  for (const Case& row : cases) {
    // customName is reset to "old" before each row so every question starts from the same current
    // name.
    store->updateRecord(record.id, [](SessionRecord& changed) { changed.customName = "old"; });
    questions->textAnswers = {row.answer};
    store->rename(record.id);
    EXPECT_EQ(recordOf(record.id).customName, row.customName);
  }
  ASSERT_EQ(questions->asked.size(), 3u);
  // The first question carries its title, hint and button, the current custom name "old", and the
  // automatic name.
  EXPECT_EQ(questions->asked[0], (TextQuestion{"Rename session", "Leave it empty to use Claude's own title again.",
                                               "Rename", "old", "auto name"}));
  // A nullopt answer is Cancel, which must leave the previous custom name in place.
  questions->textAnswers = {std::nullopt};
  store->rename(record.id);
  EXPECT_EQ(recordOf(record.id).customName, "a\n") << "Cancel keeps it";

  questions->textAnswers = {"new name"};
  // The session is closed while the rename question is open, so the answer finds no record and
  // nothing is written back to the list or the file.
  questions->whileAsked = [&] { store->close(record.id); };
  store->rename(record.id);
  EXPECT_TRUE(store->sessions->empty());
  store->finishSaving();
  EXPECT_TRUE(PersistedState::load(support() / "state.json").state.sessions.empty());
}

TEST_F(LinkTest, FlagsDoneMuteAndFontSizeFollowTheirRules) {
  makeStore();
  SessionRecord record = agentIn(dir.path().string(), SessionState::idle);
  StoreProbe::write(store->sessions).set({record});
  const Uuid id = record.id;
  struct Step {
    std::string name;
    std::function<void()> act;
    std::optional<bool> flagged;
    std::optional<bool> done;
    bool muted;
  };
  // The steps show the rules: done clears the flag, undone does not bring it back, mute is
  // independent of both, and an unknown id changes nothing. Unset flags read as nullopt, not
  // false.
  const std::vector<Step> steps = {
      {"flag", [&] { store->toggleFlag(id); }, true, std::nullopt, false},
      {"done clears the flag", [&] { store->toggleDone(id); }, std::nullopt, true, false},
      {"undone leaves the flag off", [&] { store->toggleDone(id); }, std::nullopt, std::nullopt, false},
      {"flag again", [&] { store->toggleFlag(id); }, true, std::nullopt, false},
      {"unflag", [&] { store->toggleFlag(id); }, std::nullopt, std::nullopt, false},
      {"mute", [&] { store->toggleMute(id); }, std::nullopt, std::nullopt, true},
      {"unknown id", [&] { store->toggleFlag(Uuid::random()); }, std::nullopt, std::nullopt, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(recordOf(id).flagged, step.flagged);
    EXPECT_EQ(recordOf(id).done, step.done);
    EXPECT_EQ(recordOf(id).muted, step.muted);
    // Saving and reloading after each step checks that the file matches the records after every
    // toggle, not only at the end.
    store->finishSaving();
    EXPECT_EQ(PersistedState::load(support() / "state.json").state.sessions, *store->sessions);
  }

  ParsingTerminal& terminal = terminalOf(id);
  struct Size {
    double from;
    double step;
    double to;
  };
  // Rows are from, step and expected size, clamped to 9 through 28. For example, 28 + 1 stays 28,
  // 27.5 + 1 = 28.5 gives 28, and 9.5 - 1 = 8.5 gives 9.
  for (const Size& size : std::vector<Size>{{13, 1, 14}, {28, 1, 28}, {9, -1, 9}, {27.5, 1, 28}, {9.5, -1, 9}}) {
    StoreProbe::write(store->fontSize).set(size.from);
    store->changeFontSize(size.step);
    EXPECT_EQ(*store->fontSize, size.to) << size.from << " by " << size.step;
  }
  // The last row leaves the size at 9, and the session's terminal follows it.
  EXPECT_EQ(terminal.fontSize, 9) << "applied to the terminals";
}

TEST_F(LinkTest, ProjectAndSessionHelpersActOnWhatTheyName) {
  makeStore();
  const std::filesystem::path root = dir / "proj";
  makeRepo(root);
  std::filesystem::create_directories(root / "sub");
  // The folder picked is a subfolder; the project is recorded at the repository root that contains
  // it.
  questions->folder = (root / "sub").string();
  store->chooseRepoFolder();
  EXPECT_EQ(questions->folderTitles, std::vector<std::string>{"Add Project"});
  // Finding the project's location is asynchronous, so the test waits before inspecting the list.
  ASSERT_TRUE(waitForLocations());
  ASSERT_EQ(store->repos->size(), 1u);
  EXPECT_EQ(store->repos->front().root, root.string());
  EXPECT_EQ(*store->activeRepoRoot, root.string());

  store->setColor(root.string(), 7);
  EXPECT_EQ(store->repos->front().colorIndex, 7);
  // A colour for an unknown root is ignored and adds no project.
  store->setColor("/nowhere", 3);
  EXPECT_EQ(store->repos->size(), 1u);

  SessionRecord waiting = agentIn(root.string(), SessionState::needsYou);
  SessionRecord archivedWaiting = agentIn(root.string(), SessionState::needsYou);
  archivedWaiting.archived = true;
  StoreProbe::write(store->sessions).set({waiting, archivedWaiting, agentIn(root.string(), SessionState::idle)});
  // Both waiting records are counted, including the archived one, so the count is 2 while the idle
  // record adds nothing.
  EXPECT_EQ(store->needsYouCount(), 2u);
  store->select(waiting.id);
  // viewed is true only for the session that was selected.
  EXPECT_TRUE(store->viewed(waiting.id));
  EXPECT_FALSE(store->viewed(archivedWaiting.id));

  // restoreAndResume acts on archived sessions; waiting is not archived, so no resume starts.
  store->restoreAndResume({waiting.id});
  EXPECT_TRUE(store->hostLink().resuming().empty()) << "not archived: left alone";
  store->restore({archivedWaiting.id});
  EXPECT_FALSE(recordOf(archivedWaiting.id).isArchived());

  // The first delete is cancelled and changes nothing; the second is confirmed.
  questions->confirmAnswers = {false, true};
  store->requestDelete({waiting.id, archivedWaiting.id});
  EXPECT_EQ(store->sessions->size(), 3u);
  store->requestDelete({waiting.id, archivedWaiting.id});
  EXPECT_EQ(questions->confirmed.back(),
            "Remove 2 sessions from the list? / Their conversations stay on disk. / Remove");
  // Deleting the selected session also clears the selection.
  EXPECT_EQ(store->sessions->size(), 1u);
  EXPECT_FALSE(store->selectedId->has_value());
}

TEST_F(LinkTest, NewSessionHereUsesTheShownFolderOrItsProject) {
  const std::filesystem::path root = dir / "proj";
  makeRepo(root);
  linkToStandIn();
  // No project is known and nothing is selected, so there is no folder and no session is created.
  store->newSessionHere(false);
  EXPECT_TRUE(standInCreates().empty()) << "all projects shown, nothing selected";

  // All projects shown, nothing selected, and only one project: it starts there.
  StoreProbe::write(store->repos).set({Repo{root.string(), "proj", 0}});
  store->newSessionHere(false);
  ASSERT_TRUE(waitForCreates(1));
  EXPECT_EQ(standInCreates().back().cwd, root.string());
  EXPECT_FALSE(standInCreates().back().terminal);

  // An active project's root is used; true asks for a terminal rather than an agent.
  StoreProbe::write(store->activeRepoRoot).set(root.string());
  store->newSessionHere(true);
  ASSERT_TRUE(waitForCreates(2));
  EXPECT_EQ(standInCreates().back().cwd, root.string());
  EXPECT_TRUE(standInCreates().back().terminal);

  // A selected session whose folder does not exist falls back to its repoRoot.
  const std::filesystem::path gone = root / "gone";
  SessionRecord record = agentIn(gone.string(), SessionState::exited);
  record.repoRoot = root.string();
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) { records.push_back(record); });
  store->select(record.id);
  store->newSessionHere(false);
  ASSERT_TRUE(waitForCreates(3));
  EXPECT_EQ(standInCreates().back().cwd, root.string()) << "the folder is gone: its project root";
}

TEST_F(LinkTest, RestoreAndResumeAsksToRestartAnOldHostOnce) {
  HostSessionInfo running{Uuid::random(), 0, dir.path().string(), true, std::nullopt};
  linkToStandIn({{"STAND_IN_VERSION", "3"},
                 {"STAND_IN_SESSIONS", "[" + Json::write(Json::Codec<HostSessionInfo>::write(running)) + "]"}});
  // linkedStore() saw the question about the old host and kept it (no answer).
  std::vector<Uuid> ids;
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
    for (int index = 0; index < 3; ++index) {
      // Three exited, archived terminal records, all to be restored together.
      SessionRecord record = makeRecord(dir.path().string(), dir.path().string(), true, SessionState::exited);
      record.archived = true;
      ids.push_back(record.id);
      records.push_back(record);
    }
  });
  // The restart is declined, so nothing resumes and nothing is queued to wait for a new host.
  questions->confirmAnswers = {false};
  store->restoreAndResume({ids.begin(), ids.end()});
  EXPECT_EQ(questions->confirmed.size(), 1u);
  EXPECT_TRUE(store->hostLink().resuming().empty());
  EXPECT_TRUE(store->hostLink().resumesWaitingForHost().empty());

  // The declined call still un-archived the records, so they are archived again to repeat the
  // request from the same start.
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
    for (SessionRecord& record : records) {
      if (record.isTerminal()) record.archived = true;
    }
  });
  questions->confirmAnswers = {true};
  store->restoreAndResume({ids.begin(), ids.end()});
  EXPECT_EQ(questions->confirmed.size(), 2u) << "one question for the three";
  // After the restart is accepted, the three resumes wait until the new host is up, then each
  // becomes running and idle.
  EXPECT_EQ(store->hostLink().resumesWaitingForHost().size(), 3u);
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) {
      return store->hostLink().sessions().contains(id) && store->hostLink().sessions().at(id).running &&
             recordOf(id).state == SessionState::idle;
    });
  }));
  noteHost();
  EXPECT_EQ(store->hostLink().version(), protocolVersion);
  // Once restarted, the host speaks the current protocol version and no alert was shown.
  EXPECT_TRUE(questions->alerts.empty());
}

TEST_F(LinkTest, ABulkActionIsOneChangeOfTheRecordsAndOneSave) {
  // Forty sessions, so a command that changed or saved once per record would show far more than
  // one pass.
  constexpr int count = 40;
  const std::string root = dir.path().string();
  struct Case {
    std::string name;
    bool archived;  // the sessions start archived
    std::function<void(const std::set<Uuid>&)> act;
    std::function<bool()> done;
  };
  const std::vector<Case> cases = {
      {"Delete", false, [&](const std::set<Uuid>& ids) { store->requestDelete(ids); },
       [&] { return store->sessions->size() == 1; }},
      {"Remove Project", false, [&](const std::set<Uuid>&) { store->removeRepo(root); },
       [&] { return store->sessions->size() == 1 && store->repos->size() == 1; }},
      {"Archive", false, [&](const std::set<Uuid>& ids) { store->requestDisconnect(ids, true); },
       [&] {
         return std::count_if(store->sessions->begin(), store->sessions->end(),
                              [](const SessionRecord& record) { return record.isArchived(); }) == count;
       }},
      {"Restore", true, [&](const std::set<Uuid>& ids) { store->restore(ids); },
       [&] {
         return std::none_of(store->sessions->begin(), store->sessions->end(),
                             [](const SessionRecord& record) { return record.isArchived(); });
       }},
  };
  for (const Case& bulk : cases) {
    SCOPED_TRACE(bulk.name);
    makeStore();
    std::vector<SessionRecord> records;
    for (int i = 0; i < count; ++i) {
      records.push_back(agentIn(root, SessionState::exited));
      if (bulk.archived) records.back().archived = true;
    }
    // A session of another project, which stays.
    records.push_back(agentIn("/elsewhere", SessionState::exited));
    store->ensureRepo(RepoLocation{root, "proj", "main"});
    store->ensureRepo(RepoLocation{"/elsewhere", "elsewhere", "main"});
    StoreProbe::write(store->sessions).set(records);
    std::set<Uuid> ids;
    std::vector<Uuid> order;
    for (const SessionRecord& record : records) order.push_back(record.id);
    // ids are the first 40 records, which leaves out the /elsewhere session.
    ids.insert(order.begin(), order.begin() + count);
    store->setVisibleRows(order);
    // The selection lies inside the affected set.
    store->select(order[3]);
    questions->confirmAnswers = {true};

    // Counting starts here, so the setup above is not included in the totals.
    const ChangeCount changes(*store);
    bulk.act(ids);
    EXPECT_TRUE(bulk.done());
    // Whatever the bulk command, the 40 records change in one pass and are saved once.
    EXPECT_EQ(changes.passes(), 1);
    EXPECT_EQ(changes.saves(), 1u);
    store->finishSaving();
    EXPECT_EQ(PersistedState::load(support() / "state.json").state.sessions, *store->sessions);
  }
}

TEST_F(LinkTest, RestoreAndResumeOfManyIsOneChangeAndTheirStartsFollow) {
  constexpr std::size_t count = 6;
  linkedStore();
  // The third argument is true, so these are shells.
  for (std::size_t i = 0; i < count; ++i) store->newSession(dir.path().string(), std::nullopt, true);
  ASSERT_TRUE(waitFor([&] { return store->sessions->size() == count; }));
  std::set<Uuid> ids;
  for (const SessionRecord& record : *store->sessions) ids.insert(record.id);
  auto all = [&](const std::function<bool(const SessionRecord&)>& test) {
    return std::all_of(store->sessions->begin(), store->sessions->end(), test);
  };
  // Shells at their prompt: nothing runs in them, so archiving asks nothing.
  ASSERT_TRUE(waitFor([&] {
    return all([&](const SessionRecord& r) {
      return store->runningInHost(r.id) && terminalOf(r.id).shown_text.find("$ ") != std::string::npos;
    });
  }));
  // Every shell sits at its prompt, so archiving asks nothing and goes ahead.
  store->requestDisconnect(ids, true);
  // Each shell's exit is reported asynchronously, so the state is polled.
  ASSERT_TRUE(waitFor([&] { return all([](const SessionRecord& r) { return r.state == SessionState::exited; }); }));
  EXPECT_TRUE(all([](const SessionRecord& r) { return r.isArchived(); }));

  const ChangeCount changes(*store);
  store->restoreAndResume(ids);
  // Only the restore is a change of the records here; the restarts that follow are waited for
  // below.
  EXPECT_EQ(changes.passes(), 1) << "the restore";
  EXPECT_EQ(changes.saves(), 1u);
  EXPECT_TRUE(all([](const SessionRecord& r) { return !r.isArchived(); }));
  EXPECT_TRUE(waitFor([&] {
    return all([&](const SessionRecord& r) { return store->runningInHost(r.id) && r.state == SessionState::idle; });
  }));
}

TEST_F(LinkTest, RemovingSessionsAsksInTheWordsOfTheKindsPicked) {
  makeStore();
  const std::string root = (dir / "proj").string();
  const SessionRecord agent = agentIn(root, SessionState::exited);
  const SessionRecord otherAgent = agentIn(root, SessionState::exited);
  const SessionRecord terminal = makeRecord(root, root, true, SessionState::exited);
  const SessionRecord otherTerminal = makeRecord(root, root, true, SessionState::exited);
  StoreProbe::write(store->sessions).set({agent, otherAgent, terminal, otherTerminal});
  struct Case {
    std::set<Uuid> ids;
    std::string question;
  };
  // The wording follows the kinds picked. One agent is "this session" with its conversation on
  // disk; a terminal gets an empty middle line. Two of a kind are counted, and a mix is called
  // sessions with "Claude conversations".
  const std::vector<Case> cases = {
      {{agent.id}, "Remove this session from the list? / Its conversation stays on disk. / Remove"},
      {{terminal.id}, "Remove this terminal from the list? /  / Remove"},
      {{agent.id, otherAgent.id}, "Remove 2 sessions from the list? / Their conversations stay on disk. / Remove"},
      {{terminal.id, otherTerminal.id}, "Remove 2 terminals from the list? /  / Remove"},
      {{agent.id, terminal.id}, "Remove 2 sessions from the list? / Their Claude conversations stay on disk. / Remove"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.question);
    questions->confirmed.clear();
    questions->confirmAnswers = {false};
    store->requestDelete(row.ids);
    EXPECT_EQ(questions->confirmed, std::vector<std::string>{row.question});
    EXPECT_EQ(store->sessions->size(), 4u) << "Cancel removes nothing";
  }
}

TEST_F(LinkTest, AddProjectOpensBesideTheLastProjectAddedOrAtHome) {
  makeStore();
  // The first folder dialog is cancelled; with no projects it opened at home.
  questions->folder = std::nullopt;
  store->chooseRepoFolder();
  // The last project is lib under work, so the next dialog opens in work, its parent.
  StoreProbe::write(store->repos)
      .set({Repo{(dir / "code" / "shop").string(), "shop", 0}, Repo{(dir / "work" / "lib").string(), "lib", 1}});
  store->chooseRepoFolder();
  EXPECT_EQ(questions->folderStarts, (std::vector<std::string>{Paths::home().string(), (dir / "work").string()}));
}
