#pragma once
// A file's row in the wide layout's file list: its name (shortened in the
// middle to fit), the comment badge and the added and removed counts are
// drawn with Pango layouts in snapshot; only the read tick is a widget, so
// the keyboard and assistive technologies reach it. The list keeps a row
// for each of some two hundred entries even before its first frame, styles
// and measures every one of them, and draws only those on screen: a row is
// one widget and its button, and measures its texts without shaping them
// where their sizes are known. Made once per list item, filled again
// whenever the file's facts change. Main thread only.

#include "Views/review/ReviewReadTick.h"
#include "Views/review/ReviewRowContext.h"

#include <gtkmm/widget.h>
#include <pangomm/layout.h>

#include <map>
#include <string>
#include <vector>

/// What the file rows of one list share: the context they lay their texts
/// out in, whose font is the list's, and the sizes of the short texts (counts,
/// badges, the ellipsis) measured in it so far; most rows show the same few.
class ReviewFileRowTexts {
 public:
  struct Size {
    int width = 0;
    int height = 0;
  };

  explicit ReviewFileRowTexts(Glib::RefPtr<Pango::Context> context);

  const Glib::RefPtr<Pango::Context>& context() const { return context_; }
  /// A new layout in the context; `digits`: digits of equal width.
  Glib::RefPtr<Pango::Layout> layout(bool digits) const;
  /// The size of `text` on one line, laid out once per text and font.
  Size known(const std::string& text, bool digits);
  /// The size of `text` on one line, laid out now.
  Size measure(const std::string& text);

 private:
  void forgetOnFontChange();

  Glib::RefPtr<Pango::Context> context_;
  Glib::RefPtr<Pango::Layout> plain_;
  Glib::RefPtr<Pango::Layout> digits_;
  std::map<std::pair<std::string, bool>, Size> known_;
  guint serial_ = 0;
};

class ReviewFileRow : public Gtk::Widget {
 public:
  ReviewFileRow(ReviewRowContext& context, ReviewFileRowTexts& texts);
  ~ReviewFileRow() override;

  /// Shows the facts of the diff's file at `file` now.
  void show(std::size_t file);
  /// The diff's file shown.
  std::size_t file() const { return file_; }
  /// Measured and drawn again in the texts' font and the context's colours.
  void restyle();

  ReviewReadTick& tick() { return *tick_; }
  /// The tooltip at `x` in the row: the name's full path over the name, the
  /// comment count over the badge, else "".
  std::string tooltipAt(double x) const;

  /// What the row shows when it has room, left to right: the name, the
  /// badge if any, the added and removed counts; for tests.
  std::vector<std::string> shownTexts() const;
  /// Whether the name is drawn shortened; for tests.
  bool nameShortened();
  /// The right edge of the name as drawn (0 when left out), and the left
  /// edge of what comes after it; for tests.
  std::pair<double, double> nameEndAndNext();

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  using Size = ReviewFileRowTexts::Size;

  /// In a row too narrow for all its texts, the tick stays whole and the
  /// texts that do not fit whole are left out, the name first.
  bool nameFits() const;
  bool badgeFits() const;
  /// The counts, the badge and the tick, with the gaps before each.
  int trailingWidth(int tickWidth) const;
  Size badgeSize() const { return texts_.known(badge_, false); }
  Size addedSize() const { return texts_.known(added_, true); }
  Size removedSize() const { return texts_.known(removed_, true); }
  /// The whole name's size, laid out once per name and font.
  Size nameSize() const;
  /// The layouts drawn, made when first drawn: most rows never are.
  void makeLayouts();

  ReviewRowContext& context_;
  ReviewFileRowTexts& texts_;
  std::size_t file_ = 0;
  std::string path_;
  std::size_t comments_ = 0;
  // What the row shows.
  std::string name_;
  std::string badge_;
  std::string added_;
  std::string removed_;
  std::string spoken_;
  mutable std::optional<Size> nameSize_;
  mutable guint nameSerial_ = 0;  // the font nameSize_ was laid out in
  Glib::RefPtr<Pango::Layout> nameLayout_;
  Glib::RefPtr<Pango::Layout> badgeLayout_;
  Glib::RefPtr<Pango::Layout> addedLayout_;
  Glib::RefPtr<Pango::Layout> removedLayout_;
  ReviewReadTick* tick_ = nullptr;
  // Where each part sits since the last allocation.
  int nameWidth_ = 0;
  int badgeX_ = 0;
  int addedX_ = 0;
  int removedX_ = 0;
};
