#include "Views/review/ReviewFileRow.h"

#include "Model/DisplayText.h"
#include "Reviewing/ReviewTexts.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/SnapshotText.h"
#include "Views/kit/Tooltips.h"
#include "base/Paths.h"

#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <cmath>

namespace {

// The gap between the name, the badge, each count and the tick.
constexpr int spacing = 6;
// Short texts are few, but a list of many files may show many counts.
constexpr std::size_t mostKnown = 4096;
const std::string ellipsis = "\u2026";

}  // namespace

ReviewFileRowTexts::ReviewFileRowTexts(Glib::RefPtr<Pango::Context> context)
    : context_(std::move(context)), plain_(layout(false)), digits_(layout(true)) {}

Glib::RefPtr<Pango::Layout> ReviewFileRowTexts::layout(bool digits) const {
  auto made = Pango::Layout::create(context_);
  made->set_single_paragraph_mode(true);
  if (digits) {
    // Counts line up in columns down the list.
    Pango::AttrList attributes;
    auto tabular = Pango::Attribute::create_attr_font_features("tnum");
    attributes.insert(tabular);
    made->set_attributes(attributes);
  }
  return made;
}

void ReviewFileRowTexts::forgetOnFontChange() {
  const guint serial = context_->get_serial();
  if (serial == serial_ && known_.size() < mostKnown) return;
  known_.clear();
  serial_ = serial;
}

ReviewFileRowTexts::Size ReviewFileRowTexts::known(const std::string& text, bool digits) {
  forgetOnFontChange();
  auto found = known_.find({text, digits});
  if (found != known_.end()) return found->second;
  const Glib::RefPtr<Pango::Layout>& layout = digits ? digits_ : plain_;
  layout->set_text(text);
  Size size;
  layout->get_pixel_size(size.width, size.height);
  known_.emplace(std::pair{text, digits}, size);
  return size;
}

ReviewFileRowTexts::Size ReviewFileRowTexts::measure(const std::string& text) {
  plain_->set_text(text);
  Size size;
  plain_->get_pixel_size(size.width, size.height);
  return size;
}

ReviewFileRow::ReviewFileRow(ReviewRowContext& context, ReviewFileRowTexts& texts)
    : Glib::ObjectBase("ReviewFileRow"), context_(context), texts_(texts) {
  // Texts that do not fit are cut at the row's edge.
  set_overflow(Gtk::Overflow::HIDDEN);
  // Read by a screen reader as one thing, its label naming the file and
  // its counts, with the tick inside it.
  g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr);
  Tooltips::whenShown(
      *this, [this](int x, bool) { return tooltipAt(x); }, Tooltips::Holds::path);
  tick_ = Gtk::make_managed<ReviewReadTick>();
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
  bool changed = false;
  const auto set = [&](std::string& shown, std::string text) {
    if (shown == text) return;
    shown = std::move(text);
    changed = true;
  };
  set(name_, DisplayText::shown(Paths::lastComponent(path_)));
  set(badge_, comments_ > 0 ? "\u2709 " + std::to_string(comments_) : std::string());
  set(added_, ReviewTexts::added(info.added));
  set(removed_, ReviewTexts::removed(info.removed));
  tick_->showRead(model.isRead(file));
  if (!changed) return;
  nameSize_.reset();
  if (nameLayout_) makeLayouts();
  queue_resize();
  // Each label set tells assistive technologies: only when it differs.
  std::string spoken = name_;
  if (comments_ > 0) spoken += ", " + ReviewTexts::commentCount(comments_);
  spoken += ", " + added_ + ", " + removed_;
  if (spoken != spoken_) {
    spoken_ = std::move(spoken);
    accessibleLabel(*this, spoken_);
  }
  accessibleListRow(*this, spoken_);
}

void ReviewFileRow::restyle() {
  queue_resize();
  queue_draw();
}

void ReviewFileRow::makeLayouts() {
  if (!nameLayout_) {
    nameLayout_ = texts_.layout(false);
    nameLayout_->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    // Laid out in the list's direction whatever the name's own: a name that
    // starts right-to-left would otherwise sit against the counts, its
    // extension on its left.
    nameLayout_->set_auto_dir(false);
    badgeLayout_ = texts_.layout(false);
    addedLayout_ = texts_.layout(true);
    removedLayout_ = texts_.layout(true);
  }
  // Text, never markup: whatever git or a user wrote shows as it is.
  nameLayout_->set_text(name_);
  nameLayout_->set_width(nameWidth_ * PANGO_SCALE);
  badgeLayout_->set_text(badge_);
  addedLayout_->set_text(added_);
  removedLayout_->set_text(removed_);
}

bool ReviewFileRow::nameFits() const { return nameWidth_ >= texts_.known(ellipsis, false).width; }

bool ReviewFileRow::badgeFits() const { return comments_ > 0 && badgeX_ >= 0; }

std::string ReviewFileRow::tooltipAt(double x) const {
  if (nameFits() && x >= 0 && x < nameWidth_) return path_;
  if (badgeFits() && x >= badgeX_ && x < badgeX_ + badgeSize().width) return ReviewTexts::commentCount(comments_);
  return {};
}

std::vector<std::string> ReviewFileRow::shownTexts() const {
  std::vector<std::string> texts{name_};
  if (comments_ > 0) texts.push_back(badge_);
  texts.push_back(added_);
  texts.push_back(removed_);
  return texts;
}

bool ReviewFileRow::nameShortened() {
  if (!nameLayout_) makeLayouts();
  return nameLayout_->is_ellipsized();
}

std::pair<double, double> ReviewFileRow::nameEndAndNext() {
  if (!nameLayout_) makeLayouts();
  int width = 0;
  int height = 0;
  nameLayout_->get_pixel_size(width, height);
  return {nameFits() ? width : 0, comments_ > 0 ? badgeX_ : addedX_};
}

ReviewFileRow::Size ReviewFileRow::nameSize() const {
  const guint serial = texts_.context()->get_serial();
  if (!nameSize_ || serial != nameSerial_) {
    nameSize_ = texts_.measure(name_);
    nameSerial_ = serial;
  }
  return *nameSize_;
}

int ReviewFileRow::trailingWidth(int tickWidth) const {
  int width = spacing + addedSize().width + spacing + removedSize().width + spacing + tickWidth;
  if (comments_ > 0) width += spacing + badgeSize().width;
  return width;
}

Gtk::SizeRequestMode ReviewFileRow::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ReviewFileRow::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  int tickMinimum = 0;
  int tickNatural = 0;
  int ignored = 0;
  tick_->measure(orientation, -1, tickMinimum, tickNatural, ignored, ignored);
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    // At best the whole name. At least the tick: a list narrower than the
    // texts (a large interface text in the narrowest list) cuts them at
    // the left rather than pushing the tick out of sight.
    minimum = tickMinimum;
    natural = nameSize().width + trailingWidth(tickNatural);
    return;
  }
  int text = nameSize().height;
  for (const Size& size : {addedSize(), removedSize()}) text = std::max(text, size.height);
  if (comments_ > 0) text = std::max(text, badgeSize().height);
  minimum = std::max(text, tickMinimum);
  natural = std::max(text, tickNatural);
}

void ReviewFileRow::size_allocate_vfunc(int width, int height, int baseline) {
  int tickMinimum = 0;
  int tickWidth = 0;
  int ignored = 0;
  tick_->measure(Gtk::Orientation::HORIZONTAL, -1, tickMinimum, tickWidth, ignored, ignored);
  // Too narrow for the ellipsis: the tick gives up any spare room.
  const int deficit = texts_.known(ellipsis, false).width + trailingWidth(tickWidth) - width;
  if (deficit > 0) tickWidth = std::max(tickMinimum, tickWidth - deficit);
  const int tickX = width - tickWidth;
  tick_->size_allocate(Gtk::Allocation(tickX, 0, tickWidth, height), baseline);
  removedX_ = tickX - spacing - removedSize().width;
  addedX_ = removedX_ - spacing - addedSize().width;
  badgeX_ = comments_ > 0 ? addedX_ - spacing - badgeSize().width : addedX_;
  nameWidth_ = std::max(0, badgeX_ - spacing);
  if (nameLayout_) nameLayout_->set_width(nameWidth_ * PANGO_SCALE);
}

void ReviewFileRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (!nameLayout_) makeLayouts();
  const ReviewRowStyle& style = context_.style();
  const auto top = [&](const Size& size) { return std::floor((get_height() - size.height) / 2.0); };
  int width = 0;
  int height = 0;
  nameLayout_->get_pixel_size(width, height);
  // Centred as a label in a row higher than its text; the row's own colour
  // follows the theme and the selection.
  if (nameFits())
    SnapshotText::drawAt(snapshot, nameLayout_, get_style_context()->get_color(), 0, top({width, height}));
  if (badgeFits()) SnapshotText::drawAt(snapshot, badgeLayout_, style.draft, badgeX_, top(badgeSize()));
  if (addedX_ >= 0) SnapshotText::drawAt(snapshot, addedLayout_, style.open, addedX_, top(addedSize()));
  if (removedX_ >= 0) SnapshotText::drawAt(snapshot, removedLayout_, style.closed, removedX_, top(removedSize()));
  snapshot_child(*tick_, snapshot);
}
