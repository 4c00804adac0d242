// Test label: scripts
// The FUSE folder of tests/fixtures/stalling-folder, where it cannot mount.
#include "StallingFolder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Starting Python and failing the mount take well under a second even on a
// machine at load 30; a skip that waits for something took 10 s or more.
constexpr auto atOnce = std::chrono::seconds(5);

// Fault: a test whose FUSE folder could not mount skipped only after 10-20 s,
// the destructor waiting for a process the constructor had already reaped.
// A folder that is not empty cannot be mounted on (where FUSE is usable at
// all; elsewhere the folder says so before it starts anything).
TEST(StallingFolder, OneThatCannotMountSaysWhyAndIsGoneAtOnce) {
  TempDir dir;
  writeFile(dir / "full" / "kept", "kept\n");
  const auto start = std::chrono::steady_clock::now();
  {
    StallingFolder folder(dir / "full");
    EXPECT_FALSE(folder.available());
    EXPECT_NE(folder.problem(), "");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, atOnce);
}

}  // namespace
