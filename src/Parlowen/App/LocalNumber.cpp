/*
 * Formats and parses numbers in a locale's way through an ICU NumberFormat that is made afresh for
 * every call. Grouping is off both ways, so format writes no separators. parse takes only text
 * that ICU reads to its very end.
 */
#include "App/LocalNumber.h"

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace {

std::unique_ptr<icu::NumberFormat> formatter(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
  if (U_FAILURE(status)) return nullptr;
  return format;
}

}  // namespace

namespace LocalNumber {

std::string format(double value, const icu::Locale& locale, int maxFractionDigits) {
  std::unique_ptr<icu::NumberFormat> format = formatter(locale);
  // With no ICU formatter the number comes in std::to_string's form, which takes no heed of
  // maxFractionDigits.
  if (!format) return std::to_string(value);
  // A minimum of 0 drops trailing zeros: with the default maximum of 2, 1.0 gives "1" and 1.5
  // gives "1.5".
  format->setMinimumFractionDigits(0);
  format->setMaximumFractionDigits(maxFractionDigits);
  format->setGroupingUsed(false);
  icu::UnicodeString text;
  format->format(value, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<double> parse(const std::string& text, const icu::Locale& locale) {
  std::unique_ptr<icu::NumberFormat> format = formatter(locale);
  if (!format) return std::nullopt;
  format->setGroupingUsed(false);
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text).trim();
  if (input.isEmpty()) return std::nullopt;
  icu::Formattable result;
  icu::ParsePosition position(0);
  format->parse(input, result, position);
  // The text is refused if ICU flags an error or stops early: "1,5x" stops at the x.
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const double value = result.getDouble(status);
  // NaN and infinity are refused here, though ICU parses them.
  if (U_FAILURE(status) || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace LocalNumber
