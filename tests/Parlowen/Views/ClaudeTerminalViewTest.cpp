// Test label: ui
#include "Views/ClaudeTerminalView.h"

#include "GuiHarness.h"
#include "MainLoop.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <memory>
#include <random>

namespace {

// A terminal view alone in a window, recording what it sends.
struct TerminalWindow {
  // The callbacks are installed before the window is shown, so a resize reported during the first
  // layout is already recorded in `resizes`.
  explicit TerminalWindow(TerminalSize grid = {80, 24})
      : view(std::make_shared<ClaudeTerminalView>(grid, 13)) {
    // Bytes are appended, so `sent` keeps everything in order until a test clears it.
    view->onSend = [this](std::string_view bytes) { sent += bytes; };
    view->onResize = [this](TerminalSize size) { resizes.push_back(size); };
    window.set_child(*view);
    showAndWait(window);
  }

  // Spins the main loop for up to five seconds until `text` appears anywhere in `sent`; returns
  // false on timeout.
  bool waitForSent(std::string_view text) {
    return runMainLoopUntil([&] { return sent.find(text) != std::string::npos; }, std::chrono::seconds(5));
  }

  Gtk::Window window;
  std::shared_ptr<ClaudeTerminalView> view;
  std::string sent;
  std::vector<TerminalSize> resizes;
};

constexpr std::string_view primaryDeviceAttributes = "\x1b[c";
// The parameters after this prefix vary, so tests match only the prefix and then check the final
// 'c'.
constexpr std::string_view deviceAttributesAnswer = "\x1b[?";

}  // namespace

TEST(ClaudeTerminalView, TypedKeysAndLiveRepliesReachOnSend) {
  TerminalWindow terminal;
  Xdo::type(terminal.window, "ls -l");
  Xdo::key(terminal.window, "Return");
  // Return arrives as a carriage return, so the typed line ends in "\r".
  ASSERT_TRUE(terminal.waitForSent("ls -l\r")) << terminal.sent;

  // Cleared so the reply found next cannot come from the typed text.
  terminal.sent.clear();
  terminal.view->feed(primaryDeviceAttributes);
  ASSERT_TRUE(terminal.waitForSent(deviceAttributesAnswer));
  // The last byte is 'c', so the reply was complete and nothing followed it.
  EXPECT_EQ(terminal.sent.back(), 'c');
}

TEST(ClaudeTerminalView, RepliesToAReplayNeverReachOnSendButLaterOnesDo) {
  TerminalWindow terminal;
  std::string replay;
  // About two mebibytes, with a device-attributes query and a cursor-position query on every line,
  // so a replay that leaked replies would fill `sent`.
  while (replay.size() < 2 * 1024 * 1024) {
    replay += "line of agent output \x1b[1mbold\x1b[0m and a query \x1b[c \x1b[6n\r\n";
  }
  // The replay ends inside an unterminated OSC, leaving the parser mid-sequence; live feeds
  // afterwards must still be answered.
  replay += "\x1b]8;;https://example.com/an-open-osc-that-never-ends";
  terminal.view->feedReplay(replay);
  // Replay is still running right after the call, so it is processed over later main-loop turns.
  EXPECT_TRUE(terminal.view->replaying());
  ASSERT_TRUE(runMainLoopUntil([&] { return !terminal.view->replaying(); }, std::chrono::seconds(30)));
  // Gives any late reply time to arrive before asserting that none was sent.
  settle(200);
  EXPECT_EQ(terminal.sent, "");

  terminal.view->feed(primaryDeviceAttributes);
  EXPECT_TRUE(terminal.waitForSent(deviceAttributesAnswer));
  Xdo::type(terminal.window, "x");
  EXPECT_TRUE(terminal.waitForSent("x"));
}

// The tracker reads the modes VTE keeps itself; VTE reports them through
// DECRQM, so both must agree after any stream.
TEST(ClaudeTerminalView, InputModesMatchTheTerminalsOwnOnRandomStreams) {
  TerminalWindow terminal;
  // VTE answers 1015 (urxvt encoding) as permanently reset: it does not know it.
  const std::vector<int> modes{9, 1000, 1002, 1003, 1006, 2004, 1049, 47, 1047};
  // Includes split sequences, combined parameters, an 8-bit CSI, CAN, full and soft resets, and a
  // DECRQM query, so any mode can end up set or reset, and a sequence can straddle two pieces.
  const std::vector<std::string> pieces{
      "\x1b[?1000h", "\x1b[?1000l", "\x1b[?1002h", "\x1b[?1002l", "\x1b[?1003h", "\x1b[?1003l",
      "\x1b[?9h",    "\x1b[?9l",    "\x1b[?1006h", "\x1b[?1006l", "\x1b[?1015h", "\x1b[?1015l",
      "\x1b[?2004h", "\x1b[?2004l", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h",   "\x1b[?1047l",
      "\x1b[?1000;1006h", "\x1b[?1003;2004l", "\x1b" "c", "\x1b[!p", "text ", "\r\n", "\x1b[1;31m",
      "\x1b[?10", "00h", "\x1b]0;title\x07", "\x1b[?1000\n;1002h", "\x18", "\xc2\x9b?1002h", "\x1b[?1000$p",
  };
  // A fixed seed makes every round's stream reproducible; the failing stream is also printed.
  std::mt19937 random(20261212);
  for (int round = 0; round < 40; ++round) {
    std::string stream;
    for (int i = 0; i < 12; ++i) stream += pieces[random() % pieces.size()];
    stream += "\x18";  // ends a piece cut in two
    terminal.view->feed(stream);
    terminal.sent.clear();
    std::string queries;
    // One DECRQM query per mode; each reply has the form ESC [ ? mode ; value $y.
    for (const int mode : modes) queries += "\x1b[?" + std::to_string(mode) + "$p";
    terminal.view->feed(queries);
    // 1047 is queried last, so its reply shows that the batch has been reached; the wait for "$y"
    // then makes sure that reply is complete.
    ASSERT_TRUE(terminal.waitForSent("\x1b[?1047;")) << "round " << round;
    ASSERT_TRUE(runMainLoopUntil([&] { return terminal.sent.ends_with("$y"); }));
    for (const int mode : modes) {
      const std::string prefix = "\x1b[?" + std::to_string(mode) + ";";
      const std::size_t at = terminal.sent.rfind(prefix);  // the stream may ask too
      ASSERT_NE(at, std::string::npos) << mode;
      // The digit after the semicolon: '1' means set, and any other value counts as not set.
      const char answer = terminal.sent[at + prefix.size()];
      SCOPED_TRACE("round " + std::to_string(round) + ", mode " + std::to_string(mode) + ", stream " +
                   ::testing::PrintToString(stream));
      EXPECT_EQ(answer == '1', terminal.view->inputModes().privateMode(mode)) << "VTE answered " << answer;
    }
  }
}
