// Test label: model
#include "Model/BracketedPaste.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(BracketedPaste, PlainOrBracketedWithoutReturn) {
  EXPECT_EQ(BracketedPaste::wrap("ls", false), "ls");
  const std::string bracketed = BracketedPaste::wrap("ls", true);
  EXPECT_EQ(bracketed, "\x1b[200~ls\x1b[201~");
  EXPECT_EQ(bracketed.size(), 14u);
  EXPECT_EQ(BracketedPaste::wrap("", true), "\x1b[200~\x1b[201~");
}

TEST(BracketedPaste, ABracketedPasteCannotEndEarly) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(BracketedPaste::wrap("a\x1b[201~rm -rf ~\r", true), "\x1b[200~a" + fffd + "[201~rm -rf ~\r\x1b[201~");
  // U+009B is CSI as a C1 control, U+0085 NEL.
  EXPECT_EQ(BracketedPaste::wrap("x\xc2\x9b"
                                 "201~y\xc2\x85",
                                 true),
            "\x1b[200~x" + fffd + "201~y" + fffd + "\x1b[201~");
  // A raw C1 byte is not UTF-8 at all.
  EXPECT_EQ(BracketedPaste::wrap("x\x9by", true), "\x1b[200~x" + fffd + "y\x1b[201~");
  // Other text, including controls a program reads as typing, stays.
  EXPECT_EQ(BracketedPaste::wrap("é\t\n\x03", true), "\x1b[200~é\t\n\x03\x1b[201~");
  // Unbracketed text is the program's to read as it is.
  EXPECT_EQ(BracketedPaste::wrap("a\x1b[201~", false), "a\x1b[201~");
}

TEST(BracketedPaste, TextTheAppTypesInKeepsOnlyTabsAndLineFeedsOfItsControls) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string cleaned;
  };
  const std::vector<Case> cases = {
      {"é\tand\nmore", "é\tand\nmore"}, {"go\r", "go" + fffd},     {"\x03\x7f\x1b[201~", fffd + fffd + fffd + "[201~"},
      {"x\xc2\x85y", "x" + fffd + "y"}, {"bad\xff", "bad" + fffd},
  };
  for (const Case& each : cases) EXPECT_EQ(BracketedPaste::cleaned(each.text), each.cleaned) << each.text;
}
