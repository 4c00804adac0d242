// Test label: host
// The Host service in this process, for what the program cannot show from
// outside: the idle exit with a short delay, flow control towards a client
// that stops reading, accept failures, and clients of another user.
#include "Host.h"

#include "HostProcess.h"
#include "HostTestClient.h"
#include "MainLoop.h"
#include "Sanitizers.h"
#include "Spans.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The idle delay of a host a test lets end of idleness, and a span well
// past it in which a host something keeps alive has not ended.
constexpr auto shortIdleDelay = 200ms;
constexpr auto wellPastTheIdleDelay = 500ms;

class HostTest : public ::testing::Test {
 protected:
  std::string socketPath() const { return (dir_ / "support" / "host.sock").string(); }

  void startHost(std::chrono::milliseconds idleDelay = 30s) {
    host_ = Host::create(socketPath(), "/bin/sh", "/bin/sh", idleDelay);
    host_->onIdleExit = [this] { ++idleExits_; };
    host_->start();
  }

  // Connects and greets; the host answers from the main loop.
  std::unique_ptr<HostTestClient> connect() {
    auto client = std::make_unique<HostTestClient>(socketPath());
    client->send(ClientMessage::Hello{protocolVersion});
    EXPECT_TRUE(receive(*client, is<HostMessage::Hello>));
    return client;
  }

  std::optional<HostMessage> receive(HostTestClient& client, const std::function<bool(const HostMessage&)>& match,
                                     std::chrono::milliseconds timeout = 10s) {
    std::optional<HostMessage> found;
    runMainLoopUntil(
        [&] {
          while (auto message = client.next(0ms)) {
            if (match(*message)) {
              found = message;
              return true;
            }
          }
          return client.closed();
        },
        timeout);
    return found;
  }

  // Creates a session running `script` under /bin/sh and returns its pid.
  pid_t create(HostTestClient& client, const Uuid& id, const std::string& script) {
    client.send(ClientMessage::Create{id, dir_.path().string(), {"-c", script}, {}, false, 80, 24});
    auto started = receive(client, is<HostMessage::Started>);
    EXPECT_TRUE(started);
    const pid_t pid = started ? as<HostMessage::Started>(*started).info.pid : 0;
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }

  void TearDown() override {
    if (host_) host_->stop();
    // The stopped host's last callbacks (its closes) run before it goes.
    runMainLoopFor(nothingMoreHappensSpan);
    host_.reset();
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return std::none_of(pids_.begin(), pids_.end(), [](pid_t pid) { return processExists(pid); }); }));
  }

  TempDir dir_;
  std::shared_ptr<Host> host_;
  int idleExits_ = 0;
  std::vector<pid_t> pids_;
};

TEST_F(HostTest, ExitsWhenNobodyConnects) {
  startHost(shortIdleDelay);
  EXPECT_TRUE(std::filesystem::exists(socketPath()));
  EXPECT_TRUE(runMainLoopUntil([&] { return idleExits_ == 1; }));
  EXPECT_FALSE(std::filesystem::exists(socketPath()));
  EXPECT_TRUE(std::filesystem::exists(socketPath() + ".lock"));
}

TEST_F(HostTest, ClientKeepsItAliveUntilItLeaves) {
  startHost(shortIdleDelay);
  auto client = connect();
  runMainLoopFor(wellPastTheIdleDelay);
  EXPECT_EQ(idleExits_, 0);
  client.reset();
  EXPECT_TRUE(runMainLoopUntil([&] { return idleExits_ == 1; }));
}

TEST_F(HostTest, RunningSessionKeepsItAliveThenItExits) {
  startHost(shortIdleDelay);
  auto client = connect();
  // Runs until the test ends it, however long the steps before take.
  const pid_t pid = create(*client, Uuid::random(), "exec sleep infinity");
  client.reset();
  runMainLoopFor(wellPastTheIdleDelay);
  EXPECT_EQ(idleExits_, 0) << "a session still runs";
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(runMainLoopUntil([&] { return idleExits_ == 1; }));
  EXPECT_FALSE(std::filesystem::exists(socketPath()));
}

std::size_t residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::size_t kilobytes = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kilobytes;
      break;
    }
    status.ignore(1 << 16, '\n');
  }
  return kilobytes * 1024;
}

// A client that stops reading holds the terminals still instead of growing
// the host's memory; once it reads again every byte arrives.
TEST_F(HostTest, StalledClientPausesReadingWithoutLoss) {
  if (builtWithSanitizers) GTEST_SKIP() << "192 MiB through a checked host take minutes, and its memory means little";
  startHost();
  auto client = connect();
  const std::size_t total = 192u * 1024 * 1024;
  const std::size_t before = residentBytes();
  const Uuid id = Uuid::random();
  const pid_t pid = create(*client, id, "head -c " + std::to_string(total) + " /dev/zero; exit 7");
  // Long enough for the writer to fill far more than the bound, were the
  // host to keep reading for the client that does not.
  constexpr auto writingPastTheBound = 3s;
  runMainLoopFor(writingPastTheBound);
  const std::size_t grown = residentBytes() - std::min(before, residentBytes());
  EXPECT_LT(grown, 110u * 1024 * 1024) << "queued output is bounded";
  EXPECT_TRUE(processExists(pid)) << "the writer waits for its terminal";

  std::atomic<bool> done = false;
  std::size_t received = 0;
  std::optional<std::int32_t> exitCode;
  std::thread reader([&] {
    while (auto message = client->next(20s)) {
      if (const auto* output = std::get_if<HostMessage::Output>(&message->value)) received += output->data.size();
      if (const auto* exited = std::get_if<HostMessage::Exited>(&message->value)) {
        exitCode = exited->exitCode;
        break;
      }
      client->seen.clear();
    }
    done = true;
  });
  runMainLoopUntil([&] { return done.load(); }, 60s);
  reader.join();
  EXPECT_EQ(received, total);
  EXPECT_EQ(exitCode, 7);
}

// A client that keeps asking without reading is dropped once its queue
// passes the hard limit; its session keeps running and is replayed in full
// to the next client. Junk frames (each answered with an error) are the one
// request that nothing supersedes, so they are what fills the queue here.
TEST_F(HostTest, ClientWhoseQueuePassesTheLimitIsDropped) {
  startHost();
  // The session's few bytes of replay fit in far less than a full ring's.
  host_->queueAllowance = 64 * 1024;
  host_->replayAllowance = 64 * 1024;
  auto client = connect();
  const Uuid id = Uuid::random();
  // Runs until the test ends it, however long the flood takes.
  const pid_t pid = create(*client, id, "echo still-here; exec sleep infinity");
  ASSERT_TRUE(receive(*client, [&](const HostMessage& message) {
    return is<HostMessage::Output>(message) &&
           asText(as<HostMessage::Output>(message).data).find("still-here") != std::string::npos;
  }));

  // A few thousand replies fill the socket and then the queue: well under a
  // second in a plain build, seconds under the sanitizers on a busy machine.
  std::atomic<bool> sending = true;
  std::atomic<bool> stop = false;
  std::thread flood([&] {
    try {
      const Bytes junk = toBytes("junk");
      for (int i = 0; i < 1'000'000 && !stop; ++i) client->sendFrame(junk);
    } catch (const std::runtime_error&) {
      // The host has closed the link.
    }
    sending = false;
  });
  const bool floodEnded = runMainLoopUntil([&] { return !sending.load(); }, 150s);
  if (!floodEnded) {
    // The flooding thread may be blocked in a write the host no longer
    // reads; shutting the socket down ends that write so it can be joined.
    stop = true;
    ::shutdown(client->fd(), SHUT_WR);
    runMainLoopUntil([&] { return !sending.load(); }, 10s);
  }
  flood.join();
  ASSERT_TRUE(floodEnded) << "the host neither dropped the client nor read all it sent";
  EXPECT_TRUE(client->waitForClose(10s)) << "the client was dropped";
  EXPECT_TRUE(processExists(pid));

  auto next = std::make_unique<HostTestClient>(socketPath());
  next->send(ClientMessage::Hello{protocolVersion});
  auto replayed = receive(*next, is<HostMessage::Replay>);
  ASSERT_TRUE(replayed);
  EXPECT_EQ(as<HostMessage::Replay>(*replayed).id, id);
  EXPECT_NE(asText(as<HostMessage::Replay>(*replayed).data).find("still-here"), std::string::npos);
}

// With no descriptor left, accept fails at once on every readiness; the host
// rests instead of spinning and takes the client once descriptors are free.
TEST_F(HostTest, AcceptWithoutDescriptorsDoesNotSpin) {
  if (builtWithSanitizers) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  startHost();
  HostTestClient client(socketPath());
  client.send(ClientMessage::Hello{protocolVersion});

  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<UniqueFd> filler;
  while (true) {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!fd) break;
    filler.push_back(std::move(fd));
  }
  rusage start{}, end{};
  getrusage(RUSAGE_SELF, &start);
  // A host retrying its accept without pause spends nearly all of this span
  // on it; one that waits spends almost none.
  constexpr auto watched = 500ms;
  runMainLoopFor(watched);
  getrusage(RUSAGE_SELF, &end);
  filler.clear();
  setrlimit(RLIMIT_NOFILE, &saved);
  const auto cpu = [](const rusage& usage) {
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  };
  EXPECT_LT(cpu(end) - cpu(start), watched * 2 / 5);
  EXPECT_TRUE(receive(client, is<HostMessage::Hello>));
}

// A client of another user is turned away even when the socket's mode would
// let it in, and the current client stays.
TEST_F(HostTest, ClientOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  startHost();
  auto owner = connect();
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod((dir_ / "support").c_str(), 0777);
  ::chmod(socketPath().c_str(), 0777);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath().c_str());
  const pid_t child = fork();
  if (child == 0) {
    // Exit 0 when the host closed the connection without an answer: end of
    // stream, or a broken pipe or reset since the hello was never read.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
    const char hello[] = "\0\0\0\x1f{\"hello\":{\"protocolVersion\":4}}";
    if (::send(fd, hello, sizeof hello - 1, MSG_NOSIGNAL) < 0) _exit(errno == EPIPE || errno == ECONNRESET ? 0 : 5);
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) _exit(6);
    char byte;
    const ssize_t n = ::read(fd, &byte, 1);
    _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);
  }
  int status = -1;
  runMainLoopUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 10s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  owner->send(ClientMessage::Hello{protocolVersion});
  EXPECT_TRUE(receive(*owner, is<HostMessage::Hello>)) << "the owner's connection was not replaced";
}

}  // namespace
