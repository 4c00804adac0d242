#pragma once
// Dragging rows within the session list: a session row (or a custom group's
// header) is the drag source, the list box the only drop target. While a
// drag runs the list aims each pointer position at a row or a gap, marks it,
// and scrolls when the pointer rests near the list's top or bottom edge; the
// drop hands the aimed place to the list's model.
//
// Owner: SessionList, which outlives it and lends it its box, list and
// model. Main thread.

#include "List/DropAim.h"
#include "List/SessionListModel.h"
#include "Views/list/ListRow.h"
#include "Views/list/SessionListBox.h"
#include "base/ScopedConnection.h"

#include <gdkmm/drag.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SessionListDrag {
 public:
  /// What the list does when a drag begins and ends.
  struct Hooks {
    /// The rows to aim among, top to bottom, and the made widget of each
    /// (null for one out of view).
    std::function<std::vector<AimRow>(std::vector<ListRow*>* widgets)> aimRows;
    /// Shows the rows a drag opens (collapsed groups, New Group).
    std::function<void()> showDragState;
    /// Applies what the drop and the store changed while the drag ran.
    std::function<void()> update;
  };

  /// Makes `list` the drop target and follows the pointer over `area` (the
  /// whole sidebar, so the pointer above and below the list counts too).
  SessionListDrag(Gtk::Widget& area, SessionListBox& list, Gtk::ScrolledWindow& scroller, SessionListModel& model,
                  Hooks hooks);

  /// Lets the user drag `row` (a header by its title); `row` outlives the
  /// controller it gets.
  void attach(ListRow& row);

 private:
  /// Whether the pointer moved on screen since the button went down.
  bool pointerMoved(const Gtk::DragSource& source) const;
  void beginDrag(bool group);
  void endDrag();
  Aim aim(double y, std::vector<ListRow*>* widgets);
  Gdk::DragAction onDropMotion(double y);
  bool onDrop(double y);
  void showAim(const Aim& aim, const std::vector<ListRow*>& widgets);
  void clearAim();
  bool scrollTick();

  Gtk::Widget& area_;
  SessionListBox& list_;
  Gtk::ScrolledWindow& scroller_;
  SessionListModel& model_;
  Hooks hooks_;

  std::vector<std::string> dragTexts_;
  Glib::RefPtr<Gdk::Drag> drag_;
  std::vector<ListRow*> marked_;
  ScopedConnection scrollTimer_;
  std::optional<std::pair<double, double>> pointer_;
  /// Where the last press on the list was, in its window's surface.
  std::optional<std::pair<double, double>> pressedAt_;
};
