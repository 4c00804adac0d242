// Test label: model
#include "Model/MouseReport.h"

#include <gtest/gtest.h>

TEST(MouseReport, EncodesAWheelPressPerEncoding) {
  struct Case {
    const char* name;
    bool up;
    int column, row;
    MouseReport::Modifiers modifiers;
    MouseTracking tracking;
    MouseEncoding encoding;
    std::string expected;
  };
  // Wheel buttons are 64 for up and 65 for down, plus 4 for Shift and 16 for Control, so
  // Shift+Control up is 84. SGR and urxvt send one-based column and row. urxvt also adds 32 to the
  // button, so up is 96 and Control-down is 113.
  const Case cases[] = {
      {"SGR up", true, 0, 0, {}, MouseTracking::normal, MouseEncoding::sgr, "\x1b[<64;1;1M"},
      {"SGR down", false, 9, 4, {}, MouseTracking::normal, MouseEncoding::sgr, "\x1b[<65;10;5M"},
      {"SGR with shift and control",
       true,
       2,
       3,
       {true, true},
       MouseTracking::anyEvent,
       MouseEncoding::sgr,
       "\x1b[<84;3;4M"},
      {"SGR far right", false, 499, 0, {}, MouseTracking::normal, MouseEncoding::sgr, "\x1b[<65;500;1M"},
      {"urxvt", true, 4, 1, {}, MouseTracking::normal, MouseEncoding::urxvt, "\x1b[96;5;2M"},
      {"urxvt with control", false, 0, 0, {false, true}, MouseTracking::normal, MouseEncoding::urxvt, "\x1b[113;1;1M"},
      {"X10 encoding",
       true,
       0,
       0,
       {},
       MouseTracking::normal,
       MouseEncoding::x10,
       std::string("\x1b[M") + char(96) + char(33) + char(33)},
      {"X10 encoding, shift",
       false,
       1,
       2,
       {true, false},
       MouseTracking::normal,
       MouseEncoding::x10,
       std::string("\x1b[M") + char(101) + char(34) + char(35)},
      {"X10 tracking has no modifiers",
       true,
       0,
       0,
       {true, true},
       MouseTracking::x10,
       MouseEncoding::sgr,
       "\x1b[<64;1;1M"},
      {"X10 positions stop at 223",
       true,
       222,
       300,
       {},
       MouseTracking::normal,
       MouseEncoding::x10,
       std::string("\x1b[M") + char(96) + char(255) + char(255)},
      {"past 223 they clamp, not wrap",
       false,
       400,
       1000,
       {},
       MouseTracking::normal,
       MouseEncoding::x10,
       std::string("\x1b[M") + char(97) + char(255) + char(255)},
  };
  // X10 encoding sends the button plus 32 and the one-based positions plus 32 as single bytes.
  // Positions therefore clamp at 223, which is byte 255, rather than wrapping. X10 tracking drops
  // the modifiers whatever the encoding.
  for (const Case& c : cases) {
    EXPECT_EQ(MouseReport::wheel(c.up, c.column, c.row, c.modifiers, c.tracking, c.encoding), c.expected) << c.name;
  }
}
