// Test label: reviewui
// The review of a session's changes on screen: a real store on a real
// repository, recording terminals behind a socket served as the host, real
// pointer and key input. Picking lines and the editor, sending, text from
// outside shown literally, the two layouts, Files, and the poll's life.
#include "GitRepo.h"
#include "GitRuns.h"
#include "GuiHarness.h"
#include "LaidOut.h"
#include "Model/DisplayText.h"
#include "Store/MainLoopClock.h"
#include "StoreFakes.h"
#include "StoreProbe.h"
#include "Views/kit/IconButton.h"
#include "Views/kit/TextScale.h"
#include "Views/review/CommentEditor.h"
#include "Views/review/ReviewFileRow.h"
#include "Views/review/ReviewSplit.h"
#include "Views/review/ReviewView.h"

#include <gtkmm/popover.h>
#include <gtkmm/settings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// Builds one "prefix + number" line for each number from `from` to `to`, inclusive. For example,
// numbered(11, 12, "new ") gives "new 11\nnew 12\n", and from > to gives an empty string. The
// tests splice such runs into README so that git sees most lines unchanged and reports only the
// spliced ones as added.
std::string numbered(int from, int to, const std::string& prefix = "line ") {
  std::string out;
  for (int i = from; i <= to; ++i) out += prefix + std::to_string(i) + "\n";
  return out;
}

// Whether `widget` is `ancestor` or inside it.
bool inside(const Gtk::Widget* widget, const Gtk::Widget& ancestor) {
  // Walks up the parent chain, so the widget itself counts as inside. A null widget, or one whose
  // chain ends without meeting `ancestor`, gives false.
  for (; widget != nullptr; widget = widget->get_parent()) {
    if (widget == &ancestor) return true;
  }
  return false;
}

}  // namespace

// Each test gets a fresh temporary folder holding a git repository with a forty-line README
// committed, a store whose state file and host socket live in that folder, and one session record
// on the repository. The tests then rewrite the work tree, and the view shows its diff against
// that commit.
class ReviewViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The commit made below is the base every later README edit is compared with.
    makeRepo(repo);
    writeFile(repo / "README", numbered(1, 40));
    commitAll(repo, "forty lines");
    // Defaults are read from a file in the temporary folder, so values a test stores (such as the
    // file list width) start fresh in each test.
    defaults = Defaults::load(dir.path() / "defaults.json", clock);
    StoreContext context{defaults, questions, factory, clock, dir.path() / "state.json", {}};
    // The same socket path FakeHost listens on (see `host`), so a host served by runInHost is the
    // one the store reaches.
    context.socketPath = (dir.path() / "host.sock").string();
    context.hostExecutable = std::nullopt;
    store = SessionStore::create(std::move(context));
    store->loadState();
    record = makeRecord(repo.string(), repo.string());
    // The record is written straight into the store's sessions, so the view has a session to look
    // up by `record.id`.
    StoreProbe::write(store->sessions).set({record});
  }

  void TearDown() override {
    // The window is destroyed before the wait, so the view is unmapped and its main-loop work runs
    // while the store and the temporary folder still exist. Members are destroyed in reverse
    // order, with the window and view first.
    if (window) window->destroy();
    window.reset();
    waitUntilIdle();
  }

  // Opens a window of `width` and returns once the view has a loaded review. In these tests 1000
  // gives Mode::wide and 600 or 300 gives Mode::narrow. The view is managed by the window, so
  // `view` dangles once the window is destroyed, until the next open() resets it.
  ReviewView& open(int width, int height = 800) {
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(width, height);
    window->add_css_class("scaled");
    // The send callback only counts calls in `sent`. The send tests read that count.
    view = Gtk::make_managed<ReviewView>(store, record.id, [this] { ++sent; });
    window->set_child(*view);
    showAndWait(*window);
    // flush() is called on every turn because the loader's result reaches the view's mode only
    // after the view takes it in. Both conditions must hold before the rows are settled.
    EXPECT_TRUE(runMainLoopUntil([&] {
      view->flush();
      return *store->reviewLoader(record.id)->loaded && view->mode() != ReviewView::Mode::loading;
    }));
    // After the load, the idle work and frames are let through, so rows are allocated and
    // measurable when open() returns.
    waitUntilIdle();
    view->flush();
    waitForFrames(*view);
    return *view;
  }

  void resize(int width, int height = 800) {
    window->set_default_size(width, height);
    // The result of the wait is not checked: if the width is never reached, the mode assertions
    // that follow report it.
    runMainLoopUntil([&] { return view->get_width() == width; });
    waitUntilIdle();
    view->flush();
    waitForFrames(*view);
  }

  void clickCentre(Gtk::Widget& widget) {
    // Button 1 at the widget's centre, in the widget's own coordinates. The flush and frames let
    // the click's effect reach the rows before the caller inspects them.
    Xdo::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, 1);
    view->flush();
    waitForFrames(*view);
  }

  /// The shown line rows whose new (else old) number is `number`.
  ReviewRowWidget* lineRow(std::int64_t number) {
    // Only shown rows are searched, so a line scrolled out of view is not found. The number is the
    // new number, else the old one (for a deleted line), else 0.
    for (ReviewRowWidget* row : view->pane()->shownRows()) {
      const ReviewRow& shown = row->item()->row;
      if (shown.kind != ReviewRow::Kind::line) continue;
      if (shown.diffLine->newNumber.value_or(shown.diffLine->oldNumber.value_or(0)) == number) return row;
    }
    // This is a non-fatal failure, so the caller must check for null itself, as clickLine does.
    ADD_FAILURE() << "no row for line " << number;
    return nullptr;
  }

  /// A point in the gutter of the row for `number`.
  void clickLine(std::int64_t number, const std::string& modifiers = "") {
    ReviewRowWidget* row = lineRow(number);
    ASSERT_NE(row, nullptr);
    // x = 10 is inside the row's number gutter, where a click picks the line rather than its text.
    Xdo::click(*row, 10, row->get_height() / 2.0, 1, modifiers);
    view->flush();
    waitForFrames(*view);
  }

  std::vector<DiffLine> pickedLines() {
    // `target` is an observable holding an optional. There are no picked lines when nothing is
    // targeted or the target has no draft.
    const auto& target = *view->model().commenting.target;
    return target && target->draft ? target->draft->lines : std::vector<DiffLine>{};
  }

  std::vector<std::int64_t> pickedNumbers() {
    std::vector<std::int64_t> out;
    // Deleted lines have no new number and show up as 0.
    for (const DiffLine& line : pickedLines()) out.push_back(line.newNumber.value_or(0));
    return out;
  }

  bool editorFocused() {
    // Focus moves only after the main loop has run, so this polls. It returns false if the editor
    // never gets the focus.
    return runMainLoopUntil([&] { return view->editor().textView().has_focus(); });
  }

  std::vector<ReviewComment> comments() {
    // The record is read from the store on each call, so this sees comments added, sent or deleted
    // since. An unknown record or a record without comments gives an empty list.
    const SessionRecord* now = store->record(record.id);
    return now && now->reviewComments ? *now->reviewComments : std::vector<ReviewComment>{};
  }

  void runInHost() {
    // Once this is served, the store has a running session to paste into. Before it, Send has
    // nowhere to deliver.
    ASSERT_TRUE(host.serve(*store, {HostSessionInfo{record.id, 42, repo.string(), true, std::nullopt}}));
  }

  void addComment(std::int64_t line, const std::string& text) {
    // Only the diff's first file is searched, and only lines of kind `added` match, so a context
    // line with the same new number is skipped. The comment goes in through the store, not the
    // editor, and the flush and frames make the rows show it.
    const DiffFile& readme = view->model().diff()->files.at(0);
    for (const auto& hunk : readme.hunks) {
      for (const DiffLine& l : hunk) {
        if (l.newNumber == line && l.kind == DiffLine::Kind::added) {
          store->addReviewComment(record.id, ReviewComment::create("README", {l}, text));
          view->flush();
          waitForFrames(*view);
          return;
        }
      }
    }
    ADD_FAILURE() << "no added line " << line;
  }

  TempDir dir;
  std::filesystem::path repo = dir.path() / "repo";
  // The clock runs on the GLib main loop, so the store's timed work happens during the tests'
  // main-loop waits.
  std::shared_ptr<MainLoopClock> clock = std::make_shared<MainLoopClock>();
  std::shared_ptr<FakeQuestions> questions = std::make_shared<FakeQuestions>();
  std::shared_ptr<FakeTerminalFactory> factory = std::make_shared<FakeTerminalFactory>();
  std::shared_ptr<Defaults> defaults;
  std::shared_ptr<SessionStore> store;
  // A placeholder record. SetUp replaces it with one on the repository.
  SessionRecord record = makeRecord("/", "/");
  // Declared after `dir`, so the socket path under the temporary folder exists when the host is
  // built.
  FakeHost host{dir.path() / "host.sock"};
  std::unique_ptr<Gtk::Window> window;
  ReviewView* view = nullptr;
  // Counts calls of the view's send callback.
  int sent = 0;
};

TEST_F(ReviewViewTest, ClicksShiftClicksAndDragsOpenAFocusedEditorOnTheirLines) {
  writeFile(repo / "README", numbered(1, 10) + numbered(11, 16, "new ") + numbered(11, 40));
  open(1000);
  ASSERT_EQ(view->mode(), ReviewView::Mode::wide);

  // A gutter click picks the single line "new 12" and opens the editor on it.
  clickLine(12);
  EXPECT_EQ(pickedNumbers(), (std::vector<std::int64_t>{12}));
  EXPECT_TRUE(editorFocused());
  // The editor lives inside the diff pane, next to the lines it comments on.
  EXPECT_TRUE(inside(&view->editor(), *view->pane())) << "the editor sits in the pane";

  // Shift extends from the line first clicked (12) to 15, both ends included.
  clickLine(15, "shift");
  EXPECT_EQ(pickedNumbers(), (std::vector<std::int64_t>{12, 13, 14, 15}));

  ReviewRowWidget* from = lineRow(14);
  ReviewRowWidget* to = lineRow(11);
  ASSERT_TRUE(from && to);
  double x = 0;
  double y = 0;
  to->translate_coordinates(*from, 10, to->get_height() / 2.0, x, y);
  Xdo::drag(*from, 10, from->get_height() / 2.0, x, y);
  view->flush();
  // An upward drag from 14 to 11 replaces the shift range. The picked lines still come out in
  // ascending order.
  EXPECT_EQ(pickedNumbers(), (std::vector<std::int64_t>{11, 12, 13, 14}));
  EXPECT_TRUE(editorFocused());

  // Ctrl+Return saves without a line break; Esc cancels a new draft.
  Xdo::type(*window, "Why four?");
  // Ctrl+Return saves the draft with all four picked lines and closes the editor.
  Xdo::key(*window, "ctrl+Return");
  view->flush();
  ASSERT_EQ(comments().size(), 1u);
  EXPECT_EQ(comments()[0].text, "Why four?");
  EXPECT_EQ(comments()[0].lines.size(), 4u);
  EXPECT_FALSE(view->model().commenting.target->has_value());

  clickLine(16);
  ASSERT_TRUE(editorFocused());
  Xdo::type(*window, "dropped");
  // Escape on a fresh draft throws it away, so the comment count stays at one.
  Xdo::key(*window, "Escape");
  view->flush();
  EXPECT_FALSE(view->model().commenting.target->has_value());
  EXPECT_EQ(comments().size(), 1u);
}

TEST_F(ReviewViewTest, SendPastesThenPressesReturnAndAddToPromptDoesNot) {
  writeFile(repo / "README", numbered(1, 3) + "added\n" + numbered(4, 40));
  open(1000);
  addComment(4, "first note");

  // Not running in the host: nothing goes out, the comments stay.
  clickCentre(view->sendBar().send());
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(comments().size(), 1u);
  EXPECT_TRUE(view->sendBar().row().get_sensitive()) << "the row stays enabled for a retry";
  EXPECT_EQ(view->sendBar().label().get_text(), "1 comment");
  ASSERT_EQ(questions->alerts.size(), 1u);

  runInHost();
  clickCentre(view->sendBar().send());
  EXPECT_EQ(sent, 1);
  EXPECT_TRUE(comments().empty());
  // The Return is written after the paste, so the test waits until the input ends in a carriage
  // return.
  ASSERT_TRUE(runMainLoopUntil([&] { return host.inputOf(record.id).ends_with("\r"); }));
  const std::string input = host.inputOf(record.id);
  // The input starts with ESC[200~ and ends with ESC[201~ followed by CR. These are the
  // bracketed-paste start and end markers, and the Return comes after the end marker.
  EXPECT_EQ(input.rfind("\x1b[200~", 0), 0u);
  EXPECT_NE(input.find("first note"), std::string::npos);
  EXPECT_TRUE(input.ends_with("\x1b[201~\r"));
  view->flush();
  // With no comments left, the bar goes back to the hint and the row becomes insensitive.
  EXPECT_EQ(view->sendBar().label().get_text(), "Click a line number to comment, or drag over several");
  EXPECT_FALSE(view->sendBar().row().get_sensitive());

  addComment(4, "second note");
  // Only the input after this offset belongs to Add to Prompt.
  const std::size_t before = host.inputOf(record.id).size();
  clickCentre(view->sendBar().addToPrompt());
  ASSERT_TRUE(runMainLoopUntil([&] {
    const std::string sentSince = host.inputOf(record.id).substr(before);
    const std::size_t note = sentSince.find("second note");
    // The wait ends when the paste's end marker follows the note, that is, once the whole paste
    // has arrived.
    return note != std::string::npos && sentSince.find("\x1b[201~", note) != std::string::npos;
  }));
  // A Return would follow the paste after the store's delay: none may come.
  // Past it, a marker sent on the link arrives after anything sent before.
  constexpr auto pastAReturn =
      std::chrono::duration_cast<std::chrono::milliseconds>(SessionStore::reviewReturnDelay * 2);
  // Twice the store's delay gives any Return that Add to Prompt might send time to arrive.
  runMainLoopFor(pastAReturn);
  // The marker sent on the link arrives after every earlier write, so the input read next is
  // complete.
  ASSERT_TRUE(host.flush(*store));
  const std::string added = host.inputOf(record.id).substr(before);
  EXPECT_NE(added.find("second note"), std::string::npos);
  EXPECT_TRUE(added.ends_with("\x1b[201~")) << "no carriage return";
  // Add to Prompt calls the same callback as Send, so the count goes from one to two.
  EXPECT_EQ(sent, 2);
}

TEST_F(ReviewViewTest, TextFromOutsideShowsLiterally) {
  // A path with a tab in it, and file text that looks like markup and holds a tab and an ESC byte.
  // None of it may be interpreted when shown.
  const std::string odd = "src/a_b\tc.txt";
  std::filesystem::create_directories(repo / "src");
  writeFile(repo / odd, "<b>&amp;\tx\x1b[31m\n");
  open(600);
  ASSERT_EQ(view->mode(), ReviewView::Mode::narrow);
  bool sawLine = false;
  bool sawHeader = false;
  for (ReviewRowWidget* row : view->pane()->shownRows()) {
    const std::string text = row->shownText();
    if (row->item()->row.kind == ReviewRow::Kind::line) {
      // The line row shows "+", the markup as written, and the tab as a tab. The ESC byte shows as
      // U+241B, followed by the rest of the escape sequence as plain text.
      EXPECT_EQ(text, "+<b>&amp;\tx\u241b[31m");
      sawLine = true;
    }
    if (row->item()->row.kind == ReviewRow::Kind::header && row->item()->path() == odd) {
      // The header shows the path through DisplayText::shown with the path option. There the tab
      // becomes the U+2409 mark.
      EXPECT_EQ(text, DisplayText::shown(odd, {.path = true}));
      EXPECT_NE(text.find("a_b\u2409c.txt"), std::string::npos) << "the tab shows as a mark";
      sawHeader = true;
    }
  }
  EXPECT_TRUE(sawLine);
  EXPECT_TRUE(sawHeader);

  view->filesButton()->popup();
  // The popover is built and mapped asynchronously, so the test polls before it walks the popover.
  ASSERT_TRUE(runMainLoopUntil([&] {
    Gtk::Popover* shown = view->filesButton()->get_popover();
    return shown != nullptr && shown->get_mapped();
  }));
  auto* popover = view->filesButton()->get_popover();
  std::vector<std::string> titles;
  // Depth-first walk that collects every label's text under the popover.
  std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) titles.push_back(label->get_text());
    for (Gtk::Widget* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
      collect(*child);
    }
  };
  collect(*popover);
  // A Files entry is the shown path, two spaces, then the counts "+1 −0", where the minus is
  // U+2212.
  EXPECT_NE(std::find(titles.begin(), titles.end(), DisplayText::shown(odd, {.path = true}) + "  +1 \u22120"),
            titles.end())
      << testing::PrintToString(titles);
  // The screenshot is kept for inspection. Its texture is not checked.
  auto shot = saveScreenshot(*window, "review-literal-600");
  view->filesButton()->popdown();
}

TEST_F(ReviewViewTest, CrossingSevenHundredPointsKeepsTheSelection) {
  writeFile(repo / "a.txt", "a\n");
  writeFile(repo / "b.txt", "b\n");
  open(1000);
  // The Next button moves the selection from the first file, a.txt, to b.txt.
  clickCentre(*view->nextButton());
  EXPECT_EQ(view->model().selected, "b.txt");
  // 600 and 1000 lie on either side of the 700-point width that switches layouts. The selection
  // must survive both switches.
  resize(600);
  EXPECT_EQ(view->mode(), ReviewView::Mode::narrow);
  resize(1000);
  EXPECT_EQ(view->mode(), ReviewView::Mode::wide);
  EXPECT_EQ(view->model().selected, "b.txt");
  // Position 0 is the folder row, so b.txt is at position 2.
  EXPECT_EQ(view->fileList()->selectedPosition(), 2u) << "the folder row, a.txt, then b.txt";
  // b.txt is not the first file, so Previous stays enabled.
  EXPECT_TRUE(view->previousButton()->get_sensitive());
}

TEST_F(ReviewViewTest, DraggingTheDividerSetsTheListWidthWithinItsBounds) {
  writeFile(repo / "a.txt", numbered(1, 30));
  open(1000);
  ReviewSplit& split = *view->split();
  // 220 is the list width when no width has been stored.
  EXPECT_EQ(split.listWidth(), 220);
  // Through the view, which stays put while the handle follows the pointer.
  const auto handleCentre = [&] {
    double x = 0;
    double y = 0;
    // The handle's centre at y = 200 is mapped into the view's coordinates, because the handle
    // itself moves during the drag.
    split.handle().translate_coordinates(*view, split.handle().get_width() / 2.0, 200, x, y);
    return std::pair{x, y};
  };
  // To `x` of the view: the list is 1000 wide, so it stays within 160 and
  // 1000 - 360.
  const auto dragTo = [&](double x) {
    const auto [fromX, y] = handleCentre();
    // The press, the ten-step move and the release are all given in the view's coordinates.
    XdoDrag::press(*view, fromX, y);
    XdoDrag::moveTo(*view, x, y, 10);
    XdoDrag::release();
    view->flush();
    waitForFrames(*view);
  };
  struct Case {
    double x;
    int width;
  };
  // The first two cases land inside the bounds as given. x = 20 clamps up to the 160 minimum, and
  // x = 990 clamps down to 1000 - 360 = 640.
  for (const Case& c : {Case{320, 320}, Case{260, 260}, Case{20, 160}, Case{990, 640}}) {
    SCOPED_TRACE(c.x);
    dragTo(c.x);
    EXPECT_NEAR(split.listWidth(), c.width, 1);
    // The width is written to the defaults as soon as the drag ends, not only when the view
    // closes.
    EXPECT_NEAR(defaults->get(Settings::keys().reviewFileListWidth).value_or(0), c.width, 1) << "stored at once";
    if (c.x == 320) saveScreenshot(*window, "review-divider-dragged");
  }
  // After the last case the handle's centre sits at the list width, within a point.
  EXPECT_NEAR(handleCentre().first, split.listWidth(), 1) << "the handle sits on the divider";
}

TEST_F(ReviewViewTest, CtrlShiftUpAndDownChangeTheFileExceptWhileEditing) {
  // Each new file has five added lines. The files list in name order.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(repo / name, numbered(1, 5));
  open(1000);
  ASSERT_EQ(view->model().selected, "a.txt");
  // The keys belong to the view: the user has been reading the diff.
  view->pane()->list().grab_focus();
  const auto press = [&](const std::string& keys) {
    Xdo::key(*window, keys);
    view->flush();
    waitForFrames(*view);
  };
  press("ctrl+shift+Down");
  EXPECT_EQ(view->model().selected, "b.txt");
  EXPECT_EQ(view->wideHeader()->item()->path(), "b.txt");
  press("ctrl+shift+Down");
  // The third Down finds c.txt already selected. The selection does not wrap around to a.txt.
  press("ctrl+shift+Down");
  EXPECT_EQ(view->model().selected, "c.txt") << "the last file stays";
  EXPECT_FALSE(view->nextButton()->get_sensitive());
  press("ctrl+shift+Up");
  EXPECT_EQ(view->model().selected, "b.txt");
  EXPECT_EQ(view->fileList()->selectedPosition(), 2u) << "the folder row, a.txt, then b.txt";
  saveScreenshot(*window, "review-keys-next-file");

  // In the editor the keys are the text's.
  clickLine(3);
  ASSERT_TRUE(editorFocused());
  // Two typed lines give Shift+Up a line above the cursor to extend the selection into.
  Xdo::type(*window, "one\ntwo");
  press("ctrl+shift+Up");
  EXPECT_EQ(view->model().selected, "b.txt");
  // The file stayed b.txt and the editor kept the focus, so the key went to the text.
  ASSERT_TRUE(editorFocused());
  const auto buffer = view->editor().textView().get_buffer();
  Gtk::TextIter start;
  Gtk::TextIter end;
  // A text selection in the buffer shows that the editor, and not the view, handled Ctrl+Shift+Up.
  EXPECT_TRUE(buffer->get_selection_bounds(start, end)) << "Shift+Up selected text instead";
  Xdo::key(*window, "Escape");
  view->flush();
  // Once Escape has closed the editor, the view handles the keys again.
  press("ctrl+shift+Down");
  EXPECT_EQ(view->model().selected, "c.txt") << "the keys work again once the editor is gone";
}

TEST_F(ReviewViewTest, FilesPutsAFoldedFilesHeaderOnTop) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(repo / name, numbered(1, 60));
  // 600 x 500 is the narrow layout, where all three files share one pane.
  open(600, 500);
  // b.txt is folded through the model before the menu opens, so the choice lands on a folded file.
  view->model().toggleFolded("b.txt");
  view->flush();
  view->filesButton()->popup();
  ASSERT_TRUE(runMainLoopUntil([&] {
    Gtk::Popover* shown = view->filesButton()->get_popover();
    return shown != nullptr && shown->get_mapped();
  }));
  Gtk::Button* choice = nullptr;
  std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& widget) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) {
      if (auto* label = dynamic_cast<Gtk::Label*>(button->get_child());
          label && label->get_text().raw().starts_with(DisplayText::shown("b.txt", {.path = true}))) {
        choice = button;
      }
    }
    for (Gtk::Widget* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling())
      find(*child);
  };
  find(*view->filesButton()->get_popover());
  ASSERT_NE(choice, nullptr);
  Xdo::click(*choice, 10, choice->get_height() / 2.0, 1);
  // The pane scrolls after the click has been handled, so the test waits for b.txt to become the
  // top file.
  ASSERT_TRUE(runMainLoopUntil([&] { return view->pane()->topFile() == std::optional<std::string>("b.txt"); }));
  waitUntilIdle();
  waitForFrames(*view);
  EXPECT_EQ(view->pane()->topFile(), std::optional<std::string>("b.txt"));
  EXPECT_EQ(view->pinnedHeader()->item()->path(), "b.txt");
  // The pinned header is b.txt's folded header, not the unfolded header of another file.
  EXPECT_TRUE(view->pinnedHeader()->item()->row.folded);
}

TEST_F(ReviewViewTest, AnOpenEditorSurvivesScrollingAway) {
  writeFile(repo / "README", numbered(1, 2) + numbered(1, 300, "added ") + numbered(3, 40));
  open(1000, 500);
  clickLine(4);
  ASSERT_TRUE(editorFocused());
  Xdo::type(*window, "keep me");
  // The keys are in the editor before the scroll, however long the server
  // took to hand them over.
  const auto draft = [&] { return view->editor().textView().get_buffer()->get_text(); };
  // The typed keys reach the buffer through the display server, so the text must be there before
  // the scroll.
  ASSERT_TRUE(runMainLoopUntil([&] { return draft() == "keep me"; })) << draft();
  auto adjustment = view->pane()->get_vadjustment();
  adjustment->set_value(adjustment->get_upper());
  // The scroll goes to the end, far below the editor's row, so that row leaves the shown rows.
  EXPECT_TRUE(runMainLoopUntil([&] { return adjustment->get_value() > 3000; })) << "scrolled far below the draft";
  waitForFrames(*view, 4);
  view->pane()->scrollToTop();
  // After the scroll back to the top, the editor must come back inside the pane, with its draft
  // text and its picked line.
  EXPECT_TRUE(runMainLoopUntil([&] { return inside(&view->editor(), *view->pane()); }));
  waitForFrames(*view, 4);
  EXPECT_EQ(draft(), "keep me");
  EXPECT_EQ(pickedNumbers(), (std::vector<std::int64_t>{4}));
}

// Rows are measured without laying their text out where a line surely fits
// on one line, and a row bound to another line keeps its size when the
// heights match: scrolling must still give every row its text's height.
TEST_F(ReviewViewTest, RowsKeepTheirTextsHeightWhileScrollingThroughMixedLines) {
  // Six kinds of line take turns by i % 6: every sixth line has 60 "wrapping " words and wraps at
  // 1000 px, then comes a tab-indented line, a line with accented and CJK characters, and three
  // plain lines.
  std::string text;
  const std::string word = "wrapping ";
  for (int i = 1; i <= 600; ++i) {
    switch (i % 6) {
      case 0:
        for (int w = 0; w < 60; ++w) text += word;
        break;  // several lines at 1000 px
      case 1:
        text += "\tindented " + std::to_string(i);
        break;
      case 2:
        text += "caf\u00e9 \u4e2d\u6587 " + std::to_string(i);
        break;
      default:
        text += "line " + std::to_string(i);
        break;
    }
    text += "\n";
  }
  writeFile(repo / "README", text);
  open(1000, 600);
  auto adjustment = view->pane()->get_vadjustment();
  int lineHeight = 0;
  int wrapped = 0;
  // Thirteen scroll positions, from the top (step 0) to the bottom (step 12) in twelfths of the
  // scroll range, so rows are rebound to other lines many times.
  for (int step = 0; step <= 12; ++step) {
    adjustment->set_value((adjustment->get_upper() - adjustment->get_page_size()) * step / 12);
    waitForFrames(*view, 3);
    const std::vector<ReviewRowWidget*> rows = view->pane()->shownRows();
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ReviewRowWidget* row = rows[i];
      if (row->item()->row.kind != ReviewRow::Kind::line) continue;
      const std::string shown = row->shownText();
      SCOPED_TRACE("step " + std::to_string(step) + ": " + shown.substr(0, 40));
      // Every line row is exactly as tall as its text, whether the text is wrapped, indented or
      // non-ASCII.
      EXPECT_EQ(row->get_height(), row->textHeight());
      // A repeated "wrapping " marks one of the long lines. Every other line row must share the
      // height of the first such row seen.
      if (shown.find(word + word) != std::string::npos) {
        ++wrapped;
      } else if (lineHeight == 0) {
        lineHeight = row->get_height();
      } else {
        EXPECT_EQ(row->get_height(), lineHeight);
      }
      if (i + 1 < rows.size()) {
        double x = 0;
        double top = 0;
        double next = 0;
        // Consecutive shown rows must abut: the next row's top is this row's top plus this row's
        // height, within half a pixel.
        row->translate_coordinates(view->pane()->list(), 0, 0, x, top);
        rows[i + 1]->translate_coordinates(view->pane()->list(), 0, 0, x, next);
        EXPECT_NEAR(next - top, row->get_height(), 0.5) << "rows neither overlap nor leave holes";
      }
    }
  }
  // Over all the steps, more than ten wrapped rows must have been seen, counting a row again each
  // time it is seen.
  EXPECT_GT(wrapped, 10);
  EXPECT_GT(lineHeight, 0);
  for (ReviewRowWidget* row : view->pane()->shownRows()) {
    if (row->shownText().find(word + word) != std::string::npos) {
      // A line of 60 words at 1000 px wraps to more than three lines.
      EXPECT_GT(row->get_height(), 3 * lineHeight);
    }
  }
}

TEST_F(ReviewViewTest, ShownRowsTakeANewFontSizeAtOnce) {
  writeFile(repo / "README", numbered(1, 10) + numbered(1, 20, "added ") + numbered(11, 40));
  open(1000);
  // The height of the first shown line row, or 0 when there is none.
  const auto lineHeight = [&] {
    for (ReviewRowWidget* row : view->pane()->shownRows()) {
      if (row->item()->row.kind == ReviewRow::Kind::line) return row->get_height();
    }
    return 0;
  };
  const int before = lineHeight();
  ASSERT_GT(before, 0);
  // The font size in the store is doubled directly, with no settings UI involved.
  StoreProbe::write(store->fontSize).set(*store->fontSize * 2);
  view->flush();
  waitForFrames(*view, 3);
  // Integer maths: a 20-pixel row must grow past 30, so the shown rows must be remeasured, not
  // just the new ones.
  EXPECT_GT(lineHeight(), before * 3 / 2);
}

TEST_F(ReviewViewTest, RowsRenumberedByANewBaseShowTheirNewNumbers) {
  const std::string edited = numbered(1, 19) + "edited 20\n" + numbered(21, 40);
  writeFile(repo / "README", edited);
  open(1000);
  const auto rowOf = [&](const std::string& text) -> ReviewRowWidget* {
    for (ReviewRowWidget* row : view->pane()->shownRows()) {
      if (row->item()->row.kind == ReviewRow::Kind::line && row->shownText() == text) return row;
    }
    return nullptr;
  };
  ReviewRowWidget* row = rowOf("+edited 20");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->shownNewNumber(), "20");

  // A line above the change lands in the base: the diff shows the same rows,
  // every one of them a line further down. The base is committed without
  // touching the work tree, so a load in between still shows the row.
  const SharedDiff before = view->model().diff();
  // The new base is the old forty lines with "top" above them.
  writeFile(dir / "base", "top\n" + numbered(1, 40));
  // The blob is written and staged with git's regular-file mode 100644, and the trailing newline
  // of git's output is cut from the hash. This commits the base without touching the work tree.
  const std::string blob = git(repo, {"hash-object", "-w", (dir / "base").string()});
  git(repo, {"update-index", "--cacheinfo", "100644," + blob.substr(0, blob.find('\n')) + ",README"});
  git(repo, {"commit", "-q", "-m", "a line on top"});
  // With "top" added to the work tree, the diff has the same change again, one line further down.
  writeFile(repo / "README", "top\n" + edited);
  // Waited for is the diff of the last step, whatever loads came before.
  const auto lastDiffShown = [&] {
    const SharedDiff& diff = view->model().diff();
    // A diff counts only when it differs from the one shown before, has the single file, and
    // numbers "edited 20" as 21. The first "edited 20" line decides the result.
    if (!diff || diff == before || diff->files.size() != 1) return false;
    for (const DiffFile::Hunk& hunk : diff->files[0].hunks) {
      for (const DiffLine& line : hunk) {
        if (line.text == "edited 20") return line.newNumber == std::optional<std::int64_t>(21);
      }
    }
    return false;
  };
  // The wait is up to 30 seconds, because the poll may load the diff several times on the way.
  ASSERT_TRUE(runMainLoopUntil(lastDiffShown, std::chrono::seconds(30)));
  view->flush();
  waitForFrames(*view);
  ASSERT_NE(rowOf("+edited 20"), nullptr);
  EXPECT_EQ(rowOf("+edited 20")->shownNewNumber(), "21");
  // The same widget now shows 21, so the row was kept and only its number changed.
  EXPECT_EQ(rowOf("+edited 20"), row) << "the row stayed, only its number changed";
}

Rgba rgbaOf(const Gdk::RGBA& colour) {
  // Each channel goes from 0..1 to 0..255 with rounding, so 0.5 gives 128.
  const auto byte = [](double part) { return static_cast<std::uint8_t>(std::lround(part * 255)); };
  return Rgba{byte(colour.get_red()), byte(colour.get_green()), byte(colour.get_blue()), byte(colour.get_alpha())};
}

// Pixels of a read tick: clearly green, whatever the hover behind them.
int greenPixels(const Glib::RefPtr<Gdk::Texture>& shot) {
  int count = 0;
  for (int y = 0; y < shot->get_height(); ++y) {
    for (int x = 0; x < shot->get_width(); ++x) {
      const Rgba pixel = pixelAt(shot, x, y);
      // A pixel counts as green when it is mostly opaque and its green channel beats red by more
      // than 40 and blue by more than 20.
      if (pixel.alpha > 100 && pixel.green > pixel.red + 40 && pixel.green > pixel.blue + 20) ++count;
    }
  }
  return count;
}

// The file list's row for `name` and what it shows, or none.
std::pair<ReviewFileRow*, std::vector<std::string>> fileRow(ReviewFileList& list, const std::string& name) {
  // The children of the list are the list's items. A file row, when there is one, is an item's
  // first child, and other items are skipped.
  for (Gtk::Widget* item = list.list().get_first_child(); item != nullptr; item = item->get_next_sibling()) {
    auto* row = dynamic_cast<ReviewFileRow*>(item->get_first_child());
    if (row == nullptr) continue;
    std::vector<std::string> texts = row->shownTexts();
    // The first shown text is the file's name.
    if (texts.front() == name) return {row, texts};
  }
  return {nullptr, {}};
}

TEST_F(ReviewViewTest, TheFileListFollowsAChangedDiffInItsOwnRows) {
  writeFile(repo / "a.txt", "a\n");
  writeFile(repo / "b.txt", "b\n");
  open(1000);
  auto [rowA, textsA] = fileRow(*view->fileList(), "a.txt");
  ASSERT_NE(rowA, nullptr);
  // A one-line new file shows its name, "+1" and "−0", with U+2212 as the minus.
  EXPECT_EQ(textsA, (std::vector<std::string>{"a.txt", "+1", "\u22120"}));
  ReviewReadTick* tick = &rowA->tick();
  // A click on the tick marks the file as read.
  clickCentre(*tick);
  EXPECT_STREQ(tick->iconName(), "object-select-symbolic") << "ticked as read";
  EXPECT_GT(greenPixels(saveScreenshot(*tick, "review-read-tick")), 5) << "the tick drawn in green";

  // Same files, other facts: the rows there are filled again, a comment
  // badge shows, and the edit clears the read tick.
  const SharedDiff before = view->model().diff();
  writeFile(repo / "a.txt", "a\nmore\n");
  // Diffs are compared as shared values, so this waits for the poll to load a new one, for up to
  // 20 seconds.
  ASSERT_TRUE(runMainLoopUntil([&] { return !(view->model().diff() == before); }, std::chrono::seconds(20)));
  // The comment goes on the first line of the diff's first file, which is a.txt.
  store->addReviewComment(record.id, ReviewComment::create("a.txt", {view->model().diff()->files[0].hunks[0][0]}, "x"));
  view->flush();
  waitForFrames(*view);
  auto [sameRow, nowA] = fileRow(*view->fileList(), "a.txt");
  EXPECT_EQ(sameRow, rowA) << "the row widget was kept";
  // The envelope badge with the comment count comes before the counts, and a.txt now has two added
  // lines.
  EXPECT_EQ(nowA, (std::vector<std::string>{"a.txt", "\u2709 1", "+2", "\u22120"}));
  EXPECT_STREQ(tick->iconName(), "radio-symbolic") << "the change unticked it";
  EXPECT_EQ(greenPixels(saveScreenshot(*tick, "review-unread-tick")), 0) << "a grey ring again";

  // Another file: the list is made anew and shows it in its place.
  const SharedDiff two = view->model().diff();
  // A new file changes which files are listed, not just what a row shows.
  writeFile(repo / "aa.txt", "new\n");
  ASSERT_TRUE(runMainLoopUntil([&] { return !(view->model().diff() == two); }, std::chrono::seconds(20)));
  view->flush();
  waitForFrames(*view);
  EXPECT_EQ(fileRow(*view->fileList(), "aa.txt").second, (std::vector<std::string>{"aa.txt", "+1", "\u22120"}));
  // Position 1 comes after the folder row. a.txt sorts before aa.txt.
  EXPECT_EQ(view->fileList()->selectedPosition(), 1u) << "a.txt stays shown and selected";
  EXPECT_EQ(view->model().selected, "a.txt");
}

// File rows draw their texts themselves: the name must give way to the
// counts and a badge that comes later, grow with the interface text, and
// come back whole in a wider list.
TEST_F(ReviewViewTest, AFileRowShortensALongNameToFitAndMakesRoomForABadge) {
  const std::string name = "a_rather_long_file_name_that_cannot_fit_beside_its_counts.txt";
  std::filesystem::create_directories(repo / "src");
  writeFile(repo / "src" / name, "one\ntwo\n");
  // 160 is the narrowest list width the divider test allows. It is stored before open() so the
  // view starts at it.
  defaults->set(Settings::keys().reviewFileListWidth, 160.0);
  open(1000);
  // A named row, not a structured binding: the lambdas below capture it.
  const auto found = fileRow(*view->fileList(), name);
  ReviewFileRow* row = found.first;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(found.second, (std::vector<std::string>{name, "+2", "\u22120"}));
  EXPECT_TRUE(row->nameShortened());
  // nameEndAndNext gives where the drawn name ends and where the next text starts.
  EXPECT_LE(row->nameEndAndNext().first, row->nameEndAndNext().second) << "the name stops before the counts";
  EXPECT_EQ(row->tooltipAt(2), "src/" + name) << "the whole path over the name";
  const Rgba draft = rgbaOf(view->style().draft);
  // The badge is drawn in the draft colour, so before any comment no pixel comes within 24 of that
  // colour.
  EXPECT_EQ(countPixels(saveScreenshot(*row, "review-file-row-plain"), draft, 24), 0);

  // The room to the right of the name, before the badge arrives.
  const int before = row->get_width() - row->nameEndAndNext().first;
  store->addReviewComment(record.id,
                          ReviewComment::create("src/" + name, {view->model().diff()->files[0].hunks[0][0]}, "x"));
  view->flush();
  waitForFrames(*view);
  EXPECT_EQ(row->shownTexts(), (std::vector<std::string>{name, "\u2709 1", "+2", "\u22120"}));
  const auto [end, badge] = row->nameEndAndNext();
  EXPECT_LE(end, badge) << "the name gave way to the badge";
  // The name has ended further left, to make room for the badge.
  EXPECT_GT(row->get_width() - end, before);
  EXPECT_EQ(row->tooltipAt(badge + 2), "1 comment");
  EXPECT_GT(countPixels(saveScreenshot(*row, "review-file-row-badge"), draft, 24), 5) << "the badge is drawn";

  // The badge, the counts and the tick, in a larger interface text.
  const auto trailing = [&] { return row->get_width() - row->nameEndAndNext().second; };
  const int normal = trailing();
  // A larger interface text must widen the badge, the counts and the tick by more than ten pixels.
  TextScale::set(20);
  waitForFrames(*view, 3);
  EXPECT_GT(trailing(), normal + 10) << "the row's texts follow the interface text size";
  // Too little room for every text in the narrowest list: the tick stays
  // whole and inside the list, and a text that does not fit whole is left
  // out (here the name, then the badge) rather than drawn over another.
  graphene_rect_t tick;
  // The tick's bounds are taken in the file list's coordinates, to check that it stays whole and
  // inside the list.
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(row->tick().gobj()), GTK_WIDGET(view->fileList()->gobj()), &tick));
  int tickMinimum = 0;
  int tickNatural = 0;
  int noBaseline = 0;
  row->tick().measure(Gtk::Orientation::HORIZONTAL, -1, tickMinimum, tickNatural, noBaseline, noBaseline);
  EXPECT_GE(tick.size.width, tickMinimum);
  EXPECT_LE(tick.origin.x + tick.size.width, view->fileList()->get_width());
  const auto [nameEnd, next] = row->nameEndAndNext();
  // A name end of 0 means the name was left out. Otherwise it stops before the next text.
  EXPECT_TRUE(nameEnd == 0 || nameEnd <= next);
  // A negative next position means that text was left out, and then x = 1 may carry no tooltip.
  EXPECT_TRUE(next >= 0 || row->tooltipAt(1).empty()) << "no tooltip over a text left out";
  saveScreenshot(*window, "review-file-list-scaled");
  TextScale::set(13);
  waitForFrames(*view, 3);
  // Back at size 13, the trailing width is exactly what it was, so nothing from the larger size is
  // kept.
  EXPECT_EQ(trailing(), normal);

  // The window is destroyed by hand here, because open() below replaces it.
  window->destroy();
  // 640 is the widest bound at a window width of 1000, wide enough for the whole name.
  defaults->set(Settings::keys().reviewFileListWidth, 640.0);
  open(1000);
  row = fileRow(*view->fileList(), name).first;
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->nameShortened()) << "room enough for the whole name";
  saveScreenshot(*window, "review-file-list-wide");
}

TEST_F(ReviewViewTest, ChangesInTwoPlacesRedoOnlyTheirRowsAndKeepGesturesOnTheRest) {
  writeFile(repo / "README", "edited 1\n" + numbered(2, 40));
  open(1000, 1200);
  ReviewRowWidget* top = lineRow(1);
  ASSERT_NE(top, nullptr);

  // One line lands near the top and one further down: the rows in between
  // and below stay, each a line or two further down.
  const SharedDiff before = view->model().diff();
  writeFile(repo / "README", "edited 1\n" + numbered(2, 3) + "early\n" + numbered(4, 20) + "late\n" + numbered(21, 40));
  ASSERT_TRUE(runMainLoopUntil([&] { return !(view->model().diff() == before); }, std::chrono::seconds(20)));
  view->flush();
  waitForFrames(*view);
  // The row above both changes is the same widget as before the reload.
  EXPECT_EQ(lineRow(1), top) << "the row above both changes was kept";
  for (std::int64_t number : {4, 22}) {
    ReviewRowWidget* row = lineRow(number);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->shownText(), number == 4 ? "+early" : "+late");
  }
  ASSERT_NE(lineRow(25), nullptr);
  EXPECT_EQ(lineRow(25)->shownText(), " line 23");
  clickLine(25);
  ASSERT_EQ(pickedLines().size(), 1u);
  // The picked line comes from the row's current binding, not from what the kept row showed
  // before.
  EXPECT_EQ(pickedLines()[0].text, "line 23") << "a kept row below both changes names its new line";
}

TEST_F(ReviewViewTest, ThePollStopsOnceTheViewIsUnmapped) {
  open(1000);
  auto loader = store->reviewLoader(record.id);
  // An open, mapped view counts as one viewer of the session's loader.
  EXPECT_EQ(loader->viewers(), 1);
  view->set_visible(false);
  EXPECT_TRUE(runMainLoopUntil([&] { return loader->viewers() == 0; }));
  // Showing the view again makes it a viewer again, so the poll starts again.
  view->set_visible(true);
  EXPECT_TRUE(runMainLoopUntil([&] { return loader->viewers() == 1; }));
  // A new child replaces the view, and the window, which managed it, destroys it.
  window->set_child(*Gtk::make_managed<Gtk::Label>("gone"));
  // The pointer is cleared because the widget it pointed to is gone.
  view = nullptr;
  EXPECT_TRUE(runMainLoopUntil([&] { return loader->viewers() == 0; }));
}

TEST_F(ReviewViewTest, ScreenshotsWideAndNarrowWithAGapABoxAndAnEditor) {
  writeFile(repo / "README",
            numbered(1, 2) + "two added\nlines here\n" + numbered(3, 20) + "later <b>&amp;\n" + numbered(21, 40));
  writeFile(repo / "notes_1.txt", "a\tb\n");
  for (int width : {1000, 600}) {
    SCOPED_TRACE(width);
    open(width, 700);
    // README is selected explicitly, because notes_1.txt is changed too.
    view->model().select("README");
    view->flush();
    addComment(4, "Why two lines? They read as one.");
    clickLine(24);
    ASSERT_TRUE(editorFocused());
    Xdo::type(*window, "A draft in progress");
    view->flush();
    waitForFrames(*view);
    bool gap = false;
    for (ReviewRowWidget* row : view->pane()->shownRows()) gap = gap || row->item()->row.kind == ReviewRow::Kind::gap;
    EXPECT_TRUE(gap);
    saveScreenshot(*window, "review-" + std::to_string(width));
    // The editor is closed and the comment deleted at the end of each width, so the next width
    // starts as this one did.
    view->model().commenting.closeEditor();
    window->destroy();
    window.reset();
    store->deleteReviewComment(record.id, comments().at(0).id);
  }
}

TEST_F(ReviewViewTest, AReviewGitCannotMakeShowsGitsReasonInsteadOfNoChanges) {
  writeFile(repo / "README", numbered(1, 41));
  // The committed README is lost: git cannot compare it.
  const std::string blob = git(repo, {"rev-parse", "HEAD:README"}).substr(0, 40);
  // Loose objects are stored under the first two hex characters as the folder and the rest as the
  // file name. Removing it loses the committed README.
  std::filesystem::remove(repo / ".git/objects" / blob.substr(0, 2) / blob.substr(2));
  open(600, 300);
  ASSERT_EQ(view->mode(), ReviewView::Mode::empty);
  const std::string shown = view->message()->get_text();
  // The message starts with the view's own text and then quotes git's "fatal:" line, which names
  // the missing blob.
  EXPECT_EQ(shown.rfind("Git could not list this folder's changes: fatal: ", 0), 0u) << shown;
  EXPECT_NE(shown.find(blob), std::string::npos) << shown;
  saveScreenshot(*window, "review-git-failed");
}

// A repository git cannot read within its memory bound: the reason is told
// with a Try Again button, and the failure is kept while the repository's
// files stay as they are. Here the bound is what changes, which no file
// shows: only Try Again asks git again, and the changes appear.
TEST_F(ReviewViewTest, AFailureOnABoundIsToldWithTryAgainWhichAsksGitAgain) {
  // README differs from the base, so a successful load would have changes to show.
  writeFile(repo / "README", numbered(1, 41));
  // 40 MB of zeros as the list of other object folders: past a 16 MB bound,
  // read and found empty within a larger one.
  std::filesystem::resize_file(
      (std::ofstream(repo / ".git/objects/info/alternates"), repo / ".git/objects/info/alternates"), 40 << 20);
  // Held in an optional, so reset() can end it before Try Again without any file changing.
  std::optional<SmallGitMemory> small(std::in_place, std::size_t{64} << 20);
  open(600, 300);
  ASSERT_EQ(view->mode(), ReviewView::Mode::empty);
  // The message quotes the memory bound, and no "fatal:" line from git.
  EXPECT_EQ(view->message()->get_text(),
            "Git could not list this folder's changes: git gave no answer within 16 MB of memory");
  Gtk::Button* tryAgain = view->tryAgainButton();
  ASSERT_NE(tryAgain, nullptr);
  // Try Again must be drawable, not just present in the widget tree.
  EXPECT_TRUE(tryAgain->is_drawable());
  saveScreenshot(*window, "review-git-bounded");

  // No file changed, so nothing but Try Again asks git again.
  small.reset();
  clickCentre(*tryAgain);
  EXPECT_TRUE(runMainLoopUntil([&] {
    view->flush();
    return view->mode() != ReviewView::Mode::empty;
  })) << view->message()->get_text();
  // The loader's diff now has README as its only file.
  ASSERT_EQ((*store->reviewLoader(record.id)->diff)->files.size(), 1u);
}

TEST_F(ReviewViewTest, SwitchingToDarkWhileShownRedrawsInTheDarkThemesColours) {
  HeldAppearance appearance;
  writeFile(repo / "README", numbered(1, 2) + "two added\n" + numbered(3, 30));
  open(1000, 500);
  const auto luminance = [](const Gdk::RGBA& colour) {
    // Relative luminance with the Rec. 709 weights. Above 0.5 is light text, below is dark.
    return 0.2126 * colour.get_red() + 0.7152 * colour.get_green() + 0.0722 * colour.get_blue();
  };
  ASSERT_LT(luminance(view->style().text), 0.5) << "dark text on the light theme";
  appearance.setDark(true);
  // The result is kept and checked only after the light theme is back, so the appearance is
  // switched back even when it fails.
  const bool followed = runMainLoopUntil([&] {
    view->flush();
    return luminance(view->style().text) > 0.5;
  });
  waitForFrames(*view);
  saveScreenshot(*window, "review-1000-dark");
  // The file list draws its names in the theme's text colour too.
  ReviewFileRow* row = fileRow(*view->fileList(), "README").first;
  ASSERT_NE(row, nullptr);
  // The file row must draw more than ten pixels within 24 of the dark theme's text colour.
  EXPECT_GT(countPixels(saveScreenshot(*row, "review-file-row-dark"), rgbaOf(view->style().text), 24), 10);
  appearance.setDark(false);
  EXPECT_TRUE(followed) << "text kept the light theme's colour on a dark background";
  // The text colour must follow the switch back to light as well.
  EXPECT_TRUE(runMainLoopUntil([&] {
    view->flush();
    return luminance(view->style().text) < 0.5;
  })) << "and back";
}

TEST_F(ReviewViewTest, ClickingAFileHeaderOrThePinnedHeaderFoldsTheFileInTheNarrowLayout) {
  // Three new sixty-line files, so each header has sixty added lines under it.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(repo / name, numbered(1, 60));
  open(600, 500);
  ASSERT_EQ(view->mode(), ReviewView::Mode::narrow);
  const auto header = [&](const std::string& path) -> ReviewRowWidget* {
    for (ReviewRowWidget* row : view->pane()->shownRows()) {
      if (row->item()->row.kind == ReviewRow::Kind::header && row->item()->path() == path) return row;
    }
    return nullptr;
  };
  const auto linesOf = [&](const std::string& path) {
    int count = 0;
    // Lines are counted in the model's narrow rows, not the shown rows, so rows scrolled out of
    // view count too.
    const ReviewRows rows = view->model().narrowRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ReviewRow row = rows[i];
      // rows.file(row) gives the file a row belongs to.
      if (row.kind == ReviewRow::Kind::line && rows.file(row)->path == path) ++count;
    }
    return count;
  };
  ASSERT_EQ(linesOf("a.txt"), 60);

  // The header in the list: one click folds, the next unfolds.
  ReviewRowWidget* first = header("a.txt");
  ASSERT_NE(first, nullptr);
  clickCentre(*first);
  EXPECT_TRUE(view->model().folded.contains("a.txt"));
  EXPECT_EQ(linesOf("a.txt"), 0) << "only its header is left";
  ASSERT_NE(header("b.txt"), nullptr) << "the next file comes up under it";
  EXPECT_TRUE(header("a.txt")->item()->row.folded);
  saveScreenshot(*window, "review-narrow-folded");
  // The header is looked up again, because folding may have rebound the rows.
  clickCentre(*header("a.txt"));
  EXPECT_FALSE(view->model().folded.contains("a.txt"));
  EXPECT_EQ(linesOf("a.txt"), 60);

  // Scrolled into b.txt, its header is pinned over the rows: a click on the
  // pinned copy folds b.txt and brings its header back to the top.
  auto adjustment = view->pane()->get_vadjustment();
  // Each turn scrolls 200 pixels further, until b.txt's own header has left the shown rows and its
  // pinned copy is visible.
  ASSERT_TRUE(runMainLoopUntil([&] {
    adjustment->set_value(adjustment->get_value() + 200);
    view->flush();
    waitForFrames(*view, 1);
    return view->pinnedHeader()->get_visible() && view->pinnedHeader()->item()->path() == "b.txt" &&
           header("b.txt") == nullptr;
  })) << "scrolled into b.txt";
  clickCentre(*view->pinnedHeader());
  EXPECT_TRUE(view->model().folded.contains("b.txt"));
  EXPECT_EQ(linesOf("b.txt"), 0);
  // Folding from the pinned copy brings b.txt's header back to the top of the pane.
  ASSERT_TRUE(runMainLoopUntil([&] { return view->pane()->topFile() == std::optional<std::string>("b.txt"); }));
  saveScreenshot(*window, "review-narrow-pinned-folded");
}

// A path whose parts are right-to-left words reads in the order of its parts
// wherever it shows: the folder's title, the file's header, the files menu.
TEST_F(ReviewViewTest, RightToLeftPartsOfAPathKeepTheirOrder) {
  // The two words are right-to-left strings. The test checks that the path parts keep their order
  // around them.
  const std::string first = "\u05D0\u05D1";               // one Hebrew word
  const std::string second = "\u05D2\u05D3\u05D4\u05D5";  // and another
  std::filesystem::create_directories(repo / "src" / first);
  writeFile(repo / "src" / first / (second + ".txt"), "x\n");
  open(1000);
  ASSERT_EQ(view->mode(), ReviewView::Mode::wide);

  Gtk::Label* folder = labelHolding(*view->fileList(), first);
  ASSERT_NE(folder, nullptr);
  // The folder row's title lays out "src" before the folder's name.
  expectLaidOutInOrder(folder->get_layout(), {"src", first});
  saveScreenshot(*view->fileList(), "review-right-to-left-folder");
  // The file's name, which starts right-to-left, starts where any other
  // does, not against the counts.
  auto [row, texts] = fileRow(*view->fileList(), second + ".txt");
  ASSERT_NE(row, nullptr);
  const auto shot = saveScreenshot(*row, "review-right-to-left-name");
  int leftmost = shot->get_width();
  for (int y = 0; y < shot->get_height(); ++y) {
    for (int x = 0; x < shot->get_width(); ++x) {
      const Rgba pixel = pixelAt(shot, x, y);
      // A mostly opaque pixel with every channel below 100 counts as dark text.
      if (pixel.alpha > 200 && pixel.red < 100 && pixel.green < 100 && pixel.blue < 100)
        leftmost = std::min(leftmost, x);
    }
  }
  // The name's first dark pixel lies within the first third of the space before the counts, so the
  // name starts at the left of the row.
  EXPECT_LT(leftmost, row->nameEndAndNext().second / 3) << "the name's first dark pixel";

  // The wide view's header names the file shown.
  ReviewRowWidget* header = view->wideHeader();
  ASSERT_NE(header, nullptr);
  // The wide header is bound to a file only once it is mapped, so the test waits for both.
  ASSERT_TRUE(runMainLoopUntil([&] { return header->get_mapped() && header->item(); }));
  expectLaidOutInOrder(header->shownLayout(), {"src", first, second, ".txt"});
  saveScreenshot(*header, "review-right-to-left-header");

  // A comment on a file no longer changed shows where it was: the path,
  // then the line.
  const std::string gone = "src/" + first + "/" + second + "/old.txt";
  store->addReviewComment(record.id, ReviewComment::create(gone, {view->model().diff()->files[0].hunks[0][0]}, "x"));
  Gtk::Label* place = nullptr;
  ASSERT_TRUE(runMainLoopUntil([&] {
    view->flush();
    place = labelHolding(*view->pane(), "old.txt");
    return place != nullptr && place->get_mapped();
  }));
  // The place is the path's parts in order, then ":1" for the commented line.
  expectLaidOutInOrder(place->get_layout(), {"src", first, second, "old.txt", ":1"});
  saveScreenshot(*place, "review-right-to-left-comment-place");

  // A narrow view lists the files in a menu.
  resize(600);
  ASSERT_EQ(view->mode(), ReviewView::Mode::narrow);
  view->filesButton()->popup();
  Gtk::Label* item = nullptr;
  ASSERT_TRUE(runMainLoopUntil([&] {
    item = labelHolding(*view->filesButton()->get_popover(), second);
    return item != nullptr && item->get_mapped();
  }));
  // The menu entry keeps the order of the path's parts and puts the counts after them.
  expectLaidOutInOrder(item->get_layout(), {"src", first, second, "+1"});
  saveScreenshot(*view->filesButton()->get_popover(), "review-right-to-left-menu");
  view->filesButton()->popdown();
}

TEST_F(ReviewViewTest, AFileHeaderNamesItsWholePathAndItsCommentCountInTooltips) {
  const std::string path = "a/deeply/nested/folder/with/a/rather/long/name/file.txt";
  std::filesystem::create_directories(repo / "a/deeply/nested/folder/with/a/rather/long/name");
  writeFile(repo / path, "one\ntwo\n");
  // At 300 wide the long path cannot fit, so the header cuts the title at its head.
  open(300, 500);
  ASSERT_EQ(view->mode(), ReviewView::Mode::narrow);
  ReviewRowWidget* header = nullptr;
  for (ReviewRowWidget* row : view->pane()->shownRows()) {
    if (row->item()->row.kind == ReviewRow::Kind::header && row->item()->path() == path) header = row;
  }
  ASSERT_NE(header, nullptr);
  // x = 40 is over the title, and its tooltip gives the whole path.
  EXPECT_EQ(header->tooltipAt(40), path) << "over the title cut at its head";
  // Without comments, the badge's span is empty.
  EXPECT_EQ(header->badgeSpan().first, header->badgeSpan().second) << "no badge without comments";

  const DiffFile& file = view->model().diff()->files.at(0);
  for (int count : {1, 2}) {
    SCOPED_TRACE(count);
    // The first pass comments on the hunk's first line, the second pass on its second line.
    store->addReviewComment(record.id, ReviewComment::create(path, {file.hunks[0][count - 1]}, "x"));
    view->flush();
    waitForFrames(*view);
    header = nullptr;
    // The header is found again after each change, because the rows may be rebound.
    for (ReviewRowWidget* row : view->pane()->shownRows()) {
      if (row->item()->row.kind == ReviewRow::Kind::header && row->item()->path() == path) header = row;
    }
    ASSERT_NE(header, nullptr);
    const auto [from, to] = header->badgeSpan();
    ASSERT_LT(from, to);
    // The middle of the badge gives the comment count in words, singular for one.
    EXPECT_EQ(header->tooltipAt((from + to) / 2), count == 1 ? "1 comment" : "2 comments");
    // 20 pixels left of the badge is the title, which still gives the path.
    EXPECT_EQ(header->tooltipAt(from - 20), path);
  }
  EXPECT_EQ(view->pinnedHeader()->tooltipAt(40), path) << "the pinned copy too";
}

TEST_F(ReviewViewTest, GapRowsAndGuttersHaveTheirNamesInTheAccessibilityTree) {
  writeFile(repo / "README", numbered(1, 2) + "two added\n" + numbered(3, 20) + "later\n" + numbered(21, 40));
  open(1000);
  bool gapSeen = false;
  for (ReviewRowWidget* row : view->pane()->shownRows()) {
    const ReviewRow& shown = row->item()->row;
    if (shown.kind == ReviewRow::Kind::gap) {
      gapSeen = true;
      const std::string drawn = row->shownText();
      // U+22EF is drawn before the gap's label, but it is not part of the accessible name.
      const std::string ellipsis = "\u22EF  ";
      ASSERT_TRUE(drawn.starts_with(ellipsis + "12 unchanged lines")) << drawn;
      EXPECT_TRUE(hasAccessibleLabel(*row, drawn.substr(ellipsis.size()))) << "the label alone, without the ellipsis";
    }
    if (shown.kind == ReviewRow::Kind::line && shown.diffLine->newNumber == 3) {
      EXPECT_TRUE(hasAccessibleLabel(*row, "Comment on line 3"));
    }
  }
  EXPECT_TRUE(gapSeen);
}

TEST_F(ReviewViewTest, DeletingACommentWithItsButtonRemovesItCleanly) {
  writeFile(repo / "README", numbered(1, 3) + "added\n" + numbered(4, 40));
  open(1000);
  addComment(4, "first note");
  addComment(4, "second note");
  // The harness fails the test on any GTK critical a click or a key causes.
  for (const char* text : {"first note", "second note"}) {
    // The first pass deletes by click, the second by the space key on the focused button.
    const bool byKey = std::string(text) == "second note";
    SCOPED_TRACE(byKey ? "space on the focused button" : "a click");
    Gtk::Button* remove = nullptr;
    std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& widget) {
      if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && button->get_label() == "Delete") {
        // Only the first Delete button found is used. In these passes that is the button of the
        // older note still left.
        if (remove == nullptr) remove = button;
      }
      for (Gtk::Widget* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling())
        find(*child);
    };
    find(*view->pane());
    ASSERT_NE(remove, nullptr);
    if (byKey) {
      remove->grab_focus();
      Xdo::key(*window, "space");
      view->flush();
      waitForFrames(*view);
    } else {
      clickCentre(*remove);
    }
    // The deletion reaches the store after the main loop runs, so the test waits until no comment
    // with this text is left.
    EXPECT_TRUE(runMainLoopUntil([&] {
      const std::vector<ReviewComment> left = comments();
      return std::none_of(left.begin(), left.end(), [&](const ReviewComment& c) { return c.text == text; });
    }));
  }
  EXPECT_TRUE(comments().empty());
}

TEST_F(ReviewViewTest, SavingWithCtrlReturnOrTheButtonLeavesTheSavedTextUnselected) {
  // "new 11" and "new 12" are the added lines. Each pass comments on one of them.
  writeFile(repo / "README", numbered(1, 10) + numbered(11, 12, "new ") + numbered(11, 40));
  for (bool withKeys : {true, false}) {
    SCOPED_TRACE(withKeys ? "Ctrl+Return" : "Save");
    // Each pass opens its own window. The store keeps the first pass's comment, which is why the
    // check below reads back().
    open(1000);
    clickLine(withKeys ? 11 : 12);
    ASSERT_TRUE(editorFocused());
    const std::string text = withKeys ? "saved by keys" : "saved by button";
    Xdo::type(*window, text);
    if (withKeys) {
      Xdo::key(*window, "ctrl+Return");
    } else {
      clickCentre(view->editor().saveButton());
    }
    view->flush();
    waitForFrames(*view, 3);
    ASSERT_FALSE(comments().empty());
    EXPECT_EQ(comments().back().text, text);
    Gtk::Widget* focus = window->get_focus();
    auto* label = dynamic_cast<Gtk::Label*>(focus);
    int start = 0;
    int end = 0;
    // A saved comment shown as a label must not take the focus with its text selected.
    EXPECT_FALSE(label && label->get_selection_bounds(start, end))
        << "the saved text is selected: " << (label ? label->get_text().raw() : "");
    EXPECT_FALSE(label && label->get_text().raw() == text) << "the saved text took the focus";
    if (withKeys) {
      auto* row = dynamic_cast<ReviewRowWidget*>(focus);
      // After Ctrl+Return, the focus goes back to the row of the line that was commented on.
      ASSERT_NE(row, nullptr) << "the keys go back to the line commented on";
      EXPECT_EQ(row->item()->row.diffLine->newNumber, 11);
    }
    saveScreenshot(*window, withKeys ? "review-saved-by-keys" : "review-saved-by-button");
    window->destroy();
    window.reset();
  }
}

// Where a row sits in the pane's visible area: 0 is its top edge.
double visibleY(ReviewPaneView& pane, Gtk::Widget& row) {
  double x = 0;
  double y = 0;
  // The row's origin is mapped into the pane, so a row scrolled above the pane's top gives a
  // negative value.
  row.translate_coordinates(pane, 0, 0, x, y);
  return y;
}

// The first label under `root` whose text starts with `start`.
Gtk::Label* labelStarting(Gtk::Widget& root, const std::string& start) {
  // Depth-first and pre-order: a label is tested before its children, and the first match anywhere
  // wins.
  if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().raw().starts_with(start)) return label;
  for (Gtk::Widget* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (Gtk::Label* found = labelStarting(*child, start)) return found;
  }
  return nullptr;
}

// The first line row of `path` on screen, top to bottom.
ReviewRowWidget* firstLineOf(ReviewPaneView& pane, const std::string& path) {
  // shownRows is in on-screen order, so this is the topmost shown line of the file.
  for (ReviewRowWidget* row : pane.shownRows()) {
    if (row->item()->row.kind == ReviewRow::Kind::line && row->item()->path() == path) return row;
  }
  return nullptr;
}

TEST_F(ReviewViewTest, AFileChosenInTheListOpensAtItsFirstLine) {
  // Both files are 200 lines long, so each can scroll well past its first line.
  writeFile(repo / "items.js", numbered(1, 200, "item "));
  writeFile(repo / "total.js", numbered(1, 200, "total "));
  open(1000, 500);
  auto [totalRow, totalTexts] = fileRow(*view->fileList(), "total.js");
  ASSERT_NE(totalRow, nullptr);
  clickCentre(*totalRow);
  ASSERT_EQ(view->model().selected, "total.js");
  ReviewRowWidget* first = firstLineOf(*view->pane(), "total.js");
  ASSERT_NE(first, nullptr);
  // Five wheel steps down over total.js move the view away from its top.
  Xdo::wheel(*first, 40, first->get_height() / 2.0, false, 5);
  view->flush();
  waitForFrames(*view, 3);
  ASSERT_GT(view->pane()->get_vadjustment()->get_value(), 50) << "the wheel scrolled total.js";

  auto [itemsRow, itemsTexts] = fileRow(*view->fileList(), "items.js");
  ASSERT_NE(itemsRow, nullptr);
  clickCentre(*itemsRow);
  ASSERT_EQ(view->model().selected, "items.js");
  waitForFrames(*view, 3);
  // Choosing another file starts at scroll position 0, not at total.js's scroll position.
  EXPECT_EQ(view->pane()->get_vadjustment()->get_value(), 0);
  ReviewRowWidget* opened = firstLineOf(*view->pane(), "items.js");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->item()->row.diffLine->newNumber, 1) << "items.js opens at its first line";
  // The first line sits at the very top of the visible area.
  EXPECT_NEAR(visibleY(*view->pane(), *opened), 0, 1);
  saveScreenshot(*window, "review-chosen-file-at-top");
}

TEST_F(ReviewViewTest, FilesPutsTheChosenHeaderAtTheTopOfTheVisibleArea) {
  // Files of different lengths, each chosen after some reading down the
  // pane (the same file again too), in the normal and a larger interface
  // text.
  writeFile(repo / "a.txt", numbered(1, 3));
  writeFile(repo / "b.txt", numbered(1, 150));
  writeFile(repo / "c.txt", numbered(1, 12));
  writeFile(repo / "d.txt", numbered(1, 80));
  struct Choice {
    const char* file;
    int wheelSteps;
  };
  struct Phase {
    double textSize;
    bool reopen;  // else changed while the view is open
  };
  // The chosen header's height in each phase: the same text size, the same
  // header, however the size came.
  std::vector<int> headerHeights;
  // The phases are size 13 at open, size 17 set while the view is open, and size 17 at a fresh
  // open. The same header height is expected in the last two.
  for (const Phase& phase : {Phase{13, true}, Phase{17, false}, Phase{17, true}}) {
    SCOPED_TRACE(std::to_string(phase.textSize) + (phase.reopen ? ", reopened" : ", changed while open"));
    // TextScale sets the interface text size for all tests, so the test resets it to 13 at its
    // end.
    TextScale::set(phase.textSize);
    if (phase.reopen) {
      if (window) window->destroy();
      open(600, 500);
    }
    waitForFrames(*view, 2);
    ASSERT_EQ(view->mode(), ReviewView::Mode::narrow);
    // Files of 3, 150, 12 and 80 lines, chosen after zero to eight wheel steps. c.txt is chosen
    // three times, the last time with no scroll since it was chosen before.
    for (const Choice& choice : {Choice{"c.txt", 0}, Choice{"b.txt", 5}, Choice{"d.txt", 3}, Choice{"a.txt", 8},
                                 Choice{"c.txt", 2}, Choice{"c.txt", 0}}) {
      const std::string chosen = choice.file;
      SCOPED_TRACE(chosen);
      if (choice.wheelSteps > 0) {
        Xdo::wheel(*view->pane(), 60, 120, false, choice.wheelSteps);
        view->flush();
        waitForFrames(*view, 2);
      }
      view->filesButton()->popup();
      Gtk::Label* label = nullptr;
      ASSERT_TRUE(runMainLoopUntil([&] {
        // A menu entry's label starts with the shown path and two spaces, which keeps c.txt from
        // matching a longer name that starts the same way.
        label = labelStarting(*view->filesButton()->get_popover(), DisplayText::shown(chosen, {.path = true}) + "  ");
        return label != nullptr && label->get_mapped();
      })) << "no menu entry";
      Xdo::click(*label, 5, label->get_height() / 2.0, 1);
      ReviewRowWidget* header = nullptr;
      ASSERT_TRUE(runMainLoopUntil([&] {
        waitForFrames(*view, 1);
        header = nullptr;
        for (ReviewRowWidget* row : view->pane()->shownRows()) {
          if (row->item()->row.kind == ReviewRow::Kind::header && row->item()->path() == chosen) header = row;
        }
        // The header must reach y = 0 in the visible area, within a pixel. Scrolling may take
        // several frames.
        return header != nullptr && std::abs(visibleY(*view->pane(), *header)) < 1;
      })) << "the header is at "
          << (header ? visibleY(*view->pane(), *header) : -1);
      ReviewRowWidget* first = firstLineOf(*view->pane(), chosen);
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->item()->row.diffLine->newNumber, 1);
      // The file's first line comes right under its header.
      EXPECT_NEAR(visibleY(*view->pane(), *first), header->get_height(), 1) << "right under its header";
      EXPECT_EQ(view->pinnedHeader()->item()->path(), chosen);
      // The pinned header must not cover the first line.
      EXPECT_GE(visibleY(*view->pane(), *first), view->pinnedHeader()->get_height() - 1)
          << "the first line is under the pinned header";
    }
    // The pinned header's height is recorded once per phase.
    headerHeights.push_back(view->pinnedHeader()->get_height());
    saveScreenshot(*window, "review-files-menu-header-at-top-" + std::to_string(static_cast<int>(phase.textSize)) +
                                (phase.reopen ? "" : "-live"));
  }
  ASSERT_EQ(headerHeights.size(), 3u);
  EXPECT_GT(headerHeights[1], headerHeights[0]) << "a larger interface text, a taller header";
  EXPECT_EQ(headerHeights[2], headerHeights[1]) << "opened at the larger size as after a change to it";
  TextScale::set(13);
}

TEST_F(ReviewViewTest, ADragNearTheBottomBringsTheEditorIntoView) {
  writeFile(repo / "README", numbered(1, 2) + numbered(1, 80, "added ") + numbered(3, 40));
  struct Case {
    int width;
    int height;
  };
  // With room under the picked lines for a few rows, or for none; wide,
  // and narrow where every file is in one pane.
  for (const Case& size : {Case{1000, 500}, Case{1000, 260}, Case{600, 300}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    open(size.width, size.height);
    // Rows 3 to 1 above the pane's foot, as a user picks what they just
    // read at the bottom.
    std::vector<ReviewRowWidget*> lines;
    // Only line rows wholly inside the pane's visible area are kept, in on-screen order.
    for (ReviewRowWidget* row : view->pane()->shownRows()) {
      const double y = visibleY(*view->pane(), *row);
      if (row->item()->row.kind == ReviewRow::Kind::line && y >= 0 &&
          y + row->get_height() <= view->pane()->get_height()) {
        lines.push_back(row);
      }
    }
    ASSERT_GE(lines.size(), 4u);
    // From the third-last fully visible line to the last one: three lines.
    ReviewRowWidget* from = lines[lines.size() - 3];
    ReviewRowWidget* to = lines.back();
    const std::int64_t lastPicked = to->item()->row.diffLine->newNumber.value_or(0);
    double x = 0;
    double y = 0;
    to->translate_coordinates(*from, 10, to->get_height() / 2.0, x, y);
    Xdo::drag(*from, 10, from->get_height() / 2.0, x, y);
    view->flush();
    ASSERT_EQ(pickedLines().size(), 3u);
    EXPECT_EQ(pickedLines().back().newNumber, lastPicked);
    CommentEditor& editor = view->editor();
    EXPECT_TRUE(runMainLoopUntil([&] {
      waitForFrames(*view, 1);
      const double top = visibleY(*view->pane(), editor);
      // The editor counts as in view only when it is mapped and lies wholly within the pane's
      // height.
      return editor.get_mapped() && top >= 0 && top + editor.get_height() <= view->pane()->get_height();
    })) << "the editor's top is at "
        << visibleY(*view->pane(), editor) << " of " << view->pane()->get_height();
    EXPECT_TRUE(editorFocused());
    Xdo::type(*window, "seen");
    // Typing reaches the model's comment text, so the editor both has the focus and is the one in
    // use.
    EXPECT_EQ(*view->model().commenting.text, "seen");
    saveScreenshot(*window, "review-editor-in-view-" + std::to_string(size.width) + "x" + std::to_string(size.height));
    // The editor is closed before the window is destroyed, so the next size starts with no draft.
    view->model().commenting.closeEditor();
    window->destroy();
    window.reset();
  }
}
