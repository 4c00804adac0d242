// Test label: host
// The real parlowen-host tried as a careless or hostile client or program
// would: its memory stays bounded, it does not spin, nothing is lost without
// a word, and the sessions stay alive.
#include "HostProcess.h"
#include "HostTestClient.h"
#include "Sanitizers.h"
#include "TempDir.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

class HostLimitsTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Controlled startup files for the login shells of the sessions.
    writeFile(home() / ".bash_profile", "PS1='$ '\nunset PROMPT_COMMAND\n");
    host_ = std::make_unique<HostProcess>(dir_ / "support", std::map<std::string, std::string>{{"HOME", home()}});
    ASSERT_TRUE(host_->waitUntilListening());
  }

  std::filesystem::path home() const { return dir_ / "home"; }

  std::unique_ptr<HostTestClient> connect() {
    auto client = std::make_unique<HostTestClient>(host_->socketPath().string());
    client->send(ClientMessage::Hello{protocolVersion});
    EXPECT_TRUE(client->waitFor(is<HostMessage::Hello>));
    return client;
  }

  // Starts a login shell session and waits for its first prompt.
  Uuid createShell(HostTestClient& client) {
    const Uuid id = Uuid::random();
    client.send(ClientMessage::Create{id, dir_.path().string(), {}, {}, true, 120, 40});
    auto started = client.waitFor(is<HostMessage::Started>);
    EXPECT_TRUE(started);
    if (started) {
      sessionPid_ = as<HostMessage::Started>(*started).info.pid;
      host_->adopt(sessionPid_);
    }
    EXPECT_TRUE(client.waitForOutput(id, "$ "));
    return id;
  }

  void type(HostTestClient& client, const Uuid& id, const std::string& line) {
    client.send(ClientMessage::Input{id, toBytes(line + "\r")});
  }

  // The most the host's resident memory grew above `before` while `work` ran
  // (sampled every 20 ms) and for `settle` after it.
  std::size_t peakGrowth(std::size_t before, const std::function<void()>& work, std::chrono::milliseconds settle) {
    std::atomic<bool> done = false;
    std::size_t peak = before;
    std::thread sampler([&] {
      const auto sample = [&] { peak = std::max(peak, host_->residentBytes()); };
      // Often enough to see a peak that a queue of the host's holds for a
      // moment.
      constexpr auto betweenSamples = 20ms;
      while (!done) {
        sample();
        std::this_thread::sleep_for(betweenSamples);
      }
      for (auto end = std::chrono::steady_clock::now() + settle; std::chrono::steady_clock::now() < end;) {
        sample();
        std::this_thread::sleep_for(betweenSamples);
      }
    });
    work();
    done = true;
    sampler.join();
    return peak - before;
  }

  // Reads output of `id` until `marker` appears, keeping none of it.
  static bool readOutputUntil(HostTestClient& client, const Uuid& id, const std::string& marker,
                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string tail;
    while (std::chrono::steady_clock::now() < deadline) {
      auto message = client.next(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      client.seen.clear();
      if (!message) return false;
      if (!is<HostMessage::Output>(*message) || as<HostMessage::Output>(*message).id != id) continue;
      tail += asText(as<HostMessage::Output>(*message).data);
      if (tail.find(marker) != std::string::npos) return true;
      tail.erase(0, tail.size() - std::min(tail.size(), marker.size()));
    }
    return false;
  }

  static bool isErrorAbout(const HostMessage& message, const Uuid& id) {
    return is<HostMessage::Error>(message) &&
           as<HostMessage::Error>(message).text.find(id.upper()) != std::string::npos;
  }

  TempDir dir_;
  std::unique_ptr<HostProcess> host_;
  pid_t sessionPid_ = 0;
};

// Fault: every hello, and every `create` of a running session, queued the
// replays again, without limit, for a client that read nothing.
TEST_F(HostLimitsTest, RepeatedRequestsHoldOneCopyOfEachReplay) {
  if (builtWithSanitizers)
    GTEST_SKIP() << "the sanitizers' allocator keeps freed memory and their host encodes too slowly for these bounds";
  auto client = connect();
  const Uuid id = createShell(*client);
  type(*client, id, "head -c 3000000 /dev/zero | tr '\\0' x; echo fill$((1+1))ed");
  ASSERT_TRUE(readOutputUntil(*client, id, "fill2ed", 60s));

  struct Case {
    const char* name;
    ClientMessage request;
  };
  const Case cases[] = {
      {"hello", ClientMessage::Hello{protocolVersion}},
      {"create of the running session", ClientMessage::Create{id, dir_.path().string(), {}, {}, true, 120, 40}},
  };
  constexpr int requests = 300;
  const std::size_t replayBytes = 2 * mebibyte * 4 / 3;  // a full ring as base64
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    client->seen.clear();
    const std::size_t grown = peakGrowth(
        host_->residentBytes(),
        [&] {
          for (int i = 0; i < requests; ++i) client->send(row.request);
        },
        3s);
    // Against the replays asked for (840 MiB), so an allocator that keeps
    // freed memory a while, as a sanitizer's does, still passes; held copies
    // are what the count of replays below catches.
    EXPECT_LT(grown, requests * replayBytes / 3) << "memory grew by " << grown << " bytes";

    int replays = 0;
    while (auto message = client->next(2s)) {
      if (is<HostMessage::Replay>(*message)) {
        ++replays;
        EXPECT_EQ(as<HostMessage::Replay>(*message).id, id);
      }
    }
    EXPECT_GE(replays, 1);
    EXPECT_LT(replays, 10) << "replays still queued are not sent twice";
  }
  EXPECT_TRUE(processExists(sessionPid_));
}

// Fault: input for a program that never reads piled up without limit.
TEST_F(HostLimitsTest, InputForAProgramThatDoesNotReadIsRefusedOnceBeyondItsLimit) {
  if (builtWithSanitizers)
    GTEST_SKIP() << "the sanitizers' allocator keeps freed memory, so the resident size says nothing here";
  auto client = connect();
  const Uuid id = createShell(*client);
  // Raw, so the terminal holds input back once its buffer is full, instead
  // of dropping what does not fit an unfinished line.
  type(*client, id, "stty raw -echo; echo rea''dy; exec sleep 1000");
  ASSERT_TRUE(client->waitForOutput(id, "ready"));
  client->seen.clear();

  constexpr int inputs = 32;
  const Bytes input(8 * mebibyte, 'a');
  const std::size_t grown = peakGrowth(
      host_->residentBytes(),
      [&] {
        for (int i = 0; i < inputs; ++i) client->send(ClientMessage::Input{id, input});
        EXPECT_TRUE(client->waitFor([&](const HostMessage& message) { return isErrorAbout(message, id); }, 30s));
      },
      500ms);
  // 256 MiB of input: what stays is the 16 MiB waiting, besides the message
  // being decoded (a frame, its text and its bytes: about 30 MiB at once).
  EXPECT_LT(grown, 96 * mebibyte) << "memory grew by " << grown << " bytes";

  client->send(ClientMessage::Input{id, toBytes("more")});
  client->waitUntil([] { return false; }, 1s);
  EXPECT_EQ(std::count_if(client->seen.begin(), client->seen.end(),
                          [&](const HostMessage& message) { return is<HostMessage::Error>(message); }),
            1)
      << "told once";
  EXPECT_TRUE(processExists(sessionPid_));
}

// Fault: each input refused for a program that does not read was told on
// its own (37 errors for 40 inputs), though the loss is one and the same
// until the program reads again; and then again after each partial write of
// what waited (29 errors for 40 inputs), though the program had read only a
// little of it. The terminal is raw and its program reads only when the test
// lets it: a terminal in line mode takes in and drops what a full line
// cannot hold as fast as the kernel gets to it, so whether 16 MiB ever
// waited depended on how fast the host decoded the inputs.
TEST_F(HostLimitsTest, RefusedInputIsToldOncePerSpell) {
  auto client = connect();
  const Uuid id = createShell(*client);
  const std::filesystem::path go = dir_ / "go";
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  // Opening the FIFO waits for the test to open its other end.
  type(*client, id,
       "stty raw -echo; echo rea''dy; : < '" + go.string() +
           "'; head -c 2097152 >/dev/null; echo drai''ned; exec sleep 1000");
  ASSERT_TRUE(client->waitForOutput(id, "ready"));
  client->seen.clear();
  const auto errorsAbout = [&] {
    return std::count_if(client->seen.begin(), client->seen.end(),
                         [&](const HostMessage& message) { return isErrorAbout(message, id); });
  };
  // Sends `count` inputs of 1 MiB and waits until the host has handled them:
  // it answers a hello after everything sent before it.
  const auto sendInputs = [&](int count) {
    const Bytes input(mebibyte, 'a');
    for (int i = 0; i < count; ++i) client->send(ClientMessage::Input{id, input});
    client->send(ClientMessage::Hello{protocolVersion});
    return client->waitFor(is<HostMessage::Hello>, 60s).has_value();
  };

  // 16 MiB may wait (the terminal itself takes well under 1 MiB); the 20
  // inputs after them are refused.
  ASSERT_TRUE(sendInputs(16 + 20));
  EXPECT_EQ(errorsAbout(), 1);

  // The program reads 2 MiB of the 16 waiting, which go out in partial
  // writes; the next inputs fill the room and the rest are refused within
  // the same spell.
  std::ofstream(go).close();
  ASSERT_TRUE(client->waitForOutput(id, "drained"));
  ASSERT_TRUE(sendInputs(20));
  EXPECT_EQ(errorsAbout(), 1);
  EXPECT_TRUE(processExists(sessionPid_));
}

// Fault: each session's 2 MiB ring was taken in full at its start, so idle
// sessions cost the host 2 MiB each.
TEST_F(HostLimitsTest, IdleSessionsHoldLittleMemory) {
  if (builtWithSanitizers)
    GTEST_SKIP() << "the sanitizers' allocator keeps its own reserves, so the resident size says nothing here";
  auto client = connect();
  createShell(*client);
  const std::size_t before = host_->residentBytes();
  constexpr int sessions = 30;
  for (int i = 0; i < sessions; ++i) createShell(*client);
  const std::size_t grown = host_->residentBytes() - std::min(before, host_->residentBytes());
  EXPECT_LT(grown, sessions * mebibyte / 4) << "grew by " << grown << " bytes for " << sessions << " idle sessions";
}

// Fault: a frame of 14 MB of nested brackets took the host 638 MB and 26 s
// of CPU to refuse. Nesting is limited while a frame is read, so refusing
// one costs about what reading it does.
TEST_F(HostLimitsTest, DeeplyNestedFrameIsRefusedCheaply) {
  auto client = connect();
  const std::size_t depth = 7 * mebibyte;
  Bytes frame(2 * depth, ']');
  std::fill(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(depth), '[');
  const auto cpuBefore = host_->cpuTime();
  const std::size_t grown = peakGrowth(
      host_->residentBytes(),
      [&] {
        client->sendFrame(frame);
        auto error = client->waitFor(is<HostMessage::Error>, 60s);
        ASSERT_TRUE(error);
        EXPECT_EQ(as<HostMessage::Error>(*error).text, "Unreadable message");
      },
      0ms);
  EXPECT_LT(host_->cpuTime() - cpuBefore, 2s);
  if (!builtWithSanitizers) {
    EXPECT_LT(grown, 128 * mebibyte) << "memory grew by " << grown << " bytes";
  }
  client->send(ClientMessage::Hello{protocolVersion});
  EXPECT_TRUE(client->waitFor(is<HostMessage::Hello>)) << "the link stays";
}

// Fault: the keyboard-flag stack of the mode tracker grew with every push
// the output made, and stayed.
TEST_F(HostLimitsTest, TerminalOutputAloneDoesNotGrowTheHost) {
  if (builtWithSanitizers)
    GTEST_SKIP() << "the sanitizers' allocator keeps freed memory, so the resident size says nothing here";
  auto client = connect();
  const Uuid id = createShell(*client);
  // The host gives a drained queue's memory back half a second after its
  // last write: past that for the memory of the shell's start.
  constexpr auto pastTheMemoryRelease = 600ms;
  std::this_thread::sleep_for(pastTheMemoryRelease);
  const std::size_t before = host_->residentBytes();
  type(*client, id, "yes $'\\e[>1u' | head -c 60000000; echo fin$((1+1))ished");
  ASSERT_TRUE(readOutputUntil(*client, id, "fin2ished", 120s));
  client->seen.clear();
  // The drained queue gives its memory back half a second after the last write.
  std::size_t after = 0;
  waitUntil(
      [&] {
        after = host_->residentBytes();
        return after - std::min(before, after) < 32 * mebibyte;
      },
      10s);
  EXPECT_LT(after - std::min(before, after), 32 * mebibyte) << "grew from " << before << " to " << after;
}

// Fault: a hung-up terminal with input pending made the host poll at once,
// for ever, until the program exited.
TEST_F(HostLimitsTest, HungUpTerminalWithPendingInputDoesNotSpin) {
  auto client = connect();
  const Uuid id = createShell(*client);
  type(*client, id, "stty raw -echo; sleep 1; exec 0<&- 1>&- 2>&-; exec sleep 30");
  client->send(ClientMessage::Input{id, Bytes(300 * 1024, 'a')});
  EXPECT_TRUE(client->waitFor([&](const HostMessage& message) { return isErrorAbout(message, id); }, 10s))
      << "the dropped input is told";
  const auto start = host_->cpuTime();
  // A host polling without pause spends nearly all of this span on it; one
  // that waits spends almost none.
  constexpr std::chrono::milliseconds watched = 2s;
  std::this_thread::sleep_for(watched);
  EXPECT_LT(host_->cpuTime() - start, watched / 10);
  EXPECT_TRUE(processExists(sessionPid_));
}

// Fault: a `create` with a huge folder path made every later hello larger
// than the client takes, so it could never attach again.
TEST_F(HostLimitsTest, CreateWithOversizedFolderOrArgumentsIsRefused) {
  auto client = connect();
  struct Case {
    const char* name;
    std::string cwd;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"folder path of 9 MiB", "/" + std::string(9 * mebibyte, 'd'), {}},
      {"folder path one byte too long", "/" + std::string(4095, 'd'), {}},
      {"arguments over 1 MiB", dir_.path().string(), std::vector<std::string>(2, std::string(512 * 1024, 'a'))},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const Uuid id = Uuid::random();
    client->seen.clear();
    client->send(ClientMessage::Create{id, row.cwd, row.args, {}, true, 80, 24});
    auto answer = client->waitFor([](const HostMessage& message) {
      return is<HostMessage::Error>(message) || is<HostMessage::Started>(message);
    });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(isErrorAbout(*answer, id));
  }
  client->send(ClientMessage::Hello{protocolVersion});
  auto hello = client->waitFor(is<HostMessage::Hello>);
  ASSERT_TRUE(hello) << "the link stays";
  EXPECT_TRUE(as<HostMessage::Hello>(*hello).sessions.empty());
}

// A program that ignores SIGHUP and SIGTERM does not outlive a shut-down host.
TEST_F(HostLimitsTest, ShutdownEndsEvenProgramsThatIgnoreHangUpAndTerminate) {
  auto client = connect();
  const Uuid id = createShell(*client);
  type(*client, id, "trap '' HUP TERM; echo rea''dy; exec sleep 1000");
  ASSERT_TRUE(client->waitForOutput(id, "ready"));
  ASSERT_TRUE(processExists(sessionPid_));
  const auto start = std::chrono::steady_clock::now();
  client->send(ClientMessage::Shutdown{});
  EXPECT_EQ(host_->waitForExit(10s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the whole shutdown is bounded";
  EXPECT_FALSE(processExists(sessionPid_));
}

// ---- a session whose process cannot be made

// A user of its own, so no other process counts against its limit on
// tasks: no account is needed to run as one.
const uid_t limitedUser = 60000 + static_cast<uid_t>(::getpid() % 5000);

// The tasks (threads included) that `user` runs now: what its limit on
// processes counts.
int tasksOf(uid_t user) {
  int count = 0;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    // Processes only: /proc/self would count this one twice.
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator(process.path() / "task", gone)) {
      std::ifstream status(task.path() / "status");
      std::string key;
      while (status >> key) {
        if (key == "Uid:") {
          uid_t real = 0;
          if (status >> real && real == user) ++count;
          break;
        }
      }
    }
  }
  return count;
}

// The client's side, in a child process of the host's user: the host talks
// to no other, and a process of the same user may lower the host's limits.
// Its exit status: 0 when every step held, else the step.
enum ClientStep {
  allHeld,
  becomeUser,
  attach,
  firstSession,
  limitTasks,
  secondSession,
  failureTold,
  limitLifted,
  linkStays,
  shutDown
};

int limitedHostClient(const std::string& socketPath, pid_t host) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(limitedUser) != 0 || ::setuid(limitedUser) != 0) return becomeUser;
  try {
    HostTestClient client(socketPath);
    client.send(ClientMessage::Hello{protocolVersion});
    if (!client.waitFor(is<HostMessage::Hello>)) return attach;
    // A session first, so what the host sets up once for its children is
    // already in the count below.
    const Uuid first = Uuid::random();
    client.send(ClientMessage::Create{first, "/", {}, {}, false, 80, 24});
    if (!client.waitFor(exitedOf(first), 20s)) return firstSession;

    // No room for one more task: the next child cannot be forked. Only the
    // soft limit, which fork checks, so that it can be lifted again.
    const auto room = static_cast<rlim_t>(tasksOf(limitedUser));
    rlimit before{};
    if (::prlimit(host, RLIMIT_NPROC, nullptr, &before) != 0) return limitTasks;
    const rlimit limit{room, before.rlim_max};
    if (::prlimit(host, RLIMIT_NPROC, &limit, nullptr) != 0) return limitTasks;
    const Uuid second = Uuid::random();
    client.send(ClientMessage::Create{second, "/", {}, {}, false, 80, 24});
    auto exited = client.waitFor(exitedOf(second), 20s);
    if (!exited || as<HostMessage::Exited>(*exited).exitCode) return secondSession;
    if (client.outputOf(second).find("no process could be made") == std::string::npos) return failureTold;

    // Lifted again, the limit lets the next session start. The host's own
    // end needs it too: a sanitized build's leak check starts a thread there.
    if (::prlimit(host, RLIMIT_NPROC, &before, nullptr) != 0) return limitLifted;
    const Uuid third = Uuid::random();
    client.send(ClientMessage::Create{third, "/", {}, {}, false, 80, 24});
    // A session whose process ran ends with its status; one that never started, without.
    auto thirdEnd = client.waitFor(exitedOf(third), 20s);
    if (!thirdEnd || !as<HostMessage::Exited>(*thirdEnd).exitCode) return limitLifted;

    client.send(ClientMessage::Hello{protocolVersion});
    if (!client.waitFor(is<HostMessage::Hello>)) return linkStays;
    client.send(ClientMessage::Shutdown{});
    if (!client.waitForClose()) return shutDown;
  } catch (const std::exception&) {
    return attach;
  }
  return allHeld;
}

// A child that cannot be forked (the host's user may run no more tasks)
// fails that session's start, told as any failed start is; the host and its
// link go on.
TEST(HostForkLimitTest, ChildThatCannotBeForkedFailsTheStartAndTheHostGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the host as a user with a task limit";
  TempDir folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::filesystem::path support = folder / "support";
  std::filesystem::create_directory(support);
  ASSERT_EQ(::chown(support.c_str(), limitedUser, limitedUser), 0);
  const auto program = hostProgramFor(limitedUser, folder.path());
  if (!program) GTEST_SKIP() << "the test's user cannot run the host from " << folder.path();
  HostProcess host(support, {{"HOME", "/"}}, limitedUser, *program);
  ASSERT_TRUE(host.waitUntilListening());

  const pid_t client = ::fork();
  if (client == 0) _exit(limitedHostClient(host.socketPath().string(), host.pid()));
  int status = -1;
  waitUntil([&] { return ::waitpid(client, &status, WNOHANG) != 0; }, 60s);
  if (!WIFEXITED(status)) {
    ::kill(client, SIGKILL);
    ::waitpid(client, &status, 0);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), allHeld) << "the step that failed (see ClientStep)";
  EXPECT_EQ(host.waitForExit(10s), 0);
}

}  // namespace
