// Test label: agent
#include "agent/ClaudeTranscript.h"
#include "base/TextLimits.h"
#include "base/UnicodeText.h"

#include <gtest/gtest.h>

namespace {

using namespace ClaudeTranscript;
using Strings = std::vector<std::string>;

// dump() JSON-escapes the text so quotes and line breaks survive. The default timestamp carries a
// fraction because timestamp() requires one.
std::string user(const std::string& text, const std::string& time = "2026-01-01T10:00:00.000Z") {
  return R"({"type":"user","timestamp":")" + time + R"(","message":{"role":"user","content":)" +
         Json::Value(text).dump() + "}}";
}

Date at(double unixSeconds) { return Dates::fromUnixSeconds(unixSeconds); }

TEST(ClaudeTranscript, TimestampsNeedFractionalSeconds) {
  const double base = 1767261600.0;  // 2026-01-01T10:00:00Z
  struct Case {
    const char* text;
    std::optional<double> unix;
  };
  // A timestamp is accepted only with a 'T', fractional seconds and a zone. "11:00:00.5+01:00" is
  // 10:00:00.5 UTC, giving base + 0.5. Missing fraction, space separator, missing zone, free text
  // and month 13 all give nullopt.
  const Case cases[] = {
      {"2026-01-01T10:00:00.000Z", base},
      {"2026-01-01T10:00:00.250Z", base + 0.25},
      {"2026-01-01T11:00:00.5+01:00", base + 0.5},
      {"2026-01-01T10:00:00Z", std::nullopt},
      {"2026-01-01 10:00:00.000Z", std::nullopt},
      {"2026-01-01T10:00:00.000", std::nullopt},
      {"yesterday", std::nullopt},
      {"2026-13-01T10:00:00.000Z", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto time = timestamp(c.text);
    ASSERT_EQ(time.has_value(), c.unix.has_value());
    if (time) {
      // The fraction goes through a double, hence the tolerance rather than exact equality.
      EXPECT_NEAR(Dates::unixSeconds(*time), *c.unix, 1e-6);
    }
  }
}

TEST(ClaudeTranscript, TitlesAndWorkingFolder) {
  // The block mixes a custom title that also states cwd /a, a blank line, an AI title, a custom
  // title of the wrong type (ignored, so "Mine" stays), a later cwd /b, and a non-JSON line that
  // is skipped.
  std::string block = R"({"type":"custom-title","customTitle":"Mine","cwd":"/a"})"
                      "\n\n"
                      R"({"type":"ai-title","aiTitle":"Generated"})"
                      "\n"
                      R"({"type":"custom-title","customTitle":5})"
                      "\n"
                      R"({"type":"system","cwd":"/b"})"
                      "\nnot json\n";
  Titles summary = titles(block, {});
  EXPECT_EQ(summary.custom, "Mine");
  EXPECT_EQ(summary.ai, "Generated");
  EXPECT_EQ(summary.cwd, "/b");

  // Only the last line stating a folder is parsed; if it is broken, the
  // folder stays as it was.
  summary = titles(R"({"type":"system","cwd":"/c"})"
                   "\n"
                   R"({"cwd":"/d", broken)",
                   summary);
  // The second call starts from the earlier summary, so state carries across blocks and a broken
  // line leaves it untouched.
  EXPECT_EQ(summary.cwd, "/b");
}

TEST(ClaudeTranscript, TitlesAreCutToTheTitleLength) {
  struct Case {
    const char* what;
    std::string character;
  };
  // The three kinds are one byte per character, two code points forming one perceived character,
  // and a four-byte emoji.
  const Case cases[] = {{"letters", "t"}, {"accented letters of two code points", "e\u0301"}, {"emoji", "\U0001F600"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string title;
    for (int i = 0; i < 1000000; ++i) title += c.character;
    const std::string block = R"({"type":"custom-title","customTitle":")" + title + "\"}\n" +
                              R"({"type":"ai-title","aiTitle":")" + title + "\"}";
    Titles summary = titles(block, {});
    ASSERT_TRUE(summary.custom && summary.ai);
    EXPECT_EQ(UnicodeText::characterCount(*summary.custom), TextLimits::titleCharacters);
    EXPECT_EQ(*summary.custom, title.substr(0, TextLimits::titleCharacters * c.character.size()));
    // The AI title is cut by the same rule as the custom one.
    EXPECT_EQ(summary.ai, summary.custom);
  }
  // A title within the length stays whole.
  const std::string title(TextLimits::titleCharacters, 'w');
  EXPECT_EQ(titles(R"({"type":"custom-title","customTitle":")" + title + "\"}", {}).custom, title);
}

TEST(ClaudeTranscript, LastPromptSetsFirstPromptOnce) {
  // firstPrompt takes the first non-blank line, "abc". promptLine keeps the raw text, and
  // lastPrompt() drops the leading blank lines.
  Titles summary = titles(R"({"type":"last-prompt","lastPrompt":"\n\nabc\ndef"})", {});
  EXPECT_EQ(summary.firstPrompt, "abc");
  EXPECT_EQ(summary.promptLine, "\n\nabc\ndef");
  EXPECT_EQ(summary.lastPrompt(), "abc\ndef");

  // A later last-prompt line replaces promptLine, but firstPrompt is set only once.
  summary = titles(R"({"type":"last-prompt","lastPrompt":"later"})", summary);
  EXPECT_EQ(summary.firstPrompt, "abc");
  EXPECT_EQ(summary.promptLine, "later");

  // A prompt of nothing but line breaks gives neither a first nor a last prompt.
  Titles blank = titles(R"({"type":"last-prompt","lastPrompt":"\n\n"})", {});
  EXPECT_EQ(blank.firstPrompt, std::nullopt);
  EXPECT_EQ(blank.lastPrompt(), std::nullopt);

  // Cut by user-perceived characters: 121 flags of two code points each.
  std::string flags;
  for (int i = 0; i < 121; ++i) flags += "\U0001F1EB\U0001F1F7";
  Titles cut = titles(R"({"type":"last-prompt","lastPrompt":")" + flags + "\"}", {});
  // Each flag is 8 bytes, so 120 whole flags are 960 bytes and the 121st is dropped rather than
  // split mid-flag.
  EXPECT_EQ(cut.firstPrompt, flags.substr(0, 120 * 8));
}

TEST(ClaudeTranscript, TurnsAndSentPrompts) {
  struct Case {
    std::string what;
    std::string line;
    std::int64_t turns;
    Strings sent;
  };
  // A typed prompt is a turn and a sent prompt. Meta, compact-summary, interruption notices and
  // tool results are neither. An image-only prompt is a turn with no text. A slash command is sent
  // by its name. Enqueue is a turn and is sent unless its content looks like markup. Dequeue adds
  // nothing. A queued_command attachment sends its prompt without a turn, and other attachments
  // add nothing. A line with spaces after its colons is not recognised at all.
  const Case cases[] = {
      {"typed prompt", user("fix it"), 1, {"fix it"}},
      {"meta", R"({"type":"user","isMeta":true,"message":{"content":"x"}})", 0, {}},
      {"compact summary", R"({"type":"user","isCompactSummary":true,"message":{"content":"x"}})", 0, {}},
      {"interrupted", user("[Request interrupted by user for tool use]"), 0, {}},
      {"image only", R"({"type":"user","message":{"content":[{"type":"image"}]}})", 1, {}},
      {"tool result",
       R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":"ok"}]}})",
       0,
       {}},
      {"slash command", user("<command-name>/review</command-name>"), 1, {"/review"}},
      {"enqueue", R"({"type":"queue-operation","operation":"enqueue","content":"next"})", 1, {"next"}},
      {"enqueue markup", R"({"type":"queue-operation","operation":"enqueue","content":"<x>"})", 1, {}},
      {"dequeue", R"({"type":"queue-operation","operation":"dequeue","content":"next"})", 0, {}},
      {"queued command",
       R"({"type":"attachment","attachment":{"type":"queued_command","prompt":"also this"}})",
       0,
       {"also this"}},
      {"queued markup", R"({"type":"attachment","attachment":{"type":"queued_command","prompt":"<x>"}})", 0, {}},
      {"other attachment", R"({"type":"attachment","attachment":{"type":"file","prompt":"x"}})", 0, {}},
      {"spaced json is not screened", R"({"type": "user", "message": {"content": "x"}})", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Titles summary = titles(c.line, {});
    EXPECT_EQ(summary.turnStarts, c.turns);
    EXPECT_EQ(summary.sentBurst, c.sent);
  }
}

TEST(ClaudeTranscript, PromptBursts) {
  Titles summary;
  // "two" comes 180 s after "one" and joins the burst; the repeated "one" is not added again.
  // lastPrompt() lists newest first with a blank line between prompts and collapses the blank line
  // inside "two\n\nlines".
  summary.sent("one", at(1000));
  summary.sent("two\n\nlines", at(1180));
  summary.sent("one", at(1200));
  EXPECT_EQ(summary.sentBurst, (Strings{"one", "two\n\nlines"}));
  EXPECT_EQ(summary.lastPrompt(), "two\nlines\n\none");

  // Arriving just over 180 s after the previous sends, "three" starts a new burst.
  summary.sent("three", at(1380.001));
  EXPECT_EQ(summary.sentBurst, Strings{"three"});

  // Untimed and earlier-dated sends join the current burst, and lastSentAt follows the latest call
  // even when it goes back in time to 10.
  summary.sent("untimed", std::nullopt);
  summary.sent("earlier", at(10));
  EXPECT_EQ(summary.sentBurst, (Strings{"three", "untimed", "earlier"}));
  EXPECT_EQ(summary.lastSentAt, at(10));

  // Each sent prompt is cut to 2000 characters before it is stored.
  summary.sent(std::string(2001, 'x'), at(20));
  EXPECT_EQ(summary.sentBurst.back(), std::string(2000, 'x'));
}

TEST(ClaudeTranscript, LastPromptSplitsAtEveryLineBreak) {
  Titles summary;
  // CRLF, CR, VT, FF, NEL, LS and PS each count as one line break, and the trailing break is
  // dropped.
  summary.promptLine = "a\r\nb\rc\vd\fe\u0085f\u2028g\u2029h\n";
  EXPECT_EQ(summary.lastPrompt(), "a\nb\nc\nd\ne\nf\ng\nh");
  // A non-empty burst takes precedence over promptLine. A lone space counts as content.
  summary.sent(" \n", std::nullopt);
  EXPECT_EQ(summary.lastPrompt(), " ");
  // A burst holding only a blank prompt gives nullopt instead of falling back to promptLine.
  summary.sentBurst = {"\n"};
  EXPECT_EQ(summary.lastPrompt(), std::nullopt);
}

TEST(ClaudeTranscript, ALongBurstShowsItsNewestPromptsCutAsTheWholeBurstWouldBe) {
  // The burst is joined only as far as the cut; what shows must be what
  // cutting the whole joined burst shows, whatever the characters are.
  const std::vector<std::string> pieces = {"plain ascii words ", "e\u0301\u0301", "\U0001F469\u200D\U0001F4BB", "\xFF",
                                           "\u4E2D\u6587"};
  for (std::size_t kind = 0; kind < pieces.size(); ++kind) {
    Titles summary;
    // This sends 400 prompts one second apart, all in one burst and far longer than
    // lastPromptCharacters once joined.
    for (int n = 0; n < 400; ++n) {
      std::string prompt = "prompt " + std::to_string(n) + "\n\n";
      for (int k = 0; k < 40; ++k) prompt += pieces[(kind + static_cast<std::size_t>(k)) % pieces.size()];
      summary.sent(prompt, at(1000 + n));
    }
    std::string whole;
    for (auto prompt = summary.sentBurst.rbegin(); prompt != summary.sentBurst.rend(); ++prompt) {
      std::string cleaned = *prompt;
      // This mirrors lastPrompt() collapsing the blank line that follows each prompt's number.
      cleaned.erase(cleaned.find("\n\n"), 1);
      if (!whole.empty()) whole += "\n\n";
      whole += cleaned;
    }
    EXPECT_EQ(summary.lastPrompt(), UnicodeText::prefix(whole, TextLimits::lastPromptCharacters)) << "kind " << kind;
  }
}

TEST(ClaudeTranscript, PromptsInTheTranscriptFormBursts) {
  // The second prompt is exactly 180 s after the first and joins it. The third is 180.001 s later
  // and starts a new burst, while turnStarts keeps adding up across calls to 3.
  std::string block =
      user("first", "2026-01-01T10:00:00.000Z") + "\n" + user("second", "2026-01-01T10:03:00.000Z") + "\n";
  Titles summary = titles(block, {});
  EXPECT_EQ(summary.sentBurst, (Strings{"first", "second"}));
  summary = titles(user("third", "2026-01-01T10:06:00.001Z"), summary);
  EXPECT_EQ(summary.sentBurst, Strings{"third"});
  EXPECT_EQ(summary.turnStarts, 3);
}

TEST(ClaudeTranscript, LinksAndArtifactTitlesThroughThePass) {
  // The Artifact tool_use c1 is paired with its tool_result c1, whose <title> names the artifact
  // keyed by its link segment art1. The escaped merge-request URL from result c2 is stored
  // unescaped. The assistant's "p!3" adds no second entry, and none of these lines is a turn.
  const std::string host(artifactHost);
  const std::string link = "https://" + host + "/artifact/art1";
  std::string block =
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Artifact","id":"c1","input":{"content":"x"}}]}})"
      "\n"
      R"({"type":"user","toolUseResult":{"url":")" +
      link + R"("},"message":{"content":[{"type":"tool_result","tool_use_id":"c1","content":"Published )" + link +
      R"( <title>Plan</title>"}]}})"
      "\n"
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"c2","content":"!3 https:\/\/gl.example\/g\/p\/-\/merge_requests\/3"}]}})"
      "\n"
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"Done, see p!3"}]}})"
      "\n";
  Titles summary = titles(block, {});
  EXPECT_EQ(summary.artifacts, Strings{link});
  EXPECT_EQ(summary.artifactTitles.entries(), (std::map<std::string, std::string>{{"art1", "Plan"}}));
  EXPECT_EQ(summary.mergeRequests, Strings{"https://gl.example/g/p/-/merge_requests/3"});
  EXPECT_EQ(summary.turnStarts, 0);
}

TEST(ClaudeTranscript, AutoTitleOrder) {
  ClaudeStatusFile status;
  status.name = "Named";
  const std::optional<std::string> custom = "Custom", ai = "AI", prompt = "Prompt", none;
  struct Case {
    std::optional<std::string> nameSource;
    std::optional<std::string> custom, ai, prompt, title;
  };
  // A nameSource of "hook" or "user", matched case-sensitively so "User" fails, makes the status
  // name win. Otherwise the order is custom title, AI title, then prompt, else none.
  const Case cases[] = {
      {"hook", custom, ai, prompt, "Named"},  {"user", custom, ai, prompt, "Named"},
      {"User", custom, ai, prompt, "Custom"}, {"derived", none, ai, prompt, "AI"},
      {none, none, none, prompt, "Prompt"},   {none, none, none, none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nameSource.value_or("(none)"));
    status.nameSource = c.nameSource;
    EXPECT_EQ(autoTitle(status, c.custom, c.ai, c.prompt), c.title);
  }
  // With no status file at all, the choice falls through to the AI title.
  EXPECT_EQ(autoTitle(std::nullopt, none, ai, prompt), "AI");
  status.nameSource = "user";
  status.name = "";
  // A user-sourced empty name still wins, giving an empty title rather than a fallback.
  EXPECT_EQ(autoTitle(status, custom, ai, prompt), "");
}

}  // namespace
