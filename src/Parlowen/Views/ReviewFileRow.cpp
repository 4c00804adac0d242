#include "Views/ReviewFileRow.h"

#include "Review/DisplayText.h"
#include "Review/ReviewTexts.h"
#include "Views/TextScale.h"
#include "Views/Tooltips.h"

#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/tooltip.h>

#include <cmath>

namespace {

// The gap between the name, the badge, each count and the tick.
constexpr int spacing = 6;

void drawAt(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Glib::RefPtr<Pango::Layout>& layout,
            const Gdk::RGBA& colour, double x, double y) {
  snapshot->save();
  graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  gtk_snapshot_translate(snapshot->gobj(), &point);
  snapshot->append_layout(layout, colour);
  snapshot->restore();
}

// Counts line up in columns down the list.
void tabularDigits(const Glib::RefPtr<Pango::Layout>& layout) {
  Pango::AttrList attributes;
  auto digits = Pango::Attribute::create_attr_font_features("tnum");
  attributes.insert(digits);
  layout->set_attributes(attributes);
}

}  // namespace

ReviewFileRow::ReviewFileRow(ReviewRowContext& context) : Glib::ObjectBase("ReviewFileRow"), context_(context) {
  // Read by a screen reader as one thing, its label naming the file and
  // its counts, with the tick inside it.
  g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr);
  // The layouts take the font of the row's own style, which follows the
  // interface text scale.
  scaledFont(*this, 12);
  name_ = create_pango_layout("");
  name_->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  name_->set_single_paragraph_mode(true);
  badge_ = create_pango_layout("");
  added_ = create_pango_layout("");
  removed_ = create_pango_layout("");
  tabularDigits(added_);
  tabularDigits(removed_);
  ellipsis_ = create_pango_layout("\u2026");

  set_has_tooltip(true);
  signal_query_tooltip().connect(
      [this](int x, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        const std::string text = tooltipAt(x);
        if (text.empty()) return false;
        tooltip->set_text(text);
        return true;
      },
      false);

  tick_ = Gtk::make_managed<Gtk::Button>();
  tick_->add_css_class("flat");
  Tooltips::whenShown(*tick_, [this] {
    return std::string(read_.value_or(false) ? "Read; unticks itself when the file changes again" : "Mark as read");
  });
  tick_->signal_clicked().connect([this] { context_.model().toggleRead(file_); });
  tick_->set_parent(*this);
  // The tick goes in the dispose phase, before GTK checks for any left.
  signal_destroy().connect([this] {
    if (tick_ != nullptr) tick_->unparent();
    tick_ = nullptr;
  });
}

ReviewFileRow::~ReviewFileRow() {
  if (tick_ != nullptr) tick_->unparent();
}

void ReviewFileRow::show(std::size_t file) {
  ReviewModel& model = context_.model();
  file_ = file;
  const ReviewFileInfo& info = model.info(file);
  path_ = model.diff()->files[file].path;
  comments_ = model.commentCount(path_);
  changed_ = false;
  // Text, never markup: whatever git or a user wrote shows as it is.
  setShown(name_, DisplayText::shown(path_.substr(path_.rfind('/') + 1)));
  setShown(badge_, comments_ > 0 ? "\u2709 " + std::to_string(comments_) : std::string());
  setShown(added_, ReviewTexts::added(info.added));
  setShown(removed_, ReviewTexts::removed(info.removed));
  if (changed_) {
    queue_resize();
    // Each label set tells assistive technologies: only when it differs.
    std::string spoken = name_->get_text();
    if (comments_ > 0) spoken += ", " + ReviewTexts::commentCount(comments_);
    spoken += ", " + added_->get_text() + ", " + removed_->get_text();
    if (spoken != spoken_) {
      spoken_ = std::move(spoken);
      accessibleLabel(*this, spoken_);
    }
  }
  showRead(model.isRead(file));
}

void ReviewFileRow::setShown(const Glib::RefPtr<Pango::Layout>& layout, const std::string& text) {
  if (layout->get_text().raw() == text) return;
  layout->set_text(text);
  changed_ = true;
}

void ReviewFileRow::showRead(bool read) {
  if (read_ == read) return;
  read_ = read;
  tick_->set_icon_name(read ? "object-select-symbolic" : "radio-symbolic");
  tick_->remove_css_class(read ? "review-unread" : "review-read");
  tick_->add_css_class(read ? "review-read" : "review-unread");
  accessibleLabel(*tick_, read ? "Mark as unread" : "Mark as read");
}

std::string ReviewFileRow::tooltipAt(double x) const {
  if (x >= 0 && x < nameWidth_) return DisplayText::shown(path_);
  if (comments_ > 0 && x >= badgeX_ && x < badgeX_ + widthOf(badge_)) return ReviewTexts::commentCount(comments_);
  return {};
}

std::vector<std::string> ReviewFileRow::shownTexts() const {
  std::vector<std::string> texts{name_->get_text()};
  if (comments_ > 0) texts.push_back(badge_->get_text());
  texts.push_back(added_->get_text());
  texts.push_back(removed_->get_text());
  return texts;
}

bool ReviewFileRow::nameShortened() const { return name_->is_ellipsized(); }

std::pair<double, double> ReviewFileRow::nameEndAndNext() const {
  return {widthOf(name_), comments_ > 0 ? badgeX_ : addedX_};
}

int ReviewFileRow::widthOf(const Glib::RefPtr<Pango::Layout>& layout) {
  int width = 0;
  int height = 0;
  layout->get_pixel_size(width, height);
  return width;
}

int ReviewFileRow::trailingWidth(int tickWidth) const {
  int width = spacing + widthOf(added_) + spacing + widthOf(removed_) + spacing + tickWidth;
  if (comments_ > 0) width += spacing + widthOf(badge_);
  return width;
}

Gtk::SizeRequestMode ReviewFileRow::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ReviewFileRow::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                  int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  int tickMinimum = 0;
  int tickNatural = 0;
  int ignored = 0;
  tick_->measure(orientation, -1, tickMinimum, tickNatural, ignored, ignored);
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    // As a label shortened in the middle: at least its ellipsis, at best
    // the whole name.
    const int allocated = name_->get_width();
    name_->set_width(-1);
    natural = widthOf(name_) + trailingWidth(tickNatural);
    name_->set_width(allocated);
    minimum = widthOf(ellipsis_) + trailingWidth(tickMinimum);
    return;
  }
  int width = 0;
  int height = 0;
  name_->get_pixel_size(width, height);
  minimum = std::max(height, tickMinimum);
  natural = std::max(height, tickNatural);
}

void ReviewFileRow::size_allocate_vfunc(int width, int height, int baseline) {
  int tickMinimum = 0;
  int tickWidth = 0;
  int ignored = 0;
  tick_->measure(Gtk::Orientation::HORIZONTAL, -1, tickMinimum, tickWidth, ignored, ignored);
  // Too narrow for the ellipsis: the tick gives up any spare room.
  const int deficit = widthOf(ellipsis_) + trailingWidth(tickWidth) - width;
  if (deficit > 0) tickWidth = std::max(tickMinimum, tickWidth - deficit);
  const int tickX = width - tickWidth;
  tick_->size_allocate(Gtk::Allocation(tickX, 0, tickWidth, height), baseline);
  removedX_ = tickX - spacing - widthOf(removed_);
  addedX_ = removedX_ - spacing - widthOf(added_);
  badgeX_ = comments_ > 0 ? addedX_ - spacing - widthOf(badge_) : addedX_;
  nameWidth_ = std::max(0, badgeX_ - spacing);
  name_->set_width(nameWidth_ * PANGO_SCALE);
}

void ReviewFileRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const ReviewRowStyle& style = context_.style();
  int width = 0;
  int height = 0;
  name_->get_pixel_size(width, height);
  // Centred as a label in a row higher than its text.
  const double y = std::floor((get_height() - height) / 2.0);
  // The row's own colour follows the theme and the selection.
  drawAt(snapshot, name_, get_style_context()->get_color(), 0, y);
  if (comments_ > 0) drawAt(snapshot, badge_, style.draft, badgeX_, y);
  drawAt(snapshot, added_, style.open, addedX_, y);
  drawAt(snapshot, removed_, style.closed, removedX_, y);
  snapshot_child(*tick_, snapshot);
}
