#pragma once
// The poll's tests run the real session host on a temporary support folder,
// the agent stand-in (tests/fixtures/claude) under a temporary AgentHome, and
// a store whose clock the test moves. The host is driven by a test client;
// the store is linked to a socket the test serves (`relay`), on which the
// test passes on the host's own frames of the sessions' starts and exits.
// Ticks are called directly and applied by running the main loop.

#include "AgentHome.h"
#include "GitRepo.h"
#include "HostProcess.h"
#include "HostTestClient.h"
#include "StoreFakes.h"
#include "StoreProbe.h"

#include <sys/stat.h>

class PollTest : public StoreTest {
 protected:
  std::filesystem::path support() const { return dir / "support"; }

  StoreContext context() {
    if (!defaults) defaults = loadDefaults();
    StoreContext made{defaults, questions, factory, clock, stateFile(), {}};
    made.supportDir = support();
    made.agentSessionsDir = home.sessionsDir();
    made.claudeProjectsDir = home.projectsDir();
    made.usageFeed = support() / "statusline-feed.sh";
    made.rateLimitsFile = support() / "rate-limits.json";
    made.appVersion = "1.4.0";
    // The relay's socket; the store never starts a host.
    made.socketPath = relaySocket().string();
    made.hostExecutable.reset();
    return made;
  }

  /// A store on the test's folders whose state file was loaded.
  std::shared_ptr<SessionStore> pollStore() {
    auto made = SessionStore::create(context());
    made->loadState();
    return made;
  }

  void startHost() {
    std::filesystem::create_directories(support());
    host = std::make_unique<HostProcess>(support(), std::map<std::string, std::string>{{"HOME", home.path().string()}});
    ASSERT_TRUE(host->waitUntilListening());
    client = std::make_unique<HostTestClient>(host->socketPath().string());
    client->send(ClientMessage::Hello{});
    ASSERT_TRUE(client->waitFor(is<HostMessage::Hello>));
  }

  std::filesystem::path relaySocket() const { return dir / "relay.sock"; }

  /// Passes the host's `frame` on to `store`, linking it to the relay first.
  void relay(SessionStore& store, const HostMessage& frame) {
    if (!relayHost || !store.hostLink().linked()) {
      relayHost = std::make_unique<FakeHost>(relaySocket());
      ASSERT_TRUE(relayHost->serve(store, {}));
    }
    relayHost->tell(frame);
  }

  /// Passes on the host's start of `info.id` and waits until `store` took it
  /// and its record shows it (a start that runs makes the record idle).
  void relayStarted(SessionStore& store, const HostSessionInfo& info) {
    relay(store, HostMessage::Started{info});
    ASSERT_TRUE(runMainLoopUntil([&] {
      const HostSessionInfo* known = store.hostLink().session(info.id);
      const SessionRecord* record = store.record(info.id);
      return known != nullptr && *known == info &&
             (record == nullptr || !info.running || record->state == SessionState::idle);
    }));
  }

  /// Starts a session in the host: the stand-in with its session id, or a
  /// login shell; passes the host's answer on to the store.
  HostSessionInfo launch(SessionStore& store, const SessionRecord& record) {
    std::vector<std::string> args;
    if (record.terminal != true) args = {"--session-id", record.id.lower()};
    client->send(ClientMessage::Create{record.id, record.cwd, args, {}, record.terminal == true, 80, 24});
    auto started = client->waitFor([&](const HostMessage& message) {
      return is<HostMessage::Started>(message) && as<HostMessage::Started>(message).info.id == record.id;
    });
    EXPECT_TRUE(started);
    if (!started) return {};
    HostSessionInfo info = as<HostMessage::Started>(*started).info;
    EXPECT_TRUE(info.running);
    host->adopt(info.pid);
    relayStarted(store, info);
    return info;
  }

  /// An agent record (its agent session id its own id) in `cwd`.
  SessionRecord agentRecord(const std::filesystem::path& cwd, SessionState state = SessionState::idle) {
    SessionRecord record = makeRecord(cwd.string(), cwd.string(), false, state);
    record.claudeSessionId = record.id.lower();
    record.linkRule = 2;
    return record;
  }

  void type(const Uuid& id, const std::string& line) {
    std::string text = line + "\r";
    client->send(ClientMessage::Input{id, Bytes(text.begin(), text.end())});
  }

  /// The host reported the session's exit; passes it on to the store.
  void waitForExit(SessionStore& store, const Uuid& id) {
    auto exited = client->waitFor(exitedOf(id));
    ASSERT_TRUE(exited);
    relay(store, *exited);
    ASSERT_TRUE(runMainLoopUntil([&] { return !store.hostLink().runningInHost(id); }));
  }

  std::filesystem::path statusFile(std::int32_t pid) const {
    return home.sessionsDir() / (std::to_string(pid) + ".json");
  }

  /// Waits until the agent with `pid` reports `status` in its status file.
  bool waitForStatus(std::int32_t pid, const std::string& status) {
    return runMainLoopUntil([&] {
      std::string text = readFile(statusFile(pid));
      return text.find("\"status\": \"" + status + "\"") != std::string::npos ||
             text.find("\"status\":\"" + status + "\"") != std::string::npos;
    });
  }

  /// One tick, applied.
  void tick(SessionStore& store) {
    StoreProbe::poll(store);
    ASSERT_TRUE(runMainLoopUntil([&] { return !StoreProbe::pollReading(store); }));
  }

  /// Ticks (a second apart on the test's clock) until `done` holds.
  bool tickUntil(SessionStore& store, const std::function<bool()>& done, int ticks = 50) {
    for (int i = 0; i < ticks; ++i) {
      tick(store);
      if (done()) return true;
      clock->advance(Seconds(1));
      // The host and the agent stand-ins are processes of their own: their
      // next step (a status file, an exit) needs time on the real clock.
      constexpr std::chrono::milliseconds realTimeBetweenTicks{100};
      runMainLoopFor(realTimeBetweenTicks);
    }
    return false;
  }

  SessionState stateOf(const SessionStore& store, const Uuid& id) const { return store.record(id)->state; }

  AgentHome home;
  std::unique_ptr<HostProcess> host;
  std::unique_ptr<HostTestClient> client;
  /// The socket the store is linked to, once a frame was passed on.
  std::unique_ptr<FakeHost> relayHost;
};
