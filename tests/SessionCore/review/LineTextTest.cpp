// Test label: review
#include "review/LineNumber.h"
#include "review/LineText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Kept inside (up to four bytes) and in a buffer of its own (longer), the
// text reads, copies, moves and compares the same.
TEST(LineText, HoldsAnyTextInsideOrInABufferOfItsOwn) {
  static_assert(sizeof(LineText) == 16);
  const std::vector<std::string> texts = {"", "a", "abcd", "abcde", std::string(100'000, 'x'), std::string("n\0l", 3)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    const LineText line(text);
    EXPECT_EQ(line.view(), text);
    EXPECT_EQ(line.size(), text.size());
    EXPECT_EQ(line.empty(), text.empty());
    EXPECT_EQ(line.str(), text);

    LineText copy = line;
    EXPECT_EQ(copy, line);
    EXPECT_TRUE(copy.view().empty() || copy.data() != line.data()) << "a copy has its own text";
    LineText moved = std::move(copy);
    EXPECT_EQ(moved, line);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text is empty, and usable
    copy = moved;
    EXPECT_EQ(copy.view(), text);
    moved = LineText("other text");
    EXPECT_EQ(moved, "other text");
    EXPECT_EQ(copy, text);
    const LineText& itself = copy;
    copy = itself;  // assigning a text to itself keeps it
    EXPECT_EQ(copy, text);
  }
  EXPECT_NE(LineText("abcd"), LineText("abce"));
  EXPECT_NE(LineText("abcde"), "abcdf");
  EXPECT_EQ(std::hash<LineText>()(LineText("long enough")), std::hash<std::string_view>()("long enough"));
}

TEST(LineNumber, ReadsAsAnOptionalNumberInEightBytes) {
  static_assert(sizeof(LineNumber) == 8);
  const LineNumber none;
  const LineNumber zero = 0;
  const LineNumber large = INT64_MAX;
  EXPECT_FALSE(none);
  EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(none.value_or(-1), -1);
  EXPECT_TRUE(zero);
  EXPECT_EQ(*zero, 0);
  EXPECT_EQ(zero, std::optional<std::int64_t>(0));
  EXPECT_NE(zero, none);
  EXPECT_EQ(large.optional(), std::optional<std::int64_t>(INT64_MAX));
  EXPECT_EQ(LineNumber(std::optional<std::int64_t>()), none);
  EXPECT_EQ(LineNumber(std::optional<std::int64_t>(-3)), -3);
}

}  // namespace
