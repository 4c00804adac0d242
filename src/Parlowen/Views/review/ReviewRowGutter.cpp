/*
 * Turns gestures and keys on a line row into the model's gutter events. A primary-button drag that
 * begins in the gutter sends a press, then a move per update with the pointer's content y, then a
 * release. Enter or Space on a row showing a line sends a press and a release at once. send finds
 * the row's file by path in the model's current diff and passes its index with the row's hunk and
 * line.
 */
#include "Views/review/ReviewRowGutter.h"

#include "Views/review/ReviewRowWidget.h"

#include <gtkmm/eventcontrollerkey.h>

ReviewRowGutter::ReviewRowGutter(ReviewRowWidget& row, ReviewRowContext& context)
    : row_(row), context_(context), drag_(Gtk::GestureDrag::create()) {
  drag_->set_button(GDK_BUTTON_PRIMARY);
  drag_->signal_drag_begin().connect([this](double x, double y) { onDragBegin(x, y); });
  drag_->signal_drag_update().connect([this](double dx, double dy) { onDragUpdate(dx, dy); });
  drag_->signal_drag_end().connect([this](double, double) { onDragEnd(); });
  row_.add_controller(drag_);

  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect([this](guint key, guint, Gdk::ModifierType) { return onKey(key); }, false);
  row_.add_controller(keys);
}

void ReviewRowGutter::onDragBegin(double x, double y) {
  // Denying the gesture leaves a press outside the gutter to the row's other handlers; dragging_
  // stays false, so the update and end handlers ignore it.
  if (!row_.inGutter(x)) {
    drag_->set_state(Gtk::EventSequenceState::DENIED);
    return;
  }
  dragging_ = true;
  dragStartY_ = y;
  shift_ = (drag_->get_current_event_state() & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
  row_.grab_focus();
  send(GutterEvent::press());
}

void ReviewRowGutter::onDragUpdate(double dx, double dy) {
  if (!dragging_) return;
  // A zero offset means the pointer has not moved since the press, so it repeats the press instead
  // of sending a move.
  if (dx == 0 && dy == 0) {
    send(GutterEvent::press());
    return;
  }
  // Start y plus offset goes through contentY, so a move stays right when the pane scrolls during
  // the drag.
  send(GutterEvent::move(context_.contentY(row_, dragStartY_ + dy)));
}

void ReviewRowGutter::onDragEnd() {
  if (!dragging_) return;
  dragging_ = false;
  send(GutterEvent::release());
}

bool ReviewRowGutter::onKey(guint key) {
  if (!row_.showsLine()) return false;
  if (key != GDK_KEY_Return && key != GDK_KEY_KP_Enter && key != GDK_KEY_space) return false;
  // Keys never extend the pick: shift_ is cleared, so a Shift held at the last drag does not carry
  // over.
  shift_ = false;
  send(GutterEvent::press());
  send(GutterEvent::release());
  return true;
}

void ReviewRowGutter::send(GutterEvent event) {
  // The model's diff may be newer than the row's: find the file by path.
  ReviewModel& model = context_.model();
  if (!model.diff()) return;
  const ReviewRowItem& item = *row_.item();
  const auto& files = model.diff()->files;
  const std::string path = item.path();
  // If no file in the current diff has the row's path, the event is dropped.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].path != path) continue;
    model.gutter(event, i, item.row.hunk, item.row.line, shift_);
    return;
  }
}
