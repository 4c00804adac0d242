// Test label: app
// The menu bar's items and keys, and what the commands do with the main
// window, the Settings window or nothing focused, pressed as real keys.

#include "AppFixture.h"
#include "StoreProbe.h"

#include "Model/ReleaseNotes.h"

#include <gio/gio.h>
#include <gtkmm/aboutdialog.h>

#include <algorithm>

namespace {

// One leaf item of the menu bar, flattened: the top menu it sits under, its label as written
// (mnemonic underscores kept), its detailed action, and its first accelerator. The defaulted ==
// lets EXPECT_EQ compare whole vectors of items in order.
struct MenuItem {
  std::string menu;
  std::string label;
  std::string action;  // detailed: "app.project(2)"
  std::string key;     // the first accelerator, or empty

  bool operator==(const MenuItem&) const = default;
};

// Lets gtest print a mismatching item as "menu / label -> action [key]" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const MenuItem& item) {
  return out << item.menu << " / " << item.label << " -> " << item.action << " [" << item.key << "]";
}

// Reads a string attribute of item `index`; gives an empty string when the item has no such
// attribute or it is not of type "s". The "s" format hands back a newly allocated copy, so it is
// moved into a std::string and freed.
std::string stringAttribute(GMenuModel* model, int index, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return {};
  std::string text = value;
  g_free(value);
  return text;
}

// Walks the model depth first. A section link is flattened into the same menu name, a submenu link
// starts a new menu named by that item's label, and an item with neither link becomes one
// MenuItem. Both links come back as new references, so each is unreffed after its walk.
void collect(GMenuModel* model, const std::string& menu, Gtk::Application& app, std::vector<MenuItem>& items) {
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      collect(section, menu, app, items);
      g_object_unref(section);
      continue;
    }
    const std::string label = stringAttribute(model, i, G_MENU_ATTRIBUTE_LABEL);
    if (GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
      collect(submenu, label, app, items);
      g_object_unref(submenu);
      continue;
    }
    std::string action = stringAttribute(model, i, G_MENU_ATTRIBUTE_ACTION);
    // A target is appended in GVariant text form, so action "app.project" with target 2 becomes
    // "app.project(2)", the detailed name get_accels_for_action looks up. The printed string and
    // the variant reference are both released.
    if (GVariant* target = g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr)) {
      gchar* printed = g_variant_print(target, false);
      action += std::string("(") + printed + ")";
      g_free(printed);
      g_variant_unref(target);
    }
    // Only the first accelerator is kept; an action with several, such as bigger, has its full
    // list checked separately.
    const std::vector<Glib::ustring> keys = app.get_accels_for_action(action);
    items.push_back({menu, label, action, keys.empty() ? "" : std::string(keys.front())});
  }
}

// Starts with an empty menu name: the bar's top-level items are submenus, so their labels
// ("Parlowen", "File", …) become the menu names of everything below them.
std::vector<MenuItem> menuItems(ParlowenApp& app) {
  std::vector<MenuItem> items;
  collect(G_MENU_MODEL(app.commands()->menuBar()->gobj()), "", app, items);
  return items;
}

// `count` projects rooted at /work/p1 … /work/pN and named p1 … pN; for example, count 3 gives
// /work/p1, /work/p2, /work/p3.
std::vector<Repo> projects(int count) {
  std::vector<Repo> repos;
  for (int i = 1; i <= count; ++i) repos.push_back({"/work/p" + std::to_string(i), "p" + std::to_string(i), 0});
  return repos;
}

// An exited session in /work/p1 with the given id, which must parse. `archived` is set only when
// asked; the archive test expects it unset otherwise.
SessionRecord record(const char* id, bool archived) {
  SessionRecord made(*Uuid::parse(id), "/work/p1", "/work/p1", "main", std::nullopt, "", false, SessionState::exited,
                     std::nullopt, std::nullopt);
  if (archived) made.archived = true;
  return made;
}

using MenuBarTest = AppFixture;

TEST_F(MenuBarTest, MenuBarHasTheItemsInOrderWithTheTableKeys) {
  StoreProbe::write(store->repos).set({{"/work/my_app", "my_app", 0}});
  // All Projects takes app.project(1), so the one project takes app.project(2) with Alt+2.
  const std::vector<MenuItem> expected{
      {"Parlowen", "_About Parlowen", "app.about", ""},
      {"Parlowen", "Check for _Updates\u2026", "app.check-for-updates", ""},
      {"Parlowen", "_Settings\u2026", "app.settings", canonical("<Control>comma")},
      {"Parlowen", "_Quit", "app.quit", ""},
      {"File", "New _Session", "app.new-session", canonical("<Control><Shift>n")},
      {"File", "New _Terminal", "app.new-terminal", canonical("<Control><Shift>t")},
      {"File", "_Archive Session", "app.archive", canonical("<Control><Shift>w")},
      {"File", "_Close Window", "app.close-window", canonical("<Control><Shift>q")},
      {"Edit", "_Copy", "app.copy", canonical("<Control><Shift>c")},
      {"Edit", "_Paste", "app.paste", canonical("<Control><Shift>v")},
      {"Edit", "Select _All", "app.select-all", canonical("<Control><Shift>a")},
      {"View", "_Bigger", "app.bigger", canonical("<Control>plus")},
      {"View", "S_maller", "app.smaller", canonical("<Control>minus")},
      {"View", "Actual _Size", "app.actual-size", canonical("<Control>0")},
      {"View", "All _Projects", "app.project(1)", canonical("<Alt>1")},
      // Menu labels read "_" as a mnemonic mark: doubled, it shows as itself;
      // a name the user gave marks no letter.
      {"View", "my__app", "app.project(2)", canonical("<Alt>2")},
      {"Window", "_Parlowen", "app.show-main", ""},
      {"Help", "What's _New", "app.whats-new", ""},
      {"Help", "_Keyboard Shortcuts", "app.shortcuts", canonical("<Control><Shift>slash")},
  };
  EXPECT_EQ(menuItems(*app), expected);
  // Bigger answers to three keys; the table above holds only the first of them.
  EXPECT_EQ(app->get_accels_for_action("app.bigger"),
            (std::vector<Glib::ustring>{"<Control>plus", "<Control>equal", "<Control>KP_Add"}));
}

// With ten projects only eight get items: All Projects holds Alt+1, and p1 … p8 hold Alt+2 …
// Alt+9.
TEST_F(MenuBarTest, EightProjectsGetItemsRenumberedAfterARemoval) {
  StoreProbe::write(store->repos).set(projects(10));
  auto projectItems = [&] {
    std::vector<std::string> shown;
    for (const MenuItem& item : menuItems(*app)) {
      // rfind with position 0 is a starts-with test on the action name.
      if (item.action.rfind("app.project(", 0) == 0) shown.push_back(item.label + " " + item.key);
    }
    return shown;
  };
  EXPECT_EQ(projectItems(),
            (std::vector<std::string>{"All _Projects <Alt>1", "p1 <Alt>2", "p2 <Alt>3", "p3 <Alt>4", "p4 <Alt>5",
                                      "p5 <Alt>6", "p6 <Alt>7", "p7 <Alt>8", "p8 <Alt>9"}));
  // Erasing the second repo (p2) moves every later project up one key, and p9 gains Alt+9.
  StoreProbe::write(store->repos).update([](std::vector<Repo>& repos) { repos.erase(repos.begin() + 1); });
  EXPECT_EQ(projectItems(),
            (std::vector<std::string>{"All _Projects <Alt>1", "p1 <Alt>2", "p3 <Alt>3", "p4 <Alt>4", "p5 <Alt>5",
                                      "p6 <Alt>6", "p7 <Alt>7", "p8 <Alt>8", "p9 <Alt>9"}));

  // Alt+3 now belongs to p3, so it must select /work/p3; Alt+1 then clears the active project to
  // nullopt.
  press(*app->mainWindow(), "alt+3");
  EXPECT_EQ(*store->activeRepoRoot, std::optional<std::string>("/work/p3"));
  press(*app->mainWindow(), "alt+1");
  EXPECT_EQ(*store->activeRepoRoot, std::nullopt);
}

// Size 27 goes to 28 by Ctrl+plus. Ctrl+equal, bigger's second key, then leaves it at 28, the top.
// Size 10 goes to 9 and stays there on a second press. Ctrl+0 sets 13.
TEST_F(MenuBarTest, TextSizeKeysStopAtTheLimits) {
  MainWindow& main = *app->mainWindow();
  StoreProbe::write(store->fontSize).set(27);
  press(main, "ctrl+plus");
  EXPECT_EQ(*store->fontSize, 28);
  press(main, "ctrl+equal");
  EXPECT_EQ(*store->fontSize, 28);
  StoreProbe::write(store->fontSize).set(10);
  press(main, "ctrl+minus");
  EXPECT_EQ(*store->fontSize, 9);
  press(main, "ctrl+minus");
  EXPECT_EQ(*store->fontSize, 9);
  press(main, "ctrl+0");
  EXPECT_EQ(*store->fontSize, 13);
}

// Bigger, the shortcuts key and Alt+1 are pressed with Settings active. The active project is set
// before the second Alt+1, which would clear it if the key reached the store. All three must leave
// the store as it was.
TEST_F(MenuBarTest, WithSettingsActiveStoreCommandsDoNothingAndArchiveClosesIt) {
  app->showSettings();
  SettingsView& settings = *app->settingsWindow();
  showAndWait(settings);
  press(settings, "ctrl+plus");
  press(settings, "ctrl+shift+slash");
  press(settings, "alt+1");
  StoreProbe::write(store->activeRepoRoot).set(std::string("/work/p1"));
  press(settings, "alt+1");
  EXPECT_EQ(*store->fontSize, 13);
  EXPECT_EQ(*store->infoSheet, std::nullopt);
  EXPECT_EQ(*store->activeRepoRoot, std::optional<std::string>("/work/p1"));

  // The archive key closes the Settings window instead, and the main window stays shown.
  press(settings, "ctrl+shift+w");
  EXPECT_TRUE(runMainLoopUntil([&] { return app->settingsWindow() == nullptr; }));
  ASSERT_NE(app->mainWindow(), nullptr);
  EXPECT_TRUE(app->mainWindow()->get_visible());
}

// Two sessions: one live, one archived. Archive does nothing with no selection or with the
// archived one selected, archives the live one once it is selected, and never closes the main
// window; only Ctrl+Shift+Q does that.
TEST_F(MenuBarTest, ArchiveActsOnlyOnASelectedLiveSession) {
  MainWindow& main = *app->mainWindow();
  const char* liveId = "11111111-2222-4333-8444-555555555555";
  const char* archivedId = "66666666-7777-4888-8999-AAAAAAAAAAAA";
  StoreProbe::write(store->sessions).set({record(liveId, false), record(archivedId, true)});

  press(main, "ctrl+shift+w");  // nothing selected
  StoreProbe::write(store->selectedId).set(Uuid::parse(archivedId));
  press(main, "ctrl+shift+w");
  EXPECT_EQ(store->record(*Uuid::parse(liveId))->archived, std::nullopt);
  EXPECT_EQ(store->record(*Uuid::parse(archivedId))->archived, std::optional<bool>(true));
  EXPECT_TRUE(main.get_visible());

  StoreProbe::write(store->selectedId).set(Uuid::parse(liveId));
  press(main, "ctrl+shift+w");
  EXPECT_EQ(store->record(*Uuid::parse(liveId))->archived, std::optional<bool>(true));
  EXPECT_TRUE(main.get_visible());

  press(main, "ctrl+shift+q");
  EXPECT_TRUE(runMainLoopUntil([&] { return app->mainWindow() == nullptr; }));
}

// The shortcuts key sets the shortcuts sheet over the main window. Escape on the sheet clears the
// store's sheet and removes the window's sheet view.
TEST_F(MenuBarTest, HelpItemsOpenTheInfoSheetOverTheMainWindow) {
  press(*app->mainWindow(), "ctrl+shift+slash");
  ASSERT_NE(app->mainWindow()->infoSheet(), nullptr);
  EXPECT_EQ(app->mainWindow()->infoSheet()->sheet(), InfoSheet::shortcuts);
  showAndWait(*app->mainWindow()->infoSheet());
  saveScreenshot(*app->mainWindow()->infoSheet(), "app-shortcuts-sheet");
  press(*app->mainWindow()->infoSheet(), "Escape");
  EXPECT_TRUE(runMainLoopUntil([&] { return !store->infoSheet->has_value(); }));
  EXPECT_EQ(app->mainWindow()->infoSheet(), nullptr);
}

}  // namespace

namespace {

// Whether `text` is one of `texts`.
bool holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// An exited session rooted at `folder`, enough for a changes window to open on it.
SessionRecord changesSession(const std::filesystem::path& folder) {
  return SessionRecord(Uuid::random(), folder.string(), folder.string(), "main", std::string("look at me"), "", false,
                       SessionState::exited, std::nullopt, std::nullopt);
}

}  // namespace

// Two projects show in the main window's View menu: All Projects and shop.
TEST_F(MenuBarTest, TheViewMenuListsTheProjectsOnlyWhileTheMainWindowIsActive) {
  const std::filesystem::path folder = dir->path() / "shop";
  std::filesystem::create_directories(folder);
  StoreProbe::write(store->repos).set({{folder.string(), "shop", 0}});
  const SessionRecord session = changesSession(folder);
  StoreProbe::write(store->sessions).set({session});
  MainWindow& main = *app->mainWindow();
  const std::vector<std::string> inMain = shownMenuItems(main, "View");
  EXPECT_TRUE(holds(inMain, "All Projects"));
  EXPECT_TRUE(holds(inMain, "shop"));

  // From the changes window the View menu lists All Projects but not shop. The shared project
  // items model holds a single item while that window is active.
  ReviewWindow& changes = app->content()->reviewWindows().open(session.id);
  showAndWait(changes);
  ASSERT_TRUE(runMainLoopUntil([&] { return changes.is_active(); }));
  const std::vector<std::string> inChanges = shownMenuItems(changes, "View");
  EXPECT_TRUE(holds(inChanges, "All Projects"));
  EXPECT_FALSE(holds(inChanges, "shop")) << "the projects belong to the main window's store";
  EXPECT_EQ(app->commands()->projectItems()->get_n_items(), 1);

  // Closing the changes window leaves the review windows count at zero, so later tests start with
  // none.
  changes.close();
  EXPECT_TRUE(runMainLoopUntil([&] { return app->content()->reviewWindows().count() == 0; }));
}

// The main window is closed while a changes window stays open. Window › Parlowen from that window
// must show a main window whose child is the same content object as before.
TEST_F(MenuBarTest, TheWindowMenuBringsTheMainWindowBackFromAChangesWindow) {
  const std::filesystem::path folder = dir->path() / "tools";
  std::filesystem::create_directories(folder);
  const SessionRecord session = changesSession(folder);
  StoreProbe::write(store->sessions).set({session});
  ReviewWindow& changes = app->content()->reviewWindows().open(session.id);
  showAndWait(changes);
  app->mainWindow()->close();
  ASSERT_TRUE(runMainLoopUntil([&] { return app->mainWindow() == nullptr; }));

  chooseMenuItem(changes, "Window", "Parlowen");
  ASSERT_TRUE(runMainLoopUntil([&] { return app->mainWindow() != nullptr && app->mainWindow()->get_mapped(); }));
  EXPECT_EQ(app->mainWindow()->get_child(), app->content());
  changes.close();
  EXPECT_TRUE(runMainLoopUntil([&] { return app->content()->reviewWindows().count() == 0; }));
}

// The About dialog finds its version in the first release note. ReleaseNotes::current must agree
// with it.
TEST_F(MenuBarTest, AboutShowsTheVersionWhatsNewStartsWith) {
  chooseMenuItem(*app->mainWindow(), "Parlowen", "About Parlowen");
  // The first mapped About dialog among the app's windows, or null.
  auto shownAbout = [&]() -> Gtk::AboutDialog* {
    for (Gtk::Window* window : app->get_windows()) {
      if (auto* found = dynamic_cast<Gtk::AboutDialog*>(window); found && found->get_mapped()) return found;
    }
    return nullptr;
  };
  ASSERT_TRUE(runMainLoopUntil([&] { return shownAbout() != nullptr; }));
  Gtk::AboutDialog* about = shownAbout();
  EXPECT_EQ(about->get_version().raw(), ReleaseNotes::all().front().version);
  EXPECT_EQ(ReleaseNotes::current(), ReleaseNotes::all().front().version) << "the build's Info.json says the same";
  saveScreenshot(*about, "app-about");
  about->close();
  EXPECT_TRUE(runMainLoopUntil([&] { return shownAbout() == nullptr; }));
}

namespace {

/// A way into the menu bar by keyboard with the keys on a row of the
/// session list, and what it must open.
struct MenuKeys {
  // Shown as the test's name.
  std::string name;
  // Each key is pressed after F10 has opened the first menu.
  std::vector<std::string> keys;                     // pressed in turn after F10
  // Null: nothing opens, and the keys must return to the list row.
  std::function<Gtk::Window*(ParlowenApp&)> opened;  // what they opened, once it is; null: nothing
};

std::ostream& operator<<(std::ostream& out, const MenuKeys& item) { return out << item.name; }

// The same search as the About test's lambda, usable as a table entry's `opened`.
Gtk::Window* shownAbout(ParlowenApp& app) {
  for (Gtk::Window* window : app.get_windows()) {
    if (auto* found = dynamic_cast<Gtk::AboutDialog*>(window); found && found->get_mapped()) return found;
  }
  return nullptr;
}

// Fixture for the keyboard-only menu cases, one per table row.
class MenuKeysTable : public AppFixture, public ::testing::WithParamInterface<MenuKeys> {
 protected:
  /// The menu of the menu bar that is open in `window`, if any.
  static Gtk::Widget* barMenu(Gtk::Window& window) {
    // The open popover is looked for two levels up from the "Parlowen" label. When no label or
    // popover is found, the result is null, meaning no bar menu is open.
    Gtk::Label* title = findLabel(window, "Parlowen");
    return title == nullptr ? nullptr : openPopover(*title->get_parent()->get_parent());
  }
};

TEST_P(MenuKeysTable, F10OpensTheMenuBarFromTheListItsLettersChooseAndTheKeysComeBack) {
  const MenuKeys& item = GetParam();
  const SessionRecord session = changesSession(dir->path());
  StoreProbe::write(store->repos).set({{dir->path().string(), "work", 0}});
  StoreProbe::write(store->sessions).set({session});
  // None selected: no terminal is shown, which would take the keys back
  // once a menu closes.
  waitForPoll();
  // A mapped list row must receive the keys before F10 is pressed.
  MainWindow& window = *app->mainWindow();
  SessionList& list = app->content()->sessionList();
  Gtk::Widget* row = nullptr;
  ASSERT_TRUE(runMainLoopUntil([&] { return (row = list.rowOf(session.id)) != nullptr && row->get_mapped(); }));
  // The window has the keyboard first: taking it gives the keys to the
  // terminal, the window's first place for them.
  press(window, "shift");
  waitUntilIdle();
  // The list pane must take the keys, and that row must hold the focus before F10 is pressed.
  ASSERT_TRUE(list.focusPane());
  ASSERT_EQ(window.get_focus(), row);

  press(window, "F10");
  Gtk::Widget* menu = nullptr;
  // F10 has to open a bar menu, found by barMenu, within the wait.
  ASSERT_TRUE(runMainLoopUntil([&] { return (menu = barMenu(window)) != nullptr; })) << "F10 opened no menu";
  waitUntilOnScreen(*menu);
  // F10 opens the Parlowen menu, whose first item is About Parlowen.
  EXPECT_TRUE(findLabel(*menu, "About Parlowen")) << "the first menu opens first";
  saveScreenScreenshot("menu-keys-" + item.name);
  for (const std::string& key : item.keys) press(window, key);
  // An opening key must show its window and close the bar menu. Any window other than the main one
  // is closed again.
  if (item.opened) {
    Gtk::Window* opened = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] { return (opened = item.opened(*app)) != nullptr; })) << "nothing opened";
    EXPECT_TRUE(runMainLoopUntil([&] { return barMenu(window) == nullptr; })) << "the menu stayed open";
    if (opened != &window) opened->close();
  }
  EXPECT_TRUE(runMainLoopUntil([&] { return barMenu(window) == nullptr; })) << "the menu stayed open";
  // What's New leaves an info sheet set in the store; clearing it keeps the next case from
  // starting over a sheet.
  StoreProbe::write(store->infoSheet).set(std::nullopt);
  // The keys go back to the row, and after another window was open, at
  // least they are never left on the menu bar, where typing does nothing.
  auto keysOnBar = [&] {
    Gtk::Widget* focus = window.get_focus();
    return focus != nullptr && gtk_widget_get_ancestor(focus->gobj(), GTK_TYPE_POPOVER_MENU_BAR) != nullptr;
  };
  // After another window, the focus only needs to be somewhere other than the menu bar.
  if (item.opened) {
    EXPECT_TRUE(runMainLoopUntil([&] { return window.get_focus() != nullptr && !keysOnBar(); }))
        << "the keys are left on the menu bar";
    return;
  }
  // With nothing opened (Escape), the focus must be exactly on the row it left.
  EXPECT_TRUE(runMainLoopUntil([&] { return window.get_focus() == row; }))
      << "the keys did not come back to the row: they are on "
      << (window.get_focus() ? G_OBJECT_TYPE_NAME(window.get_focus()->gobj()) : "nothing");
}

// The letters match the labels' mnemonics: "a" for _About, "s" for _Settings. Left from the first
// menu reaches the last menu, Help, whose "n" is What's _New.
INSTANTIATE_TEST_SUITE_P(MenuBarTest, MenuKeysTable,
                         ::testing::Values(MenuKeys{"Escape", {"Escape"}, nullptr},
                                           MenuKeys{"AboutByItsLetter", {"a"}, shownAbout},
                                           MenuKeys{"SettingsByItsLetter",
                                                    {"s"},
                                                    [](ParlowenApp& app) -> Gtk::Window* {
                                                      // Settings counts as opened only once its window is
                                                      // mapped.
                                                      SettingsView* settings = app.settingsWindow();
                                                      return settings != nullptr && settings->get_mapped() ? settings
                                                                                                           : nullptr;
                                                    }},
                                           MenuKeys{"WhatsNewInTheLastMenuByItsLetter",
                                                    {"Left", "n"},
                                                    [](ParlowenApp& app) -> Gtk::Window* {
                                                      // What's New opens as the main window's info sheet;
                                                      // it counts only once mapped.
                                                      InfoSheetView* sheet = app.mainWindow()->infoSheet();
                                                      return sheet != nullptr && sheet->get_mapped() ? sheet : nullptr;
                                                    }}),
                         [](const ::testing::TestParamInfo<MenuKeys>& info) { return info.param.name; });

}  // namespace
