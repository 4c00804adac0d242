#include "Views/review/ReviewSplit.h"

#include "Reviewing/ReviewModel.h"
#include "Views/kit/HoverCursor.h"

#include <algorithm>

ReviewSplit::ReviewSplit(Gtk::Widget& list, Gtk::Widget& pane, std::function<double()> stored,
                         std::function<void(double)> store)
    : Glib::ObjectBase("ReviewSplit"), list_(list), pane_(pane), stored_(std::move(stored)), store_(std::move(store)) {
  list_.set_parent(*this);
  divider_.set_parent(*this);
  pane_.set_parent(*this);
  // Last, so it lies over its neighbours and takes the pointer first.
  handle_.add_css_class("review-divider-handle");
  handle_.set_parent(*this);
  resizeCursor(handle_);
  auto drag = Gtk::GestureDrag::create();
  // The handle moves with the width it sets, so the pointer is followed in
  // the split's own coordinates: offsets in the handle's would shrink by
  // each step the handle has already moved.
  drag->signal_drag_begin().connect([this](double x, double) {
    // A drag whose end never came (cancelled) must not lend its start.
    dragStart_.reset();
    dragFrom_ = splitX(x);
  });
  drag->signal_drag_update().connect([this, drag = drag.get()](double dx, double) {
    double startX = 0;
    double startY = 0;
    drag->get_start_point(startX, startY);
    const double moved = splitX(startX + dx) - dragFrom_;
    // Starts after one point of movement, so a click leaves the width.
    if (!dragStart_ && std::abs(moved) < 1) return;
    if (!dragStart_) dragStart_ = listWidth_;
    store_(ReviewModel::draggedListWidth(*dragStart_, moved, width_));
    queue_resize();
  });
  handle_.add_controller(drag);
  // Children go in the dispose phase, before GTK checks for any left.
  signal_destroy().connect([this] { releaseChildren(); });
}

ReviewSplit::~ReviewSplit() {
  // A managed split is deleted while GLib finalizes it, when GTK calls can
  // no longer be made on it; its children went at dispose then.
  if (GTK_IS_WIDGET(gobj())) releaseChildren();
}

double ReviewSplit::splitX(double handleX) {
  double x = 0;
  double y = 0;
  handle_.translate_coordinates(*this, handleX, 0, x, y);
  return x;
}

void ReviewSplit::releaseChildren() {
  // By what GTK still holds: the list and the pane are managed and may be
  // gone already.
  while (Gtk::Widget* child = get_first_child()) child->unparent();
}

Gtk::SizeRequestMode ReviewSplit::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ReviewSplit::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  int listMin = 0;
  int listNat = 0;
  int paneMin = 0;
  int paneNat = 0;
  int ignored = 0;
  list_.measure(orientation, -1, listMin, listNat, ignored, ignored);
  pane_.measure(orientation, -1, paneMin, paneNat, ignored, ignored);
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    minimum = static_cast<int>(ReviewModel::smallestListWidth) + 1 + paneMin;
    natural = std::max(minimum, listNat + 1 + paneNat);
  } else {
    minimum = std::max(listMin, paneMin);
    natural = std::max(listNat, paneNat);
  }
}

void ReviewSplit::size_allocate_vfunc(int width, int height, int baseline) {
  width_ = width;
  listWidth_ = std::max(0, static_cast<int>(ReviewModel::listWidth(stored_(), width)));
  list_.size_allocate(Gtk::Allocation(0, 0, listWidth_, height), baseline);
  divider_.size_allocate(Gtk::Allocation(listWidth_, 0, 1, height), baseline);
  pane_.size_allocate(Gtk::Allocation(listWidth_ + 1, 0, std::max(0, width - listWidth_ - 1), height), baseline);
  handle_.size_allocate(Gtk::Allocation(listWidth_ - handleWidth / 2, 0, handleWidth, height), baseline);
}
