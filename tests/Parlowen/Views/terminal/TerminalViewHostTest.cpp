// Test label: ui
// The terminal view on a real session of the real parlowen-host, wired as
// the store wires it: output fed in, replays fed as replays, sends as input.
#include "Views/terminal/TerminalView.h"

#include "GuiHarness.h"
#include "HostProcess.h"
#include "MainLoop.h"
#include "TempDir.h"
#include "wire/HostClient.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <memory>

namespace {

std::string screenText(TerminalView& view) {
  char* text = vte_terminal_get_text(view.terminal(), nullptr, nullptr, nullptr);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// One app-side link to the host with one session's view on it.
struct LinkedView {
  LinkedView(const std::string& socket, Uuid session) : id(session) {
    view = std::make_shared<TerminalView>(TerminalSize{100, 30}, 13);
    client = HostClient::create(socket, std::nullopt);
    client->onMessage = [this](const HostMessage& message) { receive(message); };
    client->connect();
    view->onSend = [this](std::string_view bytes) { client->send(ClientMessage::Input{id, toBytes(bytes)}); };
    window.set_child(*view);
    showAndWait(window);
  }
  ~LinkedView() { client->close(); }

  void receive(const HostMessage& message) {
    if (const auto* output = std::get_if<HostMessage::Output>(&message.value); output && output->id == id) {
      view->feed(asText(output->data));
    } else if (const auto* replay = std::get_if<HostMessage::Replay>(&message.value); replay && replay->id == id) {
      view->reset();
      view->feedReplay(asText(replay->data));
      ++replays;
    } else if (const auto* started = std::get_if<HostMessage::Started>(&message.value)) {
      startedPid = started->info.pid;
    }
  }

  bool waitForScreen(const std::string& text) {
    return runMainLoopUntil([&] { return screenText(*view).find(text) != std::string::npos; });
  }

  Uuid id;
  Gtk::Window window;
  std::shared_ptr<TerminalView> view;
  std::shared_ptr<HostClient> client;
  int replays = 0;
  pid_t startedPid = 0;
};

class TerminalViewHostTest : public ::testing::Test {
 public:
  void SetUp() override {
    writeFile(dir_ / "home/.bash_profile", "PS1='$ '\nunset PROMPT_COMMAND\n");
    host_ =
        std::make_unique<HostProcess>(dir_ / "support", std::map<std::string, std::string>{{"HOME", dir_ / "home"}});
    ASSERT_TRUE(host_->waitUntilListening());
  }

  std::unique_ptr<LinkedView> link(const Uuid& id) {
    return std::make_unique<LinkedView>(host_->socketPath().string(), id);
  }

  void startShell(LinkedView& linked) {
    linked.client->send(ClientMessage::Create{linked.id, dir_.path().string(), {}, {}, true, 100, 30});
    ASSERT_TRUE(runMainLoopUntil([&] { return linked.startedPid != 0; }));
    host_->adopt(linked.startedPid);
    ASSERT_TRUE(linked.waitForScreen("$ "));
  }

  TempDir dir_;
  std::unique_ptr<HostProcess> host_;
};

}  // namespace

TEST_F(TerminalViewHostTest, AShellIsTypedIntoThroughTheView) {
  auto linked = link(Uuid::random());
  startShell(*linked);
  Xdo::type(linked->window, "echo typed-$((6*7))");
  Xdo::key(linked->window, "Return");
  ASSERT_TRUE(linked->waitForScreen("typed-42"));
  const auto shot = saveScreenshot(*linked->view, "host-shell");
  ASSERT_TRUE(shot);
  // Dark glyphs on the light ground: the prompt, the command and its answer.
  EXPECT_GT(countPixels(shot, {0x1e, 0x1e, 0x1e, 255}, 60), 50);
}

// A program that asked the terminal a question hears the live terminal's
// answer once; a later replay of the same output into a fresh view answers
// nothing, and only what is typed after it reaches the program.
TEST_F(TerminalViewHostTest, RepliesToAReplayNeverReachTheSession) {
  const Uuid id = Uuid::random();
  const std::filesystem::path log = dir_ / "log";
  {
    auto live = link(id);
    startShell(*live);
    live->client->send(ClientMessage::Input{id, toBytes("printf '\\033[c'; cat -v > " + log.string() + "\r")});
    // cat reads whole lines: the live answer reaches the log with the Return.
    ASSERT_TRUE(runMainLoopUntil([&] { return screenText(*live->view).find("^[[?") != std::string::npos; }))
        << "the answer is echoed back by the session's terminal";
    Xdo::key(live->window, "Return");
    ASSERT_TRUE(runMainLoopUntil([&] { return readFile(log).find("^[[?") != std::string::npos; }));
  }
  EXPECT_EQ(occurrences(readFile(log), "^[[?"), 1u);

  auto fresh = link(id);
  ASSERT_TRUE(runMainLoopUntil([&] { return fresh->replays == 1 && !fresh->view->replaying(); }));
  Xdo::type(fresh->window, "later");
  Xdo::key(fresh->window, "Return");
  ASSERT_TRUE(runMainLoopUntil([&] { return readFile(log).find("later") != std::string::npos; }));
  const std::string logged = readFile(log);
  EXPECT_EQ(occurrences(logged, "^[[?"), 1u) << logged;
  EXPECT_EQ(logged.substr(logged.find('\n') + 1), "later\n");
  saveScreenshot(*fresh->view, "host-replayed");
}
