// Test label: base
#include "base/FileLock.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <system_error>

namespace {

namespace fs = std::filesystem;

// The lock file is made on the first take with mode 0600 and outlives its holder. Leaving the
// scope releases the lock but deletes nothing, so heldAt on the file still there reports it free
// and a new take succeeds.
TEST(FileLock, OneHolderAtATimeAndTheFileStays) {
  TempDir dir;
  const fs::path path = dir / "app.lock";
  EXPECT_FALSE(FileLock::heldAt(path)) << "no file, no holder";
  {
    std::optional<FileLock> first = FileLock::take(path);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->holdsPath());
    EXPECT_TRUE(FileLock::heldAt(path));
    EXPECT_FALSE(FileLock::take(path)) << "a second holder is refused";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(FileLock::heldAt(path));
  EXPECT_TRUE(FileLock::take(path)) << "free again once the holder went";
}

// The lock stays with the open file: a deleted path keeps nobody out, which
// the holder learns from holdsPath().
TEST(FileLock, ADeletedFileIsNoLongerHeldAtItsPath) {
  TempDir dir;
  const fs::path path = dir / "host.sock.lock";
  std::optional<FileLock> held = FileLock::take(path);
  ASSERT_TRUE(held);
  fs::remove(path);
  EXPECT_FALSE(held->holdsPath());
  EXPECT_FALSE(FileLock::heldAt(path));
  EXPECT_TRUE(FileLock::take(path)) << "a new file at the path is free";
  // The lock taken on the line above is released when its temporary ends, but the file it made
  // stays, so the path now names a file other than the one the first holder locked.
  EXPECT_FALSE(held->holdsPath()) << "another file is at the path now";
}

TEST(FileLock, AFolderThatCannotHoldItThrows) {
  TempDir dir;
  // take throws, rather than returning an empty optional, when the lock file cannot be made, here
  // because its folder does not exist.
  EXPECT_THROW(FileLock::take(dir / "missing" / "app.lock"), std::system_error);
}

}  // namespace
