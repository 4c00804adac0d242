// Test label: review
#include "review/Git.h"

#include "base/ChildProcess.h"

#include "GitRepo.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace {

namespace fs = std::filesystem;

class GitTest : public ::testing::Test {
 protected:
  // git answers with resolved paths; so do the expectations.
  fs::path root() const { return fs::canonical(temp_.path()); }

  // app (main tree, lib/x inside), app-wt/feat (linked worktree).
  void makeProject() {
    makeRepo(root() / "app");
    fs::create_directories(root() / "app/lib/x");
    git(root() / "app", {"worktree", "add", "-q", "-b", "feat", (root() / "app-wt/feat").string()});
  }

  // super with the submodule sub (made from the repository subsrc).
  void makeSuperproject() {
    makeRepo(root() / "subsrc");
    makeRepo(root() / "super");
    git(root() / "super", {"-c", "protocol.file.allow=always", "submodule", "add", "-q", "../subsrc", "sub"});
    commitAll(root() / "super", "add sub");
  }

  TempDir temp_;
};

TEST_F(GitTest, RunGivesTheOutputOnSuccessAndNothingOnFailure) {
  makeRepo(root() / "app");
  EXPECT_EQ(Git::run({"-C", (root() / "app").string(), "rev-parse", "--abbrev-ref", "HEAD"}), "main\n");
  EXPECT_EQ(Git::run({"-C", root().string(), "rev-parse", "--show-toplevel"}), std::nullopt);
  EXPECT_EQ(Git::run({"no-such-command"}), std::nullopt);
}

TEST_F(GitTest, RunReplacesInvalidUtf8AndKeepsNulBytes) {
  makeRepo(root() / "app");
  writeFile(root() / "app/bad", std::string("a\xff"
                                            "b\0c",
                                            5));
  commitAll(root() / "app", "bad bytes");
  EXPECT_EQ(Git::run({"-C", (root() / "app").string(), "show", "HEAD:bad"}), std::string("a\xEF\xBF\xBD"
                                                                                         "b\0c",
                                                                                         7));
}

TEST_F(GitTest, RunStreamedHandsOverWholeLinesThatAddUpToRunsAnswer) {
  makeRepo(root() / "app");
  // Far more than one read of the pipe, bad bytes and long lines among the
  // short ones, and a last line without a line feed.
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += "line " + std::to_string(i) + (i % 97 == 0 ? " \xE2\x82 cut" : "") +
            (i % 1000 == 0 ? std::string(70000, 'x') : "");
    text += "\n";
  }
  text += "no line feed \xff";
  writeFile(root() / "app/big", text);
  commitAll(root() / "app", "big");
  const std::vector<std::string> args{"-C", (root() / "app").string(), "show", "HEAD:big"};

  std::vector<std::string> pieces;
  EXPECT_TRUE(Git::runStreamed(args, [&](std::string_view lines) { pieces.emplace_back(lines); }));
  ASSERT_GT(pieces.size(), 2u);
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_TRUE(i + 1 == pieces.size() || pieces[i].ends_with('\n')) << "piece " << i;
    joined += pieces[i];
  }
  EXPECT_EQ(joined, Git::run(args));
  EXPECT_TRUE(joined.ends_with("no line feed \xEF\xBF\xBD"));
}

TEST_F(GitTest, RunStreamedTellsOfAFailedOrHangingGitAfterWhatItWrote) {
  std::string handed;
  const auto collect = [&](std::string_view lines) { handed += lines; };
  EXPECT_FALSE(Git::runStreamed({"-C", root().string(), "rev-parse", "--show-toplevel"}, collect));
  EXPECT_FALSE(Git::runStreamed({"no-such-command"}, collect));
  EXPECT_EQ(handed, "");
  // Handed over while git still runs; the git that never finishes is killed
  // and its part is no answer. The time limit leaves a busy machine the time
  // to start git and the alias's shell (300 ms did not always). In a
  // repository of the test's own, as the review's gits run.
  makeRepo(root() / "app");
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(
      Git::runStreamed({"-C", (root() / "app").string(), "-c", "alias.hang=!echo early; exec sleep 30", "hang"},
                       collect, std::chrono::seconds(3)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(handed, "early\n");
}

TEST_F(GitTest, RunKillsAGitThatDoesNotFinishInTimeWithEverythingItStarted) {
  // The alias's shell and its sleep inherit git's output pipe; the answer must
  // not wait for them either.
  // The time limit leaves a busy machine the time to start git and the
  // alias's shell (300 ms did not always), and is still far from the sleep.
  const std::string pidFile = (root() / "pid").string();
  makeRepo(root() / "app");
  auto started = std::chrono::steady_clock::now();
  std::optional<std::string> answer =
      Git::run({"-C", (root() / "app").string(), "-c",
                "alias.hang=!echo early; echo $$ > " + pidFile + "; exec sleep 30", "hang"},
               std::chrono::seconds(3));
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_LT(took, std::chrono::seconds(10));
  const std::string written = readFile(pidFile);
  ASSERT_FALSE(written.empty()) << "the alias's shell had not started when git was stopped";
  pid_t sleeper = std::stoi(written);
  // Killed with its group; it may linger a moment as a zombie of its new parent.
  EXPECT_TRUE(waitUntil([&] { return !processExists(sleeper); }, std::chrono::seconds(2)));
}

TEST_F(GitTest, HermeticGitSkipsTheUsersIgnoreAndAttributesFiles) {
  const char* before = getenv("XDG_CONFIG_HOME");
  const std::string saved = before ? before : "";
  writeFile(root() / "config/git/ignore", "*.log\n");
  writeFile(root() / "config/git/attributes", "*.txt -diff\n");
  setenv("XDG_CONFIG_HOME", (root() / "config").c_str(), 1);
  makeRepo(root() / "app");
  writeFile(root() / "app/a.log", "x\n");
  writeFile(root() / "app/b.txt", "x\n");
  git(root() / "app", {"add", "b.txt"});
  const std::string app = (root() / "app").string();
  std::optional<std::string> untracked = Git::run({"-C", app, "ls-files", "--others", "--exclude-standard"});
  std::optional<std::string> numstat = Git::run({"-C", app, "diff", "--cached", "--numstat"});
  if (before) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(untracked, "a.log\n");
  EXPECT_EQ(numstat, "1\t0\tb.txt\n");
}

// A repository whose list of other object folders is an endless device: git
// reads it whole when it first looks for an object. It stops at its memory
// bound, not at its time-out, and is told like a git out of time.
TEST_F(GitTest, AGitPastItsMemoryBoundIsToldLikeOneOutOfTime) {
  makeRepo(root() / "app");
  fs::create_symlink("/dev/zero", root() / "app/.git/objects/info/alternates");
  GitFailure failure;
  // Filling 1 GB takes seconds, many more on a busy machine: what stops git
  // is the failure's kind, whatever the time.
  constexpr auto farPastFillingTheBound = std::chrono::minutes(2);
  EXPECT_EQ(Git::run({"-C", (root() / "app").string(), "cat-file", "-t", "HEAD"}, farPastFillingTheBound, &failure),
            std::nullopt);
  EXPECT_EQ(failure.kind, GitFailure::Kind::overMemory);
  // A git reading objects may read the work tree too: half the budget.
  EXPECT_EQ(failure.text, "git gave no answer within 1 GB of memory");
  rusage children{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LE(static_cast<std::size_t>(children.ru_maxrss) * 1024, ChildProcess::defaultMemory + (64 << 20));
}

// A git ended by a signal tells why by which: a broken pipe is one of its
// own (its output is read to the end), a program it started for the
// repository gone before it was done, which is git's answer about the
// repository like a fatal error; another signal stopped it from outside.
TEST_F(GitTest, AGitEndedByABrokenPipeOfItsOwnRefusesAndAnotherSignalStopsIt) {
  makeRepo(root() / "app");
  struct Row {
    const char* alias;
    GitFailure expected;
  };
  const Row rows[] = {
      {"!echo 'fatal: the fetch went away' >&2; kill -PIPE $PPID",
       {GitFailure::Kind::refused, "fatal: the fetch went away"}},
      {"!kill -PIPE $PPID", {GitFailure::Kind::refused, "git ended as a program it started went away"}},
      {"!kill -TERM $PPID", {GitFailure::Kind::notRun, "git could not be started, or was stopped"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.alias);
    GitFailure failure;
    EXPECT_EQ(Git::run({"-C", (root() / "app").string(), "-c", std::string("alias.ends=") + row.alias, "ends"},
                       Git::defaultTimeout, &failure),
              std::nullopt);
    EXPECT_EQ(failure, row.expected) << failure.text;
  }
}

TEST_F(GitTest, RunWithinTheTimeOutAnswers) {
  makeRepo(root() / "app");
  EXPECT_EQ(Git::run({"-C", (root() / "app").string(), "-c", "alias.pause=!sleep 0.2; echo done", "pause"},
                     std::chrono::milliseconds(5000)),
            "done\n");
}

TEST_F(GitTest, LocateNamesTheProjectAndWorktreeAndTheFilesMostlyTellTheSame) {
  makeProject();
  makeSuperproject();
  git(root() / "super/sub", {"worktree", "add", "-q", "-b", "side", (root() / "sub-wt/side").string()});
  fs::create_directories(root() / "plain");
  fs::create_directory_symlink(root() / "app", root() / "alias");
  const std::string app = (root() / "app").string();
  const std::string sub = (root() / "super/sub").string();
  struct Row {
    std::string folder;
    RepoLocation expected;
    std::optional<RepoLocation> fromFiles;  // none: the same as git's
  };
  const Row rows[] = {
      {app + "/lib/x", {app, "app", "main"}, {}},
      {app, {app, "app", "main"}, {}},
      {(root() / "app-wt/feat").string(), {app, "app", "feat"}, {}},
      {(root() / "super").string(), {(root() / "super").string(), "super", "main"}, {}},
      // A submodule is its own project, rooted at its own top folder.
      {sub, {sub, "sub", "main"}, {}},
      {(root() / "sub-wt/side").string(),
       {sub, "sub", "side"},
       RepoLocation{(root() / "sub-wt/side").string(), "side", "main"}},
      {(root() / "plain").string(), {(root() / "plain").string(), "plain", "main"}, {}},
      {(root() / "plain").string() + "/", {(root() / "plain").string() + "/", "plain", "main"}, {}},
      {(root() / "missing").string(), {(root() / "missing").string(), "missing", "main"}, {}},
      // git resolves links; the files are read where the path says.
      {(root() / "alias/lib").string(),
       {app, "app", "main"},
       RepoLocation{(root() / "alias").string(), "alias", "main"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    EXPECT_EQ(Git::locate(row.folder), row.expected);
    EXPECT_EQ(Git::locateFromFiles(row.folder), row.fromFiles.value_or(row.expected));
  }
}

TEST_F(GitTest, WhereGitGivesNoAnswerLocateKeepsWhatTheFilesSay) {
  makeRepo(root() / "proj");
  fs::create_directories(root() / "proj/sub");
  makeRepo(root() / "stuck");
  fs::create_directories(root() / "stuck/sub");
  // A HEAD that is a FIFO: git waits on it until its time runs out.
  fs::remove(root() / "stuck/.git/HEAD");
  ASSERT_EQ(::mkfifo((root() / "stuck/.git/HEAD").c_str(), 0600), 0);
  struct Row {
    std::string why;
    fs::path project;
    // git's own test switch for a repository owned by someone else.
    bool otherOwner;
  };
  const Row rows[] = {
      {"git refuses a repository of another owner", root() / "proj", true},
      {"git runs out of time", root() / "stuck", false},
  };
  constexpr std::chrono::seconds timeout{2};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    if (row.otherOwner) setenv("GIT_TEST_ASSUME_DIFFERENT_OWNER", "1", 1);
    const std::string folder = (row.project / "sub").string();
    EXPECT_FALSE(Git::run({"-C", folder, "rev-parse", "--show-toplevel"}, timeout)) << "git answered after all";
    const RepoLocation project{row.project.string(), row.project.filename().string(), "main"};
    EXPECT_EQ(Git::locate(folder, timeout), project);
    unsetenv("GIT_TEST_ASSUME_DIFFERENT_OWNER");
  }
}

TEST_F(GitTest, PlaceReadsTheRepositoryFiles) {
  makeProject();
  makeSuperproject();
  git(root() / "super/sub", {"worktree", "add", "-q", "-b", "side", (root() / "sub-wt/side").string()});
  git(root() / "super", {"-c", "protocol.file.allow=always", "submodule", "add", "-q", "../subsrc", "libs/deep"});
  git(root() / "super/libs/deep", {"worktree", "add", "-q", "-b", "other", (root() / "deep-wt/other").string()});
  const std::string app = (root() / "app").string();
  struct Row {
    std::string folder;
    GitPlace expected;
  };
  const Row rows[] = {
      {app + "/lib/x", {"app", std::nullopt, "main", "lib/x"}},
      {app, {"app", std::nullopt, "main", ""}},
      {app + "/lib/x/../x/./", {"app", std::nullopt, "main", "lib/x"}},
      {(root() / "app-wt/feat").string(), {"app", "feat", "feat", ""}},
      {(root() / "super/sub").string(), {"sub", std::nullopt, "main", ""}},
      // A submodule's worktree belongs to the submodule, not to a folder in
      // the superproject's .git.
      {(root() / "sub-wt/side").string(), {"sub", "side", "side", ""}},
      {(root() / "deep-wt/other").string(), {"deep", "other", "other", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    EXPECT_EQ(Git::place(row.folder), row.expected);
  }
}

TEST_F(GitTest, PlaceOfADetachedHeadShowsTheCommitsFirstSevenCharacters) {
  makeRepo(root() / "app");
  std::string commit = git(root() / "app", {"rev-parse", "HEAD"});
  git(root() / "app", {"checkout", "-q", "--detach"});
  std::optional<GitPlace> place = Git::place((root() / "app").string());
  ASSERT_TRUE(place);
  EXPECT_EQ(place->branch, "detached at " + commit.substr(0, 7));
}

TEST_F(GitTest, PlaceIsAbsentOutsideARepositoryAndForBrokenGitFiles) {
  makeRepo(root() / "app");
  writeFile(root() / "app/nested/.git", "not a pointer\n");
  fs::create_directories(root() / "app/unreadable/.git");    // a folder without HEAD
  fs::create_directories(root() / "app/headdir/.git/HEAD");  // HEAD is no file
  fs::create_directories(root() / "app/fifo");
  ASSERT_EQ(mkfifo((root() / "app/fifo/.git").c_str(), 0600), 0);  // must not wait for a writer
  fs::create_directories(root() / "plain");
  for (const fs::path& folder : {root() / "app/nested", root() / "app/unreadable", root() / "app/headdir",
                                 root() / "app/fifo", root() / "plain"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(Git::place(folder.string()), std::nullopt);
  }
}

TEST_F(GitTest, PlaceFollowsARelativeGitdirOfALinkedWorktree) {
  makeRepo(root() / "app");
  fs::create_directories(root() / "app/.git/worktrees/w");
  writeFile(root() / "app/.git/worktrees/w/HEAD", "ref: refs/heads/topic\n");
  writeFile(root() / "w/.git", "gitdir: ../app/.git/worktrees/w  \n");
  EXPECT_EQ(Git::place((root() / "w/src").string()), (GitPlace{"app", "w", "topic", "src"}));
}

TEST_F(GitTest, BranchNamesAreCheckedAsGitChecksThem) {
  const std::pair<std::string, bool> rows[] = {
      {"fix/login", true},
      {"main", true},
      {"feature/a-b_c.1", true},
      {"caf\xc3\xa9/\xe2\x9c\x93", true},
      {"a-", true},
      {"a@b", true},
      {"@", true},
      {"x.lockx", true},
      {"#1!+", true},
      {"../x", false},
      {"a/../../b", false},
      {"-x", false},
      {"a..b", false},
      {"foo.lock", false},
      {"foo.lock/x", false},
      {"", false},
      {"/abs", false},
      {"a//b", false},
      {".hidden", false},
      {"a/.b", false},
      {"a.", false},
      {"x/", false},
      {"@{-1}", false},
      {"a@{b", false},
      {"a b", false},
      {"a\tb", false},
      {"a\x7f", false},
      {"a~1", false},
      {"a^", false},
      {"a:b", false},
      {"a?", false},
      {"a*", false},
      {"a[b", false},
      {"a\\b", false},
      {"a\nb", false},
      {"HEAD", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& [name, valid] : rows) {
    SCOPED_TRACE("[" + name + "]");
    EXPECT_EQ(Git::isValidBranchName(name), valid);
    // The table itself is git's own verdict (a NUL cannot reach git).
    if (name.find('\0') == std::string::npos) {
      const ProcessResult verdict = runProcess({"/usr/bin/git", "check-ref-format", "--branch", name}, "", "/");
      EXPECT_EQ(verdict.exitCode == 0 && verdict.output == name + "\n", valid);
    }
  }
}

}  // namespace

namespace {

// Where a repository keeps its files, from its files alone, is where git
// itself says they are, for each kind of work tree.
TEST_F(GitTest, FoldersFromTheFilesAreTheOnesGitNames) {
  makeProject();
  makeSuperproject();
  git(root() / "super/sub", {"worktree", "add", "-q", "-b", "side", (root() / "sub-wt/side").string()});
  fs::create_directories(root() / "plain");
  for (const fs::path& folder :
       {root() / "app", root() / "app/lib/x", root() / "app-wt/feat", root() / "super/sub", root() / "sub-wt/side"}) {
    SCOPED_TRACE(folder.string());
    const std::string said =
        git(folder, {"rev-parse", "--path-format=absolute", "--show-toplevel", "--git-dir", "--git-common-dir"});
    const std::optional<GitFolders> found = Git::folders(folder.string());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->top + "\n" + found->gitDir + "\n" + found->commonDir + "\n", said);
  }
  EXPECT_EQ(Git::folders((root() / "plain").string()), std::nullopt);
}

}  // namespace
