// Test label: reviewing
// The review of one session on a real store and real repositories: read
// marks across polls, the shown file as the diff changes, a draft that
// follows its lines, the send bar and sending, and the list's width.
#include "ReviewFixture.h"
#include "StoreProbe.h"

// Adds a fake host and a counter to the review fixture, so tests can see what the store pastes
// into the session and whether the model's send callback ran.
class ReviewModelTest : public ReviewTest {
 protected:
  std::unique_ptr<ReviewModel> open() {
    auto model = std::make_unique<ReviewModel>(store, record.id, [this] { ++sent; });
    model->appear();
    // gtest's fatal ASSERT macros need a function returning void, and open returns a pointer, so
    // the wait sits in an immediately called lambda. A failed wait leaves that lambda, not the
    // test, and the model is still returned.
    [&] { ASSERT_TRUE(runMainLoopUntil([&] { return !model->loader()->loading(); })); }();
    return model;
  }

  /// Connects the store to a host socket served here, the session running.
  void runInHost() {
    // Registers this one session with the fake host under the repository folder, which lets later
    // sends reach it; before this call the store has no host to write to.
    ASSERT_TRUE(host.serve(*store, {HostSessionInfo{record.id, 42, repo.string(), true, std::nullopt}}));
  }

  /// Everything the store has sent the session so far: a marker sent after
  /// it on the same connection arrives after it. The clock is moved by hand,
  /// so nothing the store sends later (a Return) comes meanwhile.
  std::string arrived() {
    // Flushing first means every write the store has made on the connection has reached the host
    // before its input is read; EXPECT rather than ASSERT because this function returns a string.
    EXPECT_TRUE(host.flush(*store));
    return host.inputOf(record.id);
  }

  FakeHost host{hostSocket()};
  // Counts calls of the callback handed to each model in open, which only a send that actually
  // went out should make.
  int sent = 0;
};

TEST_F(ReviewModelTest, AReadTickClearsWhenTheFileChangesAndReturnsOnRevert) {
  makeRepo(repo);
  writeFile(repo / "README", "hello\nticked\n");
  auto model = open();
  ASSERT_TRUE(model->diff());
  ASSERT_EQ(model->diff()->files.size(), 1u);
  int notices = 0;
  // Counts read-mark change signals, so the test can tell a toggle, which should signal, from a
  // poll, which should not.
  model->loader()->read.changed.connect([&] { ++notices; });

  model->toggleRead(0);
  EXPECT_TRUE(model->isRead(0));
  EXPECT_EQ(notices, 1);
  poll(*model->loader());
  EXPECT_TRUE(model->isRead(0)) << "an unchanged poll keeps the tick";

  // New content gives the file a different hash, so the mark taken on the old content no longer
  // matches and the file shows unread.
  writeFile(repo / "README", "hello\nedited\n");
  poll(*model->loader());
  EXPECT_FALSE(model->isRead(0));
  // Back to the ticked bytes: the mark was kept, not dropped, so its stored hash matches again and
  // the tick returns without any toggle.
  writeFile(repo / "README", "hello\nticked\n");
  poll(*model->loader());
  EXPECT_TRUE(model->isRead(0)) << "the mark held the ticked content's hash";
  EXPECT_EQ(notices, 1) << "polls leave the marks alone";

  // Marks belong to the loader: a new view of the session sees them.
  model.reset();
  auto again = open();
  EXPECT_TRUE(again->isRead(0));
  again->toggleRead(0);
  EXPECT_FALSE(again->isRead(0));
  // Unticking removes the mark outright rather than storing an unread one, so the loader's set
  // ends empty.
  EXPECT_TRUE(again->loader()->read->empty());
}

TEST_F(ReviewModelTest, TheShownFileStaysAndPreviousAndNextFollowTheFileOrder) {
  makeRepo(repo);
  std::filesystem::create_directories(repo / "src");
  writeFile(repo / "src" / "b.c", "b\n");
  writeFile(repo / "z.txt", "z\n");
  auto model = open();
  // Top-level files come before files in folders: "z.txt" leads "src/b.c" although it sorts after
  // it by name.
  EXPECT_EQ(model->selected, "z.txt") << "top files lead";
  EXPECT_FALSE(model->canGoBack());
  EXPECT_TRUE(model->canGoOn());
  model->nextFile();
  EXPECT_EQ(model->selected, "src/b.c");
  EXPECT_FALSE(model->canGoOn());
  // Next on the last file is a no-op, as canGoOn said, rather than wrapping to the first.
  model->nextFile();
  EXPECT_EQ(model->selected, "src/b.c");

  // Files appearing before it keep it selected; its leaving picks the first.
  writeFile(repo / "a.txt", "a\n");
  poll(*model->loader());
  EXPECT_EQ(model->selected, "src/b.c");
  // With a.txt added the order is a.txt, z.txt, src/b.c, so the still-selected file moves to index
  // 2.
  EXPECT_EQ(model->shownIndex(), 2u);
  std::filesystem::remove(repo / "src" / "b.c");
  poll(*model->loader());
  EXPECT_EQ(model->selected, "a.txt");
  // Previous on the first file stays put, the mirror of next on the last.
  model->previousFile();
  EXPECT_EQ(model->selected, "a.txt");
}

TEST_F(ReviewModelTest, AnOpenDraftFollowsItsLinesAndKeepsThemWhenTheyGo) {
  makeRepo(repo);
  writeFile(repo / "notes.txt", "one\ntwo\nthree\n");
  auto model = open();
  const DiffFile& notes = model->diff()->files.at(0);
  model->gutter(GutterEvent::press(), 0, 0, 1, false);
  model->gutter(GutterEvent::release(), 0, 0, 1, false);
  model->commenting.gutter(GutterEvent::press(), notes, 0, 2, true, record.id);
  model->commenting.gutter(GutterEvent::release(), notes, 0, 2, true, record.id);
  model->commenting.text.set("draft");
  // With the editor marked focused, a draft that moves must ask for focus back, which refocused
  // counts.
  model->editorFocused = true;
  int refocused = 0;
  model->refocus.connect([&] { ++refocused; });

  writeFile(repo / "notes.txt", "zero\none\ntwo\nthree\n");
  poll(*model->loader());
  const auto draft = (*model->commenting.target)->draft;
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->anchor, added(3, "two"));
  EXPECT_EQ(draft->lines, (std::vector<DiffLine>{added(3, "two"), added(4, "three")}));
  EXPECT_EQ(refocused, 1);
  EXPECT_EQ(*model->commenting.text, "draft");

  // Cutting the file to "zero" removes both drafted lines; the draft keeps its old lines instead
  // of emptying, and no refocus fires because nothing moved.
  writeFile(repo / "notes.txt", "zero\n");
  poll(*model->loader());
  EXPECT_EQ((*model->commenting.target)->draft, draft) << "gone lines: the draft keeps its old ones";
  EXPECT_EQ(refocused, 1);

  // Leaving the screen keeps the draft as a comment.
  model->disappear();
  ASSERT_EQ(comments().size(), 1u);
  EXPECT_EQ(comments()[0].text, "draft");
  EXPECT_TRUE(comments()[0].isChanged());
  EXPECT_EQ(model->loader()->viewers(), 0);
}

TEST_F(ReviewModelTest, TheSendBarCountsSavedCommentsAndADraftWithText) {
  const ReviewComment saved = ReviewComment::create("a.c", {added(1, "x")}, "saved");
  const ReviewSelection pick{"a.c", added(2, "y"), {added(2, "y")}};
  struct Case {
    std::string name;
    int saved;
    std::optional<CommentTarget> target;
    std::string text;
    SessionState state;
    bool archived;
    SendBarState bar;
  };
  const std::string hint = "Click a line number to comment, or drag over several";
  const auto edit = CommentTarget::edit(saved.id);
  const auto draft = CommentTarget::newComment(pick);
  // Count is saved comments plus a draft only if it has non-blank text: "a blank draft" stays at
  // 1, and an edit of a saved comment adds nothing. The second flag is set only for needsYou;
  // exited and archived rows clear the first flag.
  const std::vector<Case> cases = {
      {"nothing", 0, std::nullopt, "", SessionState::idle, false, {0, false, false, hint}},
      {"a draft with text", 0, draft, "x", SessionState::idle, false, {1, true, false, "1 comment"}},
      {"a blank draft", 1, draft, " \n", SessionState::working, false, {1, true, false, "1 comment"}},
      {"an open edit", 1, edit, "new", SessionState::idle, false, {1, true, false, "1 comment"}},
      {"two and a draft", 2, draft, "x", SessionState::idle, false, {3, true, false, "3 comments"}},
      {"needs you", 2, std::nullopt, "", SessionState::needsYou, false, {2, false, true, "2 comments"}},
      {"exited", 2, std::nullopt, "", SessionState::exited, false, {2, false, false, "2 comments"}},
      {"archived", 2, std::nullopt, "", SessionState::idle, true, {2, false, false, "2 comments"}},
  };
  ReviewModel model(store, record.id, {});
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    store->updateRecord(record.id, [&](SessionRecord& r) {
      r.state = row.state;
      // archived is either true or absent; no row stores false.
      r.archived = row.archived ? std::optional<bool>(true) : std::nullopt;
      // Comments are reset on every row so counts don't carry over, and with zero saved the field
      // stays absent rather than an empty list.
      r.reviewComments = std::nullopt;
      for (int i = 0; i < row.saved; ++i) {
        if (!r.reviewComments) r.reviewComments.emplace();
        r.reviewComments->push_back(saved);
      }
    });
    model.commenting.target.set(row.target);
    model.commenting.text.set(row.text);
    EXPECT_EQ(model.sendBar(), row.bar);
  }
  // Emptying the sessions removes the record: the draft with text still counts, but the first flag
  // drops.
  StoreProbe::write(store->sessions).set({});
  model.commenting.text.set("x");
  model.commenting.target.set(draft);
  EXPECT_EQ(model.sendBar(), (SendBarState{1, false, false, "1 comment"})) << "a removed session cannot be sent to";
}

TEST_F(ReviewModelTest, ASendThatDoesNotGoOutKeepsEverythingForARetry) {
  auto model = open();
  const ReviewSelection pick{"gone.c", added(2, "y"), {added(2, "y")}};
  model->commenting.target.set(CommentTarget::newComment(pick));
  model->commenting.text.set("draft text");

  // Not running in the host: the store keeps the comments and alerts.
  model->send(true);
  EXPECT_EQ(sent, 0) << "nothing went out: the view stays";
  ASSERT_EQ(comments().size(), 1u) << "the draft the send saved stays a comment";
  EXPECT_EQ(comments()[0].text, "draft text");
  EXPECT_EQ(questions->alerts.size(), 1u);
  EXPECT_EQ(model->sendBar(), (SendBarState{1, true, false, "1 comment"}));

  runInHost();
  // Now the host is serving the session, so the send goes out, the callback runs once and the
  // saved comments are cleared.
  model->send(false);
  EXPECT_EQ(sent, 1);
  EXPECT_TRUE(comments().empty());
  const std::string pasted = arrived();
  // rfind at position 0 checks for a prefix: the text starts with the bracketed-paste opening
  // sequence and, with false, ends at the closing one, with no carriage return after it.
  EXPECT_EQ(pasted.rfind("\x1b[200~", 0), 0u);
  EXPECT_NE(pasted.find("draft text"), std::string::npos);
  EXPECT_TRUE(pasted.ends_with("\x1b[201~")) << "Add to Prompt sends no carriage return";
}

TEST_F(ReviewModelTest, AnEditorWhoseCommentLeavesTheSessionCloses) {
  const ReviewComment one = ReviewComment::create("a.c", {added(1, "x")}, "one");
  const ReviewComment two = ReviewComment::create("a.c", {added(2, "y")}, "two");
  setComments({one, two});
  ReviewModel model(store, record.id, {});
  model.editComment(one);
  model.commenting.text.set("typing");
  // Deleting a different comment leaves the edit open and its typed text alone.
  store->deleteReviewComment(record.id, two.id);
  EXPECT_EQ(*model.commenting.target, CommentTarget::edit(one.id)) << "another comment went";
  // Deleted in another view, or sent from one.
  store->deleteReviewComment(record.id, one.id);
  EXPECT_FALSE(model.commenting.target->has_value());
  EXPECT_EQ(*model.commenting.text, "");
  EXPECT_EQ(model.sendBar().count, 0u);
}

TEST_F(ReviewModelTest, TheListWidthStaysBetweenItsBounds) {
  struct Case {
    double stored;
    double width;
    double shown;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // In these rows the upper bound is the width minus 360 (1000 gives 640, 700 gives 340) and the
  // lower is 160. Stored values that are NaN or infinite fall back to 220.
  const std::vector<Case> cases = {
      {220, 1000, 220},      {900, 1000, 640},       {100, 1000, 160}, {nan, 1000, 220},
      {infinity, 1000, 220}, {-infinity, 1000, 220}, {500, 700, 340},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::to_string(row.stored) + " at " + std::to_string(row.width));
    EXPECT_EQ(ReviewModel::listWidth(row.stored, row.width), row.shown);
  }
  // Dragging adds the delta to the start width and then clamps: 220 + 600 = 820 caps at 640, 220 −
  // 200 = 20 rises to 160, 220 + 30 = 250 stands.
  EXPECT_EQ(ReviewModel::draggedListWidth(220, 600, 1000), 640);
  EXPECT_EQ(ReviewModel::draggedListWidth(220, -200, 1000), 160);
  EXPECT_EQ(ReviewModel::draggedListWidth(220, 30, 1000), 250);
}
