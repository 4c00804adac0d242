#pragma once
// The banner over a session whose process has ended: a line that says so
// and Resume.
//
// Owner: ContentView, which says what Resume does to the session it
// shows. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <functional>
#include <string_view>

class EndedBanner : public Gtk::Box {
 public:
  static constexpr std::string_view notice = "This session has ended.";

  explicit EndedBanner(std::function<void()> onResume);

  Gtk::Button& resumeButton() { return resume_; }

 private:
  Gtk::Button resume_{"Resume"};
};
