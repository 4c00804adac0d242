// Test label: reviewing
// Picking lines in the gutter, the editor's open draft or edit, saving,
// editing and deleting, and where comments and the draft sit in a file.
#include "ReviewFixture.h"

#include "Reviewing/CommentPlacement.h"

namespace {

// Every helper below indexes this one three-hunk file, so the picks built in the cases refer to
// its lines.
const DiffFile app = threeHunks();

const DiffLine& lineAt(int hunk, int line) {
  return app.hunks[static_cast<std::size_t>(hunk)][static_cast<std::size_t>(line)];
}

// Both ends are included, hence the + 1: span(1, 0, 1) holds two lines.
std::vector<DiffLine> span(int hunk, int from, int to) {
  const auto& lines = app.hunks[static_cast<std::size_t>(hunk)];
  return {lines.begin() + from, lines.begin() + to + 1};
}

// Builds the selection the editor should hold, anchored at one line and covering lines from to to
// of the same hunk.
ReviewSelection pick(int hunk, int anchor, int from, int to) {
  return ReviewSelection{app.path, lineAt(hunk, anchor), span(hunk, from, to)};
}

}  // namespace

class ReviewCommentingTest : public ReviewTest {
 protected:
  void SetUp() override {
    ReviewTest::SetUp();
    // The rows of hunk 1 as built, 20 points high from y = 100; rows of the
    // other hunks sit elsewhere and must never be chosen by a drag.
    for (int i = 0; i < 8; ++i) commenting.rows[RowRef{app.path, 1, i}] = RowFrame{100.0 + 20 * i, 120.0 + 20 * i};
    // A single row of hunk 2, placed below hunk 1's last row, which ends at y = 260.
    commenting.rows[RowRef{app.path, 2, 0}] = RowFrame{300, 320};
  }

  // Every gutter event is sent for the fixture's session record.
  void event(GutterEvent e, int hunk, int line, bool shift = false) {
    commenting.gutter(e, app, hunk, line, shift, record.id);
  }
  // A click is a press and a release on the same line, with no move between them.
  void click(int hunk, int line, bool shift = false) {
    event(GutterEvent::press(), hunk, line, shift);
    event(GutterEvent::release(), hunk, line, shift);
  }

  ReviewCommenting commenting{store};
};

// A plain click makes a one-line draft anchored at that line and ends the pick, so pending is
// empty. It also asks for the editor's focus.
TEST_F(ReviewCommentingTest, ClicksAndDragsPickLinesOfOneHunk) {
  click(1, 2);
  ASSERT_TRUE(commenting.target->has_value());
  EXPECT_EQ((*commenting.target)->draft, pick(1, 2, 2, 2));
  EXPECT_FALSE(commenting.pending->has_value());
  EXPECT_TRUE(commenting.wantsFocus);

  struct Case {
    std::string name;
    std::vector<double> moves;  // pointer positions after pressing hunk 1, line 1
    ReviewSelection picked;
  };
  const std::vector<Case> cases = {
      {"down across three more rows", {145, 165, 185}, pick(1, 1, 1, 4)},
      {"back above the anchor", {175, 105}, pick(1, 1, 0, 1)},
      {"into the next hunk stops at the hunk's last built row", {310}, pick(1, 1, 1, 7)},
      {"above every row", {-50}, pick(1, 1, 0, 1)},
      {"back onto the anchor's own row", {185, 139}, pick(1, 1, 1, 1)},
  };
  // While the button is held the pick lives in pending; the release turns it into the target's
  // draft.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    event(GutterEvent::press(), 1, 1);
    for (double y : row.moves) event(GutterEvent::move(y), 1, 1);
    EXPECT_EQ(*commenting.pending, row.picked);
    event(GutterEvent::release(), 1, 1);
    EXPECT_EQ((*commenting.target)->draft, row.picked);
  }
}

TEST_F(ReviewCommentingTest, ShiftExtendsTheDraftInItsFileWithinTheAnchorsHunk) {
  struct Case {
    std::string name;
    int hunk;
    int line;
    ReviewSelection picked;
  };
  const std::vector<Case> cases = {
      {"earlier in the hunk", 1, 2, pick(1, 5, 2, 5)},
      {"a later hunk reaches the hunk's end", 2, 1, pick(1, 5, 5, 7)},
      {"an earlier hunk reaches the hunk's start", 0, 1, pick(1, 5, 0, 5)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    commenting.target.set(CommentTarget::newComment(pick(1, 5, 5, 5)));
    commenting.text.set("keep me");
    click(row.hunk, row.line, true);
    EXPECT_EQ((*commenting.target)->draft, row.picked);
    EXPECT_EQ(*commenting.text, "keep me") << "a draft moves with its text";
  }

  // Without a draft in this file Shift starts a plain one-line pick.
  commenting.target.set(CommentTarget::newComment(ReviewSelection{"other.c", added(1, "o"), {added(1, "o")}}));
  click(1, 3, true);
  EXPECT_EQ((*commenting.target)->draft, pick(1, 3, 3, 3));
  // An edit target holds no draft, so a Shift press starts a fresh one-line pending pick.
  commenting.target.set(CommentTarget::edit(Uuid::random()));
  event(GutterEvent::press(), 1, 6, true);
  EXPECT_EQ(*commenting.pending, pick(1, 6, 6, 6));
}

// Clicking a line while a saved comment is open starts an empty draft. The edit is written back
// only if its text is not blank, so " \n " leaves "old" in place. The comments are reset on each
// pass.
TEST_F(ReviewCommentingTest, AReleaseOverAnEditStoresItWhenItHasText) {
  ReviewComment saved = ReviewComment::create(app.path, span(1, 0, 0), "old");
  for (const std::string text : {"new text", " \n "}) {
    SCOPED_TRACE(text);
    setComments({saved});
    commenting.target.set(CommentTarget::edit(saved.id));
    commenting.text.set(text);
    click(0, 1);
    EXPECT_EQ((*commenting.target)->draft, pick(0, 1, 1, 1));
    EXPECT_EQ(*commenting.text, "") << "the new draft starts empty";
    ASSERT_EQ(comments().size(), 1u);
    EXPECT_EQ(comments()[0].text, text == "new text" ? "new text" : "old");
  }
}

// Saving blank text keeps the draft open and stores nothing. Saving real text stores it trimmed,
// closes the draft and clears the text. With no diff loaded, the stored comment is marked changed.
TEST_F(ReviewCommentingTest, SaveEditAndDelete) {
  // No diff loaded: a new comment is stored, marked changed.
  commenting.target.set(CommentTarget::newComment(pick(1, 0, 0, 1)));
  commenting.text.set(" \n ");
  commenting.save(record.id);
  EXPECT_TRUE(commenting.target->has_value()) << "blank text stays open";
  EXPECT_TRUE(comments().empty());

  commenting.text.set("  look here \n");
  commenting.save(record.id);
  ASSERT_EQ(comments().size(), 1u);
  EXPECT_EQ(comments()[0].text, "look here");
  EXPECT_EQ(comments()[0].lines, span(1, 0, 1));
  EXPECT_TRUE(comments()[0].isChanged());
  EXPECT_FALSE(commenting.target->has_value());
  EXPECT_EQ(*commenting.text, "");

  // Edit on a second comment while the first is open stores the first.
  ReviewComment second = ReviewComment::create(app.path, span(0, 0, 0), "second");
  setComments({comments()[0], second});
  // Opening a comment loads its text into the editor. Opening another while one is open first
  // writes back the edited text of the first.
  commenting.edit(record.id, comments()[0]);
  EXPECT_EQ(*commenting.text, "look here");
  commenting.text.set("changed");
  commenting.edit(record.id, second);
  EXPECT_EQ(comments()[0].text, "changed");
  EXPECT_EQ(*commenting.target, CommentTarget::edit(second.id));
  EXPECT_EQ(*commenting.text, "second");

  // Delete takes the comment away and leaves the editor as it is.
  commenting.remove(record.id, comments()[0].id);
  ASSERT_EQ(comments().size(), 1u);
  EXPECT_EQ(comments()[0].id, second.id);
  EXPECT_EQ(*commenting.target, CommentTarget::edit(second.id));
}

// Once the loader has polled a diff that holds the line, a saved comment is anchored on it and is
// not marked changed. The loader is hidden again at the end.
TEST_F(ReviewCommentingTest, ASavedDraftIsAnchoredOnTheLoadedDiff) {
  loadRepo();
  writeFile(repo / "README", "hello\nmore\n");
  auto loader = store->reviewLoader(record.id);
  loader->show();
  poll(*loader);
  const DiffFile& readme = (*loader->diff)->files.at(0);
  const DiffLine line = readme.hunks.at(0).back();
  commenting.target.set(CommentTarget::newComment(ReviewSelection{"README", line, {line}}));
  commenting.text.set("why more?");
  commenting.save(record.id);
  ASSERT_EQ(comments().size(), 1u);
  EXPECT_FALSE(comments()[0].isChanged());
  EXPECT_EQ(comments()[0].lines, std::vector<DiffLine>{line});
  loader->hide();
}

// A comment is placed under its last line when that line is in the file, even if an earlier line
// is missing, which is the partial case. Comments marked changed, whose last line is absent, or
// with no lines go to the top. A comment of another path is left out.
TEST_F(ReviewCommentingTest, CommentsSitUnderTheirLastLineOrAtTheTop) {
  const auto make = [](std::vector<DiffLine> lines, std::optional<bool> changed, const std::string& path = app.path) {
    ReviewComment comment = ReviewComment::create(path, std::move(lines), "c");
    comment.changed = changed;
    return comment;
  };
  const ReviewComment under = make(span(1, 2, 3), std::nullopt);
  const ReviewComment partial = make({added(99, "not here"), lineAt(1, 3)}, std::nullopt);
  const ReviewComment markedChanged = make(span(1, 4, 4), true);
  const ReviewComment lost = make({added(99, "not here")}, std::nullopt);
  const ReviewComment empty = make({}, std::nullopt);
  const ReviewComment elsewhere = make(span(1, 2, 2), std::nullopt, "other.c");

  const auto placed = CommentPlacement::of(app, commenting, {under, partial, markedChanged, lost, empty, elsewhere});
  ASSERT_EQ(placed.under.size(), 1u);
  // Comments under one line keep the order they were given in.
  EXPECT_EQ(placed.under.at(lineAt(1, 3)), (std::vector<ReviewComment>{under, partial}));
  EXPECT_EQ(placed.top, (std::vector<ReviewComment>{markedChanged, lost, empty}));
  EXPECT_FALSE(placed.draft);
  EXPECT_FALSE(placed.isEmpty());
  EXPECT_TRUE(CommentPlacement::of(app, commenting, {elsewhere}).isEmpty());

  struct Case {
    std::string name;
    ReviewSelection draft;
    bool atTop;
  };
  // The draft is drawn at the top when its last line is not in the file or it has no lines. In
  // every case, picked holds as many entries as the draft has lines.
  const std::vector<Case> cases = {
      {"lines present", pick(1, 1, 1, 2), false},
      {"last line gone", ReviewSelection{app.path, lineAt(1, 1), {lineAt(1, 1), added(99, "gone")}}, true},
      {"no lines", ReviewSelection{app.path, lineAt(1, 1), {}}, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    commenting.target.set(CommentTarget::newComment(row.draft));
    const auto withDraft = CommentPlacement::of(app, commenting, {});
    EXPECT_EQ(withDraft.draft, row.draft);
    EXPECT_EQ(withDraft.draftAtTop, row.atTop);
    EXPECT_EQ(withDraft.picked.size(), row.draft.lines.size());
  }
  // A pick in progress is drawn instead of the draft.
  event(GutterEvent::press(), 0, 0);
  const auto picking = CommentPlacement::of(app, commenting, {});
  EXPECT_EQ(picking.picked, std::unordered_set<DiffLine>{lineAt(0, 0)});
}

// gone keeps comments whose path matches no file, so with no files every comment is gone.
// goneDraft returns the draft only when its file is absent.
TEST_F(ReviewCommentingTest, CommentsOfVanishedFilesAndTheirDraft) {
  const ReviewComment kept = ReviewComment::create(app.path, span(0, 0, 0), "kept");
  const ReviewComment gone = ReviewComment::create("gone.c", {added(1, "x")}, "gone");
  EXPECT_EQ(CommentSections::gone({app}, {kept, gone}), std::vector<ReviewComment>{gone});
  EXPECT_EQ(CommentSections::gone({}, {kept, gone}), (std::vector<ReviewComment>{kept, gone}));
  const ReviewSelection draft{"gone.c", added(1, "x"), {added(1, "x")}};
  commenting.target.set(CommentTarget::newComment(draft));
  EXPECT_EQ(CommentSections::goneDraft({app}, commenting), draft);
  commenting.target.set(CommentTarget::newComment(pick(0, 0, 0, 0)));
  EXPECT_EQ(CommentSections::goneDraft({app}, commenting), std::nullopt);
}
