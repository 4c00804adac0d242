#include "App/ParlowenApp.h"

#include "App/MessageDialogs.h"
#include "App/ModalRun.h"
#include "Store/MainLoopClock.h"
#include "Views/kit/AppStyle.h"
#include "Views/kit/TextScale.h"
#include "Views/terminal/TerminalViewFactory.h"
#include "base/Files.h"
#include "base/MainLoopSources.h"
#include "base/StallDetector.h"

#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/aboutdialog.h>

namespace {

// Made by glib-compile-resources from AppIcon.gresource.xml (see
// CMakeLists.txt): the app's icon, registered by hand so the linker keeps it.
extern "C" void app_icon_register_resource();

// The default icon reaches the windows made from now on; those already on
// screen (the main window) are given it by name.
void showAppIcon() {
  Gtk::Window::set_default_icon_name(PARLOWEN_APP_ID);
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_get_icon_name(window) == nullptr) gtk_window_set_icon_name(window, PARLOWEN_APP_ID);
  }
  g_list_free(toplevels);
}

void clearSelections(Gtk::Widget& widget) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_selectable()) label->select_region(0, 0);
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) clearSelections(*child);
}

}  // namespace

Glib::RefPtr<ParlowenApp> ParlowenApp::create(Places places, Gio::Application::Flags flags) {
  return Glib::make_refptr_for_instance<ParlowenApp>(new ParlowenApp(std::move(places), flags));
}

ParlowenApp::ParlowenApp(Places places, Gio::Application::Flags flags)
    : Gtk::Application(PARLOWEN_APP_ID, flags), places_(std::move(places)) {
  static const bool named = [] {
    Glib::set_application_name("Parlowen");
    AppStyle::registerResources();
    app_icon_register_resource();
    return true;
  }();
  (void)named;
  // GTK adds <base>/icons to the icon theme as the application starts, before
  // the theme is first read (on a thread of GTK's own): the app's icons are
  // found there. A path added later would have the theme read again, on the
  // main thread at the first icon drawn, and every widget's style worked out
  // anew.
  set_resource_base_path(AppStyle::resourceBase);
}

ParlowenApp::~ParlowenApp() {
  elsewhereAlert_.reset();
  notifier_.reset();
  about_.reset();
  settings_.reset();
  main_.reset();
  content_.reset();
}

void ParlowenApp::on_startup() {
  Gtk::Application::on_startup();
  terminationSignals_ = std::make_unique<TerminationSignals>([this] { end(); });
  if (!takeFolderLock()) return;
  clock_ = std::make_shared<MainLoopClock>();
  defaults_ = Defaults::load(places_.defaultsFile, clock_);
  makeStore();
  if (lockProblem_) store_->folderCannotBeHeld(*lockProblem_);
  makeUpdater();
  makeCommands();
  notifier_ = std::make_unique<Notifier>(
      store_, *this, [this] { return static_cast<Gtk::Window*>(main_.get()); }, [this] { showMain(); });
  menuTracker_ = std::make_unique<MenuTracker>([this](bool open) { store_->setMenuOpen(open); });
  menuBarShield_ = std::make_unique<MenuBarShield>();
  greyedItemClicks_ = std::make_unique<GreyedItemClicks>();
  followTextSize();
  AppStyle::install();
  // GDK ends the process once this has run: the display is not touched.
  displayLoss_ = std::make_unique<DisplayLoss>([this] { letGo(Display::lost); });
}

void ParlowenApp::on_activate() {
  if (runningElsewhere()) {
    showRunningElsewhere();
    return;
  }
  showMain();
}

void ParlowenApp::on_shutdown() {
  letGo(Display::there);
  Gtk::Application::on_shutdown();
}

void ParlowenApp::letGo(Display display) {
  if (std::exchange(letGo_, true)) return;
  ModalRun::endAll();
  // The windows go before the last save, which on a busy disk can take
  // seconds: nobody should look at a window that no longer answers.
  if (display == Display::there) {
    for (Gtk::Window* window : get_windows()) window->set_visible(false);
  }
  StallDetector::windowsGone();
  finishPendingWrites();
  // Written: the folder is free for a new start, even should this process
  // outlive its end (a thread in a read of a stalled disk holds it until
  // the disk answers).
  folderLock_.reset();
  // While the bus is still there: docks hear the count drop to 0.
  notifier_.reset();
  releaseBusName();
}

// Such a process would keep its name on the bus as long as it lives, and a
// new start would hand its activation to it and show nothing.
void ParlowenApp::releaseBusName() {
  const Glib::RefPtr<Gio::DBus::Connection> bus = get_dbus_connection();
  if (!bus || bus->is_closed() || is_remote()) return;
  GVariant* reply =
      g_dbus_connection_call_sync(bus->gobj(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ReleaseName", g_variant_new("(s)", get_id().c_str()), G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, busNameReleaseMilliseconds, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

void ParlowenApp::end() {
  ModalRun::endAll();
  quit();
}

void ParlowenApp::finishPendingWrites() {
  if (store_) store_->finishSaving();
}

// A lock that cannot be held at all (a folder in its place, a file this user
// cannot open, a support folder that cannot be made) keeps no second app
// out: this one runs, saves nothing and says why (lockProblem_).
bool ParlowenApp::takeFolderLock() {
  try {
    Files::createFolders(places_.appLock.parent_path());
    std::optional<FileLock> lock = FileLock::take(places_.appLock);
    elsewhere_ = !lock;
    if (lock) {
      folderLock_ = std::make_unique<FolderLockWatch>(std::move(*lock), [this](const FolderLockWatch::Loss& loss) {
        if (!store_) return;
        if (loss.takenElsewhere) {
          store_->folderTaken();
        } else {
          store_->folderCannotBeHeld(loss.problem);
        }
      });
    }
  } catch (const std::exception& error) {
    lockProblem_ = error.what();
  }
  return !elsewhere_;
}

void ParlowenApp::showRunningElsewhere() {
  if (!elsewhereAlert_) {
    elsewhereAlert_ =
        MessageDialogs::make(nullptr, std::string(runningElsewhereMessage), std::string(runningElsewhereInformative));
    MessageDialogs::addButton(*elsewhereAlert_, "Quit", static_cast<int>(Gtk::ResponseType::CLOSE));
    elsewhereAlert_->set_default_response(Gtk::ResponseType::CLOSE);
    elsewhereAlert_->set_hide_on_close(true);
    elsewhereAlert_->signal_response().connect([this](int) { quit(); });
    add_window(*elsewhereAlert_);
  }
  elsewhereAlert_->present();
}

void ParlowenApp::makeStore() {
  questions_ = std::make_shared<DialogQuestions>([this] { return dialogParent(); });
  StoreContext context{defaults_, questions_, std::make_shared<TerminalViewFactory>(), clock_, places_.stateFile};
  context.socketPath = places_.socketPath;
  context.hostExecutable = places_.hostExecutable;
  context.agentSessionsDir = places_.agentSessionsDir;
  context.claudeProjectsDir = places_.claudeProjectsDir;
  context.claudeSettings = places_.claudeSettings;
  store_ = SessionStore::create(std::move(context));
}

void ParlowenApp::makeUpdater() {
  updaterServices_ = std::make_unique<AppUpdaterServices>(*this, defaults_, [this] { return dialogParent(); });
  updater_ = Updater::create(*updaterServices_, UpdaterSetup::forRunningApp());
  updaterChanged_ = updater_->signalChanged().connect([this] {
    if (settings_) settings_->showCheckState();
  });
}

void ParlowenApp::makeCommands() {
  MenuBar::Hooks hooks;
  hooks.about = [this] { showAbout(); };
  hooks.checkForUpdates = [this] { updater_->checkManually(); };
  hooks.restartToUpdate = [this] { updater_->installAndRestart(); };
  hooks.settings = [this] { showSettings(); };
  hooks.quit = [this] { quit(); };
  hooks.showMain = [this] { showMain(); };
  commands_ = std::make_unique<MenuBar>(
      *this, store_, [this] { return static_cast<Gtk::Window*>(main_.get()); }, std::move(hooks));
  set_menubar(commands_->menuBar());
}

void ParlowenApp::followTextSize() {
  TextScale::set(SettingsView::interfaceTextSize(*defaults_));
  textSizeChanged_ = defaults_->changed.connect([this](const std::string& key) {
    if (key == Settings::keys().interfaceTextSize.key()) TextScale::set(SettingsView::interfaceTextSize(*defaults_));
  });
}

void ParlowenApp::showMain() {
  if (!main_) {
    if (!content_) {
      ContentView::Services services;
      services.updater = updater_;
      services.showMain = [this] { showMain(); };
      services.windowOpened = [this](Gtk::Window& window) { adoptWindow(window); };
      content_ = std::make_unique<ContentView>(store_, defaults_, std::move(services));
    }
    main_ = std::make_unique<MainWindow>(store_, *content_, [this] { mainShown(); });
    add_window(*main_);
    dropWhenHidden(main_);
    notifier_->updateCount();  // a new window shows the count at once
  }
  main_->present();
}

void ParlowenApp::showSettings() {
  if (!settings_) {
    SettingsView::UpdateActions actions;
    actions.check = [this] { updater_->check(); };
    actions.checkManually = [this] { updater_->checkManually(); };
    actions.checking = [this] { return updater_->manualChecksRunning() > 0; };
    settings_ = std::make_unique<SettingsView>(store_, defaults_, std::move(actions));
    add_window(*settings_);
    dropWhenHidden(settings_);
  }
  // Over the main window, as a desktop places the windows of a window.
  if (main_) settings_->set_transient_for(*main_);
  settings_->present();
}

template <class Window>
void ParlowenApp::dropWhenHidden(std::unique_ptr<Window>& window) {
  window->set_hide_on_close(true);
  // The application lets go of a hidden window; drop ours on a later turn,
  // never inside the window's own handler.
  window->signal_hide().connect([&window] {
    MainLoopSources::idleOnce("ParlowenApp: drop closed window", [&window] {
      if (window && !window->get_visible()) {
        if constexpr (std::is_same_v<Window, MainWindow>) {
          // The content outlives its window: it carries over to the next one.
          window->unset_child();
        }
        window.reset();
      }
    });
  });
}

void ParlowenApp::mainShown() {
  startStore();
  updater_->start();
  if (!afterFirstFrame_) {
    // The menus' items, which the first frame does not show, come first and
    // ahead of input: a key or a click right after the frame finds them (a
    // menu opened sooner builds them itself). The host, which may have to be
    // launched first (up to seconds), is linked after the first frame, and
    // never before the saved sessions are in. The content's session side,
    // which the first frame does not show either, is made then unless a
    // session shown has needed it already. The windows' icon is drawn from
    // its SVG for the desktop (X11's _NET_WM_ICON), which no frame of the
    // app shows.
    afterFirstFrame_.emplace(std::vector<AfterFirstFrame::Task>{
        {"ParlowenApp: menus' items", [this] { commands_->buildItems(); }, Glib::PRIORITY_HIGH},
        {"ParlowenApp: link the host", [this] { store_->linkToHost(); }},
        {"ParlowenApp: session view", [this] { content_->ensureSessionView(); }},
        {"ParlowenApp: windows' icon", [] { showAppIcon(); }}});
  }
  if (main_) afterFirstFrame_->watch(*main_);
}

void ParlowenApp::startStore() {
  // The store acts only the first time; later showings of a new main window
  // find it running. The state file is read off the main thread: the window
  // answers at once and the sessions fill in when it is in.
  if (store_->started()) return;
  store_->start(SessionStore::HostLink::later, SessionStore::StateLoad::background);
}

void ParlowenApp::adoptWindow(Gtk::Window& window) {
  // A changes window keeps the app running while it is open, and its menu
  // bar is the app's.
  add_window(window);
}

void ParlowenApp::showAbout() {
  // The window it comes from, asked before it is added: the application's
  // active window is the one added last.
  Gtk::Window* parent = dialogParent();
  if (!about_) {
    about_ = std::make_unique<Gtk::AboutDialog>();
    about_->set_program_name("Parlowen");
    about_->set_version(PARLOWEN_VERSION);
    about_->set_logo_icon_name(PARLOWEN_APP_ID);
    about_->set_comments("Agent sessions and terminals, grouped by project and worktree.");
    about_->set_modal(true);
    add_window(*about_);
    dropWhenHidden(about_);
  }
  if (parent != nullptr && parent != about_.get()) about_->set_transient_for(*parent);
  about_->present();
  // GTK gives the keyboard focus to the first selectable text, the app's
  // name, and selects it whole: the window opens with nothing picked.
  about_->unset_focus();
  clearSelections(*about_);
}

Gtk::Window* ParlowenApp::dialogParent() {
  if (Gtk::Window* active = get_active_window()) return active;
  return main_.get();
}
