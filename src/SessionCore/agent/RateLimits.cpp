/*
 * Reads the agent's rate-limit usage from a saved status-line input, merges two readings, and
 * formats countdowns. read() loads the file up to largestFile and parses it. readLimits then takes
 * the "rate_limits" member and its two optional windows. Any Json::ReadError on the way makes the
 * whole reading absent. keepingNewer picks each window separately through newer().
 */
#include "agent/RateLimits.h"

#include "base/Files.h"
#include "base/Json.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

RateLimits::Window readWindow(const Json::Value& value) {
  Json::ObjectReader object(value);
  return {object.optional<double>("used_percentage"), object.optional<double>("resets_at")};
}

/// The member `key` of an object; null when missing or JSON null.
const Json::Value* presentMember(const Json::Value& object, const char* key) {
  // A present "rate_limits" that is not an object throws here; read() catches it, so the result is
  // absent rather than a reading with no windows.
  if (!object.is_object()) throw Json::ReadError("expected an object");
  const Json::Value* value = Json::member(object, key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

std::optional<RateLimits::Window> optionalWindow(const Json::Value& object, const char* key) {
  const Json::Value* value = presentMember(object, key);
  if (value == nullptr) return std::nullopt;
  return readWindow(*value);
}

std::optional<RateLimits> readLimits(const Json::Value& input) {
  const Json::Value* limits = presentMember(input, "rate_limits");
  if (limits == nullptr) return std::nullopt;
  return RateLimits{optionalWindow(*limits, "five_hour"), optionalWindow(*limits, "seven_day")};
}

std::optional<RateLimits::Window> newer(const std::optional<RateLimits::Window>& held,
                                        const std::optional<RateLimits::Window>& fresh) {
  if (!held) return fresh;
  if (!fresh) return held;
  // A missing reset counts as 0, so a window with a reset time beats one without. For example,
  // held resetting at 100 and fresh with none keeps held.
  double heldReset = held->resetsAt.value_or(0), freshReset = fresh->resetsAt.value_or(0);
  if (heldReset != freshReset) return freshReset > heldReset ? fresh : held;
  // On equal resets, fresh wins only with a strictly higher percentage; a tie keeps the held
  // window.
  return fresh->usedPercentage.value_or(0) > held->usedPercentage.value_or(0) ? fresh : held;
}

}  // namespace

std::optional<Date> RateLimits::Window::resetDate() const {
  if (!resetsAt) return std::nullopt;
  return Dates::fromUnixSeconds(*resetsAt);
}

std::optional<RateLimits> RateLimits::read(const std::filesystem::path& file) {
  std::optional<std::string> text = Files::read(file, largestFile);
  if (!text) return std::nullopt;
  try {
    return readLimits(Json::parse(*text));
  } catch (const Json::ReadError&) {
    return std::nullopt;
  }
}

RateLimits RateLimits::keepingNewer(const RateLimits& fresh) const {
  return {newer(fiveHour, fresh.fiveHour), newer(sevenDay, fresh.sevenDay)};
}

std::string timeUntil(Date reset, Date now) {
  double difference = (reset - now).count();
  // NaN and the past read as "now"; beyond 64 bits, as far as 64 bits go.
  if (!(difference >= 1)) return "now";
  // This literal rounds to 2^63 as a double; casting a value at or past it to int64 would be
  // undefined, so those clamp to the maximum.
  constexpr double limit = 9223372036854775807.0;
  std::int64_t s = difference >= limit ? std::numeric_limits<std::int64_t>::max()
                                       : static_cast<std::int64_t>(std::trunc(difference));
  if (s >= 86400) return std::to_string(s / 86400) + "d" + std::to_string(s % 86400 / 3600) + "h";
  if (s >= 3600) return std::to_string(s / 3600) + "h" + std::to_string(s % 3600 / 60) + "m";
  // 1 to 119 seconds fall through to "1m"; 150 gives "2m", 3661 gives "1h1m" and 90061 gives
  // "1d1h".
  if (s >= 120) return std::to_string(s / 60) + "m";
  return "1m";
}
