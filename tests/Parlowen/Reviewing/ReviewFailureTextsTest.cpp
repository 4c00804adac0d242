// Test label: reviewing
// What the Changes pane says when git gives no changes, for each reason it
// can have: every failure told as what it is, on real repositories.
#include "GitRepo.h"
#include "Reviewing/ReviewTexts.h"
#include "SpecialFiles.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;

// Short enough for a test, long past what these repositories take when
// nothing holds git up.
const LoadBounds bounds{.git = std::chrono::seconds(2), .diff = std::chrono::seconds(2)};

// A repository "app" with a.txt committed and then changed.
fs::path changedRepo(const fs::path& place) {
  const fs::path repo = place / "app";
  makeRepo(repo);
  writeFile(repo / "a.txt", "one\n");
  commitAll(repo, "base");
  writeFile(repo / "a.txt", "one\ntwo\n");
  return repo;
}

struct Row {
  const char* name;
  // Sets up the folder to load in `place`; returns it.
  std::function<fs::path(const fs::path& place)> arrange;
  const char* text;  // the pane's text starts so
};

const Row rows[] = {
    {"a plain folder",
     [](const fs::path& place) {
       fs::create_directories(place / "plain");
       return place / "plain";
     },
     "No changes to review: this folder isn't a git repository with commits."},
    {"a repository without commits",
     [](const fs::path& place) {
       git(place, {"init", "-q", "fresh"});
       return place / "fresh";
     },
     "No changes to review: this folder isn't a git repository with commits."},
    {"no changes",
     [](const fs::path& place) {
       makeRepo(place / "app");
       return place / "app";
     },
     "No changes against main."},
    {"the diff's attributes a FIFO nobody writes to",
     [](const fs::path& place) {
       const fs::path repo = changedRepo(place);
       makeFifo(repo / ".git/info/attributes");
       return repo;
     },
     "Git could not list this folder's changes: git gave no answer within 2 s"},
    {"HEAD a FIFO nobody writes to",
     [](const fs::path& place) {
       const fs::path repo = changedRepo(place);
       fs::remove(repo / ".git/HEAD");
       makeFifo(repo / ".git/HEAD");
       return repo;
     },
     "Git could not list this folder's changes: git gave no answer within 2 s"},
    {"the other object folders an endless device",
     [](const fs::path& place) {
       const fs::path repo = changedRepo(place);
       fs::create_symlink("/dev/zero", repo / ".git/objects/info/alternates");
       return repo;
     },
     "Git could not list this folder's changes: git gave no answer within "},
    {"the base's text lost",
     [](const fs::path& place) {
       const fs::path repo = changedRepo(place);
       const std::string blob = git(repo, {"rev-parse", "HEAD:a.txt"}).substr(0, 40);
       fs::remove(repo / ".git/objects" / blob.substr(0, 2) / blob.substr(2));
       return repo;
     },
     "Git could not list this folder's changes: fatal: "},
};

TEST(ReviewFailureTexts, EachReasonForNoChangesIsToldAsWhatItIs) {
  const TempDir temp;
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path place = fs::canonical(temp.path()) / std::to_string(++number);
    fs::create_directories(place);
    const fs::path folder = row.arrange(place);
    const std::optional<ReviewDiff> diff = ReviewDiff::load(folder.string(), bounds);
    const std::string text = ReviewTexts::emptyMessage(diff ? &*diff : nullptr);
    EXPECT_EQ(text.rfind(row.text, 0), 0u) << text;
    if (diff) {
      EXPECT_TRUE(diff->files.empty());
    }
  }
}

}  // namespace
