// Test label: base
#include "base/AtomicFile.h"

#include "SpecialFiles.h"
#include "TempDir.h"
#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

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
  const std::string mark = ".state.json.being-written-by-parlowen.";
  writeFile(dir / "state.json", "kept");
  writeFile(dir / "outside", "the link's target");
  const std::set<std::string> leftovers = {mark + "a1B2c3", mark + "ZZZZZZ"};
  for (const std::string& name : leftovers) writeFile(dir / name, std::string(1000, 'x'));
  const std::set<std::string> kept = {
      "state.json",
      "outside",
      mark + "Held01",  // a running writer's
      mark + "abc12",   // too short
      mark + "abc1234",
      mark + "ab-c12",
      "state.json.being-written-by-parlowen.a1B2c3",
      ".other.json.being-written-by-parlowen.a1B2c3",
      mark + "Fold01",  // a folder
      mark + "Link01",  // a link, to a file of the user's
      mark + "Fifo01",
  };
  for (const std::string& name : {mark + "Held01", mark + "abc12", mark + "abc1234", mark + "ab-c12",
                                  std::string("state.json.being-written-by-parlowen.a1B2c3"),
                                  std::string(".other.json.being-written-by-parlowen.a1B2c3")}) {
    writeFile(dir / name, "x");
  }
  fs::create_directory(dir / (mark + "Fold01"));
  fs::create_symlink(dir / "outside", dir / (mark + "Link01"));
  makeFifo(dir / (mark + "Fifo01"));
  UniqueFd writer(::open((dir / (mark + "Held01")).c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(writer);
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);

  EXPECT_EQ(AtomicFile::removeLeftovers(dir / "state.json"), leftovers.size());
  EXPECT_EQ(namesIn(dir.path()), kept);
  EXPECT_EQ(readFile(dir / "outside"), "the link's target");

  // Once the writer is gone, its file is a leftover too.
  writer.reset();
  EXPECT_EQ(AtomicFile::removeLeftovers(dir / "state.json"), 1u);
  EXPECT_FALSE(fs::exists(dir / (mark + "Held01")));
}

// Fault: the sweep took every file named as a dot, the file's name and six
// letters or digits: the user's own copies beside the file went at the next
// start. Those, and the leftovers of that older naming, stay.
TEST(AtomicFile, RemoveLeftoversKeepsTheUsersOwnFilesBesideIt) {
  struct Case {
    const char* file;
    std::vector<std::string> usersFiles;
  };
  const Case cases[] = {
      {"state.json", {".state.json.backup", ".state.json.before", ".state.json.a1B2c3", ".state.json.OLD123"}},
      {"defaults.json", {".defaults.json.backup", ".defaults.json.2024q1"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.file);
    TempDir dir;
    writeFile(dir / row.file, "{}");
    for (const std::string& name : row.usersFiles) writeFile(dir / name, "the user's");
    EXPECT_EQ(AtomicFile::removeLeftovers(dir / row.file), 0u);
    AtomicFile::write(dir / row.file, "{\"saved\":1}");
    for (const std::string& name : row.usersFiles) EXPECT_EQ(readFile(dir / name), "the user's") << name;
  }
}

// Fault: a settings file kept as a link to the user's dotfiles was replaced
// by a plain file at the first save, so the linked file never saw a change.
// The link stays and what it leads to is replaced, through any chain.
TEST(AtomicFile, WriteThroughALinkReplacesTheFileItLeadsTo) {
  struct Case {
    const char* name;
    // Makes the link at `link` into `dotfiles`; returns the file written.
    std::function<fs::path(const fs::path& link, const fs::path& dotfiles)> make;
  };
  const Case cases[] = {
      {"absolute link",
       [](const fs::path& link, const fs::path& dotfiles) {
         writeFile(dotfiles / "state.json", "old");
         fs::create_symlink(dotfiles / "state.json", link);
         return dotfiles / "state.json";
       }},
      {"relative link",
       [](const fs::path& link, const fs::path&) {
         writeFile(link.parent_path() / ".." / "dotfiles" / "state.json", "old");
         fs::create_symlink("../dotfiles/state.json", link);
         return link.parent_path() / ".." / "dotfiles" / "state.json";
       }},
      {"chain of links",
       [](const fs::path& link, const fs::path& dotfiles) {
         fs::create_directories(dotfiles / "real");
         writeFile(dotfiles / "real" / "parlowen.json", "old");
         fs::create_symlink("real/parlowen.json", dotfiles / "state.json");
         fs::create_symlink(dotfiles / "state.json", link);
         return dotfiles / "real" / "parlowen.json";
       }},
      {"link to a file not made yet",
       [](const fs::path& link, const fs::path& dotfiles) {
         fs::create_symlink(dotfiles / "state.json", link);
         return dotfiles / "state.json";
       }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    fs::create_directories(dir / "support");
    fs::create_directories(dir / "dotfiles");
    const fs::path link = dir / "support" / "state.json";
    const fs::path target = row.make(link, dir / "dotfiles");
    const fs::path linkTarget = fs::read_symlink(link);

    AtomicFile::write(link, "new");
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(fs::read_symlink(link), linkTarget);
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(namesIn(dir / "support"), std::set<std::string>{"state.json"});

    // The sweep looks where the writes go.
    const fs::path leftover =
        target.parent_path() / ("." + target.filename().string() + ".being-written-by-parlowen.a1B2c3");
    writeFile(leftover, "x");
    EXPECT_EQ(AtomicFile::removeLeftovers(link), 1u);
    EXPECT_FALSE(fs::exists(leftover));
  }
}

// A link that leads nowhere a file can be written fails the write, and
// nothing is replaced: not the link, not what it leads to.
TEST(AtomicFile, WriteThroughALinkToNoFileFailsAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> make;  // makes the link a.json and what it leads to
  };
  const Case cases[] = {
      {"a loop of links",
       [](const fs::path& folder) {
         fs::create_symlink("b.json", folder / "a.json");
         fs::create_symlink("a.json", folder / "b.json");
       }},
      {"a FIFO",
       [](const fs::path& folder) {
         makeFifo(folder / "b.json");
         fs::create_symlink("b.json", folder / "a.json");
       }},
      {"a folder",
       [](const fs::path& folder) {
         fs::create_directory(folder / "b.json");
         fs::create_symlink("b.json", folder / "a.json");
       }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    row.make(dir.path());
    const fs::file_type before = fs::symlink_status(dir / "b.json").type();
    EXPECT_THROW(AtomicFile::write(dir / "a.json", "new"), std::system_error);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.json", "b.json"}));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "a.json")));
    EXPECT_EQ(fs::symlink_status(dir / "b.json").type(), before);
    EXPECT_EQ(AtomicFile::removeLeftovers(dir / "a.json"), 0u);
  }
}

TEST(AtomicFile, RemoveLeftoversOfAMissingFolderRemovesNothing) {
  TempDir dir;
  EXPECT_EQ(AtomicFile::removeLeftovers(dir / "gone" / "state.json"), 0u);
}

}  // namespace
