#pragma once
// A desktop notification server on the test's private session bus: owns
// org.freedesktop.Notifications, records every Notify call, and can act as
// if the user clicked one. Also listens for launcher-entry counts. Main
// thread; the bus is the process's session bus (tests/support/gui-run).

#include <giomm/dbusconnection.h>
#include <giomm/dbusinterfacevtable.h>
#include <giomm/dbusownname.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class NotificationServer {
 public:
  struct Notice {
    std::uint32_t id = 0;
    std::string appName;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // printed values
  };

  NotificationServer();
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  /// Waits until the name is owned.
  bool waitUntilReady();
  /// Sends ActionInvoked for `id` with `action` ("default": a click).
  void invoke(std::uint32_t id, const std::string& action);

  std::vector<Notice> received;

 private:
  Glib::RefPtr<Gio::DBus::Connection> bus_;
  std::shared_ptr<Gio::DBus::InterfaceVTable> vtable_;
  guint object_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
  std::uint32_t next_ = 1;
};

/// Records the launcher-entry Update signals on the session bus.
class LauncherListener {
 public:
  struct Update {
    std::string uri;
    std::int64_t count = -1;
    bool visible = false;
    std::string sender;
  };

  LauncherListener();
  ~LauncherListener();

  std::vector<Update> updates;

 private:
  Glib::RefPtr<Gio::DBus::Connection> bus_;
  guint subscription_ = 0;
};
