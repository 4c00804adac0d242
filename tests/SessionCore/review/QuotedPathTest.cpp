// Test label: review
#include "review/QuotedPath.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  std::string_view text;
  std::string name;
};

TEST(QuotedPath, UnquotedReadsNamesAsGitMeansThem) {
  const Case cases[] = {
      {R"("new\"line.txt")", "new\"line.txt"},
      {R"("nl\nname.txt")", "nl\nname.txt"},
      {R"("tab\tname")", "tab\tname"},
      {R"("esc\033x")", "esc\x1bx"},
      {R"("back\\slash")", "back\\slash"},
      {R"("\303\274n\303\257.txt")", "\xC3\xBCn\xC3\xAF.txt"},
      {R"("\a\b\f\r\v")", "\a\b\f\r\v"},
      // Bare names, and quotes git would never write, stay as they are.
      {"plain name.txt", "plain name.txt"},
      {R"("unterminated)", R"("unterminated)"},
      {R"("bad \q escape")", R"("bad \q escape")"},
      {R"("\400 too big")", R"("\400 too big")"},
      {R"("\12 short")", R"("\12 short")"},
      {R"("two" "names")", R"("two" "names")"},
      {R"("")", ""},
      // A byte that is not UTF-8 shows as U+FFFD.
      {R"("\377.txt")", "\xEF\xBF\xBD.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(QuotedPath::unquoted(c.text), c.name);
  }
}

TEST(QuotedPath, TakeStopsAfterTheClosingQuote) {
  std::string_view text = R"("a\"b" rest)";
  EXPECT_EQ(QuotedPath::take(text), "a\"b");
  EXPECT_EQ(text, " rest");
  std::string_view bare = "a b";
  EXPECT_EQ(QuotedPath::take(bare), std::nullopt);
  EXPECT_EQ(bare, "a b");
}

TEST(QuotedPath, NewPathOfADiffLine) {
  const Case cases[] = {
      {"a/x.txt b/x.txt", "x.txt"},
      // Bare names are cut at the last " b/"; the "+++" line has the whole one.
      {"a/sp ace b/x.txt b/sp ace b/x.txt", "x.txt"},
      {R"("a/nl\nname.txt" "b/nl\nname.txt")", "nl\nname.txt"},
      {R"("a/back\\slash" b/plain)", "plain"},
      {R"(a/plain "b/re\tnamed")", "re\tnamed"},
      {R"("a/new\"line.txt" "b/re\tnamed")", "re\tnamed"},
      {"no-prefix", "no-prefix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(QuotedPath::newPathOfDiffLine(c.text), c.name);
  }
}

}  // namespace
