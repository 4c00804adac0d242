// Test label: tabsview
// The worktree prompt under a list header: what it explains, which names
// start a session and how, that one Return starts one session, and that
// every way of closing it forgets the project and the typed name.
#include "../WindowFixture.h"

#include "TextContrast.h"
#include "Views/list/WorktreePromptSlot.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <memory>
#include <vector>

namespace {

// One start the prompt asked for: the branch name it passed on and whether the terminal button,
// not the agent button, chose it. The defaulted equality lets a test compare the whole list of
// calls at once.
struct Call {
  std::string branch;
  bool terminal;
  bool operator==(const Call&) const = default;
};

class WorktreePromptTest : public testing::Test {
 protected:
  // The header is given a fixed height of 36 and shown before any prompt opens, so each prompt has
  // a mapped widget to hang below.
  void SetUp() override {
    window.set_default_size(420, 320);
    header.set_size_request(-1, 36);
    header.append(title);
    column.append(header);
    window.set_child(column);
    showAndWait(window);
  }

  void TearDown() override {
    // The prompt is parented to the header, so it is detached while the header still exists,
    // before the window goes.
    closePrompt();
    window.destroy();
    waitUntilIdle();
  }

  WorktreePrompt& openPrompt(const Repo& repo = Repo{"/src/app", "app", 0}) {
    // Any earlier prompt is dropped first, so each opening starts from a new prompt with an empty
    // field.
    closePrompt();
    // The callback only records the start in calls, so a test can check what would have been
    // started and how many times.
    prompt = std::make_unique<WorktreePrompt>(repo, [this](const std::string& branch, bool terminal) {
      calls.push_back({branch, terminal});
    });
    prompt->set_parent(header);
    prompt->set_position(Gtk::PositionType::BOTTOM);
    prompt->popup();
    // Waits until the popover is mapped and on screen, because the real X input that follows would
    // otherwise miss it.
    EXPECT_TRUE(runMainLoopUntil([&] { return prompt->get_mapped(); }));
    waitUntilOnScreen(*prompt);
    return *prompt;
  }

  void closePrompt() {
    if (!prompt) return;
    // Detaches the popover from the header before the wrapper is destroyed.
    prompt->unparent();
    prompt.reset();
  }

  void typeInto(WorktreePrompt& shown, const std::string& text) {
    // The field takes the focus first, because the keystrokes are sent to the whole window and
    // land wherever the focus is.
    shown.branchField().grab_focus();
    Xdo::type(window, text);
  }

  Gtk::Window window;
  Gtk::Box column{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box header{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::Label title{"app"};
  std::unique_ptr<WorktreePrompt> prompt;
  std::vector<Call> calls;
};

TEST_F(WorktreePromptTest, ExplainsWhatStartingDoesWithTheProjectsNameEscaped) {
  WorktreePrompt& shown = openPrompt(Repo{"/src/a&b", "a&b <x>", 0});
  EXPECT_EQ(shown.explanation().get_text().raw(),
            "Runs your worktree a&b <x> <branch> function, or git worktree add if you have none, then starts the "
            "session in the new folder.");
  // The markup label must hold the name escaped (a&amp;b, &lt;x&gt;), while the plain text above
  // shows it as written.
  EXPECT_NE(shown.explanation().get_label().raw().find("<tt>worktree a&amp;b &lt;x&gt; &lt;branch&gt;</tt>"),
            std::string::npos);
  EXPECT_EQ(shown.branchField().get_placeholder_text().raw(), "Branch");
  Gtk::Widget& content = *shown.get_child();
  // The content's width plus its start and end margins must add up to WorktreePrompt::width.
  EXPECT_EQ(content.get_width() + content.get_margin_start() + content.get_margin_end(), WorktreePrompt::width);
  saveScreenshot(shown, "worktree-prompt-open");
}

TEST_F(WorktreePromptTest, ExplainsWithTheProjectsControlsMarked) {
  // Here the name holds U+202E and U+200B, and the explanation is expected to show each one as
  // U+FFFD.
  WorktreePrompt& shown = openPrompt(Repo{"/src/app", "shop\u202Egpj.exe\u200B", 0});
  EXPECT_NE(shown.explanation().get_text().raw().find("worktree shop\uFFFDgpj.exe\uFFFD <branch>"), std::string::npos)
      << shown.explanation().get_text().raw();
}

TEST_F(WorktreePromptTest, TrimmedNamesStartTheChosenKindOnceThePromptHasClosed) {
  struct Case {
    std::string typed;
    bool terminalButton;  // else Start Claude
    Call expected;
  };
  // One case has spaces on both sides and one has a leading tab, and each covers a different
  // button.
  const Case cases[] = {
      {" feature/login ", true, {"feature/login", true}},
      {"\tfix", false, {"fix", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    calls.clear();
    WorktreePrompt& shown = openPrompt();
    EXPECT_FALSE(shown.buttonRow().get_sensitive()) << "nothing typed yet";
    typeInto(shown, c.typed);
    EXPECT_TRUE(shown.buttonRow().get_sensitive());
    Xdo::click(c.terminalButton ? shown.startTerminalButton() : shown.startClaudeButton(), 10, 10, 1);
    // The prompt is already hidden when the click returns, but the call arrives later, so the test
    // waits for it and then idles to catch any second call.
    EXPECT_FALSE(shown.get_visible()) << "popped down";
    ASSERT_TRUE(runMainLoopUntil([&] { return !calls.empty(); }));
    waitUntilIdle();
    EXPECT_EQ(calls, (std::vector<Call>{c.expected}));
  }
}

TEST_F(WorktreePromptTest, ReturnStartsExactlyOneAgentSession) {
  WorktreePrompt& shown = openPrompt();
  typeInto(shown, "topic");
  // The second Return comes after the first has closed the prompt, and must add no call. The
  // single call has terminal false, so Return picks the agent kind.
  Xdo::key(window, "Return");
  Xdo::key(window, "Return");
  EXPECT_EQ(calls, (std::vector<Call>{{"topic", false}}));
}

TEST_F(WorktreePromptTest, BlankAndRefusedNamesKeepThePromptOpen) {
  WorktreePrompt& shown = openPrompt();
  typeInto(shown, "   ");
  EXPECT_FALSE(shown.buttonRow().get_sensitive()) << "spaces only";
  Xdo::key(window, "Return");
  EXPECT_TRUE(shown.get_visible());
  EXPECT_FALSE(shown.invalidLine().get_visible());

  // " -x" as typed: xdotool would read a bare "-x" as its own option.
  for (const std::string name : {"../../x", " -x", "a..b", "x.lock", "@{-1}"}) {
    SCOPED_TRACE(name);
    // Clears the field so that each refused name is typed alone rather than appended to the one
    // before.
    shown.branchField().set_text("");
    typeInto(shown, name);
    // The buttons are live because the name is not blank; the refusal comes only when a button is
    // clicked.
    EXPECT_TRUE(shown.buttonRow().get_sensitive());
    Xdo::click(shown.startTerminalButton(), 10, 10, 1);
    EXPECT_TRUE(shown.get_visible());
    EXPECT_TRUE(shown.invalidLine().get_visible());
    EXPECT_EQ(shown.invalidLine().get_text().raw(), "Not a valid branch name");
  }
  saveScreenshot(shown, "worktree-prompt-refused");
  typeInto(shown, "y");
  EXPECT_FALSE(shown.invalidLine().get_visible()) << "typing clears the warning";
  // Lets any pending callback run before checking that nothing was started.
  waitUntilIdle();
  EXPECT_TRUE(calls.empty());
}

// A refused name is said in a colour that reads on the prompt in the light
// and the dark theme alike, and the focus goes back to the field to mend it.
TEST_F(WorktreePromptTest, TheRefusalReadsInEitherThemeAndTheFieldTakesTheFocusBack) {
  HeldAppearance appearance;
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    appearance.setDark(dark);
    WorktreePrompt& shown = openPrompt();
    typeInto(shown, "a..b");
    Xdo::click(shown.startTerminalButton(), 10, 10, 1);
    ASSERT_TRUE(shown.invalidLine().get_visible());
    waitForFrames(shown);
    const auto shot = saveScreenshot(shown, std::string("worktree-prompt-refused-") + (dark ? "dark" : "light"));
    // 4.5:1 is the usual minimum contrast ratio for normal-sized text.
    EXPECT_GE(textContrast(shown.invalidLine(), shown, shot), 4.5);
    EXPECT_TRUE(runMainLoopUntil([&] {
      return (shown.branchField().get_state_flags() & Gtk::StateFlags::FOCUS_WITHIN) == Gtk::StateFlags::FOCUS_WITHIN;
    })) << "the focus stayed on the button";
    Xdo::type(window, "c");
    // The "c" lands after "a..b", so the field has the focus and the cursor sits at the end of the
    // name.
    EXPECT_EQ(shown.branchField().get_text().raw(), "a..bc") << "typing goes on where the name ends";
  }
}

// The slot on a real store with no session host: every way of closing
// forgets the project, and a refused name reaches neither the store nor git.
class WorktreePromptSlotTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    store = makeStore();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(420, 320);
    header.set_size_request(-1, 36);
    column.append(header);
    window->set_child(column);
    showAndWait(*window);
    // The slot is made only after the window is shown, so the header it opens prompts under is
    // already mapped.
    slot = std::make_unique<WorktreePromptSlot>(header, store);
  }

  void TearDown() override {
    // The slot goes before the base fixture's teardown runs.
    slot.reset();
    WindowTest::TearDown();
  }

  Gtk::Box column{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box header{Gtk::Orientation::HORIZONTAL, 0};
  std::unique_ptr<WorktreePromptSlot> slot;
};

TEST_F(WorktreePromptSlotTest, EveryCloseForgetsTheProjectAndTheTypedName) {
  const auto root = dir.path() / "app";
  std::filesystem::create_directories(root);
  const Repo app{root.string(), "app", 0};
  slot->open(app);
  ASSERT_NE(slot->prompt(), nullptr);
  ASSERT_TRUE(runMainLoopUntil([&] { return slot->prompt()->get_mapped(); }));
  EXPECT_EQ(slot->worktreeRepo(), app);
  // Typed straight at the window, which only works if the slot put the focus in the field when it
  // opened.
  Xdo::type(*window, "../escape");
  Xdo::key(*window, "Return");
  EXPECT_TRUE(slot->prompt()->invalidLine().get_visible());
  Xdo::key(*window, "Escape");
  // Escape closes the prompt asynchronously, so the test waits for the slot to drop it.
  runMainLoopUntil([&] { return slot->prompt() == nullptr; });
  EXPECT_EQ(slot->worktreeRepo(), std::nullopt);
  EXPECT_EQ(slot->prompt(), nullptr);

  slot->open(app);
  ASSERT_TRUE(runMainLoopUntil([&] { return slot->prompt()->get_mapped(); }));
  EXPECT_EQ(slot->prompt()->branchField().get_text().raw(), "") << "a new opening starts empty";
  // A click outside closes it too.
  Xdo::click(column, 200, 250, 1);
  EXPECT_TRUE(runMainLoopUntil([&] { return slot->worktreeRepo() == std::nullopt; }));

  // The refused "../escape" reached neither the store nor the file system: there is no session, no
  // alert, no folder beside the project and no worktrees folder.
  EXPECT_TRUE(store->sessions->empty());
  EXPECT_TRUE(questions->alerts.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "app-worktrees"));
}

}  // namespace
