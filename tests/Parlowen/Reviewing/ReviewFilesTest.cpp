// Test label: reviewing
// The order files are presented in, and which file stays selected as the
// diff changes.
#include "ReviewBuilders.h"
#include "Reviewing/ReviewFiles.h"

#include <gtest/gtest.h>

using namespace ReviewBuilders;

namespace {

// Every file is given as modified, so only the paths affect the order.
std::vector<DiffFile> files(const std::vector<std::string>& paths) {
  std::vector<DiffFile> out;
  for (const auto& path : paths) out.push_back(file(path, DiffFile::Status::modified()));
  return out;
}

std::vector<std::string> orderedPaths(const std::vector<std::string>& paths) {
  const auto list = files(paths);
  std::vector<std::string> out;
  // ordered yields indexes into the list, which are mapped back to paths here.
  for (std::size_t index : ReviewFiles::ordered(list)) out.push_back(list[index].path);
  return out;
}

}  // namespace

TEST(ReviewFiles, FilesAreGroupedByFolderWithTopFilesFirst) {
  struct Case {
    std::vector<std::string> diff;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {{"b.txt", "a/x.txt", "c/y.txt", "a/b/z.txt"}, {"b.txt", "a/x.txt", "a/b/z.txt", "c/y.txt"}},
      {{"z.txt", "a.txt", "m.txt"}, {"z.txt", "a.txt", "m.txt"}},  // one folder keeps the diff's order
      {{"src/b.c", "README", "src/a.c"}, {"README", "src/b.c", "src/a.c"}},
      // Composed and decomposed spellings sort as their canonical form.
      {{"\u00e9/x", "f/y", "e\u0301a/z"}, {"f/y", "\u00e9/x", "e\u0301a/z"}},
      {{}, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.diff));
    EXPECT_EQ(orderedPaths(row.diff), row.shown);
  }
  // Each folder lists indexes into the input list: README is index 1, and src holds indexes 0 and
  // 2.
  const auto grouped = ReviewFiles::folders(files({"src/a.c", "README", "src/b.c"}));
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_EQ(grouped[0], (ReviewFolder{"", {1}}));
  EXPECT_EQ(grouped[1], (ReviewFolder{"src", {0, 2}}));
}

TEST(ReviewFiles, TheSelectionStaysWhileItsFileIsThere) {
  struct Case {
    std::string name;
    std::optional<std::string> selected;
    std::optional<std::vector<std::string>> diff;  // none: no diff
    std::optional<std::string> kept;
  };
  // A selection that is still present is kept. If nothing is selected or the file dropped out, the
  // first file in presented order is chosen, which is README before src/a.c. No files or no diff
  // gives nothing.
  const std::vector<Case> cases = {
      {"none selected", std::nullopt, std::vector<std::string>{"src/a.c", "README"}, "README"},
      {"still there", "src/a.c", std::vector<std::string>{"new.c", "src/0.c", "src/a.c"}, "src/a.c"},
      {"dropped out", "gone.c", std::vector<std::string>{"src/a.c", "src/b.c"}, "src/a.c"},
      {"no files", "src/a.c", std::vector<std::string>{}, std::nullopt},
      {"no diff", "src/a.c", std::nullopt, std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::optional<std::vector<DiffFile>> list;
    if (row.diff) list = files(*row.diff);
    EXPECT_EQ(ReviewFiles::keepSelection(row.selected, list ? &*list : nullptr), row.kept);
  }
}

// shownIndex returns an index into list. With no selection, or one that is missing, it is the
// first ordered file, b.c at index 0. parentFolder cuts at the last slash and gives "" when there
// is none.
TEST(ReviewFiles, TheShownFileIsTheSelectedOneElseTheFirst) {
  const auto list = files({"b.c", "a/x.c", "a/y.c"});
  const auto order = ReviewFiles::ordered(list);
  EXPECT_EQ(ReviewFiles::shownIndex(list, order, std::nullopt), 0u);
  EXPECT_EQ(ReviewFiles::shownIndex(list, order, "a/y.c"), 2u);
  EXPECT_EQ(ReviewFiles::shownIndex(list, order, "missing.c"), 0u);
  EXPECT_EQ(ReviewFiles::parentFolder("a/b/c.txt"), "a/b");
  EXPECT_EQ(ReviewFiles::parentFolder("c.txt"), "");
}
