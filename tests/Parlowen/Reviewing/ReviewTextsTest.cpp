// Test label: reviewing
// The texts rows, headers, menus, gaps and the send bar show, and what a
// text layout is given of text from outside.
#include "Model/DisplayText.h"
#include "ReviewBuilders.h"
#include "Reviewing/ReviewTexts.h"

#include <gtest/gtest.h>

using namespace ReviewBuilders;

namespace {
// The left-to-right mark DisplayText puts around each part of a path, so RTL names can't reorder
// the parts.
const std::string lrm(DisplayText::leftToRightMark);
}  // namespace

TEST(ReviewTexts, FileFactsAndMenuTitlesUseTheMinusSign) {
  const DiffFile app = file("src/app.c", DiffFile::Status::modified());
  // Removed counts use U+2212 MINUS SIGN, not an ASCII hyphen, so they line up with the plus of
  // added counts.
  EXPECT_EQ(ReviewTexts::removed(3), "\u22123");
  EXPECT_EQ(ReviewTexts::added(12), "+12");
  // The path keeps its parts' order and the counts after it (see DisplayText).
  const std::string path = lrm + "src/" + lrm + "app.c" + lrm;
  // The title is the marked path, two spaces, the added and removed counts, then the comment count
  // when it isn't zero; 1 takes the singular.
  EXPECT_EQ(ReviewTexts::menuTitle(app, 12, 3, 2), path + "  +12 \u22123  2 comments");
  EXPECT_EQ(ReviewTexts::menuTitle(app, 0, 0, 1), path + "  +0 \u22120  1 comment");
  EXPECT_EQ(ReviewTexts::menuTitle(app, 1, 0, 0), path + "  +1 \u22120");
  EXPECT_EQ(ReviewTexts::fileCount(1), "1 file");
  EXPECT_EQ(ReviewTexts::fileCount(3), "3 files");
  EXPECT_EQ(ReviewTexts::commentCount(1), "1 comment");
  EXPECT_EQ(ReviewTexts::commentCount(3), "3 comments");
  // An empty folder path means files at the top and gets its own title.
  EXPECT_EQ(ReviewTexts::folderTitle(""), "Top folder");
  EXPECT_EQ(ReviewTexts::folderTitle("src"), "src");
}

TEST(ReviewTexts, HeadersNameRenamesAndTagNewAndDeletedFiles) {
  struct Case {
    DiffFile::Status status;
    std::string title;
    std::string drawn;  // each path in its path form
    std::string tag;
  };
  const std::string newPath = lrm + "b/" + lrm + "new.c" + lrm;
  const std::vector<Case> cases = {
      {DiffFile::Status::modified(), "b/new.c", newPath, ""},
      {DiffFile::Status::added(), "b/new.c", newPath, "new"},
      {DiffFile::Status::deleted(), "b/new.c", newPath, "deleted"},
      {DiffFile::Status::renamed("a/old.c"), "a/old.c \u2192 b/new.c",
       lrm + "a/" + lrm + "old.c" + lrm + " \u2192 " + newPath, ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.title + " " + row.tag);
    const DiffFile changed = file("b/new.c", row.status);
    EXPECT_EQ(ReviewTexts::headerTitle(changed), row.title);
    // The path option wraps each path part in marks; a rename shows the old path, an arrow, then
    // the new one.
    EXPECT_EQ(ReviewTexts::headerTitle(changed, {.path = true}), row.drawn);
    EXPECT_EQ(ReviewTexts::statusTag(changed), row.tag);
  }
  // A name's controls show as marks either way.
  const DiffFile hostile = file("b\u202E/x", DiffFile::Status::renamed("a\u200B"));
  // The plain title also turns the override and zero-width space in the names into U+FFFD.
  EXPECT_EQ(ReviewTexts::headerTitle(hostile), "a\uFFFD \u2192 b\uFFFD/x");
}

TEST(ReviewTexts, GapsSendBarAndGutterLabels) {
  EXPECT_EQ(ReviewTexts::gapLabel(std::nullopt), "Unchanged lines");
  // No count and a negative count both give the label without a number; 0 still shows a number.
  EXPECT_EQ(ReviewTexts::gapLabel(-4), "Unchanged lines") << "no diff gives a negative count";
  EXPECT_EQ(ReviewTexts::gapLabel(0), "0 unchanged lines");
  EXPECT_EQ(ReviewTexts::gapLabel(1), "1 unchanged line");
  EXPECT_EQ(ReviewTexts::gapLabel(9), "9 unchanged lines");
  EXPECT_EQ(ReviewTexts::sendBarLabel(0), "Click a line number to comment, or drag over several");
  EXPECT_EQ(ReviewTexts::sendBarLabel(1), "1 comment");
  EXPECT_EQ(ReviewTexts::sendBarLabel(3), "3 comments");
  EXPECT_EQ(ReviewTexts::showButton(1001), "Show 1001 changed lines");
  EXPECT_EQ(ReviewTexts::commentOnLine(added(7, "x")), "Comment on line 7");
  // An added line is named by its new number and a removed line by its old; an empty line has 0.
  EXPECT_EQ(ReviewTexts::commentOnLine(removed(5, "x")), "Comment on line 5");
  EXPECT_EQ(ReviewTexts::commentOnLine(DiffLine{}), "Comment on line 0");
  EXPECT_EQ(ReviewTexts::noChanges("main"), "No changes against main.");
  EXPECT_EQ(ReviewTexts::gitFailed("fatal: unable to read 1234"),
            "Git could not list this folder's changes: fatal: unable to read 1234");
}

TEST(DisplayText, NoControlReachesALayoutRaw) {
  const std::string fffd = "\uFFFD";
  struct Case {
    std::string name;
    std::string text;
    DisplayText::Options options;
    std::string shown;
  };
  // C0 controls become their Unicode Control Pictures (ESC to U+241B, NUL to U+2400, and so on).
  // The first option keeps tabs, the second keeps line feeds, though a CR is still shown.
  // Markup-like text passes through unchanged.
  const std::vector<Case> cases = {
      {"plain", "int x = 1; // <b>&amp;", {}, "int x = 1; // <b>&amp;"},
      {"escape and bell", "a\x1b[31mb\a", {}, "a\u241b[31mb\u2407"},
      {"nul", std::string("a\0b", 3), {}, "a\u2400b"},
      {"tab in a path", "a\tb", {}, "a\u2409b"},
      {"tab in a diff line", "a\tb", {true, false}, "a\tb"},
      {"line breaks", "a\r\nb", {}, "a\u240d\u240ab"},
      {"comment lines", "a\r\nb", {false, true}, "a\u240d\nb"},
      {"delete and C1",
       "a\x7f"
       "b\u0085c",
       {},
       "a" + fffd + "b" + fffd + "c"},
      {"separators", "a\u2028b\u2029c", {}, "a" + fffd + "b" + fffd + "c"},
      {"bidi", "x\u202Ey\u2066z\u200F", {}, "x" + fffd + "y" + fffd + "z" + fffd},
      {"broken utf-8", "a\xC3(", {}, "a" + fffd + "("},
      {"invisible", "m\u200Ba\u2060i\uFEFFn\u00AD", {}, "m" + fffd + "a" + fffd + "i" + fffd + "n" + fffd},
      {"joiners stay",
       "\U0001F469\u200D\U0001F4BB \u0645\u200C\u06CC",
       {},
       "\U0001F469\u200D\U0001F4BB \u0645\u200C\u06CC"},
      {"accents stay", "caf\u00e9 \u4e2d", {}, "caf\u00e9 \u4e2d"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DisplayText::shown(row.text, row.options), row.shown);
  }
}

TEST(DisplayText, VeryLongLinesAreCutForDisplayOnly) {
  const std::string exact(DisplayText::maxCharacters, 'x');
  EXPECT_EQ(DisplayText::shown(exact), exact);
  std::string longer(DisplayText::maxCharacters + 2, 'y');
  // The limit counts characters, not bytes: "é" is two bytes but one character, so the cut text
  // reports 2 more characters.
  longer.replace(DisplayText::maxCharacters, 2, "\u00e9\t");
  EXPECT_EQ(DisplayText::shown(longer), std::string(DisplayText::maxCharacters, 'y') + "… 2 more characters");
  // One character over takes the singular.
  EXPECT_EQ(DisplayText::shown(std::string(DisplayText::maxCharacters + 1, 'z')),
            std::string(DisplayText::maxCharacters, 'z') + "… 1 more character");
}
