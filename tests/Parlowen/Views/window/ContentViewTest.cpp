// Test label: window
// The main window's content on a real store: what the detail pane shows for
// each kind of session, the empty state, and the session list's width.
#include "../WindowFixture.h"
#include "FocusRing.h"
#include "HostProcess.h"
#include "Model/DisplayText.h"
#include "Store/StoreTexts.h"
#include "StoreProbe.h"
#include "base/MainLoopSources.h"

#include <gtkmm/label.h>
#include <vte/vte.h>

namespace {

// Whether `widget` and all its ancestors are visible.
bool shown(const Gtk::Widget& widget) {
  for (const Gtk::Widget* at = &widget; at != nullptr; at = at->get_parent()) {
    if (!at->get_visible()) return false;
  }
  return true;
}

int minimumWidth(Gtk::Widget& widget) {
  int width = 0;
  int height = 0;
  widget.get_size_request(width, height);
  return width;
}

// The text the terminal the content shows has on screen; none, empty.
std::string terminalText(ContentView& content) {
  TerminalView* view = content.terminalContainer().view();
  char* text = view != nullptr ? vte_terminal_get_text(view->terminal(), nullptr, nullptr, nullptr) : nullptr;
  const std::string shown = text != nullptr ? text : "";
  g_free(text);
  return shown;
}

}  // namespace

TEST_F(WindowTest, TheDetailShowsWhatEachSessionCalls) {
  const auto root = repo("app");
  writeFile(root / "README", "changed\n");
  const auto plain = dir.path() / "plain";
  std::filesystem::create_directories(plain);

  struct Case {
    std::string name;
    bool archived;
    bool exited;
    bool terminal;
    bool git;
    std::optional<ReviewPlacement> stored;
    bool waitForLoad;
    // Expected:
    bool archivedBanner;
    bool endedBanner;
    bool terminalHidden;
    bool front;
    bool beside;
    int minWidth;
  };
  using P = ReviewPlacement;
  const std::vector<Case> cases = {
      {"agent, terminal", false, false, false, true, P::terminal, true, false, false, false, false, false, 400},
      {"agent, no choice", false, false, false, true, std::nullopt, true, false, false, false, false, false, 400},
      {"agent, changes", false, false, false, true, P::changes, true, false, false, true, true, false, 400},
      {"agent, both", false, false, false, true, P::both, true, false, false, false, false, true, 601},
      {"exited, both", false, true, false, true, P::both, true, false, true, false, false, true, 601},
      {"exited, changes", false, true, false, true, P::changes, true, false, true, true, true, false, 400},
      {"archived, both", true, false, false, true, P::both, true, true, false, false, false, false, 400},
      {"archived and exited", true, true, false, true, P::changes, true, true, false, false, false, false, 400},
      {"plain terminal, changes", false, false, true, true, P::changes, false, false, false, false, false, false, 400},
      {"no git, changes, loaded", false, false, false, false, P::changes, true, false, false, false, false, false, 400},
  };
  open();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const auto cwd = row.git ? root : plain;
    const Uuid id = addSession(cwd, root, row.terminal, row.exited ? SessionState::exited : SessionState::idle);
    if (row.archived) change(id, [](SessionRecord& record) { record.archived = true; });
    if (row.stored)
      StoreProbe::write(store->reviewPlacement).update([&](auto& placements) { placements[id] = *row.stored; });
    select(id);
    if (row.waitForLoad && !row.terminal && !row.archived) {
      ASSERT_TRUE(waitLoaded(id));
    }
    // What the load changed is laid out before sizes are read.
    waitForFrames(*window);
    EXPECT_TRUE(shown(content->header()));
    EXPECT_EQ(shown(content->archivedBanner()), row.archivedBanner);
    EXPECT_EQ(shown(content->endedBanner()), row.endedBanner);
    EXPECT_EQ(shown(content->detailSplit()), !row.archivedBanner);
    EXPECT_EQ(content->changesInFront() != nullptr, row.front);
    EXPECT_EQ(content->changesBeside() != nullptr, row.beside);
    EXPECT_EQ(minimumWidth(content->detail()), row.minWidth);
    EXPECT_EQ(content->showsBoth(), row.minWidth == 601);
    if (row.archivedBanner) {
      EXPECT_EQ(content->terminalContainer().view(), nullptr);
      EXPECT_FALSE(StoreProbe::terminal(*store, id)) << "an archived session's terminal is never asked for";
    } else {
      ASSERT_NE(content->terminalContainer().view(), nullptr);
      EXPECT_EQ(content->terminalContainer().view(), StoreProbe::terminal(*store, id).get());
      EXPECT_EQ(content->terminalContainer().get_visible(), !row.terminalHidden);
    }
    if (row.beside) {
      EXPECT_GE(content->terminalPane().get_width(), ContentView::paneMinWidth);
      EXPECT_GE(content->changesBeside()->get_width(), ContentView::paneMinWidth);
    }
  }
}

TEST_F(WindowTest, AFolderWithoutGitShowsStoredChangesOnlyUntilTheFirstLoad) {
  const auto plain = dir.path() / "plain";
  std::filesystem::create_directories(plain);
  addProject(plain);
  const Uuid id = addSession(plain, plain);
  StoreProbe::write(store->reviewPlacement).update([&](auto& placements) {
    placements[id] = ReviewPlacement::changes;
  });
  open();
  select(id);
  // The header's switch starts the first load; the stored choice holds until it ends.
  auto loader = store->reviewLoader(id);
  if (!*loader->loaded) {
    EXPECT_EQ(content->placement(*store->record(id)), ReviewPlacement::changes);
  }
  ASSERT_TRUE(waitLoaded(id));
  EXPECT_TRUE(runMainLoopUntil([&] { return content->placement(*store->record(id)) == ReviewPlacement::terminal; }));
  EXPECT_EQ(content->changesInFront(), nullptr);
  EXPECT_TRUE(content->terminalContainer().get_visible());
  EXPECT_FALSE(content->header().reviewSwitch().offered());
}

TEST_F(WindowTest, TerminalChangesTerminalKeepsTheSameTerminalWidget) {
  const auto root = repo("app");
  const Uuid id = addSession(root, root);
  open();
  select(id);
  ASSERT_TRUE(waitLoaded(id));
  TerminalView* first = content->terminalContainer().view();
  ASSERT_NE(first, nullptr);
  auto& header = content->header();
  clickCentre(header.reviewSwitch().changesButton());
  EXPECT_EQ(store->reviewPlacement->at(id), ReviewPlacement::changes);
  EXPECT_NE(content->changesInFront(), nullptr);
  EXPECT_FALSE(content->terminalContainer().get_visible());
  EXPECT_EQ(content->terminalContainer().view(), first);
  Gtk::Widget* focus = window->get_focus();
  EXPECT_FALSE(focus != nullptr && (focus == first || focus->is_ancestor(*first)))
      << "a hidden terminal keeps no focus";
  clickCentre(header.reviewSwitch().terminalButton());
  EXPECT_EQ(store->reviewPlacement->at(id), ReviewPlacement::terminal);
  EXPECT_EQ(content->changesInFront(), nullptr);
  EXPECT_TRUE(content->terminalContainer().get_visible());
  EXPECT_EQ(content->terminalContainer().view(), first);
  EXPECT_EQ(StoreProbe::terminalCount(*store), 1u);
}

TEST_F(WindowTest, ATurnOfStoreChangesShowsOnlyWhereTheyEnd) {
  // A tab switch stores the active project, then the selection, the place
  // and more in one turn: the content shows their end, once, before the
  // next frame, and never a session selected on the way.
  const auto first = repo("first");
  const auto second = repo("second");
  const Uuid start = addSession(first, first, true);
  const Uuid passed = addSession(first, first, true);
  const Uuid end = addSession(second, second, true);
  open();
  select(start);
  auto* passedView = dynamic_cast<TerminalView*>(store->terminalView(passed).get());
  auto* endView = dynamic_cast<TerminalView*>(store->terminalView(end).get());
  ASSERT_NE(passedView, nullptr);
  ASSERT_NE(endView, nullptr);
  int passedMoves = 0;
  ScopedConnection passedParent(passedView->property_parent().signal_changed().connect([&] { ++passedMoves; }));
  StoreProbe::write(store->activeRepoRoot).set(second.string());
  store->select(passed);
  StoreProbe::write(store->activeRepoRoot).set(first.string());
  store->select(end);
  StoreProbe::write(store->activeRepoRoot).set(second.string());
  // What comes next at input's priority (a key typed straight after the
  // command) finds the content showing where the changes ended.
  TerminalView* shownToInput = nullptr;
  MainLoopSources::idleOnce(
      "test: at input's priority", [&] { shownToInput = content->terminalContainer().view(); }, GDK_PRIORITY_EVENTS);
  waitForFrames(*window, 1);
  EXPECT_EQ(shownToInput, endView);
  EXPECT_EQ(passedMoves, 0) << "the terminal of a session selected on the way was put on screen";
  EXPECT_EQ(content->terminalContainer().view(), endView);
  EXPECT_EQ(content->terminalContainer().view()->get_parent(), &content->terminalContainer());
}

TEST_F(WindowTest, TheEmptyStateOffersWhatFitsTheProjects) {
  open();
  auto& view = *content;
  EXPECT_EQ(view.emptyLine().get_text().raw(), EmptyState::noProjectsLine);
  EXPECT_TRUE(shown(view.addProjectButton()));
  EXPECT_FALSE(shown(view.newSessionButton()));
  saveScreenshot(*window, "empty-state-no-projects");
  clickCentre(view.addProjectButton());
  EXPECT_EQ(questions->folderTitles.size(), 1u) << "Add Project… asks for a folder";

  const auto root = repo("app");
  runMainLoopUntil([&] { return view.emptyLine().get_text().raw() == EmptyState::allProjectsLine; });
  EXPECT_EQ(view.emptyLine().get_text().raw(), EmptyState::allProjectsLine);
  EXPECT_FALSE(view.emptyButtons().get_visible());

  StoreProbe::write(store->activeRepoRoot).set(root.string());
  runMainLoopUntil([&] { return view.emptyLine().get_text().raw() == EmptyState::projectLine; });
  EXPECT_EQ(view.emptyLine().get_text().raw(), EmptyState::projectLine);
  EXPECT_TRUE(shown(view.newSessionButton()));
  EXPECT_TRUE(shown(view.newTerminalButton()));
  EXPECT_FALSE(shown(view.addProjectButton()));
  EXPECT_EQ(view.newSessionButton().get_label().raw(), "New Session  Shift+Ctrl+N");
  EXPECT_EQ(view.newTerminalButton().get_label().raw(), "New Terminal  Shift+Ctrl+T");
  saveScreenshot(*window, "empty-state-project");

  // A selection whose record is gone shows the empty state too.
  const Uuid id = addSession(root, root);
  select(id);
  EXPECT_TRUE(shown(view.sessionView()));
  StoreProbe::write(store->sessions).update([&](auto& records) { records.clear(); });
  EXPECT_TRUE(runMainLoopUntil([&] { return shown(view.emptyState()); }));
  EXPECT_FALSE(shown(view.sessionView()));
}

TEST_F(WindowTest, TheStoredListWidthComesBackOnceAndDragsAreSaved) {
  // First run: nothing stored; the first layout stores nothing.
  store = makeStore();
  open();
  EXPECT_TRUE(ContentView::listWidthRestored());
  EXPECT_EQ(content->split().get_position(), ContentView::listIdealWidth);
  EXPECT_FALSE(defaults->get(Settings::keys().sessionListWidth).has_value());

  // A drag of the divider is saved.
  auto& split = content->split();
  const double handle = split.get_position() + 3;
  Xdo::drag(split, handle, 300, handle + 50, 300);
  ASSERT_NE(split.get_position(), ContentView::listIdealWidth) << "the drag moved the divider";
  EXPECT_EQ(defaults->get(Settings::keys().sessionListWidth), static_cast<double>(split.get_position()));

  // Next run with 360 stored: put back once.
  window->destroy();
  window.reset();
  ContentView::forgetListWidthRestored();
  store.reset();
  defaults->set(Settings::keys().sessionListWidth, 360.0);
  ASSERT_TRUE(defaults->finish());
  store = makeStore();
  open();
  EXPECT_EQ(content->split().get_position(), 360);
  EXPECT_EQ(defaults->get(Settings::keys().sessionListWidth), 360.0);

  // A window opened again in the same run keeps its own first width and
  // saves its first change.
  window->destroy();
  window.reset();
  open();
  EXPECT_EQ(content->split().get_position(), ContentView::listIdealWidth);
  content->split().set_position(330);
  runMainLoopUntil([&] { return defaults->get(Settings::keys().sessionListWidth) == 330.0; });
  EXPECT_EQ(defaults->get(Settings::keys().sessionListWidth), 330.0);
}

TEST_F(WindowTest, ArchivedAndEndedBannersCallTheStore) {
  const auto root = repo("app");
  const Uuid archived = addSession(root, root);
  change(archived, [](SessionRecord& record) { record.archived = true; });
  const Uuid ended = addSession(root, root, false, SessionState::exited);
  open();

  select(archived);
  EXPECT_TRUE(shown(content->archivedBanner()));
  saveScreenshot(*window, "archived-banner");
  clickCentre(content->restoreButton());
  EXPECT_FALSE(store->record(archived)->isArchived()) << "Restore brings the session back";

  select(ended);
  EXPECT_TRUE(shown(content->endedBanner()));
  saveScreenshot(*window, "ended-banner");
  const std::size_t alertsBefore = questions->alerts.size();
  clickCentre(content->resumeButton());
  // Without a host the resume cannot start; the store says so.
  EXPECT_GT(questions->alerts.size() + store->hostLink().resuming().size(), alertsBefore);
}

// The banners' buttons, reached by the keys, show where the keyboard is:
// an archived session's three, on their accent, plain and danger grounds,
// and an ended session's one.
TEST_F(WindowTest, TheBannersButtonsShowTheirRingsWhenTheKeysReachThem) {
  const auto root = repo("app");
  const Uuid archived = addSession(root, root);
  change(archived, [](SessionRecord& record) { record.archived = true; });
  const Uuid ended = addSession(root, root, false, SessionState::exited);
  open();
  select(archived);
  EXPECT_EQ(expectRingsWithin(*window, content->archivedBanner(), "ring-archived-banner"), 3);
  select(ended);
  EXPECT_EQ(expectRingsWithin(*window, content->endedBanner(), "ring-ended-banner"), 1);
}

namespace {

// The first label under `root` whose text starts with `start`.
Gtk::Label* labelStarting(Gtk::Widget& root, const std::string& start) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().raw().starts_with(start)) return label;
  for (Gtk::Widget* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (Gtk::Label* found = labelStarting(*child, start)) return found;
  }
  return nullptr;
}

}  // namespace

// Beside the terminal the changes take the narrow layout, under a pinned
// header: a file chosen in Files shows its header at the top of the pane,
// its first line right under it, none of it under the pinned copy.
TEST_F(WindowTest, FilesBesideTheTerminalPutsTheChosenHeaderAtTheTop) {
  const auto root = repo("app");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\n";
    writeFile(root / name, text);
  }
  const Uuid id = addSession(root, root);
  StoreProbe::write(store->reviewPlacement).set({{id, ReviewPlacement::both}});
  open(1200, 600);
  select(id);
  ASSERT_TRUE(waitLoaded(id));
  ReviewView* review = nullptr;
  ASSERT_TRUE(runMainLoopUntil([&] {
    review = content->changesBeside();
    if (review != nullptr) review->flush();
    return review != nullptr && review->mode() == ReviewView::Mode::narrow && review->pinnedHeader()->get_visible();
  }));
  // Each choice follows some reading down the pane, the same file again too.
  for (const char* chosen : {"c.txt", "b.txt", "b.txt", "a.txt", "c.txt", "c.txt"}) {
    SCOPED_TRACE(chosen);
    review->filesButton()->popup();
    Gtk::Label* label = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] {
      label = labelStarting(*review->filesButton()->get_popover(), DisplayText::shown(chosen, {.path = true}) + "  ");
      return label != nullptr && label->get_mapped();
    }));
    Xdo::click(*label, 5, label->get_height() / 2.0, 1);
    const auto headerAndFirst = [&]() -> std::pair<ReviewRowWidget*, ReviewRowWidget*> {
      ReviewRowWidget* header = nullptr;
      for (ReviewRowWidget* row : review->pane()->shownRows()) {
        if (row->item()->path() != chosen) continue;
        if (row->item()->row.kind == ReviewRow::Kind::header) header = row;
        if (row->item()->row.kind == ReviewRow::Kind::line && header != nullptr) return {header, row};
      }
      return {nullptr, nullptr};
    };
    const auto top = [&](Gtk::Widget& row) {
      double x = 0;
      double y = 0;
      row.translate_coordinates(*review->pane(), 0, 0, x, y);
      return y;
    };
    // Settled: the same place two frames running.
    double last = -1000;
    ASSERT_TRUE(runMainLoopUntil([&] {
      waitForFrames(*review, 2);
      auto [header, first] = headerAndFirst();
      if (header == nullptr) return false;
      const double now = top(*header);
      const bool still = std::abs(now - last) < 0.5;
      last = now;
      return still;
    }));
    auto [header, first] = headerAndFirst();
    ASSERT_TRUE(header && first);
    EXPECT_NEAR(top(*header), 0, 1) << "the chosen header at the top of the visible area";
    EXPECT_EQ(first->item()->row.diffLine->newNumber, 1);
    EXPECT_GE(top(*first), review->pinnedHeader()->get_height() - 1) << "the first line is under the pinned header";
    EXPECT_EQ(review->pinnedHeader()->item()->path(), chosen);
    Xdo::wheel(*review->pane(), 60, 120, false, 3);
    review->flush();
    waitForFrames(*review, 2);
  }
  saveScreenshot(*window, "content-both-files-menu");
}

// A session whose agent CLI is missing ends at once, and its terminal says
// why. The host keeps that text only while it runs: after the app and the
// host were both gone, the next ones show it from the saved session.
TEST_F(WindowTest, WhyASessionEndedShowsInItsTerminalAfterTheHostRestarts) {
  TempDir home;
  const std::filesystem::path bare = dir.path() / "bare";
  std::filesystem::create_directories(bare);
  writeFile(home.path() / ".bash_profile", "PS1='$ '\nunset PROMPT_COMMAND\nPATH='" + bare.string() + "'\n");
  writeFile(home.path() / ".profile", "PATH='" + bare.string() + "'\n");
  const std::map<std::string, std::string> environment{{"HOME", home.path().string()}};
  auto host = std::make_unique<HostProcess>(dir.path() / "host", environment);
  ASSERT_TRUE(host->waitUntilListening());
  hostSocket = host->socketPath();
  const auto root = repo("app");
  const std::string reason = "parlowen: The claude command was not found.";
  const auto screen = [&] { return terminalText(*content); };

  store->linkToHost();
  ASSERT_TRUE(runMainLoopUntil([&] { return store->hostLink().version().has_value(); }));
  store->newSession(root.string(), std::nullopt, false);
  ASSERT_TRUE(runMainLoopUntil([&] { return !store->sessions->empty(); }));
  const Uuid id = store->sessions->back().id;
  ASSERT_TRUE(runMainLoopUntil([&] { return store->record(id)->state == SessionState::exited; }));
  open();
  select(id);
  ASSERT_TRUE(runMainLoopUntil([&] { return screen().find(reason) != std::string::npos; })) << screen();

  // The app quits, then the host.
  window->destroy();
  window.reset();
  store->finishSaving();
  store.reset();
  host.reset();
  host = std::make_unique<HostProcess>(dir.path() / "host", environment);
  ASSERT_TRUE(host->waitUntilListening());

  store = makeStore();
  store->linkToHost();
  ASSERT_TRUE(runMainLoopUntil([&] { return store->hostLink().version().has_value(); }));
  ASSERT_NE(store->record(id), nullptr);
  EXPECT_EQ(store->record(id)->state, SessionState::exited);
  open();
  select(id);
  EXPECT_TRUE(runMainLoopUntil([&] { return screen().find(reason) != std::string::npos; }))
      << "the terminal shows: " << screen();
  saveScreenshot(*window, "content-ended-notice-after-host-restart");
}

// What keeps the store from its usual work shows as a line over the tabs,
// never an alert: another client took the session host, another Parlowen
// took the support folder (which says more, so it alone shows), or the
// folder's lock cannot be held (with why, as any outside text is shown).
TEST_F(WindowTest, TheNoticesSayWhenTheHostOrTheFolderWasTakenAway) {
  open();
  StoreNotices& notices = content->notices();
  struct Case {
    const char* what;
    bool linkTaken;
    bool folderTaken;
    std::string lockProblem;
    bool linkShown;
    bool folderShown;
    bool problemShown;
  };
  const std::string problem = "cannot open /s/app.lock: Is a directory\n";
  const std::vector<Case> cases = {
      {"nothing taken", false, false, "", false, false, false},
      {"the host link taken", true, false, "", true, false, false},
      {"the folder taken", false, true, "", false, true, false},
      {"both", true, true, "", false, true, false},
      {"the lock cannot be held", false, false, problem, false, false, true},
      {"and the host link taken", true, false, problem, true, false, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    StoreProbe::write(store->hostLinkTaken).set(row.linkTaken);
    StoreProbe::write(store->folderTakenElsewhere).set(row.folderTaken);
    StoreProbe::write(store->folderLockProblem).set(row.lockProblem);
    waitForFrames(*window);
    EXPECT_EQ(shown(notices.hostLinkTaken()), row.linkShown);
    EXPECT_EQ(shown(notices.folderTaken()), row.folderShown);
    EXPECT_EQ(shown(notices.folderLockProblem()), row.problemShown);
    EXPECT_EQ(notices.get_visible(), row.linkShown || row.folderShown || row.problemShown);
    if (row.linkShown) saveScreenshot(*window, "notice-host-link-taken");
    if (row.problemShown) saveScreenshot(*window, "notice-folder-lock-problem");
  }
  EXPECT_EQ(notices.hostLinkTaken().get_text().raw(), StoreTexts::hostLinkTakenNotice);
  EXPECT_EQ(notices.folderLockProblem().get_text().raw(),
            StoreTexts::folderLockProblemNotice("cannot open /s/app.lock: Is a directory\u240A"));
  EXPECT_TRUE(questions->alerts.empty()) << "an alert, not a line";
}

// Keys typed into an ended session have nowhere to go: the first says so in
// the terminal, once, with how to resume; more keys add nothing. Once the
// session runs again its keys are its own, and its next end is told again.
TEST_F(WindowTest, AKeyTypedIntoAnEndedSessionSaysOnceInItsTerminalThatItEnded) {
  const auto root = repo("app");
  const Uuid id = addSession(root, root, false, SessionState::exited);
  open();
  select(id);
  const auto screen = [&] { return terminalText(*content); };
  const auto notices = [&] {
    const std::string shown = screen();
    int count = 0;
    for (std::size_t at = shown.find("has ended"); at != std::string::npos; at = shown.find("has ended", at + 1)) {
      ++count;
    }
    return count;
  };
  TerminalView* view = content->terminalContainer().view();
  ASSERT_NE(view, nullptr);
  clickCentre(view->terminalWidget());
  ASSERT_TRUE(runMainLoopUntil([&] { return window->get_focus() == &view->terminalWidget(); }));
  Xdo::key(*window, "shift");
  waitUntilIdle();
  EXPECT_EQ(notices(), 0) << "a modifier alone is no key typed";

  Xdo::type(*window, "ls");
  ASSERT_TRUE(runMainLoopUntil([&] { return notices() == 1; })) << screen();
  EXPECT_NE(screen().find(std::string(StoreTexts::endedKeyNotice)), std::string::npos) << screen();
  Xdo::key(*window, "Return");
  waitUntilIdle();
  waitForFrames(*window);
  EXPECT_EQ(notices(), 1) << "told once";
  saveScreenshot(*window, "ended-session-key-notice");

  change(id, [](SessionRecord& record) { record.state = SessionState::idle; });
  Xdo::type(*window, "x");
  waitUntilIdle();
  EXPECT_EQ(notices(), 1) << "a running session's keys are its own";
  change(id, [](SessionRecord& record) { record.state = SessionState::exited; });
  Xdo::type(*window, "y");
  EXPECT_TRUE(runMainLoopUntil([&] { return notices() == 2; })) << screen();
}

// Keys typed while the window has no link to the host reach nothing either:
// before the link is made, and after a loss until it is back. Each spell is
// told once; keys typed while linked reach the session and tell nothing.
TEST_F(WindowTest, InputWithoutALinkToTheHostSaysSoOnceAndKeysGoThroughOnceLinked) {
  hostSocket = dir.path() / "host.sock";
  FakeHost host(*hostSocket);
  const auto root = repo("app");
  const Uuid id = addSession(root, root, false, SessionState::idle);
  open();
  select(id);
  const auto count = [&](std::string_view text) {
    const std::string shown = terminalText(*content);
    int found = 0;
    for (std::size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++found;
    return found;
  };
  const std::string unlinked(StoreTexts::unlinkedKeyNotice.substr(0, 40));
  TerminalView* view = content->terminalContainer().view();
  ASSERT_NE(view, nullptr);
  clickCentre(view->terminalWidget());
  ASSERT_TRUE(runMainLoopUntil([&] { return window->get_focus() == &view->terminalWidget(); }));

  // A middle-click paste goes nowhere either, and keys typed after it add
  // nothing to what was told.
  Xdo::click(view->terminalWidget(), 40, 40, 2);
  ASSERT_TRUE(runMainLoopUntil([&] { return count(unlinked) == 1; })) << terminalText(*content);
  Xdo::type(*window, "ls");
  waitUntilIdle();
  EXPECT_EQ(count(unlinked), 1) << "told once";
  saveScreenshot(*window, "unlinked-session-key-notice");

  ASSERT_TRUE(host.serve(*store, {HostSessionInfo{id, 42, root.string(), true, std::nullopt}}));
  Xdo::type(*window, "x");
  ASSERT_TRUE(runMainLoopUntil([&] { return host.inputOf(id) == "x"; })) << host.inputOf(id);
  EXPECT_EQ(count(unlinked), 1) << "a linked session's keys are its own";

  // The host goes: its sessions have ended, which the next key tells.
  host.close();
  ASSERT_TRUE(runMainLoopUntil([&] { return store->record(id)->state == SessionState::exited; }));
  Xdo::type(*window, "y");
  EXPECT_TRUE(runMainLoopUntil([&] { return count("has ended") == 1; })) << terminalText(*content);
}

namespace {

// The pixels of `texture`, row by row.
std::vector<guchar> pixelsOf(const Glib::RefPtr<Gdk::Texture>& texture) {
  const gsize stride = static_cast<gsize>(texture->get_width()) * 4;
  std::vector<guchar> pixels(stride * static_cast<gsize>(texture->get_height()));
  gdk_texture_download(texture->gobj(), pixels.data(), stride);
  return pixels;
}

}  // namespace

// The session's side of the detail (header, banners, terminal) is made when
// something first reaches it, not with the content, which opens on the
// empty state: F6 around the panes passes it by until a session is shown,
// and a click on a row makes it and shows the session, whose drafts key
// then works.
TEST_F(WindowTest, TheSessionSideIsMadeWhenTheFirstSessionIsShown) {
  const auto root = repo("app");
  const Uuid id = addSession(root, root);
  open();
  EXPECT_FALSE(content->sessionViewBuilt()) << "opened without a session shown";
  EXPECT_TRUE(shown(content->emptyState()));
  saveScreenshot(*window, "content-no-session-side");

  for (int press = 0; press < 9; ++press) Xdo::key(*window, "F6");
  waitUntilIdle();
  EXPECT_FALSE(content->sessionViewBuilt()) << "F6 around the panes with no session";

  SessionRowWidget* row = content->sessionList().rowOf(id);
  ASSERT_NE(row, nullptr);
  clickCentre(*row);
  ASSERT_TRUE(runMainLoopUntil([&] { return content->sessionViewBuilt() && shown(content->sessionView()); }));
  EXPECT_FALSE(content->emptyState().get_visible());
  EXPECT_NE(content->header().placeText().get_text().raw().find("app"), std::string::npos);
  Xdo::key(*window, "ctrl+shift+d");
  EXPECT_TRUE(runMainLoopUntil([&] { return content->header().drafts().isOpen(); })) << "the drafts key";
  saveScreenshot(*window, "content-session-side-made-by-a-click");
}

// Made ahead of any session (the app makes it once the first frame is on
// screen) it changes nothing on screen, the keys pass it by, and the
// session shows in it later.
TEST_F(WindowTest, TheSessionSideMadeAheadShowsNothingUntilASessionIsShown) {
  const auto root = repo("app");
  const Uuid id = addSession(root, root);
  open();
  const std::vector<guchar> before = pixelsOf(saveScreenshot(*window, "content-before-session-side-made"));
  content->ensureSessionView();
  waitForFrames(*window);
  EXPECT_FALSE(content->sessionView().get_visible());
  EXPECT_TRUE(shown(content->emptyState()));
  EXPECT_TRUE(before == pixelsOf(saveScreenshot(*window, "content-after-session-side-made")))
      << "the session side made ahead changed what the window shows";
  // F6 around the panes passes its hidden parts by.
  for (int press = 0; press < 9; ++press) {
    Xdo::key(*window, "F6");
    Gtk::Widget* focused = window->get_focus();
    EXPECT_TRUE(focused == nullptr || !focused->is_ancestor(content->sessionView())) << "F6 press " << press;
  }

  select(id);
  EXPECT_TRUE(shown(content->sessionView()));
  EXPECT_FALSE(content->emptyState().get_visible());
}

// The content outlives its window (the app makes a new one when the main
// window is opened again): the session's side, made before the move or
// after it, shows the session in the new window, and the drafts key, which
// the content sets on its window, is the new window's.
TEST_F(WindowTest, TheSessionSideFollowsTheContentIntoANewWindow) {
  const auto root = repo("app");
  for (const bool madeBefore : {true, false}) {
    SCOPED_TRACE(madeBefore ? "made before the move" : "made after the move");
    const Uuid id = addSession(root, root);
    StoreProbe::write(store->selectedId).set(std::nullopt);
    ContentView kept(store, defaults);
    auto first = std::make_unique<Gtk::Window>();
    first->set_default_size(1200, 720);
    first->set_child(kept);
    showAndWait(*first);
    if (madeBefore) store->select(id);
    waitUntilIdle();
    EXPECT_EQ(kept.sessionViewBuilt(), madeBefore);
    first->unset_child();
    first->destroy();

    window = std::make_unique<Gtk::Window>();
    window->set_default_size(1200, 720);
    window->set_child(kept);
    showAndWait(*window);
    select(id);
    ASSERT_TRUE(shown(kept.sessionView()));
    Xdo::key(*window, "ctrl+shift+d");
    EXPECT_TRUE(runMainLoopUntil([&] { return kept.header().drafts().isOpen(); })) << "the drafts key";
    Xdo::key(*window, "Escape");
    EXPECT_TRUE(runMainLoopUntil([&] { return !kept.header().drafts().isOpen(); }));
    window->unset_child();
    window->destroy();
    window.reset();
  }
}
