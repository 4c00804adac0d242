// Test label: base
#include "base/Utf8.h"

#include <gtest/gtest.h>

namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, RepairedReplacesEachIllFormedSequenceOnce) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"plain", "plain"},
      {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
      {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"cut \xE2\x82", "cut " + fffd},              // truncated at the end
      {"\xC0\xAF", fffd + fffd},                    // overlong "/"
      {"\xED\xA0\x80x", fffd + fffd + fffd + "x"},  // a surrogate
      {"\xE2\x82\xE2\x82\xAC", fffd + "\xE2\x82\xAC"},
      // Past the first eight bytes, which plain ASCII passes as a whole.
      {"12345678abc\xFF"
       "defghijk",
       "12345678abc" + fffd + "defghijk"},
      {"1234567\xC3\xA9"
       "89abcdef\xC3",
       "1234567\xC3\xA9"
       "89abcdef" +
           fffd},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(Utf8::repaired(row.in), row.out);
  }
}

TEST(Utf8, ComposedIsCanonicalComposition) {
  EXPECT_EQ(Utf8::composed("e\xCC\x81t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Utf8::composed("ascii/path"), "ascii/path");
  // Invalid text keeps its bytes, so two different byte strings never meet in U+FFFD.
  EXPECT_EQ(Utf8::composed("e\xCC\x81\xFF"), "e\xCC\x81\xFF");
  EXPECT_TRUE(Utf8::canonicallyEqual("caf\xC3\xA9", "cafe\xCC\x81"));
  EXPECT_FALSE(Utf8::canonicallyEqual("\xFF", "\xFE"));
  EXPECT_FALSE(Utf8::canonicallyEqual("Caf\xC3\xA9", "caf\xC3\xA9"));
}

}  // namespace
