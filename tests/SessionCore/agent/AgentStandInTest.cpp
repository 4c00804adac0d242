// Test label: agent
// The agent stand-in in tests/fixtures, run as Parlowen runs the agent and
// read back through the readers of its status files, transcripts and rate
// limits.
#include "AgentHome.h"
#include "MainLoop.h"
#include "RunProcess.h"
#include "agent/ClaudeStatusFile.h"
#include "agent/ClaudeTranscript.h"
#include "agent/RateLimits.h"
#include "agent/TranscriptCursor.h"
#include "agent/UsageFeed.h"
#include "base/UniqueFd.h"
#include "base/Uuid.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

/// The stand-in running with HOME set to `home`, in folder `cwd`, fed
/// through a pipe; stdout goes to a file.
class RunningAgent {
 public:
  // Only the read end of the pipe is duplicated onto the child's stdin, so that copy stays open in
  // the child. readEnd closes in the parent when the constructor returns. After that, closing
  // input_ is what gives the child end of input.
  RunningAgent(const AgentHome& home, const std::filesystem::path& cwd, std::vector<std::string> args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    UniqueFd readEnd(fds[0]);
    input_.reset(fds[1]);
    // counter_ is shared by all instances, so two agents in the same home write to out-0 and out-1
    // instead of one file.
    output_ = home.path() / ("out-" + std::to_string(counter_++));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd.get(), 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Changing the folder is a glibc file action. The child gets only HOME, PATH and LANG, so
    // nothing else from the test's environment leaks in.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> env = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    args.insert(args.begin(), AgentHome::agent().string());
    std::vector<char*> argv, envp;
    for (auto& word : args) argv.push_back(word.data());
    for (auto& word : env) envp.push_back(word.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // argv[0] is the agent's path, which posix_spawn runs without a PATH search. posix_spawn
    // returns an error number rather than setting errno.
    int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start the agent stand-in");
  }
  // A child still running when the test ends is killed and reaped. After finish, pid_ is -1 and
  // nothing is done.
  ~RunningAgent() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  RunningAgent(const RunningAgent&) = delete;
  RunningAgent& operator=(const RunningAgent&) = delete;

  pid_t pid() const { return pid_; }
  // The ASSERT fails the test if the pipe takes fewer bytes than the whole line.
  void type(const std::string& line) {
    std::string text = line + "\n";
    ASSERT_EQ(write(input_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  /// Closes its input and waits for its exit status.
  int finish() {
    input_.reset();
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output() const { return readFile(output_); }

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  UniqueFd input_;
  std::filesystem::path output_;
};

// Reads all status files in the sessions folder and picks the one keyed by this pid. Returns
// nullopt if there is none.
std::optional<ClaudeStatusFile> statusOf(const AgentHome& home, pid_t pid) {
  auto files = ClaudeStatusReader::readAll(home.sessionsDir());
  auto it = files.find(pid);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

bool hasStatus(const AgentHome& home, pid_t pid, const std::string& status) {
  auto file = statusOf(home, pid);
  return file && file->status == status;
}

// env -i clears the environment. Each login shell must still resolve the agent's command to the
// program in the test home, as that exact path followed by a newline.
TEST(AgentStandIn, LoginShellOfTheAgentHomeFindsTheStandIn) {
  AgentHome home;
  for (const char* shell : {"/bin/bash", "/bin/sh"}) {
    SCOPED_TRACE(shell);
    auto result = runProcess({"/usr/bin/env", "-i", "HOME=" + home.path().string(), "PATH=/usr/bin:/bin", shell, "-l",
                              "-c", "command -v claude"});
    EXPECT_EQ(result.output, AgentHome::agent().string() + "\n");
  }
}

TEST(AgentStandIn, WritesStatusTranscriptAndRateLimitsAsTheAgentDoes) {
  AgentHome home;
  const auto work = home.path() / "work";
  std::filesystem::create_directories(work);
  const auto support = home.path() / "support";
  std::filesystem::create_directories(support);
  UsageFeed::install(support / "statusline-feed.sh", (support / "rate-limits.json").string());
  // The user's own status line command saves its input to user-line.json and prints "mine". It
  // must still run once the feed script wraps it.
  writeFile(home.settingsFile(), R"({"statusLine":{"command":"cat > \"$HOME/user-line.json\"; echo mine"}})");
  const std::string id = Uuid::random().lower();

  std::vector<std::string> args = {"--session-id", id, "-n", "Fix login"};
  for (auto& word : UsageFeed::settingsArgs((support / "statusline-feed.sh").string(), home.settingsFile()))
    args.push_back(word);
  RunningAgent agent(home, work, args);

  // The agent reports idle once started. Its status file must carry the given id, the folder, and
  // the name from -n, with "user" as the name source.
  ASSERT_TRUE(runMainLoopUntil([&] { return hasStatus(home, agent.pid(), "idle"); }));
  auto status = *statusOf(home, agent.pid());
  EXPECT_EQ(status.sessionId, id);
  EXPECT_EQ(status.cwd, work.string());
  EXPECT_EQ(status.name, "Fix login");
  EXPECT_EQ(status.nameSource, "user");
  EXPECT_TRUE(status.statusUpdatedAt.has_value());
  EXPECT_EQ(autoTitle(status, std::nullopt, std::nullopt, std::nullopt), "Fix login");

  // The status line ran through the feed script: rate limits saved, the
  // user's own command given the same input.
  ASSERT_TRUE(runMainLoopUntil([&] { return RateLimits::read(support / "rate-limits.json").has_value(); }));
  auto limits = *RateLimits::read(support / "rate-limits.json");
  EXPECT_EQ(limits.fiveHour->usedPercentage, 12.5);
  EXPECT_EQ(limits.sevenDay->usedPercentage, 40.0);
  ASSERT_TRUE(runMainLoopUntil([&] { return !readFile(home.path() / "user-line.json").empty(); }));
  EXPECT_EQ(readFile(home.path() / "user-line.json"), readFile(support / "rate-limits.json"));

  // Each typed line is one input to the agent. The slash lines add a reply, a merge request link
  // and a titled artifact. /wait moves the status to waiting.
  agent.type("fix the login form");
  agent.type("/say Opened p!4");
  agent.type("/tool https://gitlab.example.com/g/p/-/merge_requests/4");
  agent.type("/artifact abc123 Login plan");
  agent.type("/wait");
  ASSERT_TRUE(runMainLoopUntil([&] { return hasStatus(home, agent.pid(), "waiting"); }));

  // Only one turn was typed, so the first and last prompts are the same. The artifact's address is
  // built from artifactHost and the given id.
  auto transcript = ClaudeTranscript::find(id, home.projectsDir());
  ASSERT_TRUE(transcript.has_value());
  TranscriptCursor cursor(*transcript);
  cursor.refresh();
  EXPECT_EQ(cursor.turnStarts(), 1);
  EXPECT_EQ(cursor.firstPrompt(), "fix the login form");
  EXPECT_EQ(cursor.lastPrompt(), "fix the login form");
  EXPECT_EQ(cursor.cwd(), work.string());
  EXPECT_EQ(cursor.mergeRequests(), std::vector<std::string>{"https://gitlab.example.com/g/p/-/merge_requests/4"});
  EXPECT_EQ(cursor.artifacts(),
            std::vector<std::string>{"https://" + std::string(ClaudeTranscript::artifactHost) + "/artifact/abc123"});
  EXPECT_EQ(cursor.artifactTitles(), (std::map<std::string, std::string>{{"abc123", "Login plan"}}));

  EXPECT_EQ(agent.finish(), 0);
  // The status file is gone once the agent exits. The user's status line output appears in stdout.
  EXPECT_EQ(statusOf(home, agent.pid()), std::nullopt);
  EXPECT_NE(agent.output().find("[status] mine"), std::string::npos);

  // Resumed, it goes on in the same transcript, which the cursor follows.
  RunningAgent resumed(home, work, {"--resume", id});
  resumed.type("/title Login rework");
  resumed.type("and the tests");
  EXPECT_EQ(resumed.finish(), 0);
  cursor.refresh();
  EXPECT_EQ(cursor.turnStarts(), 2);
  EXPECT_EQ(cursor.custom(), "Login rework");
  EXPECT_EQ(cursor.lastPrompt(), "and the tests\n\nfix the login form");
}

// Resuming an id that has no transcript ends with exit code 1.
TEST(AgentStandIn, ResumeWithoutATranscriptFails) {
  AgentHome home;
  RunningAgent agent(home, home.path(), {"--resume", Uuid::random().lower()});
  EXPECT_EQ(agent.finish(), 1);
}

}  // namespace
