// Test label: update
#include "update/AppVersion.h"

#include <gtest/gtest.h>

namespace {

using Parts = std::vector<std::int64_t>;

TEST(AppVersion, ReadsDottedNumbers) {
  struct Row {
    const char* text;
    Parts parts;
  };
  // A version accepts surrounding spaces and tabs, including Unicode space separators, and one
  // leading 'v' or 'V'. A '+' may come before a part. A minus sign passes only on the zero first
  // part of "-0.3". Parts may reach INT64_MAX.
  const Row rows[] = {
      {"1.2", {1, 2}},
      {" 1.2 ", {1, 2}},
      {"\t1.2\t", {1, 2}},
      {"\u00a01.2\u3000", {1, 2}},  // other space separators
      {"V2.0", {2, 0}},
      {"v1", {1}},
      {"+1.2", {1, 2}},
      {"1.+2", {1, 2}},
      {"-0.3", {0, 3}},
      {"0", {0}},
      {"1.10.300", {1, 10, 300}},
      {"9223372036854775807", {INT64_MAX}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto version = AppVersion::parse(row.text);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->parts, row.parts);
  }
}

TEST(AppVersion, RefusesEverythingElse) {
  // This list refuses newlines even at the ends, empty parts, inner spaces, suffixes, a doubled
  // 'v', lone signs, a comma, letters, a fullwidth digit and hex. It also refuses "-1", U+2028,
  // and 9223372036854775808, which is one above INT64_MAX.
  for (const char* text : {"1.2\n",
                           "\n1.2",
                           "1..2",
                           "1.",
                           ".",
                           "",
                           " ",
                           "1.2-beta",
                           "1. 2",
                           "vv2",
                           "-1",
                           "1.-2",
                           "+",
                           "1.+",
                           "++1",
                           "v",
                           "1,2",
                           "a1",
                           "9223372036854775808",
                           "1.2\u2028",
                           "0x10",
                           "１.2"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(AppVersion::parse(text));
  }
}

// Shorter versions are padded with zero parts, and parts compare as numbers: 1.9 < 1.10 because 9
// < 10. 2 > 1.99.99 because the first part decides.
TEST(AppVersion, OrdersPartByPartWithMissingPartsAsZero) {
  auto v = [](const char* text) { return *AppVersion::parse(text); };
  EXPECT_EQ(v("1.2"), v("1.2.0"));
  EXPECT_EQ(v("v1.2"), v("1.2.0.0"));
  EXPECT_LT(v("1.9"), v("1.10"));
  EXPECT_GT(v("2"), v("1.99.99"));
  EXPECT_LT(v("1.2"), v("1.2.1"));
  // Neither direction is less for 1.2 and 1.2.0, so ordering agrees with the equality above.
  EXPECT_FALSE(v("1.2") < v("1.2.0"));
  EXPECT_FALSE(v("1.2.0") < v("1.2"));
  EXPECT_LE(v("1.2"), v("1.2.0"));
  EXPECT_GE(v("1.2"), v("1.2.0"));
  EXPECT_NE(v("1.2"), v("1.2.1"));
}

}  // namespace
