// Test label: host
#include "TerminalModes.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

// Feeds the whole output in a single call, so each table row's expected preamble is checked
// against one-shot parsing; the chunking test then compares other feeds with this.
std::string preambleAfter(const std::string& output) {
  TerminalModes modes;
  modes.feed(toBytes(output));
  return std::string(asText(modes.preamble()));
}

// `name` labels failures through SCOPED_TRACE, `output` is the terminal output fed, and `preamble`
// is the exact string expected back.
struct Case {
  std::string name;
  std::string output;
  std::string preamble;
};

// `count` keyboard pushes of the flags 1, 2, 3, ...
std::string keyboardPushes(int count) {
  std::string text;
  // For example, a count of 3 gives ESC[>1u ESC[>2u ESC[>3u. With 65 pushes, flag 1 is the oldest
  // entry and is the one dropped past 64, which is why the rows below expect 2 at the bottom.
  for (int flags = 1; flags <= count; ++flags) text += "\x1b[>" + std::to_string(flags) + "u";
  return text;
}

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
    {"full reset keeps hidden cursor",
     "\x1b[?1049h\x1b[?2004h\x1b[>1u\x1b[?25l\x1b"
     "c",
     "\x1b[?25l"},
    {"soft reset shows cursor, clears 1, keeps 2004 and screen", "\x1b[?1049h\x1b[?1;2004h\x1b[?25l\x1b[!p",
     "\x1b[?1049h\x1b[?2004h"},
    {"keyboard push push pop", "\x1b[>1u\x1b[>5u\x1b[<u", "\x1b[>1u"},
    {"keyboard pop more than held", "\x1b[>1u\x1b[>5u\x1b[<9u", ""},
    {"keyboard pop zero pops one", "\x1b[>1u\x1b[>5u\x1b[<0u", "\x1b[>1u"},
    {"keyboard set on empty stack pushes", "\x1b[=3u", "\x1b[>3u"},
    {"keyboard set replaces top", "\x1b[>1u\x1b[>5u\x1b[=3u", "\x1b[>3u"},
    {"keyboard set replaces only top", "\x1b[>1u\x1b[>5u\x1b[=3u\x1b[<u", "\x1b[>1u"},
    {"negative keyboard flags are neither pushed nor set", "\x1b[>1u\x1b[>-5u\x1b[=-3u", "\x1b[>1u"},
    {"keyboard top zero adds nothing", "\x1b[>1u\x1b[>u", ""},
    {"keyboard stack holds 64 entries", keyboardPushes(64) + "\x1b[<63u", "\x1b[>1u"},
    {"keyboard push past 64 drops the oldest", keyboardPushes(65) + "\x1b[<63u", "\x1b[>2u"},
    {"keyboard stack emptied after dropping the oldest", keyboardPushes(65) + "\x1b[<64u", ""},
    {"keyboard flags beyond 32 bits", "\x1b[>1u\x1b[>4294967297u", "\x1b[>4294967297u"},
    {"keyboard pop count beyond 32 bits", "\x1b[>1u\x1b[>5u\x1b[<4294967296u", ""},
    {"mode number beyond 32 bits is no tracked mode", "\x1b[?4294969300h", ""},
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
    // The loop runs every row inside one test, so the trace names the row that failed.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(preambleAfter(row.output), row.preamble);
  }
}

// The tracker sees evicted bytes in arbitrary slices; a sequence split at any
// point, or output cut into random pieces, must give the same state.
TEST(TerminalModes, AnyChunkingGivesTheSameResult) {
  // A fixed seed makes the random piece lengths, and so any failure, repeat from run to run.
  std::mt19937 random(7);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TerminalModes whole;
    whole.feed(toBytes(row.output));
    // Split runs from 0 to size inclusive, so one of the two feeds may be empty. Every point
    // inside a sequence is tried, such as between ESC and '['.
    for (std::size_t split = 0; split <= row.output.size(); ++split) {
      TerminalModes parts;
      parts.feed(toBytes(row.output.substr(0, split)));
      parts.feed(toBytes(row.output.substr(split)));
      // This compares the trackers with their own equality operator rather than only their
      // preambles.
      EXPECT_EQ(parts, whole) << "split at " << split;
    }
    for (int trial = 0; trial < 20; ++trial) {
      TerminalModes pieces;
      // The last piece may ask for more bytes than remain; substr then returns only what is left,
      // and `at` moves past the end, which ends the loop.
      for (std::size_t at = 0; at < row.output.size();) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 5)(random);
        pieces.feed(toBytes(row.output.substr(at, length)));
        at += length;
      }
      EXPECT_EQ(pieces, whole);
      // Random pieces must also reproduce the table's exact preamble, not just match the one-shot
      // tracker.
      EXPECT_EQ(std::string(asText(pieces.preamble())), row.preamble);
    }
  }
}

// Random output: mostly control sequences with random prefixes, parameters
// and final bytes, between stray pieces. Whatever comes, the preamble is
// well formed and chunking does not change the state.
TEST(TerminalModes, RandomOutputGivesAWellFormedPreamble) {
  // "?" is listed three times, so private-mode sequences come up more often. The empty prefix
  // yields plain CSI sequences.
  const std::vector<std::string> prefixes = {"?", "?", "?", ">", "=", "<", "!", ""};
  // The values mix tracked modes with an untracked one, zero, a negative value and an empty
  // parameter.
  const std::vector<std::string> params = {"1", "25", "47", "1000", "1006", "1049", "2004", "7", "0", "-1", ""};
  // "h" appears twice, so modes are set more often than reset and the preamble is often non-empty.
  const std::vector<std::string> finals = {"h", "h", "l", "u", "p", "m"};
  // The stray pieces are a lone ESC, a full reset (ESC c), a line feed, BEL, and '[' or ';'
  // outside any sequence. They can cut sequences short or sit between them.
  const std::vector<std::string> stray = {"\x1b",
                                          "\x1b"
                                          "c",
                                          "\n",
                                          "x",
                                          "\x07",
                                          "[",
                                          ";"};
  // The pattern accepts the preamble's section order: alternate screen, then tracked modes, then
  // hidden cursor, then one keyboard push with non-zero flags. Each section is optional. It does
  // not check that the modes are ascending or unique.
  const std::regex wellFormed(
      "(\x1b\\[\\?1049h)?(\x1b\\[\\?(1|1000|1002|1003|1004|1006|1015|2004)h)*(\x1b\\[\\?25l)?(\x1b\\[>-?[1-9][0-9]*u)"
      "?");
  std::mt19937 random(11);
  const auto pick = [&](const std::vector<std::string>& from) {
    // The range needs `from` to be non-empty, since size() - 1 would wrap on an empty vector.
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::size_t nonEmpty = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::string output;
    for (int i = 0; i < 40; ++i) {
      // About one element in four is a stray piece; the rest are whole sequences with 0 to 2 extra
      // parameters.
      if (random() % 4 == 0) {
        output += pick(stray);
        continue;
      }
      output += "\x1b[" + pick(prefixes) + pick(params);
      for (unsigned more = random() % 3; more > 0; --more) output += ";" + pick(params);
      output += pick(finals);
    }
    TerminalModes whole;
    whole.feed(toBytes(output));
    const std::string preamble(asText(whole.preamble()));
    nonEmpty += !preamble.empty();
    EXPECT_TRUE(std::regex_match(preamble, wellFormed)) << preamble;
    TerminalModes chunked;
    // Fixed 7-byte slices split many sequences in the middle.
    for (std::size_t at = 0; at < output.size(); at += 7) chunked.feed(toBytes(output.substr(at, 7)));
    EXPECT_EQ(chunked, whole);
  }
  // More than half of the 300 trials must produce a non-empty preamble, so that the regex check is
  // not passed only by empty strings.
  EXPECT_GT(nonEmpty, 150u) << "the random output does switch modes";
}

}  // namespace
