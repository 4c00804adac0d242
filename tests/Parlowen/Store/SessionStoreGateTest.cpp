// Test label: link
// The store's one gate, which every command of the user passes: given while
// the state file of a start is being read, a command waits and then acts on
// the saved records; given in the same main-loop turn as a session's exit the
// host link has read, it acts on the session as exited; given after the link
// was lost, it acts on the records as the loss left them. Each command of the
// store is a row, with a real host, and a command without a row fails.
#include "LinkFixture.h"

#include "StoreProbe.h"

#include <signal.h>

using namespace std::chrono_literals;

namespace {

enum class Moment { duringTheLoad, inTheTurnOfAQueuedExit, afterTheLinkIsLost };

class Gate : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // project() is the repository every row's shell and saved repo live in; otherProject() is the
    // second repository, the folder the fake chooser returns, which the chooseRepoFolder row
    // expects to be added after the first.
    makeRepo(project());
    makeRepo(otherProject());
  }

  std::filesystem::path project() const { return dir / "p"; }
  std::filesystem::path otherProject() const { return dir / "q"; }
  const Repo& repo() const { return repo_; }

  // A row's name must match one of StoreProbe::commandNames, as EveryCommandOfTheStoreHasARowHere
  // checks. give issues the command at the chosen moment, and expect checks the outcome only after
  // folder reads and git location lookups have settled.
  struct Row {
    const char* name;
    bool archived;  // the shell's record is archived before the command
    std::function<void(Gate&)> give;
    std::function<void(Gate&)> expect;
  };

  static std::vector<Row> rows();

  /// Gives each row's command to a new store at `moment` and checks what it did.
  void runRows(Moment moment) {
    for (const Row& row : rows()) {
      SCOPED_TRACE(row.name);
      // The fake questions are reset for each row so alerts and confirmations left by one row
      // cannot satisfy or fail the next. The single text answer "h" is what newGroup, renameGroup
      // and rename read, which is why their rows expect group or customName "h".
      questions->alerts.clear();
      questions->confirmed.clear();
      questions->folderTitles.clear();
      questions->confirmAnswers = {true};
      questions->textAnswers = {std::optional<std::string>("h")};
      questions->folder = otherProject().string();
      // Each row gets its own defaults file, so orders, modes and font sizes set by earlier rows
      // do not carry over. For example, changeFontSize expects the fallback size plus 2, which
      // would fail if setFontSize's 15 were still in force.
      defaults = Defaults::load(dir / "config" / (std::string(row.name) + ".json"), clock);
      switch (moment) {
        case Moment::duringTheLoad:
          giveDuringTheLoad(row);
          break;
        case Moment::inTheTurnOfAQueuedExit:
          giveInTheTurnOfAnExit(row);
          break;
        case Moment::afterTheLinkIsLost:
          giveAfterTheLinkIsLost(row);
          break;
      }
      // If the give helper hit a fatal assertion, expect is skipped, but the teardown below still
      // runs.
      if (!HasFatalFailure()) {
        ASSERT_TRUE(waitForFolderReads());
        ASSERT_TRUE(waitForLocations());
        row.expect(*this);
      }
      // Ending the host and store and deleting state.json leave the next row with no running host
      // and no saved records. After this cleanup, the loop stops at the first fatal failure so
      // later rows do not run on a broken fixture.
      endEverything();
      std::filesystem::remove(support() / "state.json");
      if (HasFatalFailure()) return;
    }
  }

  /// What a row's command names: the shell, its group "g", its draft, its
  /// review comment, its merge-request links, and the project.
  Uuid shell;
  // The comment is made once per fixture; the updateReviewComment and deleteReviewComment rows
  // address it by its id.
  ReviewComment comment = ReviewComment::create("a.txt", {}, "a comment");
  const std::string link = "https://gitlab.example/g/p/-/merge_requests/1";
  const std::string removedLink = "https://gitlab.example/g/p/-/merge_requests/2";

  // Fills the shell record with everything the rows' commands name. archived is only ever set,
  // never cleared, so a record is archived just when the row asks, as the restore rows need.
  void decorate(SessionRecord& record, bool archived) const {
    record.group = "g";
    record.drafts = std::vector<std::string>{"a draft"};
    record.reviewComments = std::vector<ReviewComment>{comment};
    record.mergeRequests = std::vector<std::string>{link};
    record.removedMergeRequests = std::vector<std::string>{removedLink};
    if (archived) record.archived = true;
  }

  // Null once the record has been removed, which the close, requestDelete and removeRepo rows
  // expect.
  const SessionRecord* shellRecord() const { return store->record(shell); }
  bool runsAgain(const Uuid& id) {
    // The session counts as running again only when the host runs it and its record has also
    // reached idle.
    return waitFor([&] { return store->runningInHost(id) && recordOf(id).state == SessionState::idle; });
  }
  /// The one record other than the shell's, once it runs in the host.
  std::optional<SessionRecord> startedBesideTheShell() {
    // Waits until the store holds exactly two records and the newer one, at the back, runs in the
    // host. Returns nullopt if the wait times out.
    const bool started =
        waitFor([&] { return store->sessions->size() == 2 && store->runningInHost(store->sessions->back().id); });
    if (!started) return std::nullopt;
    return store->sessions->back();
  }

 private:
  void giveDuringTheLoad(const Row& row) {
    // The saved shell is an exited terminal record in the project, decorated as the row wants. It
    // is written to the state file together with repo_, so the store's background load finds both.
    SessionRecord saved = makeRecord(project().string(), project().string(), true, SessionState::exited);
    decorate(saved, row.archived);
    shell = saved.id;
    PersistedState state;
    state.repos = {repo_};
    state.sessions = {saved};
    state.save(support() / "state.json");
    StoreContext made = context();
    made.supportDir = support();
    made.agentSessionsDir = home.sessionsDir();
    made.rateLimitsFile = support() / "rate-limits.json";
    // The store starts with the host link now but reads state.json in the background, so the
    // command is given while that read is still under way.
    store = SessionStore::create(made);
    store->start(SessionStore::HostLink::now, SessionStore::StateLoad::background);
    // Precondition: the load must still be running when the command is given. Otherwise the row
    // would only test a store that had already loaded.
    ASSERT_TRUE(*store->loadingState);
    row.give(*this);
    // Straight after give, the store must still be empty: the command has to wait for the file
    // rather than act on no records or add its own.
    EXPECT_TRUE(store->sessions->empty() && store->repos->empty()) << "it acted on the store before the file was in";
    EXPECT_TRUE(questions->alerts.empty() && questions->confirmed.empty() && questions->folderTitles.empty())
        << "it asked or told something before the file was in";
    // Both waits must pass before expect runs: the load has finished and the host has answered
    // with its version.
    ASSERT_TRUE(waitFor([&] { return !*store->loadingState; }));
    ASSERT_TRUE(waitFor([&] { return store->hostLink().version().has_value(); }));
    noteHost();
  }

  /// A running shell of the project, as the row wants it, in a linked store.
  void startShell(const Row& row) {
    // Starts a terminal session in the project, since the third argument of newSession selects a
    // terminal. It waits for the "$ " prompt so that the exit typed later reaches a running shell.
    linkedStore();
    store->newSession(project().string(), std::nullopt, true);
    ASSERT_TRUE(waitForFolderReads());
    shell = newestId();
    ASSERT_TRUE(waitFor(
        [&] { return store->runningInHost(shell) && terminalOf(shell).shown_text.find("$ ") != std::string::npos; }));
    ASSERT_TRUE(waitForLocations());
    // The record is decorated only after the start has settled, so the group, drafts, comments and
    // links are on the record the command will see.
    store->updateRecord(shell, [&](SessionRecord& record) { decorate(record, row.archived); });
  }

  void giveInTheTurnOfAnExit(const Row& row) {
    startShell(row);
    if (HasFatalFailure()) return;
    terminalOf(shell).type("exit\r");
    // The host's exit is read, and queued for the records on an idle turn.
    ASSERT_TRUE(waitFor([&] { return !store->hostLink().session(shell)->running; }));
    ASSERT_NE(recordOf(shell).state, SessionState::exited) << "the exit reached the records before the command";
    row.give(*this);
    // Either the record is gone or it is exited. Either way, the queued exit reached the records
    // before the command acted.
    EXPECT_TRUE(shellRecord() == nullptr || shellRecord()->state == SessionState::exited)
        << "the command ran before the exit the link had read";
  }

  void giveAfterTheLinkIsLost(const Row& row) {
    startShell(row);
    if (HasFatalFailure()) return;
    // Finds the host by the process listening on the socket. SIGKILL cannot be caught, so the host
    // dies without ending its sessions itself.
    const std::optional<pid_t> host = listeningPid(socketPath());
    ASSERT_TRUE(host);
    ::kill(*host, SIGKILL);
    // Both conditions must hold before give, so the command meets records already changed by the
    // loss.
    ASSERT_TRUE(waitFor([&] { return !store->hostLink().linked() && recordOf(shell).state == SessionState::exited; }))
        << "the loss of the host ended its sessions";
    row.give(*this);
  }

  // The one saved repository: name "p", colour index 0. The setColor row expects it to remain the
  // only repo.
  Repo repo_{project().string(), "p", 0};
};

// An absent list holds nothing.
bool holds(const std::optional<std::vector<std::string>>& list, const std::string& item) {
  return list && std::find(list->begin(), list->end(), item) != list->end();
}

std::vector<Gate::Row> Gate::rows() {
  // shellIs builds an expect that fails fatally when the shell record is gone, then applies its
  // test to the record.
  const auto shellIs = [](std::function<bool(const SessionRecord&)> test) {
    return [test](Gate& t) {
      ASSERT_NE(t.shellRecord(), nullptr);
      EXPECT_TRUE(test(*t.shellRecord()));
    };
  };
  const auto shellGone = [](Gate& t) { EXPECT_EQ(t.shellRecord(), nullptr); };
  // The shell has ended: its text stays, and nothing is offered for it.
  const auto keptUnsent = [](std::function<bool(const SessionRecord&)> kept) {
    return [kept](Gate& t) {
      ASSERT_NE(t.shellRecord(), nullptr);
      EXPECT_TRUE(kept(*t.shellRecord())) << "the text was lost";
      EXPECT_TRUE(t.questions->alerts.empty()) << "told of a session that had ended as if it still ran";
    };
  };
  return {
      {"select", false, [](Gate& t) { t.store->select(t.shell); },
       [](Gate& t) { EXPECT_EQ(*t.store->selectedId, t.shell); }},
      {"showSession", true,
       [](Gate& t) {
         // Collapsing "g" first lets expect see that showSession reopened the group holding the
         // archived shell.
         t.store->toggleCollapsed("g");
         t.store->showSession(t.shell);
       },
       [](Gate& t) {
         EXPECT_EQ(*t.store->selectedId, t.shell);
         EXPECT_FALSE(t.store->collapsedGroups->contains("g")) << "its group was left collapsed";
       }},
      {"pick", false,
       [](Gate& t) {
         // The selection holds only the shell, which is also the anchor and focus, and pickedRows
         // must return it unchanged.
         t.store->pick(RowSelection{{t.shell}, t.shell, t.shell}, t.shell);
       },
       [](Gate& t) {
         EXPECT_EQ(*t.store->selectedId, t.shell);
         EXPECT_EQ(t.store->pickedRows(), (RowSelection{{t.shell}, t.shell, t.shell}));
       }},
      {"toggleCollapsed", false, [](Gate& t) { t.store->toggleCollapsed("g"); },
       [](Gate& t) { EXPECT_TRUE(t.store->collapsedGroups->contains("g")); }},
      {"showProject", false, [](Gate& t) { t.store->showProject(t.project().string()); },
       [](Gate& t) { EXPECT_EQ(*t.store->activeRepoRoot, t.project().string()); }},
      {"placeReview", false, [](Gate& t) { t.store->placeReview(t.shell, ReviewPlacement::both); },
       [](Gate& t) {
         const auto placed = t.store->reviewPlacement->find(t.shell);
         ASSERT_NE(placed, t.store->reviewPlacement->end());
         EXPECT_EQ(placed->second, ReviewPlacement::both);
       }},
      {"showInfoSheet", false, [](Gate& t) { t.store->showInfoSheet(InfoSheet::shortcuts); },
       [](Gate& t) { EXPECT_EQ(*t.store->infoSheet, std::optional(InfoSheet::shortcuts)); }},
      {"setGroupMode", false, [](Gate& t) { t.store->setGroupMode(GroupMode::status); },
       [](Gate& t) { EXPECT_EQ(*t.store->groupMode, GroupMode::status); }},
      {"sortByHand", false, [](Gate& t) { t.store->sortByHand("s", std::vector{t.shell.upper()}); },
       [](Gate& t) {
         const auto sorted = t.store->manualOrder->find("s");
         ASSERT_NE(sorted, t.store->manualOrder->end());
         EXPECT_EQ(sorted->second, std::vector{t.shell.upper()});
       }},
      {"orderSections", false,
       [](Gate& t) {
         // The sections are saved in the order given, not sorted: "b" stays before "a".
         t.store->orderSections("worktree", {"b", "a"});
       },
       [](Gate& t) {
         const auto ordered = t.store->sectionOrder->find("worktree");
         ASSERT_NE(ordered, t.store->sectionOrder->end());
         EXPECT_EQ(ordered->second, (std::vector<std::string>{"b", "a"}));
       }},
      {"setFontSize", false, [](Gate& t) { t.store->setFontSize(15); },
       [](Gate& t) { EXPECT_EQ(*t.store->fontSize, 15); }},
      {"changeFontSize", false, [](Gate& t) { t.store->changeFontSize(2); },
       [](Gate& t) { EXPECT_EQ(*t.store->fontSize, Settings::keys().terminalFontSize.fallback() + 2); }},
      {"setScrollSpeed", false, [](Gate& t) { t.store->setScrollSpeed(2.5); },
       [](Gate& t) { EXPECT_EQ(*t.store->scrollSpeed, 2.5); }},
      {"newGroup", false, [](Gate& t) { t.store->newGroup({t.shell}); },
       shellIs([](const SessionRecord& r) { return r.group == "h"; })},
      {"move", false, [](Gate& t) { t.store->move({t.shell}, std::string("h")); },
       shellIs([](const SessionRecord& r) { return r.group == "h"; })},
      {"renameGroup", false, [](Gate& t) { t.store->renameGroup("g"); },
       shellIs([](const SessionRecord& r) { return r.group == "h"; })},
      {"removeGroup", false, [](Gate& t) { t.store->removeGroup("g"); },
       shellIs([](const SessionRecord& r) { return !r.group; })},
      {"addDraft", false, [](Gate& t) { t.store->addDraft(t.shell, "another"); },
       shellIs([](const SessionRecord& r) { return holds(r.drafts, "a draft") && holds(r.drafts, "another"); })},
      {"insertDraft", false, [](Gate& t) { t.store->insertDraft(t.shell, 0); },
       keptUnsent([](const SessionRecord& r) { return holds(r.drafts, "a draft"); })},
      {"removeDraft", false, [](Gate& t) { t.store->removeDraft(t.shell, 0); },
       shellIs([](const SessionRecord& r) { return !holds(r.drafts, "a draft"); })},
      {"addReviewComment", false,
       [](Gate& t) { t.store->addReviewComment(t.shell, ReviewComment::create("b.txt", {}, "another")); },
       shellIs([](const SessionRecord& r) { return r.reviewComments && r.reviewComments->size() == 2; })},
      {"updateReviewComment", false, [](Gate& t) { t.store->updateReviewComment(t.shell, t.comment.id, "changed"); },
       shellIs([](const SessionRecord& r) { return r.reviewComments && r.reviewComments->at(0).text == "changed"; })},
      {"deleteReviewComment", false, [](Gate& t) { t.store->deleteReviewComment(t.shell, t.comment.id); },
       shellIs([](const SessionRecord& r) { return !r.reviewComments || r.reviewComments->empty(); })},
      {"sendReview", false, [](Gate& t) { t.store->sendReview(t.shell, true); },
       keptUnsent([](const SessionRecord& r) { return r.reviewComments && r.reviewComments->size() == 1; })},
      {"newSession", false, [](Gate& t) { t.store->newSession(t.project().string(), std::string("second"), true); },
       [](Gate& t) {
         // newSession names the new session "second"; startedBesideTheShell finds it as the second
         // record.
         const std::optional<SessionRecord> started = t.startedBesideTheShell();
         ASSERT_TRUE(started) << "no session started";
         EXPECT_EQ(started->name, std::optional<std::string>("second"));
       }},
      {"newWorktreeSession", false, [](Gate& t) { t.store->newWorktreeSession(t.repo(), "topic", true); },
       [](Gate& t) {
         const std::optional<SessionRecord> started = t.startedBesideTheShell();
         ASSERT_TRUE(started) << "no session started";
         // The worktree for branch "topic" is made in a folder named after the project with
         // "-worktrees" appended, beside the project.
         EXPECT_EQ(started->cwd, (t.dir / "p-worktrees" / "topic").string());
       }},
      {"newSessionHere", false, [](Gate& t) { t.store->newSessionHere(true); },
       [](Gate& t) {
         const std::optional<SessionRecord> started = t.startedBesideTheShell();
         ASSERT_TRUE(started) << "no session started";
         // newSessionHere starts in the shell's project folder without opening the folder chooser.
         EXPECT_EQ(started->cwd, t.project().string());
         EXPECT_TRUE(t.questions->folderTitles.empty()) << "the Add Project chooser opened";
       }},
      {"resumeIfExited", false, [](Gate& t) { t.store->resumeIfExited(t.shell); },
       [](Gate& t) { EXPECT_TRUE(t.runsAgain(t.shell)) << "the ended shell was not started again"; }},
      {"restoreAndResume", true, [](Gate& t) { t.store->restoreAndResume({t.shell}); },
       [](Gate& t) {
         // The archived, ended shell must be both restored and started again, not merely restored.
         EXPECT_TRUE(t.runsAgain(t.shell)) << "restored, never started";
         EXPECT_FALSE(t.recordOf(t.shell).isArchived());
       }},
      {"restore", true, [](Gate& t) { t.store->restore({t.shell}); },
       shellIs([](const SessionRecord& r) { return !r.isArchived() && r.state == SessionState::exited; })},
      {"disconnect", false, [](Gate& t) { t.store->disconnect({t.shell}); },
       shellIs([](const SessionRecord& r) { return !r.isArchived() && r.state == SessionState::exited; })},
      {"requestDisconnect", false, [](Gate& t) { t.store->requestDisconnect({t.shell}, true); },
       [](Gate& t) {
         // requestDisconnect on a shell that has already ended archives it without asking for
         // confirmation.
         ASSERT_NE(t.shellRecord(), nullptr);
         EXPECT_TRUE(t.shellRecord()->isArchived());
         EXPECT_TRUE(t.questions->confirmed.empty()) << "asked about a shell that had ended";
       }},
      {"close", false, [](Gate& t) { t.store->close(t.shell); }, shellGone},
      {"requestDelete", false, [](Gate& t) { t.store->requestDelete({t.shell}); }, shellGone},
      {"toggleFlag", false, [](Gate& t) { t.store->toggleFlag(t.shell); },
       shellIs([](const SessionRecord& r) { return r.isFlagged(); })},
      {"toggleDone", false, [](Gate& t) { t.store->toggleDone(t.shell); },
       shellIs([](const SessionRecord& r) { return r.isDone(); })},
      {"toggleMute", false, [](Gate& t) { t.store->toggleMute(t.shell); },
       shellIs([](const SessionRecord& r) { return r.muted; })},
      {"rename", false, [](Gate& t) { t.store->rename(t.shell); },
       shellIs([](const SessionRecord& r) { return r.customName == "h"; })},
      {"removeMergeRequest", false, [](Gate& t) { t.store->removeMergeRequest(t.shell, t.link); },
       [](Gate& t) {
         ASSERT_NE(t.shellRecord(), nullptr);
         EXPECT_FALSE(holds(t.shellRecord()->mergeRequests, t.link));
       }},
      {"restoreRemovedMergeRequests", false, [](Gate& t) { t.store->restoreRemovedMergeRequests(t.shell); },
       [](Gate& t) {
         ASSERT_NE(t.shellRecord(), nullptr);
         EXPECT_TRUE(holds(t.shellRecord()->mergeRequests, t.removedLink));
       }},
      {"chooseRepoFolder", false, [](Gate& t) { t.store->chooseRepoFolder(); },
       [](Gate& t) {
         // The chooser returns otherProject, which is added after the saved project, leaving two
         // repos.
         ASSERT_EQ(t.store->repos->size(), 2u) << "the chosen project was not added beside the saved one";
         EXPECT_EQ(t.store->repos->back().root, t.otherProject().string());
       }},
      {"setColor", false, [](Gate& t) { t.store->setColor(t.project().string(), 5); },
       [](Gate& t) {
         ASSERT_EQ(t.store->repos->size(), 1u);
         EXPECT_EQ(t.store->repos->front().colorIndex, 5);
       }},
      {"removeRepo", false, [](Gate& t) { t.store->removeRepo(t.project().string()); },
       [](Gate& t) {
         // Removing the project also removes its session's record.
         EXPECT_TRUE(t.store->repos->empty());
         EXPECT_EQ(t.shellRecord(), nullptr) << "its session stayed";
       }},
  };
}

// Compares the set of row names with the set of command names StoreProbe reports, so any store
// command without a row fails this test.
TEST_F(Gate, EveryCommandOfTheStoreHasARowHere) {
  makeStore();
  std::set<std::string> rowNames, commands;
  for (const Row& row : rows()) rowNames.insert(row.name);
  for (std::string_view name : StoreProbe::commandNames(*store)) commands.emplace(name);
  EXPECT_EQ(rowNames, commands);
}

TEST_F(Gate, ACommandGivenDuringTheLoadActsOnTheSavedRecordsOnceTheyAreIn) { runRows(Moment::duringTheLoad); }

// Fault: Restore & Resume clicked in the same main-loop turn as the
// archived terminal's shell exit restored the record, which stayed exited,
// and the host ran no shell for it: the exit was read by the link but still
// queued for the records.
TEST_F(Gate, ACommandGivenInTheTurnOfAQueuedExitActsOnTheSessionAsExited) { runRows(Moment::inTheTurnOfAQueuedExit); }

TEST_F(Gate, ACommandGivenAfterTheLinkIsLostActsOnTheRecordsTheLossLeft) { runRows(Moment::afterTheLinkIsLost); }

}  // namespace
