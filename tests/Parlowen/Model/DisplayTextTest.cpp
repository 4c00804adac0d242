// Test label: model
// Which characters the window draws as marks, from the Unicode data ICU
// carries rather than a list of our own, and how a path's parts keep their
// order. (The controls and the cut are tested with the review's texts.)
#include "Model/DisplayText.h"

#include <gtest/gtest.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <string>

namespace {

const std::string fffd = "\uFFFD";
const std::string lrm(DisplayText::leftToRightMark);

std::string utf8(char32_t c) {
  std::string out;
  icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
  return out;
}

std::string hex(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

// Every code point Unicode calls default-ignorable or a format character.
icu::UnicodeSet invisibles() {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(u"[[:Default_Ignorable_Code_Point:][:Cf:]]", status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  return set;
}

TEST(DisplayTextMarks, EveryInvisibleCharacterOfTheUnicodeDataIsMarked) {
  const icu::UnicodeSet set = invisibles();
  ASSERT_GT(set.size(), 4000);  // the tag block alone holds 4096
  // Beside letters, emoji, joining letters and a virama: only the three
  // characters a script or an emoji needs stay, each only where it does.
  struct Neighbours {
    const char* name;
    std::string before;
    std::string after;
    std::u32string kept;
  };
  const Neighbours neighbours[] = {
      {"letters", "ma", "in", U""},
      {"emoji", "\U0001F469", "\U0001F4BB", U"\u200D\uFE0F"},
      {"joining letters", "\u0645\u06CC", "\u062E", U"\u200C"},
      {"a virama", "\u0915\u094D", "\u0937", U"\u200C\u200D"},
  };
  for (const Neighbours& around : neighbours) {
    for (icu::UnicodeSetIterator it(set); it.next();) {
      const auto c = static_cast<char32_t>(it.getCodepoint());
      const bool kept = around.kept.find(c) != std::u32string::npos;
      const std::string shown = around.before + (kept ? utf8(c) : fffd) + around.after;
      EXPECT_EQ(DisplayText::shown(around.before + utf8(c) + around.after), shown)
          << hex(c) << " beside " << around.name;
    }
  }
}

TEST(DisplayTextMarks, NamesThatWouldPassForOthersShowTheirMarks) {
  std::string tags;
  for (char32_t c = 0xE0020; c <= 0xE007F; ++c) tags += utf8(c);
  std::string tagMarks;
  for (char32_t c = 0xE0020; c <= 0xE007F; ++c) tagMarks += fffd;
  EXPECT_EQ(DisplayText::shown("s1-ma" + tags + "in"), "s1-ma" + tagMarks + "in");
  EXPECT_EQ(DisplayText::shown("main\U000E0020\u034F"), "main" + fffd + fffd);
  // Each one found drawing nothing, and the Hangul fillers, which are
  // letters whatever the Unicode version.
  for (char32_t c : {0xFE0F, 0x034F, 0x115F, 0x1160, 0x180B, 0x2065, 0x17B4, 0x1D173, 0x206E, 0x3164, 0xFFA0, 0x1BCA1,
                     0x200D, 0x200C, 0xFE0E, 0xE0001, 0xE0100})
    EXPECT_EQ(DisplayText::shown("s1-ma" + utf8(c) + "in"), "s1-ma" + fffd + "in") << hex(c);
}

TEST(DisplayTextMarks, JoinersAndTheEmojiFormStayOnlyWhereTheyChangeTheDrawing) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"an emoji sequence", "\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},
      {"with a skin tone", "\U0001F469\U0001F3FD\u200D\U0001F4BB", "\U0001F469\U0001F3FD\u200D\U0001F4BB"},
      {"after a colour form", "\U0001F3F3\uFE0F\u200D\U0001F308", "\U0001F3F3\uFE0F\u200D\U0001F308"},
      {"a colour form", "fix \u2764\uFE0F", "fix \u2764\uFE0F"},
      {"a keycap", "1\uFE0F\u20E3", "1\uFE0F\u20E3"},
      {"Persian", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
      {"through a mark", "\u0628\u064E\u200C\u0628", "\u0628\u064E\u200C\u0628"},
      {"after a virama", "\u0915\u094D\u200D\u0937", "\u0915\u094D\u200D\u0937"},
      {"joiner between letters", "ma\u200Din", "ma" + fffd + "in"},
      {"joiner after an emoji only", "\U0001F469\u200Dx", "\U0001F469" + fffd + "x"},
      {"joiner before an emoji only", "x\u200D\U0001F4BB", "x" + fffd + "\U0001F4BB"},
      {"joiner at either end", "\u200D\U0001F469\u200D", fffd + "\U0001F469" + fffd},
      {"two joiners", "\U0001F469\u200D\u200D\U0001F4BB", "\U0001F469" + fffd + fffd + "\U0001F4BB"},
      {"colour form after a letter", "main\uFE0F", "main" + fffd},
      {"colour form after a digit", "v1\uFE0F", "v1" + fffd},
      {"two colour forms", "\u2764\uFE0F\uFE0F", "\u2764\uFE0F" + fffd},
      {"text form", "\u2764\uFE0E", "\u2764" + fffd},
      {"non-joiner between Latin letters", "ma\u200Cin", "ma" + fffd + "in"},
      {"non-joiner after a letter that joins on one side", "\u0631\u200C\u0628", "\u0631" + fffd + "\u0628"},
      {"non-joiner before Latin", "\u0628\u200Cx", "\u0628" + fffd + "x"},
      {"non-joiner at the end", "\u0628\u200C", "\u0628" + fffd},
  };
  for (const Case& row : cases) EXPECT_EQ(DisplayText::shown(row.text), row.shown) << row.name;
}

TEST(DisplayTextMarks, APathsPartsKeepTheirOrder) {
  constexpr DisplayText::Options path{.path = true};
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"right-to-left parts", "src/\u05D0\u05D1/\u05D2\u05D3",
       lrm + "src/" + lrm + "\u05D0\u05D1/" + lrm + "\u05D2\u05D3" + lrm},
      {"one part", "\u05D0.txt", lrm + "\u05D0.txt" + lrm},
      {"a folder", "a/", lrm + "a/" + lrm + lrm},
      {"marks inside parts", "a\u202E/\u200Eb", lrm + "a" + fffd + "/" + lrm + fffd + "b" + lrm},
      {"empty", "", lrm + lrm},
  };
  for (const Case& row : cases) EXPECT_EQ(DisplayText::shown(row.text, path), row.shown) << row.name;
  // A cut path says how much is left after the path's end.
  const std::string longPath(DisplayText::maxCharacters + 3, 'x');
  EXPECT_EQ(DisplayText::shown(longPath, path),
            lrm + std::string(DisplayText::maxCharacters, 'x') + lrm + "… 3 more characters");
}

}  // namespace
