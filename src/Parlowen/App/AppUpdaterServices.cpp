/*
 * Fulfils the updater's service interface through the app: its settings are read and written
 * through the shared Defaults under the Settings keys, notifications go through the
 * Gtk::Application, alerts go through DialogQuestions over whatever window parent_ returns at the
 * time, and web addresses go to the desktop's default handler. Apart from the application, the
 * defaults and the parent callback it was built with, it keeps no state, so each call stands
 * alone.
 */
#include "App/AppUpdaterServices.h"

#include "App/DialogQuestions.h"

#include <giomm/appinfo.h>
#include <giomm/notification.h>

AppUpdaterServices::AppUpdaterServices(Gtk::Application& app, std::shared_ptr<Defaults> defaults,
                                       std::function<Gtk::Window*()> parent)
    : app_(app), defaults_(std::move(defaults)), parent_(std::move(parent)) {}

bool AppUpdaterServices::checkForUpdates() { return defaults_->get(Settings::keys().checkForUpdates); }

std::string AppUpdaterServices::updateFeedURL() { return defaults_->get(Settings::keys().updateFeedURL); }

std::optional<std::string> AppUpdaterServices::skippedUpdate() {
  return defaults_->get(Settings::keys().skippedUpdate);
}

void AppUpdaterServices::setSkippedUpdate(const std::optional<std::string>& version) {
  defaults_->set(Settings::keys().skippedUpdate, version);
}

std::optional<std::string> AppUpdaterServices::notifiedUpdate() {
  return defaults_->get(Settings::keys().notifiedUpdate);
}

void AppUpdaterServices::setNotifiedUpdate(const std::string& version) {
  defaults_->set(Settings::keys().notifiedUpdate, version);
}

void AppUpdaterServices::notify(const std::string& id, const std::string& title, const std::string& body) {
  const Glib::RefPtr<Gio::Notification> notification = Gio::Notification::create(title);
  notification->set_body(body);
  // Without a notification server the message goes nowhere; that is fine.
  app_.send_notification(id, notification);
}

// With buttons {"Install", "Skip", "Later"}, a closed dialog answers 2. With no buttons,
// DialogQuestions shows a lone "OK" and 0 is answered.
int AppUpdaterServices::alert(const std::string& message, const std::string& informative,
                              const std::vector<std::string>& buttons) {
  DialogQuestions dialogs(parent_);
  const std::optional<std::size_t> chosen = dialogs.choose(message, informative, buttons);
  // Closing the alert otherwise counts as its last button ("Later", "OK").
  if (!chosen) return buttons.empty() ? 0 : static_cast<int>(buttons.size()) - 1;
  return static_cast<int>(*chosen);
}

void AppUpdaterServices::openURL(const std::string& url) {
  // rfind with position 0 tests only the prefix, so only http and https addresses reach the
  // desktop; any other scheme returns without a word.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return;
  try {
    Gio::AppInfo::launch_default_for_uri(url);
  } catch (const Glib::Error&) {
    // No browser registered: the address stays in the alert's text.
  }
}

void AppUpdaterServices::quit() { app_.quit(); }
