// Test label: host
#include "PTYSession.h"

#include "HostProcess.h"
#include "MainLoop.h"
#include "Spans.h"
#include "StallingFolder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What one session reported, as a client would see it.
struct Recorder {
  bool started = false;
  std::string output;
  std::vector<std::optional<std::int32_t>> exits;
};

// Root passes every permission check by its capabilities to override them.
// While this lives, the calling thread has those lowered (still permitted,
// no longer in effect), and so has a child it forks: a folder without the
// execute bit cannot be entered by root either. Without root there is
// nothing to lower.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) {
      problem_ = std::string("cannot read the thread's capabilities: ") + std::strerror(errno);
      return;
    }
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      lowered[capability / 32].effective &= ~(1U << (capability % 32));
    if (::syscall(SYS_capset, &header_, lowered) != 0) {
      problem_ = std::string("cannot lower the thread's capabilities: ") + std::strerror(errno);
      return;
    }
    checked_ = true;
  }
  ~WithoutPermissionOverride() {
    if (checked_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

  bool checked() const { return checked_; }
  const std::string& problem() const { return problem_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool checked_ = false;
  std::string problem_;
};

class PTYSessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<PTYSession> start(const std::string& script, const std::string& cwd = "/tmp", std::int64_t cols = 80,
                                    std::int64_t rows = 24) {
    return startArgv({"/bin/sh", "-c", script}, cwd, cols, rows);
  }

  std::shared_ptr<PTYSession> startArgv(const std::vector<std::string>& argv, const std::string& cwd,
                                        std::int64_t cols = 80, std::int64_t rows = 24) {
    auto recorder = std::make_shared<Recorder>();
    recorders_.push_back(recorder);
    auto session = PTYSession::start(
        Uuid::random(), cwd, argv, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, cols, rows,
        [recorder](const PTYSession&, std::span<const std::uint8_t> chunk) {
          recorder->output.append(chunk.begin(), chunk.end());
        },
        [recorder](const PTYSession&, std::optional<std::int32_t> code) { recorder->exits.push_back(code); });
    session->onStarted = [recorder](const PTYSession&) { recorder->started = true; };
    sessions_.push_back(session);
    // As a client waits for `started`.
    EXPECT_TRUE(runMainLoopUntil([&] { return recorder->started; }));
    if (session->info().pid > 0) pids_.push_back(session->info().pid);
    return session;
  }

  // Starts `script` without waiting for it to start.
  std::shared_ptr<PTYSession> startInBackground(const std::string& script, const std::string& cwd) {
    auto recorder = std::make_shared<Recorder>();
    recorders_.push_back(recorder);
    auto session = PTYSession::start(
        Uuid::random(), cwd, {"/bin/sh", "-c", script}, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, 80, 24,
        [recorder](const PTYSession&, std::span<const std::uint8_t> chunk) {
          recorder->output.append(chunk.begin(), chunk.end());
        },
        [recorder](const PTYSession&, std::optional<std::int32_t> code) { recorder->exits.push_back(code); });
    session->onStarted = [recorder](const PTYSession&) { recorder->started = true; };
    sessions_.push_back(session);
    return session;
  }

  Recorder& recorder(std::size_t index = 0) { return *recorders_.at(index); }

  bool waitForExit(std::size_t index = 0) {
    return runMainLoopUntil([&] { return !recorder(index).exits.empty(); });
  }

  bool waitForOutput(const std::string& text, std::size_t index = 0) {
    return runMainLoopUntil([&] { return recorder(index).output.find(text) != std::string::npos; });
  }

  // Sessions are released, then their children are escalated and reaped.
  void TearDown() override {
    for (auto& session : sessions_) session->terminate();
    sessions_.clear();
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return std::all_of(pids_.begin(), pids_.end(), [](pid_t pid) { return ::kill(pid, 0) != 0; }); }));
  }

  std::vector<std::shared_ptr<Recorder>> recorders_;
  std::vector<std::shared_ptr<PTYSession>> sessions_;
  std::vector<pid_t> pids_;
};

TEST_F(PTYSessionTest, ReportsOutputThenExitCode) {
  auto session = start("printf 'hello\\n'; exit 3");
  EXPECT_GT(session->info().pid, 0);
  EXPECT_TRUE(session->info().running);
  ASSERT_TRUE(waitForExit());
  EXPECT_EQ(recorder().output, "hello\r\n");
  EXPECT_EQ(recorder().exits, (std::vector<std::optional<std::int32_t>>{3}));
  const HostSessionInfo info = session->info();
  EXPECT_EQ(info.pid, 0);
  EXPECT_FALSE(info.running);
  EXPECT_EQ(info.exitCode, 3);
  EXPECT_EQ(info.cwd, "/tmp");
  EXPECT_EQ(std::string(asText(session->replay())), "hello\r\n");
}

TEST_F(PTYSessionTest, SignalEndGivesNoExitCode) {
  auto session = start("kill -KILL $$");
  ASSERT_TRUE(waitForExit());
  EXPECT_EQ(recorder().exits, (std::vector<std::optional<std::int32_t>>{std::nullopt}));
  EXPECT_EQ(session->info().pid, 0);
  EXPECT_EQ(session->info().exitCode, std::nullopt);
}

TEST_F(PTYSessionTest, ProgramThatCannotBeExecutedExitsWith127) {
  startArgv({"/nonexistent/program"}, "/tmp");
  ASSERT_TRUE(waitForExit());
  EXPECT_EQ(recorder().exits, (std::vector<std::optional<std::int32_t>>{127}));
}

TEST_F(PTYSessionTest, ProgramIsNotLookedUpOnThePath) {
  startArgv({"sh", "-c", "exit 0"}, "/tmp");
  ASSERT_TRUE(waitForExit());
  EXPECT_EQ(recorder().exits, (std::vector<std::optional<std::int32_t>>{127}));
}

// Fault: a child that could not enter its folder or execute its program
// ended with status 127 and nothing on its terminal. Each step between the
// fork and the program tells why it failed in the terminal's place, before
// the exit.
TEST_F(PTYSessionTest, AChildThatNeverBecomesItsProgramSaysWhy) {
  TempDir dir;
  writeFile(dir / "not-executable", "#!/bin/sh\necho ran\n");
  writeFile(dir / "not-a-program", "plain text, no interpreter line\n");
  ASSERT_EQ(::chmod((dir / "not-a-program").c_str(), 0755), 0);
  writeFile(dir / "missing-interpreter", "#!/nonexistent/interpreter\n");
  ASSERT_EQ(::chmod((dir / "missing-interpreter").c_str(), 0755), 0);
  const std::filesystem::path closed = dir / "closed";
  std::filesystem::create_directory(closed);
  ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
  const std::string tooLong(200 * 1024, 'x');  // past the 128 KiB the kernel takes for one argument
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string folder;
    std::string notice;
    bool needsPermissions;  // fails only where permissions are checked
  };
  const Case cases[] = {
      {"a program that is not there",
       {"/nonexistent/program"},
       "/tmp",
       "could not start /nonexistent/program: it or its interpreter was not found",
       false},
      {"a script whose interpreter is not there",
       {(dir / "missing-interpreter").string()},
       "/tmp",
       "could not start " + (dir / "missing-interpreter").string() + ": it or its interpreter was not found",
       false},
      {"a file without execute permission",
       {(dir / "not-executable").string()},
       "/tmp",
       "could not start " + (dir / "not-executable").string() +
           ": permission denied (it is not executable, or its file system does not allow programs)",
       false},
      {"a file that is no program",
       {(dir / "not-a-program").string()},
       "/tmp",
       "could not start " + (dir / "not-a-program").string() + ": it is not a program this system can run",
       false},
      {"an argument over the kernel's limit",
       {"/bin/echo", tooLong},
       "/tmp",
       "could not start /bin/echo: one of its arguments is 201 KiB, more than the 128 KiB the system takes for one",
       false},
      {"a folder that cannot be entered",
       {"/bin/echo", "ran"},
       closed.string(),
       "the folder " + closed.string() + " cannot be entered: permission denied",
       true},
  };
  std::size_t index = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Root passes permission checks by its capabilities: the row lowers them.
    std::optional<WithoutPermissionOverride> checked;
    if (row.needsPermissions) {
      checked.emplace();
      if (!checked->checked()) {
        std::cerr << "skipped " << row.name << ": " << checked->problem() << "\n";
        continue;
      }
    }
    auto session = startArgv(row.argv, row.folder);
    checked.reset();
    EXPECT_TRUE(session->info().running) << "a child was made";
    ASSERT_TRUE(waitForExit(index));
    EXPECT_EQ(recorder(index).output, "parlowen: " + row.notice + "\r\n");
    EXPECT_EQ(recorder(index).exits, (std::vector<std::optional<std::int32_t>>{127}));
    EXPECT_EQ(std::string(asText(session->replay())), recorder(index).output) << "a later client sees it too";
    ++index;
  }
  ::chmod(closed.c_str(), 0700);  // for the folder's removal
}

TEST_F(PTYSessionTest, MissingFolderGivesNoticeAndExitWithoutCode) {
  TempDir dir;
  writeFile(dir / "file", "x");
  const std::vector<std::string> folders = {(dir / "missing").string(), (dir / "file").string()};
  for (std::size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE(folders[i]);
    auto session = start("echo never", folders[i]);
    const HostSessionInfo info = session->info();
    EXPECT_FALSE(info.running);
    EXPECT_EQ(info.pid, 0);
    EXPECT_TRUE(recorder(i).exits.empty()) << "reported only from the main loop";
    ASSERT_TRUE(waitForExit(i));
    const std::string notice =
        (i == 0 ? "parlowen: folder not found: " : "parlowen: not a folder: ") + folders[i] + "\r\n";
    EXPECT_EQ(recorder(i).output, notice);
    EXPECT_EQ(recorder(i).exits, (std::vector<std::optional<std::int32_t>>{std::nullopt}));
    EXPECT_EQ(std::string(asText(session->replay())), notice);
  }
}

// The folder is looked at off the main loop: one on a stalled mount holds
// up its own session's start, not the other sessions.
TEST_F(PTYSessionTest, AStalledFolderHoldsUpOnlyItsOwnSession) {
  TempDir dir;
  StallingFolder stalling(dir / "mount");
  if (!stalling.available()) GTEST_SKIP() << stalling.problem();
  stalling.stall();
  stalling.releaseAfter(20s);
  const auto before = std::chrono::steady_clock::now();
  auto stalled = startInBackground("echo stalled started", stalling.path().string());
  auto other = startInBackground("echo other", "/tmp");
  ASSERT_TRUE(runMainLoopUntil([&] { return recorder(1).output.find("other") != std::string::npos; }));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_FALSE(recorder(0).started);
  EXPECT_TRUE(stalled->starting());
  stalling.release();
  ASSERT_TRUE(waitForOutput("stalled started", 0));
  EXPECT_TRUE(recorder(0).started);
}

// Input written while the folder is looked at waits for the child, for as
// long as the look takes (a stalled mount: the whole stall), and reaches it
// first; a session that ends before its child runs tells it lost, once.
TEST_F(PTYSessionTest, InputBeforeTheChildRunsWaitsForItOrIsToldLost) {
  TempDir dir;
  StallingFolder stalling(dir / "mount");
  struct Case {
    const char* name;
    std::string folder;
    bool stalled;
    bool terminate;
    std::string expected;  // the output, or empty when the input is lost
  };
  const Case cases[] = {
      {"a folder that answers", "/tmp", false, false, "got early"},
      {"a stalled folder", stalling.path().string(), true, false, "got early"},
      {"a missing folder", (dir / "gone").string(), false, false, ""},
      {"ended before its child ran", "/tmp", false, true, ""},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const Case& row = cases[index];
    SCOPED_TRACE(row.name);
    if (row.stalled && !stalling.available()) {
      std::cerr << "skipped: " << stalling.problem() << "\n";
      startInBackground(":", "/tmp");  // keeps the recorders in step
      continue;
    }
    if (row.stalled) {
      stalling.stall();
      stalling.releaseAfter(20s);
    }
    auto session = startInBackground("stty -echo; read line; echo \"got $line\"", row.folder);
    std::vector<PTYProcess::InputLoss> losses;
    session->onInputLost = [&](const PTYSession&, PTYProcess::InputLoss loss) { losses.push_back(loss); };
    session->write(toBytes("ear"));
    session->write(toBytes("ly\n"));
    if (row.stalled) {
      runMainLoopFor(nothingMoreHappensSpan);
      EXPECT_TRUE(session->starting()) << "still waiting for the folder";
      stalling.release();
    }
    if (row.terminate) session->terminate();
    if (!row.expected.empty()) {
      EXPECT_TRUE(waitForOutput(row.expected, index)) << recorder(index).output;
      EXPECT_TRUE(losses.empty());
    } else {
      EXPECT_TRUE(runMainLoopUntil([&] { return !losses.empty(); }));
      EXPECT_EQ(losses, std::vector<PTYProcess::InputLoss>{PTYProcess::InputLoss::notStarted});
      session->write(toBytes("later\n"));
      EXPECT_EQ(losses.size(), 1u) << "told once";
    }
    if (session->info().pid > 0) pids_.push_back(session->info().pid);
  }
}

TEST_F(PTYSessionTest, SizeIsClampedAndSeenByTheChild) {
  auto clamped = start("sleep 5", "/tmp", -5, 70000);
  EXPECT_EQ(clamped->size().ws_col, 0);
  EXPECT_EQ(clamped->size().ws_row, 65535);

  auto session = start("stty size; read line; stty size", "/tmp", 120, 40);
  ASSERT_TRUE(waitForOutput("40 120\r\n", 1));
  session->resize(100, 30);
  session->write(toBytes("\n"));
  ASSERT_TRUE(waitForExit(1));
  EXPECT_NE(recorder(1).output.find("30 100\r\n"), std::string::npos) << recorder(1).output;
  session->resize(10, 10);
  EXPECT_EQ(session->size().ws_col, 100) << "a size change after the end is ignored";
  EXPECT_EQ(session->size().ws_row, 30);
}

TEST_F(PTYSessionTest, ChildStartsWithDefaultSignalsAndEmptyMask) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGUSR1, &ignore, &previous);
  sigset_t blocked, saved;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &blocked, &saved);
  startArgv({"/bin/grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, "/tmp");
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(waitForExit());
  EXPECT_EQ(recorder().output, "SigBlk:\t0000000000000000\r\nSigIgn:\t0000000000000000\r\n");
}

// Neither another session's terminal nor a descriptor the host inherited
// without close-on-exec reaches a session's process.
TEST_F(PTYSessionTest, NoDescriptorOfTheHostLeaksIntoAChild) {
  UniqueFd inherited(::open("/dev/zero", O_RDONLY));
  start("sleep 5");
  startArgv({"/bin/ls", "-l", "/proc/self/fd"}, "/tmp");
  ASSERT_TRUE(waitForExit(1));
  EXPECT_NE(recorder(1).output.find("/dev/pts/"), std::string::npos) << recorder(1).output;
  EXPECT_EQ(recorder(1).output.find("ptmx"), std::string::npos) << recorder(1).output;
  EXPECT_EQ(recorder(1).output.find("/dev/zero"), std::string::npos) << recorder(1).output;
}

TEST_F(PTYSessionTest, InputReachesTheChildInOrder) {
  start("stty -echo; echo ready; read a; read b; echo \"got $a $b\"");
  ASSERT_TRUE(waitForOutput("ready"));
  sessions_[0]->write(toBytes("one\n"));
  sessions_[0]->write(toBytes("two\n"));
  ASSERT_TRUE(waitForExit());
  EXPECT_NE(recorder().output.find("got one two"), std::string::npos) << recorder().output;
}

TEST_F(PTYSessionTest, TerminateSignalsOnceAndReportsNoExit) {
  auto session = start("trap 'echo hup' HUP; echo ready; while :; do sleep 0.05; done");
  ASSERT_TRUE(waitForOutput("ready"));
  const pid_t pid = session->info().pid;
  session->terminate();
  session->terminate();
  EXPECT_FALSE(session->info().running);
  // The shell traps SIGHUP, so only the SIGTERM half a second later ends it.
  EXPECT_TRUE(runMainLoopUntil([&] { return ::kill(pid, 0) != 0; })) << "SIGTERM followed";
  EXPECT_TRUE(runMainLoopUntil([&] { return recorder().output == "ready\r\nhup\r\n"; }))
      << "one SIGHUP, output still read: " << recorder().output;
  runMainLoopFor(nothingMoreHappensSpan);
  EXPECT_EQ(recorder().output, "ready\r\nhup\r\n") << "one SIGHUP";
  EXPECT_TRUE(recorder().exits.empty());
}

// A child that ignores SIGHUP and SIGTERM is killed 3 s after its session
// is released, and reaped.
TEST_F(PTYSessionTest, ReleasedSessionEscalatesToKill) {
  auto session = start("trap '' HUP TERM; echo ready; while :; do read line; done");
  ASSERT_TRUE(waitForOutput("ready"));
  const pid_t pid = session->info().pid;
  session->terminate();
  sessions_.clear();
  session.reset();
  // Short of the kill, which comes 3 s after the release.
  constexpr auto shortOfTheKill = 2500ms;
  runMainLoopFor(shortOfTheKill);
  EXPECT_TRUE(processExists(pid)) << "SIGHUP and SIGTERM are ignored";
  EXPECT_TRUE(runMainLoopUntil([&] { return !processExists(pid); }));
}

TEST_F(PTYSessionTest, AllOutputArrivesBeforeTheExit) {
  start("head -c 300000 /dev/zero | tr '\\0' x; exit 4");
  ASSERT_TRUE(waitForExit());
  EXPECT_EQ(recorder().output, std::string(300000, 'x'));
  EXPECT_EQ(recorder().exits, (std::vector<std::optional<std::int32_t>>{4}));
}

// A paused terminal is not read at all; the child blocks once the kernel's
// buffer is full, and everything arrives after the resume, in many chunks.
TEST_F(PTYSessionTest, PausedOutputIsKeptUntilResumed) {
  constexpr std::size_t total = 4 * 1024 * 1024;
  auto session = start("head -c 4194304 /dev/zero | tr '\\0' y; exit 5");
  session->pauseOutput();
  // Far longer than the child takes to fill the kernel's buffer, and for a
  // terminal read to take what it wrote.
  constexpr auto pausedSpan = 1200ms;
  runMainLoopFor(pausedSpan);
  EXPECT_EQ(recorder().output.size(), 0u);
  EXPECT_TRUE(recorder().exits.empty());
  session->resumeOutput();
  ASSERT_TRUE(waitForExit());
  EXPECT_EQ(recorder().output, std::string(total, 'y'));
  EXPECT_EQ(recorder().exits, (std::vector<std::optional<std::int32_t>>{5}));
}

// Modes set by output that has left the ring are restored by the preamble;
// the ring keeps exactly the last 2 MiB.
TEST_F(PTYSessionTest, ReplayRestoresModesOfEvictedOutput) {
  auto session = start("printf '\\033[?1049h\\033[?2004h'; head -c 3000000 /dev/zero | tr '\\0' z; printf END");
  ASSERT_TRUE(waitForExit());
  const Bytes replay = session->replay();
  const std::string preamble = "\x1b[?1049h\x1b[?2004h";
  ASSERT_EQ(replay.size(), preamble.size() + PTYSession::ringCapacity);
  EXPECT_EQ(std::string(asText(replay)).substr(0, preamble.size()), preamble);
  EXPECT_EQ(std::string(asText(session->scrollback())), std::string(PTYSession::ringCapacity - 3, 'z') + "END");
}

}  // namespace
