#include "Views/review/ReviewRowWidget.h"

#include "Reviewing/DisplayText.h"
#include "Reviewing/ReviewTexts.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/SnapshotText.h"
#include "Views/kit/Tooltips.h"
#include "Views/review/CommentBoxView.h"
#include "Views/review/CommentEditor.h"

#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/snapshot.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr double gapHeight = 34;
constexpr double zigzagStep = 12;

void fill(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Gdk::RGBA& colour, double x, double y, double w,
          double h) {
  graphene_rect_t rect =
      GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
  snapshot->append_color(colour, &rect);
}

Gdk::RGBA withAlpha(Gdk::RGBA colour, double alpha) {
  colour.set_alpha(colour.get_alpha() * alpha);
  return colour;
}

// Text, never markup: whatever git or a user wrote shows as it is.
void setPlain(const Glib::RefPtr<Pango::Layout>& layout, const std::string& text) {
  layout->set_single_paragraph_mode(true);
  layout->set_text(text);
}

Pango::AttrList countColours(const std::string& added, const std::string& removed, const ReviewRowStyle& style) {
  Pango::AttrList attributes;
  auto green = Pango::Attribute::create_attr_foreground(static_cast<guint16>(style.open.get_red_u()),
                                                        static_cast<guint16>(style.open.get_green_u()),
                                                        static_cast<guint16>(style.open.get_blue_u()));
  green.set_start_index(0);
  green.set_end_index(static_cast<unsigned>(added.size()));
  attributes.insert(green);
  auto red = Pango::Attribute::create_attr_foreground(static_cast<guint16>(style.closed.get_red_u()),
                                                      static_cast<guint16>(style.closed.get_green_u()),
                                                      static_cast<guint16>(style.closed.get_blue_u()));
  red.set_start_index(static_cast<unsigned>(added.size() + 1));
  red.set_end_index(static_cast<unsigned>(added.size() + 1 + removed.size()));
  attributes.insert(red);
  auto digits = Pango::Attribute::create_attr_font_features("tnum");
  attributes.insert(digits);
  return attributes;
}

}  // namespace

ReviewRowWidget::ReviewRowWidget(ReviewRowContext& context, bool interactive)
    : Glib::ObjectBase("ReviewRowWidget"), context_(context), interactive_(interactive) {
  set_overflow(Gtk::Overflow::HIDDEN);
  main_ = Pango::Layout::create(context_.textContext());
  old_ = Pango::Layout::create(context_.textContext());
  new_ = Pango::Layout::create(context_.textContext());
  badge_ = Pango::Layout::create(context_.textContext());
  // A held child goes in the dispose phase, before GTK checks for any left.
  signal_destroy().connect([this] { unbind(); });
  if (!interactive_) return;

  drag_ = Gtk::GestureDrag::create();
  drag_->set_button(GDK_BUTTON_PRIMARY);
  drag_->signal_drag_begin().connect([this](double x, double y) { onDragBegin(x, y); });
  drag_->signal_drag_update().connect([this](double dx, double dy) { onDragUpdate(dx, dy); });
  drag_->signal_drag_end().connect([this](double dx, double dy) { onDragEnd(dx, dy); });
  add_controller(drag_);

  // A header is one button: a click anywhere on it folds or unfolds its
  // file, every click, as a button's would: a quick second click (unfolding
  // what the first folded) counts as a double click here and must not be
  // lost. The drag above declines presses on anything but a line.
  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_PRIMARY);
  click->signal_released().connect([this](int, double, double) { onHeaderClicked(); });
  add_controller(click);

  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect([this](guint key, guint, Gdk::ModifierType) { return onKey(key); }, false);
  add_controller(keys);

  Tooltips::whenShown(*this, [this](int x, bool keyboard) { return tooltipAt(x, keyboard); });
}

std::string ReviewRowWidget::tooltipAt(double x, bool keyboard) const {
  if (kind() == Kind::line && interactive_ && (keyboard || x < 2 * gutter())) {
    return std::string(ReviewTexts::gutterHelp);
  }
  if (kind() != Kind::header) return {};
  const auto [from, to] = badgeSpan();
  if (from < to && x >= from && x < to) {
    return ReviewTexts::commentCount(static_cast<std::size_t>(item_->row.number.value_or(0)));
  }
  // The title is cut at its head when the row is narrow: the whole path.
  return item_->path();
}

std::pair<double, double> ReviewRowWidget::badgeSpan() const {
  if (kind() != Kind::header || item_->row.number.value_or(0) <= 0) return {0, 0};
  const HeaderPlaces places = headerPlaces(get_width());
  return {places.badge, places.counts - 6};
}

void ReviewRowWidget::onHeaderClicked() {
  if (!item_ || kind() != Kind::header) return;
  const std::string path = item_->path();
  context_.model().toggleFolded(path);
  if (onFolded) onFolded(path);
}

void ReviewRowWidget::updateAccessibleLabel() {
  std::string label;
  switch (kind()) {
    case Kind::line:
      if (interactive_) label = ReviewTexts::commentOnLine(*line());
      break;
    case Kind::gap:
      // The label alone: the ellipsis before it is drawing.
      label = ReviewTexts::gapLabel(item_->row.number);
      break;
    case Kind::header:
      label = ReviewTexts::headerTitle(*item_->file());
      break;
    default:
      break;
  }
  // A recycled row keeps no name from what it showed before.
  if (label.empty()) {
    gtk_accessible_reset_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL);
  } else {
    accessibleLabel(*this, label);
  }
  if (listed_) accessibleListRow(*this, label.empty() ? spokenText() : label);
}

std::string ReviewRowWidget::spokenText() const {
  if (!item_) return {};
  const RowExtra& extra = item_->extra;
  switch (kind()) {
    case Kind::line:
      return DisplayText::shown(line()->text);
    case Kind::note:
      return extra.text;
    case Kind::show:
      return item_->row.number ? ReviewTexts::showButton(*item_->row.number) : std::string();
    case Kind::heading:
      return std::string(ReviewTexts::lineChanged);
    case Kind::box:
      return extra.comment ? DisplayText::shown(extra.comment->text) : extra.text;
    case Kind::draftBox:
    case Kind::editor:
      return "New comment";
    default:
      return {};
  }
}

ReviewRowWidget::~ReviewRowWidget() { unbind(); }

void ReviewRowWidget::bind(const Glib::RefPtr<ReviewRowItem>& item) {
  // The pinned header is bound to a fresh copy of the top file's header on
  // every scroll; the same header needs no new layouts.
  if (item_ && item && item_->row.kind == Kind::header && item->row.kind == Kind::header &&
      item_->row.file == item->row.file && item_->row.folded == item->row.folded &&
      item_->row.number == item->row.number && item_->diff == item->diff) {
    item_ = item;
    refreshed_ = item_->refreshed.connect([this] { renumbered(); });
    return;
  }
  unbind();
  item_ = item;
  makeLayouts();
  makeChild();
  const bool pickable = interactive_ && kind() == Kind::line;
  set_focusable(pickable);
  const bool pointer = pickable || (interactive_ && kind() == Kind::header);
  if (pointer != pointerCursor_) {
    set_cursor(pointer ? Gdk::Cursor::create("pointer") : Glib::RefPtr<Gdk::Cursor>());
    pointerCursor_ = pointer;
  }
  updateAccessibleLabel();
  refreshed_ = item_->refreshed.connect([this] { renumbered(); });
  updateSize();
}

void ReviewRowWidget::renumbered() {
  makeLayouts();
  updateAccessibleLabel();
  // A line's place in the hunk may have moved with it.
  if (interactive_ && kind() == Kind::line) reportFrame();
  updateSize();
}

void ReviewRowWidget::restyle() {
  if (!item_) return;
  makeLayouts();
  if (childIsEditor_ && child_ != nullptr) child_->set_margin_start(static_cast<int>(textX()));
  forgetSizes();
  queue_resize();
}

void ReviewRowWidget::updateSize() {
  bool same = !sizesUnknown_ && child_ == nullptr && (knownCount_ > 0 || knownAcross_);
  if (same && knownAcross_) same = *knownAcross_ == acrossSize();
  for (std::size_t i = 0; same && i < knownCount_; ++i) {
    same = layoutHeight(knownHeights_[i].width) == knownHeights_[i].height;
  }
  if (same) {
    queue_allocate();
    return;
  }
  forgetSizes();
  queue_resize();
}

void ReviewRowWidget::forgetSizes() {
  knownCount_ = 0;
  knownAcross_.reset();
  sizesUnknown_ = false;
}

void ReviewRowWidget::unbind() {
  refreshed_.disconnect();
  if (reported_) {
    context_.model().commenting.rows.erase(*reported_);
    reported_.reset();
  }
  dragging_ = false;
  dropChild();
  item_.reset();
}

const DiffLine* ReviewRowWidget::line() const { return item_ ? item_->row.diffLine : nullptr; }

double ReviewRowWidget::gutter() const { return context_.style().gutterWidth(item_ ? item_->row.gutterDigits : 3); }

std::string ReviewRowWidget::shownText() const { return main_->get_text(); }

int ReviewRowWidget::textHeight() const {
  int w = 0;
  int h = 0;
  main_->get_pixel_size(w, h);
  return h;
}

void ReviewRowWidget::makeLayouts() {
  plainColumns_ = -1;
  plainText_.clear();
  textGlyphs_.reset();
  oldGlyphs_.reset();
  newGlyphs_.reset();
  const ReviewRowStyle& style = context_.style();
  const ReviewRow& row = item_->row;
  Pango::AttrList none;
  for (const auto& layout : {main_, old_, new_}) layout->set_attributes(none);
  main_->set_ellipsize(Pango::EllipsizeMode::NONE);
  main_->set_width(-1);
  switch (row.kind) {
    case Kind::line: {
      main_->set_font_description(style.mono);
      main_->set_wrap(Pango::WrapMode::WORD_CHAR);
      const char marker = line()->kind == DiffLine::Kind::added     ? '+'
                          : line()->kind == DiffLine::Kind::removed ? '-'
                                                                    : ' ';
      const std::string text = marker + DisplayText::shown(line()->text, {true, false});
      if (style.glyphs) {
        if (const auto columns = style.glyphs->columns(text)) {
          plainColumns_ = *columns;
          plainText_ = text;
        }
      }
      setPlain(main_, text);
      old_->set_font_description(style.mono);
      new_->set_font_description(style.mono);
      setPlain(old_, line()->oldNumber ? std::to_string(*line()->oldNumber) : "");
      setPlain(new_, line()->newNumber ? std::to_string(*line()->newNumber) : "");
      break;
    }
    case Kind::gap:
      main_->set_font_description(style.ui(11));
      setPlain(main_, "\u22EF  " + ReviewTexts::gapLabel(row.number));
      break;
    case Kind::header: {
      const DiffFile* file = item_->file();
      main_->set_font_description(style.ui(13, Pango::Weight::SEMIBOLD));
      main_->set_ellipsize(Pango::EllipsizeMode::START);
      setPlain(main_, DisplayText::shown(ReviewTexts::headerTitle(*file)));
      old_->set_font_description(style.ui(13));
      setPlain(old_, ReviewTexts::statusTag(*file));
      const ReviewFileInfo& info = item_->diff.info()[row.file];
      const std::string added = ReviewTexts::added(info.added);
      const std::string removed = ReviewTexts::removed(info.removed);
      new_->set_font_description(style.ui(13));
      setPlain(new_, added + " " + removed);
      Pango::AttrList colours = countColours(added, removed, style);
      new_->set_attributes(colours);
      badge_->set_font_description(style.ui(13));
      const std::int64_t comments = row.number.value_or(0);
      setPlain(badge_, comments > 0 ? "\u2709 " + std::to_string(comments) : std::string());
      break;
    }
    case Kind::note:
      main_->set_font_description(style.ui(12));
      main_->set_wrap(Pango::WrapMode::WORD_CHAR);
      setPlain(main_, item_->extra.text);
      break;
    case Kind::heading:
      main_->set_font_description(style.ui(12, Pango::Weight::SEMIBOLD));
      setPlain(main_, std::string(ReviewTexts::lineChanged));
      break;
    default:
      setPlain(main_, "");
      break;
  }
}

void ReviewRowWidget::makeChild() {
  const ReviewRow& row = item_->row;
  switch (row.kind) {
    case Kind::show: {
      auto* button = Gtk::make_managed<Gtk::Button>(ReviewTexts::showButton(row.number.value_or(0)));
      button->set_halign(Gtk::Align::START);
      button->set_margin(12);
      const std::string path = item_->path();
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
  if (child_ == nullptr) return;
  if (childIsEditor_) {
    // The editor is the view's: hand it back only if no other row took it.
    if (child_->get_parent() == this) child_->unparent();
  } else {
    child_->unparent();
  }
  child_ = nullptr;
  childIsEditor_ = false;
}

Gtk::SizeRequestMode ReviewRowWidget::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void ReviewRowWidget::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  minimum = natural = 0;
  if (!item_ || (child_ != nullptr && child_->get_parent() == this)) sizesUnknown_ = true;
  if (!item_) return;
  if (child_ != nullptr && child_->get_parent() == this) {
    child_->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    minimumBaseline = naturalBaseline = -1;
    return;
  }
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    minimum = natural = acrossSize();
    knownAcross_ = minimum;
    return;
  }
  minimum = natural = heightFor(forSize > 0 ? forSize : 600);
}

int ReviewRowWidget::acrossSize() const {
  return kind() == Kind::line ? static_cast<int>(textX() + context_.style().digitWidth * 4) : 0;
}

int ReviewRowWidget::heightFor(int width) const {
  for (std::size_t i = 0; i < knownCount_; ++i) {
    if (knownHeights_[i].width == width) return knownHeights_[i].height;
  }
  const int height = layoutHeight(width);
  if (knownCount_ < knownHeights_.size()) {
    knownHeights_[knownCount_++] = {width, height};
  } else {
    sizesUnknown_ = true;
  }
  return height;
}

bool ReviewRowWidget::plainAt(int width) const {
  if (plainColumns_ < 0 || !context_.style().glyphs) return false;
  return static_cast<std::int64_t>(plainColumns_) * context_.style().glyphs->advance() <= textLayoutWidth(width);
}

int ReviewRowWidget::textLayoutWidth(int width) const {
  return static_cast<int>(std::max(1.0, width - textX()) * PANGO_SCALE);
}

int ReviewRowWidget::layoutHeight(int width) const {
  int w = 0;
  int h = 0;
  switch (kind()) {
    case Kind::line:
      // Shaping is the costly part of a row: a plain line that fits is one
      // line high without it.
      if (plainAt(width)) return context_.style().glyphs->lineHeight();
      main_->set_width(textLayoutWidth(width));
      main_->get_pixel_size(w, h);
      return h;
    case Kind::gap:
      return static_cast<int>(gapHeight);
    case Kind::header:
    case Kind::heading:
      main_->get_pixel_size(w, h);
      return h + 14;
    case Kind::note:
      main_->set_width(std::max(1, width - 24) * PANGO_SCALE);
      main_->get_pixel_size(w, h);
      return h + 24;
    case Kind::spacer:
      return static_cast<int>(item_->row.number.value_or(0));
    default:
      return 0;
  }
}

void ReviewRowWidget::size_allocate_vfunc(int width, int height, int baseline) {
  if (child_ != nullptr && child_->get_parent() == this) {
    child_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
  }
  if (kind() == Kind::line) {
    main_->set_width(textLayoutWidth(width));
    reportFrame();
  } else if (kind() == Kind::note) {
    main_->set_width(std::max(1, width - 24) * PANGO_SCALE);
  }
}

void ReviewRowWidget::reportFrame() {
  if (!interactive_ || !item_ || kind() != Kind::line) return;
  RowRef ref{item_->path(), item_->row.hunk, item_->row.line};
  if (reported_ && !(*reported_ == ref)) context_.model().commenting.rows.erase(*reported_);
  const double top = context_.contentY(*this, 0);
  context_.model().commenting.rows[ref] = RowFrame{top, top + get_height()};
  reported_ = std::move(ref);
}

void ReviewRowWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (!item_) return;
  const int width = get_width();
  const int height = get_height();
  switch (kind()) {
    case Kind::line:
      drawLine(snapshot, width, height);
      break;
    case Kind::gap:
      drawGap(snapshot, width, height);
      break;
    case Kind::header:
      drawHeader(snapshot, width, height);
      break;
    case Kind::note:
      SnapshotText::drawAt(snapshot, main_, context_.style().secondary, 12, 12);
      break;
    case Kind::heading:
      SnapshotText::drawAt(snapshot, main_, context_.style().secondary, 10, 10);
      break;
    default:
      if (child_ != nullptr && child_->get_parent() == this) snapshot_child(*child_, snapshot);
      break;
  }
}

void ReviewRowWidget::drawLine(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height) {
  const ReviewRowStyle& style = context_.style();
  const DiffLine& shown = *line();
  if (interactive_ && context_.model().isPicked(shown, item_->path())) {
    fill(snapshot, withAlpha(style.accent, 0.3), 0, 0, width, height);
  } else if (shown.kind == DiffLine::Kind::added) {
    fill(snapshot, style.addedBackground, 0, 0, width, height);
  } else if (shown.kind == DiffLine::Kind::removed) {
    fill(snapshot, style.removedBackground, 0, 0, width, height);
  }
  if (plainAt(width)) {
    drawPlainLine(snapshot);
    return;
  }
  const double g = gutter();
  int w = 0;
  int h = 0;
  old_->get_pixel_size(w, h);
  SnapshotText::drawAt(snapshot, old_, style.secondary, g - 4 - w, 0);
  new_->get_pixel_size(w, h);
  SnapshotText::drawAt(snapshot, new_, style.secondary, 2 * g - 4 - w, 0);
  SnapshotText::drawAt(snapshot, main_, style.text, textX(), 0);
}

void ReviewRowWidget::drawPlainLine(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const ReviewRowStyle& style = context_.style();
  const MonoGlyphs& glyphs = *style.glyphs;
  if (!textGlyphs_) {
    const DiffLine& shown = *line();
    textGlyphs_ = glyphs.glyphs(plainText_);
    oldGlyphs_ = glyphs.glyphs(shown.oldNumber ? std::to_string(*shown.oldNumber) : "");
    newGlyphs_ = glyphs.glyphs(shown.newNumber ? std::to_string(*shown.newNumber) : "");
  }
  // Numbers end 4 px before each gutter column's edge, as in drawLine.
  const double g = gutter();
  const auto width = [&](const MonoGlyphs::Glyphs& run) {
    return static_cast<double>(run->num_glyphs) * glyphs.advance() / PANGO_SCALE;
  };
  glyphs.draw(snapshot, *oldGlyphs_, style.secondary, g - 4 - width(oldGlyphs_), 0);
  glyphs.draw(snapshot, *newGlyphs_, style.secondary, 2 * g - 4 - width(newGlyphs_), 0);
  glyphs.draw(snapshot, *textGlyphs_, style.text, textX(), 0);
}

void ReviewRowWidget::drawGap(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height) {
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  auto cairo = snapshot->append_cairo(&bounds);
  std::vector<std::pair<double, double>> top;
  std::vector<std::pair<double, double>> bottom;
  for (double x = 0; x <= width + zigzagStep; x += zigzagStep) {
    top.emplace_back(x, 4);
    top.emplace_back(x + 6, 0);
    bottom.emplace_back(x, height - 4);
    bottom.emplace_back(x + 6, height);
  }
  if (!top.empty()) {
    cairo->move_to(top.front().first, top.front().second);
    for (const auto& [x, y] : top) cairo->line_to(x, y);
    for (auto at = bottom.rbegin(); at != bottom.rend(); ++at) cairo->line_to(at->first, at->second);
    cairo->close_path();
    cairo->set_source_rgba(0.6, 0.6, 0.6, 0.10);
    cairo->fill();
    cairo->set_line_width(1);
    cairo->set_source_rgba(0.65, 0.65, 0.65, 0.30);
    for (const auto* points : {&top, &bottom}) {
      cairo->move_to(points->front().first, points->front().second);
      for (const auto& [x, y] : *points) cairo->line_to(x, y);
      cairo->stroke();
    }
  }
  int w = 0;
  int h = 0;
  main_->get_pixel_size(w, h);
  SnapshotText::drawAt(snapshot, main_, context_.style().secondary, (width - w) / 2.0, (height - h) / 2.0);
}

void ReviewRowWidget::drawHeader(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height) {
  const ReviewRowStyle& style = context_.style();
  fill(snapshot, style.headerBackground, 0, 0, width, height);
  fill(snapshot, style.separator, 0, height - 1, width, 1);
  if (interactive_) {
    // The chevron: right when folded, down when open.
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(10, 0, 12, static_cast<float>(height));
    auto cairo = snapshot->append_cairo(&bounds);
    const double cy = height / 2.0;
    cairo->set_source_rgba(style.secondary.get_red(), style.secondary.get_green(), style.secondary.get_blue(),
                           style.secondary.get_alpha());
    cairo->set_line_width(1.5);
    if (item_->row.folded) {
      cairo->move_to(13, cy - 4);
      cairo->line_to(17, cy);
      cairo->line_to(13, cy + 4);
    } else {
      cairo->move_to(12, cy - 2);
      cairo->line_to(16, cy + 2);
      cairo->line_to(20, cy - 2);
    }
    cairo->stroke();
  }
  const HeaderPlaces places = headerPlaces(width);
  int w = 0;
  int h = 0;
  new_->get_pixel_size(w, h);
  SnapshotText::drawAt(snapshot, new_, style.text, places.counts, (height - h) / 2.0);
  if (places.badge < places.counts) {
    badge_->get_pixel_size(w, h);
    SnapshotText::drawAt(snapshot, badge_, style.draft, places.badge, (height - h) / 2.0);
  }
  int tagWidth = 0;
  old_->get_pixel_size(tagWidth, h);
  main_->set_width(static_cast<int>(places.titleRoom * PANGO_SCALE));
  int titleWidth = 0;
  int titleHeight = 0;
  main_->get_pixel_size(titleWidth, titleHeight);
  SnapshotText::drawAt(snapshot, main_, style.text, places.title, (height - titleHeight) / 2.0);
  if (tagWidth > 0)
    SnapshotText::drawAt(snapshot, old_, style.secondary, places.title + titleWidth + 6, (height - h) / 2.0);
}

ReviewRowWidget::HeaderPlaces ReviewRowWidget::headerPlaces(int width) const {
  HeaderPlaces places;
  places.title = interactive_ ? 28 : 10;
  int w = 0;
  int h = 0;
  new_->get_pixel_size(w, h);
  places.counts = width - 10 - w;
  places.badge = places.counts;
  if (item_->row.number.value_or(0) > 0) {
    badge_->get_pixel_size(w, h);
    places.badge = places.counts - 6 - w;
  }
  int tagWidth = 0;
  old_->get_pixel_size(tagWidth, h);
  places.titleRoom = std::max(20.0, places.badge - 8 - places.title - (tagWidth > 0 ? tagWidth + 6 : 0));
  return places;
}

void ReviewRowWidget::onDragBegin(double x, double y) {
  if (!item_ || kind() != Kind::line || x >= 2 * gutter()) {
    drag_->set_state(Gtk::EventSequenceState::DENIED);
    return;
  }
  dragging_ = true;
  dragStartY_ = y;
  shift_ = (drag_->get_current_event_state() & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
  grab_focus();
  gutterEvent(GutterEvent::press());
}

void ReviewRowWidget::onDragUpdate(double dx, double dy) {
  if (!dragging_) return;
  if (dx == 0 && dy == 0) {
    gutterEvent(GutterEvent::press());
    return;
  }
  gutterEvent(GutterEvent::move(context_.contentY(*this, dragStartY_ + dy)));
}

void ReviewRowWidget::onDragEnd(double, double) {
  if (!dragging_) return;
  dragging_ = false;
  gutterEvent(GutterEvent::release());
}

bool ReviewRowWidget::onKey(guint key) {
  if (!item_ || kind() != Kind::line) return false;
  if (key != GDK_KEY_Return && key != GDK_KEY_KP_Enter && key != GDK_KEY_space) return false;
  shift_ = false;
  gutterEvent(GutterEvent::press());
  gutterEvent(GutterEvent::release());
  return true;
}

void ReviewRowWidget::gutterEvent(GutterEvent event) {
  // The model's diff may be newer than this row's: find the file by path.
  ReviewModel& model = context_.model();
  if (!model.diff()) return;
  const auto& files = model.diff()->files;
  const std::string path = item_->path();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].path != path) continue;
    model.gutter(event, i, item_->row.hunk, item_->row.line, shift_);
    return;
  }
}
