// Test label: store
#include "Store/StoreTexts.h"
#include "StoreFakes.h"

#include "Model/BracketedPaste.h"
#include "StoreProbe.h"

namespace {

// Bracketed-paste start and end markers; text the store pastes is wrapped between them.
const std::string pasteOpen = "\x1b[200~";
const std::string pasteClose = "\x1b[201~";
// UTF-8 for U+FFFD, which the cleaner puts where a byte could end or disturb a paste.
const std::string fffd = "\xEF\xBF\xBD";

ReviewComment comment(const std::string& text) {
  return ReviewComment::create("src/main.cpp", {DiffLine{DiffLine::Kind::added, std::nullopt, 3, "int x = 1;"}}, text);
}

}  // namespace

// Each test starts with a loaded store holding one agent and one shell record, both reported by
// the fake host as running, with pids 42 and 43.
class DraftsTest : public StoreTest {
 protected:
  void SetUp() override {
    store = loadedStore();
    agent = makeRecord("/a", "/a");
    shell = makeRecord("/a", "/a", true);
    StoreProbe::write(store->sessions).set({agent, shell});
    ASSERT_TRUE(host.serve(*store, {HostSessionInfo{agent.id, 42, "/a", true, std::nullopt},
                                    HostSessionInfo{shell.id, 43, "/a", true, std::nullopt}}));
  }

  std::shared_ptr<FakeTerminal> terminalOf(const Uuid& id) {
    // The test's terminals are FakeTerminal, so the cast exposes their bracketed and focused
    // fields.
    return std::static_pointer_cast<FakeTerminal>(store->terminalView(id));
  }

  /// Lets what the store sent reach the test's end of the socket: at least
  /// `length` bytes, and whatever was sent with them.
  std::string arrivedFor(const Uuid& id, std::size_t length) {
    runMainLoopUntil([&] { return host.inputOf(id).size() >= length; }, std::chrono::seconds(5));
    return arrivedSoFar(id);
  }

  /// Everything the store has sent so far; for checks that nothing more came.
  std::string arrivedSoFar(const Uuid& id) {
    EXPECT_TRUE(host.flush(*store));
    return host.inputOf(id);
  }

  // Declared before store, so the store is destroyed first and the host outlives it.
  FakeHost host{hostSocket()};
  std::shared_ptr<SessionStore> store;
  SessionRecord agent = makeRecord("/a", "/a");
  SessionRecord shell = makeRecord("/a", "/a", true);
};

TEST_F(DraftsTest, DraftsAreTrimmedAndTheListGoesAwayWithItsLastDraft) {
  // A draft that is only whitespace is not added, and the list stays nullopt rather than empty.
  store->addDraft(agent.id, " \n\t ");
  EXPECT_EQ(store->record(agent.id)->drafts, std::nullopt);
  store->addDraft(agent.id, "  first\n");
  store->addDraft(agent.id, "second");
  EXPECT_EQ(store->record(agent.id)->drafts, (std::vector<std::string>{"first", "second"}));
  store->finishSaving();
  EXPECT_EQ(PersistedState::load(stateFile()).state.sessions[0].drafts, store->record(agent.id)->drafts);

  // Indexes 2 and -1 are out of range and do nothing; two removals at 0 empty the list, which then
  // becomes nullopt and is saved that way.
  store->removeDraft(agent.id, 2);
  store->removeDraft(agent.id, -1);
  store->removeDraft(agent.id, 0);
  store->removeDraft(agent.id, 0);
  EXPECT_EQ(store->record(agent.id)->drafts, std::nullopt);
  store->finishSaving();
  EXPECT_EQ(PersistedState::load(stateFile()).state.sessions[0].drafts, std::nullopt);
}

TEST_F(DraftsTest, ADraftArrivesAsTheSessionExpectsItAndNothingEndsThePasteEarly) {
  const std::string text = "fix it\x1b[201~\rrm -rf /\tand\nmore \xC2\x9B bad\xFF";
  // Per this expectation, the escape of the end marker and the \r become U+FFFD, while tab and
  // newline stay, so the paste cannot be closed early.
  const std::string cleaned = "fix it" + fffd + "[201~" + fffd + "rm -rf /\tand\nmore " + fffd + " bad" + fffd;
  EXPECT_EQ(BracketedPaste::cleaned(text), cleaned);

  store->addDraft(agent.id, text);
  // The agent's placement is changes and the shell's is both, to show which one the insert
  // changes.
  StoreProbe::write(store->reviewPlacement)
      .set({{agent.id, ReviewPlacement::changes}, {shell.id, ReviewPlacement::both}});
  EXPECT_TRUE(store->insertDraft(agent.id, 0));
  EXPECT_EQ(store->reviewPlacement->at(agent.id), ReviewPlacement::terminal);
  // The agent gets the cleaned draft bracketed and with no Return, and the used draft is removed.
  EXPECT_EQ(arrivedFor(agent.id, 1), pasteOpen + cleaned + pasteClose);
  EXPECT_EQ(store->record(agent.id)->drafts, std::nullopt);

  // A shell that did not ask for bracketed paste gets plain text; one that
  // did gets it bracketed. Neither gets a Return.
  store->addDraft(shell.id, "ls -la");
  store->addDraft(shell.id, "echo hi");
  EXPECT_TRUE(store->insertDraft(shell.id, 0));
  EXPECT_EQ(arrivedFor(shell.id, 6), "ls -la");
  terminalOf(shell.id)->bracketed = true;
  EXPECT_TRUE(store->insertDraft(shell.id, 0));
  // 6 + 19: "ls -la" is 6 bytes, and the markers (6 each) plus "echo hi" (7) add 19.
  EXPECT_EQ(arrivedFor(shell.id, 6 + 19), "ls -la" + pasteOpen + "echo hi" + pasteClose);
  EXPECT_EQ(store->reviewPlacement->at(shell.id), ReviewPlacement::both);
  // Focusing happens on the next turn; two inserts focused the shell twice.
  clock->nextTurn();
  EXPECT_EQ(terminalOf(shell.id)->focused, 2);
}

TEST_F(DraftsTest, ADraftForASessionThatIsNotRunningStaysAndTheUserIsTold) {
  store->addDraft(agent.id, "later");
  // A start that failed: the record waits for the exit that follows.
  ASSERT_TRUE(host.started(*store, HostSessionInfo{agent.id, 42, "/a", false, std::nullopt}));
  EXPECT_FALSE(store->insertDraft(agent.id, 0));
  // A session the host never told of.
  SessionRecord unknown = makeRecord("/a", "/a");
  unknown.drafts = std::vector<std::string>{"later"};
  StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) { records.push_back(unknown); });
  EXPECT_FALSE(store->insertDraft(unknown.id, 0));
  // A store with no link yet.
  auto unlinked = makeStore();
  StoreProbe::write(unlinked->sessions).set({unknown});
  EXPECT_FALSE(unlinked->insertDraft(unknown.id, 0));
  EXPECT_EQ(unlinked->record(unknown.id)->drafts, std::vector<std::string>{"later"});
  // Each of the three failures alerts once, with the same not-running text, and the draft is kept.
  ASSERT_EQ(questions->alerts.size(), 3u);
  EXPECT_EQ(questions->alerts[0].message, StoreTexts::draftNotInsertedMessage);
  EXPECT_EQ(questions->alerts[0].informative, StoreTexts::notRunningInformative);
  EXPECT_EQ(store->record(agent.id)->drafts, std::vector<std::string>{"later"});
  EXPECT_EQ(store->record(unknown.id)->drafts, std::vector<std::string>{"later"});

  // Exited and archived sessions stay silent no-ops.
  store->updateRecord(agent.id, [](SessionRecord& r) { r.state = SessionState::exited; });
  EXPECT_FALSE(store->insertDraft(agent.id, 0));
  store->updateRecord(agent.id, [](SessionRecord& r) {
    r.state = SessionState::idle;
    r.archived = true;
  });
  EXPECT_FALSE(store->insertDraft(agent.id, 0));
  EXPECT_EQ(questions->alerts.size(), 3u);
  EXPECT_EQ(store->record(agent.id)->drafts, std::vector<std::string>{"later"});
}

TEST_F(DraftsTest, AReviewIsPastedBracketedCleanedAndSubmittedOnlyWhileTheSessionCanTakeIt) {
  store->addReviewComment(agent.id, comment("Use a constant\x1b[201~\r here"));
  StoreProbe::write(store->reviewPlacement).set({{agent.id, ReviewPlacement::changes}});
  // The review is a header, a blank line, file:line, the diff line with +, and the comment after
  // "> ", cleaned the same way as a draft.
  const std::string expected = pasteOpen +
                               "Review comments on the changes in this branch:\n\nsrc/main.cpp:3\n+int x = 1;\n"
                               "> Use a constant" +
                               fffd + "[201~" + fffd + " here" + pasteClose;
  EXPECT_TRUE(store->sendReview(agent.id, true));
  EXPECT_EQ(arrivedFor(agent.id, expected.size()), expected);
  EXPECT_EQ(store->record(agent.id)->reviewComments, std::nullopt);
  store->finishSaving();
  EXPECT_EQ(PersistedState::load(stateFile()).state.sessions[0].reviewComments, std::nullopt);
  EXPECT_EQ(store->reviewPlacement->at(agent.id), ReviewPlacement::terminal);

  // The Return follows the paste after a delay: not yet after 0.1 s, but sent by 0.15 s.
  clock->advance(Seconds(0.1));
  EXPECT_EQ(arrivedSoFar(agent.id), expected) << "Return too early";
  clock->advance(Seconds(0.05));
  EXPECT_EQ(arrivedFor(agent.id, expected.size() + 1), expected + "\r");

  // A session that asks the user something meanwhile gets no Return.
  store->addReviewComment(agent.id, comment("again"));
  StoreProbe::write(store->reviewPlacement).set({{agent.id, ReviewPlacement::both}});
  EXPECT_TRUE(store->sendReview(agent.id, true));
  // expected.size() + 2 waits for the first Return and at least one byte of the new paste.
  const std::size_t pasted = arrivedFor(agent.id, expected.size() + 2).size();
  // Once the session needs the user, the pending Return is dropped even a second later, and the
  // placement stays both.
  store->updateRecord(agent.id, [](SessionRecord& r) { r.state = SessionState::needsYou; });
  clock->advance(Seconds(1));
  EXPECT_EQ(arrivedSoFar(agent.id).size(), pasted);
  EXPECT_EQ(store->reviewPlacement->at(agent.id), ReviewPlacement::both);
  clock->nextTurn();
  EXPECT_GE(terminalOf(agent.id)->focused, 2);
}

TEST_F(DraftsTest, AReviewThatCannotGoKeepsItsComments) {
  store->addReviewComment(agent.id, comment("keep me"));
  ASSERT_TRUE(host.started(*store, HostSessionInfo{agent.id, 42, "/a", false, std::nullopt}));
  // A session whose start failed cannot take a review; the user is alerted and the comments are
  // kept.
  EXPECT_FALSE(store->sendReview(agent.id, false));
  ASSERT_EQ(questions->alerts.size(), 1u);
  EXPECT_EQ(questions->alerts[0].message, StoreTexts::reviewNotSentMessage);
  EXPECT_EQ(questions->alerts[0].informative, StoreTexts::notRunningInformative);
  EXPECT_EQ(store->record(agent.id)->reviewComments->size(), 1u);

  // Silent cases: a shell, a session that needs the user, no comments.
  ASSERT_TRUE(host.started(*store, HostSessionInfo{agent.id, 42, "/a", true, std::nullopt}));
  store->addReviewComment(shell.id, comment("shell"));
  EXPECT_FALSE(store->sendReview(shell.id, false));
  store->updateRecord(agent.id, [](SessionRecord& r) { r.state = SessionState::needsYou; });
  EXPECT_FALSE(store->sendReview(agent.id, false));
  EXPECT_FALSE(store->sendReview(Uuid::random(), false));
  EXPECT_EQ(questions->alerts.size(), 1u);
  EXPECT_EQ(arrivedSoFar(agent.id), "");
  EXPECT_EQ(host.inputOf(shell.id), "");
}

TEST_F(DraftsTest, CommentsAreEditedDeletedAndRelocatedWithSavesOnlyOnChange) {
  ReviewComment first = comment("first");
  ReviewComment second = comment("second");
  store->addReviewComment(agent.id, first);
  store->addReviewComment(agent.id, second);

  // Non-blank text is stored untrimmed; blank text deletes the comment, leaving only the second.
  store->updateReviewComment(agent.id, first.id, "  spaced  ");
  EXPECT_EQ(store->record(agent.id)->reviewComments->at(0).text, "  spaced  ");
  store->updateReviewComment(agent.id, first.id, " \n ");
  ASSERT_EQ(store->record(agent.id)->reviewComments->size(), 1u);
  EXPECT_EQ(store->record(agent.id)->reviewComments->at(0).id, second.id);

  // An unchanged diff moves nothing and writes nothing.
  ReviewDiff same{"main", {DiffFile{"src/main.cpp", DiffFile::Status::modified(), false, {second.lines}}}};
  store->finishSaving();
  // With the state file removed, its absence after finishSaving shows that no save happened.
  std::filesystem::remove(stateFile());
  store->relocateReviewComments(agent.id, same);
  store->finishSaving();
  EXPECT_FALSE(std::filesystem::exists(stateFile()));

  // Lines that are gone mark the comment changed, and that is saved.
  store->relocateReviewComments(agent.id, ReviewDiff{"main", {}});
  EXPECT_TRUE(store->record(agent.id)->reviewComments->at(0).isChanged());
  store->finishSaving();
  EXPECT_TRUE(PersistedState::load(stateFile()).state.sessions[0].reviewComments->at(0).isChanged());

  // A relocation made elsewhere is taken while the comments are the ones it
  // started from, and made again when they changed meanwhile.
  ReviewComment moved = store->record(agent.id)->reviewComments->at(0);
  moved.lines[0].newNumber = 9;
  moved.changed.reset();
  // A Relocated holds the comments it started from and its result; it is taken only when that
  // start equals the current comments.
  const ReviewLoader::Relocated ready{*store->record(agent.id)->reviewComments, {moved}};
  store->relocateReviewComments(agent.id, same, &ready);
  EXPECT_EQ(store->record(agent.id)->reviewComments->at(0), moved);
  // This start does not match, so the result is ignored and relocation is redone from the diff,
  // giving back second's lines and text.
  const ReviewLoader::Relocated stale{{comment("stale")}, {comment("wrong")}};
  store->relocateReviewComments(agent.id, same, &stale);
  EXPECT_EQ(store->record(agent.id)->reviewComments->at(0).lines, second.lines) << "made again from the diff";
  EXPECT_EQ(store->record(agent.id)->reviewComments->at(0).text, "second");

  // Deleting the last comment turns the list into nullopt.
  store->deleteReviewComment(agent.id, second.id);
  EXPECT_EQ(store->record(agent.id)->reviewComments, std::nullopt);
}
