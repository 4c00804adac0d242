#pragma once
// What a screen reader says of a review row, by the kind of row it shows.
// Stateless.

#include "Views/review/ReviewRowList.h"

#include <string>

namespace ReviewRowSpeech {

/// The row's accessible label: a pickable line's help, a gap's label, a
/// header's title; empty for rows that have none.
std::string label(const ReviewRowItem& item, bool interactive);

/// What a row without a label of its own reads as: its text.
std::string spokenText(const ReviewRowItem& item);

}  // namespace ReviewRowSpeech
