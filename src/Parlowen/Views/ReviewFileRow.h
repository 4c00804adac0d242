#pragma once
// A file's row in the wide layout's file list: its name (shortened in the
// middle to fit), the comment badge and the added and removed counts are
// drawn with Pango layouts in snapshot; only the read tick is a widget, so
// the keyboard and assistive technologies reach it. The list keeps a row
// for each of some two hundred entries even before its first frame, and GTK
// styles every widget of every row before that frame: one drawn widget and
// its button cost a fraction of a box of labels. Made once per list item,
// filled again whenever the file's facts change. Main thread only.

#include "Views/ReviewRowContext.h"

#include <gtkmm/button.h>
#include <gtkmm/widget.h>
#include <pangomm/layout.h>

#include <string>
#include <vector>

class ReviewFileRow : public Gtk::Widget {
 public:
  explicit ReviewFileRow(ReviewRowContext& context);
  ~ReviewFileRow() override;

  /// Shows the facts of the diff's file at `file` now.
  void show(std::size_t file);
  /// Drawn again in the context's colours now.
  void restyle() { queue_draw(); }

  Gtk::Button& tick() { return *tick_; }
  /// The tooltip at `x` in the row: the name's full path over the name, the
  /// comment count over the badge, else "".
  std::string tooltipAt(double x) const;

  /// What the row draws, left to right: the name, the badge if any, the
  /// added and removed counts; for tests.
  std::vector<std::string> shownTexts() const;
  /// Whether the name is drawn shortened; for tests.
  bool nameShortened() const;
  /// The right edge of the name as drawn, and the left edge of what comes
  /// after it; for tests.
  std::pair<double, double> nameEndAndNext() const;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  static int widthOf(const Glib::RefPtr<Pango::Layout>& layout);
  /// The counts, the badge and the tick, with the gaps before each.
  int trailingWidth(int tickWidth) const;
  void showRead(bool read);
  void setShown(const Glib::RefPtr<Pango::Layout>& layout, const std::string& text);

  ReviewRowContext& context_;
  std::size_t file_ = 0;
  std::string path_;
  std::size_t comments_ = 0;
  std::optional<bool> read_;
  std::string spoken_;
  bool changed_ = false;  // texts changed since the last size request
  Glib::RefPtr<Pango::Layout> name_;
  Glib::RefPtr<Pango::Layout> badge_;
  Glib::RefPtr<Pango::Layout> added_;
  Glib::RefPtr<Pango::Layout> removed_;
  Glib::RefPtr<Pango::Layout> ellipsis_;
  Gtk::Button* tick_ = nullptr;
  // Where each part sits since the last allocation.
  int nameWidth_ = 0;
  int badgeX_ = 0;
  int addedX_ = 0;
  int removedX_ = 0;
};
