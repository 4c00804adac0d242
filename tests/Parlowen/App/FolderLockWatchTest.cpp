// Test label: app
// The app's lock on its support folder, changed under the running watch:
// a lock file deleted (or its whole folder) is taken again; one another
// program locked first is the folder taken elsewhere; one nobody can hold
// (a folder in its place, a link that leads nowhere) is told with why, as
// it keeps no second app out.
#include "App/FolderLockWatch.h"

#include "MainLoop.h"
#include "TempDir.h"
#include "base/FileLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A check that nothing more is told lets two more of the watch's checks pass.
constexpr std::chrono::milliseconds twoChecks{2 * FolderLockWatch::checkMilliseconds};

TEST(FolderLockWatch, ALockChangedUnderTheWatchIsTakenAgainOrItsLossIsTold) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& lock, std::optional<FileLock>& other)> change;
    /// None: the watch takes the lock again and reports nothing.
    std::optional<bool> takenElsewhere;
    /// Part of the problem told when the lock cannot be held.
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"the lock file deleted", [](const fs::path& lock, auto&) { fs::remove(lock); }, std::nullopt, ""},
      {"its folder deleted", [](const fs::path& lock, auto&) { fs::remove_all(lock.parent_path()); }, std::nullopt, ""},
      {"locked by another program first",
       [](const fs::path& lock, std::optional<FileLock>& other) {
         fs::remove(lock);
         other = FileLock::take(lock);
       },
       true, ""},
      {"a folder in its place",
       [](const fs::path& lock, auto&) {
         fs::remove(lock);
         fs::create_directory(lock);
       },
       false, "Is a directory"},
      {"a link to itself in its place",
       [](const fs::path& lock, auto&) {
         fs::remove(lock);
         fs::create_symlink(lock.filename(), lock);
       },
       false, "Too many levels of symbolic links"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const fs::path lock = dir / "support" / "app.lock";
    fs::create_directories(lock.parent_path());
    std::optional<FileLock> held = FileLock::take(lock);
    ASSERT_TRUE(held);
    std::vector<FolderLockWatch::Loss> losses;
    FolderLockWatch watch(std::move(*held), [&](const FolderLockWatch::Loss& loss) { losses.push_back(loss); });

    std::optional<FileLock> other;
    row.change(lock, other);
    if (!row.takenElsewhere) {
      EXPECT_TRUE(runMainLoopUntil([&] { return FileLock::heldAt(lock); }, 10s)) << "not taken again";
      runMainLoopUntil([] { return false; }, twoChecks);
      EXPECT_TRUE(losses.empty());
      continue;
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return !losses.empty(); }, 10s)) << "the loss was not told";
    EXPECT_EQ(losses.front().takenElsewhere, *row.takenElsewhere);
    EXPECT_NE(losses.front().problem.find(row.problem), std::string::npos) << losses.front().problem;
    if (!row.problem.empty()) {
      EXPECT_NE(losses.front().problem.find(lock.string()), std::string::npos) << "names the file";
    }
    // Told once: the watch stops.
    runMainLoopUntil([] { return false; }, twoChecks);
    EXPECT_EQ(losses.size(), 1u);
  }
}

}  // namespace
