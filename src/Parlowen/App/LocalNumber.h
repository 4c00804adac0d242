#pragma once
// Decimal numbers as the user writes them in their locale ("1,5" in
// Swedish), through ICU. Stateless.

#include <unicode/locid.h>

#include <optional>
#include <string>

namespace LocalNumber {

/// `value` with no more than `maxFractionDigits` fraction digits (1, 1.5).
std::string format(double value, const icu::Locale& locale, int maxFractionDigits = 2);

/// The number the whole of `text` (spaces around it aside) writes; none for
/// anything else, and for "NaN" or infinity, which ICU would also read.
std::optional<double> parse(const std::string& text, const icu::Locale& locale);

}  // namespace LocalNumber
