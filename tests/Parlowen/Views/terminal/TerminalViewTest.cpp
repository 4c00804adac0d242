// Test label: ui
#include "Views/terminal/TerminalView.h"
#include "Views/terminal/TerminalViewFactory.h"

#include "GuiHarness.h"
#include "MainLoop.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "WidgetSearch.h"
#include "base/LoadedLibrary.h"

#include <gtest/gtest.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <tuple>

namespace {

// A terminal view alone in a window, recording what it sends.
struct TerminalWindow {
  explicit TerminalWindow(TerminalSize grid = {80, 24}) : view(std::make_shared<TerminalView>(grid, 13)) {
    view->onSend = [this](std::string_view bytes) { sent += bytes; };
    view->onResize = [this](TerminalSize size) { resizes.push_back(size); };
    window.set_child(*view);
    showAndWait(window);
  }

  bool waitForSent(std::string_view text) {
    return runMainLoopUntil([&] { return sent.find(text) != std::string::npos; }, std::chrono::seconds(5));
  }

  // Waits until VTE has parsed everything fed so far: it answers a query
  // fed last after all of it.
  void waitUntilParsed() {
    const std::size_t before = sent.size();
    view->feed("\x1b[c");
    ASSERT_TRUE(runMainLoopUntil([&] { return sent.size() > before && sent.back() == 'c'; }));
    sent.resize(before);
  }

  Gtk::Window window;
  std::shared_ptr<TerminalView> view;
  std::string sent;
  std::vector<TerminalSize> resizes;
};

constexpr std::string_view primaryDeviceAttributes = "\x1b[c";
constexpr std::string_view deviceAttributesAnswer = "\x1b[?";

}  // namespace

TEST(TerminalView, TypedKeysAndLiveRepliesReachOnSend) {
  TerminalWindow terminal;
  Xdo::type(terminal.window, "ls -l");
  Xdo::key(terminal.window, "Return");
  ASSERT_TRUE(terminal.waitForSent("ls -l\r")) << terminal.sent;

  terminal.sent.clear();
  terminal.view->feed(primaryDeviceAttributes);
  ASSERT_TRUE(terminal.waitForSent(deviceAttributesAnswer));
  EXPECT_EQ(terminal.sent.back(), 'c');
}

TEST(TerminalView, RepliesToAReplayNeverReachOnSendButLaterOnesDo) {
  TerminalWindow terminal;
  std::string replay;
  while (replay.size() < 2 * 1024 * 1024) {
    replay += "line of agent output \x1b[1mbold\x1b[0m and a query \x1b[c \x1b[6n\r\n";
  }
  replay += "\x1b]8;;https://example.com/an-open-osc-that-never-ends";
  terminal.view->feedReplay(replay);
  EXPECT_TRUE(terminal.view->replaying());
  ASSERT_TRUE(runMainLoopUntil([&] { return !terminal.view->replaying(); }, std::chrono::seconds(30)));

  // VTE answers in the order it parses: an answer to the replay's queries
  // would come before this one.
  terminal.view->feed(primaryDeviceAttributes);
  EXPECT_TRUE(runMainLoopUntil([&] { return terminal.sent.ends_with('c'); }, std::chrono::seconds(5)));
  EXPECT_TRUE(terminal.sent.starts_with(deviceAttributesAnswer)) << terminal.sent;
  EXPECT_EQ(std::count(terminal.sent.begin(), terminal.sent.end(), '\x1b'), 1) << "answers to the replay went out";
  Xdo::type(terminal.window, "x");
  EXPECT_TRUE(terminal.waitForSent("x"));
}

// The tracker reads the modes VTE keeps itself; VTE reports them through
// DECRQM, so both must agree after any stream.
TEST(TerminalView, InputModesMatchTheTerminalsOwnOnRandomStreams) {
  TerminalWindow terminal;
  // VTE answers 1015 (urxvt encoding) as permanently reset: it does not know it.
  const std::vector<int> modes{9, 1000, 1002, 1003, 1006, 2004, 1049, 47, 1047};
  const std::vector<std::string> pieces{
      "\x1b[?1000h",
      "\x1b[?1000l",
      "\x1b[?1002h",
      "\x1b[?1002l",
      "\x1b[?1003h",
      "\x1b[?1003l",
      "\x1b[?9h",
      "\x1b[?9l",
      "\x1b[?1006h",
      "\x1b[?1006l",
      "\x1b[?1015h",
      "\x1b[?1015l",
      "\x1b[?2004h",
      "\x1b[?2004l",
      "\x1b[?1049h",
      "\x1b[?1049l",
      "\x1b[?47h",
      "\x1b[?1047l",
      "\x1b[?1000;1006h",
      "\x1b[?1003;2004l",
      "\x1b"
      "c",
      "\x1b[!p",
      "text ",
      "\r\n",
      "\x1b[1;31m",
      "\x1b[?10",
      "00h",
      "\x1b]0;title\x07",
      "\x1b[?1000\n;1002h",
      "\x18",
      "\xc2\x9b?1002h",
      "\x1b[?1000$p",
  };
  std::mt19937 random(20261212);
  for (int round = 0; round < 40; ++round) {
    std::string stream;
    for (int i = 0; i < 12; ++i) stream += pieces[random() % pieces.size()];
    stream += "\x18";  // ends a piece cut in two
    terminal.view->feed(stream);
    terminal.sent.clear();
    std::string queries;
    for (const int mode : modes) queries += "\x1b[?" + std::to_string(mode) + "$p";
    terminal.view->feed(queries);
    ASSERT_TRUE(terminal.waitForSent("\x1b[?1047;")) << "round " << round;
    ASSERT_TRUE(runMainLoopUntil([&] { return terminal.sent.ends_with("$y"); }));
    for (const int mode : modes) {
      const std::string prefix = "\x1b[?" + std::to_string(mode) + ";";
      const std::size_t at = terminal.sent.rfind(prefix);  // the stream may ask too
      ASSERT_NE(at, std::string::npos) << mode;
      const char answer = terminal.sent[at + prefix.size()];
      SCOPED_TRACE("round " + std::to_string(round) + ", mode " + std::to_string(mode) + ", stream " +
                   ::testing::PrintToString(stream));
      EXPECT_EQ(answer == '1', terminal.view->inputModes().privateMode(mode)) << "VTE answered " << answer;
    }
  }
}

TEST(TerminalView, ToldOfEveryGridChange) {
  TerminalWindow terminal({80, 24});
  terminal.resizes.clear();
  terminal.view->resize({100, 30});
  ASSERT_EQ(terminal.resizes, (std::vector<TerminalSize>{{100, 30}}));
  terminal.view->resize({100, 30});
  EXPECT_EQ(terminal.resizes.size(), 1u) << "an unchanged grid is not a change";

  // More room gives VTE more cells once it is laid out.
  waitForFrames(terminal.window, 3);
  const TerminalSize laidOut = terminal.view->size();
  terminal.resizes.clear();
  const int cellWidth = static_cast<int>(vte_terminal_get_char_width(terminal.view->terminal()));
  terminal.view->set_size_request(terminal.view->get_width() + 20 * cellWidth, terminal.view->get_height());
  ASSERT_TRUE(runMainLoopUntil([&] { return !terminal.resizes.empty(); }));
  EXPECT_EQ(terminal.resizes.back().cols, laidOut.cols + 20);
  EXPECT_EQ(terminal.resizes.back(), terminal.view->size());

  // A bigger font fits fewer cells in the same window.
  const TerminalSize before = terminal.view->size();
  terminal.view->setFontSize(20);
  ASSERT_TRUE(runMainLoopUntil([&] { return terminal.view->size().cols < before.cols; }));
  EXPECT_EQ(terminal.resizes.back(), terminal.view->size());
}

TEST(TerminalView, PastesForTheStoreAndFromTheClipboard) {
  TerminalWindow terminal;
  terminal.view->paste("ls", false);
  EXPECT_EQ(terminal.sent, "ls");
  terminal.sent.clear();
  terminal.view->paste("ls", true);
  EXPECT_EQ(terminal.sent, "\x1b[200~ls\x1b[201~");

  terminal.sent.clear();
  terminal.view->get_clipboard()->set_text("echo one\necho two");
  Xdo::key(terminal.window, "ctrl+shift+v");
  ASSERT_TRUE(terminal.waitForSent("two"));
  EXPECT_EQ(terminal.sent, "echo one\recho two");

  // Once the program asks for bracketed paste, the clipboard comes bracketed,
  // and text in it cannot close the bracket early.
  terminal.view->feed("\x1b[?2004h");
  terminal.sent.clear();
  terminal.view->get_clipboard()->set_text("x\x1b[201~y");
  Xdo::key(terminal.window, "shift+Insert");
  ASSERT_TRUE(terminal.waitForSent("\x1b[201~"));
  // VTE pastes the selection itself and shows the ESC as a symbol (U+241B).
  ASSERT_TRUE(terminal.sent.starts_with("\x1b[200~"));
  const std::string_view inside = std::string_view(terminal.sent).substr(6, terminal.sent.size() - 12);
  EXPECT_EQ(inside.find('\x1b'), std::string_view::npos) << ::testing::PrintToString(terminal.sent);
  EXPECT_NE(inside.find("[201~y"), std::string_view::npos);
}

TEST(TerminalView, CopiesTheSelectionWithCtrlShiftC) {
  TerminalWindow terminal;
  terminal.view->feed("copy me please");
  terminal.waitUntilParsed();
  vte_terminal_select_all(terminal.view->terminal());
  Xdo::key(terminal.window, "ctrl+shift+c");
  std::string copied;
  terminal.view->get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
    copied = terminal.view->get_clipboard()->read_text_finish(result);
  });
  ASSERT_TRUE(runMainLoopUntil([&] { return !copied.empty(); }));
  EXPECT_NE(copied.find("copy me please"), std::string::npos) << copied;
  EXPECT_EQ(terminal.sent, "") << "the shortcut is not typed into the session";
}

namespace {

// The item of the open menu `menu` whose label reads `title`.
Gtk::Widget* menuItem(Gtk::Widget& menu, const std::string& title) {
  Gtk::Label* label = findLabel(menu, title);
  if (label == nullptr) return nullptr;
  for (Gtk::Widget* widget = label; widget != nullptr; widget = widget->get_parent()) {
    if (std::string(G_OBJECT_TYPE_NAME(widget->gobj())) == "GtkModelButton") return widget;
  }
  return nullptr;
}

}  // namespace

// A right click opens Copy, Paste and Select All, as a desktop terminal
// does: Copy only with a selection, each item what its key does. A program
// that asked for the mouse gets the right button; Shift+right-click still
// opens the menu.
TEST(TerminalView, RightClickMenuCopiesPastesAndSelectsAll) {
  TerminalWindow terminal;
  terminal.view->feed("copy me please");
  terminal.waitUntilParsed();
  const auto openMenu = [&](const char* modifiers) -> Gtk::Widget* {
    Xdo::click(*terminal.view, 40, 10, 3, modifiers);
    Gtk::Widget* menu = nullptr;
    EXPECT_TRUE(runMainLoopUntil([&] { return (menu = terminal.view->openMenu()) != nullptr && menu->get_mapped(); }));
    if (menu != nullptr) waitForFrames(*menu);
    return menu;
  };
  const auto choose = [&](Gtk::Widget* menu, const std::string& title) {
    ASSERT_NE(menu, nullptr);
    Gtk::Widget* item = menuItem(*menu, title);
    ASSERT_NE(item, nullptr) << title;
    Xdo::click(*item, item->get_width() / 2.0, item->get_height() / 2.0, 1);
    ASSERT_TRUE(runMainLoopUntil([&] { return terminal.view->openMenu() == nullptr; }));
    waitUntilIdle();
  };

  Gtk::Widget* menu = openMenu("");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu),
            (std::vector<std::string>{"Copy", "Shift+Ctrl+C", "Paste", "Shift+Ctrl+V", "Select All", "Shift+Ctrl+A"}));
  ASSERT_NE(menuItem(*menu, "Copy"), nullptr);
  EXPECT_FALSE(menuItem(*menu, "Copy")->is_sensitive()) << "nothing is selected";
  EXPECT_TRUE(menuItem(*menu, "Paste")->is_sensitive());
  saveScreenshot(*menu, "terminal-menu-no-selection");
  choose(menu, "Select All");
  EXPECT_TRUE(vte_terminal_get_has_selection(terminal.view->terminal()));

  menu = openMenu("");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menuItem(*menu, "Copy")->is_sensitive());
  saveScreenshot(terminal.window, "terminal-menu");
  terminal.view->get_clipboard()->set_text("");
  choose(menu, "Copy");
  std::string copied;
  terminal.view->get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
    copied = terminal.view->get_clipboard()->read_text_finish(result);
  });
  ASSERT_TRUE(runMainLoopUntil([&] { return !copied.empty(); }));
  EXPECT_NE(copied.find("copy me please"), std::string::npos) << copied;

  terminal.view->get_clipboard()->set_text("echo pasted");
  choose(openMenu(""), "Paste");
  EXPECT_TRUE(terminal.waitForSent("echo pasted")) << terminal.sent;

  // A program that reads the mouse gets the plain right click.
  terminal.view->feed("\x1b[?1000h\x1b[?1006h");
  terminal.waitUntilParsed();
  terminal.sent.clear();
  Xdo::click(*terminal.view, 40, 10, 3);
  EXPECT_TRUE(terminal.waitForSent("\x1b[<2;")) << ::testing::PrintToString(terminal.sent);
  EXPECT_EQ(terminal.view->openMenu(), nullptr);
  menu = openMenu("shift");
  EXPECT_NE(menu, nullptr);
  if (menu != nullptr) Xdo::key(terminal.window, "Escape");
}

TEST(TerminalView, CtrlClickOpensWebLinks) {
  TerminalWindow terminal;
  std::vector<std::string> opened;
  terminal.view->onOpenLink = [&](const std::string& uri) { opened.push_back(uri); };
  terminal.view->feed("see https://example.com/a/b?c=1 here\r\n");
  terminal.view->feed("\x1b]8;;https://example.org/osc\x1b\\labelled\x1b]8;;\x1b\\\r\n");
  terminal.view->feed("\x1b]8;;file:///etc/passwd\x1b\\a file\x1b]8;;\x1b\\\r\n");
  terminal.waitUntilParsed();
  const double cellWidth = static_cast<double>(vte_terminal_get_char_width(terminal.view->terminal()));
  const double cellHeight = static_cast<double>(vte_terminal_get_char_height(terminal.view->terminal()));
  auto cell = [&](int column, int row) { return std::pair{(column + 0.5) * cellWidth, (row + 0.5) * cellHeight}; };

  auto [x, y] = cell(10, 0);
  Xdo::click(*terminal.view, x, y, 1);
  EXPECT_TRUE(opened.empty()) << "a plain click selects, it opens nothing";
  Xdo::click(*terminal.view, x, y, 1, "ctrl");
  std::tie(x, y) = cell(2, 1);
  Xdo::click(*terminal.view, x, y, 1, "ctrl");
  std::tie(x, y) = cell(2, 2);
  Xdo::click(*terminal.view, x, y, 1, "ctrl");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a/b?c=1", "https://example.org/osc"}));
  EXPECT_EQ(terminal.sent, "");
}

TEST(TerminalView, HandEditedSettingsStayInBounds) {
  TerminalView view({80, 24}, 300);
  EXPECT_EQ(view.fontSize(), 28);
  view.setFontSize(2);
  EXPECT_EQ(view.fontSize(), 9);
  view.setFontSize(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(view.fontSize(), 13);
  view.setFontSize(std::numeric_limits<double>::infinity());
  EXPECT_EQ(view.fontSize(), 13);
  view.setScrollSpeed(1e9);
  EXPECT_EQ(view.scrollSpeed(), 10);
  view.setScrollSpeed(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(view.scrollSpeed(), 1);
  view.setScrollSensitivity(0);
  EXPECT_EQ(view.scrollSensitivity(), 0.05);
  view.resize({0, -5});
  EXPECT_EQ(view.size(), (TerminalSize{1, 1}));
}

TEST(TerminalView, DrawsWhatIsFedInTheAppearancesColours) {
  TerminalWindow terminal({40, 8});
  terminal.view->feed("\x1b[41m          \x1b[0m plain\r\n\x1b[1;34mblue bold\x1b[0m");
  terminal.waitUntilParsed();
  const auto shot = saveScreenshot(*terminal.view, "terminal-view");
  ASSERT_TRUE(shot);
  const double cellWidth = static_cast<double>(vte_terminal_get_char_width(terminal.view->terminal()));
  const double cellHeight = static_cast<double>(vte_terminal_get_char_height(terminal.view->terminal()));
  // The red cells, then the light background to the right and below.
  const Rgba red = pixelAt(shot, static_cast<int>(3 * cellWidth), static_cast<int>(cellHeight / 2));
  EXPECT_GT(red.red, 150);
  EXPECT_LT(red.green, 80);
  EXPECT_TRUE(
      near(pixelAt(shot, static_cast<int>(35 * cellWidth), static_cast<int>(5 * cellHeight)), {255, 255, 255, 255}));
  EXPECT_GT(countPixels(shot, {255, 255, 255, 255}), shot->get_width() * shot->get_height() / 2);
}

namespace {

std::pair<double, double> cellCentre(TerminalView& view, int column, int row) {
  const double cellWidth = static_cast<double>(vte_terminal_get_char_width(view.terminal()));
  const double cellHeight = static_cast<double>(vte_terminal_get_char_height(view.terminal()));
  return {(column + 0.5) * cellWidth, (row + 0.5) * cellHeight};
}

double scrollPosition(TerminalView& view) {
  return gtk_adjustment_get_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view.terminal())));
}

// `count` copies of `report` and nothing else.
bool onlyReports(const std::string& sent, const std::string& report) {
  if (sent.empty() || sent.size() % report.size() != 0) return false;
  for (std::size_t at = 0; at < sent.size(); at += report.size()) {
    if (sent.compare(at, report.size(), report) != 0) return false;
  }
  return true;
}

}  // namespace

TEST(TerminalView, TheWheelReportsOverAnAgentThatAskedForTheMouse) {
  TerminalWindow agent;
  agent.view->setIsAgent(true);
  agent.view->feed("\x1b[?1049h\x1b[?1000h\x1b[?1006h");
  agent.waitUntilParsed();
  const auto [x, y] = cellCentre(*agent.view, 5, 3);

  Xdo::wheel(*agent.view, x, y, true, 1);
  EXPECT_TRUE(onlyReports(agent.sent, "\x1b[<64;6;4M")) << ::testing::PrintToString(agent.sent);
  agent.sent.clear();
  Xdo::wheel(*agent.view, x, y, false, 3);
  EXPECT_TRUE(onlyReports(agent.sent, "\x1b[<65;6;4M")) << ::testing::PrintToString(agent.sent);

  // Alt, and Shift unless the program captures it, keep the wheel for the
  // terminal: no report at all, neither the view's nor VTE's own. A plain
  // notch after them shows when they have all been handled.
  for (const std::string modifier : {"alt", "shift", "alt+shift"}) {
    SCOPED_TRACE(modifier);
    agent.sent.clear();
    Xdo::wheel(*agent.view, x, y, true, 3, modifier);
    Xdo::wheel(*agent.view, x, y, false, 1);
    ASSERT_TRUE(agent.waitForSent("\x1b[<65;6;4M"));
    EXPECT_TRUE(onlyReports(agent.sent, "\x1b[<65;6;4M")) << ::testing::PrintToString(agent.sent);
  }
  agent.view->setScrollSpeed(5);
  agent.view->feed("\x1b[>1s");
  agent.sent.clear();
  Xdo::wheel(*agent.view, x, y, true, 2, "shift");
  EXPECT_TRUE(onlyReports(agent.sent, "\x1b[<68;6;4M")) << ::testing::PrintToString(agent.sent);
  // Five lines a notch; the acceleration may let one report stand for more.
  EXPECT_GT(agent.sent.size(), 4 * std::string("\x1b[<68;6;4M").size());

  agent.sent.clear();
  Xdo::wheel(*agent.view, x, y, true, 2, "alt+shift");
  Xdo::wheel(*agent.view, x, y, false, 1);
  ASSERT_TRUE(agent.waitForSent("\x1b[<65;6;4M"));
  EXPECT_TRUE(onlyReports(agent.sent, "\x1b[<65;6;4M"))
      << "Alt still keeps it: " << ::testing::PrintToString(agent.sent);

  // The same program in a plain terminal session: VTE's own reports alone.
  agent.sent.clear();
  agent.view->setIsAgent(false);
  Xdo::wheel(*agent.view, x, y, true, 2);
  EXPECT_EQ(agent.sent, "\x1b[<64;6;4M\x1b[<64;6;4M");
}

namespace {

// The cell, 1-based {column, row}, that the first SGR mouse report in `sent`
// names with button code `button`.
std::optional<std::pair<int, int>> reportedCell(const std::string& sent, int button) {
  const std::regex report("\x1b\\[<" + std::to_string(button) + ";(\\d+);(\\d+)[Mm]");
  std::smatch match;
  if (!std::regex_search(sent, match, report)) return std::nullopt;
  return std::pair{std::stoi(match[1]), std::stoi(match[2])};
}

}  // namespace

// The terminal's grid starts inside its padding, so the first pixels of a
// row or column belong to the cell before it. The view's wheel reports must
// name the cell the terminal itself names for a click at the same point.
TEST(TerminalView, TheWheelReportsTheCellTheTerminalReportsForAClickThere) {
  TerminalWindow agent;
  agent.view->setIsAgent(true);
  agent.view->feed("\x1b[?1049h\x1b[?1000h\x1b[?1006h");
  agent.waitUntilParsed();
  const int cellWidth = static_cast<int>(vte_terminal_get_char_width(agent.view->terminal()));
  const int cellHeight = static_cast<int>(vte_terminal_get_char_height(agent.view->terminal()));
  const int right = agent.view->get_width() - 1;
  const int bottom = agent.view->get_height() - 1;
  // Points at the edges of cells, far apart one after the other so that no
  // two clicks make a double click.
  const std::pair<int, int> points[] = {
      {0, 0},
      {5 * cellWidth, 3 * cellHeight},
      {40 * cellWidth + 1, 12 * cellHeight + 1},
      {5 * cellWidth + 2, 3 * cellHeight + 2},
      {40 * cellWidth - 1, 12 * cellHeight - 1},
      {1, 1},
      {20 * cellWidth + cellWidth / 2, 20 * cellHeight},
      {60 * cellWidth + 1, 6 * cellHeight + cellHeight / 2},
      {right, bottom},
  };
  for (const auto& [x, y] : points) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    agent.sent.clear();
    Xdo::click(*agent.view, x, y, 1);
    ASSERT_TRUE(agent.waitForSent("m")) << ::testing::PrintToString(agent.sent);
    const auto clicked = reportedCell(agent.sent, 0);
    agent.sent.clear();
    Xdo::wheel(*agent.view, x, y, false, 1);
    ASSERT_TRUE(agent.waitForSent("M")) << ::testing::PrintToString(agent.sent);
    const auto wheeled = reportedCell(agent.sent, 65);
    ASSERT_TRUE(clicked && wheeled) << ::testing::PrintToString(agent.sent);
    EXPECT_EQ(*wheeled, *clicked);
  }
}

TEST(TerminalView, TheWheelScrollsAPlainTerminalsScrollback) {
  // One window at a time: the wheel goes to the window on top.
  for (const bool isAgent : {false, true}) {
    SCOPED_TRACE(isAgent ? "an agent that did not ask for the mouse" : "a plain terminal");
    TerminalWindow terminal;
    terminal.view->setIsAgent(isAgent);
    for (int i = 0; i < 300; ++i) terminal.view->feed("line " + std::to_string(i) + "\r\n");
    terminal.waitUntilParsed();
    waitForFrames(terminal.window);
    const double bottom = scrollPosition(*terminal.view);
    const auto [x, y] = cellCentre(*terminal.view, 5, 5);
    Xdo::wheel(*terminal.view, x, y, true, 2);
    EXPECT_TRUE(runMainLoopUntil([&] { return scrollPosition(*terminal.view) < bottom; }));
    EXPECT_EQ(terminal.sent, "");
    saveScreenshot(*terminal.view, isAgent ? "scrolled-agent" : "scrolled-terminal");
  }
}

TEST(TerminalView, TheScrollSpeedScalesTheScrollback) {
  auto linesForOneNotch = [](double sensitivity) {
    TerminalWindow terminal;
    terminal.view->setScrollSensitivity(sensitivity);
    for (int i = 0; i < 300; ++i) terminal.view->feed("line " + std::to_string(i) + "\r\n");
    terminal.waitUntilParsed();
    waitForFrames(terminal.window);
    const double bottom = scrollPosition(*terminal.view);
    const auto [x, y] = cellCentre(*terminal.view, 5, 5);
    Xdo::wheel(*terminal.view, x, y, true, 1);
    runMainLoopUntil([&] { return scrollPosition(*terminal.view) != bottom; }, std::chrono::seconds(2));
    waitUntilIdle();
    return bottom - scrollPosition(*terminal.view);
  };
  const double normal = linesForOneNotch(1);
  ASSERT_GT(normal, 0);
  EXPECT_DOUBLE_EQ(linesForOneNotch(2), 2 * normal);
  EXPECT_DOUBLE_EQ(linesForOneNotch(0.5), std::trunc(0.5 * normal));
}

TEST(TerminalViewFactory, MakesViewsOfTheGivenGridAndFont) {
  TerminalViewFactory factory;
  const std::shared_ptr<SessionTerminal> terminal = factory.make({120, 40}, 15);
  auto* view = dynamic_cast<TerminalView*>(terminal.get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->size(), (TerminalSize{120, 40}));
  EXPECT_EQ(view->fontSize(), 15);
  EXPECT_FALSE(view->inWindow());
  EXPECT_FALSE(view->replaying());
}

TEST(TerminalView, MiddleClickPastesTheSelectionAndProgramsCannotSetTheClipboard) {
  TerminalWindow terminal;
  terminal.view->get_clipboard()->set_text("untouched");
  // OSC 52 asks the terminal to put "pwned" on the clipboard.
  terminal.view->feed("\x1b]52;c;cHduZWQ=\x07selected words");
  terminal.waitUntilParsed();
  vte_terminal_select_all(terminal.view->terminal());
  waitForFrames(terminal.window);
  const auto [x, y] = cellCentre(*terminal.view, 3, 3);
  Xdo::click(*terminal.view, x, y, 2);
  ASSERT_TRUE(terminal.waitForSent("selected words")) << ::testing::PrintToString(terminal.sent);

  std::string clipboard;
  terminal.view->get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
    clipboard = terminal.view->get_clipboard()->read_text_finish(result);
  });
  ASSERT_TRUE(runMainLoopUntil([&] { return !clipboard.empty(); }));
  EXPECT_EQ(clipboard, "untouched");
}

TEST(TerminalView, DefaultColoursFollowTheAppearance) {
  HeldAppearance appearance;
  TerminalWindow terminal({40, 8});
  terminal.view->feed("dark or light");
  terminal.waitUntilParsed();
  auto background = [&](const std::string& name) {
    const auto shot = saveScreenshot(*terminal.view, name);
    return pixelAt(shot, shot->get_width() - 5, shot->get_height() - 5);
  };
  EXPECT_EQ(background("terminal-light"), (Rgba{255, 255, 255, 255}));
  appearance.setDark(true);
  EXPECT_EQ(background("terminal-dark"), (Rgba{0x1e, 0x1e, 0x1e, 255}));
  appearance.setTheme("HighContrastInverse");
  EXPECT_EQ(background("terminal-high-contrast-dark"), (Rgba{0, 0, 0, 255}));
}

TEST(TerminalView, AMiddleClickPasteCannotEndItsBracketEarly) {
  TerminalWindow terminal;
  terminal.view->feed("\x1b[?2004h");
  terminal.waitUntilParsed();
  terminal.view->get_primary_clipboard()->set_text("x\x1b[201~y");
  const auto [x, y] = cellCentre(*terminal.view, 3, 3);
  Xdo::click(*terminal.view, x, y, 2);
  ASSERT_TRUE(terminal.waitForSent("y")) << ::testing::PrintToString(terminal.sent);
  ASSERT_TRUE(runMainLoopUntil([&] { return terminal.sent.ends_with("\x1b[201~"); }));
  // VTE pastes the selection itself and shows the ESC as a symbol (U+241B).
  ASSERT_TRUE(terminal.sent.starts_with("\x1b[200~"));
  const std::string_view inside = std::string_view(terminal.sent).substr(6, terminal.sent.size() - 12);
  EXPECT_EQ(inside.find('\x1b'), std::string_view::npos) << ::testing::PrintToString(terminal.sent);
  EXPECT_NE(inside.find("[201~y"), std::string_view::npos);
}

// Run by WithoutVteEachViewSaysWhyInItsPlace in a process of its own whose
// libraries are opened from an empty folder (LoadedLibrary).
TEST(TerminalView, DISABLED_WithoutVteEachViewSaysWhyAndTakesNothingIn) {
  if (std::getenv(LoadedLibrary::folderVariable) == nullptr) {
    GTEST_SKIP() << "run by WithoutVteEachViewSaysWhyInItsPlace";
  }
  TerminalWindow first({100, 30});
  TerminalWindow second;
  for (TerminalWindow* terminal : {&first, &second}) {
    EXPECT_EQ(terminal->view->terminal(), nullptr);
    const std::vector<std::string> shown = labelsOf(*terminal->view);
    ASSERT_EQ(shown.size(), 3u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0], TerminalUnavailable::title);
    EXPECT_EQ(shown[1], TerminalUnavailable::explanation);
    EXPECT_TRUE(shown[2].starts_with("Couldn't load libvte-2.91-gtk4.so.0: ")) << shown[2];
    EXPECT_TRUE(shown[2].ends_with("libvte-2.91-gtk4.so.0: cannot open shared object file: No such file or directory"))
        << shown[2];
  }
  // VTE was tried once, for the first view: the log tells why once.
  const auto& logged = loggedMessages();
  EXPECT_EQ(
      std::count_if(logged.begin(), logged.end(),
                    [](const std::string& line) { return line.find("libvte-2.91-gtk4.so.0") != std::string::npos; }),
      1)
      << ::testing::PrintToString(logged);

  // The grid and font asked for are kept, within their bounds, as the store
  // reads them back; none of it reaches the host as a resize.
  EXPECT_EQ(first.view->size(), (TerminalSize{100, 30}));
  EXPECT_EQ(second.view->size(), (TerminalSize{80, 24}));
  first.view->resize({50, 10});
  first.view->setFontSize(100);
  EXPECT_EQ(first.view->size(), (TerminalSize{50, 10}));
  EXPECT_EQ(first.view->fontSize(), 28);
  EXPECT_TRUE(first.resizes.empty());

  // The reason takes the keyboard, unselected; what a terminal would answer
  // or send (a query fed, keys, pastes) goes nowhere.
  first.view->focus();
  waitUntilIdle();
  auto& reason = dynamic_cast<Gtk::Label&>(first.view->terminalWidget());
  EXPECT_TRUE(reason.is_focus());
  int start = 0, end = 0;
  EXPECT_FALSE(reason.get_selection_bounds(start, end));
  first.view->feed(primaryDeviceAttributes);
  first.view->get_clipboard()->set_text("pasted");
  Xdo::type(first.window, "ls");
  Xdo::key(first.window, "ctrl+shift+v");
  first.view->pasteClipboard();
  first.view->selectAll();
  first.view->copy();
  waitUntilIdle();
  EXPECT_EQ(first.sent, "");
  saveScreenshot(first.window, "terminal-view-without-vte");
}

// A VTE that cannot be loaded ends nothing: every view says why in its
// place. Fault: the first view ended the process.
TEST(TerminalView, WithoutVteEachViewSaysWhyInItsPlace) {
  const TempDir noLibraries;
  const ProcessResult run =
      runProcess({"/usr/bin/env", std::string(LoadedLibrary::folderVariable) + "=" + noLibraries.path().string(),
                  std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                  "--gtest_filter=TerminalView.DISABLED_WithoutVteEachViewSaysWhyAndTakesNothingIn"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
}
