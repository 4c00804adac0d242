#pragma once
// The app: one Gtk::Application per desktop session (a second start hands
// its activation to the running one and exits), the one store, the
// updater, the menu commands, the main window, and the Settings window.
// The store and the updater start the first time the main window shows;
// closing the last window quits, and the session host keeps running.
//
// One app per support folder: it holds the folder's app lock from start-up
// on. An app of another desktop session (another D-Bus session bus) that
// finds the lock held says so and quits, having made and written nothing.
// A lock file deleted or replaced while the app runs is taken again; if
// another app took it first, or it cannot be held at all (at start-up or
// later), this one says so in its window and saves nothing more
// (FolderLockWatch, SessionStore::folderTaken, folderCannotBeHeld).
//
// However the app ends, it lets go at once, by one road (letGo): the
// windows go, what it has not yet written goes to disk, and the folder's
// lock and its name on the session bus are let go, so a new start is not
// kept waiting behind a process that a thread in a stalled read still holds.
// On Quit, the last window closing, SIGTERM, SIGHUP and SIGINT (which quit
// as Quit does), the session bus lost (which raises SIGTERM) and the restart
// of an update through on_shutdown; on losing the display, before GDK ends
// the process.
//
// Made once by main (or a test) and kept for the process's life. Main
// thread only.

#include "App/AfterFirstFrame.h"
#include "App/AppUpdaterServices.h"
#include "App/DialogQuestions.h"
#include "App/DisplayLoss.h"
#include "App/FolderLockWatch.h"
#include "App/GreyedItemClicks.h"
#include "App/MainWindow.h"
#include "App/MenuBar.h"
#include "App/MenuBarShield.h"
#include "App/MenuTracker.h"
#include "App/Notifier.h"
#include "App/SettingsView.h"
#include "App/TerminationSignals.h"
#include "Store/SessionStore.h"
#include "Updater/Updater.h"
#include "Views/window/ContentView.h"
#include "base/FileLock.h"

#include <gtkmm/aboutdialog.h>
#include <gtkmm/application.h>
#include <gtkmm/messagedialog.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

/// Where the app keeps its files; the standard places by default.
struct AppPlaces {
  std::filesystem::path defaultsFile = Defaults::standardFile();
  std::filesystem::path stateFile = Paths::stateFile();
  std::string socketPath = Paths::socketPath();
  /// Held by the one app that uses the support folder.
  std::filesystem::path appLock = Paths::appLock();
  /// The host started when none answers; none: never start one.
  std::optional<std::filesystem::path> hostExecutable = StoreContext::bundledHostExecutable();
  /// The agent's status files, transcripts and settings.
  std::filesystem::path agentSessionsDir = Paths::agentSessionsDir();
  std::filesystem::path claudeProjectsDir = Paths::claudeProjectsDir();
  std::filesystem::path claudeSettings = Paths::claudeSettings();
};

class ParlowenApp : public Gtk::Application {
 public:
  using Places = AppPlaces;

  static constexpr std::string_view runningElsewhereMessage = "Parlowen is already running in another desktop session";
  /// The longest an ending waits for the bus to let go of the app's name.
  static constexpr int busNameReleaseMilliseconds = 1000;
  static constexpr std::string_view runningElsewhereInformative =
      "Only one Parlowen at a time can keep the sessions. Quit it there to use it here.";

  static Glib::RefPtr<ParlowenApp> create(Places places = {},
                                          Gio::Application::Flags flags = Gio::Application::Flags::DEFAULT_FLAGS);
  ~ParlowenApp() override;

  /// The app's parts; present from start-up on.
  const std::shared_ptr<SessionStore>& store() const { return store_; }
  const std::shared_ptr<Defaults>& defaults() const { return defaults_; }
  const std::shared_ptr<Updater>& updater() const { return updater_; }
  MenuBar* commands() { return commands_.get(); }
  /// The notifications and the count of sessions that need the user.
  Notifier* notifier() { return notifier_.get(); }
  /// The main window while it is open.
  MainWindow* mainWindow() { return main_.get(); }
  /// The main window's content, made with the first main window and kept
  /// across later ones (with the changes windows it opened).
  ContentView* content() { return content_.get(); }
  /// The Settings window while it is open.
  SettingsView* settingsWindow() { return settings_.get(); }

  /// Opens the main window, or brings it forward.
  void showMain();
  /// Opens the Settings window, or brings it forward.
  void showSettings();

  /// Another desktop session's app holds the support folder: this one
  /// only tells the user and quits.
  bool runningElsewhere() const { return elsewhere_; }
  /// The alert that says so, while it shows.
  Gtk::MessageDialog* runningElsewhereAlert() { return elsewhereAlert_.get(); }

  /// Quits as the Quit command does, ending any question on screen first
  /// (nobody may be there to answer it: a logout, a signal).
  void end();
  /// Writes what the app has not yet written and waits until it is on disk.
  void finishPendingWrites();

 protected:
  explicit ParlowenApp(Places places, Gio::Application::Flags flags);
  void on_startup() override;
  void on_activate() override;
  void on_shutdown() override;

 private:
  enum class Display { there, lost };
  /// What every ending does first, once.
  void letGo(Display display);
  void releaseBusName();
  bool takeFolderLock();
  void showRunningElsewhere();
  void makeStore();
  void makeUpdater();
  void makeCommands();
  void followTextSize();
  void mainShown();
  void startStore();
  void adoptWindow(Gtk::Window& window);
  void showAbout();
  Gtk::Window* dialogParent();
  template <class Window>
  void dropWhenHidden(std::unique_ptr<Window>& window);

  Places places_;
  /// Holds the support folder's lock, and sees that it stays held.
  std::unique_ptr<FolderLockWatch> folderLock_;
  bool elsewhere_ = false;
  bool letGo_ = false;
  /// Why the folder's lock could not be held at start-up.
  std::optional<std::string> lockProblem_;
  std::unique_ptr<Gtk::MessageDialog> elsewhereAlert_;
  std::unique_ptr<TerminationSignals> terminationSignals_;
  std::unique_ptr<DisplayLoss> displayLoss_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<Defaults> defaults_;
  std::shared_ptr<DialogQuestions> questions_;
  std::shared_ptr<SessionStore> store_;
  std::unique_ptr<AppUpdaterServices> updaterServices_;
  std::shared_ptr<Updater> updater_;  // after its services, which it uses
  std::unique_ptr<MenuBar> commands_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<MenuTracker> menuTracker_;
  std::unique_ptr<MenuBarShield> menuBarShield_;
  std::unique_ptr<GreyedItemClicks> greyedItemClicks_;
  std::unique_ptr<ContentView> content_;
  std::unique_ptr<MainWindow> main_;
  std::unique_ptr<SettingsView> settings_;
  std::unique_ptr<Gtk::AboutDialog> about_;
  /// What the start leaves until the main window's first frame is shown.
  std::optional<AfterFirstFrame> afterFirstFrame_;
  ScopedConnection textSizeChanged_;
  ScopedConnection updaterChanged_;
};
