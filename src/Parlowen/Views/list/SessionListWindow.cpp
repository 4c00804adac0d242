// The window of made rows: the list box holds widgets only for the plan's
// rows in and near view, between two spacers as tall as the rows they
// stand for.
#include "Views/list/SessionList.h"

#include <gdkmm/frameclock.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A section header or a session row without links is never shorter: the
// guess for a row before any of its kind was measured.
constexpr int smallestRowHeight = 24;
// The list's height when neither it nor its window has one yet.
constexpr int fallbackListHeight = 1080;

int naturalHeight(Gtk::Widget& widget) {
  int minimum = 0, natural = 0, ignored = 0;
  widget.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
  return std::max(natural, 1);
}

}  // namespace

int SessionList::heightOf(const PlanRow& row) const {
  if (!row.shown) return 0;
  auto guess = [](int measured) { return measured > 0 ? measured : smallestRowHeight; };
  switch (row.kind) {
    case ListRow::Kind::session: {
      if (auto found = sessionHeights_.find(row.id); found != sessionHeights_.end()) return found->second;
      return guess(row.links ? linksGuess_ : sessionGuess_);
    }
    case ListRow::Kind::header: {
      if (auto found = headerHeights_.find(row.key); found != headerHeights_.end()) return found->second;
      return guess(headerGuess_);
    }
    case ListRow::Kind::newGroup:
      return newGroupRow_ ? naturalHeight(*newGroupRow_) : smallestRowHeight;
    case ListRow::Kind::spacer:
      break;
  }
  return 0;
}

void SessionList::measurePlan() {
  tops_.resize(plan_.size() + 1);
  int top = 0;
  for (std::size_t index = 0; index < plan_.size(); ++index) {
    tops_[index] = top;
    top += heightOf(plan_[index]);
  }
  tops_[plan_.size()] = top;
}

bool SessionList::noteHeights() {
  bool changed = false;
  auto note = [&changed](int& slot, int height) {
    changed |= slot != height;
    slot = height;
  };
  for (const auto& [id, widget] : rows_) {
    if (!widget->inWindow || !widget->shown) continue;
    const int height = naturalHeight(*widget);
    note(sessionHeights_[id], height);
    // The guesses for rows not made yet: the latest with and without links.
    const bool links = widget->links() && widget->links()->get_visible();
    (links ? linksGuess_ : sessionGuess_) = height;
  }
  for (const auto& [id, widget] : headers_) {
    if (!widget->inWindow || !widget->shown) continue;
    const int height = naturalHeight(*widget);
    note(headerHeights_[id], height);
    if (widget->style() == SectionHeaderRow::Style::plain) headerGuess_ = height;
  }
  if (headerGuess_ == 0) {
    for (const auto& [id, widget] : headers_) {
      if (widget->style() != SectionHeaderRow::Style::newGroup) headerGuess_ = naturalHeight(*widget);
    }
  }
  return changed;
}

std::pair<std::size_t, std::size_t> SessionList::windowRange() const {
  // The view, and a screenful above and below it: a scroll of less than a
  // screen finds its rows made.
  Glib::RefPtr<const Gtk::Adjustment> adjustment = scroller_.get_vadjustment();
  const int screen = screenHeight();
  const int top = static_cast<int>(adjustment->get_value()) - screen;
  const int bottom = static_cast<int>(adjustment->get_value()) + 2 * screen;
  // Row i spans [tops_[i], tops_[i + 1]); the first whose bottom is below
  // `top`, the first whose top is at or below `bottom`.
  auto firstBelow = std::upper_bound(tops_.begin() + 1, tops_.end(), top);
  const auto first = static_cast<std::size_t>(firstBelow - (tops_.begin() + 1));
  auto pastBottom = std::lower_bound(tops_.begin(), tops_.end() - 1, bottom);
  auto last = static_cast<std::size_t>(pastBottom - tops_.begin());
  // Rows of no height right after the window (a hidden section's) hold no
  // place; they are left out.
  return {std::min(first, plan_.size()), std::max(std::min(last, plan_.size()), std::min(first, plan_.size()))};
}

ListRow* SessionList::widgetAt(std::size_t index) {
  const PlanRow& row = plan_[index];
  switch (row.kind) {
    case ListRow::Kind::session:
      return rowOf(row.id);
    case ListRow::Kind::header:
      return headerOf(row.key);
    case ListRow::Kind::newGroup:
      return newGroupRow_;
    case ListRow::Kind::spacer:
      break;
  }
  return nullptr;
}

const SessionRecord* SessionList::recordOf(const Uuid& id) {
  const std::vector<SessionRecord>& records = *store_->sessions;
  if (!recordIndexValid_ || recordIndexGeneration_ != store_->sessions.generation()) {
    recordIndex_.clear();
    recordIndex_.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) recordIndex_.emplace(records[index].id, index);
    recordIndexGeneration_ = store_->sessions.generation();
    recordIndexValid_ = true;
  }
  auto found = recordIndex_.find(id);
  return found == recordIndex_.end() ? nullptr : &records[found->second];
}

ListRow* SessionList::make(std::size_t index, const SessionRows::Context& context) {
  const PlanRow& row = plan_[index];
  if (row.kind == ListRow::Kind::session) {
    const SessionRecord* record = recordOf(row.id);
    if (!record) return nullptr;
    SessionRowWidget& widget = this->row(*record);
    fillRow(widget, *record, context);
    return &widget;
  }
  if (row.kind == ListRow::Kind::newGroup) {
    header(row.key, SectionHeaderRow::Style::newGroup);
    return newGroupRow_;
  }
  SectionHeaderRow& made = header(row.key, row.style);
  fillHeader(made, row);
  return &made;
}

ListRow& SessionList::makeSpacer() {
  auto* spacer = Gtk::make_managed<ListRow>(ListRow::Kind::spacer);
  spacer->add_css_class("list-spacer");
  spacer->set_can_target(false);
  list_.append(*spacer);
  return *spacer;
}

void SessionList::showWindow(bool refill) {
  if (!spacerAbove_) spacerAbove_ = &makeSpacer();
  if (!spacerBelow_) spacerBelow_ = &makeSpacer();
  const SessionRows::Context context = rowContext();
  measurePlan();
  window_ = windowRange();
  Placing placing;
  // Rows made out of the window stay only while a drag holds the list, and
  // New Group's: the selection is the model's, and needs no widgets.
  std::vector<ListRow*> gone;
  keepSessionRows(refill, context, placing, gone);
  keepHeaders(refill, placing, gone);
  for (ListRow* widget : gone) removeRow(*widget);
  makeWindowRows(context, placing);
  followHeights();
  const auto [first, last] = window_;
  placeRow(*spacerAbove_, static_cast<int>(2 * first), true, "");
  placeRow(*spacerBelow_, static_cast<int>(2 * last), true, "");
  spacerAbove_->set_size_request(-1, tops_[first]);
  spacerBelow_->set_size_request(-1, tops_[plan_.size()] - tops_[last]);
  if (placing.moved) list_.invalidate_sort();
  if (placing.shownChanged) list_.invalidate_filter();
  if (placing.moved || placing.shownChanged) followPointerOnceLaidOut();
  // Rows just made show whether they are picked, whatever made them (an
  // update, a scroll, a group a drag opened).
  syncSelection();
  if (focusPending_) focusWhenMade(*focusPending_);
}

int SessionList::rowsInPage(const std::optional<Uuid>& cursor, int by) const {
  auto at = cursor ? sessionAt_.find(*cursor) : sessionAt_.end();
  const double page = scroller_.get_vadjustment()->get_page_size();
  if (at == sessionAt_.end() || page <= 0) return 1;
  const std::size_t from = at->second;
  // The row moved to lies a view's height away: the row at the view's top
  // goes to the row at its bottom, and back.
  const double reach = page - (tops_[from + 1] - tops_[from]);
  int rows = 0;
  for (auto index = static_cast<std::ptrdiff_t>(from) + by;
       index >= 0 && static_cast<std::size_t>(index) < plan_.size(); index += by) {
    const auto i = static_cast<std::size_t>(index);
    if (std::abs(tops_[i] - tops_[from]) > reach) break;
    if (plan_[i].kind == ListRow::Kind::session && plan_[i].shown) ++rows;
  }
  return std::max(rows, 1);
}

SessionList::Anchor SessionList::anchor() const {
  const double value = scroller_.get_vadjustment()->get_value();
  // The last row whose top is at or above the view's top.
  auto after = std::upper_bound(tops_.begin(), tops_.end() - 1, static_cast<int>(value));
  const auto index = static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - tops_.begin() - 1, 0));
  return {index, value - tops_[index]};
}

void SessionList::followHeights() {
  // What the made rows measure now stands for them in the plan; the rows in
  // view stay where the user sees them, and so does the whole of the
  // selected row, judged in the view as it was: the row may be the one that
  // grew, at the view's bottom edge, and a larger text makes the list's
  // header taller and its view shorter before the rows are measured.
  Glib::RefPtr<const Gtk::Adjustment> adjustment = scroller_.get_vadjustment();
  const Anchor before = anchor();
  // Past the plan's end: no row to keep whole (a drag holds the list).
  const std::size_t selected = model_.dragging() ? plan_.size() : selectedInView(followedPage_).value_or(plan_.size());
  const bool pageChanged = adjustment->get_page_size() != followedPage_;
  followedPage_ = adjustment->get_page_size();
  const bool heightsChanged = noteHeights();
  if (heightsChanged) {
    measurePlan();
    keepInPlace(before);
  }
  if ((heightsChanged || pageChanged) && selected < plan_.size()) scrollToShow(selected);
}

std::optional<std::size_t> SessionList::selectedInView(double page) const {
  const std::optional<Uuid>& selected = *store_->selectedId;
  if (!selected) return std::nullopt;
  auto at = sessionAt_.find(*selected);
  if (at == sessionAt_.end() || !plan_[at->second].shown) return std::nullopt;
  const double value = scroller_.get_vadjustment()->get_value();
  if (page <= 0 || tops_[at->second] < value || tops_[at->second + 1] > value + page) return std::nullopt;
  return at->second;
}

void SessionList::scrollToShow(std::size_t index) {
  Glib::RefPtr<Gtk::Adjustment> adjustment = scroller_.get_vadjustment();
  const double top = tops_[index];
  const double bottom = tops_[index + 1];
  const double page = adjustment->get_page_size();
  if (page <= 0) return;
  // Just enough: the nearer edge of the view meets the row.
  double value = adjustment->get_value();
  if (bottom > value + page) value = bottom - page;
  if (top < value) value = top;
  if (value == adjustment->get_value()) return;
  // A glide under way would carry the view on past the row: the scrolled
  // window's slowing down after a flick of the wheel ends here, and the
  // adjustment's own once the value is set.
  if (scroller_.get_kinetic_scrolling()) {
    scroller_.set_kinetic_scrolling(false);
    scroller_.set_kinetic_scrolling(true);
  }
  // The list may be laid out at its new height only in this frame's layout.
  const double upper = std::max(adjustment->get_upper(), value + page);
  adjustment->configure(value, adjustment->get_lower(), upper, adjustment->get_step_increment(),
                        adjustment->get_page_increment(), page);
  adjustment->set_value(value);
}

void SessionList::keepInPlace(const Anchor& anchor) {
  Glib::RefPtr<Gtk::Adjustment> adjustment = scroller_.get_vadjustment();
  if (anchor.index >= plan_.size()) return;
  const double value = tops_[anchor.index] + anchor.offset;
  if (value == adjustment->get_value()) return;
  // The list is laid out at its new height only in this frame's layout: its
  // range grows now, so the view can go where its rows went.
  const double upper = std::max(adjustment->get_upper(), value + adjustment->get_page_size());
  adjustment->configure(value, adjustment->get_lower(), upper, adjustment->get_step_increment(),
                        adjustment->get_page_increment(), adjustment->get_page_size());
}

void SessionList::place(ListRow& widget, std::size_t index, Placing& placing) {
  const PlanRow& row = plan_[index];
  const int position = static_cast<int>(2 * index + 1);
  const bool inWindow = index >= window_.first && index < window_.second;
  placing.moved |= widget.position != position;
  placing.shownChanged |= widget.shown != row.shown || widget.inWindow != inWindow;
  placeRow(widget, position, row.shown, sectionIdOf(row));
  widget.inWindow = inWindow;
}

void SessionList::keepSessionRows(bool refill, const SessionRows::Context& context, Placing& placing,
                                  std::vector<ListRow*>& gone) {
  const bool dragging = model_.dragging();
  for (const auto& [id, widget] : rows_) {
    auto at = sessionAt_.find(id);
    const SessionRecord* record = at != sessionAt_.end() ? recordOf(id) : nullptr;
    const bool inWindow = at != sessionAt_.end() && at->second >= window_.first && at->second < window_.second;
    if (!(inWindow || dragging) || (!record && !dragging)) {
      gone.push_back(widget);
      continue;
    }
    if (at == sessionAt_.end()) continue;  // gone from the store during a drag: left where it is
    if (refill && record) fillRow(*widget, *record, context);
    place(*widget, at->second, placing);
  }
}

void SessionList::keepHeaders(bool refill, Placing& placing, std::vector<ListRow*>& gone) {
  for (const auto& [id, widget] : headers_) {
    if (widget->style() == SectionHeaderRow::Style::newGroup) continue;
    auto at = sectionAt_.find(id);
    const bool inWindow = at != sectionAt_.end() && at->second >= window_.first && at->second < window_.second;
    if (!inWindow && !model_.dragging()) {
      gone.push_back(widget);
      continue;
    }
    if (at == sectionAt_.end()) continue;
    if (widget->style() != plan_[at->second].style) {
      gone.push_back(widget);
      continue;
    }
    if (refill) fillHeader(*widget, plan_[at->second]);
    place(*widget, at->second, placing);
  }
}

void SessionList::makeWindowRows(const SessionRows::Context& context, Placing& placing) {
  for (std::size_t index = window_.first; index < window_.second; ++index) {
    if (!plan_[index].shown || widgetAt(index)) continue;
    if (ListRow* made = make(index, context)) {
      place(*made, index, placing);
      if (!made->get_parent()) list_.append(*made);
    }
  }
  // New Group's two rows are always there, in their place.
  if (auto at = sectionAt_.find(newGroupId); at != sectionAt_.end()) {
    for (std::size_t index : {at->second, at->second + 1}) {
      ListRow* widget = widgetAt(index);
      if (!widget) widget = make(index, context);
      if (widget) place(*widget, index, placing);
    }
  }
}

void SessionList::followScroll() {
  // The scrolled window moves its adjustment while it lays itself out, when
  // the list may not change; the rows follow in the next frame's update,
  // before its layout. The rows a screenful beyond the view are there
  // meanwhile.
  // The rows move under a still pointer, which tells them nothing: they
  // learn where it is once they are drawn at their new place (after a drag,
  // which holds the pointer, from its drop).
  if (!model_.dragging()) followPointerOnceLaidOut();
  if (scrollTick_) return;
  scrollTick_ = list_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    scrollTick_ = 0;
    if (windowRange() != window_) {
      showWindow(false);
    } else {
      // A made row may have changed its height with no update (the text
      // size): the list's height moved.
      followHeights();
    }
    return false;
  });
}

int SessionList::madeRows() const {
  int made = 0;
  for (const Gtk::Widget* child = list_.get_first_child(); child; child = child->get_next_sibling()) {
    auto* row = dynamic_cast<const ListRow*>(child);
    if (row && row->kind() != ListRow::Kind::spacer) ++made;
  }
  return made;
}

int SessionList::screenHeight() const {
  // At the first update nothing is laid out yet; the window's size, or a
  // screen's, stands in for the list's.
  int height = scroller_.get_height();
  if (height <= 0) {
    if (auto* window = dynamic_cast<const Gtk::Window*>(get_root())) {
      int width = 0;
      window->get_default_size(width, height);
    }
  }
  return height > 0 ? height : fallbackListHeight;
}
