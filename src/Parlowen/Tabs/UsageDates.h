#pragma once
// The usage bar's locale texts, through ICU in the user's locale (or one
// given): a weekday with the time of day, a date with its time, and how
// long ago something happened. The locale sets words, order and
// separators. Formatters are made once per object, when first asked for:
// ICU's locale data takes milliseconds to read, which a start whose first
// frame shows no usage need not pay. Main thread.

#include "base/Date.h"

#include <unicode/locid.h>

#include <memory>
#include <string>

class UsageDates {
 public:
  /// In `locale` (a POSIX name such as "en_US.UTF-8" is taken too) and the
  /// time zone `zone` (an Olson id); empty: the user's own.
  explicit UsageDates(const std::string& locale = {}, const std::string& zone = {});
  ~UsageDates();
  UsageDates(UsageDates&&) noexcept;
  UsageDates& operator=(UsageDates&&) noexcept;

  /// The abbreviated weekday with hour and minute, no date, no seconds
  /// ("Tue 3:05 PM" in American English).
  std::string weekdayTime(Date date) const;
  /// A medium date with a short time ("Mar 3, 2026, 3:05 PM").
  std::string dateTime(Date date) const;
  /// How long before `now` `then` was, as a long relative phrase in the
  /// largest whole unit ("5 minutes ago", "yesterday", "in 2 hours").
  std::string relative(Date then, Date now) const;

 private:
  struct Formats;
  const Formats& formats() const;

  icu::Locale locale_;
  std::string zone_;
  mutable std::unique_ptr<Formats> formats_;
};
