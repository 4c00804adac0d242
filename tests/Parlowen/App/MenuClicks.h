#pragma once
// Choosing items of the app's menus as a user does, for the tests of the
// row, tab and link menus: clicks on the items of the open popover (through
// a submenu's page once it has slid in), answers typed and clicked in the
// dialog a choice raises, and what the app saved, read back from its files.

#include "AppFixture.h"
#include "DialogAnswers.h"
#include "MenuBarState.h"
#include "WidgetSearch.h"

#include "base/Json.h"
#include "records/PersistedState.h"

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace MenuClicks {

/// What the app saved: the state file and the user defaults.
struct Saved {
  std::vector<SessionRecord> sessions;
  std::vector<Repo> repos;
  Json::Value defaults;

  const SessionRecord* named(const std::string& name) const {
    for (const SessionRecord& record : sessions) {
      if (record.name == name) return &record;
    }
    return nullptr;
  }
};

/// Reads what the app of `AppFixture` (files under `folder`) has saved.
inline Saved saved(const std::filesystem::path& folder, Defaults& defaults) {
  Saved out;
  const PersistedState state = PersistedState::load(folder / "support" / "state.json").state;
  out.sessions = state.sessions;
  out.repos = state.repos;
  defaults.finish();
  std::ifstream in(folder / "config" / "defaults.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  out.defaults = Json::Value::parse(text, nullptr, false);
  return out;
}

/// The mapped label under `root` that reads `text`.
inline Gtk::Label* shownLabel(Gtk::Widget& root, const std::string& text) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (!child->get_mapped()) continue;
    if (auto* label = dynamic_cast<Gtk::Label*>(child); label && label->get_text().raw() == text) return label;
    if (Gtk::Label* found = shownLabel(*child, text)) return found;
  }
  return nullptr;
}

inline Gtk::ScrolledWindow* scrollerOf(Gtk::Widget& root) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(child)) return scroller;
    if (Gtk::ScrolledWindow* found = scrollerOf(*child)) return found;
  }
  return nullptr;
}

/// Fails unless the popover menu `menu` shows all its items without scrolling.
inline void expectWholeMenu(Gtk::Widget& menu) {
  waitForFrames(menu);
  Gtk::ScrolledWindow* scroller = scrollerOf(menu);
  ASSERT_TRUE(scroller);
  auto adjustment = scroller->get_vadjustment();
  EXPECT_LE(adjustment->get_upper(), adjustment->get_page_size())
      << "the menu is shorter than its items: " << adjustment->get_page_size() << " of " << adjustment->get_upper();
}

inline Gtk::Button* buttonTitled(Gtk::Widget& root, const std::string& title) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* button = dynamic_cast<Gtk::Button*>(child); button && button->get_label().raw() == title) return button;
    if (Gtk::Button* found = buttonTitled(*child, title)) return found;
  }
  return nullptr;
}

inline void clickCentre(Gtk::Widget& widget, int button = 1) {
  Xdo::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, button);
}

/// Types `folder` into the file chooser's location field, as a user does,
/// and clicks its Add Project button; cancels a chooser that has none.
inline void addProjectIn(Gtk::Window& chooser, const std::filesystem::path& folder) {
  Xdo::key(chooser, "ctrl+l");
  Xdo::type(chooser, folder.string() + "/");
  Gtk::Button* accept = buttonTitled(chooser, "Add Project");
  if (accept == nullptr) {
    gtk_dialog_response(GTK_DIALOG(chooser.gobj()), GTK_RESPONSE_CANCEL);
    return;
  }
  clickCentre(*accept);
}

/// Clicks the items titled `path` in turn in the popover `menu()` gives
/// (each submenu's page first slides in), saving a screenshot of the menu
/// as each is clicked, named `shot` and the step. Before each click the
/// menu holds the keyboard and its window's menu bar is as it was.
template <class Menu>
void choose(Menu menu, const std::vector<std::string>& path, const std::string& shot) {
  for (std::size_t step = 0; step < path.size(); ++step) {
    Gtk::Widget* open = menu();
    ASSERT_TRUE(open) << "the menu closed before " << path[step];
    Gtk::Label* label = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] { return (label = shownLabel(*open, path[step])) && !sliding(*open); }))
        << "no item " << path[step];
    saveScreenshot(*open, shot + "-" + std::to_string(step + 1));
    if (auto* window = dynamic_cast<Gtk::Window*>(open->get_root())) {
      EXPECT_EQ(litMenuBarItems(*window), std::vector<std::string>{}) << "before " << path[step];
      EXPECT_TRUE(focusInside(*window, *open))
          << "before " << path[step] << " the keys go to " << focusDescription(*window);
    }
    clickCentre(*label);
  }
}

using DialogAnswers::shownDialog;

/// Answers the next question the store asks, from inside the question's own
/// loop: types `typed` over its field's text (when not empty), then clicks
/// `button`. Disconnect the result once the question has had its turn.
inline sigc::connection answerQuestion(const std::string& typed, const std::string& button) {
  return DialogAnswers::whenShown(shownDialog, [typed, button](Gtk::MessageDialog& dialog) {
    waitForFrames(dialog);
    if (!typed.empty()) {
      Xdo::key(dialog, "ctrl+a");
      Xdo::type(dialog, typed);
    }
    Gtk::Button* chosen = buttonTitled(dialog, button);
    if (!chosen) {
      ADD_FAILURE() << "the question has no button " << button;
      dialog.response(Gtk::ResponseType::CANCEL);
      return;
    }
    clickCentre(*chosen);
  });
}

}  // namespace MenuClicks
