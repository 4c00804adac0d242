#pragma once
// The banner over an archived session in the detail pane: Restore &
// Resume, Restore and Remove…, and a line on what resuming keeps.
//
// Owner: ContentView, which says what each button does to the session it
// shows. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <functional>
#include <string_view>

class ArchivedBanner : public Gtk::Box {
 public:
  static constexpr std::string_view notice =
      "This session is archived. Resume continues the conversation; the old terminal screen isn't kept.";

  struct Actions {
    std::function<void()> restoreAndResume;
    std::function<void()> restore;
    std::function<void()> remove;
  };

  explicit ArchivedBanner(Actions actions);

  Gtk::Button& restoreAndResumeButton() { return restoreAndResume_; }
  Gtk::Button& restoreButton() { return restore_; }
  Gtk::Button& deleteButton() { return delete_; }

 private:
  Gtk::Button restoreAndResume_{"Restore & Resume"};
  Gtk::Button restore_{"Restore"};
  Gtk::Button delete_{"Remove\u2026"};
};
