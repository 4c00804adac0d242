// Test label: review
#include "review/ReviewDiff.h"

#include "review/DiffReader.h"

#include "ReviewBuilders.h"
#include "ReviewPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace ReviewBuilders;

using Kind = DiffLine::Kind;
using Status = DiffFile::Status;

// One golden case: a label shown through SCOPED_TRACE on failure, the raw diff text, and the files
// both parsers must produce from it.
struct ParseRow {
  const char* name;
  std::string diff;
  std::vector<DiffFile> expected;
};

// Each row is checked twice: once by parsing the whole text with ReviewDiff::parse, and once
// through a DiffReader fed a line at a time, so the two paths must agree on every case, including
// the malformed ones.
TEST(ReviewDiffParse, Goldens) {
  const ParseRow rows[] = {
      {"empty text", "", {}},
      {"no diff header", "@@ -1 +1 @@\n+x\n", {}},
      {"lines before the first header are ignored",
       "junk\n--- a/x\ndiff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n",
       {file("f", Status::modified(), {{removed(1, "a"), added(1, "b")}})}},
      {"numbering",
       "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n@@ -3,4 +3,5 @@ fn()\n c\n-r\n+a1\n+a2\n c2\n",
       {file("f", Status::modified(),
             {{context(3, 3, "c"), removed(4, "r"), added(4, "a1"), added(5, "a2"), context(5, 6, "c2")}})}},
      {"new file",
       "diff --git a/n.txt b/n.txt\nnew file mode 100644\nindex 0000000..1\n--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1,2 "
       "@@\n+one\n+two\n",
       {file("n.txt", Status::added(), {{added(1, "one"), added(2, "two")}})}},
      {"deleted file",
       "diff --git a/d.txt b/d.txt\ndeleted file mode 100644\n--- a/d.txt\n+++ /dev/null\n@@ -1,2 +0,0 "
       "@@\n-one\n-two\n",
       {file("d.txt", Status::deleted(), {{removed(1, "one"), removed(2, "two")}})}},
      {"pure rename",
       "diff --git a/old name.c b/new name.c\nsimilarity index 100%\nrename from old name.c\nrename to new name.c\n",
       {file("new name.c", Status::renamed("old name.c"))}},
      {"rename with changes",
       "diff --git a/o.c b/n.c\nsimilarity index 80%\nrename from o.c\nrename to n.c\n--- a/o.c\n+++ b/n.c\n@@ -2 "
       "+2 @@\n-x\n+y\n",
       {file("n.c", Status::renamed("o.c"), {{removed(2, "x"), added(2, "y")}})}},
      {"binary",
       "diff --git a/i.png b/i.png\nindex 1..2 100644\nBinary files a/i.png and b/i.png differ\n",
       {file("i.png", Status::modified(), {}, true)}},
      {"mode change only",
       "diff --git a/s.sh b/s.sh\nold mode 100644\nnew mode 100755\n",
       {file("s.sh", Status::modified())}},
      {"header paths with spaces end at a TAB",
       "diff --git a/a b/c b/a b/c\n--- a/a b/c\t\n+++ b/a b/c\t\n@@ -1 +1 @@\n-x\n+y\n",
       {file("a b/c", Status::modified(), {{removed(1, "x"), added(1, "y")}})}},
      {"a path holding \" b/\" without header lines is cut after the last one",
       "diff --git a/x b/y b/x b/y\nold mode 100644\nnew mode 100755\n",
       {file("y", Status::modified())}},
      {"carriage returns before line feeds belong to the break",
       "diff --git a/f b/f\r\n--- a/f\r\n+++ b/f\r\n@@ -1 +1 @@\r\n-a\r\n+b\rc\r\n",
       {file("f", Status::modified(), {{removed(1, "a"), added(1, "b\rc")}})}},
      {"empty lines, missing newline notes and a final empty line",
       "diff --git a/f b/f\n@@ -1,2 +1,2 @@\n\n-a\n\\ No newline at end of file\n+b\n\n",
       {file("f", Status::modified(), {{context(1, 1, ""), removed(2, "a"), added(2, "b"), context(3, 3, "")}})}},
      {"second hunk restarts the counters; header-like lines inside a hunk are content",
       "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+++ b/g\n@@ -10,1 +20,1 @@\n x\n",
       {file("f", Status::modified(), {{removed(1, "a"), added(1, "++ b/g")}, {context(10, 20, "x")}})}},
      {"short hunk headers are ignored",
       "diff --git a/f b/f\n@@ -1\n--- a/g\n+++ b/g\n@@ -1 +1 @@\n+a\n@@\n+b\n",
       {file("g", Status::modified(), {{added(1, "a"), added(2, "b")}})}},
      {"numbers stop at the largest integer",
       "diff --git a/f b/f\n@@ -9223372036854775806,3 +1 @@\n c\n-d\n-e\n",
       {file("f", Status::modified(),
             {{context(INT64_MAX - 1, 1, "c"), removed(INT64_MAX, "d"), removed(INT64_MAX, "e")}})}},
      {"starts that are not numbers count as 0",
       "diff --git a/f b/f\n@@ -x,1 +,,7,2 @@\n c\n",
       {file("f", Status::modified(), {{context(0, 7, "c")}})}},
      {"deleted file without header paths keeps the block path",
       "diff --git a/d b/d\ndeleted file mode 100644\n",
       {file("d", Status::deleted())}},
      {"an added file stays added even with a rename source",
       "diff --git a/x b/y\nnew file mode 100644\nrename from x\n",
       {file("y", Status::added())}},
      {"two files in order",
       "diff --git a/z b/z\nnew file mode 100644\ndiff --git a/a b/a\ndeleted file mode 100644\n",
       {file("z", Status::added()), file("a", Status::deleted())}},
  };
  for (const ParseRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReviewDiff::parse(row.diff), row.expected);
    // Read a line at a time, as git's output comes in while git runs.
    ShownLines shown;
    // The reader draws from its own fresh ShownLines, so no row is cut short by lines another row
    // already took.
    DiffReader reader(1 << 20, shown);
    for (std::string_view rest = row.diff; !rest.empty();) {
      // find returns npos when no newline is left, and the min clamps it to the last byte, so the
      // final unterminated line becomes one piece. For "ab\ncd": first piece is min(2, 4) + 1 = 3
      // bytes "ab\n", then min(npos, 1) + 1 = 2 bytes "cd". The loop condition keeps rest
      // non-empty, so size() - 1 never wraps.
      const size_t piece = std::min(rest.find('\n'), rest.size() - 1) + 1;
      reader.read(rest.substr(0, piece));
      rest.remove_prefix(piece);
    }
    // finish is called on an rvalue, so the reader is spent after this and a new one is built for
    // the next row.
    EXPECT_EQ(std::move(reader).finish(), row.expected);
  }
}

// Counts add up across both hunks: one added line in each gives 2, the single removed line gives
// 1, and context lines count toward neither.
TEST(ReviewDiffParse, CountsAddedAndRemovedLinesOverAllHunks) {
  DiffFile f = file("f", Status::modified(), {{added(1, ""), removed(1, ""), context(2, 2, "")}, {added(9, "")}});
  EXPECT_EQ(f.added(), 2);
  EXPECT_EQ(f.removed(), 1);
  EXPECT_EQ(f.id(), "f");
}

// Two equal files must hash alike. For these particular values, a different rename source and a
// different line text are each expected to change the hash, though in general distinct files may
// still collide.
TEST(ReviewDiffParse, EqualFilesHashEquallyAndChangesUsuallyShowInTheHash) {
  DiffFile a = file("f", Status::renamed("e"), {{added(1, "x")}});
  DiffFile b = a;
  EXPECT_EQ(std::hash<DiffFile>()(a), std::hash<DiffFile>()(b));
  b.status = Status::renamed("g");
  EXPECT_NE(a, b);
  EXPECT_NE(std::hash<DiffFile>()(a), std::hash<DiffFile>()(b));
  b = a;
  b.hunks[0][0].text = "y";
  EXPECT_NE(std::hash<DiffFile>()(a), std::hash<DiffFile>()(b));
}

// Each header claims far more lines than follow it; the parser must not size its storage from that
// claim. Both parsed paths must still give the same two-line hunk.
TEST(ReviewDiffParse, AHunkHeaderClaimingHugeCountsReservesNoMoreThanTheTextHolds) {
  const char* headers[] = {
      "@@ -1,4611686018427387904 +1,4611686018427387904 @@",    // 2^62 each
      "@@ -1,18446744073709551615 +1,18446744073709551615 @@",  // their sum wraps around
      "@@ -1,1000000000 +1,1000000000 @@",
      "@@ -1,99999999999999999999999 +1,7 @@",  // past any integer
  };
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    const std::string diff = std::string("diff --git a/f b/f\n") + header + "\n-a\n+b\n";
    const std::vector<DiffFile> files = ReviewDiff::parse(diff);
    ASSERT_EQ(files, (std::vector{file("f", Status::modified(), {{removed(1, "a"), added(1, "b")}})}));
    // A vector's capacity here can be no larger than the byte count of the whole diff, so a
    // claimed count can never force an allocation beyond what the text could hold.
    EXPECT_LE(files[0].hunks[0].capacity(), diff.size());
    // Read in pieces, only the room allowed for lines yet to come is
    // reserved, and given back once the hunk turns out short.
    ShownLines shown;
    // A fresh ShownLines keeps this reader's budget apart from any other; 64 is passed here where
    // the golden test passes 1 << 20.
    DiffReader reader(64, shown);
    reader.read(diff);
    const std::vector<DiffFile> read = std::move(reader).finish();
    ASSERT_EQ(read, files);
    EXPECT_LT(read[0].hunks[0].capacity(), 32u);
  }
}

// Builds the DiffFile for a file named relative to a per-test temporary directory. All calls
// within one test share shown_, so they draw on a single line budget.
class UntrackedFile : public ::testing::Test {
 protected:
  DiffFile untracked(const std::string& name) { return ReviewDiff::untrackedFile(name, temp_ / name, shown_); }
  TempDir temp_;
  ShownLines shown_;
};

TEST_F(UntrackedFile, ShowsEveryLineAsAdded) {
  struct Row {
    std::string content;
    std::vector<DiffLine> lines;
  };
  // Rows cover: a trailing newline not adding an empty line, CRLF breaks with the CR dropped, a
  // final line without a newline still counted, an invalid byte replaced by the UTF-8 encoding of
  // U+FFFD, and bare newlines giving empty lines.
  const Row rows[] = {
      {"one\ntwo\n", {added(1, "one"), added(2, "two")}},
      {"one\r\ntwo", {added(1, "one"), added(2, "two")}},
      {"a\xff\n", {added(1, "a\xEF\xBF\xBD")}},
      {"\n\n", {added(1, ""), added(2, "")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    writeFile(temp_ / "f", row.content);
    EXPECT_EQ(untracked("f"), file("f", Status::added(), {row.lines}));
  }
}

// Exactly 1,000,000 bytes with no newline is still shown as one added line; a single byte more
// makes the file omitted, with only its counts kept.
TEST_F(UntrackedFile, OmitsLargeBinaryAndOtherThanRegularFiles) {
  std::string big(1'000'000, 'x');
  writeFile(temp_ / "max", big);
  DiffFile max = untracked("max");
  EXPECT_FALSE(max.omitted);
  EXPECT_EQ(max.added(), 1);
  // Past that it is too large to show, its lines counted.
  writeFile(temp_ / "over", big + "x");
  DiffFile over = file("over", Status::added(), {}, true);
  over.tooLarge = DiffFile::Counts{1, 0};
  EXPECT_EQ(untracked("over"), over);
  writeFile(temp_ / "lines", std::string(999'999, '\n') + "tail");
  // 999,999 newlines plus an unterminated "tail" make 1,000,000 lines, all counted rather than
  // kept.
  EXPECT_EQ(untracked("lines").tooLarge, (DiffFile::Counts{1'000'000, 0}));
  // A binary file is binary, whatever its size.
  writeFile(temp_ / "bigbin", std::string(10, '\0') + big);
  // The expected file carries no tooLarge counts, so being binary takes precedence over being
  // counted as too large.
  EXPECT_EQ(untracked("bigbin"), file("bigbin", Status::added(), {}, true));

  // A NUL at index 8191, the last of the first 8192 bytes, marks the file binary; the next case
  // puts it at index 8192 and expects the file to be shown, so only the first 8192 bytes are
  // searched.
  std::string nulAt8191(8192, 'a');
  nulAt8191[8191] = '\0';
  writeFile(temp_ / "bin", nulAt8191);
  EXPECT_TRUE(untracked("bin").omitted);
  std::string nulAt8192(8193, 'a');
  nulAt8192[8192] = '\0';
  writeFile(temp_ / "late", nulAt8192);
  EXPECT_FALSE(untracked("late").omitted);

  std::filesystem::create_directories(temp_ / "dir");
  // The link's relative target is the regular file "max" in the same directory, which is shown by
  // itself, yet the link is expected to be omitted like the other non-regular entries.
  ASSERT_EQ(symlink("max", (temp_ / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((temp_ / "fifo").c_str(), 0600), 0);
  // "missing" is never created, so a path that cannot be found yields the same omitted, hunk-less
  // added file as a directory, link or fifo.
  for (const char* name : {"dir", "link", "fifo", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(untracked(name), file(name, Status::added(), {}, true));
  }
}

TEST_F(UntrackedFile, AnEmptyFileIsShownWithoutLines) {
  writeFile(temp_ / "empty", "");
  // Built without the omitted flag, unlike the binary and non-regular cases: an empty file is
  // added and simply has no hunks.
  EXPECT_EQ(untracked("empty"), file("empty", Status::added()));
}

// "+line\n" for each of `lines` lines of a new file.
std::string newFileDiff(const std::string& path, std::size_t lines) {
  // The hunk header's count matches the number of lines written, and each line is a single digit.
  // For lines = 3 the body is "+0\n+1\n+2\n".
  std::string diff = "diff --git a/" + path + " b/" + path + "\nnew file mode 100644\n--- /dev/null\n+++ b/" + path +
                     "\n@@ -0,0 +1," + std::to_string(lines) + " @@\n";
  for (std::size_t i = 0; i < lines; ++i) diff += "+" + std::to_string(i % 10) + "\n";
  return diff;
}

// The expected shape of a file counted but not kept: omitted, no hunks, and its added and removed
// totals in tooLarge.
DiffFile tooLarge(std::string path, DiffFile::Status status, std::int64_t added, std::int64_t removed) {
  DiffFile out = file(std::move(path), std::move(status), {}, true);
  out.tooLarge = DiffFile::Counts{added, removed};
  return out;
}

TEST(ReviewDiffParse, AFilePastWhatAReviewKeepsIsCountedNotKept) {
  // One line more than a file keeps, between two small files.
  const std::string diff =
      "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-x\n+y\n" + newFileDiff("big", ShownLines::fileLines + 1) +
      "diff --git a/z b/z\n--- a/z\n+++ b/z\n@@ -1,2 +1 @@\n-x\n\\ No newline at end of file\n y\n";
  const std::vector<DiffFile> expected = {
      file("a", Status::modified(), {{removed(1, "x"), added(1, "y")}}),
      tooLarge("big", Status::added(), static_cast<std::int64_t>(ShownLines::fileLines) + 1, 0),
      file("z", Status::modified(), {{removed(1, "x"), context(2, 1, "y")}}),
  };
  EXPECT_EQ(ReviewDiff::parse(diff), expected);
  // added() must report the counted total even though the file holds no hunks.
  EXPECT_EQ(expected[1].added(), static_cast<std::int64_t>(ShownLines::fileLines) + 1);
  // Read in pieces, with the same result.
  ShownLines shown;
  DiffReader reader(1 << 20, shown);
  // Pieces are whole lines of at least 4097 bytes: the newline search starts 4096 bytes ahead
  // (clamped to the last byte), and when none remains the piece runs to the end of the text. So
  // the large file is split across many reads.
  for (std::size_t at = 0; at < diff.size();) {
    std::size_t end = diff.find('\n', std::min(diff.size() - 1, at + 4096));
    end = end == std::string::npos ? diff.size() : end + 1;
    reader.read(std::string_view(diff).substr(at, end - at));
    at = end;
  }
  EXPECT_EQ(std::move(reader).finish(), expected);
}

TEST(ReviewDiffParse, FilesPastWhatTheWholeReviewKeepsAreCounted) {
  // A budget of five lines: the first file takes three, the second (three
  // more) is counted only, the third (two) still fits.
  ShownLines shown{.linesLeft = 5};
  DiffReader reader(0, shown);
  reader.read(newFileDiff("one", 3) + newFileDiff("two", 3) + newFileDiff("three", 2));
  const std::vector<DiffFile> files = std::move(reader).finish();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].added(), 3);
  EXPECT_FALSE(files[0].tooLarge);
  EXPECT_EQ(files[1], tooLarge("two", Status::added(), 3, 0));
  EXPECT_FALSE(files[2].tooLarge);
  // 5 - 3 - 2 leaves 0: the counted-only file took nothing from the budget.
  EXPECT_EQ(shown.linesLeft, 0u);
  // Untracked files take from the same budget.
  TempDir temp;
  writeFile(temp.path() / "u", "a\nb\n");
  // With the budget at zero, even a two-line untracked file is counted only.
  EXPECT_EQ(ReviewDiff::untrackedFile("u", temp.path() / "u", shown), tooLarge("u", Status::added(), 2, 0));
}

}  // namespace
