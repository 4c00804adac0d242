#pragma once
// What the store's tests put in place of the UI: a clock moved by hand, a
// user who answers from a script, terminals that record what reaches them,
// and a socket served as the session host. Plus a fixture that makes a store
// on a temporary folder.

#include "MainLoop.h"
#include "Store/SessionHostLink.h"
#include "Store/SessionStore.h"
#include "StoreProbe.h"
#include "TempDir.h"
#include "records/PersistedState.h"
#include "wire/FrameConnection.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <deque>
#include <list>
#include <set>
#include <string>
#include <vector>

/// Runs tasks only when the test moves time on. Its monotonic reading moves
/// with the date.
class FakeClock : public Clock {
 public:
  Date now() const override { return now_; }
  Monotonic monotonicNow() const override { return Monotonic(now_.time_since_epoch()); }

  sigc::connection after(Seconds delay, std::function<void()> task) override {
    tasks_.push_back(Task{now_ + std::max(delay, Seconds(0)), next_++, std::move(task), sigc::slot<void()>([] {})});
    return sigc::connection(tasks_.back().token);
  }

  /// Moves time on by `delay`, running every task that falls due, in order.
  void advance(Seconds delay) {
    const Date until = now_ + delay;
    while (true) {
      auto due = tasks_.end();
      for (auto task = tasks_.begin(); task != tasks_.end(); ++task) {
        if (task->token.empty()) continue;
        if (task->due <= until &&
            (due == tasks_.end() || std::tie(task->due, task->order) < std::tie(due->due, due->order))) {
          due = task;
        }
      }
      if (due == tasks_.end()) break;
      now_ = std::max(now_, due->due);
      std::function<void()> run = std::move(due->run);
      tasks_.erase(due);
      run();
    }
    std::erase_if(tasks_, [](const Task& task) { return task.token.empty(); });
    now_ = until;
  }

  /// Runs what waits for the next turn of the main loop.
  void nextTurn() { advance(Seconds(0)); }

  std::size_t pending() const {
    return static_cast<std::size_t>(
        std::count_if(tasks_.begin(), tasks_.end(), [](const Task& task) { return !task.token.empty(); }));
  }

 private:
  struct Task {
    Date due;
    std::uint64_t order;
    std::function<void()> run;
    sigc::slot<void()> token;  // the returned connection disconnects it
  };

  Date now_ = Dates::fromUnixSeconds(1'800'000'000);
  std::uint64_t next_ = 0;
  std::list<Task> tasks_;
};

/// Answers from a script and remembers what it was asked and told.
class FakeQuestions : public UserQuestions {
 public:
  struct Alert {
    std::string message;
    std::string informative;
    /// The paths each names, which the app shows in their path form.
    std::vector<std::string> messagePaths = {};
    std::vector<std::string> informativePaths = {};
  };

  bool confirm(const TextWithPaths& message, const TextWithPaths& informative, const std::string& button) override {
    confirmed.push_back(message.text + " / " + informative.text + " / " + button);
    if (confirmAnswers.empty()) return false;
    bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
  }

  std::optional<std::string> askText(const TextQuestion& question) override {
    asked.push_back(question);
    if (textAnswers.empty()) return std::nullopt;
    auto answer = textAnswers.front();
    textAnswers.pop_front();
    return answer;
  }

  void alert(const TextWithPaths& message, const TextWithPaths& informative) override {
    alerts.push_back({message.text, informative.text, message.paths(), informative.paths()});
  }

  std::optional<std::size_t> choose(const TextWithPaths&, const TextWithPaths&,
                                    const std::vector<std::string>&) override {
    return std::nullopt;
  }
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
  bool appIsActive() const override { return true; }

  std::deque<bool> confirmAnswers;
  std::deque<std::optional<std::string>> textAnswers;  // none: Cancel
  std::vector<std::string> confirmed;
  std::vector<TextQuestion> asked;
  std::vector<Alert> alerts;
};

/// Records what the store does to a terminal; paste() keeps the contract of
/// the real one (markers around the text when bracketed, through onSend).
class FakeTerminal : public SessionTerminal {
 public:
  FakeTerminal(TerminalSize size, double fontSize) : size_(size), fontSize(fontSize) {}

  void feed(std::string_view bytes) override { fed += bytes; }
  void feedReplay(std::string_view bytes) override { replayed += bytes; }
  bool replaying() const override { return false; }
  void reset() override { ++resets; }
  void resize(TerminalSize size) override { size_ = size; }
  TerminalSize size() const override { return size_; }
  bool inWindow() const override { return shown; }
  bool bracketedPaste() const override { return bracketed; }
  void paste(std::string_view text, bool bracketedPaste) override {
    std::string bytes;
    if (bracketedPaste) bytes += "\x1b[200~";
    bytes += text;
    if (bracketedPaste) bytes += "\x1b[201~";
    if (onSend) onSend(bytes);
  }
  void setFontSize(double points) override { fontSize = points; }
  void setScrollSpeed(double speed) override { scrollSpeed = speed; }
  void setScrollSensitivity(double sensitivity) override { scrollSensitivity = sensitivity; }
  void setIsAgent(bool agent) override { isAgent = agent; }
  void focus() override { ++focused; }
  void detach() override {}

  TerminalSize size_;
  double fontSize;
  double scrollSpeed = -1;
  double scrollSensitivity = -1;
  bool isAgent = false;
  bool shown = false;
  bool bracketed = false;
  int resets = 0;
  int focused = 0;
  std::string fed;
  std::string replayed;
};

class FakeTerminalFactory : public SessionTerminalFactory {
 public:
  std::shared_ptr<SessionTerminal> make(TerminalSize size, double fontSize) override {
    auto terminal = std::make_shared<FakeTerminal>(size, fontSize);
    made.push_back(terminal);
    return terminal;
  }
  std::vector<std::shared_ptr<FakeTerminal>> made;
};

/// A socket the test serves as the session host: the store's link connects
/// to it, the test says what the host would say, and every message the
/// client sends is collected here.
class FakeHost {
 public:
  explicit FakeHost(const std::filesystem::path& socket) : path_(socket.string()) {
    listener_ = FrameConnection::listen(path_);
  }

  /// Serves `store`, made on this socket: links it here and says hello with
  /// `sessions`, as a host of our version that runs them. True once the
  /// store has taken the hello.
  bool serve(SessionStore& store, std::vector<HostSessionInfo> sessions) {
    store.linkToHost();
    if (!accept()) return false;
    tell(HostMessage::Hello{protocolVersion, std::move(sessions)});
    return runMainLoopUntil([&] { return store.hostLink().version().has_value(); });
  }

  /// Takes the client's connection, saying nothing yet; false when none
  /// came.
  bool accept() {
    int fd = -1;
    const bool accepted = runMainLoopUntil([&] {
      fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      return fd >= 0;
    });
    if (!accepted) return false;
    connection_ = FrameConnection::create(UniqueFd(fd));
    connection_->onFrame = [this](const Bytes& payload) { received.push_back(Protocol::readClientMessage(payload)); };
    connection_->onClose = [this] { clientLeft_ = true; };
    connection_->start();
    return true;
  }

  /// Ends the client's connection, as a host does when another client takes
  /// it, and goes on listening.
  void dropClient() {
    connection_->close();
    connection_.reset();
  }

  /// Whether another connection waits to be taken now. A client connects
  /// within its connect() when the socket listens, so no wait is needed.
  bool anotherClientWaits() const {
    const UniqueFd waiting(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return waiting.get() >= 0;
  }

  /// Waits until the client has closed the connection; everything it sent
  /// before has arrived by then.
  bool waitForTheClientToLeave() {
    return runMainLoopUntil([&] { return clientLeft_; });
  }

  /// Sends the client what the host would.
  void tell(const HostMessage& message) { connection_->send(Protocol::write(message)); }

  /// Goes away, as a host that ends does, after what it told: nothing
  /// listens on its socket any more.
  void close() {
    connection_->close();
    listener_.reset();
  }

  /// Answers a start of `info.id` (a failed one when not `info.running`)
  /// and waits until `store` has taken it.
  bool started(SessionStore& store, const HostSessionInfo& info) {
    tell(HostMessage::Started{info});
    return runMainLoopUntil([&] {
      const HostSessionInfo* known = store.hostLink().session(info.id);
      return known != nullptr && known->running == info.running;
    });
  }

  /// Waits until `count` messages other than the client's hello arrived.
  bool waitForMessages(std::size_t count) {
    return runMainLoopUntil([&] { return messages().size() >= count; });
  }

  /// What arrived, without the hello and the markers of flush().
  std::vector<ClientMessage> messages() const {
    std::vector<ClientMessage> out;
    for (const auto& message : received) {
      if (std::holds_alternative<ClientMessage::Hello>(message.value)) continue;
      if (auto* input = std::get_if<ClientMessage::Input>(&message.value); input && markers_.contains(input->id)) {
        continue;
      }
      out.push_back(message);
    }
    return out;
  }

  /// Waits until everything `store` sent before this call has arrived: a
  /// marker sent now on the same ordered connection arrives after it. For
  /// checks that nothing more came, without waiting a fixed time.
  bool flush(SessionStore& store) {
    const Uuid marker = Uuid::random();
    markers_.insert(marker);
    if (!StoreProbe::send(store, ClientMessage::Input{marker, Bytes{'.'}})) return false;
    return runMainLoopUntil([&] { return !inputOf(marker).empty(); });
  }

  /// The bytes of every input message for `id`, concatenated.
  std::string inputOf(const Uuid& id) const {
    std::string out;
    for (const auto& message : received) {
      if (auto* input = std::get_if<ClientMessage::Input>(&message.value); input && input->id == id) {
        out.append(input->data.begin(), input->data.end());
      }
    }
    return out;
  }

  std::vector<ClientMessage> received;

 private:
  std::string path_;
  std::set<Uuid> markers_;
  bool clientLeft_ = false;
  UniqueFd listener_;
  std::shared_ptr<FrameConnection> connection_;
};

inline SessionRecord makeRecord(const std::string& cwd, const std::string& repoRoot, bool terminal = false,
                                SessionState state = SessionState::idle) {
  return SessionRecord(Uuid::random(), cwd, repoRoot, "main", std::nullopt, terminal ? "" : "agent-id", false, state,
                       std::nullopt, terminal ? std::optional<bool>(true) : std::nullopt);
}

/// A store on a temporary folder with fake UI parts.
class StoreTest : public testing::Test {
 protected:
  std::filesystem::path stateFile() const { return dir / "support" / "state.json"; }
  std::filesystem::path defaultsFile() const { return dir / "config" / "Parlowen" / "defaults.json"; }

  std::shared_ptr<Defaults> loadDefaults() { return Defaults::load(defaultsFile(), clock); }

  /// The socket a FakeHost of the test serves; no host program is started.
  std::filesystem::path hostSocket() const { return dir / "host.sock"; }

  std::shared_ptr<SessionStore> makeStore() {
    if (!defaults) defaults = loadDefaults();
    StoreContext context{defaults, questions, factory, clock, stateFile(), {}};
    context.socketPath = hostSocket().string();
    context.hostExecutable = std::nullopt;
    return SessionStore::create(std::move(context));
  }

  /// A store whose state file was loaded (empty when there is none).
  std::shared_ptr<SessionStore> loadedStore() {
    auto made = makeStore();
    made->loadState();
    return made;
  }

  TempDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeQuestions> questions = std::make_shared<FakeQuestions>();
  std::shared_ptr<FakeTerminalFactory> factory = std::make_shared<FakeTerminalFactory>();
  std::shared_ptr<Defaults> defaults;
};
