// Test label: base
#include "base/Paths.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using testing::ExitedWithCode;

// Paths are computed once per process, so every check runs in a fresh process
// (a re-executed death-test child) after the environment has been set.
class PathsInFreshProcess : public testing::Test {
 protected:
  // The threadsafe style re-executes the test binary and re-runs the test body up to the death
  // statement, so the child repeats the setenv and chdir calls and computes the paths from
  // scratch.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// An empty optional unsets the variable, while an empty string sets it present but empty; the rows
// rely on telling these two apart.
void setOrUnset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// _Exit skips destructors and gtest's exit handling, so the exit code is the child's only result;
// on a mismatch both strings go to stderr for the failure message.
[[noreturn]] void exitComparing(const std::string& got, const std::string& expected) {
  if (got == expected) std::_Exit(0);
  std::fprintf(stderr, "got      %s\nexpected %s\n", got.c_str(), expected.c_str());
  std::_Exit(1);
}

// Joining all five paths into one string lets a single comparison check every one of them.
std::string supportFiles() {
  return Paths::supportDir().string() + " | " + Paths::socketPath() + " | " + Paths::stateFile().string() + " | " +
         Paths::usageFeed().string() + " | " + Paths::rateLimits().string();
}

// Every support file sits directly in the folder, e.g. "/tmp/x" gives "/tmp/x/host.sock".
std::string supportFilesIn(const std::string& dir) {
  return dir + " | " + dir + "/host.sock | " + dir + "/state.json | " + dir + "/statusline-feed.sh | " + dir +
         "/rate-limits.json";
}

TEST_F(PathsInFreshProcess, SupportFolderFollowsOverrideThenXdgThenHome) {
  struct Row {
    std::optional<std::string> override, xdgDataHome;
    std::string expected;
  };
  const Row rows[] = {
      {"/tmp/x", "/data", "/tmp/x"},
      {"/tmp/with space/x", std::nullopt, "/tmp/with space/x"},
      {"", "/data", "/tmp"},                      // present but empty: the current folder
      {"rel/dir", std::nullopt, "/tmp/rel/dir"},  // relative to the current folder
      {"~/x", std::nullopt, "/tmp/~/x"},          // no tilde expansion
      {std::nullopt, "/data", "/data/Parlowen"},
      {std::nullopt, std::nullopt, "/home/u/.local/share/Parlowen"},
      {std::nullopt, "", "/home/u/.local/share/Parlowen"},
      {std::nullopt, "data", "/home/u/.local/share/Parlowen"},  // not absolute: ignored
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.override.value_or("(no override)") + " / " + row.xdgDataHome.value_or("(no XDG)"));
    setOrUnset(Paths::supportDirVariable, row.override);
    setOrUnset("XDG_DATA_HOME", row.xdgDataHome);
    // HOME and the current folder are fixed for each row, so the fallback rows and the relative
    // rows have known results.
    setenv("HOME", "/home/u", 1);
    ASSERT_EQ(chdir("/tmp"), 0);
    EXPECT_EXIT(exitComparing(supportFiles(), supportFilesIn(row.expected)), ExitedWithCode(0), "");
  }
}

TEST_F(PathsInFreshProcess, AgentFoldersLieUnderHome) {
  setenv("HOME", "/home/u", 1);
  setenv(Paths::supportDirVariable, "/tmp/x", 1);
  EXPECT_EXIT(exitComparing(Paths::home().string() + " | " + Paths::agentSessionsDir().string() + " | " +
                                Paths::claudeProjectsDir().string() + " | " + Paths::claudeSettings().string(),
                            "/home/u | /home/u/.claude/sessions | /home/u/.claude/projects | "
                            "/home/u/.claude/settings.json"),
              ExitedWithCode(0), "");
}

TEST_F(PathsInFreshProcess, LaterChangesOfEnvironmentAndFolderHaveNoEffect) {
  setenv(Paths::supportDirVariable, "rel", 1);
  setenv("HOME", "/home/u", 1);
  ASSERT_EQ(chdir("/tmp"), 0);
  EXPECT_EXIT(
      {
        std::string before = supportFiles() + " | " + Paths::claudeProjectsDir().string();
        setenv(Paths::supportDirVariable, "/elsewhere", 1);
        setenv("HOME", "/home/other", 1);
        if (chdir("/") != 0) std::_Exit(2);
        exitComparing(supportFiles() + " | " + Paths::claudeProjectsDir().string(), before);
      },
      ExitedWithCode(0), "");
  // A fresh child still gives /tmp/rel, so the first child's changes never reached this process.
  EXPECT_EXIT(exitComparing(supportFiles(), supportFilesIn("/tmp/rel")), ExitedWithCode(0), "");
}

}  // namespace
