/*
 * Gives each review row the text that assistive technologies read: label names the control a row
 * acts as, and spokenText gives its content. Both choose by the row's kind and return an empty
 * string for kinds they do not list.
 */
#include "Views/review/ReviewRowSpeech.h"

#include "Model/DisplayText.h"
#include "Reviewing/ReviewTexts.h"

namespace ReviewRowSpeech {

std::string label(const ReviewRowItem& item, bool interactive) {
  switch (item.row.kind) {
    case ReviewRow::Kind::line:
      // A line in a row that does not pick lines gets no label.
      return interactive ? ReviewTexts::commentOnLine(*item.row.diffLine) : std::string();
    case ReviewRow::Kind::gap:
      // The label alone: the ellipsis before it is drawing.
      return ReviewTexts::gapLabel(item.row.number);
    case ReviewRow::Kind::header:
      return ReviewTexts::headerTitle(*item.file());
    default:
      return {};
  }
}

std::string spokenText(const ReviewRowItem& item) {
  const RowExtra& extra = item.extra;
  switch (item.row.kind) {
    case ReviewRow::Kind::line:
      return DisplayText::shown(item.row.diffLine->text);
    case ReviewRow::Kind::note:
      return extra.text;
    case ReviewRow::Kind::show:
      // A show row without a number speaks nothing.
      return item.row.number ? ReviewTexts::showButton(*item.row.number) : std::string();
    case ReviewRow::Kind::heading:
      return std::string(ReviewTexts::lineChanged);
    case ReviewRow::Kind::box:
      // A box speaks its comment's text when it has a comment, else the extra's own text.
      return extra.comment ? DisplayText::shown(extra.comment->text) : extra.text;
    case ReviewRow::Kind::draftBox:
    // A draft box and the editor both speak the same fixed phrase.
    case ReviewRow::Kind::editor:
      return "New comment";
    default:
      return {};
  }
}

}  // namespace ReviewRowSpeech
