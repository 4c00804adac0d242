// Test label: reviewing
// Each pane's flat list of rows: large files behind their button, gaps,
// boxes and the editor under their lines, "Line changed" blocks, folds, and
// the range a change of the list touches.
#include "ReviewFixture.h"

#include <numeric>

namespace {

using Kind = ReviewRow::Kind;

// One hunk of count added lines, new numbers 1 to count, text "line N", in a file marked added.
DiffFile addedLines(const std::string& path, int count) {
  DiffFile::Hunk hunk;
  for (int i = 1; i <= count; ++i) hunk.push_back(added(i, "line " + std::to_string(i)));
  return file(path, DiffFile::Status::added(), {hunk});
}

// Rows are read one by one through the index operator, which must rebuild each row; the result is
// a plain vector the tests can search and compare.
std::vector<ReviewRow> expanded(const ReviewRows& rows) {
  std::vector<ReviewRow> out;
  for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows[i]);
  return out;
}

std::vector<Kind> kinds(const ReviewRows& rows) {
  std::vector<Kind> out;
  for (const ReviewRow& row : expanded(rows)) out.push_back(row.kind);
  return out;
}

// names must follow the order of the Kind enumerators, since each kind indexes it by its value.
// Comparing these strings makes a failing assertion print readable kind lists.
std::string describe(const std::vector<Kind>& list) {
  static const char* names[] = {"header",  "line", "gap",      "note",   "show",
                                "heading", "box",  "draftBox", "editor", "spacer"};
  std::string out;
  for (Kind kind : list) out += std::string(names[static_cast<int>(kind)]) + " ";
  return out;
}

}  // namespace

// A fresh PaneInput is built from the four members on every call, so changing them between builds
// changes the next list.
class ReviewRowsTest : public ReviewTest {
 protected:
  ReviewRows wide(const SharedDiff& diff, std::size_t index = 0) {
    return ReviewPane::wide(PaneInput{diff, commenting, commentList, shown, folded}, index);
  }
  // The narrow pane is handed the files in ReviewFiles::ordered order, which decides the order of
  // the file sections.
  ReviewRows narrow(const SharedDiff& diff) {
    return ReviewPane::narrow(PaneInput{diff, commenting, commentList, shown, folded},
                              ReviewFiles::ordered(diff->files));
  }

  ReviewCommenting commenting{store};
  std::vector<ReviewComment> commentList;
  std::set<std::string> shown;
  std::set<std::string> folded;
};

TEST_F(ReviewRowsTest, LargeFilesWaitForTheirButtonUnlessACommentNeedsThem) {
  // 1001 lines is over the limit that hides a file behind its button and 1000 is not, so the
  // second file shows all its lines directly.
  const SharedDiff diff = shared({addedLines("big.c", 1001), addedLines("fits.c", 1000)});
  const ReviewRows fits = wide(diff, 1);
  EXPECT_EQ(fits.size(), 1000u);
  EXPECT_EQ(fits[999].kind, Kind::line);
  EXPECT_EQ(*fits[999].diffLine, added(1000, "line 1000"));

  ReviewRows big = wide(diff, 0);
  ASSERT_EQ(kinds(big), std::vector<Kind>{Kind::show});
  // The lone show row carries the hidden line count for its button.
  EXPECT_EQ(big[0].number, 1001);

  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::size_t rows;
    Kind first;
  };
  const std::vector<Case> cases = {
      {"pressed Show", [&] { shown.insert("big.c"); }, 1001, Kind::line},
      {"a comment under a line", [&] { commentList = {ReviewComment::create("big.c", {added(5, "line 5")}, "c")}; },
       1002, Kind::line},
      {"a comment at the top", [&] { commentList = {ReviewComment::create("big.c", {added(5, "gone")}, "c")}; }, 1003,
       Kind::heading},
      {"the open draft",
       [&] {
         commenting.target.set(CommentTarget::newComment({"big.c", added(5, "line 5"), {added(5, "line 5")}}));
       },
       1002, Kind::line},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Each case starts from a hidden file with no comments and no open editor, so only its own
    // arrangement shows.
    shown.clear();
    commentList.clear();
    commenting.closeEditor();
    row.arrange();
    big = wide(diff, 0);
    EXPECT_EQ(big.size(), row.rows);
    EXPECT_EQ(big[0].kind, row.first);
  }
}

TEST_F(ReviewRowsTest, BoxesThenTheEditorHangUnderTheirLine) {
  const DiffFile app = threeHunks();
  const DiffLine& last = app.hunks[1][3];
  const ReviewComment one = ReviewComment::create(app.path, {last}, "one");
  const ReviewComment two = ReviewComment::create(app.path, {app.hunks[1][2], last}, "two");
  commentList = {one, two};
  commenting.target.set(
      CommentTarget::newComment({app.path, app.hunks[1][1], {app.hunks[1][1], app.hunks[1][2], last}}));
  const ReviewRows rows = wide(shared({app}));
  // 3 lines, a gap, 4 lines, line 3 of hunk 1 with its two boxes and the editor, ...
  const std::vector<Kind> expected = {Kind::line,   Kind::line, Kind::line, Kind::gap,  Kind::line,
                                      Kind::line,   Kind::line, Kind::line, Kind::box,  Kind::box,
                                      Kind::editor, Kind::line, Kind::line, Kind::line, Kind::line,
                                      Kind::gap,    Kind::line, Kind::line, Kind::line};
  EXPECT_EQ(describe(kinds(rows)), describe(expected));
  EXPECT_EQ(rows.extra(rows[8])->comment, one);
  EXPECT_EQ(rows.extra(rows[9])->comment, two);
  // A box hanging under its line doesn't repeat the lines, unlike boxes at the top.
  EXPECT_FALSE(rows[8].withLines);
  EXPECT_EQ(rows[7].hunk, 1);
  EXPECT_EQ(rows[7].line, 3);

  // Editing a box shows it as editing; the rest stays.
  commenting.target.set(CommentTarget::edit(two.id));
  const ReviewRows editing = wide(shared({app}));
  EXPECT_FALSE(editing[8].editing);
  EXPECT_TRUE(editing[9].editing);
  EXPECT_EQ(editing[10].kind, Kind::line);
}

TEST_F(ReviewRowsTest, LineRowsNameTheirOwnLineWhateverOrderTheyAreReadIn) {
  // Lines are kept as runs split where something hangs: every row must
  // still name its hunk, index and line, read forwards, backwards or apart.
  const DiffFile app = threeHunks();
  commentList = {ReviewComment::create(app.path, {app.hunks[1][1]}, "under")};
  const ReviewRows rows = wide(shared({app}));
  std::vector<std::pair<std::size_t, std::size_t>> expected;  // (hunk, line) of each line row, else (-1, -1)
  for (std::size_t h = 0; h < app.hunks.size(); ++h) {
    if (h >= 1) expected.emplace_back(-1, -1);
    for (std::size_t i = 0; i < app.hunks[h].size(); ++i) {
      expected.emplace_back(h, i);
      if (h == 1 && i == 1) expected.emplace_back(-1, -1);  // the box
    }
  }
  ASSERT_EQ(rows.size(), expected.size());
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::size_t> backwards(order.rbegin(), order.rend());
  std::vector<std::size_t> apart;
  // 17 rows and step 7 share no factor, so i × 7 mod 17 visits every row once in a scattered
  // order, which exercises random access into the runs.
  for (std::size_t i = 0; i < rows.size(); ++i) apart.push_back((i * 7) % rows.size());
  for (const auto& reads : {order, backwards, apart}) {
    for (std::size_t i : reads) {
      SCOPED_TRACE(i);
      const ReviewRow row = rows[i];
      // (-1, -1) marks a row that isn't a line; the size_t cast matches the wrapped value
      // emplace_back stored.
      if (expected[i].first == static_cast<std::size_t>(-1)) {
        EXPECT_NE(row.kind, Kind::line);
        continue;
      }
      ASSERT_EQ(row.kind, Kind::line);
      EXPECT_EQ(row.hunk, static_cast<std::int32_t>(expected[i].first));
      EXPECT_EQ(row.line, static_cast<std::int32_t>(expected[i].second));
      // The row points into the diff the list holds, at the exact line, not at an equal copy
      // elsewhere.
      EXPECT_EQ(row.diffLine, &rows.diff->files[0].hunks[expected[i].first][expected[i].second]);
    }
  }
}

TEST_F(ReviewRowsTest, TopBlocksNotesAndVanishedFiles) {
  const DiffFile binary = file("logo.png", DiffFile::Status::added(), {}, true);
  const DiffFile empty = file("empty.txt", DiffFile::Status::added());
  const ReviewComment lostHere = ReviewComment::create("logo.png", {added(1, "x")}, "lost");
  const ReviewComment vanished = ReviewComment::create("old.c", {added(1, "x")}, "vanished");
  commentList = {lostHere, vanished};
  commenting.target.set(CommentTarget::newComment({"old.c", added(2, "y"), {added(2, "y")}}));
  const SharedDiff diff = shared({binary, empty});

  const ReviewRows binaryRows = wide(diff, 0);
  // First comes the block of comments and the draft whose file isn't in the diff at all (old.c),
  // then the comment on logo.png, which has no lines to hang under, then the note that the file
  // can't be shown.
  EXPECT_EQ(describe(kinds(binaryRows)),
            describe({Kind::heading, Kind::box, Kind::draftBox, Kind::heading, Kind::box, Kind::note}));
  EXPECT_EQ(binaryRows.extra(binaryRows[1])->comment, vanished);
  // A top-level box shows the lines it was made on, and a vanished one belongs to no file.
  EXPECT_TRUE(binaryRows[1].withLines);
  EXPECT_EQ(binaryRows[1].file, ReviewRow::noFile);
  EXPECT_EQ(binaryRows.extra(binaryRows[5])->text, "Binary or too large to show");

  const ReviewRows emptyRows = wide(diff, 1);
  EXPECT_EQ(emptyRows.extra(emptyRows[emptyRows.size() - 1])->text, "No changed lines");

  // No diff at all: every comment and the draft are vanished.
  const ReviewRows none = ReviewPane::vanishedOnly(PaneInput{SharedDiff(), commenting, commentList, shown, folded});
  EXPECT_EQ(describe(kinds(none)), describe({Kind::heading, Kind::box, Kind::box, Kind::draftBox}));
}

TEST_F(ReviewRowsTest, AFileTooLargeToShowSaysSoAndKeepsItsCounts) {
  // Its counts stay in its facts, for the file list and the header.
  DiffFile huge = file("huge.txt", DiffFile::Status::modified(), {}, true);
  // The file has no hunks, but the counts set here are what the diff's file facts report.
  huge.tooLarge = DiffFile::Counts{2'500'000, 2'400'000};
  const SharedDiff hugeDiff = shared({huge});
  const ReviewRows hugeRows = wide(hugeDiff, 0);
  ASSERT_EQ(describe(kinds(hugeRows)), describe({Kind::note}));
  EXPECT_EQ(hugeRows.extra(hugeRows[0])->text, "Too large to show");
  EXPECT_EQ(hugeDiff.info()[0].added, 2'500'000);
  EXPECT_EQ(hugeDiff.info()[0].removed, 2'400'000);
}

TEST_F(ReviewRowsTest, NarrowListsEveryFileUnderItsHeaderAndFoldsToTheHeader) {
  const SharedDiff diff = shared({addedLines("src/b.c", 2), addedLines("a.c", 1)});
  commentList = {ReviewComment::create("src/b.c", {added(1, "line 1")}, "c")};
  folded.insert("a.c");
  const ReviewRows rows = narrow(diff);
  EXPECT_EQ(describe(kinds(rows)),
            describe({Kind::header, Kind::spacer, Kind::header, Kind::line, Kind::box, Kind::line, Kind::spacer}));
  // file is the index into the diff's files, and a.c is the second file given.
  EXPECT_EQ(rows[0].file, 1u) << "files at the top come first";
  EXPECT_TRUE(rows[0].folded);
  EXPECT_EQ(rows[2].number, 1) << "the header counts the file's comments";
  EXPECT_EQ(rows[1].number, ReviewPane::sectionSpacing);
}

TEST_F(ReviewRowsTest, GapsCountTheUnchangedLinesBetweenHunks) {
  struct Case {
    std::string name;
    DiffFile::Hunk before;
    DiffFile::Hunk after;
    std::optional<std::int64_t> hidden;
  };
  // The gap counts lines between hunks from the new numbers when both sides have them: 30 − 20 − 1
  // = 9, 22 − 20 − 1 = 1, 21 − 20 − 1 = 0. With only old numbers it uses those, 15 − 10 − 1 = 4;
  // with no shared side it gives no count.
  const std::vector<Case> cases = {
      {"new numbers", {context(18, 19, "a"), added(20, "b")}, {context(28, 30, "c")}, 9},
      {"one line", {added(20, "b")}, {added(22, "c")}, 1},
      {"adjacent", {added(20, "b")}, {added(21, "c")}, 0},
      {"only removed lines", {removed(10, "b")}, {added(30, "c"), removed(15, "d")}, 4},
      {"no numbers to compare", {removed(10, "b")}, {added(30, "c")}, std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const DiffFile two = file("f.c", DiffFile::Status::modified(), {row.before, row.after});
    // skipped(file, 1) is the gap before hunk 1, which the gap row must carry as its number.
    EXPECT_EQ(ReviewPane::skipped(two, 1), row.hidden);
    const ReviewRows rows = wide(shared({two}));
    const std::vector<ReviewRow> all = expanded(rows);
    const auto gap = std::find_if(all.begin(), all.end(), [](const ReviewRow& r) { return r.kind == Kind::gap; });
    ASSERT_NE(gap, all.end());
    EXPECT_EQ(gap->number, row.hidden);
    EXPECT_EQ(rows[0].kind, Kind::line) << "no gap before the first hunk";
  }
  // The gutter is at least 3 digits wide and widens for any larger number, old or new: 1000 needs
  // 4, an empty list still gets 3.
  EXPECT_EQ(ReviewPane::gutterDigits({added(7, "x")}), 3);
  EXPECT_EQ(ReviewPane::gutterDigits({context(999, 2, "x")}), 3);
  EXPECT_EQ(ReviewPane::gutterDigits({removed(1000, "x")}), 4);
  EXPECT_EQ(ReviewPane::gutterDigits({}), 3);
}

// Whether `changes` turn `before` into `after`: every row outside them
// is the same row, and the counts add up.
testing::AssertionResult turnsInto(const ReviewRows& before, const ReviewRows& after,
                                   const std::vector<ReviewRows::Change>& changes) {
  // i walks the old rows and j the new ones; a change's position is a new-row index, and
  // everything before it must be equal row for row.
  std::size_t i = 0;
  std::size_t j = 0;
  const auto keep = [&](std::size_t until) -> testing::AssertionResult {
    for (; j < until; ++i, ++j) {
      if (i >= before.size() || j >= after.size() || !before.same(i, after, j)) {
        return testing::AssertionFailure() << "row " << i << " kept as row " << j << " differs";
      }
    }
    return testing::AssertionSuccess();
  };
  for (const ReviewRows::Change& change : changes) {
    // Ranges must come in rising order and not overlap: one starting before the last kept row
    // can't be applied.
    if (change.position < j) return testing::AssertionFailure() << "ranges out of order at " << change.position;
    if (auto kept = keep(change.position); !kept) return kept;
    // A change skips its removed rows in the old list and its added rows in the new one, after
    // which both lists are compared in step again.
    i += change.removed;
    j += change.added;
  }
  if (auto kept = keep(after.size()); !kept) return kept;
  // Every old row must be either kept or removed by some range, or the changes don't account for
  // the whole list.
  if (i != before.size()) return testing::AssertionFailure() << i << " of " << before.size() << " rows accounted for";
  return testing::AssertionSuccess();
}

TEST_F(ReviewRowsTest, AChangedDiffTouchesOnlyTheRowsThatDiffer) {
  using Changes = std::vector<ReviewRows::Change>;
  const DiffFile before = addedLines("f.c", 50);
  const ReviewRows old = wide(shared({before}));
  DiffFile edited = before;
  edited.hunks[0][20].text = "edited";
  // After replacing row 20 (one out, one in) both lists are in step again, so the insert lands at
  // new row 30 as a pure addition.
  edited.hunks[0].insert(edited.hunks[0].begin() + 30, added(31, "inserted"));
  // As git numbers it: every line below an inserted one moves down by one,
  // yet only the inserted row is new.
  DiffFile renumbered = before;
  renumbered.hunks[0].insert(renumbered.hunks[0].begin() + 10, added(11, "inserted"));
  // Lines after the insert are renumbered from index + 1, as git would number them; differences
  // must still keep those rows, reporting only the insert at 10.
  for (std::size_t i = 11; i < renumbered.hunks[0].size(); ++i) renumbered.hunks[0][i].newNumber = i + 1;
  DiffFile scattered = addedLines("f.c", 600);
  for (std::size_t i = 0; i < 600; i += 3) scattered.hunks[0][i].text = "edited " + std::to_string(i);

  struct Case {
    std::string name;
    ReviewRows before;
    ReviewRows after;
    Changes expected;
  };
  const std::vector<Case> cases = {
      {"an edit and an insert further down stay two ranges", old, wide(shared({edited})),
       Changes{{20, 1, 1}, {30, 0, 1}}},
      {"an equal diff from a new load changes nothing", old, wide(shared({before})), Changes{}},
      {"every row goes", old, ReviewRows{}, Changes{{0, 50, 0}}},
      {"renumbered rows are kept", old, wide(shared({renumbered})), Changes{{10, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Changes found = ReviewRows::differences(c.before, c.after);
    EXPECT_EQ(found, c.expected);
    EXPECT_TRUE(turnsInto(c.before, c.after, found));
  }

  // Narrow: a comment changes its file's header (the count) and adds a box
  // far below it; the rows in between are not redone.
  const SharedDiff two = shared({addedLines("a.c", 200), addedLines("b.c", 5)});
  const ReviewRows plain = narrow(two);
  commentList = {ReviewComment::create("a.c", {added(150, "line 150")}, "note")};
  const ReviewRows commented = narrow(two);
  const Changes found = ReviewRows::differences(plain, commented);
  EXPECT_EQ(found, (Changes{{0, 1, 1}, {151, 0, 1}})) << "the header, then the box under line 150";
  EXPECT_TRUE(turnsInto(plain, commented, found));

  // A change on every third row of 600: past the limit of ranges the rest
  // is one range, and the ranges still turn one list into the other.
  commentList.clear();
  const ReviewRows many = wide(shared({addedLines("f.c", 600)}));
  const Changes rewritten = ReviewRows::differences(many, wide(shared({scattered})));
  EXPECT_TRUE(turnsInto(many, wide(shared({scattered})), rewritten));
  ASSERT_FALSE(rewritten.empty());
  EXPECT_LT(rewritten.size(), 100u);
  // The last range ends after row 597, at position 598, with nothing after it, since rows 598 and
  // 599 are unchanged.
  EXPECT_EQ(rewritten.back().position + rewritten.back().added, 598u)
      << "the last range runs to the last edit, row 597";
}
