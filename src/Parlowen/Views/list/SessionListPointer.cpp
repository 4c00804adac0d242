// Where the pointer is among the list's rows: the rows a drag aims among,
// made or not, and the hover look of the row under a still pointer.
#include "Views/list/SessionList.h"

#include <gdkmm/device.h>
#include <gdkmm/display.h>
#include <gdkmm/frameclock.h>
#include <gdkmm/seat.h>
#include <gdkmm/surface.h>
#include <gtk/gtk.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/native.h>

#include <utility>

// Maps a plan row to what a drag aims at: a row that is neither a header nor a session counts as
// New Group's drop row, the section is New Group, the archive or else the sessions, and only a
// session row carries its id.
AimRow SessionList::aimOf(const PlanRow& row) const {
  AimRow aim;
  aim.kind = row.kind == ListRow::Kind::header    ? AimRow::Kind::header
             : row.kind == ListRow::Kind::session ? AimRow::Kind::session
                                                  : AimRow::Kind::newGroup;
  const std::string& section = sectionIdOf(row);
  aim.section = section == newGroupId   ? AimRow::Section::newGroup
                : section == archivedId ? AimRow::Section::archived
                                        : AimRow::Section::sessions;
  if (row.kind == ListRow::Kind::session) aim.id = row.id;
  return aim;
}

// The window's places and laid-out widgets are indexed like the plan, so each shown row takes its
// top, bottom and widget at its own plan index. Hidden rows are skipped, so `rows` and `made` stay
// aligned with each other.
std::vector<AimRow> SessionList::aimRows(std::vector<ListRow*>* widgets) {
  std::vector<WindowedRow*> laidOut;
  const std::vector<WindowedList::Span> places = window_.places(&laidOut);
  std::vector<AimRow> rows;
  std::vector<ListRow*> made;
  for (std::size_t index = 0; index < plan_.size(); ++index) {
    if (!plan_[index].shown) continue;
    AimRow aim = aimOf(plan_[index]);
    aim.top = places[index].top;
    aim.bottom = places[index].bottom;
    rows.push_back(aim);
    made.push_back(static_cast<ListRow*>(laidOut[index]));
  }
  if (widgets) *widgets = std::move(made);
  return rows;
}

// Waits for the next paint, then updates the hover look once. A call made while one is already
// waiting adds nothing, and queue_draw makes sure a paint comes.
void SessionList::followPointerOnceLaidOut() {
  Glib::RefPtr<Gdk::FrameClock> clock = list_.get_frame_clock();
  if (!clock || afterLayout_.connected()) return;
  afterLayout_ = clock->signal_paint().connect([this] {
    afterLayout_.disconnect();
    followPointer();
    pointerFollowed_ = true;
  });
  list_.queue_draw();
}

// Reads the pointer from the display's default seat on the list's surface and moves it from
// surface to widget coordinates. Each row child then shows hover only if it is mapped and contains
// that point.
void SessionList::followPointer() {
  Gtk::Native* native = list_.get_native();
  Glib::RefPtr<Gdk::Surface> surface = native ? native->get_surface() : Glib::RefPtr<Gdk::Surface>();
  Glib::RefPtr<Gdk::Seat> seat = get_display()->get_default_seat();
  Glib::RefPtr<Gdk::Device> pointer = seat ? seat->get_pointer() : Glib::RefPtr<Gdk::Device>();
  double x = 0, y = 0;
  Gdk::ModifierType buttons{};
  // False when the surface, the pointer or its position is missing, which clears hover on every
  // row.
  const bool inside = surface && pointer && surface->get_device_position(pointer, x, y, buttons);
  double surfaceX = 0, surfaceY = 0;
  if (native) gtk_native_get_surface_transform(native->gobj(), &surfaceX, &surfaceY);
  const graphene_point_t atSurface =
      GRAPHENE_POINT_INIT(static_cast<float>(x - surfaceX), static_cast<float>(y - surfaceY));
  for (Gtk::Widget* child = list_.get_first_child(); child; child = child->get_next_sibling()) {
    auto* row = dynamic_cast<ListRow*>(child);
    if (!row) continue;
    graphene_point_t inRow;
    const bool over =
        inside && row->get_mapped() &&
        gtk_widget_compute_point(GTK_WIDGET(native->gobj()), GTK_WIDGET(row->gobj()), &atSurface, &inRow) &&
        row->contains(inRow.x, inRow.y);
    row->showPointerOver(over);
  }
}

// Motion or leave updates hover only once after each awaited paint: std::exchange clears the flag,
// so later moves do nothing until the next one.
void SessionList::watchPointer() {
  auto motion = Gtk::EventControllerMotion::create();
  const auto again = [this] {
    if (std::exchange(pointerFollowed_, false)) followPointer();
  };
  motion->signal_motion().connect([again](double, double) { again(); });
  motion->signal_leave().connect(again);
  list_.add_controller(motion);
}
