// Test label: review
#include "review/ReviewDiff.h"

#include "review/Git.h"
#include "review/GitMemory.h"

#include "GitRepo.h"
#include "GitRuns.h"
#include "ReviewBuilders.h"
#include "ReviewPrinters.h"
#include "SpecialFiles.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace {

using namespace ReviewBuilders;

namespace fs = std::filesystem;
using Kind = DiffLine::Kind;
using Status = DiffFile::Status;

// The listed paths in the diff's own order, duplicates kept.
std::vector<std::string> paths(const ReviewDiff& diff) {
  std::vector<std::string> out;
  for (const DiffFile& f : diff.files) out.push_back(f.path);
  return out;
}

class ReviewDiffLoad : public ::testing::Test {
 protected:
  // Before any test starts a thread: the gits are counted (GitRuns).
  static void SetUpTestSuite() { GitTrace::start(); }
  // Stops counting once the whole suite is done, matching the start before any test.
  static void TearDownTestSuite() { GitTrace::stop(); }

  fs::path root() const { return fs::canonical(temp_.path()); }
  TempDir temp_;
};

TEST_F(ReviewDiffLoad, GoldenOfABranchWithEveryKindOfChange) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  writeFile(repo / "a.txt", "one\ntwo\nthree\n");
  writeFile(repo / "old.c", "int a;\nint b;\nint c;\nint d;\nint e;\n");
  writeFile(repo / "gone.txt", "bye\n");
  writeFile(repo / "run.sh", "echo\n");
  writeFile(repo / ".gitignore", "*.log\n");
  commitAll(repo, "base");
  git(repo, {"checkout", "-q", "-b", "feature"});
  writeFile(repo / "a.txt", "one\n2\nthree\n");
  git(repo, {"mv", "old.c", "new.c"});
  writeFile(repo / "new.c", "int a;\nint b;\nint c;\nint d;\nint E;\n");
  git(repo, {"rm", "-q", "gone.txt"});
  // The length is given, so the NUL bytes that make git treat this as binary are kept.
  writeFile(repo / "pic.bin", std::string("\x89PNG\0\0\x01", 7));
  // Only the file mode changes, so run.sh is listed as modified with no hunks.
  fs::permissions(repo / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  commitAll(repo, "work");
  // A later commit on main is not part of this branch's work.
  git(repo, {"checkout", "-q", "main"});
  writeFile(repo / "main-only.txt", "x\n");
  commitAll(repo, "main moves on");
  git(repo, {"checkout", "-q", "feature"});
  // Uncommitted and untracked work counts too; ignored files do not.
  writeFile(repo / "a.txt", "one\n2\nthree\nfour\n");
  writeFile(repo / "notes/todo.md", "first\nsecond");
  writeFile(repo / "debug.log", "ignored\n");

  // Loading from a subfolder still finds the whole work tree.
  std::optional<ReviewDiff> diff = ReviewDiff::load((repo / "notes").string());
  ASSERT_TRUE(diff);
  ReviewDiff expected{
      "main",
      {
          file("a.txt", Status::modified(),
               {{context(1, 1, "one"), removed(2, "two"), added(2, "2"), context(3, 3, "three"), added(4, "four")}}),
          file("gone.txt", Status::deleted(), {{removed(1, "bye")}}),
          file("new.c", Status::renamed("old.c"),
               {{context(2, 2, "int b;"), context(3, 3, "int c;"), context(4, 4, "int d;"), removed(5, "int e;"),
                 added(5, "int E;")}}),
          file("notes/todo.md", Status::added(), {{added(1, "first"), added(2, "second")}}),
          file("pic.bin", Status::added(), {}, true),
          file("run.sh", Status::modified()),
      }};
  EXPECT_EQ(*diff, expected);
}

// A plain folder, a missing one, and a repository with an untracked file but no commit all give no
// diff at all.
TEST_F(ReviewDiffLoad, IsAbsentOutsideAWorkTreeAndBeforeTheFirstCommit) {
  fs::create_directories(root() / "plain");
  EXPECT_EQ(ReviewDiff::load((root() / "plain").string()), std::nullopt);
  EXPECT_EQ(ReviewDiff::load((root() / "missing").string()), std::nullopt);
  fs::create_directories(root() / "empty");
  git(root() / "empty", {"init", "-q"});
  writeFile(root() / "empty/f", "x\n");
  EXPECT_EQ(ReviewDiff::load((root() / "empty").string()), std::nullopt);
}

TEST_F(ReviewDiffLoad, ChoosesTheBaseBranch) {
  // Origin whose HEAD names develop: the label is develop.
  const fs::path upstream = root() / "upstream";
  makeRepo(upstream);
  git(upstream, {"branch", "-q", "-m", "develop"});
  git(root(), {"clone", "-q", upstream.string(), "clone"});
  git(root() / "clone", {"checkout", "-q", "-b", "topic"});
  writeFile(root() / "clone/t.txt", "t\n");
  commitAll(root() / "clone", "topic work");
  // Origin without HEAD: its master is the base.
  git(root() / "clone", {"remote", "set-head", "origin", "-d"});
  git(root() / "clone", {"branch", "-q", "-m", "develop", "master"});
  // Upstream now has both develop and master, with its HEAD still naming develop.
  git(root() / "clone", {"push", "-q", "origin", "master:master"});
  // No remote, a local main.
  makeRepo(root() / "local");
  git(root() / "local", {"checkout", "-q", "-b", "side"});
  // No remote and no main or master: only uncommitted work shows.
  makeRepo(root() / "trunk");
  git(root() / "trunk", {"branch", "-q", "-m", "trunk"});
  writeFile(root() / "trunk/committed.txt", "c\n");
  commitAll(root() / "trunk", "more");
  writeFile(root() / "trunk/README", "changed\n");

  fs::create_directories(root() / "withHead");
  git(root(), {"clone", "-q", upstream.string(), "withHead/c"});
  git(root() / "withHead/c", {"checkout", "-q", "-b", "topic"});
  writeFile(root() / "withHead/c/t.txt", "t\n");
  commitAll(root() / "withHead/c", "topic work");

  struct Row {
    fs::path folder;
    std::string label;
    std::vector<std::string> paths;
  };
  // withHead/c was cloned after the push, so its origin has a master, yet origin's HEAD wins and
  // the label is develop. clone has lost that HEAD and falls back to master. local has no work on
  // side, so it lists nothing. trunk shows only uncommitted README, not committed.txt.
  const Row rows[] = {
      {root() / "withHead/c", "develop", {"t.txt"}},
      {root() / "clone", "master", {"t.txt"}},
      {root() / "local", "main", {}},
      {root() / "trunk", "HEAD", {"README"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    std::optional<ReviewDiff> diff = ReviewDiff::load(row.folder.string());
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->baseLabel, row.label);
    EXPECT_EQ(paths(*diff), row.paths);
  }
}

TEST_F(ReviewDiffLoad, AFileBothDeletedAndUntrackedIsListedTwiceDiffFirst) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  // README leaves the index but stays on disk, so it is both deleted in the diff and untracked.
  git(repo, {"rm", "-q", "--cached", "README"});
  std::optional<ReviewDiff> diff = ReviewDiff::load(repo.string());
  ASSERT_TRUE(diff);
  ASSERT_EQ(diff->files.size(), 2u);
  EXPECT_EQ(diff->files[0], file("README", Status::deleted(), {{removed(1, "hello")}}));
  EXPECT_EQ(diff->files[1], file("README", Status::added(), {{added(1, "hello")}}));
}

TEST_F(ReviewDiffLoad, PathsAreUnquotedAndSortedByScalarValues) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  for (const char* name : {"zeta", "Zeta", "\xC3\xA9t\xC3\xA9", "a b", "_x"}) writeFile(repo / name, "x\n");
  std::optional<ReviewDiff> diff = ReviewDiff::load(repo.string());
  ASSERT_TRUE(diff);
  // Order is by UTF-8 bytes, the same as by scalar value: 'Z' (0x5A) before '_' (0x5F) before 'a',
  // and "été" after every ASCII name.
  EXPECT_EQ(paths(*diff), (std::vector<std::string>{"Zeta", "_x", "a b", "zeta", "\xC3\xA9t\xC3\xA9"}));
}

TEST_F(ReviewDiffLoad, NamesGitQuotesAreReadAsGitMeansThem) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  writeFile(repo / "back\\slash", "moved\n");
  writeFile(repo / "plain", "renamed into quotes\n");
  commitAll(repo, "base");
  git(repo, {"checkout", "-q", "-b", "feature"});
  const std::vector<std::string> names = {"new\"line.txt", "nl\nname.txt", "tab\tname",
                                          "esc\x1b"
                                          "x",
                                          "\xC3\xBC"
                                          "n\xC3\xAF.txt"};
  for (const std::string& name : names) writeFile(repo / name, "x\n");
  git(repo, {"mv", "back\\slash", "moved"});
  git(repo, {"mv", "plain", "re\tnamed"});
  commitAll(repo, "work");
  // Untracked names come from a listing of their own.
  writeFile(repo / "un\"tracked\n", "u\n");

  std::optional<ReviewDiff> diff = ReviewDiff::load(repo.string());
  ASSERT_TRUE(diff);
  std::vector<DiffFile> expected;
  for (const std::string& name : names) expected.push_back(file(name, Status::added(), {{added(1, "x")}}));
  expected.push_back(file("moved", Status::renamed("back\\slash")));
  expected.push_back(file("re\tnamed", Status::renamed("plain")));
  expected.push_back(file("un\"tracked\n", Status::added(), {{added(1, "u")}}));
  // The expected list is sorted by raw bytes, as the load's own order.
  std::sort(expected.begin(), expected.end(), [](const DiffFile& a, const DiffFile& b) { return a.path < b.path; });
  EXPECT_EQ(diff->files, expected);
}

TEST_F(ReviewDiffLoad, AReviewGitCannotMakeSaysWhyInsteadOfShowingNoFiles) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  writeFile(repo / "a.txt", "one\n");
  commitAll(repo, "base");
  writeFile(repo / "a.txt", "one\ntwo\n");
  writeFile(repo / "new.txt", "new\n");
  // The committed text of a.txt is lost: git cannot compare it.
  const std::string blob = git(repo, {"rev-parse", "HEAD:a.txt"}).substr(0, 40);
  // A loose object is stored under a folder named by its first two hex digits, with the rest as
  // the file name.
  fs::remove(repo / ".git/objects" / blob.substr(0, 2) / blob.substr(2));

  std::optional<ReviewDiff> diff = ReviewDiff::load(repo.string());
  ASSERT_TRUE(diff);
  EXPECT_TRUE(diff->files.empty());
  // The failure carries git's own message, naming the missing object, in place of showing the
  // files that could be read, such as new.txt.
  EXPECT_EQ(diff->failure.rfind("fatal: ", 0), 0u) << diff->failure;
  EXPECT_NE(diff->failure.find(blob), std::string::npos) << diff->failure;
}

TEST_F(ReviewDiffLoad, ADiffOfAnySizeKeepsItsSmallChangesAndCountsWhatIsTooLargeToShow) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  git(repo, {"checkout", "-q", "-b", "feature"});
  // 70 MB of new lines: git's diff of it is longer than 64 MiB.
  const std::string line(99, 'x');
  std::string big;
  // 700,000 lines of 100 bytes each (99 'x' plus newline) come to 70,000,000 bytes.
  big.reserve(700'000 * 100);
  for (int i = 0; i < 700'000; ++i) big += line + "\n";
  writeFile(repo / "big.txt", big);
  writeFile(repo / "README", "hello\nagain\n");
  commitAll(repo, "work");
  writeFile(repo / "note.txt", "n\n");

  std::optional<ReviewDiff> diff = ReviewDiff::load(repo.string());
  ASSERT_TRUE(diff);
  DiffFile bigFile = file("big.txt", Status::added(), {}, true);
  // The big file keeps no hunks but counts its 700,000 added lines and none removed, while README
  // and note.txt around it are shown in full.
  bigFile.tooLarge = DiffFile::Counts{700'000, 0};
  EXPECT_EQ(diff->files, (std::vector<DiffFile>{
                             file("README", Status::modified(), {{context(1, 1, "hello"), added(2, "again")}}),
                             bigFile,
                             file("note.txt", Status::added(), {{added(1, "n")}}),
                         }));
}

TEST_F(ReviewDiffLoad, WorksInALinkedWorktree) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  // The linked worktree gets its own branch feat, started from main.
  git(repo, {"worktree", "add", "-q", "-b", "feat", (root() / "wt").string()});
  writeFile(root() / "wt/README", "hello\nworld\n");
  std::optional<ReviewDiff> diff = ReviewDiff::load((root() / "wt").string());
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->baseLabel, "main");
  EXPECT_EQ(diff->files,
            (std::vector<DiffFile>{file("README", Status::modified(), {{context(1, 1, "hello"), added(2, "world")}})}));
}

}  // namespace

namespace {

void append(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

// The file's modification time, put back after `change`.
void keepingModificationTime(const fs::path& path, const std::function<void()>& change) {
  // lstat, like AT_SYMLINK_NOFOLLOW below, reads the entry itself, not what a link points to.
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  change();
  // utimensat takes the access time first, then the modification time; the change time cannot be
  // set and moves on anyway.
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST_F(ReviewDiffLoad, AReloadReadsAgainOnlyTheUntrackedFilesThatChangedAndGivesWhatALoadGives) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  writeFile(repo / "t.txt", "tracked\n");
  commitAll(repo, "base");
  git(repo, {"rm", "-q", "--cached", "README"});  // listed deleted, and untracked
  writeFile(repo / "a.txt", "a\nb\n");
  writeFile(repo / "empty", "");
  writeFile(repo / "bin", std::string("x\0y", 3));
  writeFile(repo / "big.txt", std::string(1'100'000, '\n'));  // too large: its lines counted
  fs::create_symlink("a.txt", repo / "link");
  std::optional<ReviewDiff> previous = ReviewDiff::load(repo.string());
  ASSERT_TRUE(previous);
  // Seven entries: README twice (deleted, then untracked), a.txt, empty, bin, big.txt and link;
  // t.txt is unchanged.
  ASSERT_EQ(previous->files.size(), 7u);

  struct Change {
    std::string name;
    std::function<void()> make;
  };
  const Change changes[] = {
      // As cp -p, rsync -t, tar x and touch -r leave it: only the change
      // time, which no program can set back, tells.
      {"an untracked file rewritten in place to its size, its time put back",
       [&] { keepingModificationTime(repo / "a.txt", [&] { writeFile(repo / "a.txt", "c\nd\n"); }); }},
      {"an untracked file grows", [&] { append(repo / "a.txt", "e\n"); }},
      {"a new untracked file", [&] { writeFile(repo / "n.txt", "n\n"); }},
      {"an untracked file replaced by another of its size and time",
       [&] {
         writeFile(repo / "other", "m\n");
         // The times are taken from the old n.txt before the rename and set on the new one, so
         // size ("m\n" against "n\n") and times match, and only the file's identity and change
         // time differ.
         keepingModificationTime(repo / "n.txt", [&] { fs::rename(repo / "other", repo / "n.txt"); });
       }},
      {"an untracked file goes", [&] { fs::remove(repo / "n.txt"); }},
      {"a tracked change", [&] { writeFile(repo / "t.txt", "changed\n"); }},
      {"the counted file grows", [&] { append(repo / "big.txt", "\n\n"); }},
      {"the empty file gets a line", [&] { writeFile(repo / "empty", "now\n"); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.make();
    ReviewReload reloaded = ReviewDiff::reload(repo.string(), *previous);
    EXPECT_FALSE(reloaded.same);
    ASSERT_TRUE(reloaded.diff);
    EXPECT_EQ(reloaded.diff, ReviewDiff::load(repo.string()));
    EXPECT_NE(reloaded.diff, previous);
    // Each change builds on the one before, as the folder keeps every earlier change.
    previous = std::move(reloaded.diff);
    // With nothing new, the reload must see that the diff is the same.
    EXPECT_TRUE(ReviewDiff::reload(repo.string(), *previous).same) << "nothing changed since";
  }
}

TEST_F(ReviewDiffLoad, AnUntrackedFileNamedWithBytesThatAreNotUtf8IsShownWithItsTextAsATrackedOneIs) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  writeFile(repo / "t\xFF.txt", "a\n");
  commitAll(repo, "base");
  writeFile(repo / "t\xFF.txt", "a\nb\n");
  // Two names that differ only in a byte that is not UTF-8 are listed under
  // one path, each with its own text.
  writeFile(repo / "bad\xFE.txt", "y\n");
  writeFile(repo / "bad\xFF.txt", "x\n");

  std::optional<ReviewDiff> diff = ReviewDiff::load(repo.string());
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->files, (std::vector<DiffFile>{
                             file("bad\uFFFD.txt", Status::added(), {{added(1, "y")}}),
                             file("bad\uFFFD.txt", Status::added(), {{added(1, "x")}}),
                             file("t\uFFFD.txt", Status::modified(), {{context(1, 1, "a"), added(2, "b")}}),
                         }));

  writeFile(repo / "bad\xFF.txt", "z\n");
  ReviewReload reloaded = ReviewDiff::reload(repo.string(), *diff);
  ASSERT_TRUE(reloaded.diff);
  EXPECT_EQ(reloaded.diff, ReviewDiff::load(repo.string()));
  // Only the \xFF file was rewritten, and the reload finds its new text in second place, telling
  // apart two entries whose shown paths are equal.
  EXPECT_EQ(reloaded.diff->files[1], file("bad\uFFFD.txt", Status::added(), {{added(1, "z")}}));
}

namespace {

// A file whose diff takes git more memory than its bound, beside a small
// change: the small one is shown, the large one listed too large to show,
// and git is not asked for it again until it changes.
TEST_F(ReviewDiffLoad, AFileDiffPastTheMemoryBoundIsListedTooLargeBesideTheRest) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  std::string lines;
  // 400,000 numbered lines, each about 30 bytes, make a file of some 12 MB.
  for (int line = 1; line <= 400'000; ++line) lines += std::to_string(line) + " some text on this line\n";
  writeFile(repo / "big.txt", lines);
  writeFile(repo / "small.txt", "a\n");
  commitAll(repo, "base");
  // A new first line shifts nothing else, but git must still read the whole file to diff it.
  writeFile(repo / "big.txt", "changed\n" + lines);
  writeFile(repo / "small.txt", "a\nb\n");

  std::optional<ReviewDiff> diff;
  {
    // 32 MB for a diff: far from what the large file's takes.
    const SmallGitMemory small(std::size_t{64} << 20);
    diff = ReviewDiff::load(repo.string());
  }
  ASSERT_TRUE(diff);
  // Running past the memory bound on one file fails that file, not the whole load.
  EXPECT_EQ(diff->failure, "");
  ASSERT_EQ(paths(*diff), (std::vector<std::string>{"big.txt", "small.txt"}));
  EXPECT_TRUE(diff->files[0].pastMemory);
  EXPECT_TRUE(diff->files[0].omitted);
  EXPECT_EQ(diff->files[1], file("small.txt", Status::modified(), {{context(1, 1, "a"), added(2, "b")}}));

  // With memory enough now, git would make that diff: it is not asked.
  EXPECT_TRUE(ReviewDiff::reload(repo.string(), *diff).same);
  append(repo / "big.txt", "end\n");
  const ReviewReload changed = ReviewDiff::reload(repo.string(), *diff);
  ASSERT_TRUE(changed.diff);
  EXPECT_FALSE(changed.diff->files[0].pastMemory);
  // Two added lines: "changed" at the top and "end" at the bottom.
  EXPECT_EQ(changed.diff->files[0].added(), 2);
}

}  // namespace

namespace {

// A load that git could not make within a bound fails the same way while the
// repository's files stay the same: a reload gives that failure again
// without starting git, until one of the files git read changes. A failure
// that came from elsewhere (the other reviews' gits held the memory) is
// asked of git again at once.
TEST_F(ReviewDiffLoad, AFailureOnABoundIsKeptUntilTheRepositorysFilesChange) {
  // Short only for the git that waits on the FIFO: every other git of a
  // load has the time a busy machine may need.
  constexpr auto waitedOn = std::chrono::seconds(2);
  struct Row {
    const char* name;
    std::function<void(const fs::path& repo)> spoil;
    LoadBounds bounds;
    // The exact failure text the load must give for this row.
    const char* failure;
    std::function<void(const fs::path& repo)> change;  // a file git reads changes, the fault stays
    std::function<void(const fs::path& repo, const std::string& head)> repair;
  };
  const Row rows[] = {
      {"the other object folders an endless device",
       [](const fs::path& repo) { fs::create_symlink("/dev/zero", repo / ".git/objects/info/alternates"); },
       {},
       "git gave no answer within 16 MB of memory",
       [](const fs::path& repo) {
         // The repository's own config changes, but the alternates link to the endless device is
         // still there.
         git(repo, {"config", "user.name", "Someone Else"});
       },
       [](const fs::path& repo, const std::string&) { fs::remove(repo / ".git/objects/info/alternates"); }},
      // The diff reads the attributes.
      {"the attributes a FIFO nobody writes to",
       [](const fs::path& repo) { makeFifo(repo / ".git/info/attributes"); },
       {.diff = waitedOn},
       "git gave no answer within 2 s",
       [](const fs::path& repo) { writeFile(repo / ".git/info/exclude", "*.log\n"); },
       [](const fs::path& repo, const std::string&) { fs::remove(repo / ".git/info/attributes"); }},
      // The first git to read the branch's ref asks for HEAD's commit; two
      // gits before it read the settings.
      {"the branch's ref a FIFO nobody writes to",
       [](const fs::path& repo) {
         fs::remove(repo / ".git/refs/heads/main");
         makeFifo(repo / ".git/refs/heads/main");
       },
       {.git = waitedOn},
       "git gave no answer within 2 s",
       [](const fs::path& repo) {
         fs::remove(repo / ".git/HEAD");
         // HEAD is rewritten with the same text, so only its file, not its content, changes.
         writeFile(repo / ".git/HEAD", "ref: refs/heads/main\n");
       },
       [](const fs::path& repo, const std::string& head) {
         fs::remove(repo / ".git/refs/heads/main");
         // The commit id read before spoiling, since the FIFO'd ref can no longer be read.
         writeFile(repo / ".git/refs/heads/main", head);
       }},
  };
  // One small memory bound for all three rows.
  const SmallGitMemory small(std::size_t{64} << 20);
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const LoadBounds& bounds = row.bounds;
    const fs::path repo = root() / std::to_string(++number);
    makeRepo(repo);
    writeFile(repo / "a.txt", "changed\n");
    // Taken before spoil, since the third row makes the branch's ref unreadable.
    const std::string head = git(repo, {"rev-parse", "HEAD"});
    row.spoil(repo);
    // Counts only the gits started from here on.
    const GitRuns runs;
    std::optional<ReviewDiff> failed = ReviewDiff::load(repo.string(), bounds);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure, row.failure);
    EXPECT_TRUE(failed->files.empty());
    const std::size_t first = runs.count();
    EXPECT_GT(first, 0u);
    // Three reloads in a row, all the same.
    for (int poll = 0; poll < 3; ++poll) EXPECT_TRUE(ReviewDiff::reload(repo.string(), *failed, bounds).same);
    EXPECT_EQ(runs.count(), first) << "no git asked again while nothing changed";

    row.change(repo);
    const std::size_t beforeChange = runs.count();
    ReviewReload changed = ReviewDiff::reload(repo.string(), *failed, bounds);
    // The reload runs git again, and the new answer is the same failure.
    EXPECT_GT(runs.count(), beforeChange) << "a file git reads changed: git is asked again";
    ASSERT_TRUE(changed.diff);
    EXPECT_EQ(changed.diff->failure, row.failure);
    failed = std::move(changed.diff);
    const std::size_t afterChange = runs.count();
    EXPECT_TRUE(ReviewDiff::reload(repo.string(), *failed, bounds).same);
    EXPECT_EQ(runs.count(), afterChange);

    row.repair(repo, head);
    // Reloaded with the default bounds, so the repaired repository is read in full.
    ReviewReload repaired = ReviewDiff::reload(repo.string(), *failed);
    ASSERT_TRUE(repaired.diff);
    EXPECT_EQ(repaired.diff->failure, "");
    EXPECT_EQ(paths(*repaired.diff), std::vector<std::string>{"a.txt"});
  }

  // Every share of the memory held by others: git could not start, which
  // says nothing of this repository.
  const fs::path repo = root() / "plain";
  makeRepo(repo);
  writeFile(repo / "a.txt", "changed\n");
  std::vector<GitMemory::Share> held;
  // Takes shares without waiting until none is left, so the load below cannot get one.
  while (std::optional<GitMemory::Share> share = GitMemory::shared().take(false, std::chrono::steady_clock::now()))
    held.push_back(std::move(*share));
  // Waits 200 ms for a share, then fails before git starts.
  const std::optional<ReviewDiff> waited = ReviewDiff::load(repo.string(), {.git = std::chrono::milliseconds(200)});
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->failure.rfind("git could not start within", 0), 0u) << waited->failure;
  held.clear();
  // Nothing in the repository changed, yet git is asked again at once, since the failure came from
  // the held memory.
  const ReviewReload freed = ReviewDiff::reload(repo.string(), *waited);
  ASSERT_TRUE(freed.diff);
  EXPECT_EQ(paths(*freed.diff), std::vector<std::string>{"a.txt"});
}

}  // namespace
