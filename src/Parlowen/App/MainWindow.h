#pragma once
// The main window "Parlowen": the menu bar, the store's content, and the
// information sheet while the store asks for one, kept in front of it. It follows the app's
// interface text scale ("scaled"). F10 opens the menu bar, but stays with a
// terminal that has the keys (MenuBarKeys). It comes
// back in the size and maximized state the last one was left in
// ("mainWindowWidth", "mainWindowHeight", "mainWindowMaximized").
//
// Owner: the app, which makes it on activation and drops it once it is
// closed; the store lives on. Main thread only.

#include "Store/SessionStore.h"
#include "Views/kit/MenuBarKeys.h"
#include "Views/kit/StoredWindowSize.h"
#include "Views/window/InfoSheetView.h"
#include "base/ScopedConnection.h"

#include <gtkmm/applicationwindow.h>

#include <functional>
#include <memory>
#include <optional>

class MainWindow : public Gtk::ApplicationWindow {
 public:
  static constexpr int defaultWidth = 1180, defaultHeight = 760;
  static constexpr int minimumWidth = 900, minimumHeight = 500;

  /// `content` fills the window below the menu bar; `onShown` runs each time
  /// the window is mapped.
  MainWindow(std::shared_ptr<SessionStore> store, Gtk::Widget& content, std::function<void()> onShown);
  ~MainWindow() override;

  /// The information sheet shown now, if any.
  InfoSheetView* infoSheet() { return sheet_.get(); }

 private:
  void followInfoSheet();

  std::shared_ptr<SessionStore> store_;
  std::function<void()> onShown_;
  std::unique_ptr<InfoSheetView> sheet_;
  ScopedConnection sheetChanged_;
  std::optional<StoredWindowSize> size_;
  std::optional<MenuBarKeys> menuBarKeys_;
};
