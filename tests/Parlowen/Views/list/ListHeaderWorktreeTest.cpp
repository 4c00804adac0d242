// Test label: tabsview
// A session in a new worktree, from the list header to git and back: the
// real session host, real git on a repository in a temporary folder, and a
// temporary home whose login shell finds the agent stand-in.
#include "../WindowFixture.h"

#include "AgentHome.h"
#include "HostProcess.h"
#include "StoreProbe.h"

#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

namespace {

// Walks the widget tree depth first and collects every descendant of `root` (not `root` itself)
// that is a `T`, each child before its own children; for child A holding B, followed by sibling C,
// the order is A, B, C.
template <class T>
std::vector<T*> descendants(Gtk::Widget& root) {
  std::vector<T*> found;
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* match = dynamic_cast<T*>(child)) found.push_back(match);
    for (T* deeper : descendants<T>(*child)) found.push_back(deeper);
  }
  return found;
}

// Returns the first mapped label whose raw text equals `text` exactly, so labels that are not on
// screen are passed over; null when none matches.
Gtk::Label* visibleLabel(Gtk::Widget& root, const std::string& text) {
  for (Gtk::Label* label : descendants<Gtk::Label>(root)) {
    if (label->get_mapped() && label->get_text().raw() == text) return label;
  }
  return nullptr;
}

class ListHeaderWorktreeTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    root = dir.path() / "work" / "app";
    makeRepo(root);
    std::filesystem::create_directories(dir.path() / "support");
    // The host gets the temporary home as HOME, and the test stops here unless the host is
    // listening before the store links to it.
    host = std::make_unique<HostProcess>(dir.path() / "support",
                                         std::map<std::string, std::string>{{"HOME", home.path().string()}});
    ASSERT_TRUE(host->waitUntilListening());

    defaults = Defaults::load(defaultsFile(), clock);
    StoreContext context{
        defaults, questions, std::make_shared<TerminalViewFactory>(), clock, dir.path() / "support" / "state.json", {}};
    context.socketPath = host->socketPath().string();
    context.hostExecutable = std::nullopt;
    context.supportDir = dir.path() / "support";
    context.agentSessionsDir = home.sessionsDir();
    context.claudeProjectsDir = home.projectsDir();
    context.claudeSettings = home.settingsFile();
    context.usageFeed = dir.path() / "support" / "feed.sh";
    context.rateLimitsFile = dir.path() / "support" / "rate-limits.json";
    store = SessionStore::create(std::move(context));
    store->loadState();
    // The repository and the active root are set after loadState, so whatever the state file held
    // cannot replace them.
    StoreProbe::write(store->repos).set({Repo{root.string(), "app", 0}});
    StoreProbe::write(store->activeRepoRoot).set(root.string());
    store->linkToHost();
    // A host version appears only once the host's hello has arrived; without it, nothing later can
    // reach the host.
    ASSERT_TRUE(runMainLoopUntil([&] { return store->hostLink().version().has_value(); })) << "no hello from the host";
  }

  // The window goes first, then the store, then the host; only then are the recorded session
  // processes checked for having ended.
  void TearDown() override {
    WindowTest::TearDown();
    store.reset();
    host.reset();
    // A killed process may linger a moment before its end shows.
    for (pid_t pid : sessionPids) {
      EXPECT_TRUE(runMainLoopUntil([&] { return !processExists(pid); })) << "session " << pid << " outlived the test";
    }
  }

  /// Opens "In a New Worktree…" from the Terminal start menu of the header.
  WorktreePrompt& openPrompt() {
    SessionList& list = content->sessionList();
    std::vector<Gtk::MenuButton*> menus;
    // Only mapped buttons count; in the depth-first order the Terminal menu comes after the Claude
    // one, hence `back()` below.
    for (Gtk::MenuButton* button : descendants<Gtk::MenuButton>(list.header())) {
      if (button->get_mapped()) menus.push_back(button);
    }
    EXPECT_EQ(menus.size(), 2u) << "the Claude and Terminal start menus";
    clickCentre(*menus.back());
    Gtk::Popover* menu = menus.back()->get_popover();
    // The popover may be null, so the wait checks for it before asking whether it is mapped.
    EXPECT_TRUE(runMainLoopUntil([&] { return menu && menu->get_mapped(); }));
    Gtk::Label* item = visibleLabel(*menu, "In a New Worktree\u2026");
    EXPECT_NE(item, nullptr);
    // The click is skipped when the item is missing, so the test fails on the expectation above
    // instead of dereferencing null.
    if (item) clickCentre(*item);
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return list.worktreePrompt().prompt() && list.worktreePrompt().prompt()->get_mapped(); }));
    // The prompt must be bound to the repository made active in SetUp.
    EXPECT_EQ(list.worktreePrompt().worktreeRepo(), (Repo{root.string(), "app", 0}));
    return *list.worktreePrompt().prompt();
  }

  std::filesystem::path root;
  AgentHome home;
  std::unique_ptr<HostProcess> host;
  std::vector<pid_t> sessionPids;
};

TEST_F(ListHeaderWorktreeTest, ATerminalInANewWorktreeGetsItsBranchAndSection) {
  open(1100, 640);
  WorktreePrompt& prompt = openPrompt();
  EXPECT_EQ(prompt.branchField().get_text().raw(), "");
  // The spaces around the name are typed on purpose: the checks below expect a branch and folder
  // without them.
  Xdo::type(*window, " feature/login ");
  saveScreenshot(prompt, "worktree-prompt-typed");
  saveScreenshot(*window, "worktree-prompt-window");
  clickCentre(prompt.startTerminalButton());

  ASSERT_TRUE(runMainLoopUntil([&] { return store->sessions->size() == 1; }));
  const SessionRecord record = store->sessions->front();
  // The worktree lies in "app-worktrees" beside the repository, each slash of the branch a nested
  // folder, and its label is the last part, "login".
  const std::filesystem::path worktree = dir.path() / "work" / "app-worktrees" / "feature" / "login";
  EXPECT_EQ(record.cwd, worktree.string());
  EXPECT_EQ(record.repoRoot, root.string());
  EXPECT_EQ(record.worktreeLabel, "login");
  EXPECT_EQ(record.terminal, true);
  EXPECT_EQ(*store->selectedId, record.id);
  ASSERT_TRUE(runMainLoopUntil([&] { return store->hostLink().sessions().contains(record.id); }));
  // The pid is kept so TearDown can wait for the session's process to end.
  sessionPids.push_back(store->hostLink().sessions().at(record.id).pid);
  host->adopt(store->hostLink().sessions().at(record.id).pid);

  // The session's shell makes the worktree before its own shell starts.
  ASSERT_TRUE(runMainLoopUntil([&] { return std::filesystem::exists(worktree / ".git"); }, std::chrono::seconds(20)))
      << host->standardError();
  // git prints the branch name followed by a newline.
  EXPECT_EQ(git(worktree, {"rev-parse", "--abbrev-ref", "HEAD"}), "feature/login\n");
  EXPECT_NE(git(root, {"worktree", "list"}).find(worktree.string()), std::string::npos);

  SessionList& list = content->sessionList();
  list.updateNow();
  bool listed = false;
  for (const SessionSection& section : list.model().groups()) {
    // A worktree section's id is the repository root, a newline, then the worktree label.
    if (section.id != root.string() + "\nlogin") continue;
    EXPECT_EQ(section.title, "login");
    listed = section.sessions.size() == 1 && section.sessions.front().id == record.id;
  }
  EXPECT_TRUE(listed) << "in the worktree section \"login\"";
  EXPECT_EQ(list.worktreePrompt().worktreeRepo(), std::nullopt) << "the prompt closed";
  saveScreenshot(*window, "worktree-session-listed");

  // A name that climbs out of the worktrees folder is refused in the prompt.
  WorktreePrompt& again = openPrompt();
  EXPECT_EQ(again.branchField().get_text().raw(), "") << "a new opening starts empty";
  Xdo::type(*window, "../escape");
  clickCentre(again.startTerminalButton());
  // The wait's result is not checked here; the expectations after the next frames decide.
  runMainLoopUntil([&] { return again.invalidLine().get_mapped(); });
  // The popover has grown for the warning line by the next frame.
  waitForFrames(again);
  EXPECT_TRUE(again.get_mapped());
  EXPECT_TRUE(again.invalidLine().get_visible());
  // The popover grows for the warning line: the line and the buttons under
  // it stay inside it.
  auto inside = [&](Gtk::Widget& part) {
    // The part's bounds are taken in the prompt's own coordinates, so its bottom edge can be
    // compared with the prompt's height.
    graphene_rect_t bounds;
    return gtk_widget_compute_bounds(part.gobj(), GTK_WIDGET(again.gobj()), &bounds) &&
           bounds.origin.y + bounds.size.height <= again.get_height();
  };
  EXPECT_TRUE(runMainLoopUntil([&] { return inside(again.invalidLine()) && inside(again.buttonRow()); },
                               std::chrono::seconds(5)))
      << "the popover is " << again.get_height() << " px high";
  saveScreenScreenshot("worktree-prompt-refused-in-window");
  // The refused name made no new session, no folder outside the worktrees folder and no branch.
  EXPECT_EQ(store->sessions->size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "work" / "escape"));
  EXPECT_EQ(git(root, {"branch", "--list", "*escape*"}), "");
  // Escape closes the prompt, which leaves it bound to no repository.
  Xdo::key(*window, "Escape");
  EXPECT_TRUE(runMainLoopUntil([&] { return list.worktreePrompt().worktreeRepo() == std::nullopt; }));
  // The refusal shows only in the prompt's own line, never as an alert.
  EXPECT_TRUE(questions->alerts.empty());
}

}  // namespace
