/*
 * Formats dates and relative spans for the usage bar with ICU. The constructor only resolves the
 * locale and keeps the zone. formats() builds the three formatters on first use and caches them,
 * and every public method goes through it. Any formatter ICU fails to make stays null, and the
 * methods then return an empty string, as they also do for dates beyond the calendar.
 */
#include "Tabs/UsageDates.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <utility>

namespace {

icu::Locale localeNamed(const std::string& name) {
  if (name.empty()) return icu::Locale::getDefault();
  // createCanonical drops a POSIX charset (".UTF-8") and maps "C" to root.
  return icu::Locale::createCanonical(name.c_str());
}

void applyZone(icu::DateFormat* format, const std::string& zone) {
  // An empty zone leaves the format on ICU's default zone. adoptTimeZone takes ownership of the
  // zone it is given.
  if (format && !zone.empty()) format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
}

// Asks the locale's pattern generator for its best pattern for the skeleton, so the locale chooses
// the order and separators. Any ICU failure gives null.
std::unique_ptr<icu::DateFormat> fromSkeleton(const char* skeleton, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return nullptr;
  icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
  if (U_FAILURE(status)) return nullptr;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  return format;
}

// ICU's calendar covers about ±5.8 million years; dates beyond read as
// nothing rather than as whatever a clamped calendar makes of them.
constexpr double largestMilliseconds = 1.8e17;

std::string formatted(const icu::DateFormat* format, Date date) {
  // ICU takes instants as milliseconds since the Unix epoch, held in a double.
  const double milliseconds = Dates::unixSeconds(date) * 1000.0;
  if (!format || !std::isfinite(milliseconds) || std::abs(milliseconds) > largestMilliseconds) return {};
  icu::UnicodeString text;
  format->format(milliseconds, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

struct Span {
  double count;
  URelativeDateTimeUnit unit;
};

// The largest unit of which the span holds at least one whole, counted in
// whole units.
Span largestUnit(double seconds) {
  const double magnitude = std::abs(seconds);
  const double sign = seconds < 0 ? -1 : 1;
  constexpr double minute = 60, hour = 3600, day = 86400, week = 7 * day, month = 30 * day, year = 365 * day;
  const std::pair<double, URelativeDateTimeUnit> units[] = {
      {year, UDAT_REL_UNIT_YEAR}, {month, UDAT_REL_UNIT_MONTH}, {week, UDAT_REL_UNIT_WEEK},
      {day, UDAT_REL_UNIT_DAY},   {hour, UDAT_REL_UNIT_HOUR},   {minute, UDAT_REL_UNIT_MINUTE},
  };
  for (const auto& [size, unit] : units) {
    // Units are tried largest first, with a 30-day month and a 365-day year. For -90000 seconds
    // the day (86400) is the first unit that fits, giving -1 day. A 45-second span falls through
    // to seconds.
    if (magnitude >= size) return {sign * std::trunc(magnitude / size), unit};
  }
  return {sign * std::trunc(magnitude), UDAT_REL_UNIT_SECOND};
}

}  // namespace

struct UsageDates::Formats {
  std::unique_ptr<icu::DateFormat> weekdayTime;
  std::unique_ptr<icu::DateFormat> dateTime;
  std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
};

UsageDates::UsageDates(const std::string& locale, const std::string& zone)
    : locale_(localeNamed(locale)), zone_(zone) {}

// These are defined here, where Formats is complete, because the unique_ptr to it needs the full
// type to destroy it.
UsageDates::~UsageDates() = default;
UsageDates::UsageDates(UsageDates&&) noexcept = default;
UsageDates& UsageDates::operator=(UsageDates&&) noexcept = default;

const UsageDates::Formats& UsageDates::formats() const {
  if (formats_) return *formats_;
  formats_ = std::make_unique<Formats>();
  formats_->weekdayTime = fromSkeleton("EEEjmm", locale_);
  // The creation call may return null; applyZone and formatted both allow for that.
  formats_->dateTime.reset(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale_));
  applyZone(formats_->weekdayTime.get(), zone_);
  applyZone(formats_->dateTime.get(), zone_);
  UErrorCode status = U_ZERO_ERROR;
  formats_->relative = std::make_unique<icu::RelativeDateTimeFormatter>(locale_, nullptr, UDAT_STYLE_LONG,
                                                                        UDISPCTX_CAPITALIZATION_NONE, status);
  // Without a relative formatter, relative() returns an empty string.
  if (U_FAILURE(status)) formats_->relative.reset();
  return *formats_;
}

std::string UsageDates::weekdayTime(Date date) const { return formatted(formats().weekdayTime.get(), date); }

std::string UsageDates::dateTime(Date date) const { return formatted(formats().dateTime.get(), date); }

std::string UsageDates::relative(Date then, Date now) const {
  // This is negative when then lies before now, which gives a past phrase: -300 seconds becomes -5
  // minutes, "5 minutes ago".
  const double seconds = (then - now).count();
  const icu::RelativeDateTimeFormatter* relative = formats().relative.get();
  if (!relative || !std::isfinite(seconds)) return {};
  const Span span = largestUnit(seconds);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text;
  // format(), unlike formatNumeric(), names the day before and the like
  // ("yesterday") where the locale has a word for it.
  relative->format(span.count, span.unit, text, status);
  if (U_FAILURE(status)) return {};
  std::string out;
  text.toUTF8String(out);
  return out;
}
