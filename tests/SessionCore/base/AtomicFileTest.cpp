// Test label: base
#include "base/AtomicFile.h"

#include "SpecialFiles.h"
#include "TempDir.h"
#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(AtomicFile, WriteReplacesTheFileAndLeavesNothingBeside) {
  TempDir dir;
  writeFile(dir / "state.json", "old");
  AtomicFile::write(dir / "state.json", "new");
  EXPECT_EQ(readFile(dir / "state.json"), "new");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"state.json"});
}

// A killed writer's temporary files go; a running writer's (it holds the
// lock), other files' and anything not named as the writer names its own
// stay.
TEST(AtomicFile, RemoveLeftoversTakesOnlyUnheldTemporaryFilesOfThatFile) {
  TempDir dir;
  writeFile(dir / "state.json", "kept");
  writeFile(dir / "outside", "the link's target");
  const std::set<std::string> leftovers = {".state.json.a1B2c3", ".state.json.ZZZZZZ"};
  for (const std::string& name : leftovers) writeFile(dir / name, std::string(1000, 'x'));
  const std::set<std::string> kept = {
      "state.json",          "outside",
      ".state.json.Held01",  // a running writer's
      ".state.json.abc12",   // too short
      ".state.json.abc1234", ".state.json.ab-c12",
      "state.json.a1B2c3",   ".other.json.a1B2c3",
      ".state.json.Fold01",  // a folder
      ".state.json.Link01",  // a link, to a file of the user's
      ".state.json.Fifo01",
  };
  for (const char* name : {".state.json.Held01", ".state.json.abc12", ".state.json.abc1234", ".state.json.ab-c12",
                           "state.json.a1B2c3", ".other.json.a1B2c3"}) {
    writeFile(dir / name, "x");
  }
  fs::create_directory(dir / ".state.json.Fold01");
  fs::create_symlink(dir / "outside", dir / ".state.json.Link01");
  makeFifo(dir / ".state.json.Fifo01");
  UniqueFd writer(::open((dir / ".state.json.Held01").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(writer);
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);

  EXPECT_EQ(AtomicFile::removeLeftovers(dir / "state.json"), leftovers.size());
  EXPECT_EQ(namesIn(dir.path()), kept);
  EXPECT_EQ(readFile(dir / "outside"), "the link's target");

  // Once the writer is gone, its file is a leftover too.
  writer.reset();
  EXPECT_EQ(AtomicFile::removeLeftovers(dir / "state.json"), 1u);
  EXPECT_FALSE(fs::exists(dir / ".state.json.Held01"));
}

TEST(AtomicFile, RemoveLeftoversOfAMissingFolderRemovesNothing) {
  TempDir dir;
  EXPECT_EQ(AtomicFile::removeLeftovers(dir / "gone" / "state.json"), 0u);
}

}  // namespace
