#pragma once
// The app's menu bar and its commands: Gio actions on the application with
// the accelerators of the one shortcut table, and the menu model the main
// and Changes windows show. Commands that act on sessions act only while the
// main window is the active window (the focused store); elsewhere they do
// nothing, except Archive Session, which then closes the active window.
// The View menu's project items follow the store's projects while the main
// window is the active one; elsewhere the menu offers "All Projects" alone.
// The Window menu brings the main window back, also after it was closed.
// The actions and their keys are there from the start; the menus' items are
// built after the main window's first frame, which shows only the titles, or
// as a menu first opens, whichever comes first (LateMenuItems).
//
// Owner: the app; lives as long as the application. Main thread only.

#include "Store/SessionStore.h"
#include "Views/kit/LateMenuItems.h"
#include "base/ScopedConnection.h"

#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <gtkmm/application.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class MenuBar {
 public:
  /// What the commands do outside the store.
  struct Hooks {
    std::function<void()> about;
    std::function<void()> checkForUpdates;
    std::function<void()> restartToUpdate;
    std::function<void()> settings;
    std::function<void()> quit;
    /// Opens the main window when it is closed, and brings it forward.
    std::function<void()> showMain;
  };

  /// The Window menu's item that brings the main window back.
  static constexpr std::string_view mainWindowItem = "Parlowen";

  /// At most this many projects get a menu item (Alt+2 to Alt+9).
  static constexpr std::size_t projectItemLimit = 8;

  /// Adds the actions and accelerators to `app`. `mainWindow` gives the main
  /// window, or none while it is closed.
  MenuBar(Gtk::Application& app, std::shared_ptr<SessionStore> store, std::function<Gtk::Window*()> mainWindow,
          Hooks hooks);

  /// The menu bar: Parlowen, File, Edit, View, Window, Help.
  Glib::RefPtr<Gio::Menu> menuBar() const { return menuBar_; }
  /// Builds the menus' items now, unless they are built.
  void buildItems() { items_.build(); }
  bool itemsBuilt() const { return items_.built(); }
  /// The View menu's project items, rebuilt when the projects change.
  Glib::RefPtr<Gio::Menu> projectItems() const { return projects_; }

  /// The store the session commands act on: present while the main window
  /// is the app's active window.
  SessionStore* focusedStore() const;

  /// The archive command: archives the selected session (asking first when
  /// something runs in it); without a focused store it closes the active
  /// window instead.
  void archive();
  /// Closes the app's active window as its close button would.
  void closeWindow();

 private:
  void addActions();
  void addAction(const std::string& name, std::function<void()> run);
  void addStoreAction(const std::string& name, std::function<void(SessionStore&)> run);
  void setAccelerators();
  void buildTitles();
  void fillMenus();
  void rebuildProjectItems();
  void showProject(int number);
  void editFocused(const char* widgetAction, int terminalCommand);

  Gtk::Application& app_;
  std::shared_ptr<SessionStore> store_;
  std::function<Gtk::Window*()> mainWindow_;
  Hooks hooks_;
  Glib::RefPtr<Gio::Menu> menuBar_ = Gio::Menu::create();
  /// The six menus under the titles, in order, empty until filled.
  std::vector<Glib::RefPtr<Gio::Menu>> menus_;
  LateMenuItems items_{[this] { fillMenus(); }};
  Glib::RefPtr<Gio::Menu> projects_ = Gio::Menu::create();
  std::vector<std::string> projectLabels_;  // as the menu shows them now
  ScopedConnection reposChanged_;
  ScopedConnection activeWindowChanged_;
};
