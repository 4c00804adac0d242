#pragma once
// The Settings window: text sizes and scroll speed, the links in the session
// list, the idle disconnect, and updates. Every control writes its user
// default or store property at once; there is nothing to apply. It keeps
// the system's text size (it is not a "scaled" window).
//
// Owner: the app, which makes it when Settings is asked for and drops it
// when it closes. Main thread only.

#include "App/Stepper.h"
#include "Store/SessionStore.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/switch.h>
#include <gtkmm/window.h>
#include <unicode/locid.h>

#include <array>
#include <functional>
#include <memory>
#include <string_view>

class SettingsView : public Gtk::Window {
 public:
  /// What the update section asks of the updater.
  struct UpdateActions {
    /// Checks quietly (Return in the feed field).
    std::function<void()> check;
    /// Checks and tells the outcome (Check Now).
    std::function<void()> checkManually;
    /// Whether such a check is still running.
    std::function<bool()> checking;
  };

  static constexpr int width = 500;
  static constexpr std::array<int, 6> idleHourChoices{0, 1, 2, 4, 8, 24};
  static constexpr std::string_view feedPlaceholder = "https://updates.example.com/sessions/latest.json";

  /// Numbers are read and shown in `locale` (the user's by default).
  SettingsView(std::shared_ptr<SessionStore> store, std::shared_ptr<Defaults> defaults, UpdateActions updates,
               icu::Locale locale = icu::Locale::getDefault());
  ~SettingsView() override;

  /// The interface text size stored in the defaults, 13 when none, within
  /// 11 to 20 (a hand-edited file may hold anything).
  static double interfaceTextSize(const Defaults& defaults);

  /// Takes the scroll speed field's text: a number within 1 to 10 (outside
  /// it, the nearer bound) is stored; anything else leaves the stored value
  /// and shows it again.
  void commitScrollSpeed();

  /// Shows whether a check by hand runs (from `UpdateActions::checking`):
  /// Check Now waits and "Checking…" shows until it has ended.
  void showCheckState();

  // The controls, for tests.
  Stepper& interfaceStepper() { return interfaceText_; }
  Stepper& terminalStepper() { return terminalText_; }
  Gtk::Entry& scrollSpeedField() { return scrollField_; }
  Stepper& scrollSpeedStepper() { return scrollStepper_; }
  Gtk::Switch& linksSwitch() { return links_; }
  Gtk::DropDown& idlePicker() { return idle_; }
  Gtk::Switch& updatesSwitch() { return updates_; }
  Gtk::Entry& feedField() { return feed_; }
  Gtk::Button& checkNowButton() { return checkNow_; }
  Gtk::Box& checkingRow() { return checking_; }

 private:
  void closeOnEscape();
  Gtk::Box& section(std::initializer_list<Gtk::Widget*> rows, const std::string& footer);
  Gtk::Box& labelledRow(const std::string& title, Gtk::Widget& value);
  void buildSizes();
  void buildLinks();
  void buildIdle();
  void buildUpdates();
  void showStoreValues();
  void storeScrollSpeed(double speed);

  std::shared_ptr<SessionStore> store_;
  std::shared_ptr<Defaults> defaults_;
  UpdateActions updateActions_;
  icu::Locale locale_;

  Gtk::Box form_{Gtk::Orientation::VERTICAL, 6};
  Stepper interfaceText_;
  Stepper terminalText_;
  Gtk::Box scrollRow_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Entry scrollField_;
  Gtk::Label times_{"\u00d7"};
  Stepper scrollStepper_;
  Gtk::Switch links_;
  Gtk::DropDown idle_;
  Gtk::Switch updates_;
  Gtk::Entry feed_;
  Gtk::Box checkRow_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Button checkNow_{"Check Now"};
  Gtk::Box checking_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Spinner checkingSpinner_;
  Gtk::Label checkingText_{"Checking\u2026"};
  // The field loses focus while the window is torn down; by then the
  // commit must not run.
  ScopedConnection focusLeft_;
  ScopedConnection fontChanged_;
  ScopedConnection speedChanged_;
};
