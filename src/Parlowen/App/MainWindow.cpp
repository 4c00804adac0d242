#include "App/MainWindow.h"

#include "base/MainLoopSources.h"

#include <glibmm/main.h>
#include "Views/terminal/VteFunctions.h"

MainWindow::MainWindow(std::shared_ptr<SessionStore> store, Gtk::Widget& content, std::function<void()> onShown)
    : store_(std::move(store)), onShown_(std::move(onShown)) {
  set_title("Parlowen");
  set_default_size(defaultWidth, defaultHeight);
  set_size_request(minimumWidth, minimumHeight);
  size_.emplace(*this, store_->context().defaults, Settings::keys().mainWindow);
  add_css_class("scaled");
  set_show_menubar(true);
  set_child(content);
  // A terminal's programs read F10 (and Alt with a letter, which the menu
  // bar's titles therefore do not take).
  menuBarKeys_.emplace(*this, [](GtkWidget* focus) { return VteFunctions::inTerminal(focus); });
  signal_map().connect([this] {
    if (onShown_) onShown_();
  });
  sheetChanged_ = store_->infoSheet.changed.connect([this] { followInfoSheet(); });
  followInfoSheet();
  // Brought forward (a second start, a notification, the changes window),
  // the window would cover its own sheet wherever the desktop stacks by
  // the last raise: the sheet comes forward after it.
  property_is_active().signal_changed().connect([this] {
    if (is_active() && sheet_ && sheet_->get_visible()) sheet_->present();
  });
}

MainWindow::~MainWindow() {
  if (sheet_) sheet_->onDismiss = nullptr;
}

void MainWindow::followInfoSheet() {
  const std::optional<InfoSheet> wanted = *store_->infoSheet;
  if (sheet_ && wanted == sheet_->sheet()) return;
  if (sheet_) {
    sheet_->onDismiss = nullptr;
    sheet_->dismiss();
    // Not destroyed inside a handler of its own; a later turn drops it.
    std::shared_ptr<InfoSheetView> old(sheet_.release());
    MainLoopSources::idleOnce("MainWindow: old sheet", [old] {});
  }
  if (!wanted) return;
  sheet_ = std::make_unique<InfoSheetView>(*wanted, this);
  sheet_->onDismiss = [this] { store_->showInfoSheet(std::nullopt); };
  sheet_->present();
}
