#pragma once
// The updater's ties to the app: its keys of the shared user defaults, desktop
// notifications sent through the application, alerts as modal dialogs,
// web addresses handed to the desktop, and quitting. Owned by the app; it
// outlives the updater. Main thread only.

#include "Store/Defaults.h"
#include "Updater/UpdaterServices.h"

#include <gtkmm/application.h>

#include <functional>
#include <memory>

class AppUpdaterServices : public UpdaterServices {
 public:
  /// `app` must outlive this object; alerts go over the window `parent` gives.
  AppUpdaterServices(Gtk::Application& app, std::shared_ptr<Defaults> defaults, std::function<Gtk::Window*()> parent);

  bool checkForUpdates() override;
  std::string updateFeedURL() override;
  std::optional<std::string> skippedUpdate() override;
  void setSkippedUpdate(const std::optional<std::string>& version) override;
  std::optional<std::string> notifiedUpdate() override;
  void setNotifiedUpdate(const std::string& version) override;
  void notify(const std::string& id, const std::string& title, const std::string& body) override;
  int alert(const std::string& message, const std::string& informative,
            const std::vector<std::string>& buttons) override;
  void openURL(const std::string& url) override;
  void quit() override;

 private:
  Gtk::Application& app_;
  std::shared_ptr<Defaults> defaults_;
  std::function<Gtk::Window*()> parent_;
};
