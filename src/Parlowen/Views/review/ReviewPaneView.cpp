#include "Views/review/ReviewPaneView.h"

#include "Views/kit/AccessibleLabel.h"
#include "base/MainLoopSources.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/window.h>

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>

ReviewPaneView::ReviewPaneView(ReviewRowContext& context) : context_(context), rows_(ReviewRowList::create()) {
  add_css_class("review-pane");
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  set_hexpand(true);
  set_vexpand(true);
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
    item->set_activatable(false);
    item->set_selectable(false);
    auto* row = Gtk::make_managed<ReviewRowWidget>(context_, true);
    row->setListed();
    item->set_child(*row);
  });
  factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* row = dynamic_cast<ReviewRowWidget*>(item->get_child());
    auto shown = std::dynamic_pointer_cast<ReviewRowItem>(item->get_item());
    if (row != nullptr && shown) row->bind(shown);
  });
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* row = dynamic_cast<ReviewRowWidget*>(item->get_child())) row->unbind();
  });
  list_.set_factory(factory);
  list_.set_model(Gtk::NoSelection::create(rows_));
  list_.add_css_class("review-rows");
  set_child(list_);
  accessibleLabel(*this, "Changes");
  accessibleLabel(list_, "Changed lines");
  keepLinesOneStop();
}

void ReviewPaneView::keepLinesOneStop() {
  // In the capture phase, before the window moves the focus to the next line.
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint key, guint, Gdk::ModifierType state) { return leaveLines(key, state); }, false);
  add_controller(keys);
  // Tab comes to the pane itself when the list cannot take the focus at the
  // row it last had (a file's header): a line on screen takes it instead,
  // before the window's focus owner sees a pane with the keys.
  property_has_focus().signal_changed().connect([this] {
    if (!has_focus()) return;
    ontoLine_ = MainLoopSources::idle(
        "ReviewPaneView: onto a line",
        [this] {
          focusShownLine();
          return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
  });
}

bool ReviewPaneView::leaveLines(guint key, Gdk::ModifierType state) {
  if (key != GDK_KEY_Tab && key != GDK_KEY_ISO_Left_Tab && key != GDK_KEY_KP_Tab) return false;
  const auto others = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK;
  if ((state & others) != Gdk::ModifierType{}) return false;
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  Gtk::Widget* focus = window != nullptr ? window->get_focus() : nullptr;
  // The comment editor in the lines keeps its own Tab.
  if (focus == nullptr || !focus->is_ancestor(list_) || GTK_IS_TEXT_VIEW(focus->gobj())) return false;
  const bool back =
      key == GDK_KEY_ISO_Left_Tab || (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
  // With the lines out of the chain for a moment, the window moves on from
  // the pane to its neighbour.
  list_.set_can_focus(false);
  window->child_focus(back ? Gtk::DirectionType::TAB_BACKWARD : Gtk::DirectionType::TAB_FORWARD);
  list_.set_can_focus(true);
  return true;
}

void ReviewPaneView::focusShownLine() {
  if (!has_focus()) return;
  for (ReviewRowWidget* row : shownRows()) {
    if (row->get_focusable() && row->get_mapped() && row->grab_focus()) return;
  }
}

void ReviewPaneView::setRows(ReviewRows rows, bool all) { rows_->replace(std::move(rows), all); }

void ReviewPaneView::startOver(ReviewRows rows) {
  // A new model, not new rows in the old one: the list keeps its place by
  // the row it had at the top, which the old file's scrolling moved far
  // down, and a scroll back to 0 before the new rows are laid out is lost
  // (GTK warns that it failed). A new model starts at its first row.
  stopPendingScroll();
  rows_ = ReviewRowList::create();
  rows_->replace(std::move(rows), true);
  list_.set_model(Gtk::NoSelection::create(rows_));
}

double ReviewPaneView::contentY(Gtk::Widget& widget, double y) {
  double x = 0;
  double inList = y;
  widget.translate_coordinates(list_, 0, y, x, inList);
  return inList + get_vadjustment()->get_value();
}

std::vector<ReviewRowWidget*> ReviewPaneView::shownRows() {
  std::vector<std::pair<double, ReviewRowWidget*>> found;
  for (Gtk::Widget* child = list_.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    auto* row = dynamic_cast<ReviewRowWidget*>(child->get_first_child());
    if (row == nullptr || !row->item() || !row->get_mapped()) continue;
    double x = 0;
    double y = 0;
    row->translate_coordinates(list_, 0, 0, x, y);
    found.emplace_back(y, row);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ReviewRowWidget*> out;
  for (const auto& [y, row] : found) out.push_back(row);
  return out;
}

std::optional<std::string> ReviewPaneView::topFile() {
  // Asked on every scroll: the list's children are placed in its own
  // coordinates, so no sorting and no coordinate translation.
  ReviewRowWidget* top = nullptr;
  int topY = 0;
  for (Gtk::Widget* child = list_.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    auto* row = dynamic_cast<ReviewRowWidget*>(child->get_first_child());
    if (row == nullptr || !row->item() || !row->get_mapped()) continue;
    const Gtk::Allocation place = child->get_allocation();
    if (place.get_y() + place.get_height() <= 0 || (top != nullptr && place.get_y() >= topY)) continue;
    top = row;
    topY = place.get_y();
  }
  if (top == nullptr || top->item()->row.file == ReviewRow::noFile) return std::nullopt;
  return top->item()->path();
}

void ReviewPaneView::scrollToTop() { get_vadjustment()->set_value(0); }

ReviewPaneView::~ReviewPaneView() { stopPendingScroll(); }

void ReviewPaneView::stopPendingScroll() {
  if (pendingScroll_ != 0) list_.remove_tick_callback(pendingScroll_);
  pendingScroll_ = 0;
}

void ReviewPaneView::scrollToHeader(const std::string& path) {
  const ReviewRows& all = rows_->rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const ReviewRow& row = all[i];
    if (row.kind != ReviewRow::Kind::header || all.file(row) == nullptr || all.file(row)->path != path) continue;
    bringIntoView(
        i,
        [path](const ReviewRow& shown, const std::string& shownPath) {
          return shown.kind == ReviewRow::Kind::header && shownPath == path;
        },
        Place::top);
    return;
  }
}

void ReviewPaneView::revealEditor() {
  const ReviewRows& all = rows_->rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind != ReviewRow::Kind::editor) continue;
    bringIntoView(
        i, [](const ReviewRow& shown, const std::string&) { return shown.kind == ReviewRow::Kind::editor; },
        Place::inSight);
    return;
  }
}

void ReviewPaneView::bringIntoView(std::size_t index, RowTest isRow, Place place) {
  // Bring it on screen, then, once laid out, move it where it belongs.
  // Looked at once a frame rather than by the clock: every look then sees
  // the list laid out after the last move, however long frames take on a
  // busy machine. A row that has just gone in has no height yet, so the
  // list may judge it already in sight: until it is on screen, ask again
  // each frame.
  scrollToItem(index);
  stopPendingScroll();
  pendingScroll_ = list_.add_tick_callback(
      [this, index, isRow = std::move(isRow), place, attempt = 0](const Glib::RefPtr<Gdk::FrameClock>&) mutable {
        if (!placeRow(index, isRow, place, attempt++)) return true;
        pendingScroll_ = 0;
        return false;
      });
}

void ReviewPaneView::scrollToItem(std::size_t index) {
  list_.activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(static_cast<guint32>(index)));
}

bool ReviewPaneView::placeRow(std::size_t index, const RowTest& isRow, Place place, int attempt) {
  for (ReviewRowWidget* row : shownRows()) {
    if (!isRow(row->item()->row, row->item()->path())) continue;
    // A row mapped in this frame has no place or size until the layout
    // has run: it would look as if it were already at the top.
    if (row->get_height() == 0) return attempt >= 30;
    double x = 0;
    double y = 0;
    row->translate_coordinates(list_, 0, 0, x, y);
    auto adjustment = get_vadjustment();
    // In sight: below the bottom edge it comes up until its bottom is in,
    // but never so far that its top goes out.
    const double overBottom = y + row->get_height() - adjustment->get_page_size();
    const double by = place == Place::top ? y : y < 0 ? y : overBottom > 0 ? std::min(overBottom, y) : 0;
    if (std::abs(by) < 1) return true;
    // The list may estimate the rows above anew: check again next time.
    adjustment->set_value(adjustment->get_value() + by);
    return attempt >= 30;
  }
  scrollToItem(index);
  return attempt >= 30;
}

void ReviewPaneView::redrawLines() {
  for (ReviewRowWidget* row : shownRows()) {
    if (row->item()->row.kind == ReviewRow::Kind::line) row->redraw();
  }
}

void ReviewPaneView::restyle() {
  // Rows the list keeps off screen too, and the lines inside comment boxes:
  // a row is laid out when bound, and these stay bound.
  std::vector<Gtk::Widget*> pending{&list_};
  while (!pending.empty()) {
    Gtk::Widget* widget = pending.back();
    pending.pop_back();
    if (auto* row = dynamic_cast<ReviewRowWidget*>(widget)) row->restyle();
    for (Gtk::Widget* child = widget->get_first_child(); child != nullptr; child = child->get_next_sibling()) {
      pending.push_back(child);
    }
  }
}
