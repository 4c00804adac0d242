// Test label: wire
#include "HostProcess.h"
#include "MainLoop.h"
#include "ProgramWithEnvironment.h"
#include "Spans.h"
#include "TempDir.h"
#include "base/Paths.h"
#include "wire/HostAction.h"
#include "wire/HostClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::filesystem::path standInHost = std::filesystem::path(PARLOWEN_FIXTURES_DIR) / "stand-in-host";
const std::string helloFrame = R"({"hello":{"protocolVersion":4}})";

// This process's children and whether each has exited unreaped.
std::map<pid_t, bool> children() {
  std::map<pid_t, bool> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    for (pid_t pid; list >> pid;) found[pid] = !processExists(pid);
  }
  return found;
}

std::set<pid_t> newChildren(const std::map<pid_t, bool>& before) {
  std::set<pid_t> added;
  for (const auto& [pid, zombie] : children())
    if (!before.contains(pid)) added.insert(pid);
  return added;
}

template <class Call>
std::optional<FrameError> frameErrorOf(Call call) {
  try {
    call();
  } catch (const FrameError& error) {
    return error;
  }
  return std::nullopt;
}

// Connects and runs the main loop until the link is up or the client gave
// up; throws what it gave up with.
void connectAndWait(HostClient& client) {
  std::exception_ptr failure;
  bool failed = false;
  client.onConnectFailed = [&](std::exception_ptr error) {
    failure = std::move(error);
    failed = true;
  };
  client.connect();
  EXPECT_TRUE(runMainLoopUntil([&] { return failed || client.connected(); }));
  client.onConnectFailed = nullptr;
  if (failure) std::rethrow_exception(failure);
}

// What a client told its owner.
struct Told {
  std::vector<HostMessage> messages;
  int disconnects = 0;
};

std::shared_ptr<HostClient> makeClient(const std::string& socketPath,
                                       std::optional<std::filesystem::path> hostExecutable,
                                       const std::shared_ptr<Told>& told) {
  auto client = HostClient::create(socketPath, std::move(hostExecutable));
  client->onMessage = [told](const HostMessage& message) { told->messages.push_back(message); };
  client->onDisconnect = [told] { told->disconnects += 1; };
  return client;
}

// The test's side of a host: a listening socket and the accepted connection.
struct FakeHostEnd {
  explicit FakeHostEnd(const std::string& path) : listener(FrameConnection::listen(path)) {}

  void accept() {
    UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(fd) << std::strerror(errno);
    connection = FrameConnection::create(std::move(fd));
    connection->onFrame = [this](const Bytes& payload) { frames.push_back(std::string(asText(payload))); };
    connection->onClose = [this] { closes += 1; };
    connection->start();
  }

  UniqueFd listener;
  std::shared_ptr<FrameConnection> connection;
  std::vector<std::string> frames;
  int closes = 0;
};

}  // namespace

TEST(HostClientTest, HostActionTable) {
  struct Row {
    std::int64_t version;
    std::size_t running;
    HostAction action;
  };
  const Row rows[] = {
      {4, 0, HostAction::use},     {4, 3, HostAction::use},     {3, 0, HostAction::replace},
      {3, 2, HostAction::askUser}, {5, 0, HostAction::replace}, {5, 1, HostAction::askUser},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("version " + std::to_string(row.version) + ", running " + std::to_string(row.running));
    EXPECT_EQ(hostAction(row.version, row.running), row.action);
  }
}

// A host already listens: no program is started, hello is the first frame,
// frames that are no host message are skipped, and the host's close is heard once.
TEST(HostClientTest, TalksToARunningHost) {
  TempDir folder;
  std::string path = folder / "host.sock";
  FakeHostEnd host(path);
  auto told = std::make_shared<Told>();
  auto before = children();
  auto client = makeClient(path, folder / "no-such-host", told);  // starting it would throw

  connectAndWait(*client);
  host.accept();
  EXPECT_TRUE(client->connected());
  EXPECT_TRUE(newChildren(before).empty());
  ASSERT_TRUE(runMainLoopUntil([&] { return host.frames.size() == 1; }));
  EXPECT_EQ(host.frames[0], helloFrame);

  Uuid id = Uuid::random();
  host.connection->send(toBytes("{\"output\":"));
  host.connection->send(Protocol::write(HostMessage::Output{id, toBytes("hi")}));
  ASSERT_TRUE(runMainLoopUntil([&] { return !told->messages.empty(); }));
  EXPECT_EQ(told->messages, (std::vector<HostMessage>{HostMessage::Output{id, toBytes("hi")}}));

  client->send(ClientMessage::Resize{id, 100, 30});
  ASSERT_TRUE(runMainLoopUntil([&] { return host.frames.size() == 2; }));
  EXPECT_EQ(Protocol::readClientMessage(toBytes(host.frames[1])), ClientMessage(ClientMessage::Resize{id, 100, 30}));

  host.connection->close();
  ASSERT_TRUE(runMainLoopUntil([&] { return told->disconnects > 0; }));
  EXPECT_FALSE(client->connected());
  client->send(ClientMessage::Close{id});
  runMainLoopFor(nothingMoreHappensSpan);
  EXPECT_EQ(told->disconnects, 1);
  EXPECT_EQ(host.frames.size(), 2u);
}

TEST(HostClientTest, CloseEndsTheLinkWithoutDisconnectReport) {
  TempDir folder;
  std::string path = folder / "host.sock";
  FakeHostEnd host(path);
  auto told = std::make_shared<Told>();
  auto client = makeClient(path, std::nullopt, told);
  connectAndWait(*client);
  host.accept();
  client->close();
  EXPECT_FALSE(client->connected());
  ASSERT_TRUE(runMainLoopUntil([&] { return host.closes == 1; }));
  runMainLoopFor(nothingMoreHappensSpan);
  EXPECT_EQ(told->disconnects, 0);
}

// Failures that start no host, and a host program that cannot be started.
TEST(HostClientTest, ConnectFailures) {
  TempDir folder;
  std::string missing = folder / "host.sock";
  std::string stale = folder / "stale.sock";
  FrameConnection::listen(stale);  // closed at once: the file stays, nobody listens
  std::string tooLong = folder.path().string() + "/" + std::string(FrameConnection::maxPathLength, 'x');
  tooLong.resize(FrameConnection::maxPathLength + 1);

  struct Row {
    const char* name;
    std::string path;
    std::optional<std::filesystem::path> executable;
    std::optional<FrameError> error;  // none: HostLaunchError
  };
  const std::vector<Row> rows = {
      {"nobody listens, no host program", missing, std::nullopt, FrameError::socket(ENOENT)},
      {"stale socket, no host program", stale, std::nullopt, FrameError::socket(ECONNREFUSED)},
      {"path too long, host program known", tooLong, standInHost, FrameError::pathTooLong()},
      {"host program missing", missing, folder / "no-such-host", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto told = std::make_shared<Told>();
    auto before = children();
    auto client = makeClient(row.path, row.executable, told);
    if (row.error) {
      EXPECT_EQ(frameErrorOf([&] { connectAndWait(*client); }), row.error);
    } else {
      EXPECT_THROW(connectAndWait(*client), HostLaunchError);
    }
    EXPECT_FALSE(client->connected());
    EXPECT_TRUE(newChildren(before).empty());
  }
}

// Nobody answers: the host program is started bare, the client retries until
// it listens, and hello is the first frame it gets. Once the host exits it is
// reaped, although the client that started it is long gone.
TEST(HostClientTest, StartsTheHostWhenNobodyAnswers) {
  TempDir folder;
  const std::filesystem::path program = programWithEnvironment(
      folder / "host", standInHost, {{Paths::supportDirVariable, folder.path().string()}, {"STAND_IN_DELAY", "0.3"}});
  auto told = std::make_shared<Told>();
  auto client = makeClient(folder / "host.sock", program, told);

  connectAndWait(*client);
  ASSERT_TRUE(runMainLoopUntil([&] { return !told->messages.empty(); }));
  EXPECT_EQ(told->messages, (std::vector<HostMessage>{HostMessage::Hello{4, {}}}));

  auto report = nlohmann::json::parse(readFile(folder / "stand-in.json"));
  EXPECT_EQ(report["firstFrame"], helloFrame);
  EXPECT_EQ(report["args"], nlohmann::json::array());
  EXPECT_EQ(report["streams"], nlohmann::json({"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_EQ(report["cwd"], std::filesystem::current_path().string());
  pid_t host = report["pid"];
  EXPECT_TRUE(children().contains(host));

  client->close();
  client.reset();
  std::filesystem::path proc = "/proc/" + std::to_string(host);
  EXPECT_TRUE(runMainLoopUntil([&] { return !std::filesystem::exists(proc); }));
}

// A started host that never listens: every retry fails, the last error is
// thrown, and the exited program does not stay a zombie.
TEST(HostClientTest, GivesUpWhenTheStartedHostNeverListens) {
  TempDir folder;
  auto told = std::make_shared<Told>();
  auto before = children();
  auto client = makeClient(folder / "host.sock", "/usr/bin/true", told);
  EXPECT_EQ(frameErrorOf([&] { connectAndWait(*client); }), FrameError::socket(ENOENT));
  EXPECT_FALSE(client->connected());
  EXPECT_TRUE(runMainLoopUntil([&] { return newChildren(before).empty(); }));
}

// The real host, started on demand: it answers the hello with its own, and
// after `shutdown` it goes away, the client hears it once, and it is reaped.
TEST(HostClientTest, StartsAndStopsTheRealHost) {
  TempDir folder;
  const std::filesystem::path program =
      programWithEnvironment(folder / "host", std::filesystem::path(PARLOWEN_BIN_DIR) / "parlowen-host",
                             {{Paths::supportDirVariable, folder.path().string()}});
  auto told = std::make_shared<Told>();
  auto before = children();
  auto client = makeClient(folder / "host.sock", program, told);

  connectAndWait(*client);
  ASSERT_TRUE(runMainLoopUntil([&] { return !told->messages.empty(); }));
  EXPECT_EQ(told->messages, (std::vector<HostMessage>{HostMessage::Hello{protocolVersion, {}}}));
  EXPECT_EQ(newChildren(before).size(), 1u);

  client->send(ClientMessage::Shutdown{});
  ASSERT_TRUE(runMainLoopUntil([&] { return told->disconnects > 0; }));
  EXPECT_TRUE(runMainLoopUntil([&] { return newChildren(before).empty(); }));
  EXPECT_EQ(told->disconnects, 1);
  EXPECT_FALSE(client->connected());
}

// Fault: a host that had lost its socket file was taken for none: the client
// started a second host, which the lock kept from running, and gave up after
// its retries. It now waits for the running host to listen again, and
// starts nothing.
TEST(HostClientTest, WaitsForARunningHostThatLostItsSocketFile) {
  TempDir folder;
  const std::filesystem::path support = folder / "support";
  HostProcess host(support);
  ASSERT_TRUE(host.waitUntilListening());
  std::filesystem::remove(host.socketPath());

  auto told = std::make_shared<Told>();
  auto before = children();
  auto client = makeClient(host.socketPath(), std::filesystem::path(PARLOWEN_BIN_DIR) / "parlowen-host", told);
  connectAndWait(*client);
  EXPECT_TRUE(newChildren(before).empty()) << "no second host is started";
  ASSERT_TRUE(runMainLoopUntil([&] { return !told->messages.empty(); }));
  EXPECT_EQ(told->messages, (std::vector<HostMessage>{HostMessage::Hello{protocolVersion, {}}}));
  EXPECT_FALSE(host.exited());
}

// Whoever serves the socket sees every session's input: a host of another
// user is not talked to, and no host of our own is started in its place.
TEST(HostClientTest, RefusesAHostOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the host as another user";
  constexpr uid_t nobody = 65534;
  TempDir folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::filesystem::path support = folder / "support";
  std::filesystem::create_directory(support);
  ASSERT_EQ(::chown(support.c_str(), nobody, nobody), 0);
  const auto program = hostProgramFor(nobody, folder.path());
  if (!program) GTEST_SKIP() << "the user nobody cannot run the host from " << folder.path();
  HostProcess host(support, {}, nobody, *program);
  ASSERT_TRUE(host.waitUntilListening());

  auto told = std::make_shared<Told>();
  auto before = children();
  auto client = makeClient(host.socketPath(), std::filesystem::path(PARLOWEN_BIN_DIR) / "parlowen-host", told);
  EXPECT_EQ(frameErrorOf([&] { connectAndWait(*client); }), FrameError::foreignPeer());
  EXPECT_FALSE(client->connected());
  EXPECT_TRUE(newChildren(before).empty());
}
