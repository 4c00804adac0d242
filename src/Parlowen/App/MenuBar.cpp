#include "App/MenuBar.h"

#include "Model/Shortcuts.h"
#include "Views/kit/MenuLabels.h"
#include "Views/terminal/TerminalView.h"

#include <gtkmm/window.h>

#include <utility>

namespace {

// The command of the shortcut table that each accelerated action carries.
const std::vector<std::pair<Command, const char*>> acceleratedActions{
    {Command::newSession, "app.new-session"},
    {Command::newTerminal, "app.new-terminal"},
    {Command::archive, "app.archive"},
    {Command::closeWindow, "app.close-window"},
    {Command::biggerText, "app.bigger"},
    {Command::smallerText, "app.smaller"},
    {Command::normalText, "app.actual-size"},
    {Command::settings, "app.settings"},
    {Command::shortcuts, "app.shortcuts"},
    {Command::copy, "app.copy"},
    {Command::paste, "app.paste"},
    {Command::selectAll, "app.select-all"},
};

enum TerminalEdit { terminalCopy, terminalPaste, terminalSelectAll };

std::string projectAction(int number) { return "app.project(" + std::to_string(number) + ")"; }

Glib::RefPtr<Gio::MenuItem> item(const std::string& label, const std::string& action) {
  return Gio::MenuItem::create(label, action);
}

// Without VTE, what shows in a terminal's place edits as any text does.
TerminalView* terminalAround(Gtk::Widget* widget) {
  for (; widget != nullptr; widget = widget->get_parent()) {
    auto* terminal = dynamic_cast<TerminalView*>(widget);
    if (terminal != nullptr) return terminal->terminal() != nullptr ? terminal : nullptr;
  }
  return nullptr;
}

}  // namespace

MenuBar::MenuBar(Gtk::Application& app, std::shared_ptr<SessionStore> store, std::function<Gtk::Window*()> mainWindow,
                 Hooks hooks)
    : app_(app), store_(std::move(store)), mainWindow_(std::move(mainWindow)), hooks_(std::move(hooks)) {
  addActions();
  setAccelerators();
  buildTitles();
  rebuildProjectItems();
  reposChanged_ = store_->repos.changed.connect([this] { rebuildProjectItems(); });
  activeWindowChanged_ = app_.property_active_window().signal_changed().connect([this] { rebuildProjectItems(); });
}

SessionStore* MenuBar::focusedStore() const {
  Gtk::Window* main = mainWindow_();
  // Compared as GTK's own pointers: the active window changes while another
  // window is torn down, and wrapping it then would make a second C++
  // wrapper for a window whose wrapper is already gone.
  if (main == nullptr || gtk_application_get_active_window(app_.gobj()) != main->gobj()) return nullptr;
  return store_.get();
}

void MenuBar::addAction(const std::string& name, std::function<void()> run) {
  auto action = Gio::SimpleAction::create(name);
  action->signal_activate().connect([run = std::move(run)](const Glib::VariantBase&) {
    if (run) run();
  });
  app_.add_action(action);
}

void MenuBar::addStoreAction(const std::string& name, std::function<void(SessionStore&)> run) {
  addAction(name, [this, run = std::move(run)] {
    if (SessionStore* store = focusedStore()) run(*store);
  });
}

void MenuBar::addActions() {
  addAction("about", [this] {
    if (hooks_.about) hooks_.about();
  });
  addAction("check-for-updates", [this] {
    if (hooks_.checkForUpdates) hooks_.checkForUpdates();
  });
  // The banner's "Restart to Update"; as an action it can also be pressed
  // from outside the window, over D-Bus.
  addAction("restart-to-update", [this] {
    if (hooks_.restartToUpdate) hooks_.restartToUpdate();
  });
  addAction("settings", [this] {
    if (hooks_.settings) hooks_.settings();
  });
  addAction("quit", [this] {
    if (hooks_.quit) hooks_.quit();
  });
  addAction("show-main", [this] {
    if (hooks_.showMain) hooks_.showMain();
  });

  addStoreAction("new-session", [](SessionStore& store) { store.newSessionHere(false); });
  addStoreAction("new-terminal", [](SessionStore& store) { store.newSessionHere(true); });
  addAction("archive", [this] { archive(); });
  addAction("close-window", [this] { closeWindow(); });

  addAction("copy", [this] { editFocused("clipboard.copy", terminalCopy); });
  addAction("paste", [this] { editFocused("clipboard.paste", terminalPaste); });
  addAction("select-all", [this] { editFocused("selection.select-all", terminalSelectAll); });

  addStoreAction("bigger", [](SessionStore& store) { store.changeFontSize(1); });
  addStoreAction("smaller", [](SessionStore& store) { store.changeFontSize(-1); });
  // Stored even when it is the size already, so every terminal gets the font again.
  addStoreAction("actual-size",
                 [](SessionStore& store) { store.setFontSize(Settings::keys().terminalFontSize.fallback()); });

  auto project = Gio::SimpleAction::create("project", Glib::VARIANT_TYPE_INT32);
  project->signal_activate().connect([this](const Glib::VariantBase& parameter) {
    showProject(Glib::VariantBase::cast_dynamic<Glib::Variant<gint32>>(parameter).get());
  });
  app_.add_action(project);

  addStoreAction("whats-new", [](SessionStore& store) { store.showInfoSheet(InfoSheet::whatsNew); });
  addStoreAction("shortcuts", [](SessionStore& store) { store.showInfoSheet(InfoSheet::shortcuts); });
}

void MenuBar::setAccelerators() {
  for (const auto& [command, action] : acceleratedActions) {
    std::vector<Glib::ustring> keys;
    for (std::string_view key : Shortcuts::of(command).accelerators) keys.emplace_back(std::string(key));
    app_.set_accels_for_action(action, keys);
  }
  for (int number = 1; number <= 9; ++number) {
    std::vector<Glib::ustring> keys;
    for (std::string_view key : Shortcuts::of(Shortcuts::projectTab(number)).accelerators) {
      keys.emplace_back(std::string(key));
    }
    app_.set_accels_for_action(projectAction(number), keys);
  }
}

void MenuBar::buildTitles() {
  // The titles mark no letter: GTK takes Alt with a title's letter ahead of
  // a terminal, whose programs read it.
  for (const char* title : {"Parlowen", "File", "Edit", "View", "Window", "Help"}) {
    menus_.push_back(Gio::Menu::create());
    menuBar_->append_submenu(title, menus_.back());
  }
}

void MenuBar::fillMenus() {
  // Each item marks the letter that chooses it while its menu is open (F10
  // opens the first).
  Gio::Menu& appMenu = *menus_[0];
  auto aboutSection = Gio::Menu::create();
  aboutSection->append_item(item("_About Parlowen", "app.about"));
  aboutSection->append_item(item("Check for _Updates\u2026", "app.check-for-updates"));
  appMenu.append_section(aboutSection);
  auto settingsSection = Gio::Menu::create();
  settingsSection->append_item(item("_Settings\u2026", "app.settings"));
  appMenu.append_section(settingsSection);
  auto quitSection = Gio::Menu::create();
  quitSection->append_item(item("_Quit", "app.quit"));
  appMenu.append_section(quitSection);

  Gio::Menu& fileMenu = *menus_[1];
  auto newSection = Gio::Menu::create();
  newSection->append_item(item("New _Session", "app.new-session"));
  newSection->append_item(item("New _Terminal", "app.new-terminal"));
  fileMenu.append_section(newSection);
  auto closeSection = Gio::Menu::create();
  closeSection->append_item(item("_Archive Session", "app.archive"));
  closeSection->append_item(item("_Close Window", "app.close-window"));
  fileMenu.append_section(closeSection);

  Gio::Menu& editMenu = *menus_[2];
  editMenu.append_item(item("_Copy", "app.copy"));
  editMenu.append_item(item("_Paste", "app.paste"));
  editMenu.append_item(item("Select _All", "app.select-all"));

  Gio::Menu& viewMenu = *menus_[3];
  auto sizeSection = Gio::Menu::create();
  sizeSection->append_item(item("_Bigger", "app.bigger"));
  sizeSection->append_item(item("S_maller", "app.smaller"));
  sizeSection->append_item(item("Actual _Size", "app.actual-size"));
  viewMenu.append_section(sizeSection);
  viewMenu.append_section(projects_);

  menus_[4]->append_item(item("_" + std::string(mainWindowItem), "app.show-main"));

  Gio::Menu& helpMenu = *menus_[5];
  helpMenu.append_item(item("What's _New", "app.whats-new"));
  helpMenu.append_item(item("_Keyboard Shortcuts", "app.shortcuts"));
}

void MenuBar::rebuildProjectItems() {
  // The menu belongs to the focused store; with none it offers only the
  // first item.
  std::vector<std::string> labels{"All _Projects"};
  if (const SessionStore* store = focusedStore()) {
    const std::vector<Repo>& repos = *store->repos;
    for (std::size_t i = 0; i < repos.size() && i < projectItemLimit; ++i)
      labels.push_back(MenuLabels::verbatim(repos[i].name));
  }
  // Focus moves often; the menu is remade only when its items change.
  if (labels == projectLabels_) return;
  projectLabels_ = labels;
  projects_->remove_all();
  for (std::size_t i = 0; i < labels.size(); ++i)
    projects_->append_item(item(labels[i], projectAction(static_cast<int>(i) + 1)));
}

void MenuBar::showProject(int number) {
  SessionStore* store = focusedStore();
  if (store == nullptr) return;
  // The projects' order is the saved one: a tab asked for by number waits for it.
  store->whenStateLoaded([number](SessionStore& loaded) {
    if (number == 1) {
      loaded.showProject(std::nullopt);
      return;
    }
    const auto index = static_cast<std::size_t>(number - 2);
    if (number < 2 || index >= projectItemLimit || index >= loaded.repos->size()) return;
    loaded.showProject((*loaded.repos)[index].root);
  });
}

void MenuBar::archive() {
  SessionStore* store = focusedStore();
  if (store == nullptr) {
    closeWindow();
    return;
  }
  // The session the user is looking at now: while the state file is read
  // that is none, and the session restored as shown afterwards was never
  // seen, so it is not the one meant.
  const std::optional<SessionRecord> shown = store->shownSelection();
  if (!shown || shown->isArchived()) return;
  store->requestDisconnect({shown->id}, true);
}

void MenuBar::closeWindow() {
  if (Gtk::Window* window = app_.get_active_window()) window->close();
}

void MenuBar::editFocused(const char* widgetAction, int terminalCommand) {
  Gtk::Window* window = app_.get_active_window();
  Gtk::Widget* focus = window == nullptr ? nullptr : window->get_focus();
  if (focus == nullptr) return;
  if (TerminalView* terminal = terminalAround(focus)) {
    switch (terminalCommand) {
      case terminalCopy:
        terminal->copy();
        break;
      case terminalPaste:
        terminal->pasteClipboard();
        break;
      default:
        terminal->selectAll();
        break;
    }
    return;
  }
  gtk_widget_activate_action(focus->gobj(), widgetAction, nullptr);
}
