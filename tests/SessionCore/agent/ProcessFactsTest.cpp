// Test label: agent
#include "agent/ProcessFacts.h"

#include "AgentHome.h"
#include "MainLoop.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

/// A shell script run as the leader of a new terminal session (setsid), the
/// way a terminal session's shell leads its session. Kills the whole
/// process group when it goes.
class SessionLeader {
 public:
  explicit SessionLeader(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> words = {"/bin/bash", "-c", script, "leader"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    if (posix_spawn(&pid_, argv[0], nullptr, &attr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
  }
  ~SessionLeader() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  SessionLeader(const SessionLeader&) = delete;
  SessionLeader& operator=(const SessionLeader&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

/// A copy of /bin/sleep under `name`, so its process carries that name.
std::string namedSleeper(const TempDir& dir, const std::string& name) {
  auto path = dir / name;
  std::filesystem::copy_file("/bin/sleep", path);
  return path.string();
}

/// Whether some process of `leader`'s session is named `name` (it has been
/// started and has exec'd).
bool sessionRuns(pid_t leader, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = atoi(entry.path().filename().c_str());
    if (pid <= 0 || getsid(pid) != leader) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) return true;
  }
  return false;
}

TEST(ProcessFacts, ParentPidOfLiveAndMissingProcesses) {
  EXPECT_EQ(ProcessFacts::parentPid(getpid()), getppid());
  SessionLeader leader("exec sleep 30");
  ASSERT_GT(leader.pid(), 0);
  EXPECT_EQ(ProcessFacts::parentPid(leader.pid()), getpid());
  EXPECT_EQ(ProcessFacts::parentPid(0), std::nullopt);
  EXPECT_EQ(ProcessFacts::parentPid(-3), std::nullopt);
  EXPECT_EQ(ProcessFacts::parentPid(std::numeric_limits<int32_t>::max()), std::nullopt);
}

TEST(ProcessFacts, ParentPidReadsPastParenthesesInTheName) {
  TempDir dir;
  auto tool = namedSleeper(dir, "a) b (c");
  SessionLeader leader("\"$1\" 30 & wait", {tool});
  ASSERT_TRUE(runMainLoopUntil([&] { return sessionRuns(leader.pid(), "a) b (c"); }));
  EXPECT_EQ(ProcessFacts::runningJob(leader.pid()), "a) b (c");
}

TEST(ProcessFacts, RunningJobFindsWhatRunsInTheSession) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string script;
    std::string waitFor;
    std::optional<std::string> expected;
    std::string goneFirst = {};  // a process that must have exited first
  };
  const Case cases[] = {
      {"nothing under the shell", "exec sleep 30", "sleep", std::nullopt},
      {"an editor", "\"$1\" 30 & wait", "editor", "editor"},
      {"a build tool under an inner bash", "bash -c '\"$1\" 30; true' inner \"$2\" & wait", "buildtool", "buildtool"},
      {"the agent named by its version", "\"$3\" 30 & wait", "2.1.3", "Claude"},
      {"a job re-parented away from the shell", "( \"$4\" 30 & ) ; exec sleep 30", "orphan", std::nullopt, "bash"},
      // The agent stand-in, its input a FIFO that never ends.
      {"the agent stand-in", "mkfifo \"$6/in\"; HOME=\"$6\" \"$5\" <> \"$6/in\" > /dev/null & wait", "2.1.3", "Claude"},
  };
  const std::vector<std::string> tools = {namedSleeper(dir, "editor"), namedSleeper(dir, "buildtool"),
                                          namedSleeper(dir, "2.1.3"), namedSleeper(dir, "orphan"),
                                          AgentHome::agent().string()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    auto args = tools;
    args.push_back(home.path().string());
    SessionLeader leader(c.script, args);
    ASSERT_GT(leader.pid(), 0);
    ASSERT_TRUE(runMainLoopUntil([&] {
      return sessionRuns(leader.pid(), c.waitFor) && (c.goneFirst.empty() || !sessionRuns(leader.pid(), c.goneFirst));
    }));
    if (c.expected) {
      // The job may still be a forked shell for a moment before it execs.
      runMainLoopUntil([&] { return ProcessFacts::runningJob(leader.pid()) == c.expected; }, 5s);
    }
    EXPECT_EQ(ProcessFacts::runningJob(leader.pid()), c.expected);
  }
}

TEST(ProcessFacts, RunningJobsAnswersEachLeaderInOneWalk) {
  // Archiving many terminals asks about all of them at once: each leader
  // gets its own session's job, never a neighbour's, and the leaders with
  // only shells, no process or no session are left out.
  TempDir dir;
  const std::string editor = namedSleeper(dir, "editor");
  const std::string agent = namedSleeper(dir, "2.1.3");
  SessionLeader withEditor("\"$1\" 30 & wait", {editor});
  SessionLeader shellOnly("exec sleep 30");
  SessionLeader withAgent("\"$1\" 30 & wait", {agent});
  SessionLeader withEditorToo("bash -c '\"$1\" 30; true' inner \"$1\" & wait", {editor});
  ASSERT_TRUE(runMainLoopUntil([&] {
    return sessionRuns(withEditor.pid(), "editor") && sessionRuns(shellOnly.pid(), "sleep") &&
           sessionRuns(withAgent.pid(), "2.1.3") && sessionRuns(withEditorToo.pid(), "editor");
  }));
  const std::map<std::int32_t, std::string> expected = {
      {withEditor.pid(), "editor"}, {withAgent.pid(), "Claude"}, {withEditorToo.pid(), "editor"}};
  const std::set<std::int32_t> asked = {withEditor.pid(),
                                        shellOnly.pid(),
                                        withAgent.pid(),
                                        withEditorToo.pid(),
                                        0,
                                        -1,
                                        std::numeric_limits<int32_t>::max()};
  // A job may still be a forked shell for a moment before it execs.
  runMainLoopUntil([&] { return ProcessFacts::runningJobs(asked) == expected; }, 5s);
  EXPECT_EQ(ProcessFacts::runningJobs(asked), expected);
  for (const auto& [leader, job] : expected) EXPECT_EQ(ProcessFacts::runningJob(leader), job);
  EXPECT_EQ(ProcessFacts::runningJobs({}), (std::map<std::int32_t, std::string>{}));
}

TEST(ProcessFacts, RunningJobOfAProcessThatLeadsNoSession) {
  EXPECT_EQ(ProcessFacts::runningJob(std::numeric_limits<int32_t>::max()), std::nullopt);
  // Session 0 holds the kernel's threads, which are no job of ours.
  EXPECT_EQ(ProcessFacts::runningJob(0), std::nullopt);
  EXPECT_EQ(ProcessFacts::runningJob(-1), std::nullopt);
}

}  // namespace
