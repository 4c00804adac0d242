// Test label: model
#include "Model/TerminalInputModes.h"

#include <gtest/gtest.h>

namespace {

// One input stream and the five readings expected after feeding it to a fresh TerminalInputModes.
struct ModesCase {
  const char* name;
  std::string stream;
  MouseTracking tracking;
  MouseEncoding encoding;
  bool shiftCapture;
  bool bracketedPaste;
  bool alternateScreen;
};

// Some literals are split in two, as in "\x1b" "c" and "\x18" "00h", because a hex escape keeps
// consuming hex digits. Without the split, "\x1bc" would be read as a single escape. Cases whose
// name says one mode "wins" expect the stronger setting to hold while both are set, whatever their
// order in the stream.
const ModesCase cases[] = {
    {"nothing", "plain text\r\n", MouseTracking::off, MouseEncoding::x10, false, false, false},
    {"normal tracking in SGR", "\x1b[?1000h\x1b[?1006h", MouseTracking::normal, MouseEncoding::sgr, false, false,
     false},
    {"several modes in one sequence", "\x1b[?1002;1006;2004h", MouseTracking::buttonEvent, MouseEncoding::sgr, false,
     true, false},
    {"any-event wins over button-event", "\x1b[?1002h\x1b[?1003h", MouseTracking::anyEvent, MouseEncoding::x10, false,
     false, false},
    {"back to button-event when any-event ends", "\x1b[?1002h\x1b[?1003h\x1b[?1003l", MouseTracking::buttonEvent,
     MouseEncoding::x10, false, false, false},
    {"X10 mode", "\x1b[?9h", MouseTracking::x10, MouseEncoding::x10, false, false, false},
    {"SGR wins over urxvt", "\x1b[?1015h\x1b[?1006h\x1b[?1000h", MouseTracking::normal, MouseEncoding::sgr, false,
     false, false},
    {"urxvt over X10", "\x1b[?1015h\x1b[?1000h", MouseTracking::normal, MouseEncoding::urxvt, false, false, false},
    {"shift capture", "\x1b[>1s\x1b[?1000h", MouseTracking::normal, MouseEncoding::x10, true, false, false},
    {"shift capture off again", "\x1b[>1s\x1b[>0s", MouseTracking::off, MouseEncoding::x10, false, false, false},
    {"alternate screen", "\x1b[?1049h", MouseTracking::off, MouseEncoding::x10, false, false, true},
    {"the last screen switch counts", "\x1b[?1049h\x1b[?47l", MouseTracking::off, MouseEncoding::x10, false, false,
     false},
    {"RIS clears all",
     "\x1b[?1000;1006;2004;1049h\x1b[>1s\x1b"
     "c",
     MouseTracking::off, MouseEncoding::x10, false, false, false},
    {"DECSTR clears all", "\x1b[?1003;1006;2004;1049h\x1b[>1s\x1b[!p", MouseTracking::off, MouseEncoding::x10, false,
     false, false},
    {"C1 CSI as UTF-8", "\xc2\x9b?1000h", MouseTracking::normal, MouseEncoding::x10, false, false, false},
    {"C0 controls inside a sequence run without ending it", "\x1b[?10\n00h", MouseTracking::normal, MouseEncoding::x10,
     false, false, false},
    {"CAN cancels a sequence",
     "\x1b[?10\x18"
     "00h",
     MouseTracking::off, MouseEncoding::x10, false, false, false},
    {"ESC restarts a sequence", "\x1b[?10\x1b[?2004h", MouseTracking::off, MouseEncoding::x10, false, true, false},
    {"a mode query changes nothing", "\x1b[?1000$p", MouseTracking::off, MouseEncoding::x10, false, false, false},
    {"a parameter past the widget's range is no mode", "\x1b[?66536h", MouseTracking::off, MouseEncoding::x10, false,
     false, false},
    {"a character set designation is no reset", "\x1b(c", MouseTracking::off, MouseEncoding::x10, false, false, false},
    {"an OSC ends at ESC", "\x1b[?1000h\x1b]0;title\x1b\\\x1b[?1006h", MouseTracking::normal, MouseEncoding::sgr, false,
     false, false},
};

// Feeds the whole stream in one call; the split test compares every other way of feeding against
// this result.
TerminalInputModes fedWhole(const std::string& stream) {
  TerminalInputModes modes;
  modes.feed(stream);
  return modes;
}

}  // namespace

// Each case is checked on all five readings, with the case name attached to any failure.
TEST(TerminalInputModes, FollowsTheModesAProgramSets) {
  for (const ModesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalInputModes modes = fedWhole(c.stream);
    EXPECT_EQ(modes.tracking(), c.tracking);
    EXPECT_EQ(modes.encoding(), c.encoding);
    EXPECT_EQ(modes.shiftCapture(), c.shiftCapture);
    EXPECT_EQ(modes.bracketedPaste(), c.bracketedPaste);
    EXPECT_EQ(modes.alternateScreen(), c.alternateScreen);
  }
}

// A sequence cut by a feed boundary must be finished by the next feed. The parser therefore keeps
// its partial state between calls. The stream is cut at every inner position, from 1 to size - 1,
// so a one-byte stream skips the loop and is only checked byte by byte.
TEST(TerminalInputModes, ReadsTheSameWhereverTheStreamIsSplit) {
  for (const ModesCase& c : cases) {
    const TerminalInputModes whole = fedWhole(c.stream);
    for (std::size_t split = 1; split < c.stream.size(); ++split) {
      SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
      TerminalInputModes parts;
      parts.feed(std::string_view(c.stream).substr(0, split));
      parts.feed(std::string_view(c.stream).substr(split));
      // Uses TerminalInputModes' own operator==, so the two objects must compare equal as that
      // type defines it, not just agree on the five getters.
      EXPECT_EQ(parts, whole);
    }
    TerminalInputModes bytewise;
    // Each byte goes in as its own one-character view, the finest split possible.
    for (const char byte : c.stream) bytewise.feed(std::string_view(&byte, 1));
    EXPECT_EQ(bytewise, whole) << c.name;
  }
}

// privateMode answers for each mode number on its own. After 1049 is set and 47 reset, 1049 still
// reads true even though alternateScreen() follows only the last switch. Modes never named, such
// as 1002 or 25, read false.
TEST(TerminalInputModes, AnswersPerModeAsTheTerminalKeepsThem) {
  const TerminalInputModes modes = fedWhole("\x1b[?1049h\x1b[?47l\x1b[?9;1000h");
  EXPECT_TRUE(modes.privateMode(1049));
  EXPECT_FALSE(modes.privateMode(47));
  EXPECT_TRUE(modes.privateMode(9));
  EXPECT_TRUE(modes.privateMode(1000));
  EXPECT_FALSE(modes.privateMode(1002));
  EXPECT_FALSE(modes.privateMode(25));
}
