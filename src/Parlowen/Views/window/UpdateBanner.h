#pragma once
// The strip at the top of the main window that offers a newer version:
// offered, downloading or ready, the running version, the notes or the last
// staging failure, and the buttons to install or download it, put it off or
// skip it. Made afresh by the main window whenever the updater changes.
// Main thread only.

#include "Updater/Updater.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <string>

class UpdateBanner : public Gtk::Box {
 public:
  /// `openUri` hands the download address to the desktop.
  UpdateBanner(UpdateInfo update, std::shared_ptr<Updater> updater, std::function<void(const std::string&)> openUri);

  Gtk::Label& title() { return title_; }
  Gtk::Button* mainButton() { return main_; }

 private:
  /// Where the offered version stands with the updater.
  struct Progress {
    bool ready = false;  // staged, to install on restart
    bool busy = false;   // being downloaded
  };
  Progress progress() const;
  void appendMark(const Progress& progress);
  void appendTitles(const Progress& progress);
  /// The staging failure, else the release notes, when there are any.
  void appendNote();
  void appendSpacer();
  void appendMainButton(const Progress& progress, const std::function<void(const std::string&)>& openUri);
  void appendPutOffButtons();

  UpdateInfo update_;
  std::shared_ptr<Updater> updater_;
  Gtk::Label title_;
  Gtk::Button* main_ = nullptr;
};
