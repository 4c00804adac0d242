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

std::vector<AimRow> SessionList::aimRows(std::vector<ListRow*>* widgets) {
  // Rows above the window lie in the spacer above as the plan guessed
  // them; rows below it follow the spacer below's top the same way.
  auto boundsOf = [this](Gtk::Widget& widget) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    if (!gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(list_.gobj()), &bounds))
      return std::optional<graphene_rect_t>();
    return std::optional<graphene_rect_t>(bounds);
  };
  const auto [first, last] = window_;
  const std::optional<graphene_rect_t> above = spacerAbove_ ? boundsOf(*spacerAbove_) : std::nullopt;
  const std::optional<graphene_rect_t> below = spacerBelow_ ? boundsOf(*spacerBelow_) : std::nullopt;
  const double aboveTop = above ? above->origin.y : 0;
  const double belowTop = below ? below->origin.y : tops_.empty() ? 0 : tops_[std::min(last, plan_.size())];
  std::vector<AimRow> rows;
  std::vector<ListRow*> made;
  for (std::size_t index = 0; index < plan_.size(); ++index) {
    const PlanRow& row = plan_[index];
    if (!row.shown) continue;
    ListRow* widget = widgetAt(index);
    AimRow aim = aimOf(row);
    const std::optional<graphene_rect_t> bounds =
        widget && widget->inWindow && widget->get_child_visible() ? boundsOf(*widget) : std::nullopt;
    if (bounds) {
      aim.top = bounds->origin.y;
      aim.bottom = bounds->origin.y + bounds->size.height;
    } else if (index < first) {
      aim.top = aboveTop + tops_[index];
      aim.bottom = aboveTop + tops_[index + 1];
    } else {
      aim.top = belowTop + tops_[index] - tops_[std::min(last, plan_.size())];
      aim.bottom = aim.top + (tops_[index + 1] - tops_[index]);
      widget = nullptr;
    }
    if (index < first) widget = nullptr;
    rows.push_back(aim);
    made.push_back(widget);
  }
  if (widgets) *widgets = std::move(made);
  return rows;
}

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

void SessionList::followPointer() {
  Gtk::Native* native = list_.get_native();
  Glib::RefPtr<Gdk::Surface> surface = native ? native->get_surface() : Glib::RefPtr<Gdk::Surface>();
  Glib::RefPtr<Gdk::Seat> seat = get_display()->get_default_seat();
  Glib::RefPtr<Gdk::Device> pointer = seat ? seat->get_pointer() : Glib::RefPtr<Gdk::Device>();
  double x = 0, y = 0;
  Gdk::ModifierType buttons{};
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

void SessionList::watchPointer() {
  auto motion = Gtk::EventControllerMotion::create();
  const auto again = [this] {
    if (std::exchange(pointerFollowed_, false)) followPointer();
  };
  motion->signal_motion().connect([again](double, double) { again(); });
  motion->signal_leave().connect(again);
  list_.add_controller(motion);
}
