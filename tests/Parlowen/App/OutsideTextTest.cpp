// Test label: app
// Names and texts from outside the app (a folder's, a branch's or a
// worktree's name, a session's title and last prompt, a draft, an artifact's
// title) hold whatever their maker put in them: a bidi control that shows
// "fix-<U+202E>exe.txt" as "fix-txt.exe", an invisible character that makes
// one name pass for another. Every label, tooltip, window title and
// accessible name of the app shows them by one rule: such characters as
// marks, the rest in its order.

#include "AccessibleControls.h"
#include "AppFixture.h"
#include "GitRepo.h"
#include "Model/DisplayText.h"
#include "StoreFakes.h"
#include "StoreProbe.h"
#include "agent/LinkLabels.h"

#include <algorithm>

namespace {

namespace fs = std::filesystem;

// One text from outside and where it enters the window.
struct Source {
  const char* where;
  std::string text;
};

const std::string artifact = "https://claude.ai/public/artifacts/0a1b2c3d-4e5f";

const Source sources[] = {
    {"the project's name: its tab and its sections", "shop\u202Egpj.exe"},
    {"the repository's folder: the header's place", "repo\u2067x\u200E"},
    {"the branch: the header", "fix-\u202Eexe.txt\U000E0020\u034F"},
    {"a linked worktree's name: its section", "wt\u200Bma\u200Din\uFE0F"},
    {"the session's title: its row, the header, the terminal, the changes window", "Fix\u202Dthe\u2066login\u3164"},
    {"the last prompt: the header", "run\u202E the\u00ADtests"},
    {"a draft: the drafts panel", "check\u2068 this\u200F"},
    {"an artifact's title: the links", "Plan\u202Eof\uFEFFwork"},
    {"the agent's own session id: the header", "id\u202E\u0007"},
};

const std::string& textOf(const char* where) {
  return std::find_if(std::begin(sources), std::end(sources), [&](const Source& s) { return s.where == where; })->text;
}

// A text the app draws or names, and what holds it.
struct Drawn {
  std::string text;
  std::string holder;
};

// Every text under `widget`: labels, buttons' labels, tooltips.
void collect(Gtk::Widget& widget, std::vector<Drawn>& texts) {
  const std::string holder = G_OBJECT_TYPE_NAME(widget.gobj());
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts.push_back({label->get_text().raw(), holder});
  if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) texts.push_back({button->get_label().raw(), holder});
  texts.push_back({widget.get_tooltip_text().raw(), holder + "'s tooltip"});
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child, texts);
}

class OutsideTextTest : public AppFixture {
 protected:
  // A project whose names all come from outside, one session of it on a
  // linked worktree selected, shown beside its changes, with its drafts open.
  void showOutsideNames() {
    const fs::path repo = dir->path() / "outside" / textOf("the repository's folder: the header's place");
    makeRepo(repo);
    git(repo, {"switch", "-q", "-c", textOf("the branch: the header")});
    StoreProbe::write(store->groupMode).set(GroupMode::worktree);
    StoreProbe::write(store->repos)
        .set({Repo{repo.string(), textOf("the project's name: its tab and its sections"), 0}});
    SessionRecord agent = makeRecord(repo.string(), repo.string());
    agent.worktreeLabel = textOf("a linked worktree's name: its section");
    agent.customName = textOf("the session's title: its row, the header, the terminal, the changes window");
    agent.lastPrompt = textOf("the last prompt: the header");
    agent.drafts = std::vector<std::string>{textOf("a draft: the drafts panel")};
    agent.artifacts = std::vector<std::string>{artifact};
    agent.claudeSessionId = textOf("the agent's own session id: the header");
    StoreProbe::write(store->artifactTitles).set({{artifactID(artifact), textOf("an artifact's title: the links")}});
    StoreProbe::write(store->sessions).set({agent});
    store->select(agent.id);
    ReviewWindow& changes = app->content()->reviewWindows().open(agent.id);
    showAndWait(changes);
    app->mainWindow()->present();
    Xdo::key(*app->mainWindow(), "ctrl+shift+d");
    const std::string draft = DisplayText::shown(textOf("a draft: the drafts panel"));
    ASSERT_TRUE(runMainLoopUntil([&] { return findLabel(*app->mainWindow(), draft) != nullptr; }));
    const std::string branch = DisplayText::shown(textOf("the branch: the header"));
    ASSERT_TRUE(runMainLoopUntil([&] { return findLabel(*app->mainWindow(), branch) != nullptr; }));
    // The reader walks the windows while they run: nothing may move under it.
    ASSERT_TRUE(runMainLoopUntil([&] { return *store->reviewLoader(agent.id)->loaded; }));
    waitForPoll();
  }
};

TEST_F(OutsideTextTest, EveryTextFromOutsideShowsItsControlsAsMarks) {
  showOutsideNames();
  saveScreenshot(*app->mainWindow(), "outside-text-main");
  std::vector<Drawn> texts;
  for (Gtk::Window* window : app->get_windows()) {
    texts.push_back({window->get_title().raw(), "a window's title"});
    collect(*window, texts);
  }
  for (const AccessibleControl& control : accessibleControls())
    texts.push_back({control.name, "the accessible name of a " + control.role});

  // Each source is drawn somewhere, marked...
  for (const Source& source : sources) {
    const std::string shown = DisplayText::shown(source.text);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [&](const Drawn& drawn) { return drawn.text.find(shown) != std::string::npos; }))
        << source.where << ": " << shown;
  }
  // ...and no text anywhere holds a control raw: a line feed aside (some
  // labels are several lines on purpose), and the left-to-right marks the
  // app puts between a path's parts (one from outside shows as a mark, as
  // the folder's above does).
  for (const Drawn& drawn : texts) {
    std::string withoutPathMarks = drawn.text;
    for (std::size_t at; (at = withoutPathMarks.find(DisplayText::leftToRightMark)) != std::string::npos;)
      withoutPathMarks.erase(at, DisplayText::leftToRightMark.size());
    EXPECT_EQ(DisplayText::shown(withoutPathMarks, {.keepTab = false, .keepLineFeed = true}), withoutPathMarks)
        << drawn.holder;
  }
}

}  // namespace
