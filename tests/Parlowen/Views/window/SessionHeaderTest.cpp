// Test label: window
// The session header on a real store and real repositories: where the
// session works, the marks, archiving, the id that copies itself and the
// last prompt.
#include "../WindowFixture.h"
#include "LaidOut.h"
#include "StoreProbe.h"

#include "Model/DisplayText.h"
#include "Views/kit/PaletteColors.h"

#include <glib.h>

TEST_F(WindowTest, ThePlaceLineNamesRepositoryWorktreeSubfolderAndBranch) {
  const auto root = repo("app");
  std::filesystem::create_directories(root / "web");
  git(root, {"worktree", "add", "-q", "-b", "fix-login", (dir.path() / "fix-login").string()});
  git(root, {"worktree", "add", "-q", "-b", "other", (dir.path() / "wt2").string()});
  git(root, {"worktree", "add", "-q", "--detach", (dir.path() / "loose").string()});
  git(root, {"worktree", "add", "-q", "-b", "a<b>&c", (dir.path() / "odd").string()});
  std::filesystem::create_directories(dir.path() / "fix-login" / "web");
  const std::string head = git(root, {"rev-parse", "--short=7", "HEAD"}).substr(0, 7);
  const std::string outside = std::string(g_get_home_dir()) + "/parlowen-no-such-folder/sub";

  struct Case {
    std::string name;
    std::string cwd;
    std::vector<std::string> names;  // the line shows them with " › " between
    std::optional<std::string> branch;
  };
  const std::vector<Case> cases = {
      {"top of the main work tree", root.string(), {"app"}, "main"},
      {"subfolder", (root / "web").string(), {"app/web"}, "main"},
      {"worktree named as its branch", (dir.path() / "fix-login").string(), {"app", "worktree"}, "fix-login"},
      {"worktree subfolder", (dir.path() / "fix-login" / "web").string(), {"app", "worktree/web"}, "fix-login"},
      {"worktree with its own name", (dir.path() / "wt2").string(), {"app", "wt2"}, "other"},
      {"detached", (dir.path() / "loose").string(), {"app", "loose"}, "detached at " + head},
      {"branch with markup characters", (dir.path() / "odd").string(), {"app", "odd"}, "a<b>&c"},
      {"outside git", outside, {"~/parlowen-no-such-folder/sub"}, std::nullopt},
  };
  // Each name is a path, drawn so its parts keep their order (DisplayText).
  const auto drawn = [](const std::vector<std::string>& names) {
    std::string line;
    for (const std::string& name : names)
      line += (line.empty() ? "" : " \u203A ") + DisplayText::shown(name, {.path = true});
    return line;
  };
  open();
  auto& header = content->header();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const Uuid id = addSession(row.cwd, root);
    select(id);
    ASSERT_TRUE(store->activePlace->has_value());
    EXPECT_EQ(header.placeText().get_text().raw(), drawn(row.names));
    EXPECT_FALSE(header.placeText().get_use_markup());
    EXPECT_EQ(header.branchText().get_visible(), row.branch.has_value());
    if (row.branch) {
      EXPECT_EQ(header.branchText().get_text().raw(), *row.branch);
    }
    EXPECT_EQ(header.placeLine().get_tooltip_text().raw(), DisplayText::shown(row.cwd, {.path = true}));
  }
  select(store->sessions->at(1).id);
  saveScreenshot(header, "header-place-subfolder");
}

// Names in a right-to-left script read in the order of the path they make:
// the repository, its worktree and the subfolders, left to right.
TEST_F(WindowTest, ThePlaceLineKeepsRightToLeftNamesInTheirOrder) {
  const std::string project = "\u05D0\u05D1";
  const std::string worktree = "\u05D5\u05D6";
  const std::string folder = "\u05D2\u05D3\u05D4";
  const auto root = repo(project);
  std::filesystem::create_directories(root / folder / "x");
  git(root, {"worktree", "add", "-q", "-b", "other", (dir.path() / worktree).string()});
  std::filesystem::create_directories(dir.path() / worktree / folder);
  struct Case {
    std::string name;
    std::filesystem::path cwd;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"subfolders", root / folder / "x", {project, folder, "x"}},
      {"worktree", dir.path() / worktree, {project, "\u203A", worktree}},
      {"worktree subfolder", dir.path() / worktree / folder, {project, worktree, folder}},
  };
  open();
  auto& header = content->header();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    select(addSession(row.cwd, root));
    ASSERT_TRUE(store->activePlace->has_value());
    expectLaidOutInOrder(header.placeText().get_layout(), row.parts);
  }
  saveScreenshot(header, "header-place-right-to-left");
}

TEST_F(WindowTest, ThePlaceOfAnotherSessionIsNotShown) {
  const auto root = repo("app");
  const Uuid first = addSession(root, root);
  const Uuid second = addSession(root / "nowhere", root);
  StoreProbe::write(store->activePlace).set(ActivePlace{first, root.string(), std::nullopt});
  const SessionRecord record = *store->record(second);
  const auto place = SessionHeader::place(record, *store->activePlace);
  EXPECT_EQ(place.text, "");
  EXPECT_EQ(place.folder, record.cwd);
  EXPECT_EQ(SessionHeader::abbreviateHome("/home/ann", "/home/ann"), "~");
  EXPECT_EQ(SessionHeader::abbreviateHome("/home/ann/x", "/home/ann"), "~/x");
  EXPECT_EQ(SessionHeader::abbreviateHome("/home/anna/x", "/home/ann"), "/home/anna/x");
}

TEST_F(WindowTest, MarksAndArchiveActOnTheSession) {
  const auto root = repo("app");
  const Uuid id = addSession(root, root);
  open();
  select(id);
  auto& header = content->header();
  EXPECT_EQ(header.flagButton().look().label, "Mark to return to");
  clickCentre(header.flagButton());
  EXPECT_TRUE(store->record(id)->isFlagged());
  EXPECT_EQ(header.flagButton().look().label, "Clear return mark");
  EXPECT_EQ(header.flagButton().look().color, PaletteColors::status(Palette::returnTo));
  clickCentre(header.doneButton());
  EXPECT_TRUE(store->record(id)->isDone());
  EXPECT_EQ(header.doneButton().look().label, "Mark as not done");
  EXPECT_EQ(header.doneButton().get_tooltip_text().raw(), "Mark as not done");
  EXPECT_FALSE(store->record(id)->isFlagged()) << "done clears the return mark";
  EXPECT_EQ(header.flagButton().look().label, "Mark to return to");
  clickCentre(header.flagButton());
  EXPECT_TRUE(store->record(id)->isFlagged());
  saveScreenshot(header, "header-marks-set");
  clickCentre(header.doneButton());
  EXPECT_FALSE(store->record(id)->isDone());
  EXPECT_EQ(header.doneButton().look().label, "Mark as done");
  EXPECT_TRUE(header.archiveButton().get_visible());
  EXPECT_EQ(header.archiveButton().get_tooltip_text(),
            "Archive (Shift+Ctrl+W): ends the session and moves it to Archived. Restore and resume it from there.");
  clickCentre(header.archiveButton());
  EXPECT_TRUE(store->record(id)->isArchived());
  select(id);
  EXPECT_FALSE(header.archiveButton().get_visible()) << "an archived session has no archive button";
  EXPECT_FALSE(header.reviewSwitch().get_visible());
}

TEST_F(WindowTest, ClickingTheIdCopiesExactlyTheId) {
  const auto root = repo("app");
  const Uuid id = addSession(root, root);
  change(id, [](SessionRecord& record) { record.claudeSessionId = "0f9e8d7c-aaaa-bbbb-cccc-123456789abc"; });
  open();
  select(id);
  auto& copyable = content->header().sessionId();
  EXPECT_EQ(copyable.get_tooltip_text(),
            "Click to copy. Resume elsewhere with: claude --resume 0f9e8d7c-aaaa-bbbb-cccc-123456789abc");
  // "Copied" shows for a moment only, which a loaded machine may spend
  // before the test looks: every text the label shows is kept.
  std::vector<std::string> shown;
  ScopedConnection watch(copyable.label().property_label().signal_changed().connect(
      [&] { shown.push_back(copyable.label().get_text().raw()); }));
  clickCentre(copyable);
  EXPECT_EQ(clipboardText(copyable), "0f9e8d7c-aaaa-bbbb-cccc-123456789abc");
  EXPECT_TRUE(runMainLoopUntil([&] { return shown.size() >= 2; }));
  EXPECT_EQ(shown, (std::vector<std::string>{"Copied", "0f9e8d7c-aaaa-bbbb-cccc-123456789abc"}));
  EXPECT_EQ(copyable.label().get_text().raw(), "0f9e8d7c-aaaa-bbbb-cccc-123456789abc");

  // A plain terminal has no id to show.
  const Uuid shell = addSession(root, root, true);
  select(shell);
  EXPECT_FALSE(copyable.get_visible());
}

TEST_F(WindowTest, TheSecondRowShowsThePromptAndTheSwitch) {
  const auto root = repo("app");
  const Uuid agent = addSession(root, root);
  const Uuid shell = addSession(root, root, true);
  open();
  auto& header = content->header();
  select(agent);
  EXPECT_TRUE(header.secondRow().get_visible()) << "the switch alone makes the row";
  EXPECT_FALSE(header.prompt().get_visible() && header.prompt().get_parent()->get_visible());
  select(shell);
  EXPECT_FALSE(header.secondRow().get_visible());
  change(shell, [](SessionRecord& record) { record.lastPrompt = "<b>not bold</b> & more"; });
  waitUntilIdle();
  EXPECT_TRUE(header.secondRow().get_visible());
  EXPECT_EQ(header.prompt().get_text().raw(), "<b>not bold</b> & more");
  EXPECT_FALSE(header.prompt().get_use_markup());
  EXPECT_EQ(header.prompt().get_tooltip_text().raw(), "<b>not bold</b> & more");

  // A pasted megabyte is laid out only up to its first 2,000 characters.
  std::string huge;
  for (int i = 0; huge.size() < 1'000'000; ++i) huge += "é line " + std::to_string(i) + "\n";
  change(shell, [&](SessionRecord& record) { record.lastPrompt = huge; });
  waitUntilIdle();
  const Glib::ustring shownText = header.prompt().get_text();
  EXPECT_EQ(shownText.raw(), SessionHeader::oneParagraph(SessionHeader::clipped(huge, SessionHeader::promptLimit)));
  EXPECT_TRUE(shownText.raw().ends_with("\u2026"));
  EXPECT_EQ(header.prompt().get_tooltip_text().size(), SessionHeader::promptLimit + 1);
  EXPECT_EQ(SessionHeader::clipped("short", 10), "short");
  EXPECT_EQ(SessionHeader::clipped("éééé", 2), "éé\u2026");
}

TEST_F(WindowTest, AnyPromptShowsInFourLinesAndNeverGrowsTheWindow) {
  const auto root = repo("app");
  const Uuid shell = addSession(root, root, true);
  open(1200, 720);
  select(shell);
  auto& header = content->header();
  int lineWidth = 0, lineHeight = 0;
  header.prompt().create_pango_layout("Xy")->get_pixel_size(lineWidth, lineHeight);
  ASSERT_GT(lineHeight, 0);

  auto lines = [](int count, const std::string& line, const std::string& lineEnd) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + " " + std::to_string(i) + lineEnd;
    return text;
  };
  struct Case {
    std::string name;
    std::string prompt;
  };
  const std::vector<Case> cases = {
      {"four prompts in one burst", lines(10, "fix the login form", "\n")},
      {"forty short lines", lines(40, "ok", "\n")},
      {"cut at the limit", lines(84, "a line of about two dozen", "\n")},
      {"blank lines between paragraphs", lines(12, "first thought", "\n\n\n")},
      {"other line ends", lines(12, "crlf", "\r\n") + lines(6, "cr", "\r") + lines(6, "sep", "\u2028\u2029")},
      {"one long paragraph", lines(200, "words without any break", " ")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    change(shell, [&](SessionRecord& record) { record.lastPrompt = row.prompt; });
    waitUntilIdle();
    waitForFrames(*window);
    EXPECT_LE(header.prompt().get_height(), 4 * lineHeight + 2);
    EXPECT_LE(header.prompt().get_layout()->get_line_count(), 4);
    EXPECT_EQ(window->get_height(), 720);
    EXPECT_EQ(header.prompt().get_tooltip_text().raw(),
              SessionHeader::allLines(SessionHeader::clipped(row.prompt, SessionHeader::promptLimit)));
  }
  change(shell, [&](SessionRecord& record) { record.lastPrompt = lines(40, "a short line of the prompt", "\n"); });
  waitUntilIdle();
  saveScreenshot(*window, "header-long-multiline-prompt");
  const std::string br(SessionHeader::shownBreak);
  EXPECT_EQ(SessionHeader::oneParagraph("a\r\nb\n\nc\rd\u2028e"), "a" + br + "b" + br + br + "c d e");
  EXPECT_EQ(SessionHeader::oneParagraph("a\nb\n\n\n\nc"), "a" + br + "b" + br + br + " c");
  EXPECT_EQ(SessionHeader::withLineBreaks("a" + br + "b" + br + br + "c"), "a\nb\n\nc");
}

// The shown lines of `label`, without the separators that break them.
std::vector<std::string> shownLines(Gtk::Label& label) {
  std::vector<std::string> lines;
  const std::string text = label.get_layout()->get_text();
  auto iter = label.get_layout()->get_iter();
  do {
    const int start = iter.get_line()->get_start_index();
    std::string line = text.substr(start, iter.get_line()->get_length());
    for (const std::string mark : {" \u2028", "\u2028"}) {
      if (line.ends_with(mark)) line.resize(line.size() - mark.size());
    }
    lines.push_back(line);
  } while (iter.next_line());
  return lines;
}

TEST_F(WindowTest, TheLastPromptKeepsItsLineBreaksAndCopiesWithThem) {
  const auto root = repo("app");
  const Uuid shell = addSession(root, root, true);
  open(1200, 720);
  select(shell);
  auto& header = content->header();
  struct Case {
    std::string name;
    std::string prompt;
    std::vector<std::string> lines;
    std::string tooltip;
  };
  const std::vector<Case> cases = {
      {"a review of three lines",
       "Review the diff:\n- check the index\n- run the tests",
       {"Review the diff:", "- check the index", "- run the tests"},
       "Review the diff:\n- check the index\n- run the tests"},
      {"a blank line kept",
       "First thought\n\nSecond thought",
       {"First thought", "", "Second thought"},
       "First thought\n\nSecond thought"},
      {"other line ends", "one\r\ntwo\rthree", {"one", "two", "three"}, "one\ntwo\nthree"},
      {"six lines in four", "1\n2\n3\n4\n5\n6", {"1", "2", "3", "4 5 6"}, "1\n2\n3\n4\n5\n6"},
      {"controls marked in each line",
       "fix\u202Eit\n\u2066now\u2028\ttab",
       {"fix\uFFFDit", "\uFFFDnow", "\u2409tab"},
       "fix\uFFFDit\n\uFFFDnow\n\u2409tab"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    change(shell, [&](SessionRecord& record) { record.lastPrompt = row.prompt; });
    waitUntilIdle();
    waitForFrames(*window);
    std::vector<std::string> lines = shownLines(header.prompt());
    for (std::string& line : lines) {
      // The last line takes in the lines cut off, each after a space.
      std::string joined;
      for (std::size_t at = 0; at < line.size(); ++at) {
        if (line.compare(at, 3, "\u2028") == 0) {
          at += 2;
          continue;
        }
        joined += line[at];
      }
      line = joined;
    }
    EXPECT_EQ(lines, row.lines);
    EXPECT_EQ(header.prompt().get_tooltip_text().raw(), row.tooltip) << "the tooltip holds all the prompt's lines";
  }

  // Selected with the pointer and copied with the keys: the prompt's own
  // line breaks, not the separators shown.
  change(shell, [&](SessionRecord& record) { record.lastPrompt = cases[0].prompt; });
  waitUntilIdle();
  waitForFrames(*window);
  saveScreenshot(*window, "header-prompt-three-lines");
  Gtk::Label& prompt = header.prompt();
  Xdo::drag(prompt, 1, 3, prompt.get_width() - 1, prompt.get_height() - 2);
  ASSERT_TRUE(runMainLoopUntil([&] {
    int start = 0;
    int end = 0;
    return prompt.get_selection_bounds(start, end) && end - start > 40;
  }));
  Xdo::key(*window, "ctrl+c");
  EXPECT_EQ(clipboardText(prompt), "Review the diff:\n- check the index\n- run the tests");
}
