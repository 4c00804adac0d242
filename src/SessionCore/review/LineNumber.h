#pragma once
// A diff line's number on one side, or none: an optional integer in 8 bytes
// rather than std::optional's 16, which a review of millions of lines pays
// twice per line. Reads as std::optional<std::int64_t> does. The smallest
// int64 stands for "none": no diff numbers a line so. A value; any thread.

#include <cstdint>
#include <limits>
#include <optional>

class LineNumber {
 public:
  constexpr LineNumber() = default;
  constexpr LineNumber(std::nullopt_t) {}                        // NOLINT: as std::optional
  constexpr LineNumber(std::int64_t number) : value_(number) {}  // NOLINT: as std::optional
  constexpr LineNumber(std::optional<std::int64_t> number) : value_(number.value_or(none)) {}  // NOLINT

  constexpr bool has_value() const { return value_ != none; }
  constexpr explicit operator bool() const { return has_value(); }
  /// The number; only when there is one.
  constexpr std::int64_t operator*() const { return value_; }
  constexpr std::int64_t value_or(std::int64_t fallback) const { return has_value() ? value_ : fallback; }
  constexpr std::optional<std::int64_t> optional() const {
    return has_value() ? std::optional<std::int64_t>(value_) : std::nullopt;
  }
  constexpr operator std::optional<std::int64_t>() const { return optional(); }  // NOLINT: as std::optional

  friend constexpr bool operator==(LineNumber a, LineNumber b) = default;
  friend constexpr bool operator==(LineNumber a, std::int64_t b) { return a.value_ == b && a.has_value(); }
  friend constexpr bool operator==(LineNumber a, std::optional<std::int64_t> b) { return a.optional() == b; }
  friend constexpr bool operator==(LineNumber a, std::nullopt_t) { return !a.has_value(); }

 private:
  static constexpr std::int64_t none = std::numeric_limits<std::int64_t>::min();
  std::int64_t value_ = none;
};
