#pragma once
// The user's picking of rows in the session list: a click, Ctrl- and
// Shift-click, Ctrl+A (and Edit › Select All while the list has the focus)
// and the keys (the arrows, Home, End, Page Up and Page Down, each with
// Shift to extend and Ctrl to move the cursor alone, and Ctrl+Space to
// toggle the cursor's row) change the list model's selection, never GTK's:
// they reach rows that have no widget. The plain arrows stop at the headers
// of the sections that fold (groups, the archive) on their way. Shift+F10
// and the Menu key open the row menu of the cursor's row. A click picks its
// row as the button goes down, as GNOME's lists do: the row under the
// pointer then is the one picked, whatever the list does before the button
// comes up. Only a plain click on one of several picked rows
// waits for the release, which a drag of them forestalls.
//
// Owner: SessionList, which outlives it and lends it its list and model.
// Main thread.

#include "List/SessionListModel.h"
#include "Views/list/SessionListBox.h"

#include <gdkmm/event.h>

#include <functional>
#include <optional>

class SessionListPicking {
 public:
  struct Hooks {
    /// The model's selection changed: show it.
    std::function<void()> picked;
    /// Shows the row a keyboard step moved to: scrolled just into view, with
    /// the keyboard focus.
    std::function<void(const Uuid&)> reveal;
    /// How many rows a page key moves from `cursor` (up for `by` -1): those
    /// the view's height holds.
    std::function<int(const std::optional<Uuid>& cursor, int by)> pageRows;
    /// Opens the row menu of the cursor's row, as a right-click on it does.
    std::function<void(const Uuid&)> menu;
    /// A plain Up or Down (`by`) where a section's header that folds is on
    /// the way: true when the keys went to that header, or from a header to
    /// the next one or to `landed`, a session to pick.
    std::function<bool(int by, std::optional<Uuid>& landed)> stepHeaders;
  };

  /// The arrows are taken while the keys are anywhere in `keysIn` (the
  /// list's scrolled window, which holds them while their row is let go).
  SessionListPicking(Gtk::Widget& pane, Gtk::Widget& keysIn, SessionListBox& list, SessionListModel& model,
                     Hooks hooks);

  /// Whether a pick by the user is being made now: the store's selection
  /// changing meanwhile is the user's doing, not a change to show.
  bool picking() const { return picking_; }

 private:
  void onButton(const Gdk::Event& event);
  void onPress(double y, Gdk::ModifierType state);
  void onRelease();
  bool onKey(guint key, Gdk::ModifierType state);
  /// The keys that move the cursor; whether `key` is one.
  bool onMoveKey(guint key, PickKeys keys);
  void pick(const std::function<void()>& change);

  SessionListBox& list_;
  SessionListModel& model_;
  Hooks hooks_;
  /// A plain press on one of several picked rows, picked alone on release.
  std::optional<Uuid> pressed_;
  bool picking_ = false;
};
