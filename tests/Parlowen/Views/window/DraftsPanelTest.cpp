// Test label: window
// The drafts button and panel on a real store: saving, closing by every
// path, editing, and inserting into a live agent stand-in on the real host.
#include "../WindowFixture.h"
#include "AgentHome.h"
#include "HostProcess.h"
#include "StoreProbe.h"

#include <vte/vte.h>

namespace {

// How long a test watches the agent stand-in for an answer that must not
// come: it answers a line within a few milliseconds once Return reaches it.
constexpr std::chrono::milliseconds agentAnswerWindow{500};

// Gives the session's drafts, or an empty list when the store has no record for the id or the
// record holds no drafts, so tests can compare against an empty vector either way.
std::vector<std::string> draftsOf(SessionStore& store, const Uuid& id) {
  const SessionRecord* record = store.record(id);
  return record && record->drafts ? *record->drafts : std::vector<std::string>{};
}

}  // namespace

// Two sessions share the one project root, so a draft that went to the wrong session would show up
// in the other one.
class DraftsPanelTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    root = repo("app");
    first = addSession(root, root);
    second = addSession(root, root);
  }

  DraftsButton& drafts() { return content->header().drafts(); }

  /// Opens the popover with its shortcut.
  DraftsPanel& openPanel() {
    // The popover opens on a later main-loop turn, so the helper waits until it is open and its
    // editor is mapped before returning the panel.
    Xdo::key(*window, "ctrl+shift+d");
    EXPECT_TRUE(runMainLoopUntil([&] { return drafts().isOpen() && drafts().panel()->editor().get_mapped(); }));
    return *drafts().panel();
  }

  void typeInPanel(const std::string& text) {
    // Typing starts only once the window reports the editor as focused; keys sent any sooner could
    // land in another widget.
    drafts().panel()->editor().grab_focus();
    EXPECT_TRUE(runMainLoopUntil([&] { return window->get_focus() == &drafts().panel()->editor(); }));
    Xdo::type(*window, text);
  }

  std::filesystem::path root;
  Uuid first;
  Uuid second;
};

TEST_F(DraftsPanelTest, SavingTrimsAndABlankEditorSavesNothing) {
  open();
  select(first);
  // With no drafts saved, the button shows no count.
  EXPECT_FALSE(drafts().button()->look().text.has_value());
  DraftsPanel& panel = openPanel();
  EXPECT_FALSE(panel.saveButton().get_sensitive());
  typeInPanel("   ");
  EXPECT_FALSE(panel.saveButton().get_sensitive()) << "blank text cannot be saved";
  // Ctrl+Return on whitespace alone must store nothing, the same as the disabled Save button.
  Xdo::key(*window, "ctrl+Return");
  EXPECT_TRUE(draftsOf(*store, first).empty());
  // Clears the earlier spaces so they do not prefix the next text.
  panel.setText("");
  typeInPanel("  fix the login \n");
  EXPECT_TRUE(panel.saveButton().get_sensitive());
  // The stored draft is trimmed at both ends, newline included, and the editor is emptied once the
  // draft is saved.
  Xdo::key(*window, "ctrl+Return");
  EXPECT_EQ(draftsOf(*store, first), std::vector<std::string>{"fix the login"});
  EXPECT_EQ(panel.text(), "");
  // The rows and the badge are rebuilt on a later turn, so the test waits for them; the checks
  // below report whatever state the wait ended in.
  runMainLoopUntil([&] { return panel.rows().size() == 1u && drafts().button()->look().text == "1"; });
  EXPECT_EQ(drafts().button()->look().text, "1");
  ASSERT_EQ(panel.rows().size(), 1u);
  EXPECT_EQ(panel.rows()[0].text->get_text().raw(), "fix the login");
  // Text that looks like markup must be stored and shown literally; the last line checks that the
  // row does not parse it as markup.
  typeInPanel("and <b>then</b> & more");
  EXPECT_LT(drafts().get_width(), 80) << "the open panel must not stretch the button";
  saveScreenshot(*window, "drafts-popover-header");
  saveScreenshot(drafts().popover(), "drafts-popover");
  clickCentre(panel.saveButton());
  EXPECT_EQ(draftsOf(*store, first), (std::vector<std::string>{"fix the login", "and <b>then</b> & more"}));
  ASSERT_TRUE(runMainLoopUntil([&] { return panel.rows().size() == 2u; }));
  EXPECT_FALSE(panel.rows()[1].text->get_use_markup());
}

TEST_F(DraftsPanelTest, TextLeftInTheEditorGoesToItsOwnSessionHoweverThePanelCloses) {
  open();
  select(first);
  openPanel();
  typeInPanel("by escape");
  Xdo::key(*window, "Escape");
  EXPECT_FALSE(drafts().isOpen());
  EXPECT_EQ(draftsOf(*store, first), std::vector<std::string>{"by escape"});

  DraftsPanel& reopened = openPanel();
  EXPECT_EQ(reopened.text(), "") << "every opening starts with an empty editor";
  typeInPanel("by a click outside");
  // The click lands near the bottom of the detail view, outside the popover.
  Xdo::click(content->detail(), 200, content->detail().get_height() - 40, 1);
  EXPECT_TRUE(runMainLoopUntil([&] { return !drafts().isOpen(); }));
  EXPECT_EQ(draftsOf(*store, first), (std::vector<std::string>{"by escape", "by a click outside"}));

  openPanel();
  typeInPanel("written for the first");
  // Switching sessions closes the panel, and the pending text goes to the session it was typed
  // for.
  select(second);
  EXPECT_FALSE(drafts().isOpen());
  EXPECT_EQ(draftsOf(*store, first).back(), "written for the first");
  EXPECT_TRUE(draftsOf(*store, second).empty()) << "never saved to the session shown next";

  openPanel();
  typeInPanel("kept when the window goes");
  // Destroying the window also saves the editor's text; the save may land later, so the test waits
  // for it.
  window->destroy();
  window.reset();
  EXPECT_TRUE(runMainLoopUntil([&] { return !draftsOf(*store, second).empty(); }));
  EXPECT_EQ(draftsOf(*store, second), std::vector<std::string>{"kept when the window goes"});
}

TEST_F(DraftsPanelTest, EditMovesTheDraftIntoTheEditorAfterSavingWhatWasThere) {
  // The drafts are seeded before the window opens.
  change(first, [](SessionRecord& record) { record.drafts = std::vector<std::string>{"one", "two", "three"}; });
  open();
  select(first);
  DraftsPanel& panel = openPanel();
  typeInPanel("typed");
  ASSERT_EQ(panel.rows().size(), 3u);
  // Edit on "two" first appends the typed text, then takes "two" out of the list and puts it in
  // the editor.
  clickCentre(*panel.rows()[1].edit);
  EXPECT_EQ(draftsOf(*store, first), (std::vector<std::string>{"one", "three", "typed"}));
  EXPECT_EQ(panel.text(), "two");
  // The rows are made again on a later turn.
  waitUntilIdle();
  ASSERT_EQ(panel.rows().size(), 3u);
  // Remove on the first row deletes "one" and leaves the editor untouched.
  clickCentre(*panel.rows()[0].remove);
  EXPECT_EQ(draftsOf(*store, first), (std::vector<std::string>{"three", "typed"}));
  Xdo::key(*window, "Escape");
  // Escape saves the edited text, so it goes back to the end of the list.
  EXPECT_EQ(draftsOf(*store, first), (std::vector<std::string>{"three", "typed", "two"}));
}

TEST_F(DraftsPanelTest, InsertIsUnavailableWhileTheSessionHasEnded) {
  // One session has exited and the other is archived; the panel must treat both as ended.
  change(first, [](SessionRecord& record) {
    record.drafts = std::vector<std::string>{"later"};
    record.state = SessionState::exited;
  });
  change(second, [](SessionRecord& record) {
    record.drafts = std::vector<std::string>{"later"};
    record.archived = true;
  });
  open();
  for (const Uuid& id : {first, second}) {
    select(id);
    DraftsPanel& panel = openPanel();
    ASSERT_EQ(panel.rows().size(), 1u);
    EXPECT_FALSE(panel.rows()[0].insert->get_sensitive());
    EXPECT_EQ(panel.rows()[0].insert->get_tooltip_text().raw(), DraftsPanel::endedHelp);
    // Closed explicitly so that the next pass opens a fresh panel.
    drafts().close();
  }
  // Back to running: Insert is offered again, at once.
  change(first, [](SessionRecord& record) { record.state = SessionState::idle; });
  select(first);
  DraftsPanel& panel = openPanel();
  EXPECT_TRUE(panel.rows()[0].insert->get_sensitive());
  EXPECT_EQ(panel.rows()[0].insert->get_tooltip_text().raw(), DraftsPanel::insertHelp);
}

class DraftsOnHostTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A bare `$ ` prompt with no PROMPT_COMMAND keeps the terminal text easy to predict.
    writeFile(home.path() / ".bash_profile", ". \"$HOME/.profile\"\nPS1='$ '\nunset PROMPT_COMMAND\n");
    // The host listens on a socket under the test directory and gives its children the agent home
    // as HOME.
    host = std::make_unique<HostProcess>(dir.path() / "s", std::map<std::string, std::string>{{"HOME", home.path()}});
    ASSERT_TRUE(host->waitUntilListening());
    hostSocket = host->socketPath();
  }
  void TearDown() override {
    if (store) {
      // Each session's process is handed to the host through adopt before the window fixture tears
      // down, and the store is dropped before the host.
      for (const auto& [id, info] : store->hostLink().sessions()) host->adopt(info.pid);
    }
    WindowTest::TearDown();
    store.reset();
    host.reset();
  }

  AgentHome home;
  std::unique_ptr<HostProcess> host;
};

TEST_F(DraftsOnHostTest, InsertPutsTheDraftInTheAgentsPromptWithoutSendingIt) {
  store = makeStore();
  store->linkToHost();
  // Once the link reports a version, the host has answered.
  ASSERT_TRUE(runMainLoopUntil([&] { return store->hostLink().version().has_value(); }));
  const auto root = repo("app");
  store->newSession(root.string(), std::nullopt, false);
  ASSERT_TRUE(runMainLoopUntil([&] { return !store->sessions->empty(); }));
  const Uuid id = store->sessions->back().id;
  // Insert needs a session that is running in the host, so the test waits for that.
  ASSERT_TRUE(runMainLoopUntil([&] { return store->runningInHost(id); }));
  change(id, [](SessionRecord& record) { record.drafts = std::vector<std::string>{"rename the button"}; });
  open();
  select(id);
  auto* terminal = content->terminalContainer().view();
  ASSERT_NE(terminal, nullptr);
  auto screen = [&] {
    // vte_terminal_get_text returns a newly allocated string, freed with g_free; a null result
    // counts as an empty screen.
    char* text = vte_terminal_get_text(terminal->terminal(), nullptr, nullptr, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  };
  Xdo::key(*window, "ctrl+shift+d");
  ASSERT_TRUE(runMainLoopUntil([&] {
    return content->header().drafts().isOpen() && content->header().drafts().panel()->editor().get_mapped();
  }));
  DraftsPanel& panel = *content->header().drafts().panel();
  panel.setText("left in the editor");
  clickCentre(*panel.rows()[0].insert);
  EXPECT_TRUE(runMainLoopUntil([&] { return screen().find("rename the button") != std::string::npos; })) << screen();
  EXPECT_FALSE(content->header().drafts().isOpen()) << "the popover closes once the draft went out";
  EXPECT_EQ(draftsOf(*store, id), std::vector<std::string>{"left in the editor"});
  runMainLoopFor(agentAnswerWindow);
  EXPECT_EQ(screen().find("Done: rename the button"), std::string::npos) << "no Return was pressed";
}
