#include "Views/list/SessionListPicking.h"

#include "Views/list/SessionRowWidget.h"

#include <gdk/gdkkeysyms.h>
#include <giomm/simpleactiongroup.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/native.h>

namespace {

PickKeys keysOf(Gdk::ModifierType state) {
  return PickKeys{(state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK,
                  (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK};
}

}  // namespace

SessionListPicking::SessionListPicking(Gtk::Widget& pane, Gtk::Widget& keysIn, SessionListBox& list,
                                       SessionListModel& model, Hooks hooks)
    : list_(list), model_(model), hooks_(std::move(hooks)) {
  // Button events as they come, ahead of the rows' own controllers and
  // never stopped, so a row's drag and its buttons still get them. A
  // gesture would not do: one whose release went missing while the rows
  // moved under a held button keeps waiting for it and takes the next
  // press as part of the same click.
  auto buttons = Gtk::EventControllerLegacy::create();
  buttons->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  buttons->signal_event().connect(
      [this](const Glib::RefPtr<const Gdk::Event>& event) {
        onButton(*event);
        return false;
      },
      false);
  list_.add_controller(buttons);

  // Ahead of the list box, whose own arrow keys know only the rows made.
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect([this](guint key, guint, Gdk::ModifierType state) { return onKey(key, state); },
                                     false);
  keysIn.add_controller(keys);

  // Edit › Select All asks the focused widget and its ancestors for this.
  auto actions = Gio::SimpleActionGroup::create();
  actions->add_action("select-all", [this] { pick([this] { model_.selectAll(); }); });
  pane.insert_action_group("selection", actions);
}

void SessionListPicking::onButton(const Gdk::Event& event) {
  const Gdk::Event::Type type = event.get_event_type();
  if (type != Gdk::Event::Type::BUTTON_PRESS && type != Gdk::Event::Type::BUTTON_RELEASE) return;
  if (event.get_button() != GDK_BUTTON_PRIMARY) return;
  if (type == Gdk::Event::Type::BUTTON_RELEASE) return onRelease();
  pressed_.reset();
  double x = 0, y = 0;
  if (!event.get_position(x, y)) return;
  // The event's position is in its surface; the list's top is elsewhere.
  Gtk::Native* native = list_.get_native();
  if (!native) return;
  double surfaceX = 0, surfaceY = 0;
  native->get_surface_transform(surfaceX, surfaceY);
  graphene_point_t atSurface = GRAPHENE_POINT_INIT(static_cast<float>(x - surfaceX), static_cast<float>(y - surfaceY));
  graphene_point_t inList;
  if (!gtk_widget_compute_point(GTK_WIDGET(native->gobj()), GTK_WIDGET(list_.gobj()), &atSurface, &inList)) return;
  // A button in a row (the hover button, a link) does its own work on
  // the rows; a click on it picks nothing.
  for (Gtk::Widget* hit = list_.pick(inList.x, inList.y); hit && hit != &list_; hit = hit->get_parent()) {
    if (dynamic_cast<Gtk::Button*>(hit)) return;
  }
  onPress(inList.y, event.get_modifier_state());
}

void SessionListPicking::onPress(double y, Gdk::ModifierType state) {
  auto* row = dynamic_cast<SessionRowWidget*>(list_.get_row_at_y(static_cast<int>(y)));
  if (!row || !row->shown) return;
  const PickKeys keys = keysOf(state);
  const Uuid id = row->id();
  const std::set<Uuid> picked = model_.selectedRows();
  if (keys == PickKeys{} && picked.size() > 1 && picked.contains(id)) {
    pressed_ = id;
    return;
  }
  pick([this, id, keys] { model_.click(id, keys); });
}

void SessionListPicking::onRelease() {
  if (!pressed_ || model_.dragging()) return;
  const Uuid id = *pressed_;
  pressed_.reset();
  pick([this, id] { model_.click(id, {}); });
}

bool SessionListPicking::onKey(guint key, Gdk::ModifierType state) {
  const PickKeys keys = keysOf(state);
  if ((key == GDK_KEY_a || key == GDK_KEY_A) && keys == PickKeys{true, false}) {
    pick([this] { model_.selectAll(); });
    return true;
  }
  if ((key == GDK_KEY_space || key == GDK_KEY_KP_Space) && keys == PickKeys{true, false}) {
    pick([this] { model_.toggleCursor(); });
    return true;
  }
  const bool menuKey = key == GDK_KEY_Menu || ((key == GDK_KEY_F10 || key == GDK_KEY_KP_F4) && keys.extend);
  if (menuKey && !keys.toggle) {
    if (std::optional<Uuid> cursor = model_.cursor()) {
      hooks_.reveal(*cursor);
      hooks_.menu(*cursor);
    }
    return true;
  }
  return onMoveKey(key, keys);
}

bool SessionListPicking::onMoveKey(guint key, PickKeys keys) {
  std::optional<Uuid> cursor;
  switch (key) {
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
    case GDK_KEY_End:
    case GDK_KEY_KP_End: {
      const bool last = key == GDK_KEY_End || key == GDK_KEY_KP_End;
      pick([&] { cursor = model_.stepToEnd(last, keys); });
      break;
    }
    default: {
      int by = 0;
      if (key == GDK_KEY_Up || key == GDK_KEY_KP_Up) by = -1;
      if (key == GDK_KEY_Down || key == GDK_KEY_KP_Down) by = 1;
      if (key == GDK_KEY_Page_Up || key == GDK_KEY_KP_Page_Up) by = -hooks_.pageRows(model_.cursor(), -1);
      if (key == GDK_KEY_Page_Down || key == GDK_KEY_KP_Page_Down) by = hooks_.pageRows(model_.cursor(), 1);
      if (by == 0) return false;
      std::optional<Uuid> landed;
      if ((by == 1 || by == -1) && keys == PickKeys{} && hooks_.stepHeaders && hooks_.stepHeaders(by, landed)) {
        if (!landed) return true;
        pick([&] { model_.click(*landed, keys); });
        cursor = landed;
        break;
      }
      pick([&] { cursor = model_.step(by, keys); });
    }
  }
  if (cursor) hooks_.reveal(*cursor);
  return true;
}

void SessionListPicking::pick(const std::function<void()>& change) {
  picking_ = true;
  change();
  picking_ = false;
  hooks_.picked();
}
