// Test label: review
#include "review/GitSettingsFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <utility>

namespace {

namespace fs = std::filesystem;

TEST(GitSettingsFile, HoldsItsTextForItsOwnerAloneAndGoesWithIt) {
  std::string path;
  {
    std::optional<GitSettingsFile> file = GitSettingsFile::write("[filter \"a\"]\n\tclean =\n");
    ASSERT_TRUE(file);
    path = file->path();
    EXPECT_EQ(readFile(path), "[filter \"a\"]\n\tclean =\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Moved on, the file has one owner: the first is done with it.
    GitSettingsFile moved = std::move(*file);
    file.reset();
    EXPECT_TRUE(fs::exists(path));
    std::optional<GitSettingsFile> other = GitSettingsFile::write("");
    ASSERT_TRUE(other);
    const std::string otherPath = other->path();
    *other = std::move(moved);
    EXPECT_FALSE(fs::exists(otherPath)) << "the file replaced is removed";
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
