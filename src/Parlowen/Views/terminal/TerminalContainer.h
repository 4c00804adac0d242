#pragma once
// Where the detail pane shows a session's terminal view. The container only
// borrows the view (the session store owns it): adopting it takes it out of
// whatever showed it before, and it keeps its screen, scrollback and wheel
// state through every move. Main thread only.

#include "Views/terminal/TerminalView.h"
#include "base/ScopedConnection.h"

#include <gtkmm/widget.h>

#include <functional>

class TerminalContainer : public Gtk::Widget {
 public:
  TerminalContainer();
  ~TerminalContainer() override;
  TerminalContainer(const TerminalContainer&) = delete;
  TerminalContainer& operator=(const TerminalContainer&) = delete;

  /// Shows `view` here. On the next main-loop turn the view takes the
  /// keyboard focus (unless the container is hidden or mayTakeFocus says
  /// no) and onShown runs, after every adoption; when the view it replaces
  /// held the keys, the new one takes them at once. Adopting the view shown
  /// already changes nothing.
  void adopt(TerminalView& view);
  /// Hides or shows the container. Hiding takes the focus from the view;
  /// showing gives it back on the next main-loop turn.
  void setHidden(bool hidden);
  /// Lets go of the view shown, if any.
  void release();

  /// The view shown, if any.
  TerminalView* view() const;

  /// Told each time a view has been adopted and put on screen.
  std::function<void()> onShown;
  /// Whether a view shown may take the keyboard focus now; default: yes.
  std::function<bool()> mayTakeFocus;

 private:
  void focusLater();
  void focusShown();
  /// Whether the keyboard focus is in the view shown.
  bool holdsKeys() const;

  ScopedConnection shownLater_;
  ScopedConnection focusLater_;
};
