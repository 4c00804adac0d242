#pragma once
// Tells the user about sessions that need them while they look elsewhere:
// the status poll's changes become desktop notifications ("Needs your
// input", "Finished"), clicking one brings the main window forward on the
// session, and the number of sessions that need the user goes to docks and
// panels (the launcher entry's count) and into the main window's title.
//
// Owner: the app entry, one for the app's life; it listens to the store's
// transitioned signal. Main thread only.

#include "Store/SessionStore.h"
#include "base/ScopedConnection.h"

#include <giomm/dbusconnection.h>
#include <giomm/dbusinterfacevtable.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Notifier {
 public:
  static constexpr std::string_view needsYouBody = "Needs your input";
  static constexpr std::string_view finishedBody = "Finished";
  /// The application action a notification's click runs, with the session's
  /// id (upper case) as its parameter.
  static constexpr std::string_view showSessionAction = "show-session";
  static constexpr std::string_view launcherInterface = "com.canonical.Unity.LauncherEntry";
  static constexpr std::string_view launcherPath = "/com/parlowen/LauncherEntry";
  static constexpr std::string_view appTitle = "Parlowen";

  /// `app` must be registered (it carries the notifications and the bus
  /// connection) and outlive the notifier; `mainWindow` gives the main
  /// window, or null while none; `showMain` opens the main window when there
  /// is none and brings it forward (none: only an open one comes forward).
  Notifier(std::shared_ptr<SessionStore> store, Gtk::Application& app, std::function<Gtk::Window*()> mainWindow,
           std::function<void()> showMain = nullptr);
  /// Sends the count 0: the app is going.
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  /// Whether a window of this app has the keyboard focus now: one shown on
  /// screen and active, its main and changes windows, Settings, sheets and
  /// dialogs alike. A closed window never counts, whatever GTK still says
  /// of it.
  static bool appIsActive();
  /// "Parlowen (3)" while sessions need the user, else "Parlowen".
  static std::string windowTitle(std::size_t count);

  /// Posts the notification of `kind` for `record`; checks nothing.
  void post(NotificationKind kind, const SessionRecord& record);
  /// A notification was clicked: when `text` names a session that still
  /// exists, selects it; then shows the main window, made anew when only
  /// other windows (or none) are open.
  void showSession(const std::string& text);
  /// Reads the count and, when it changed, tells the launcher and the title.
  void updateCount();
  /// The count last sent.
  std::optional<std::size_t> sentCount() const { return sent_; }

 private:
  void transition(const SessionRecord& record, SessionState from, SessionState to);
  void registerLauncher();
  void sendCount(std::size_t count);
  Glib::VariantContainerBase launcherState(std::size_t count) const;
  std::string appUri() const;

  std::shared_ptr<SessionStore> store_;
  Gtk::Application& app_;
  std::function<Gtk::Window*()> mainWindow_;
  std::function<void()> showMain_;
  Glib::RefPtr<Gio::DBus::Connection> bus_;
  guint launcherObject_ = 0;
  std::optional<std::size_t> sent_;
  ScopedConnection badgeTimer_;
  ScopedConnection transitions_;
  std::shared_ptr<Gio::DBus::InterfaceVTable> launcherVtable_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
