#pragma once
// A Gtk::ListBox in a scrolled window that holds widgets only for the rows
// in and near view. GTK styles and lays out every row a list box holds on
// every frame, so a list of ten thousand rows must hold what a screenful
// does: a spacer row above and below the made rows stands for the rows
// out of the window, as tall as they are measured or guessed.
//
// The rows come from a `WindowedRows`, which says what each row is (its
// key, whether it shows) and makes and fills its widget; the list decides
// which rows have widgets, where they are and how tall the rest stand. A
// made widget stays with its row's key while the rows change, and is let
// go once its row is gone or far out of view. A widget let go is set
// aside, hidden, for as many rows as two windows can hold: its row coming
// back (a switch back to rows shown before, a scroll back) takes it
// again, filled, rather than making, styling and measuring a new one; the
// widgets set aside longest are dropped first. A row never made stands at
// the height last measured of its kind.
// When made rows measure otherwise than they stood, the list scrolls by
// what the rows above the view's top grew or shrank, so the rows in view
// stay where they are, and the row the source follows (a selection),
// when it was wholly in view, is kept so. The list scrolls on its own for
// nothing else.
//
// The list orders its rows through the list box's sort function (by
// `WindowedRow::position`) and hides them through its filter function, so
// a made widget is never rebuilt to move or hide it.
//
// Owner: the view that lends it the scrolled window, the list box and the
// rows, which outlive it. Main thread.

#include "base/ScopedConnection.h"
#include "base/Uuid.h"

#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/scrolledwindow.h>

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

/// A row widget of a WindowedList. The list sets its fields.
class WindowedRow : public Gtk::ListBoxRow {
 public:
  /// The place in the list; the list box's sort function reads it.
  int position = 0;
  /// Whether the row shows; the filter function reads it.
  bool shown = true;
  /// Whether the row is in the part of the list the scrolled window shows
  /// or nearly; one kept outside it is hidden, as a spacer counts its
  /// height.
  bool inWindow = true;
  /// Whether the widget is set aside, hidden, for its row's return.
  bool spare = false;
};

/// What a WindowedList shows: its rows, in order, and their widgets.
class WindowedRows {
 public:
  /// What the list needs to know of a row.
  struct Row {
    /// The row's identity while the rows change, unique among them: its
    /// widget and its measured height stay with it.
    Uuid key;
    /// Rows of one kind never made stand at the height last measured of
    /// that kind.
    int heightKind = 0;
    /// A row that does not show takes no place.
    bool shown = true;
    /// The row's widget is made at once and kept, hidden while out of view.
    bool kept = false;

    bool operator==(const Row&) const = default;
  };

  virtual ~WindowedRows() = default;

  virtual std::size_t rowCount() const = 0;
  virtual const Row& row(std::size_t index) const = 0;
  /// Where the row with `key` is, if it is one of the rows.
  virtual std::optional<std::size_t> indexOf(const Uuid& key) const = 0;
  /// A new widget for row `index`, filled; null when the row can have none
  /// now. The list takes it into its list box.
  virtual WindowedRow* make(std::size_t index) = 0;
  /// Brings `widget`, made for the same key, up to date with row `index`;
  /// false when it cannot show that row, which is then made anew.
  virtual bool fill(WindowedRow& widget, std::size_t index) = 0;
  /// The row kept wholly in view while rows change height, if it was.
  virtual std::optional<std::size_t> followed() const { return std::nullopt; }
  /// Whether the made widgets are held: none is let go, though out of the
  /// window or gone from the rows, and none is followed (a drag holds the
  /// rows it aims among).
  virtual bool holding() const { return false; }
};

class WindowedList {
 public:
  /// Shows `rows` in `box`, which is (or will be) the child of `scroller`.
  WindowedList(Gtk::ScrolledWindow& scroller, Gtk::ListBox& box, WindowedRows& rows);
  ~WindowedList();
  WindowedList(const WindowedList&) = delete;
  WindowedList& operator=(const WindowedList&) = delete;

  /// The rows changed (added, gone or moved): the made widgets are filled
  /// again and the window placed anew.
  void update();
  /// The same rows show otherwise: the made widgets are filled again.
  void refill();
  /// Only which rows show changed: the window is placed anew, no made
  /// widget is filled again.
  void relayout();
  /// Scrolls just enough that row `index` is wholly in view (its top, when
  /// it is taller than the view). A glide of the view under way ends.
  void scrollToShow(std::size_t index);

  /// The made widget of row `index`, or of the row with `key`, or null.
  WindowedRow* widgetAt(std::size_t index) const;
  WindowedRow* widgetOf(const Uuid& key) const;
  /// Every made widget by its row's key.
  const std::unordered_map<Uuid, WindowedRow*>& made() const { return made_; }
  /// How many row widgets the list box holds, spacers and the widgets set
  /// aside left out.
  int madeCount() const;
  /// How many widgets are set aside for their rows' return.
  std::size_t spareCount() const { return spare_.size(); }
  /// The rows the window covers: [first, last).
  std::pair<std::size_t, std::size_t> window() const { return window_; }
  /// Where row `index` stands in the rows' heights, from the top of the
  /// first row: its top and, for `index` past the last, the rows' height.
  int top(std::size_t index) const { return tops_[index]; }
  /// Where each row lies in the list box now, top to bottom: its widget's
  /// place when it is made and laid out in the window, else where the
  /// spacer standing for it puts it. `widgets` gets the laid-out widget of
  /// each row, null for the rest.
  struct Span {
    double top = 0;
    double bottom = 0;
  };
  std::vector<Span> places(std::vector<WindowedRow*>* widgets = nullptr) const;

  /// Emitted once rows were made, placed or let go.
  sigc::signal<void()>& signalPlaced() { return placed_; }
  /// Emitted when rows move under a still pointer: placed anew, or the view
  /// scrolled (not while the rows are held).
  sigc::signal<void()>& signalMoved() { return moved_; }

 private:
  /// Where the view's top is: the row there and how far into it.
  struct Anchor {
    std::size_t index = 0;
    double offset = 0;
  };
  /// What placing rows changed, for the list box to sort or filter again.
  struct Placing {
    bool moved = false;
    bool shownChanged = false;
  };

  void findKept();
  void show(bool refill);
  int heightOf(std::size_t index) const;
  void measure();
  bool noteHeights();
  std::pair<std::size_t, std::size_t> windowRange() const;
  int screenHeight() const;
  Anchor anchor() const;
  void keepInPlace(const Anchor& anchor);
  void followHeights();
  std::optional<std::size_t> followedInView(double page) const;
  void keepMade(bool refill, Placing& placing);
  void makeWindowRows(Placing& placing);
  WindowedRow* makeAt(std::size_t index);
  WindowedRow* takeSpare(std::size_t index);
  void setAside(const Uuid& key, WindowedRow& widget);
  std::size_t spareLimit() const;
  void placeAt(WindowedRow& widget, std::size_t index, Placing& placing);
  void letGo(const Uuid& key, Placing& placing);
  WindowedRow& makeSpacer();
  void followScroll();
  std::optional<Span> laidOut(Gtk::Widget& widget) const;

  Gtk::ScrolledWindow& scroller_;
  Gtk::ListBox& box_;
  WindowedRows& rows_;

  std::unordered_map<Uuid, WindowedRow*> made_;
  /// The widgets set aside, the longest set aside first, and where each
  /// is among them by its row's key.
  std::list<std::pair<Uuid, WindowedRow*>> spare_;
  std::unordered_map<Uuid, std::list<std::pair<Uuid, WindowedRow*>>::iterator> spareAt_;
  /// The rows whose widgets are kept, found at each update.
  std::vector<std::size_t> kept_;
  WindowedRow* spacerAbove_ = nullptr;
  WindowedRow* spacerBelow_ = nullptr;
  /// The top of each row and, last, the rows' height.
  std::vector<int> tops_{0};
  std::pair<std::size_t, std::size_t> window_{0, 0};
  std::unordered_map<Uuid, int> heights_;
  /// The last height measured of each kind.
  std::unordered_map<int, int> guesses_;
  /// The view's height when the rows' heights were last followed.
  double followedPage_ = 0;
  ScopedConnection scrolled_;
  ScopedConnection resized_;
  /// The tick callback that follows a scroll, or 0.
  guint scrollTick_ = 0;
  sigc::signal<void()> placed_;
  sigc::signal<void()> moved_;
};
