// Test label: scripts
// The tests' temporary folders left by a test process killed outright are
// removed by the next test program; those of processes still running stay.
#include "TempDir.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <optional>

namespace {

namespace fs = std::filesystem;

// A process that makes a TempDir, says where, and waits to be killed.
class Owner {
 public:
  Owner() {
    std::array<int, 2> ends{};
    if (::pipe(ends.data()) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      const TempDir dir;
      writeFile(dir / "made", "by the owner");
      const std::string path = dir.path().string() + "\n";
      if (::write(ends[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ends[1]);
    std::string said;
    char c = 0;
    while (::read(ends[0], &c, 1) == 1 && c != '\n') said += c;
    ::close(ends[0]);
    folder_ = said;
  }
  ~Owner() { kill(); }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  const fs::path& folder() const { return folder_; }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  fs::path folder_;
};

TEST(TempDir, AFolderWhoseOwnerWasKilledGoesAtTheNextSweepAndALiveOnesStays) {
  struct Row {
    const char* owner;
    bool killed;
  };
  for (const Row row : {Row{"killed outright", true}, Row{"still running", false}}) {
    SCOPED_TRACE(row.owner);
    Owner owner;
    ASSERT_TRUE(fs::exists(owner.folder() / "made")) << owner.folder();
    const fs::path lock = owner.folder().string() + ".lock";
    ASSERT_TRUE(fs::exists(lock));
    // Every test program sweeps as it starts: one running beside this test
    // may hold a left folder's lock while it removes the folder, and this
    // sweep then passes it by. The folder goes all the same, soon.
    auto sweptAway = [&] {
      TempDir::removeLeftBehind();
      return !fs::exists(owner.folder()) && !fs::exists(lock);
    };
    if (row.killed) {
      owner.kill();
      EXPECT_TRUE(waitUntil(sweptAway)) << "its owner killed";
    } else {
      TempDir::removeLeftBehind();
      EXPECT_TRUE(fs::exists(owner.folder()));
      EXPECT_TRUE(fs::exists(lock));
      owner.kill();
      EXPECT_TRUE(waitUntil(sweptAway)) << "once its owner ended";
    }
  }
}

// The owner's own end removes both, and a sweep meanwhile takes nothing of
// a folder in use.
TEST(TempDir, TheFolderAndItsLockGoWithTheObject) {
  fs::path folder;
  {
    const TempDir dir;
    folder = dir.path();
    writeFile(dir / "a", "a");
    TempDir::removeLeftBehind();
    EXPECT_TRUE(fs::exists(dir / "a"));
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(folder.string() + ".lock"));
}

}  // namespace
