#pragma once
// The poll's tests run the real session host on a temporary support folder,
// the agent stand-in (tests/fixtures/claude) under a temporary AgentHome, and
// a store whose clock the test moves. The host is driven by a test client,
// which also tells the store what the host says of its sessions; ticks are
// called directly and applied by running the main loop.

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
    // The test's own host; the store never starts one.
    made.socketPath = (support() / "host.sock").string();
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

  /// Starts a session in the host: the stand-in with its session id, or a
  /// login shell; tells the store what the host answered.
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
    StoreProbe::hostSessions(store)[record.id] = info;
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

  /// The host reported the session's exit; tells the store.
  void waitForExit(SessionStore& store, const Uuid& id) {
    ASSERT_TRUE(client->waitFor(exitedOf(id)));
    StoreProbe::hostSessions(store)[id].running = false;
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
      runMainLoopFor(std::chrono::milliseconds(100));
    }
    return false;
  }

  SessionState stateOf(const SessionStore& store, const Uuid& id) const { return store.record(id)->state; }

  AgentHome home;
  std::unique_ptr<HostProcess> host;
  std::unique_ptr<HostTestClient> client;
};
