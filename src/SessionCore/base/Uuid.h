#pragma once
// A 128-bit identifier. Sessions are named by UUIDs: upper case in the state
// file and on the wire, lower case on the agent's command line.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  /// The 36-character 8-4-4-4-12 hexadecimal form, digits in either case.
  static std::optional<Uuid> parse(std::string_view text);
  /// A new random (version 4) identifier.
  static Uuid random();

  std::string upper() const;
  std::string lower() const;

  auto operator<=>(const Uuid&) const = default;
  bool operator==(const Uuid&) const = default;
};

template <>
struct std::hash<Uuid> {
  size_t operator()(const Uuid& id) const noexcept;
};
