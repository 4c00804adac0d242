// Test label: model
#include "Model/Palette.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

TEST(PaletteTest, NextIndexTakesTheLowestFreeColourThenCyclesByCount) {
  struct Case {
    std::vector<std::int64_t> used;
    std::int64_t expected;
  };
  // The lowest index from 0 to 11 that is not in use is taken. When all twelve are used, the
  // result is the count of entries modulo 12, so 13 entries give 1 and 14 give 2. Values outside 0
  // to 11, such as 12 and -1, fill no slot, which leaves 11 free.
  const Case cases[] = {
      {{}, 0},
      {{0, 1, 3}, 2},
      {{1, 1, 1}, 0},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 4}, 1},
      {{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}, 2},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, -1}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.used));
    EXPECT_EQ(Palette::nextIndex(c.used), c.expected);
  }
}

TEST(PaletteTest, AnyStoredIndexNamesOneOfTheTwelveColours) {
  struct Case {
    std::int64_t index;
    std::string name;
    std::uint32_t hex;
  };
  // Indices wrap by floor modulo 12 into the twelve colours: -1 and -13 land on 11, and 13 lands
  // on 1. INT64_MIN, which cannot be negated, must still land on a colour.
  const Case cases[] = {
      {0, "Blue", 0x3D85F5},  {1, "Orange", 0xF07A1A}, {11, "Grey", 0xA3A6AD},  {13, "Orange", 0xF07A1A},
      {-1, "Grey", 0xA3A6AD}, {-12, "Blue", 0x3D85F5}, {-13, "Grey", 0xA3A6AD}, {INT64_MIN, "Yellow", 0xF2C80F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(std::string(Palette::name(c.index)), c.name);
    EXPECT_EQ(Palette::color(c.index).hex, c.hex);
  }
}

TEST(PaletteTest, StatusColoursFollowTheAppearance) {
  using Palette::Appearance;
  // Status colours resolve per appearance. The channel accessors scale each byte to the range 0 to
  // 1, so 0x80 reads as 128/255.
  EXPECT_EQ(Palette::needsYou.resolve(Appearance::darkHighContrast).hex, 0xFFA056u);
  EXPECT_EQ(Palette::needsYou.resolve(Appearance::lightHighContrast).hex, 0xC55300u);
  EXPECT_EQ(Palette::draft.resolve(Appearance::darkHighContrast).hex, 0xE5B93Bu);
  EXPECT_EQ(Palette::background.resolve(Appearance::lightHighContrast).hex, 0x37636Eu);
  EXPECT_EQ(Palette::working.resolve(Appearance::dark).hex, 0x6D7CFFu);
  EXPECT_EQ(Palette::finished.resolve(Appearance::light).hex, 0x008932u);
  EXPECT_DOUBLE_EQ(Palette::Rgb{0xFF8000}.red(), 1.0);
  EXPECT_DOUBLE_EQ(Palette::Rgb{0xFF8000}.green(), 128 / 255.0);
  EXPECT_DOUBLE_EQ(Palette::Rgb{0xFF8000}.blue(), 0.0);
}
