#pragma once
// The app: one Gtk::Application per desktop session (a second start hands
// its activation to the running one and exits), the one store, the
// updater, the menu commands, the main window, and the Settings window.
// The store and the updater start the first time the main window shows;
// closing the last window quits, and the session host keeps running.
//
// Made once by main (or a test) and kept for the process's life. Main
// thread only.

#include "App/AppUpdaterServices.h"
#include "App/DialogQuestions.h"
#include "App/MainWindow.h"
#include "App/MenuBar.h"
#include "App/MenuTracker.h"
#include "App/Notifier.h"
#include "App/SettingsView.h"
#include "Store/SessionStore.h"
#include "Updater/Updater.h"
#include "Views/window/ContentView.h"

#include <gtkmm/aboutdialog.h>
#include <gtkmm/application.h>

#include <filesystem>
#include <memory>
#include <optional>

/// Where the app keeps its files; the standard places by default.
struct AppPlaces {
  std::filesystem::path defaultsFile = Defaults::standardFile();
  std::filesystem::path stateFile = Paths::stateFile();
  std::string socketPath = Paths::socketPath();
  /// The host started when none answers; none: never start one.
  std::optional<std::filesystem::path> hostExecutable = HostClient::bundledHostExecutable();
};

class ParlowenApp : public Gtk::Application {
 public:
  using Places = AppPlaces;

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

 protected:
  explicit ParlowenApp(Places places, Gio::Application::Flags flags);
  void on_startup() override;
  void on_activate() override;
  void on_shutdown() override;

 private:
  void makeStore();
  void makeUpdater();
  void makeCommands();
  void followTextSize();
  void addIconFolder();
  void mainShown();
  void startStore();
  void linkAfterFirstFrame();
  void adoptWindow(Gtk::Window& window);
  void showAbout();
  Gtk::Window* dialogParent();
  template <class Window>
  void dropWhenHidden(std::unique_ptr<Window>& window);

  Places places_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<Defaults> defaults_;
  std::shared_ptr<DialogQuestions> questions_;
  std::shared_ptr<SessionStore> store_;
  std::unique_ptr<AppUpdaterServices> updaterServices_;
  std::shared_ptr<Updater> updater_;  // after its services, which it uses
  std::unique_ptr<MenuBar> commands_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<MenuTracker> menuTracker_;
  std::unique_ptr<ContentView> content_;
  std::unique_ptr<MainWindow> main_;
  std::unique_ptr<SettingsView> settings_;
  std::unique_ptr<Gtk::AboutDialog> about_;
  ScopedConnection textSizeChanged_;
  ScopedConnection updaterChanged_;
};
