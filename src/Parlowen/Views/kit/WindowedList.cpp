#include "Views/kit/WindowedList.h"

#include <gdkmm/frameclock.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <limits>

namespace {

// No row is shorter, in the app's lists: what a row of a kind never
// measured stands at.
constexpr int smallestRowHeight = 24;
// The list's height when neither it nor its window has one yet.
constexpr int fallbackListHeight = 1080;

/// A row's height at the list box's width, which is what the list box lays
/// it out at: GTK keeps the measure for that layout.
int naturalHeight(Gtk::Widget& widget, const Gtk::ListBox& box) {
  const int width = box.get_width();
  int minimum = 0, natural = 0, ignored = 0;
  widget.measure(Gtk::Orientation::VERTICAL, width > 0 ? width : -1, minimum, natural, ignored, ignored);
  return std::max(natural, 1);
}

}  // namespace

WindowedList::WindowedList(Gtk::ScrolledWindow& scroller, Gtk::ListBox& box, WindowedRows& rows)
    : scroller_(scroller), box_(box), rows_(rows) {
  box_.set_sort_func([](Gtk::ListBoxRow* a, Gtk::ListBoxRow* b) {
    const int first = static_cast<WindowedRow*>(a)->position;
    const int second = static_cast<WindowedRow*>(b)->position;
    return (first > second) - (first < second);
  });
  box_.set_filter_func([](Gtk::ListBoxRow* row) {
    auto* windowed = static_cast<WindowedRow*>(row);
    return windowed->shown && windowed->inWindow && !windowed->spare;
  });
  scrolled_ = scroller_.get_vadjustment()->signal_value_changed().connect([this] { followScroll(); });
  resized_ = scroller_.get_vadjustment()->signal_changed().connect([this] { followScroll(); });
}

WindowedList::~WindowedList() {
  if (scrollTick_) box_.remove_tick_callback(scrollTick_);
}

void WindowedList::update() {
  findKept();
  show(true);
}

void WindowedList::refill() { show(true); }

void WindowedList::relayout() { show(false); }

void WindowedList::findKept() {
  kept_.clear();
  for (std::size_t index = 0; index < rows_.rowCount(); ++index) {
    if (rows_.row(index).kept) kept_.push_back(index);
  }
}

WindowedRow* WindowedList::widgetOf(const Uuid& key) const {
  auto found = made_.find(key);
  return found == made_.end() ? nullptr : found->second;
}

WindowedRow* WindowedList::widgetAt(std::size_t index) const { return widgetOf(rows_.row(index).key); }

int WindowedList::madeCount() const {
  int made = 0;
  for (const Gtk::Widget* child = box_.get_first_child(); child; child = child->get_next_sibling()) {
    const auto* row = dynamic_cast<const WindowedRow*>(child);
    if (row && row != spacerAbove_ && row != spacerBelow_ && !row->spare) ++made;
  }
  return made;
}

// ---- Heights ------------------------------------------------------------------

int WindowedList::heightOf(std::size_t index) const {
  const WindowedRows::Row& row = rows_.row(index);
  if (!row.shown) return 0;
  if (auto found = heights_.find(row.key); found != heights_.end()) return found->second;
  if (row.kept) {
    if (WindowedRow* widget = widgetOf(row.key)) return naturalHeight(*widget, box_);
  }
  auto guess = guesses_.find(row.heightKind);
  return guess != guesses_.end() ? guess->second : smallestRowHeight;
}

void WindowedList::measure() {
  const std::size_t count = rows_.rowCount();
  tops_.resize(count + 1);
  int top = 0;
  for (std::size_t index = 0; index < count; ++index) {
    tops_[index] = top;
    top += heightOf(index);
  }
  tops_[count] = top;
}

bool WindowedList::noteHeights() {
  bool changed = false;
  for (const auto& [key, widget] : made_) {
    if (!widget->inWindow || !widget->shown) continue;
    const std::optional<std::size_t> at = rows_.indexOf(key);
    if (!at) continue;
    const int height = naturalHeight(*widget, box_);
    int& slot = heights_[key];
    changed |= slot != height;
    slot = height;
    guesses_[rows_.row(*at).heightKind] = height;
  }
  return changed;
}

// ---- The window -----------------------------------------------------------------

std::pair<std::size_t, std::size_t> WindowedList::windowRange() const {
  // The view, and a screenful above and below it: a scroll of less than a
  // screen finds its rows made.
  Glib::RefPtr<const Gtk::Adjustment> adjustment = scroller_.get_vadjustment();
  const int screen = screenHeight();
  const int top = static_cast<int>(adjustment->get_value()) - screen;
  const int bottom = static_cast<int>(adjustment->get_value()) + 2 * screen;
  const std::size_t count = tops_.size() - 1;
  // Row i spans [tops_[i], tops_[i + 1]); the first whose bottom is below
  // `top`, the first whose top is at or below `bottom`.
  auto firstBelow = std::upper_bound(tops_.begin() + 1, tops_.end(), top);
  const auto first = std::min(static_cast<std::size_t>(firstBelow - (tops_.begin() + 1)), count);
  auto pastBottom = std::lower_bound(tops_.begin(), tops_.end() - 1, bottom);
  const auto last = std::min(static_cast<std::size_t>(pastBottom - tops_.begin()), count);
  // Rows of no height right after the window (a hidden section's) hold no
  // place; they are left out.
  return {first, std::max(last, first)};
}

int WindowedList::screenHeight() const {
  // Before the first layout the window's size, or a screen's, stands in for
  // the list's.
  int height = scroller_.get_height();
  if (height <= 0) {
    if (auto* window = dynamic_cast<const Gtk::Window*>(scroller_.get_root())) {
      int width = 0;
      window->get_default_size(width, height);
    }
  }
  return height > 0 ? height : fallbackListHeight;
}

WindowedRow& WindowedList::makeSpacer() {
  auto* spacer = Gtk::make_managed<WindowedRow>();
  spacer->add_css_class("list-spacer");
  spacer->set_can_target(false);
  spacer->set_focusable(false);
  spacer->set_selectable(false);
  spacer->set_activatable(false);
  box_.append(*spacer);
  return *spacer;
}

void WindowedList::show(bool refill) {
  if (!spacerAbove_) spacerAbove_ = &makeSpacer();
  if (!spacerBelow_) spacerBelow_ = &makeSpacer();
  measure();
  window_ = windowRange();
  Placing placing;
  keepMade(refill, placing);
  makeWindowRows(placing);
  followHeights();
  const auto [first, last] = window_;
  spacerAbove_->position = static_cast<int>(2 * first);
  spacerBelow_->position = static_cast<int>(2 * last);
  spacerAbove_->set_size_request(-1, tops_[first]);
  spacerBelow_->set_size_request(-1, tops_.back() - tops_[last]);
  if (placing.moved) box_.invalidate_sort();
  if (placing.shownChanged) box_.invalidate_filter();
  if (placing.moved || placing.shownChanged) moved_.emit();
  placed_.emit();
}

void WindowedList::keepMade(bool refill, Placing& placing) {
  // Rows out of the window are let go, unless kept or held; so are rows
  // gone, and those whose widget cannot show their row now.
  const bool holding = rows_.holding();
  std::vector<Uuid> gone;
  std::vector<std::pair<WindowedRow*, std::size_t>> placed;
  for (const auto& [key, widget] : made_) {
    const std::optional<std::size_t> at = rows_.indexOf(key);
    const bool inWindow = at && *at >= window_.first && *at < window_.second;
    if (!(inWindow || holding || (at && rows_.row(*at).kept))) {
      gone.push_back(key);
      continue;
    }
    if (!at) continue;  // gone from the rows while held: left where it is
    if (refill && !rows_.fill(*widget, *at)) {
      gone.push_back(key);
      continue;
    }
    placed.emplace_back(widget, *at);
  }
  for (const Uuid& key : gone) letGo(key, placing);
  for (const auto& [widget, index] : placed) placeAt(*widget, index, placing);
}

void WindowedList::makeWindowRows(Placing& placing) {
  for (std::size_t index = window_.first; index < window_.second; ++index) {
    if (!rows_.row(index).shown || widgetAt(index)) continue;
    if (WindowedRow* made = makeAt(index)) placeAt(*made, index, placing);
  }
  for (std::size_t index : kept_) {
    WindowedRow* widget = widgetAt(index);
    if (!widget) widget = makeAt(index);
    if (widget) placeAt(*widget, index, placing);
  }
}

WindowedRow* WindowedList::makeAt(std::size_t index) {
  if (WindowedRow* taken = takeSpare(index)) return taken;
  WindowedRow* made = rows_.make(index);
  if (!made) return nullptr;
  made_[rows_.row(index).key] = made;
  if (!made->get_parent()) box_.append(*made);
  return made;
}

void WindowedList::placeAt(WindowedRow& widget, std::size_t index, Placing& placing) {
  const bool shown = rows_.row(index).shown;
  const int position = static_cast<int>(2 * index + 1);
  const bool inWindow = index >= window_.first && index < window_.second;
  placing.moved |= widget.position != position;
  placing.shownChanged |= widget.shown != shown || widget.inWindow != inWindow;
  widget.position = position;
  widget.shown = shown;
  widget.inWindow = inWindow;
}

void WindowedList::letGo(const Uuid& key, Placing& placing) {
  auto found = made_.find(key);
  if (found == made_.end()) return;
  WindowedRow* widget = found->second;
  made_.erase(found);
  // The keys stay in the list, with its scrolled window, while their row
  // is let go: GTK would drop them.
  auto* root = dynamic_cast<Gtk::Window*>(scroller_.get_root());
  Gtk::Widget* focus = root ? root->get_focus() : nullptr;
  if (focus && (focus == widget || focus->is_ancestor(*widget))) scroller_.grab_focus();
  setAside(key, *widget);
  placing.moved = true;
  placing.shownChanged = true;
}

// ---- Widgets set aside ----------------------------------------------------------

std::size_t WindowedList::spareLimit() const {
  // Twice as many rows as the window (a screenful above and below the view)
  // holds at the smallest row height: a switch between two lists of rows
  // that each fill the window finds every widget it showed before, and
  // leaves room for the next.
  return static_cast<std::size_t>(2 * (3 * screenHeight() / smallestRowHeight + 1));
}

void WindowedList::setAside(const Uuid& key, WindowedRow& widget) {
  // Hidden, GTK neither styles nor lays it out; sorted past the spacer
  // below, it stands among no row the user sees.
  widget.spare = true;
  widget.inWindow = false;
  widget.position = std::numeric_limits<int>::max();
  widget.set_visible(false);
  spareAt_[key] = spare_.insert(spare_.end(), {key, &widget});
  while (spare_.size() > spareLimit()) {
    auto [oldestKey, oldest] = spare_.front();
    spareAt_.erase(oldestKey);
    spare_.pop_front();
    box_.remove(*oldest);
  }
}

WindowedRow* WindowedList::takeSpare(std::size_t index) {
  const Uuid& key = rows_.row(index).key;
  auto found = spareAt_.find(key);
  if (found == spareAt_.end()) return nullptr;
  WindowedRow* widget = found->second->second;
  spare_.erase(found->second);
  spareAt_.erase(found);
  widget->spare = false;
  if (!rows_.fill(*widget, index)) {
    box_.remove(*widget);
    return nullptr;
  }
  made_[key] = widget;
  widget->set_visible(true);
  return widget;
}

// ---- Keeping the view ---------------------------------------------------------

WindowedList::Anchor WindowedList::anchor() const {
  const double value = scroller_.get_vadjustment()->get_value();
  // The last row whose top is at or above the view's top.
  auto after = std::upper_bound(tops_.begin(), tops_.end() - 1, static_cast<int>(value));
  const auto index = static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - tops_.begin() - 1, 0));
  return {index, value - tops_[index]};
}

void WindowedList::followHeights() {
  // What the made rows measure now stands for them; the rows in view stay
  // where the user sees them, and so does the whole of the followed row,
  // judged in the view as it was: the row may be the one that grew, at the
  // view's bottom edge, and the view may have become shorter before the
  // rows were measured.
  Glib::RefPtr<const Gtk::Adjustment> adjustment = scroller_.get_vadjustment();
  const Anchor before = anchor();
  const std::optional<std::size_t> followed = rows_.holding() ? std::nullopt : followedInView(followedPage_);
  const bool pageChanged = adjustment->get_page_size() != followedPage_;
  followedPage_ = adjustment->get_page_size();
  const bool heightsChanged = noteHeights();
  if (heightsChanged) {
    measure();
    keepInPlace(before);
  }
  if ((heightsChanged || pageChanged) && followed) scrollToShow(*followed);
}

std::optional<std::size_t> WindowedList::followedInView(double page) const {
  const std::optional<std::size_t> index = rows_.followed();
  if (!index || *index >= rows_.rowCount() || !rows_.row(*index).shown) return std::nullopt;
  const double value = scroller_.get_vadjustment()->get_value();
  if (page <= 0 || tops_[*index] < value || tops_[*index + 1] > value + page) return std::nullopt;
  return index;
}

void WindowedList::scrollToShow(std::size_t index) {
  if (index + 1 >= tops_.size()) return;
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

void WindowedList::keepInPlace(const Anchor& anchor) {
  Glib::RefPtr<Gtk::Adjustment> adjustment = scroller_.get_vadjustment();
  if (anchor.index >= rows_.rowCount()) return;
  const double value = tops_[anchor.index] + anchor.offset;
  if (value == adjustment->get_value()) return;
  // The list is laid out at its new height only in this frame's layout: its
  // range grows now, so the view can go where its rows went.
  const double upper = std::max(adjustment->get_upper(), value + adjustment->get_page_size());
  adjustment->configure(value, adjustment->get_lower(), upper, adjustment->get_step_increment(),
                        adjustment->get_page_increment(), adjustment->get_page_size());
}

void WindowedList::followScroll() {
  // The scrolled window moves its adjustment while it lays itself out, when
  // the list may not change; the rows follow in the next frame's update,
  // before its layout. The rows a screenful beyond the view are there
  // meanwhile.
  if (!rows_.holding()) moved_.emit();
  if (scrollTick_) return;
  scrollTick_ = box_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    scrollTick_ = 0;
    if (windowRange() != window_) {
      show(false);
    } else {
      // A made row may have changed its height with no update (the text
      // size): the list's height moved.
      followHeights();
    }
    return false;
  });
}

// ---- Where rows lie -------------------------------------------------------------

std::optional<WindowedList::Span> WindowedList::laidOut(Gtk::Widget& widget) const {
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
  if (!gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(box_.gobj()), &bounds)) return std::nullopt;
  return Span{bounds.origin.y, bounds.origin.y + bounds.size.height};
}

std::vector<WindowedList::Span> WindowedList::places(std::vector<WindowedRow*>* widgets) const {
  // Rows above the window lie in the spacer above as their heights stand;
  // rows below it follow the spacer below's top the same way.
  const std::size_t count = tops_.size() - 1;
  const auto [first, windowLast] = window_;
  const std::size_t last = std::min(windowLast, count);
  const std::optional<Span> above = spacerAbove_ ? laidOut(*spacerAbove_) : std::nullopt;
  const std::optional<Span> below = spacerBelow_ ? laidOut(*spacerBelow_) : std::nullopt;
  const double aboveTop = above ? above->top : 0;
  const double belowTop = below ? below->top : tops_[last];
  std::vector<Span> spans;
  spans.reserve(count);
  if (widgets) widgets->assign(count, nullptr);
  for (std::size_t index = 0; index < count; ++index) {
    WindowedRow* widget = index < first ? nullptr : widgetAt(index);
    const std::optional<Span> bounds =
        widget && widget->inWindow && widget->get_child_visible() ? laidOut(*widget) : std::nullopt;
    if (bounds) {
      spans.push_back(*bounds);
      if (widgets) (*widgets)[index] = widget;
    } else if (index < first) {
      spans.push_back({aboveTop + tops_[index], aboveTop + tops_[index + 1]});
    } else {
      const double top = belowTop + tops_[index] - tops_[last];
      spans.push_back({top, top + (tops_[index + 1] - tops_[index])});
    }
  }
  return spans;
}
