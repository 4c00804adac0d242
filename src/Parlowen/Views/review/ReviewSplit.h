#pragma once
// The wide layout's file list beside the file pane, with a 1-point divider
// and an invisible 9-point handle over it that drags the list's width. The
// width follows the stored preference within min(width − 360, ...) of the
// split's own width, so it follows the view rather than the window. Main
// thread only.

#include <gtkmm/box.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/separator.h>
#include <gtkmm/widget.h>

#include <functional>
#include <optional>

class ReviewSplit : public Gtk::Widget {
 public:
  static constexpr int handleWidth = 9;

  /// `stored` reads the preference, `store` writes it after a drag step.
  ReviewSplit(Gtk::Widget& list, Gtk::Widget& pane, std::function<double()> stored, std::function<void(double)> store);
  ~ReviewSplit() override;

  /// The list's width at the last allocation.
  int listWidth() const { return listWidth_; }
  Gtk::Widget& handle() { return handle_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void releaseChildren();
  /// `handleX` in the handle's coordinates as of now, in the split's.
  double splitX(double handleX);

  Gtk::Widget& list_;
  Gtk::Widget& pane_;
  Gtk::Separator divider_{Gtk::Orientation::VERTICAL};
  Gtk::Box handle_;
  std::function<double()> stored_;
  std::function<void(double)> store_;
  std::optional<double> dragStart_;
  double dragFrom_ = 0;  // where the drag began, in the split's coordinates
  int listWidth_ = 0;
  int width_ = 0;
};
