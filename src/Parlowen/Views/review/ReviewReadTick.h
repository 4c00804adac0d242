#pragma once
// The read tick of a file row: a real button, so the keyboard and assistive
// technologies reach it, that draws its icon itself in the colour of its
// style. The file list keeps some two hundred rows, and an image widget in
// each of their buttons cost more to make, style and measure than the rest
// of the row. Main thread only.

#include <gtkmm/button.h>

class ReviewReadTick : public Gtk::Button {
 public:
  ReviewReadTick();

  /// Shows the file as read (a tick) or not (a ring), and names the click.
  void showRead(bool read);
  bool read() const { return read_; }
  /// The symbolic icon drawn now.
  const char* iconName() const;

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  bool read_ = false;
};
