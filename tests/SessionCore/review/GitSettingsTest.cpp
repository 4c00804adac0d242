// Test label: review
#include "review/GitSettings.h"

#include "GitRepo.h"
#include "RunProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class GitSettingsTest : public ::testing::Test {
 protected:
  fs::path root() const { return fs::canonical(temp_.path()); }
  TempDir temp_;
};

// What git reads back from `text` as a configuration file: "key=value"
// lines, a key without value alone.
std::string readBack(const fs::path& file, const std::string& text) {
  writeFile(file, text);
  const std::string listing = runProcess({"/usr/bin/git", "config", "-f", file.string(), "-z", "--list"}).output;
  std::string out;
  bool inKey = true;
  for (char c : listing) {
    out += c == '\0' ? '\n' : c == '\n' && inKey ? '=' : c;
    inKey = c == '\0' || (inKey && c != '\n');
  }
  return out;
}

struct SettingRow {
  const char* key;
  const char* value;
  // As git reads it back from the decided settings; empty when left out.
  const char* kept;
};

const SettingRow settingRows[] = {
    {"core.quotePath", "false", "core.quotepath=false"},
    {"user.name", "quote \" backslash \\ hash # semicolon ; ", "user.name=quote \" backslash \\ hash # semicolon ; "},
    {"user.email", "line\nbreak\tand tab", "user.email=line\nbreak\tand tab"},
    {"remote.a\"b\\c.d.url", "x", "remote.a\"b\\c.d.url=x"},
    {"diff.renames", "copies", "diff.renames=copies"},
    {"filter.conv.clean", "cat", ""},
    {"filter.x.y.process", "cat", ""},
    {"core.bare", "false", ""},
    {"extensions.worktreeconfig", "true", ""},
};

// The settings a git reading the work tree gets are the repository's,
// written so that git reads back each value as it was, without a filter
// driver, a setting the app gives itself or one that would have it read
// another configuration file; an included file's settings are there,
// without the include.
TEST_F(GitSettingsTest, HoldEveryValueAsGitListedItButWhatCouldRunOrReadAnything) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  for (const SettingRow& row : settingRows) git(repo, {"config", row.key, row.value});
  writeFile(root() / "included.config", "[merge]\n\tconflictStyle = diff3\n");
  git(repo, {"config", "include.path", (root() / "included.config").string()});
  git(repo, {"config", "includeIf.gitdir:" + repo.string() + "/.path", (root() / "included.config").string()});

  GitFailure failure;
  const std::optional<GitSettings> settings =
      GitSettings::read((repo / "").string(), std::chrono::seconds(10), &failure);
  ASSERT_TRUE(settings) << failure.text;
  EXPECT_EQ(settings->top(), repo.string());
  const std::string read = readBack(root() / "decided.config", settings->text());
  for (const SettingRow& row : settingRows) {
    SCOPED_TRACE(row.key);
    if (*row.kept != '\0') EXPECT_NE(read.find(std::string(row.kept) + "\n"), std::string::npos) << read;
    else EXPECT_EQ(read.find(std::string(row.key) + "="), std::string::npos) << read;
  }
  EXPECT_NE(read.find("merge.conflictstyle=diff3\n"), std::string::npos);
  EXPECT_EQ(read.find("include"), std::string::npos);
  EXPECT_NE(read.find("core.repositoryformatversion=0\n"), std::string::npos);
}

TEST_F(GitSettingsTest, OutsideAWorkTreeGitRefuses) {
  fs::create_directories(root() / "plain");
  GitFailure failure;
  EXPECT_FALSE(GitSettings::read((root() / "plain").string(), std::chrono::seconds(10), &failure));
  EXPECT_EQ(failure.kind, GitFailure::Kind::refused);
  EXPECT_EQ(failure.text.rfind("fatal: ", 0), 0u) << failure.text;
}

// The common folder in a shared temporary folder: one another user made
// first, or one others may write, is never taken.
TEST_F(GitSettingsTest, TheCommonFolderIsTheUsersAlone) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string before = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", root().c_str(), 1);
  const std::optional<std::string> folder = GitSettings::commonFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(fs::path(*folder).parent_path(), root());
  EXPECT_EQ(fs::read_symlink(*folder + "/config"), "/proc/self/fd/3");
  EXPECT_EQ(fs::read_symlink(*folder + "/info"), "/proc/self/fd/4");
  EXPECT_TRUE(fs::is_empty(*folder + "/refs"));
  EXPECT_EQ(GitSettings::commonFolder(), folder) << "made once, found again";
  ::chmod(folder->c_str(), 0777);
  EXPECT_EQ(GitSettings::commonFolder(), std::nullopt);
  ::chmod(folder->c_str(), 0700);
  fs::remove(*folder + "/config");
  fs::create_symlink("/tmp/other", *folder + "/config");
  EXPECT_EQ(GitSettings::commonFolder(), std::nullopt);
  if (saved) ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
