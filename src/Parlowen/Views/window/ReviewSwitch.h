#pragma once
// Terminal / Changes / Both for the shown agent session, with the number of
// changed files, and a button that opens the changes in a window. While it
// is on screen it counts as a viewer of that session's review loader, so
// the count stays current: exactly one show() per session shown, and the
// matching hide() when it leaves the screen or shows another session.
// The row empties once a load found no git work tree. Main thread only.

#include "Store/SessionStore.h"
#include "Views/kit/IconButton.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/togglebutton.h>

#include <functional>
#include <memory>
#include <optional>

class ReviewSwitch : public Gtk::Box {
 public:
  /// `openWindow` opens (or brings forward) the changes window of a session.
  ReviewSwitch(std::shared_ptr<SessionStore> store, std::function<void(const Uuid&)> openWindow);
  ~ReviewSwitch() override;

  /// Shows the switch of `id`; none: of no session.
  void setSession(const std::optional<Uuid>& id);

  /// Whether the picker and button are shown (a load may have found no git).
  bool offered() const { return picker_.get_visible(); }
  Gtk::ToggleButton& terminalButton() { return terminal_; }
  Gtk::ToggleButton& changesButton() { return changes_; }
  Gtk::ToggleButton& bothButton() { return both_; }
  IconButton& windowButton() { return window_; }

 private:
  void sync();
  void watch(const std::shared_ptr<ReviewLoader>& loader);
  void refresh();
  void choose(ReviewPlacement placement);

  std::shared_ptr<SessionStore> store_;
  std::function<void(const Uuid&)> openWindow_;
  std::optional<Uuid> id_;
  /// The loader this switch counts itself in with now.
  std::shared_ptr<ReviewLoader> held_;
  bool updating_ = false;
  Gtk::Box picker_{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::ToggleButton terminal_{"Terminal"};
  Gtk::ToggleButton changes_{"Changes"};
  Gtk::ToggleButton both_{"Both"};
  IconButton window_;
  ScopedConnection placementChanged_;
  ScopedConnection diffChanged_;
  ScopedConnection loadedChanged_;
};
