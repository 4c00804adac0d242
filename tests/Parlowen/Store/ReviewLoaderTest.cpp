// Test label: store
#include "StoreFakes.h"
#include "StoreProbe.h"

#include "GitRepo.h"
#include "GitRuns.h"

// Each test gets a loader over `repo` whose folder and paused flag it reads from the fields below,
// on the test's clock; each diff it publishes is recorded in `changes`.
class ReviewLoaderTest : public StoreTest {
 protected:
  // Before any test starts a thread: the gits are counted (GitRuns).
  static void SetUpTestSuite() { GitTrace::start(); }
  static void TearDownTestSuite() { GitTrace::stop(); }

  // Every test starts with a fresh repository at `dir / "repo"`.
  void SetUp() override { makeRepo(repo); }

  // The folder callback counts its calls, and the tests read `dirCalls` as the number of loads
  // started. The paused callback reads `paused` on each call, so a test can flip it between ticks.
  std::shared_ptr<ReviewLoader> makeLoader() {
    return ReviewLoader::create(
        [this]() -> std::optional<std::string> {
          ++dirCalls;
          return folder;
        },
        [this] { return paused; },
        [this](const ReviewDiff& diff, const ReviewLoader::Relocated&) { changes.push_back(diff); }, clock);
  }

  // Returns false if the loop gives up before the load ends, and each caller asserts on that.
  static bool settled(const ReviewLoader& loader) {
    return runMainLoopUntil([&] { return !loader.loading(); });
  }

  /// Moves the clock to the next tick and waits for the load it may start.
  void tick(const ReviewLoader& loader) {
    // One reload interval is enough to fire the loader's timer, if one is pending.
    clock->advance(ReviewLoader::reloadInterval);
    ASSERT_TRUE(settled(loader));
  }

  std::filesystem::path repo = dir / "repo";
  // Holding nullopt means there is no folder to load.
  std::optional<std::string> folder = repo.string();
  int dirCalls = 0;
  bool paused = false;
  std::vector<ReviewDiff> changes;
};

TEST_F(ReviewLoaderTest, ViewersAreCountedAndOnlyANewDiffIsPublished) {
  auto loader = makeLoader();
  int diffNotices = 0;
  loader->diff.changed.connect([&] { ++diffNotices; });
  EXPECT_EQ(dirCalls, 0) << "creating a loader loads nothing";

  loader->show();
  loader->show();
  // The second show() only adds a viewer, so just one load starts.
  EXPECT_EQ(dirCalls, 1);
  EXPECT_TRUE(loader->loading());
  // A tick while the load runs starts no second one.
  clock->advance(ReviewLoader::reloadInterval);
  EXPECT_EQ(dirCalls, 1);
  ASSERT_TRUE(settled(*loader));
  EXPECT_TRUE(*loader->loaded);
  ASSERT_TRUE(loader->diff->has_value());
  // An unchanged repository gives a diff with no files, and that still counts as the first change.
  EXPECT_TRUE((*loader->diff)->files.empty());
  EXPECT_EQ(changes.size(), 1u);

  // The reload asks for the folder again (dirCalls 2), but its equal diff is neither published nor
  // noticed.
  tick(*loader);
  EXPECT_EQ(dirCalls, 2);
  EXPECT_EQ(changes.size(), 1u) << "the same diff again is no change";
  EXPECT_EQ(diffNotices, 1);

  writeFile(repo / "README", "hello\nworld\n");
  tick(*loader);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].files.at(0).path, "README");
  EXPECT_EQ(diffNotices, 2);

  // With two viewers, one hide leaves the reload timer pending; the last hide cancels it, and a
  // third hide keeps the count at 0.
  loader->hide();
  EXPECT_EQ(clock->pending(), 1u) << "one viewer is left";
  loader->hide();
  EXPECT_EQ(clock->pending(), 0u);
  loader->hide();
  EXPECT_EQ(loader->viewers(), 0);
  clock->advance(Seconds(10));
  // The three loads came from the show and the two ticks; once hidden, the 10 s advance starts
  // none.
  EXPECT_EQ(dirCalls, 3);
  EXPECT_TRUE(loader->diff->has_value()) << "the last diff stays";
}

TEST_F(ReviewLoaderTest, APausedLoaderLoadsOnceWhenShownAndSkipsItsTicks) {
  auto loader = makeLoader();
  paused = true;
  // A show loads even while paused, but the two ticks after it start nothing until `paused` is
  // false.
  loader->show();
  ASSERT_TRUE(settled(*loader));
  EXPECT_EQ(dirCalls, 1);
  tick(*loader);
  tick(*loader);
  EXPECT_EQ(dirCalls, 1);
  paused = false;
  tick(*loader);
  EXPECT_EQ(dirCalls, 2);
}

TEST_F(ReviewLoaderTest, NoFolderMeansNoLoadAndAFolderOutsideGitMeansNoDiff) {
  auto loader = makeLoader();
  folder = std::nullopt;
  loader->show();
  // Without a folder no load starts, and `loaded` stays false.
  EXPECT_FALSE(loader->loading());
  EXPECT_FALSE(*loader->loaded);

  // A folder outside git loads, but its diff is empty (nullopt).
  folder = dir.path().string();
  tick(*loader);
  EXPECT_TRUE(*loader->loaded);
  EXPECT_FALSE(loader->diff->has_value());

  // A repository that goes away clears the diff without a change call.
  folder = repo.string();
  tick(*loader);
  ASSERT_TRUE(loader->diff->has_value());
  std::filesystem::remove_all(repo);
  tick(*loader);
  EXPECT_FALSE(loader->diff->has_value());
  // The one change came from the repository's first diff; clearing it after the repository was
  // removed published nothing.
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(ReviewLoaderTest, AStoreLoaderFollowsTheSessionsFolderAndRelocatesItsComments) {
  const std::filesystem::path other = dir / "other";
  makeRepo(other);
  writeFile(other / "notes.txt", "kept line\n");

  auto store = loadedStore();
  SessionRecord record = makeRecord(repo.string(), repo.string());
  record.reviewComments = std::vector<ReviewComment>{
      ReviewComment::create("notes.txt", {DiffLine{DiffLine::Kind::added, std::nullopt, 1, "gone line"}}, "why?")};
  StoreProbe::write(store->sessions).set({record});
  auto loader = store->reviewLoader(record.id);
  loader->show();
  ASSERT_TRUE(settled(*loader));
  EXPECT_TRUE((*loader->diff)->files.empty());
  EXPECT_TRUE(store->record(record.id)->reviewComments->at(0).isChanged());
  store->finishSaving();
  EXPECT_TRUE(PersistedState::load(stateFile()).state.sessions.at(0).reviewComments->at(0).isChanged());

  // Changing the record's folder points the next tick at `other`, where notes.txt shows up in the
  // diff.
  store->updateRecord(record.id, [&](SessionRecord& r) { r.cwd = other.string(); });
  tick(*loader);
  ASSERT_EQ((*loader->diff)->files.size(), 1u);
  EXPECT_EQ((*loader->diff)->files[0].path, "notes.txt");

  // While a menu is open the ticks wait.
  writeFile(other / "more.txt", "x\n");
  store->setMenuOpen(true);
  tick(*loader);
  EXPECT_EQ((*loader->diff)->files.size(), 1u);
  store->setMenuOpen(false);
  tick(*loader);
  EXPECT_EQ((*loader->diff)->files.size(), 2u);

  // A closed session's loader has no folder left to diff.
  StoreProbe::write(store->sessions).set({});
  writeFile(other / "third.txt", "y\n");
  tick(*loader);
  EXPECT_FALSE(loader->loading());
  EXPECT_EQ((*loader->diff)->files.size(), 2u);
}

TEST_F(ReviewLoaderTest, CommentsMoveWithTheirLinesAndOneAddedDuringALoadIsKept) {
  writeFile(repo / "notes.txt", "kept line\n");
  auto store = loadedStore();
  SessionRecord record = makeRecord(repo.string(), repo.string());
  const DiffLine kept{DiffLine::Kind::added, std::nullopt, 1, "kept line"};
  record.reviewComments = std::vector<ReviewComment>{ReviewComment::create("notes.txt", {kept}, "first")};
  StoreProbe::write(store->sessions).set({record});
  auto loader = store->reviewLoader(record.id);
  loader->show();
  ASSERT_TRUE(settled(*loader));

  // The load relocates the comments it started with; one added while it
  // runs is not among them and must survive its result.
  writeFile(repo / "notes.txt", "top\nkept line\n");
  clock->advance(ReviewLoader::reloadInterval);
  ASSERT_TRUE(loader->loading());
  const ReviewComment second = ReviewComment::create("notes.txt", {kept}, "second");
  store->addReviewComment(record.id, second);
  ASSERT_TRUE(settled(*loader));
  const auto& comments = *store->record(record.id)->reviewComments;
  ASSERT_EQ(comments.size(), 2u);
  for (const ReviewComment& comment : comments) {
    SCOPED_TRACE(comment.text);
    EXPECT_FALSE(comment.isChanged());
    EXPECT_EQ(comment.lines, (std::vector<DiffLine>{{DiffLine::Kind::added, std::nullopt, 2, "kept line"}}));
  }
  EXPECT_EQ(comments[1].id, second.id);
}

// A repository git cannot read within its memory bound: the failure is told
// and kept across the polls without asking git again, until a file git
// reads changes or the user asks to try again; a repaired repository is
// loaded at the next poll.
TEST_F(ReviewLoaderTest, AFailureOnABoundIsNotAskedOfGitAgainAtEachPoll) {
  writeFile(repo / "a.txt", "changed\n");
  // The repository's alternates list is pointed at an endless file, so git cannot answer within
  // the memory bound.
  std::filesystem::create_symlink("/dev/zero", repo / ".git/objects/info/alternates");
  const SmallGitMemory small(std::size_t{64} << 20);
  // Counts the git runs from here on.
  const GitRuns runs;
  auto loader = makeLoader();
  loader->show();
  ASSERT_TRUE(settled(*loader));
  ASSERT_TRUE(loader->diff->has_value());
  const std::string failure = (*loader->diff)->failure;
  EXPECT_EQ(failure, "git gave no answer within 16 MB of memory");
  const std::size_t first = runs.count();
  EXPECT_GT(first, 0u);

  for (int poll = 0; poll < 4; ++poll) tick(*loader);
  // The failure is kept across ticks without any new git run.
  EXPECT_EQ(runs.count(), first) << "four polls asked git again";
  EXPECT_EQ((*loader->diff)->failure, failure);
  loader->hide();
  loader->show();
  ASSERT_TRUE(settled(*loader));
  EXPECT_EQ(runs.count(), first) << "shown again: the same failure";

  // retry() runs git again despite the kept failure, which comes back the same; the next tick
  // again runs none.
  loader->retry();
  ASSERT_TRUE(settled(*loader));
  const std::size_t retried = runs.count();
  EXPECT_GT(retried, first) << "Try Again asks git";
  EXPECT_EQ((*loader->diff)->failure, failure);
  tick(*loader);
  EXPECT_EQ(runs.count(), retried);

  git(repo, {"config", "core.abbrev", "12"});
  // Taken after the config command, because that git run counts too; the config file it changes is
  // one git reads, so the next tick asks git again.
  const std::size_t changed = runs.count();
  tick(*loader);
  EXPECT_GT(runs.count(), changed) << "the repository's settings changed: git is asked";
  EXPECT_EQ((*loader->diff)->failure, failure);

  std::filesystem::remove(repo / ".git/objects/info/alternates");
  // With the alternates file removed, the repository is repaired, and the next tick loads a diff
  // with no failure and the changed a.txt.
  tick(*loader);
  EXPECT_EQ((*loader->diff)->failure, "");
  ASSERT_EQ((*loader->diff)->files.size(), 1u);
  EXPECT_EQ((*loader->diff)->files[0].path, "a.txt");
}
