/*
 * Runs drag and drop inside the session list. The constructor puts a drop target on the list box
 * that takes only the drag this object began. It adds a motion watcher on the wider area for
 * auto-scrolling, and a press watcher that lets `pointerMoved` tell a real move from a row sliding
 * under a still pointer. `attach` gives each row a drag source; its drag-begin records `drag_`,
 * tells the model and starts the scroll timer. Motions turn the pointer's y into an `Aim` over the
 * hooks' aim rows and mark it. The drop hands the aim's `DropCall` to the model, and the drag's
 * end undoes the begin and asks the list to update.
 */
#include "Views/list/SessionListDrag.h"

#include "Views/list/SectionHeaderRow.h"
#include "Views/list/SessionRowWidget.h"
#include "base/MainLoopSources.h"

#include <gdkmm/contentprovider.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/dropcontrollermotion.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/widgetpaintable.h>

#include <gtkmm/eventcontrollerlegacy.h>

#include <algorithm>
#include <cmath>

namespace {

// Integer division gives 16 ms, about one tick per frame at 60 Hz.
constexpr unsigned scrollMilliseconds = 1000 / 60;

// The widget's rectangle in `target`'s coordinates; an empty rectangle at the origin when the two
// cannot be related, so no stale values leak out.
graphene_rect_t boundsIn(Gtk::Widget& widget, Gtk::Widget& target) {
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
  if (!gtk_widget_compute_bounds(widget.gobj(), target.gobj(), &bounds)) bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
  return bounds;
}

}  // namespace

SessionListDrag::SessionListDrag(Gtk::Widget& area, SessionListBox& list, Gtk::ScrolledWindow& scroller,
                                 SessionListModel& model, Hooks hooks)
    : area_(area), list_(list), scroller_(scroller), model_(model), hooks_(std::move(hooks)) {
  // Only string payloads and only the move action; `dragTexts_` carries the same text to the drop.
  auto target = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::MOVE);
  // Connected ahead of the default handler (after = false), so this answer decides the accept.
  target->signal_accept().connect(
      [this](const Glib::RefPtr<Gdk::Drop>& drop) {
        // Only drags begun in this list.
        auto drag = drop->get_drag();
        return drag && drag_ && drag->gobj() == drag_->gobj();
      },
      false);
  // Only y matters: the rows stack vertically, so aiming never reads x.
  target->signal_enter().connect([this](double, double y) { return onDropMotion(y); }, false);
  target->signal_motion().connect([this](double, double y) { return onDropMotion(y); }, false);
  target->signal_leave().connect([this] { clearAim(); });
  target->signal_drop().connect([this](const Glib::ValueBase&, double, double y) { return onDrop(y); }, false);
  list_.add_controller(target);

  // Tracks the pointer above and below the list too, for the auto-scroll.
  // Only motions count: a drag begun over the sidebar enters it at 0, 0,
  // its top edge, which would scroll the list up until the pointer moves.
  auto motion = Gtk::DropControllerMotion::create();
  // Kept in the area's coordinates; `scrollTick` compares it with the scroller's bounds in that
  // same area.
  motion->signal_motion().connect([this](double x, double y) { pointer_ = {x, y}; });
  motion->signal_leave().connect([this] { pointer_.reset(); });
  area_.add_controller(motion);

  // Where the button went down, on screen, for pointerMoved.
  auto presses = Gtk::EventControllerLegacy::create();
  // The capture phase sees the press before the rows handle it; returning false lets it go on
  // unchanged.
  presses->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  presses->signal_event().connect(
      [this](const Glib::RefPtr<const Gdk::Event>& event) {
        double x = 0, y = 0;
        if (event->get_event_type() == Gdk::Event::Type::BUTTON_PRESS && event->get_position(x, y)) {
          pressedAt_ = {x, y};
        }
        return false;
      },
      false);
  list_.add_controller(presses);
}

bool SessionListDrag::pointerMoved(const Gtk::DragSource& source) const {
  // A row moved under a held, still pointer reads as the pointer moved on
  // the row, past the drag threshold: that started drags from plain
  // clicks, whose release then never reached the list. What counts is the
  // pointer's move in the window.
  const Glib::RefPtr<const Gdk::Event> event = source.get_current_event();
  double x = 0, y = 0;
  // With no recorded press or no position to compare, the drag is allowed rather than blocked.
  if (!pressedAt_ || !event || !event->get_position(x, y)) return true;
  // Falls back to 8 pixels if the setting cannot be read.
  int threshold = 8;
  g_object_get(gtk_settings_get_default(), "gtk-dnd-drag-threshold", &threshold, nullptr);
  // For example, a press at (100, 50) and an event at (103, 54) are 5 apart, under 8, so no drag
  // starts.
  return std::hypot(x - pressedAt_->first, y - pressedAt_->second) >= threshold;
}

void SessionListDrag::attach(ListRow& row) {
  auto source = Gtk::DragSource::create();
  source->set_actions(Gdk::DragAction::MOVE);
  // A header is dragged only by its title button, so its other controls keep their clicks; a
  // session row is dragged anywhere.
  Gtk::Widget& handle = row.kind() == ListRow::Kind::header ? static_cast<SectionHeaderRow&>(row).titleButton()
                                                            : static_cast<Gtk::Widget&>(row);
  // Captured as a raw pointer rather than the RefPtr, so the source's own handlers hold no
  // reference to it.
  Gtk::DragSource* raw = source.get();  // lives as long as the row
  source->signal_prepare().connect(
      [this, &row, raw](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
        // An empty provider cancels the drag before it begins.
        if (!pointerMoved(*raw)) return {};
        std::string text;
        if (row.kind() == ListRow::Kind::session) {
          text = SessionListModel::dragPayload(static_cast<SessionRowWidget&>(row).id());
        } else {
          text = row.sectionId;  // a custom group's key is its payload
        }
        // Kept for the whole drag: `aim` asks the model where these texts may go, and `onDrop`
        // applies them.
        dragTexts_ = {text};
        Glib::Value<Glib::ustring> value;
        value.init(value.value_type());
        value.set(text);
        return Gdk::ContentProvider::create(value);
      },
      false);
  source->signal_drag_begin().connect([this, &row, raw](const Glib::RefPtr<Gdk::Drag>& drag) {
    // Until this is set, accept, motion and drop all refuse.
    drag_ = drag;
    // The icon is a live picture of the row, held at its top-left corner.
    raw->set_icon(Gtk::WidgetPaintable::create(row), 0, 0);
    beginDrag(row.kind() == ListRow::Kind::header);
  });
  source->signal_drag_end().connect([this](const Glib::RefPtr<Gdk::Drag>&, bool) { endDrag(); });
  handle.add_controller(source);
}

void SessionListDrag::beginDrag(bool group) {
  // The model goes first, so `showDragState` already sees it dragging.
  model_.beginDrag(group);
  hooks_.showDragState();
  scrollTimer_ = MainLoopSources::timeout("SessionListDrag: scroll", sigc::mem_fun(*this, &SessionListDrag::scrollTick),
                                          scrollMilliseconds);
}

void SessionListDrag::endDrag() {
  // The timer stops first, so no tick scrolls or re-aims during teardown.
  scrollTimer_.disconnect();
  clearAim();
  drag_.reset();
  model_.endDrag();
  dragTexts_.clear();
  // The drop's changes, and the store's while the drag ran, show now.
  hooks_.update();
}

Aim SessionListDrag::aim(double y, std::vector<ListRow*>* widgets) {
  // The aim rows include ones without widgets, so aiming works over rows scrolled out of view;
  // `widgets` receives the made widget of each.
  const std::vector<AimRow> rows = hooks_.aimRows(widgets);
  if (model_.draggingGroup()) return DropAim::group(rows, y);
  return DropAim::sessions(rows, y, [this](std::size_t position) { return model_.placement(dragTexts_, position); });
}

Gdk::DragAction SessionListDrag::onDropMotion(double y) {
  if (!drag_) return Gdk::DragAction{};
  std::vector<ListRow*> widgets;
  const Aim aimed = aim(y, &widgets);
  showAim(aimed, widgets);
  // An empty action tells GTK the spot refuses the drop.
  return aimed.show == Aim::Show::refuse ? Gdk::DragAction{} : Gdk::DragAction::MOVE;
}

bool SessionListDrag::onDrop(double y) {
  if (!drag_) return false;
  const Aim aimed = aim(y, nullptr);
  // The marks go before the model changes the rows that carry them.
  clearAim();
  const std::vector<SessionSection> sections = model_.groups();
  const DropCall& call = aimed.call;
  switch (call.kind) {
    case DropCall::Kind::none:
      return false;
    case DropCall::Kind::newGroup:
      model_.newGroup(dragTexts_);
      return true;
    case DropCall::Kind::group:
      if (dragTexts_.empty()) return false;
      // If the payload names no group, the drop is still taken, with no effect.
      if (auto name = SessionListModel::payloadGroup(dragTexts_.front())) model_.groupDrop(*name, call.section);
      return true;
    case DropCall::Kind::intoSection:
      // A section index past the groups read at the drop is ignored, but the drop still counts as
      // handled.
      if (call.section < sections.size()) model_.drop(dragTexts_, call.index, sections[call.section]);
      return true;
    case DropCall::Kind::onRow: {
      if (call.section >= sections.size() || !call.row) return true;
      const SessionSection& section = sections[call.section];
      std::vector<Uuid> ids;
      for (const SessionRecord& record : section.sessions) ids.push_back(record.id);
      // The index is worked out from the section's current order, the target row and the dragged
      // sessions; no index means nothing moves.
      if (auto index = SessionRows::rowDropIndex(ids, *call.row, model_.dragged(dragTexts_))) {
        model_.drop(dragTexts_, *index, section);
      }
      return true;
    }
  }
  return false;
}

void SessionListDrag::showAim(const Aim& aimed, const std::vector<ListRow*>& widgets) {
  clearAim();
  // The aim is under the pointer, so its row is made; a gap's line may
  // belong to a row out of view, and is not drawn then.
  if (aimed.show == Aim::Show::row && aimed.at < widgets.size() && widgets[aimed.at]) {
    list_.drag_highlight_row(*widgets[aimed.at]);
  } else if (aimed.show == Aim::Show::gap && !widgets.empty()) {
    // When `at` equals the widget count the gap follows the last row: with 5 rows, `at` 5 marks
    // row 4 "drop-after" and `at` 2 marks row 2 "drop-before".
    ListRow* row = aimed.at < widgets.size() ? widgets[aimed.at] : widgets.back();
    if (!row) return;
    row->add_css_class(aimed.at < widgets.size() ? "drop-before" : "drop-after");
    // Recorded so `clearAim` can remove exactly these classes.
    marked_.push_back(row);
  }
}

void SessionListDrag::clearAim() {
  list_.drag_unhighlight_row();
  for (ListRow* row : marked_) {
    row->remove_css_class("drop-before");
    row->remove_css_class("drop-after");
  }
  marked_.clear();
}

bool SessionListDrag::scrollTick() {
  // Always returns true: the timer runs for the whole drag, and only `endDrag` stops it.
  if (!pointer_) return true;
  const graphene_rect_t visible = boundsIn(scroller_, area_);
  const double step =
      DropAim::scrollStep(pointer_->first, pointer_->second, visible.origin.x, visible.origin.x + visible.size.width,
                          visible.origin.y, visible.origin.y + visible.size.height);
  if (step == 0) return true;
  auto adjustment = scroller_.get_vadjustment();
  // Kept between lower and upper minus the page; with 0, 2000 and 500, a value of 1490 plus 20
  // stops at 1500.
  const double top = std::clamp(adjustment->get_value() + step, adjustment->get_lower(),
                                adjustment->get_upper() - adjustment->get_page_size());
  if (top == adjustment->get_value()) return true;
  adjustment->set_value(top);
  // A resting pointer is over other rows now.
  graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(pointer_->first), static_cast<float>(pointer_->second));
  graphene_point_t inList;
  // The pointer moves into the list's coordinates so the aim uses the same y the drop target's
  // motions give.
  if (gtk_widget_compute_point(GTK_WIDGET(area_.gobj()), GTK_WIDGET(list_.gobj()), &at, &inList))
    onDropMotion(inList.y);
  return true;
}
