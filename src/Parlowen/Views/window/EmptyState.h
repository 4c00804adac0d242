#pragma once
// What the detail pane shows with no session selected: a line that says
// what to do next and the buttons that do it (Add Project with no
// projects; New Session and New Terminal with a project in view), above a
// hint about the shortcuts window.
//
// Owner: ContentView. Holds the store. Main thread only.

#include "Store/SessionStore.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>
#include <string_view>

class EmptyState : public Gtk::Box {
 public:
  static constexpr std::string_view noProjectsLine = "Add a project to start";
  static constexpr std::string_view projectLine = "Select or start a session";
  static constexpr std::string_view allProjectsLine = "Select a session, or pick a project tab to start one";

  explicit EmptyState(std::shared_ptr<SessionStore> store);

  /// Follows the store's projects and the project in view.
  void refresh();

  Gtk::Label& line() { return line_; }
  Gtk::Box& buttons() { return buttons_; }
  Gtk::Button& addProjectButton() { return addProject_; }
  Gtk::Button& newSessionButton() { return newSession_; }
  Gtk::Button& newTerminalButton() { return newTerminal_; }

 private:
  std::shared_ptr<SessionStore> store_;
  Gtk::Label line_;
  Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Button addProject_{"Add Project\u2026"};
  Gtk::Button newSession_;
  Gtk::Button newTerminal_;
  Gtk::Label shortcutsHint_;
};
