#pragma once
// The small popover, hung below the session list's header, in which the
// user names a branch to start an agent or a terminal session in a new git
// worktree of a project. It trims the name, refuses one git would not take
// (saying so and staying open), pops down, and only then, from an idle
// call, hands the name on, so that a question the store asks never opens
// under the popover and nothing runs in a prompt already gone.
//
// Owner: WorktreePromptSlot, which makes one per opening. Main thread.

#include "List/WorktreeStarter.h"
#include "records/Repo.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>

class WorktreePrompt : public Gtk::Popover {
 public:
  static constexpr int width = 360;
  static constexpr std::string_view branchPlaceholder = "Branch";
  static constexpr std::string_view startTerminalTitle = "Start Terminal";
  static constexpr std::string_view startClaudeTitle = "Start Claude";

  /// `onStart` gets the trimmed branch and true for a terminal session; it
  /// runs after the prompt has popped down.
  WorktreePrompt(const Repo& repo, WorktreeStarter::OnStart onStart);

  /// Starts with the typed name: nothing for a blank one, the warning line
  /// for one git refuses.
  void start(bool terminal);

  // The parts, for tests.
  Gtk::Label& explanation() { return explanation_; }
  Gtk::Entry& branchField() { return branch_; }
  Gtk::Label& invalidLine() { return invalid_; }
  Gtk::Box& buttonRow() { return buttons_; }
  Gtk::Button& startTerminalButton() { return startTerminal_; }
  Gtk::Button& startClaudeButton() { return startClaude_; }

 private:
  void typed();
  void showInvalid(bool shown);

  WorktreeStarter::OnStart onStart_;
  WorktreeStarter starter_;
  Gtk::Box content_{Gtk::Orientation::VERTICAL, 10};
  Gtk::Label explanation_;
  Gtk::Entry branch_;
  Gtk::Label invalid_;
  Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Button startTerminal_;
  Gtk::Button startClaude_;
};
