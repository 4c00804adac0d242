#pragma once
// The Gtk::ListBox of the session list, drawing only the rows its scrolled
// window shows. With hundreds of rows, a frame that only redraws the
// moving status icons would otherwise paint every row, seen or not, and
// that cost grows with the list. The rows stay real widgets (drags and the
// filter need them); only their painting is skipped.
// Main thread.

#include <gtkmm/adjustment.h>
#include <gtkmm/listbox.h>

#include "base/ScopedConnection.h"

class SessionListBox : public Gtk::ListBox {
 public:
  /// Redraws when `scrolled` moves, since the rows drawn depend on it.
  void follow(const Glib::RefPtr<Gtk::Adjustment>& scrolled);

  /// How many rows the last frame drew; for tests and measurements.
  int drawnRows() const { return drawnRows_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  ScopedConnection scrolled_;
  int drawnRows_ = 0;
};
