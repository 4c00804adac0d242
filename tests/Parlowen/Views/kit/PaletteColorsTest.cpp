// Test label: ui
#include "Views/kit/PaletteColors.h"

#include "Views/kit/Appearances.h"

#include "GuiHarness.h"

#include <gtest/gtest.h>
#include <gtkmm/settings.h>

namespace {

// Each uint8_t cast keeps the low 8 bits of the shifted value, so 0xF07A1A splits into 0xF0, 0x7A
// and 0x1A; alpha is always opaque.
Rgba rgbaOf(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
          255};
}

// Rounds each channel from 0 to 1 onto 0 to 255 (0.5 becomes 127.5, then 128), so status colours
// compare exactly with rgbaOf's values.
Rgba asPixel(const Gdk::RGBA& colour) {
  auto channel = [](double value) { return static_cast<std::uint8_t>(std::lround(value * 255)); };
  return {channel(colour.get_red()), channel(colour.get_green()), channel(colour.get_blue()),
          channel(colour.get_alpha())};
}

}  // namespace

TEST(PaletteColors, ASwatchIsACircleOfTheProjectColour) {
  const auto swatch = PaletteColors::swatch(13);
  ASSERT_EQ(swatch->get_width(), 12);
  ASSERT_EQ(swatch->get_height(), 12);
  // Checks the centre pixel against Orange, allowing each channel to differ by up to 2.
  EXPECT_TRUE(near(pixelAt(swatch, 6, 6), rgbaOf(0xF07A1A), 2)) << pixelAt(swatch, 6, 6) << ": 13 is Orange";
  EXPECT_EQ(pixelAt(swatch, 0, 0).alpha, 0) << "the corners stay clear";
  EXPECT_TRUE(near(pixelAt(PaletteColors::swatch(-1), 6, 6), rgbaOf(0xA3A6AD), 2)) << "-1 wraps to Grey";
  // With 2 as the second argument the swatch is 24 pixels wide, twice the 12 above, so its centre
  // is at 12, 12.
  const auto sharp = PaletteColors::swatch(0, 2);
  EXPECT_EQ(sharp->get_width(), 24);
  EXPECT_TRUE(near(pixelAt(sharp, 12, 12), rgbaOf(0x3D85F5), 2));
  sharp->save_to_png(std::string(PARLOWEN_SCREENSHOT_DIR) + "/swatch-blue@2.png");
}

TEST(PaletteColors, StatusColoursFollowTheAppearance) {
  HeldAppearance appearance;
  int changes = 0;
  // The lambda captures the local count by reference, so the connection is cut before the test
  // ends.
  auto counting = Appearances::signalChanged().connect([&] { ++changes; });

  appearance.setTheme("HighContrastInverse");
  EXPECT_EQ(Appearances::current(), Palette::Appearance::darkHighContrast);
  EXPECT_EQ(asPixel(PaletteColors::status(Palette::needsYou)), rgbaOf(0xFFA056));
  EXPECT_EQ(asPixel(PaletteColors::status(Palette::draft)), rgbaOf(0xE5B93B));

  appearance.setTheme("HighContrast");
  EXPECT_EQ(Appearances::current(), Palette::Appearance::lightHighContrast);
  EXPECT_EQ(asPixel(PaletteColors::status(Palette::background)), rgbaOf(0x37636E));
  EXPECT_EQ(asPixel(PaletteColors::status(Palette::needsYou)), rgbaOf(0xC55300));

  appearance.setTheme("Adwaita");
  appearance.setDark(true);
  EXPECT_EQ(Appearances::current(), Palette::Appearance::dark);
  appearance.setDark(false);
  EXPECT_EQ(Appearances::current(), Palette::Appearance::light);
  EXPECT_EQ(asPixel(PaletteColors::status(Palette::working)), rgbaOf(0x564ADE));
  // Five settings change after the connection is made: three themes and two dark flags. The check
  // asks for at least four signals.
  EXPECT_GE(changes, 4);
  counting.disconnect();
}
