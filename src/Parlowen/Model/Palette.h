#pragma once
// The app's colours as plain values: the twelve project colours with their
// names, the choice of a new project's colour, and the status colours with
// their variants for the light, dark and high-contrast appearances. No
// toolkit types here: the views turn these values into their own colours.
// Constants and pure functions; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Palette {

/// A colour as 24-bit sRGB, 0xRRGGBB, fully opaque.
struct Rgb {
  std::uint32_t hex = 0;

  constexpr double red() const { return ((hex >> 16) & 0xFF) / 255.0; }
  constexpr double green() const { return ((hex >> 8) & 0xFF) / 255.0; }
  constexpr double blue() const { return (hex & 0xFF) / 255.0; }

  bool operator==(const Rgb&) const = default;
};

inline constexpr std::size_t colorCount = 12;

/// Project colours, indexed by Repo::colorIndex.
inline constexpr std::array<Rgb, colorCount> colors{{
    {0x3D85F5},
    {0xF07A1A},
    {0x3BA83F},
    {0xF06AB4},
    {0xF2C80F},
    {0x7B3FD9},
    {0x0E9AAF},
    {0xD93636},
    {0x8A5A2E},
    {0x7FD3F7},
    {0x9BD14A},
    {0xA3A6AD},
}};

/// The names the colour menu shows, index by index.
inline constexpr std::array<std::string_view, colorCount> names{
    "Blue", "Orange", "Green", "Pink", "Yellow", "Purple", "Teal", "Red", "Brown", "Sky", "Lime", "Grey",
};

/// Any stored colour index as a slot of the table: taken modulo twelve, and a
/// negative index (only a hand-edited state file has one) wraps into 0-11
/// rather than failing.
constexpr std::size_t slot(std::int64_t index) {
  const auto count = static_cast<std::int64_t>(colorCount);
  return static_cast<std::size_t>(((index % count) + count) % count);
}

constexpr Rgb color(std::int64_t index) { return colors[slot(index)]; }
constexpr std::string_view name(std::int64_t index) { return names[slot(index)]; }

/// The colour for a new project: the lowest index no project uses, or, with
/// all twelve taken, the number of projects modulo twelve.
std::int64_t nextIndex(const std::vector<std::int64_t>& used);

enum class Appearance { light, dark, lightHighContrast, darkHighContrast };

/// A colour that follows the system appearance. A high-contrast variant
/// that is absent falls back to the ordinary one of the same brightness.
struct StatusColor {
  Rgb dark;
  Rgb light;
  std::optional<Rgb> darkHigh;
  std::optional<Rgb> lightHigh;

  constexpr Rgb resolve(Appearance appearance) const {
    switch (appearance) {
      case Appearance::dark:
        return dark;
      case Appearance::darkHighContrast:
        return darkHigh.value_or(dark);
      case Appearance::lightHighContrast:
        return lightHigh.value_or(light);
      case Appearance::light:
        return light;
    }
    return light;
  }

  bool operator==(const StatusColor&) const = default;
};

// Merge-request states and link kinds.
inline constexpr StatusColor draft{{0xE5B93B}, {0xA97800}, std::nullopt, std::nullopt};
inline constexpr StatusColor open{{0x52B87A}, {0x108548}, std::nullopt, std::nullopt};
inline constexpr StatusColor merged{{0x63A6E9}, {0x1F75CB}, std::nullopt, std::nullopt};
inline constexpr StatusColor closed{{0xEC5941}, {0xDD2B0E}, std::nullopt, std::nullopt};
inline constexpr StatusColor artifact{{0xD97757}, {0xC15F3C}, std::nullopt, std::nullopt};

// Session states and marks.
inline constexpr StatusColor needsYou{{0xFF9230}, {0xC55300}, Rgb{0xFFA056}, std::nullopt};
inline constexpr StatusColor working{{0x6D7CFF}, {0x564ADE}, Rgb{0xA7AAFF}, std::nullopt};
inline constexpr StatusColor background{{0x8DBAC6}, {0x4B7C88}, Rgb{0xB5DAE4}, Rgb{0x37636E}};
inline constexpr StatusColor finished{{0x30D158}, {0x008932}, Rgb{0x4AD968}, std::nullopt};
inline constexpr StatusColor quiet{{0x8E8E93}, {0x6C6C70}, Rgb{0xAEAEB2}, Rgb{0x545458}};
inline constexpr StatusColor returnTo{{0xDB34F2}, {0xB02FC2}, Rgb{0xEA8DFF}, std::nullopt};

// The keyboard focus ring: the desktop's blue accent in the shades that keep
// 3:1 against every ground a control the keys reach sits on (the window, a
// pressed button's grey, a diff line's tint); the accent itself (#3584E4)
// is 2.3:1 on the pressed grey.
inline constexpr StatusColor focusRing{{0x78AEED}, {0x1A5FB4}, std::nullopt, std::nullopt};

}  // namespace Palette
