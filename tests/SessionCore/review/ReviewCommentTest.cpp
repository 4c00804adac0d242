// Test label: review
#include "review/ReviewComment.h"

#include "ReviewBuilders.h"
#include "ReviewPrinters.h"

#include <gtest/gtest.h>

namespace {

using namespace ReviewBuilders;

using Kind = DiffLine::Kind;

const Uuid someId = *Uuid::parse("C0FFEE00-1234-4ABC-8DEF-000000000001");

// Builds a comment with the fixed id and no changed mark, so a relocated or read-back comment
// compares equal to one built here only when its lines, path and text match as well.
ReviewComment comment(std::string path, std::vector<DiffLine> lines, std::string text = "note") {
  return {someId, std::move(path), std::move(lines), std::move(text), std::nullopt};
}

// Each kind writes only the numbers it has (context both, added only newNumber, removed only
// oldNumber), with members in sorted order and '/' escaped as "\/"; reading that exact text back
// must give the same line.
TEST(DiffLineJson, WritesItsStoredFormAndReadsItBack) {
  struct Row {
    DiffLine line;
    const char* json;
  };
  const Row rows[] = {
      {context(3, 4, "a/b"), R"({"kind":"context","newNumber":4,"oldNumber":3,"text":"a\/b"})"},
      {added(7, ""), R"({"kind":"added","newNumber":7,"text":""})"},
      {removed(9, "x"), R"({"kind":"removed","oldNumber":9,"text":"x"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(Json::write(Json::toValue(row.line)), row.json);
    EXPECT_EQ(Json::read<DiffLine>(Json::parse(row.json)), row.line);
  }
}

// A null number reads the same as a missing one, and the unknown "extra" member, even holding an
// array, does not fail the read.
TEST(DiffLineJson, NullNumbersReadAsAbsentAndUnknownMembersAreIgnored) {
  DiffLine line =
      Json::read<DiffLine>(Json::parse(R"({"kind":"added","oldNumber":null,"newNumber":null,"text":"t","extra":[1]})"));
  EXPECT_EQ(line, (DiffLine{Kind::added, std::nullopt, std::nullopt, "t"}));
}

// A missing kind or text, a kind in the wrong case or null, a text that is not a string, a number
// given as a string or as 1.5, and an array in place of an object each throw, so no partial line
// is ever returned.
TEST(DiffLineJson, BadLinesFailTheRead) {
  for (const char* text :
       {R"({"text":"t"})", R"({"kind":"added"})", R"({"kind":"Added","text":"t"})", R"({"kind":"added","text":1})",
        R"({"kind":"added","text":"t","newNumber":"1"})", R"({"kind":"added","text":"t","newNumber":1.5})",
        R"({"kind":null,"text":"t"})", R"(["added"])"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Json::read<DiffLine>(Json::parse(text)), Json::ReadError);
  }
}

// With changed absent the member is left out, and the rest come in sorted order: id, lines, path,
// text, with the newline in the text escaped.
TEST(ReviewCommentJson, WritesSortedMembersWithoutAbsentChangedAndReadsBack) {
  ReviewComment plain = comment("src/a.c", {added(12, "x")}, "why?\nreally");
  EXPECT_EQ(Json::write(Json::toValue(plain)),
            R"({"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","lines":[{"kind":"added","newNumber":12,"text":"x"}],)"
            R"("path":"src\/a.c","text":"why?\nreally"})");
  ReviewComment changed = plain;
  changed.changed = true;
  std::string text = Json::write(Json::toValue(changed));
  EXPECT_NE(text.find(R"("changed":true)"), std::string::npos);
  EXPECT_EQ(Json::read<ReviewComment>(Json::parse(text)), changed);
  // Reading straight from the value, without writing text between, gives the comment back too.
  EXPECT_EQ(Json::read<ReviewComment>(Json::toValue(plain)), plain);
}

// The lower-case id reads to the same id as the upper-case one, and "changed":null reads as
// absent, so the result equals a freshly built comment.
TEST(ReviewCommentJson, ReadsLowerCaseIdsAndNullChangedAndKeepsAStoredFalse) {
  ReviewComment read = Json::read<ReviewComment>(
      Json::parse(R"({"id":"c0ffee00-1234-4abc-8def-000000000001","path":"p","lines":[],"text":"","changed":null})"));
  EXPECT_EQ(read, comment("p", {}, ""));
  ReviewComment withFalse = Json::read<ReviewComment>(
      Json::parse(R"({"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","path":"p","lines":[],"text":"","changed":false})"));
  EXPECT_EQ(withFalse.changed, false);
  EXPECT_FALSE(withFalse.isChanged());
  EXPECT_NE(withFalse, read);  // a stored false and absent differ
}

// Fails in turn on an id that is not one, an id one digit short, no id, no lines, lines as an
// object, a line with an unknown kind, and changed given as a string.
TEST(ReviewCommentJson, BadCommentsFailTheRead) {
  const char* good = R"("path":"p","lines":[],"text":"t")";
  for (std::string text :
       {std::string(R"({"id":"nope",)") + good + "}",
        std::string(R"({"id":"C0FFEE00-1234-4ABC-8DEF-00000000000",)") + good + "}", std::string(R"({)") + good + "}",
        std::string(R"({"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","path":"p","text":"t"})"),
        std::string(R"({"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","path":"p","lines":{},"text":"t"})"),
        std::string(
            R"({"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","path":"p","lines":[{"kind":"x","text":""}],"text":"t"})"),
        std::string(R"({"id":"C0FFEE00-1234-4ABC-8DEF-000000000001",)") + good + R"(,"changed":"yes"})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Json::read<ReviewComment>(Json::parse(text)), Json::ReadError);
  }
}

// Two calls with the same path, lines and text still differ in id, so create never reuses one.
TEST(ReviewComment, CreateGivesAFreshIdAndNoChangedMark) {
  ReviewComment a = ReviewComment::create("p", {added(1, "x")}, "t");
  ReviewComment b = ReviewComment::create("p", {added(1, "x")}, "t");
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.path, "p");
  EXPECT_EQ(a.text, "t");
  EXPECT_EQ(a.changed, std::nullopt);
}

// Ranges run from first to last line. A context line is placed by its new number (7, not 5).
// Removed lines alone use old numbers and say so, in the singular for one. When added lines are
// present the removed one is ignored (30-31, not 20). No lines give the bare path and 0.
TEST(ReviewComment, LocationAndSortKey) {
  struct Row {
    std::vector<DiffLine> lines;
    const char* location;
    std::int64_t sortNumber;
  };
  const Row rows[] = {
      {{added(7, "a"), added(8, "b"), added(9, "c")}, "f.c:7-9", 7},
      {{context(5, 7, "a")}, "f.c:7", 7},
      {{removed(20, "a"), removed(21, "b")}, "f.c:20-21 (removed lines)", 20},
      {{removed(20, "a")}, "f.c:20 (removed line)", 20},
      {{removed(20, "a"), added(30, "b"), added(31, "c")}, "f.c:30-31", 30},
      {{}, "f.c", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.location);
    ReviewComment c = comment("f.c", row.lines);
    EXPECT_EQ(c.location(), row.location);
    EXPECT_EQ(c.sortKey(), (std::pair<std::string, std::int64_t>("f.c", row.sortNumber)));
  }
}

// A file whose lines are "l1".."lN" as context lines numbered from `start`.
DiffFile fileWith(std::string path, std::vector<std::vector<std::string>> hunks, std::int64_t start = 1) {
  DiffFile file{std::move(path), DiffFile::Status::modified(), false, {}};
  // The count runs on across hunks, so hunks {{"a","b"},{"c","d"}} from 40 number 40, 41, 42, 43,
  // with old and new numbers equal.
  std::int64_t n = start;
  for (const auto& texts : hunks) {
    DiffFile::Hunk& hunk = file.hunks.emplace_back();
    for (const std::string& text : texts) {
      hunk.push_back(context(n, n, text));
      ++n;
    }
  }
  return file;
}

TEST(ReviewComment, RelocationFollowsLinesThatMoved) {
  ReviewComment c = comment("f.c", {context(2, 2, "b"), context(3, 3, "c")});
  // Five "x" lines push "a", "b" and "c" to 6, 7 and 8, so "b" and "c" land at 7 and 8 while id,
  // text and the absent mark stay as they were.
  ReviewComment moved = c.relocated({fileWith("f.c", {{"x", "x", "x", "x", "x", "a", "b", "c"}})});
  EXPECT_EQ(moved.lines, (std::vector<DiffLine>{context(7, 7, "b"), context(8, 8, "c")}));
  EXPECT_EQ(moved.changed, std::nullopt);
  EXPECT_EQ(moved.id, c.id);
  EXPECT_EQ(moved.text, c.text);
}

TEST(ReviewComment, RelocationPicksTheNearestMatchAndTheEarlierOnATie) {
  // Runs of "r" at lines 7 and 13 around an anchor at 10 (distances 3 and 3),
  // then at 6 and 12 (distances 4 and 2).
  struct Row {
    std::vector<std::string> lines;
    std::int64_t expected;
  };
  const Row rows[] = {
      {{"x", "x", "x", "x", "x", "x", "r", "x", "x", "x", "x", "x", "r"}, 7},
      {{"x", "x", "x", "x", "x", "r", "x", "x", "x", "x", "x", "r"}, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    // The single "r" line sits at 10 in the comment; the file holds it at the two places each row
    // lists.
    ReviewComment moved = comment("f.c", {context(10, 10, "r")}).relocated({fileWith("f.c", {row.lines})});
    ASSERT_EQ(moved.lines.size(), 1u);
    EXPECT_EQ(moved.lines[0].newNumber, row.expected);
  }
}

TEST(ReviewComment, RelocationMarksChangedAndKeepsTheOldLinesWhenTheyAreGone) {
  const std::vector<DiffLine> lines = {context(2, 2, "b"), context(3, 3, "c")};
  struct Row {
    const char* name;
    std::vector<DiffFile> files;
  };
  // Matching needs the same text and the same kind in the first file of the same path: a case
  // change, an added line in place of a context one, no file, another path, or too few lines each
  // fail it.
  const Row rows[] = {
      {"edited line", {fileWith("f.c", {{"a", "b", "C"}})}},
      {"kind differs", {DiffFile{"f.c", {}, false, {{added(2, "b"), context(3, 3, "c")}}}}},
      {"file left the diff", {}},
      {"only another path holds them", {fileWith("g.c", {{"a", "b", "c"}})}},
      {"file too short", {fileWith("f.c", {{"b"}})}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReviewComment out = comment("f.c", lines).relocated(row.files);
    EXPECT_EQ(out.changed, true);
    EXPECT_EQ(out.lines, lines);
  }
  // A comment without lines is marked changed even though its file is in the diff.
  EXPECT_EQ(comment("f.c", {}).relocated({fileWith("f.c", {{"a"}})}).changed, true);
}

TEST(ReviewComment, AChangedCommentWhoseLinesReturnIsUnmarkedAndMatchesMaySpanHunks) {
  ReviewComment c = comment("f.c", {context(2, 2, "b"), context(3, 3, "c")});
  c.changed = true;
  // Numbering from 40 puts "b" at 41 as the last line of the first hunk and "c" at 42 as the first
  // of the next, which still counts as a run.
  ReviewComment back = c.relocated({fileWith("f.c", {{"a", "b"}, {"c", "d"}}, 40)});
  // A returning match clears the mark to absent, not to false.
  EXPECT_EQ(back.changed, std::nullopt);
  EXPECT_EQ(back.lines, (std::vector<DiffLine>{context(41, 41, "b"), context(42, 42, "c")}));
}

TEST(ReviewComment, RelocationUsesTheFirstFileOfThePath) {
  ReviewComment c = comment("f.c", {context(1, 1, "a")});
  // The path is listed twice; only the first entry, holding "z", is searched, so the "a" in the
  // second is never found.
  ReviewComment out = c.relocated({fileWith("f.c", {{"z"}}), fileWith("f.c", {{"a"}})});
  EXPECT_EQ(out.changed, true);
}

}  // namespace

// In f.c, from 20, the lines are x r s x r t | r s. The comment at 2-3 meets r,s at 21-22 and
// 26-27 and takes 21, the nearer. The one at 28-29 takes 26, distance 2 against 7. r,t matches
// 24-25, and g.c gives 1-2. The "gone" line, the empty comment and h.c are all marked changed.
TEST(ReviewComment, RelocatingAllAtOnceGivesWhatEachGivesAlone) {
  // Comments on two files sharing first lines, one whose lines are gone,
  // one without lines and one on a file outside the diff.
  const std::vector<DiffFile> files = {
      fileWith("f.c", {{"x", "r", "s", "x", "r", "t"}, {"r", "s"}}, 20),
      fileWith("g.c", {{"r", "s", "u"}}),
  };
  const std::vector<ReviewComment> comments = {
      comment("f.c", {context(2, 2, "r"), context(3, 3, "s")}),
      comment("f.c", {context(25, 25, "r"), context(26, 26, "t")}),
      comment("g.c", {context(9, 9, "r"), context(10, 10, "s")}),
      comment("f.c", {context(4, 4, "gone")}),
      comment("f.c", {}),
      comment("h.c", {context(1, 1, "r")}),
      comment("f.c", {context(28, 28, "r"), context(29, 29, "s")}),
  };
  std::vector<ReviewComment> each;
  for (const ReviewComment& c : comments) each.push_back(c.relocated(files));
  EXPECT_EQ(ReviewComment::relocatedAll(comments, files), each);
  EXPECT_EQ(each[0].lines, (std::vector<DiffLine>{context(21, 21, "r"), context(22, 22, "s")}));
  EXPECT_EQ(each[6].lines, (std::vector<DiffLine>{context(26, 26, "r"), context(27, 27, "s")}));
  EXPECT_EQ(each[3].changed, true);
  // No comments give an empty result, whatever the files.
  EXPECT_TRUE(ReviewComment::relocatedAll({}, files).empty());
}
