/*
 * Draws one review row and holds at most one child widget for the kinds that are widgets. bind
 * shows the item's texts through ReviewRowText, makes the child, sets focus, cursor and accessible
 * name, and follows the item's refreshed signal. A header copy of the same file and state skips
 * all of that. Measuring asks the child, or a per-width height cache backed by layoutHeight.
 * Allocation sets layout widths and, for interactive line rows, writes the row's frame into the
 * model's commenting rows. snapshot hands drawing to a ReviewRowPainter. unbind undoes bind in
 * turn: connection, reported frame, gutter input, child.
 */
#include "Views/review/ReviewRowWidget.h"

#include "Reviewing/ReviewTexts.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/Tooltips.h"
#include "Views/review/CommentBoxView.h"
#include "Views/review/CommentEditor.h"
#include "Views/review/ReviewRowSpeech.h"

#include <gtkmm/button.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/snapshot.h>

namespace {

// Gap rows are this fixed pixel height, whatever the gap label's font.
constexpr int gapHeight = 34;

}  // namespace

ReviewRowWidget::ReviewRowWidget(ReviewRowContext& context, bool interactive)
    : Glib::ObjectBase("ReviewRowWidget"), context_(context), interactive_(interactive), text_(context_.textContext()) {
  set_overflow(Gtk::Overflow::HIDDEN);
  // A held child goes in the dispose phase, before GTK checks for any left.
  signal_destroy().connect([this] { unbind(); });
  // Rows that are not interactive get no gutter input, no header click and no tooltip.
  if (!interactive_) return;

  // The gutter's drag declines presses on anything but a line.
  gutterInput_.emplace(*this, context_);
  // A header is one button: a click anywhere on it folds or unfolds its
  // file, every click, as a button's would: a quick second click (unfolding
  // what the first folded) counts as a double click here and must not be
  // lost.
  auto click = Gtk::GestureClick::create();
  // Only the primary button folds. onHeaderClicked ignores rows that are not headers, though every
  // interactive row carries this gesture.
  click->set_button(GDK_BUTTON_PRIMARY);
  click->signal_released().connect([this](int, double, double) { onHeaderClicked(); });
  add_controller(click);

  // A header's tooltip is its file's path; the others hold no "/".
  Tooltips::whenShown(
      *this, [this](int x, bool keyboard) { return tooltipAt(x, keyboard); }, Tooltips::Holds::path);
}

ReviewRowWidget::~ReviewRowWidget() { unbind(); }

std::string ReviewRowWidget::tooltipAt(double x, bool keyboard) const {
  // The gutter spans twice the gutter width (old and new number columns). A keyboard-asked tooltip
  // on a line always gives the gutter help.
  if (kind() == Kind::line && interactive_ && (keyboard || x < 2 * gutter())) {
    return std::string(ReviewTexts::gutterHelp);
  }
  if (kind() != Kind::header) return {};
  const auto [from, to] = badgeSpan();
  // Hits are half-open, so a pointer exactly at `to` falls through to the path.
  if (from < to && x >= from && x < to) return ReviewTexts::commentCount(static_cast<std::size_t>(comments()));
  // The title is cut at its head when the row is narrow: the whole path.
  return item_->path();
}

std::pair<double, double> ReviewRowWidget::badgeSpan() const {
  // No span when the row is not a header or shows no comments, matching the badge, which
  // showHeader leaves empty then.
  if (kind() != Kind::header || comments() <= 0) return {0, 0};
  const auto places = painter().headerPlaces(get_width(), comments());
  // The span ends 6 pixels short of where the counts start. For example, a badge at 300 and counts
  // at 360 give 300..354.
  return {places.badge, places.counts - 6};
}

void ReviewRowWidget::onHeaderClicked() {
  // Clicks may arrive while unbound, for example on a recycled row, and then do nothing.
  if (!item_ || kind() != Kind::header) return;
  const std::string path = item_->path();
  // The fold state lives in the model. The callback only tells the owner which path changed, after
  // the toggle.
  context_.model().toggleFolded(path);
  if (onFolded) onFolded(path);
}

void ReviewRowWidget::updateAccessibleLabel() {
  // An unbound row gets an empty label, so it is reset below.
  const std::string label = item_ ? ReviewRowSpeech::label(*item_, interactive_) : std::string();
  // A recycled row keeps no name from what it showed before.
  if (label.empty()) {
    accessibleLabelReset(*this);
  } else {
    accessibleLabel(*this, label);
  }
  // A listed row also names its list row: its label if it has one, else its spoken text, or empty
  // when unbound.
  if (listed_) accessibleListRow(*this, label.empty() && item_ ? ReviewRowSpeech::spokenText(*item_) : label);
}

void ReviewRowWidget::bind(const Glib::RefPtr<ReviewRowItem>& item) {
  // The pinned header is bound to a fresh copy of the top file's header on
  // every scroll; the same header needs no new layouts.
  if (item_ && item && item_->row.kind == Kind::header && item->row.kind == Kind::header &&
      item_->row.file == item->row.file && item_->row.folded == item->row.folded &&
      item_->row.number == item->row.number && item_->diff == item->diff) {
    item_ = item;
    // Only the signal is moved to the new item. Layouts, sizes and child stay as they are, since
    // they match.
    refreshed_ = item_->refreshed.connect([this] { renumbered(); });
    return;
  }
  // The old item's connection, frame entry and child must go before the new item is set, or its
  // frame would stay in the model.
  unbind();
  item_ = item;
  // item_ must be set before this, since the gutter width and textX used by makeChild's editor
  // margin come from the bound row.
  text_.show(*item_, context_.style());
  makeChild();
  const bool pickable = interactive_ && kind() == Kind::line;
  // Only pickable line rows take focus, so Enter reaches the gutter and other rows are skipped in
  // keyboard navigation.
  set_focusable(pickable);
  const bool pointer = pickable || (interactive_ && kind() == Kind::header);
  // The cursor is set only when it changes, which spares a cursor lookup for every row that is
  // bound.
  if (pointer != pointerCursor_) {
    set_cursor(pointer ? Gdk::Cursor::create("pointer") : Glib::RefPtr<Gdk::Cursor>());
    pointerCursor_ = pointer;
  }
  updateAccessibleLabel();
  refreshed_ = item_->refreshed.connect([this] { renumbered(); });
  // Sizing comes last, after the texts and child it measures are in place.
  updateSize();
}

void ReviewRowWidget::renumbered() {
  // New numbers can change the gutter digits and so the text width, so the texts are laid out
  // again.
  text_.show(*item_, context_.style());
  updateAccessibleLabel();
  // A line's place in the hunk may have moved with it.
  if (interactive_ && kind() == Kind::line) reportFrame();
  updateSize();
}

// New fonts change heights and the gutter width. The editor's start margin follows the new text
// column, and every cached height is dropped before the full resize.
void ReviewRowWidget::restyle() {
  if (!item_) return;
  text_.show(*item_, context_.style());
  if (childIsEditor_ && child_ != nullptr) child_->set_margin_start(static_cast<int>(textX()));
  sizes_.forget();
  queue_resize();
}

void ReviewRowWidget::updateSize() {
  // With no child and the cached sizes still holding for the new content, only a new allocation is
  // queued, which resets layout widths and reports the frame. Otherwise the row is measured again.
  if (child_ == nullptr && sizes_.stillHold(acrossSize(), [this](int width) { return layoutHeight(width); })) {
    queue_allocate();
    return;
  }
  sizes_.forget();
  queue_resize();
}

void ReviewRowWidget::unbind() {
  // Disconnecting first keeps a late refresh from showing an item that is being let go.
  refreshed_.disconnect();
  if (reported_) {
    // Removes this row's frame from the model, so a recycled row leaves no stale hit area for
    // comments.
    context_.model().commenting.rows.erase(*reported_);
    reported_.reset();
  }
  if (gutterInput_) gutterInput_->cancel();
  dropChild();
  item_.reset();
}

const DiffLine* ReviewRowWidget::line() const { return item_ ? item_->row.diffLine : nullptr; }

// Unbound rows fall back to a three-digit gutter.
double ReviewRowWidget::gutter() const { return context_.style().gutterWidth(item_ ? item_->row.gutterDigits : 3); }

ReviewRowPainter ReviewRowWidget::painter() const { return {context_.style(), text_, gutter(), interactive_}; }

std::string ReviewRowWidget::shownText() const { return text_.main()->get_text(); }

int ReviewRowWidget::textHeight() const { return ReviewRowPainter::pixelHeight(text_.main()); }

// Drawn kinds return without a child. A widget kind gets its own child, except the editor: there
// is one editor in the context, lent to whichever row asks last.
void ReviewRowWidget::makeChild() {
  const ReviewRow& row = item_->row;
  switch (row.kind) {
    case Kind::show: {
      auto* button = Gtk::make_managed<Gtk::Button>(ReviewTexts::showButton(row.number.value_or(0)));
      button->set_halign(Gtk::Align::START);
      button->set_margin(12);
      const std::string path = item_->path();
      // The path is copied into the handler so the button still names its file after the row is
      // rebound.
      button->signal_clicked().connect([this, path] { context_.model().showLarge(path); });
      child_ = button;
      break;
    }
    case Kind::box:
    case Kind::draftBox:
      child_ = Gtk::make_managed<CommentBoxView>(context_, *item_);
      break;
    case Kind::editor: {
      CommentEditor& editor = context_.editor();
      // The editor is taken from any row that held it before, then placed at this row's text
      // column.
      editor.detach();
      editor.set_margin_start(static_cast<int>(textX()));
      editor.set_margin_end(6);
      editor.set_margin_top(6);
      editor.set_margin_bottom(6);
      child_ = &editor;
      childIsEditor_ = true;
      break;
    }
    default:
      return;
  }
  child_->set_parent(*this);
}

void ReviewRowWidget::dropChild() {
  // With no child there is nothing to drop.
  if (child_ == nullptr) return;
  // The editor is the view's: hand it back only if no other row took it.
  if (!childIsEditor_ || holdsChild()) child_->unparent();
  // Both fields are cleared either way, so a later holdsChild or restyle no longer treats the lent
  // editor as this row's.
  child_ = nullptr;
  childIsEditor_ = false;
}

// Height depends on width because line and note text wraps.
Gtk::SizeRequestMode ReviewRowWidget::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void ReviewRowWidget::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  minimum = natural = 0;
  // Sizes measured from a child, or with no item, are not the cached drawn heights, so the cache
  // is marked unknown.
  if (!item_ || holdsChild()) sizes_.markUnknown();
  if (!item_) return;
  if (holdsChild()) {
    // A row holding a child measures exactly as its child, with no baseline.
    child_->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    minimumBaseline = naturalBaseline = -1;
    return;
  }
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    // A line row needs at least the text column's start plus four digit widths. Other kinds ask
    // for no width.
    minimum = natural = acrossSize();
    sizes_.keepAcross(minimum);
    return;
  }
  // An unknown width (forSize 0 or less) is measured as 600 pixels.
  minimum = natural = heightFor(forSize > 0 ? forSize : 600);
}

int ReviewRowWidget::acrossSize() const {
  return kind() == Kind::line ? static_cast<int>(textX() + context_.style().digitWidth * 4) : 0;
}

int ReviewRowWidget::heightFor(int width) const {
  return sizes_.heightFor(width, [this](int at) { return layoutHeight(at); });
}

int ReviewRowWidget::layoutHeight(int width) const {
  const auto& main = text_.main();
  switch (kind()) {
    // This sets the layout's width inside a const call; text_ is mutable for this reason.
    case Kind::line:
      // Shaping is the costly part of a row: a plain line that fits is one
      // line high without it.
      if (painter().plainAt(width)) return context_.style().glyphs->lineHeight();
      main->set_width(ReviewRowPainter::textLayoutWidth(width, gutter()));
      return ReviewRowPainter::pixelHeight(main);
    case Kind::gap:
      return gapHeight;
    case Kind::header:
    case Kind::heading:
      // Headers and headings add 14 pixels of padding to their text height.
      return ReviewRowPainter::pixelHeight(main) + 14;
    case Kind::note:
      // Notes keep 24 pixels of padding across, with at least one pixel of text width. The same 24
      // is added back to the height below.
      main->set_width(std::max(1, width - 24) * PANGO_SCALE);
      return ReviewRowPainter::pixelHeight(main) + 24;
    case Kind::spacer:
      // A spacer's number is its height in pixels, 0 when absent.
      return static_cast<int>(item_->row.number.value_or(0));
    default:
      return 0;
  }
}

void ReviewRowWidget::size_allocate_vfunc(int width, int height, int baseline) {
  // The child, if still this row's, takes the whole row.
  if (holdsChild()) child_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
  if (kind() == Kind::line) {
    // The layout width is set again at the real width, since measuring may have left it at another
    // one.
    text_.main()->set_width(ReviewRowPainter::textLayoutWidth(width, gutter()));
    // The frame is reported on every allocation because scrolling and relayout move the row in
    // content coordinates.
    reportFrame();
  } else if (kind() == Kind::note) {
    text_.main()->set_width(std::max(1, width - 24) * PANGO_SCALE);
  }
}

// Frames are keyed by path, hunk and line. When the row now shows another line, the old key is
// erased so the model keeps one entry per row.
void ReviewRowWidget::reportFrame() {
  if (!interactive_ || !item_ || kind() != Kind::line) return;
  RowRef ref{item_->path(), item_->row.hunk, item_->row.line};
  if (reported_ && !(*reported_ == ref)) context_.model().commenting.rows.erase(*reported_);
  // The top is the row's own y 0 mapped into pane content coordinates; the bottom adds the
  // allocated height.
  const double top = context_.contentY(*this, 0);
  context_.model().commenting.rows[ref] = RowFrame{top, top + get_height()};
  reported_ = std::move(ref);
}

void ReviewRowWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (!item_) return;
  const int width = get_width();
  const int height = get_height();
  switch (kind()) {
    case Kind::line: {
      // The pick is asked of the model only for interactive rows. Other rows always draw lines
      // unpicked.
      const bool picked = interactive_ && context_.model().isPicked(*line(), item_->path());
      painter().drawLine(snapshot, width, height, *line(), picked);
      break;
    }
    case Kind::gap:
      painter().drawGap(snapshot, width, height);
      break;
    case Kind::header:
      painter().drawHeader(snapshot, width, height, item_->row.folded, comments());
      break;
    case Kind::note:
      // Notes and headings both draw through drawAside, with 12 and 10 as its argument.
      painter().drawAside(snapshot, 12);
      break;
    case Kind::heading:
      painter().drawAside(snapshot, 10);
      break;
    default:
      // Kinds that have a widget draw only that widget, and only while it is still this row's.
      if (holdsChild()) snapshot_child(*child_, snapshot);
      break;
  }
}
