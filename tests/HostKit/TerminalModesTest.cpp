// Test label: core
#include "TerminalModes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string preambleAfter(const std::string& output) {
  TerminalModes modes;
  modes.feed(toBytes(output));
  return std::string(asText(modes.preamble()));
}

struct Case {
  std::string name;
  std::string output;
  std::string preamble;
};

// ESC written as \x1b; each row is output fed at once and the exact preamble.
const std::vector<Case> cases = {
    {"nothing set", "plain text\r\n\x1b[2J\x1b[H", ""},
    {"preamble order", "\x1b[?1049h\x1b[?2004h\x1b[?1h\x1b[?25l\x1b[>1u",
     "\x1b[?1049h\x1b[?1h\x1b[?2004h\x1b[?25l\x1b[>1u"},
    {"several modes in one sequence, one reset later", "\x1b[?1000;1006h text \x1b[?1000l", "\x1b[?1006h"},
    {"all tracked modes ascending", "\x1b[?2004;1015;1006;1004;1003;1002;1000;1h",
     "\x1b[?1h\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1004h\x1b[?1006h\x1b[?1015h\x1b[?2004h"},
    {"alternate screen left by another code", "\x1b[?1049h\x1b[?47l", ""},
    {"alternate screen set by 47 restores as 1049", "\x1b[?47h", "\x1b[?1049h"},
    {"alternate screen set by 1047", "\x1b[?1047h", "\x1b[?1049h"},
    {"untracked mode", "\x1b[?7h", ""},
    {"no parameters", "\x1b[?h\x1b[?l", ""},
    {"cursor shown again", "\x1b[?25l\x1b[?25h", ""},
    {"full reset keeps hidden cursor", "\x1b[?1049h\x1b[?2004h\x1b[>1u\x1b[?25l\x1b" "c", "\x1b[?25l"},
    {"soft reset shows cursor, clears 1, keeps 2004 and screen",
     "\x1b[?1049h\x1b[?1;2004h\x1b[?25l\x1b[!p", "\x1b[?1049h\x1b[?2004h"},
    {"keyboard push push pop", "\x1b[>1u\x1b[>5u\x1b[<u", "\x1b[>1u"},
    {"keyboard pop more than held", "\x1b[>1u\x1b[>5u\x1b[<9u", ""},
    {"keyboard pop zero pops one", "\x1b[>1u\x1b[>5u\x1b[<0u", "\x1b[>1u"},
    {"keyboard set on empty stack pushes", "\x1b[=3u", "\x1b[>3u"},
    {"keyboard set replaces top", "\x1b[>1u\x1b[>5u\x1b[=3u", "\x1b[>3u"},
    {"keyboard set replaces only top", "\x1b[>1u\x1b[>5u\x1b[=3u\x1b[<u", "\x1b[>1u"},
    {"keyboard top zero adds nothing", "\x1b[>1u\x1b[>u", ""},
    {"line feed abandons a sequence", "\x1b[?2004\nh", ""},
    {"escape abandons a sequence and starts another", "\x1b[?2004\x1b[?1h", "\x1b[?1h"},
    {"double escape", "\x1b\x1b[?1h", "\x1b[?1h"},
    {"64 parameter bytes applied", "\x1b[?" + std::string(59, '0') + "2004h", "\x1b[?2004h"},
    {"65 parameter bytes abandoned", "\x1b[?" + std::string(60, '0') + "2004h", ""},
    {"signed and empty parameters", "\x1b[?;+1;;1:2;-1;2004h", "\x1b[?1h\x1b[?2004h"},
    {"other sequences ignored", "\x1b[31m\x1b]0;title\x07\x1b[1;1H", ""},
};

TEST(TerminalModes, PreambleForEachCase) {
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(preambleAfter(row.output), row.preamble);
  }
}

// The tracker sees evicted bytes in arbitrary slices; a sequence split at any
// point, or output cut into random pieces, must give the same state.
TEST(TerminalModes, AnyChunkingGivesTheSameResult) {
  std::mt19937 random(7);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TerminalModes whole;
    whole.feed(toBytes(row.output));
    for (std::size_t split = 0; split <= row.output.size(); ++split) {
      TerminalModes parts;
      parts.feed(toBytes(row.output.substr(0, split)));
      parts.feed(toBytes(row.output.substr(split)));
      EXPECT_EQ(parts, whole) << "split at " << split;
    }
    for (int trial = 0; trial < 20; ++trial) {
      TerminalModes pieces;
      for (std::size_t at = 0; at < row.output.size();) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 5)(random);
        pieces.feed(toBytes(row.output.substr(at, length)));
        at += length;
      }
      EXPECT_EQ(pieces, whole);
      EXPECT_EQ(std::string(asText(pieces.preamble())), row.preamble);
    }
  }
}

}  // namespace
