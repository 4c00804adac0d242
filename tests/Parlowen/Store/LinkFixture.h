#pragma once
// A store linked to the real session host: the host program (or the
// stand-in) on a private support folder, HOME an agent home where `claude`
// is the agent stand-in, terminals that parse what they are fed a little
// later as the real one does, and a user who answers from a script. Every
// host the test met is ended at the end, and a process left over fails the
// test.

#include "AgentHome.h"
#include "GitRepo.h"
#include "HostProcess.h"
#include "HostTestClient.h"
#include "ProgramWithEnvironment.h"
#include "StoreFakes.h"
#include "StoreProbe.h"

#include <glibmm/main.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

/// A terminal that, like the real one, parses what it is fed in a timeout
/// a little later (parseDelay) and answers the queries it finds through onSend: a
/// device-attributes request (ESC[c) and the mode request that follows a
/// replay. Replies to a replay are held back until that request's answer,
/// as the real terminal does. Each feed holds the thread for `feedCost`
/// (none unless set), as the real one's takes the main thread's time.
class ParsingTerminal : public SessionTerminal {
 public:
  static constexpr std::string_view deviceAttributesQuery = "\x1b[c";
  static constexpr std::string_view deviceAttributesAnswer = "\x1b[?62;22c";
  /// How long after a feed its bytes are parsed: the real terminal takes
  /// fed bytes in on a timer too, so its answers to a replay's queries come
  /// turns after the feed, not within it.
  static constexpr std::chrono::milliseconds parseDelay{10};

  ParsingTerminal(TerminalSize size, std::chrono::microseconds feedCost = {}) : size_(size), feedCost_(feedCost) {}
  ~ParsingTerminal() override { parser_.disconnect(); }

  void feed(std::string_view bytes) override {
    const auto busyUntil = std::chrono::steady_clock::now() + feedCost_;
    while (std::chrono::steady_clock::now() < busyUntil) {
    }
    ++feeds;
    queued_ += bytes;
    if (!parser_.connected()) {
      parser_ = Glib::signal_timeout().connect([this] { return parse(); }, parseDelay.count());
    }
  }
  void feedReplay(std::string_view bytes) override {
    feed(bytes);
    feed(replayQuery);
    ++pendingReplayAnswers_;
  }
  bool replaying() const override { return pendingReplayAnswers_ > 0; }
  void reset() override {
    feed(
        "\x1b"
        "c");
    ++resets;
  }
  void resize(TerminalSize size) override { size_ = size; }
  TerminalSize size() const override { return size_; }
  bool inWindow() const override { return shown; }
  bool bracketedPaste() const override { return false; }
  void paste(std::string_view text, bool) override { type(text); }
  void setFontSize(double points) override { fontSize = points; }
  void setScrollSpeed(double) override {}
  void setScrollSensitivity(double) override {}
  void setIsAgent(bool agent) override { isAgent = agent; }
  void focus() override {}
  void detach() override { ++detached; }

  /// What the user types.
  void type(std::string_view text) {
    if (onSend) onSend(text);
  }

  /// Everything parsed so far.
  std::string shown_text;
  /// The feeds so far, each as it is fed.
  int feeds = 0;
  bool shown = false;
  bool isAgent = false;
  double fontSize = 0;
  int resets = 0;
  int detached = 0;

 private:
  static constexpr std::string_view replayQuery = "\x18\x1b[?61347$p";
  static constexpr std::string_view replayAnswer = "\x1b[?61347;0$y";

  bool parse() {
    std::string bytes = std::move(queued_);
    queued_.clear();
    shown_text += bytes;
    // Answers go out in the order the queries were parsed.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      if (bytes.compare(at, deviceAttributesQuery.size(), deviceAttributesQuery) == 0) {
        commit(deviceAttributesAnswer);
      } else if (bytes.compare(at, replayQuery.size(), replayQuery) == 0) {
        commit(replayAnswer);
      }
    }
    return false;
  }

  void commit(std::string_view bytes) {
    if (bytes == replayAnswer && pendingReplayAnswers_ > 0) {
      --pendingReplayAnswers_;
      return;
    }
    if (pendingReplayAnswers_ > 0 || !onSend) return;
    onSend(bytes);
  }

  TerminalSize size_;
  std::chrono::microseconds feedCost_;
  std::string queued_;
  int pendingReplayAnswers_ = 0;
  sigc::connection parser_;
};

class ParsingTerminalFactory : public SessionTerminalFactory {
 public:
  std::shared_ptr<SessionTerminal> make(TerminalSize size, double fontSize) override {
    auto terminal = std::make_shared<ParsingTerminal>(size, feedCost);
    terminal->fontSize = fontSize;
    made.push_back(terminal);
    return terminal;
  }
  std::vector<std::shared_ptr<ParsingTerminal>> made;
  /// What each feed of the terminals made from now on costs.
  std::chrono::microseconds feedCost{0};
};

/// Answers choices from a script too, and can act while a question is open
/// (the app runs its main loop meanwhile).
class LinkQuestions : public FakeQuestions {
 public:
  bool confirm(const TextWithPaths& message, const TextWithPaths& informative, const std::string& button) override {
    if (whileAsked) whileAsked();
    return FakeQuestions::confirm(message, informative, button);
  }
  std::optional<std::string> askText(const TextQuestion& question) override {
    if (whileAsked) whileAsked();
    return FakeQuestions::askText(question);
  }
  std::optional<std::size_t> choose(const TextWithPaths& message, const TextWithPaths& informative,
                                    const std::vector<std::string>& buttons) override {
    std::string line = message.text + " / " + informative.text + " /";
    for (const std::string& button : buttons) line += " " + button;
    chosen.push_back(line);
    if (whileAsked) whileAsked();
    if (chooseAnswers.empty()) return std::nullopt;
    auto answer = chooseAnswers.front();
    chooseAnswers.pop_front();
    return answer;
  }
  std::optional<std::string> chooseFolder(const std::string& title, const std::string& startIn) override {
    folderTitles.push_back(title);
    folderStarts.push_back(startIn);
    return folder;
  }
  std::vector<std::string> folderStarts;

  std::deque<std::optional<std::size_t>> chooseAnswers;
  std::vector<std::string> chosen;
  std::function<void()> whileAsked;
  std::optional<std::string> folder;
  std::vector<std::string> folderTitles;
};

/// Counts the passes an observer of the records makes, as the session list
/// does, and the saves, from its making on.
class ChangeCount {
 public:
  explicit ChangeCount(SessionStore& store)
      : store_(store),
        saved_(StoreProbe::saves(store)),
        connection_(store.sessions.changed.connect([this] { ++passes_; })) {}
  int passes() const { return passes_; }
  std::uint64_t saves() const { return StoreProbe::saves(store_) - saved_; }

 private:
  SessionStore& store_;
  std::uint64_t saved_;
  int passes_ = 0;
  ScopedConnection connection_;
};

/// The process id behind a listening Unix socket, or none.
inline std::optional<pid_t> listenerPid(const std::filesystem::path& socketPath) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials.pid;
}

/// The inode of the socket listening at `socketPath`, from the kernel's
/// table; none while nothing listens there.
inline std::optional<std::string> listeningInode(const std::filesystem::path& socketPath) {
  constexpr unsigned long acceptsConnections = 0x10000;  // __SO_ACCEPTCON
  std::ifstream table("/proc/net/unix");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, refCount, protocol, flags, type, state, inode, path;
    if (!(fields >> slot >> refCount >> protocol >> flags >> type >> state >> inode >> path)) continue;
    if (path == socketPath.string() && (std::stoul(flags, nullptr, 16) & acceptsConnections) != 0) return inode;
  }
  return std::nullopt;
}

/// The process listening at `socketPath`, found without connecting: a host
/// serves one client, and a connection would take the store's place.
inline std::optional<pid_t> listeningPid(const std::filesystem::path& socketPath) {
  const std::optional<std::string> inode = listeningInode(socketPath);
  if (!inode) return std::nullopt;
  const std::string target = "socket:[" + *inode + "]";
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdError;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (std::filesystem::read_symlink(fd.path(), linkError).string() == target) return std::stoi(name);
    }
  }
  return std::nullopt;
}

/// A stand-in host run by the test itself, ended with it.
class StandInHost {
 public:
  StandInHost(const std::filesystem::path& supportDir, const std::map<std::string, std::string>& environment)
      : socket_(supportDir / "host.sock") {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    for (const auto& [key, value] : environment) env.push_back(key + "=" + value);
    env.push_back("VIZARIZE_VOVORUD_EZU=" + supportDir.string());
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = std::string(PARLOWEN_FIXTURES_DIR) + "/stand-in-host";
    char* argv[] = {program.data(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execve(program.c_str(), argv, envp.data());
      ::_exit(127);
    }
  }
  ~StandInHost() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    runMainLoopUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) != 0; }, std::chrono::seconds(5));
  }
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  pid_t pid() const { return pid_; }
  bool waitUntilListening() const {
    return runMainLoopUntil([&] { return listeningPid(socket_) == pid_; });
  }
  /// Reaps it once it ended; true when it did within the wait.
  bool waitForExit() {
    int status = 0;
    const bool ended = runMainLoopUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (ended) pid_ = -1;
    return ended;
  }

 private:
  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    writeFile(home.path() / ".bash_profile", ". \"$HOME/.profile\"\nPS1='$ '\nunset PROMPT_COMMAND\n");
    std::filesystem::create_directories(support());
  }

  void TearDown() override { endEverything(); }

  std::filesystem::path support() const { return dir / "s"; }
  std::filesystem::path socketPath() const { return support() / "host.sock"; }
  std::filesystem::path hostProgram() const { return std::filesystem::path(PARLOWEN_BIN_DIR) / "parlowen-host"; }

  StoreContext context() {
    if (!defaults) defaults = Defaults::load(dir / "config" / "defaults.json", clock);
    StoreContext made{defaults, questions, factory, clock, support() / "state.json", {}};
    made.socketPath = socketPath().string();
    made.hostExecutable = hostLauncher();
    made.usageFeed = support() / "statusline-feed.sh";
    made.claudeSettings = home.settingsFile();
    made.claudeProjectsDir = home.projectsDir();
    return made;
  }

  /// `hostExecutable` as the store starts it: with this test's HOME and
  /// support folder, and `hostVariables`. A program that is not there is
  /// given as it is, for the tests of a host that cannot start.
  std::optional<std::filesystem::path> hostLauncher() const {
    if (!hostExecutable || !std::filesystem::exists(*hostExecutable)) return hostExecutable;
    std::map<std::string, std::string> variables = hostVariables;
    variables.emplace("HOME", home.path().string());
    variables.emplace("VIZARIZE_VOVORUD_EZU", support().string());
    return programWithEnvironment(dir / "host-launcher", *hostExecutable, variables);
  }

  std::shared_ptr<SessionStore> makeStore() {
    store = SessionStore::create(context());
    store->loadState();
    return store;
  }

  /// A store that connected and took the host's hello.
  std::shared_ptr<SessionStore> linkedStore() {
    makeStore();
    store->linkToHost();
    EXPECT_TRUE(store->hostLink().linked()) << "connect failed";
    EXPECT_TRUE(waitFor([&] { return store->hostLink().version().has_value(); }));
    noteHost();
    return store;
  }

  /// Remembers the host behind the socket now, to end it at the end.
  void noteHost() {
    if (auto pid = listeningPid(socketPath())) hostsMet.insert(*pid);
  }

  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return runMainLoopUntil(done, timeout);
  }

  ParsingTerminal& terminalOf(const Uuid& id) {
    return *std::static_pointer_cast<ParsingTerminal>(store->terminalView(id));
  }

  /// The create messages a stand-in logged.
  std::vector<std::string> standInFrames() const {
    std::vector<std::string> lines;
    std::ifstream log(support() / "stand-in-frames.log");
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  /// The create messages a stand-in received, in order.
  std::vector<ClientMessage::Create> standInCreates() const {
    std::vector<ClientMessage::Create> creates;
    for (const std::string& line : standInFrames()) {
      const ClientMessage message = Protocol::readClientMessage(toBytes(line));
      if (auto* create = std::get_if<ClientMessage::Create>(&message.value)) creates.push_back(*create);
    }
    return creates;
  }

  /// A stand-in of our protocol version run by the test, and the store linked to it.
  void linkToStandIn(const std::map<std::string, std::string>& environment = {}) {
    standIn = std::make_unique<StandInHost>(support(), environment);
    ASSERT_TRUE(standIn->waitUntilListening());
    linkedStore();
  }

  /// Waits until the stand-in has taken every frame the store sent so far:
  /// frames arrive in the order they were sent, so once a marker sent after
  /// them is logged, they are too.
  bool waitForFramesSentSoFar() {
    const Uuid marker = Uuid::random();
    StoreProbe::send(*store, ClientMessage::Resize{marker, 1, 1});
    return waitFor([&] {
      const std::vector<std::string> frames = standInFrames();
      return std::any_of(frames.begin(), frames.end(), [&](const std::string& frame) {
        return frame.find(marker.upper()) != std::string::npos || frame.find(marker.lower()) != std::string::npos;
      });
    });
  }

  /// Waits until the stand-in logged `count` creates.
  bool waitForCreates(std::size_t count) {
    return waitFor([&] { return standInCreates().size() >= count; });
  }

  /// The first record with `id` (a copy).
  SessionRecord recordOf(const Uuid& id) {
    const SessionRecord* found = store->record(id);
    EXPECT_NE(found, nullptr);
    return found ? *found : makeRecord("", "");
  }

  /// The newest record's id.
  Uuid newestId() const { return store->sessions->back().id; }

  /// How long `work` took on this thread.
  static std::chrono::steady_clock::duration timeOf(const std::function<void()>& work) {
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - begin;
  }

  /// Waits until the probe answered every folder read the store asked for:
  /// a start goes on once its folder was looked at.
  bool waitForFolderReads() {
    return waitFor([&] { return StoreProbe::probing(*store) == 0; });
  }

  /// Starts `count` terminal sessions ("shell 0"...) in the test folder, each
  /// once the one before had its folder read; their ids, oldest first (fewer
  /// when a read did not end).
  std::vector<Uuid> startShells(int count) {
    std::vector<Uuid> ids;
    for (int index = 0; index < count; ++index) {
      store->newSession(dir.path().string(), "shell " + std::to_string(index), true);
      if (!waitForFolderReads()) break;
      ids.push_back(newestId());
    }
    return ids;
  }

  /// Waits until git answered every folder the store asked about.
  bool waitForLocations() {
    return waitFor([&] { return StoreProbe::locating(*store) == 0; });
  }

  /// The hosts this test process launched (through the store, as its
  /// children) that have not ended: each names this test's folder (the
  /// launcher script) or the host program on its command line.
  std::vector<pid_t> launchedHosts() const {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
      std::ifstream children(task.path() / "children");
      for (pid_t pid; children >> pid;) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        const std::string words((std::istreambuf_iterator<char>(in)), {});
        // Empty while the launcher script execs the host.
        const bool host = words.empty() || words.find(dir.path().string()) != std::string::npos ||
                          words.find(hostProgram().string()) != std::string::npos;
        if (host && processExists(pid)) found.push_back(pid);
      }
    }
    return found;
  }

  /// Ends the store once the chores of its start are done: they write into
  /// its folders, which go with the test, and its end does not wait for them.
  void endStore() {
    if (store) StoreProbe::waitForStartFiles(*store);
    store.reset();
  }

  /// Ends every host met (and the session processes it reports), then fails
  /// for any process still there.
  void endEverything() {
    std::set<pid_t> sessionPids;
    if (store) {
      for (const auto& [id, info] : store->hostLink().sessions()) {
        if (info.pid > 0) sessionPids.insert(info.pid);
      }
    }
    noteHost();
    endStore();
    standIn.reset();
    // A host the store launched a moment ago may not listen yet: the
    // shutdown below reaches it once it does.
    waitFor([&] {
      const std::optional<pid_t> listening = listeningPid(socketPath());
      const std::vector<pid_t> starting = launchedHosts();
      return std::all_of(starting.begin(), starting.end(), [&](pid_t pid) { return pid == listening; });
    });
    for (int round = 0; round < 3; ++round) {
      std::optional<pid_t> host = listenerPid(socketPath());
      if (!host) break;
      hostsMet.insert(*host);
      try {
        HostTestClient raw(socketPath().string());
        raw.send(ClientMessage::Hello{protocolVersion});
        if (auto hello = raw.waitFor(is<HostMessage::Hello>, std::chrono::seconds(2))) {
          for (const HostSessionInfo& info : as<HostMessage::Hello>(*hello).sessions) {
            if (info.pid > 0) sessionPids.insert(info.pid);
          }
          raw.send(ClientMessage::Shutdown{});
          raw.waitForClose(std::chrono::seconds(5));
        }
      } catch (const std::exception&) {
      }
      waitFor([&] { return !processExists(*host); }, std::chrono::seconds(5));
      if (processExists(*host)) ::kill(*host, SIGKILL);
    }
    std::set<pid_t> all = hostsMet;
    all.insert(sessionPids.begin(), sessionPids.end());
    for (pid_t pid : launchedHosts()) all.insert(pid);
    waitFor([&] { return std::none_of(all.begin(), all.end(), processExists); }, std::chrono::seconds(5));
    for (pid_t pid : all) {
      if (processExists(pid)) {
        ADD_FAILURE() << "process " << pid << " was left running";
        ::kill(pid, SIGKILL);
      }
    }
  }

  TempDir dir;
  AgentHome home;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<LinkQuestions> questions = std::make_shared<LinkQuestions>();
  std::shared_ptr<ParsingTerminalFactory> factory = std::make_shared<ParsingTerminalFactory>();
  std::shared_ptr<Defaults> defaults;
  std::optional<std::filesystem::path> hostExecutable = hostProgram();
  std::map<std::string, std::string> hostVariables;
  std::shared_ptr<SessionStore> store;
  std::unique_ptr<StandInHost> standIn;
  std::set<pid_t> hostsMet;
};
