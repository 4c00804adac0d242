// Test label: agent
#include "LinkPatternReference.h"
#include "ProcessorWork.h"
#include "agent/ClaudeTranscript.h"
#include "agent/LinkScanner.h"
#include "agent/TranscriptLinks.h"
#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using LinkPatternReference::Pattern;

// The four patterns every comparison walks; escapedSlashes is left out because agrees() checks
// slash rewriting on its own through withPlainSlashes.
constexpr Pattern scannedPatterns[] = {Pattern::mergeRequestLink, Pattern::mergeRequestRef, Pattern::artifactLink,
                                       Pattern::toolResultTitle};

// Gives a failure message its label; the return after the switch is reached only by a value
// outside the enumerators listed.
const char* nameOf(Pattern pattern) {
  switch (pattern) {
    case Pattern::mergeRequestLink:
      return "merge-request link";
    case Pattern::mergeRequestRef:
      return "reference";
    case Pattern::artifactLink:
      return "artifact link";
    case Pattern::toolResultTitle:
      return "tool-result title";
    case Pattern::escapedSlashes:
      return "escaped slashes";
  }
  return "";
}

/// Whether the scanners find in `text` just what the patterns find, with
/// the same groups at the same places; says what differs when they do not.
::testing::AssertionResult agrees(std::string_view bytes) {
  // Both sides of the first comparison get the same repaired text, so a difference there comes
  // from scanning and not from how bad UTF-8 is handled.
  const std::string text = Utf8::repaired(std::string(bytes));
  for (Pattern pattern : scannedPatterns) {
    // The reference matches carry groups and positions, so comparing whole match lists also
    // catches a group found at the wrong place.
    auto expected = LinkPatternReference::matches(pattern, text);
    auto found = LinkPatternReference::scanned(pattern, text);
    if (found != expected)
      return ::testing::AssertionFailure() << nameOf(pattern) << " in [" << text << "]\nexpected:\n"
                                           << LinkPatternReference::describe(expected) << "found:\n"
                                           << LinkPatternReference::describe(found);
    // Outside bytes as the reader gets them: repaired as ICU repairs them.
    std::vector<std::string> wholes;
    // Only the whole matches on the raw bytes are kept, because that is the shape
    // ClaudeTranscript::matches returns.
    for (auto& match : LinkPatternReference::matches(pattern, bytes)) wholes.push_back(match.whole);
    // The cast works only while ClaudeTranscript::LinkPattern lists its enumerators with the same
    // values as Pattern.
    if (ClaudeTranscript::matches(static_cast<ClaudeTranscript::LinkPattern>(pattern), bytes) != wholes)
      return ::testing::AssertionFailure() << nameOf(pattern) << " in the unrepaired bytes of [" << text << "]";
  }
  // Slash rewriting has no pattern in scannedPatterns, so it is checked once per text after the
  // pattern loop.
  if (LinkScanner::withPlainSlashes(text) != LinkPatternReference::withPlainSlashes(text))
    return ::testing::AssertionFailure() << "slashes in [" << text << "]";
  return ::testing::AssertionSuccess();
}

// Opened in binary so no bytes are translated; getline splits on '\n' only, so a '\r' stays at the
// end of its line, and a last line without a break is still kept.
std::vector<std::string> linesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  std::vector<std::string> lines;
  std::string line;
  std::istringstream split(whole.str());
  while (std::getline(split, line)) lines.push_back(line);
  return lines;
}

/// Every line of the tests' sources and fixtures and of the fuzz corpus.
std::vector<std::string> corpusLines() {
  // The tests directory is the fixtures directory's parent, and the fuzz corpus sits beside it;
  // recursive_directory_iterator throws if either root does not exist.
  const fs::path tests = fs::path(PARLOWEN_FIXTURES_DIR).parent_path();
  std::vector<std::string> lines;
  for (const fs::path& root : {tests, tests.parent_path() / "fuzz" / "corpus"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      auto more = linesOf(entry.path());
      lines.insert(lines.end(), more.begin(), more.end());
    }
  }
  return lines;
}

TEST(LinkScanner, AgreesWithThePatternsOnEveryLineOfTheTestsAndTheFuzzCorpus) {
  const auto lines = corpusLines();
  // A floor on the line count catches roots that resolved to the wrong place and yielded almost
  // nothing.
  ASSERT_GT(lines.size(), 10000u) << "the tests and the fuzz corpus were not found";
  std::size_t withMatches = 0;
  for (const std::string& line : lines) {
    // The patterns backtrack; long lines would take them minutes.
    if (line.size() > 64 * 1024) continue;
    ASSERT_TRUE(agrees(line));
    // withMatches counts pattern hits per line, so one line can add up to four.
    for (Pattern pattern : scannedPatterns)
      if (!LinkPatternReference::matches(pattern, line).empty()) ++withMatches;
  }
  // Without enough matching lines, agreement would only show that both sides find nothing.
  EXPECT_GT(withMatches, 100u) << "too few lines hold a link for the comparison to mean much";
}

TEST(LinkScanner, AgreesWithThePatternsOnTheirEdges) {
  // The prefixes below are joined with edge cases so that each case differs from a plain link by a
  // single feature.
  const std::string mr = "https://gitlab.example.com/g/p/-/merge_requests/";
  const std::string artifact = "https://" + std::string(ClaudeTranscript::artifactHost) + "/";
  const std::string id = R"("tool_use_id":")";
  const std::string cases[] = {
      // Links: the last marker of a run wins, digits of any script count,
      // the run stops at blanks, controls, quotes and brackets.
      mr + "12",
      mr + "12/-/merge_requests/34x",
      mr + "\u0663\u0664 and " + mr + "7",
      "https:///-/merge_requests/1 http://a/-/merge_requests/2",
      "http://" + mr + "5",
      "http://x(" + mr + "5) http://a\u00a0/-/merge_requests/1 http://a\u0085b/-/merge_requests/1",
      "http://a/-/merge_requests/-/merge_requests/9",
      "xhttp://a/-/merge_requests/1http://b/-/merge_requests/2",
      "http://a/-/merge_requests/",
      "http://\u00e9\U0001F600/-/merge_requests/3\U0001D7D9",
      "https://gitlab.com/g/\u202Ep/-/merge_requests/4 http://a\u2066b\u200Bc\uFEFF/-/merge_requests/5",
      // References: what stands before and after, combining marks, joiners.
      "see !12, group/proj!12 and a!b!3 but not x/!4 or !5a",
      "!12\u0301 !13\u200d !14. !15/ !16_ \u0915!7 (p!8) p.q-r!9 /p!10 -p!11 .p!12",
      "a//b!1 a/b/!2 !\u0663 \u00e9t\u00e9/caf\u00e9!3",
      "proj!12\u00ad x!1\u200cy",
      // Artifact links.
      artifact + "artifact/abc-_9?sk=k_1 " + artifact + "code/artifact/x " + artifact + "artifact/?sk=a",
      artifact + "code/artifact/ " + artifact + "artifact/a?sk= " + artifact + "codeartifact/a",
      // Titles: the id, the line, the length in code points.
      id + "a\",\"c\":\"<title>T</title>\"",
      id + "\",x" + id + "b\"<title>T</title>",
      id + "a\" \n <title>T</title> " + id + "b\" <title>U</title>",
      id + "a\" <title></title>x</title>",
      id + "a\" <title>" + std::string(300, 'x') + "</title>",
      id + "a\" <title>" + std::string(301, 'x') + "</title><title>y</title>",
      id + "a\" <title>" + std::string(150, 'x') + "\u00e9\U0001F600" + std::string(148, 'y') + "</title>",
      id + "a\" <title>a\u2028b</title> <title>c</title>",
      id + "a\" <title>a\rb</title>" + id + "b\"<title>\u0085</title>",
      id + "a\" <title>x</title>" + id + "b\" <title>y</title>",
      id + "tool_use_id\":\"<title>x</title>",
      id + "a\nb\" <title>x</title>",
      // Slashes.
      "a\\/b\\\\\\/c\\d\\ /e\\",
  };
  // EXPECT rather than ASSERT, so every failing case is reported in one run.
  for (const std::string& text : cases) EXPECT_TRUE(agrees(text));
}

// A link shown with a bidi control inside reads as another (its end shown
// first); an invisible character makes it pass for another.
TEST(LinkScanner, NoLinkHoldsAFormatCharacter) {
  // Bidi controls, zero-width characters and a soft hyphen, each set inside the path of an
  // otherwise valid link.
  for (const char* inside : {"\u202E", "\u2066", "\u200F", "\u061C", "\u200B", "\uFEFF", "\u00AD"}) {
    SCOPED_TRACE(inside);
    const std::string text = std::string("see https://gitlab.com/g/") + inside + "p/-/merge_requests/4 now";
    // The expectation is an empty list, not a shorter link cut at the character.
    EXPECT_EQ(LinkScanner::mergeRequestLinks(text), std::vector<std::string_view>{});
  }
}

TEST(LinkScanner, AgreesWithThePatternsOnMixturesOfTheirPieces) {
  // The pieces include invalid and truncated UTF-8 ("\xff", "\xe2\x80") so the repaired and
  // unrepaired comparisons in agrees() both get exercised.
  const std::vector<std::string> pieces = {
      "http://",
      "https://",
      "/-/merge_requests/",
      "1",
      "23",
      "\u0663",
      "a",
      "\u00e9",
      "\u0301",
      "\u200d",
      "\u00ad",
      "!",
      "/",
      ".",
      "-",
      "_",
      " ",
      "\n",
      "\r",
      "\u2028",
      "\u00a0",
      "\"",
      "'",
      "<",
      ">",
      "(",
      "\\",
      "\\/",
      "\x7f",
      "<title>",
      "</title>",
      R"("tool_use_id":")",
      "https://" + std::string(ClaudeTranscript::artifactHost) + "/",
      "artifact/",
      "code/",
      "?sk=",
      "\U0001F600",
      "\xff",
      "\xe2\x80",
  };
  // Seed 31 makes the 20000 texts the same on every run, so a failure repeats; a length of 0 also
  // tests the empty text.
  std::mt19937 random(31);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
    ASSERT_TRUE(agrees(text));
  }
}

// Lines an agent's tool output can hold, which the patterns took minutes on.
std::string hostileLine(int shape, std::size_t size) {
  std::string line;
  switch (shape) {
    case 0:
      line = R"({"type":"user","message":{"content":[{"type":"tool_result","content":"merge_requests )";
      while (line.size() < size) line += "http://a";
      break;
    case 1:
      while (line.size() < size) line += R"("tool_use_id":"a",)";
      line += "<title>";
      break;
    case 2:
      line = R"({"type":"assistant","message":{"content":[{"type":"text","text":"!)";
      while (line.size() < size) line += "a/";
      break;
    case 3:
      line = "merge_requests ";
      while (line.size() < size) line += "\\\\\\\\";
      break;
    case 4:
      line = R"("tool_use_id":"a" )";
      while (line.size() < size) line += "<title>x";
      break;
  }
  return line;
}

TEST(LinkScanner, HostileLinesTakeTimeInProportionToTheirLength) {
  for (int shape = 0; shape < 5; ++shape) {
    SCOPED_TRACE(shape);
    // 1 << 20 is 1 MiB per shape, well past the 64 KiB lines the corpus test lets through.
    const std::string line = hostileLine(shape, 1 << 20);
    // The thread's own processor time: a busy machine's wait for a
    // processor is no part of the scanners' cost.
    const auto start = ProcessorWork::threadTime();
    // Both the title pass and every raw pattern are timed, since any of them could backtrack.
    auto titles = ClaudeTranscript::titles(line, {});
    for (Pattern pattern : scannedPatterns)
      ClaudeTranscript::matches(static_cast<ClaudeTranscript::LinkPattern>(pattern), line);
    const auto took = std::chrono::duration<double>(ProcessorWork::threadTime() - start).count();
    // The patterns took 85 s on a third of this; the scanners take milliseconds
    // (a few hundred under the sanitizers).
    EXPECT_LT(took, 2.0);
    // None of the shapes holds a complete merge-request link, so a non-empty result would mean a
    // false match.
    EXPECT_TRUE(titles.mergeRequests.empty());
  }
}

TEST(LinkScanner, FindsLinksInALongLineAsInAShortOne) {
  std::string line = R"({"type":"assistant","message":{"content":[{"type":"text","text":")";
  for (int i = 0; i < 20000; ++i) line += "http://a";
  line += " see https://gitlab.example.com/g/p/-/merge_requests/12 and https://" +
          std::string(ClaudeTranscript::artifactHost) + "/artifact/abc\"}]}}";
  auto titles = ClaudeTranscript::titles(line, {});
  EXPECT_EQ(titles.mergeRequests, std::vector<std::string>{"https://gitlab.example.com/g/p/-/merge_requests/12"});
  EXPECT_EQ(titles.artifacts,
            std::vector<std::string>{"https://" + std::string(ClaudeTranscript::artifactHost) + "/artifact/abc"});
}

}  // namespace
