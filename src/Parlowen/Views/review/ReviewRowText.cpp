/*
 * Fills the four Pango layouts one review row draws, chosen by the kind of row bound to it. The
 * layouts are made once in the constructor and reused: show first clears what a previous item left
 * (plain columns, glyph runs, attributes, ellipsizing, width), then sets fonts and text for the
 * new kind. For a diff line it also records how many columns the text takes when the style's
 * glyphs cover it. plainIn uses that count to decide whether the row can skip shaping, and
 * plainRuns builds the glyph runs from the kept text on first draw.
 */
#include "Views/review/ReviewRowText.h"

#include "Model/DisplayText.h"
#include "Reviewing/ReviewTexts.h"

#include <cstdint>

namespace {

// Text, never markup: whatever git or a user wrote shows as it is.
void setPlain(const Glib::RefPtr<Pango::Layout>& layout, const std::string& text) {
  // In single-paragraph mode, line breaks inside the text are shown as glyphs instead of starting
  // new paragraphs, so one row's text stays one paragraph.
  layout->set_single_paragraph_mode(true);
  layout->set_text(text);
}

// Pango takes 16-bit colour channels, which the `_u` getters give. Start and end are byte offsets
// into the UTF-8 text, not character counts.
Pango::Attribute foreground(const Gdk::RGBA& colour, std::size_t start, std::size_t end) {
  auto attribute = Pango::Attribute::create_attr_foreground(static_cast<guint16>(colour.get_red_u()),
                                                            static_cast<guint16>(colour.get_green_u()),
                                                            static_cast<guint16>(colour.get_blue_u()));
  attribute.set_start_index(static_cast<unsigned>(start));
  attribute.set_end_index(static_cast<unsigned>(end));
  return attribute;
}

// Assumes the layout's text is `added + " " + removed`, as showHeader sets it. For example, a
// 3-byte added count and a 2-byte removed count colour bytes 0..3 green and bytes 4..6 red,
// skipping the space at byte 3. "tnum" asks for tabular figures, so digits keep one width as the
// counts change.
Pango::AttrList countColours(const std::string& added, const std::string& removed, const ReviewRowStyle& style) {
  Pango::AttrList attributes;
  auto green = foreground(style.open, 0, added.size());
  attributes.insert(green);
  auto red = foreground(style.closed, added.size() + 1, added.size() + 1 + removed.size());
  attributes.insert(red);
  auto digits = Pango::Attribute::create_attr_font_features("tnum");
  attributes.insert(digits);
  return attributes;
}

// An absent number (a side the line is not on) reads as an empty string, so that column draws
// nothing.
std::string numberText(LineNumber number) { return number ? std::to_string(*number) : std::string(); }

}  // namespace

ReviewRowText::ReviewRowText(const Glib::RefPtr<Pango::Context>& context)
    : main_(Pango::Layout::create(context)),
      old_(Pango::Layout::create(context)),
      new_(Pango::Layout::create(context)),
      badge_(Pango::Layout::create(context)) {}

// Every reset here is needed because the layouts outlive the item. Without them, a header's count
// colours, START ellipsizing or a line's plain columns would carry over to whatever the recycled
// row shows next.
void ReviewRowText::show(const ReviewRowItem& item, const ReviewRowStyle& style) {
  plainColumns_ = -1;
  plainText_.clear();
  plainRuns_ = {};
  Pango::AttrList none;
  for (const auto& layout : {main_, old_, new_}) layout->set_attributes(none);
  // Width -1 leaves the text unbounded until layoutHeight or size_allocate set the width for the
  // row.
  main_->set_ellipsize(Pango::EllipsizeMode::NONE);
  main_->set_width(-1);
  const ReviewRow& row = item.row;
  switch (row.kind) {
    case ReviewRow::Kind::line:
      showLine(*row.diffLine, style);
      break;
    case ReviewRow::Kind::gap:
      main_->set_font_description(style.ui(11));
      setPlain(main_, "\u22EF  " + ReviewTexts::gapLabel(row.number));
      break;
    case ReviewRow::Kind::header:
      showHeader(item, style);
      break;
    case ReviewRow::Kind::note:
      main_->set_font_description(style.ui(12));
      main_->set_wrap(Pango::WrapMode::WORD_CHAR);
      setPlain(main_, item.extra.text);
      break;
    case ReviewRow::Kind::heading:
      main_->set_font_description(style.ui(12, Pango::Weight::SEMIBOLD));
      setPlain(main_, std::string(ReviewTexts::lineChanged));
      break;
    // Kinds drawn by a child widget, or spacers, show no text of their own.
    default:
      setPlain(main_, "");
      break;
  }
}

void ReviewRowText::showLine(const DiffLine& line, const ReviewRowStyle& style) {
  main_->set_font_description(style.mono);
  main_->set_wrap(Pango::WrapMode::WORD_CHAR);
  // Context lines get a space, so every line's text starts one column in and stays aligned with
  // the marked lines.
  const char marker = line.kind == DiffLine::Kind::added ? '+' : line.kind == DiffLine::Kind::removed ? '-' : ' ';
  const std::string text = marker + DisplayText::shown(line.text, {true, false});
  if (style.glyphs) {
    // The count is optional. Without it plainColumns_ stays -1 and the line is always laid out and
    // shaped by Pango.
    if (const auto columns = style.glyphs->columns(text)) {
      plainColumns_ = *columns;
      plainText_ = text;
    }
  }
  setPlain(main_, text);
  old_->set_font_description(style.mono);
  new_->set_font_description(style.mono);
  setPlain(old_, numberText(line.oldNumber));
  setPlain(new_, numberText(line.newNumber));
}

// The item must show a header with a file: `file` is dereferenced without a check. For headers,
// row.number holds the comment count, which gates the badge below.
void ReviewRowText::showHeader(const ReviewRowItem& item, const ReviewRowStyle& style) {
  const DiffFile* file = item.file();
  main_->set_font_description(style.ui(13, Pango::Weight::SEMIBOLD));
  main_->set_ellipsize(Pango::EllipsizeMode::START);
  setPlain(main_, ReviewTexts::headerTitle(*file, {.path = true}));
  old_->set_font_description(style.ui(13));
  setPlain(old_, ReviewTexts::statusTag(*file));
  // Per-file line counts are looked up by the row's file index in the diff's info.
  const ReviewFileInfo& info = item.diff.info()[item.row.file];
  const std::string added = ReviewTexts::added(info.added);
  const std::string removed = ReviewTexts::removed(info.removed);
  new_->set_font_description(style.ui(13));
  setPlain(new_, added + " " + removed);
  Pango::AttrList colours = countColours(added, removed, style);
  new_->set_attributes(colours);
  badge_->set_font_description(style.ui(13));
  const std::int64_t comments = item.row.number.value_or(0);
  setPlain(badge_, comments > 0 ? "\u2709 " + std::to_string(comments) : std::string());
}

// Widths are in Pango units. The product is taken in 64 bits so a long line times a large advance
// cannot overflow int. For example, 80 columns at an advance of 9216 need 737280 units, so the
// text fits only if layoutWidth is at least that.
bool ReviewRowText::plainIn(int layoutWidth, const ReviewRowStyle& style) const {
  if (plainColumns_ < 0 || !style.glyphs) return false;
  return static_cast<std::int64_t>(plainColumns_) * style.glyphs->advance() <= layoutWidth;
}

// The runs are built on the first call after show and reused until the next show empties them.
// `line` must be the line last shown, since only its numbers are read here.
const ReviewRowText::PlainRuns& ReviewRowText::plainRuns(const MonoGlyphs& glyphs, const DiffLine& line) {
  if (!plainRuns_.text) {
    plainRuns_.text = glyphs.glyphs(plainText_);
    plainRuns_.oldNumber = glyphs.glyphs(numberText(line.oldNumber));
    plainRuns_.newNumber = glyphs.glyphs(numberText(line.newNumber));
  }
  return plainRuns_;
}
