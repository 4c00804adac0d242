// Test label: model
#include "Model/PasteText.h"

#include <gtest/gtest.h>

TEST(PasteText, PlainOrBracketedWithoutReturn) {
  EXPECT_EQ(PasteText::bytes("ls", false), "ls");
  const std::string bracketed = PasteText::bytes("ls", true);
  EXPECT_EQ(bracketed, "\x1b[200~ls\x1b[201~");
  EXPECT_EQ(bracketed.size(), 14u);
  EXPECT_EQ(PasteText::bytes("", true), "\x1b[200~\x1b[201~");
}

TEST(PasteText, ABracketedPasteCannotEndEarly) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(PasteText::bytes("a\x1b[201~rm -rf ~\r", true), "\x1b[200~a" + fffd + "[201~rm -rf ~\r\x1b[201~");
  // U+009B is CSI as a C1 control, U+0085 NEL.
  EXPECT_EQ(PasteText::bytes("x\xc2\x9b" "201~y\xc2\x85", true), "\x1b[200~x" + fffd + "201~y" + fffd + "\x1b[201~");
  // A raw C1 byte is not UTF-8 at all.
  EXPECT_EQ(PasteText::bytes("x\x9by", true), "\x1b[200~x" + fffd + "y\x1b[201~");
  // Other text, including controls a program reads as typing, stays.
  EXPECT_EQ(PasteText::bytes("é\t\n\x03", true), "\x1b[200~é\t\n\x03\x1b[201~");
  // Unbracketed text is the program's to read as it is.
  EXPECT_EQ(PasteText::bytes("a\x1b[201~", false), "a\x1b[201~");
}
