// Test label: agent
#include "agent/LinkLabels.h"
#include "agent/TranscriptLinks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace ClaudeTranscript;
using Strings = std::vector<std::string>;

const std::string host(artifactHost);
const std::string mr12 = "https://gitlab.example.com/group/proj/-/merge_requests/12";
const std::string other12 = "https://gitlab.example.com/team/other/-/merge_requests/12";
const std::string mr7 = "https://gitlab.example.com/group/proj/-/merge_requests/7";

std::string artifact(const std::string& id, const std::string& query = "") {
  return "https://" + host + "/artifact/" + id + query;
}

// mention treats links with the same key as one entry. A longer form replaces a shorter one ("abc"
// becomes "abc?sk=key1"), and each mention moves the entry to the end: {other} then {other, abc}
// then {other, abc?sk=key1}.
TEST(TranscriptLinks, MentionKeepsTheLongerFormAndMovesItToTheEnd) {
  LinkKey byId = [](const std::string& link) { return artifactID(link); };
  Strings list = {artifact("other")};
  mention({artifact("abc")}, list, byId);
  mention({artifact("abc", "?sk=key1")}, list, byId);
  EXPECT_EQ(list, (Strings{artifact("other"), artifact("abc", "?sk=key1")}));

  // Links mentioned together are appended in the order given, so "other" ends last even though it
  // was already in the list.
  mention({artifact("abc"), artifact("other")}, list, byId);
  EXPECT_EQ(list, (Strings{artifact("abc", "?sk=key1"), artifact("other")}));

  // The bare form moves the entry to the end, but the longer form already stored is kept rather
  // than shortened.
  mention({artifact("abc")}, list, byId);
  EXPECT_EQ(list, (Strings{artifact("other"), artifact("abc", "?sk=key1")}));
}

// With no key function, 21 distinct links overflow the limit of 20. The oldest, "l1", is dropped,
// leaving l2 to l21.
TEST(TranscriptLinks, MentionKeepsTheLastTwenty) {
  Strings list;
  Strings links;
  for (int i = 1; i <= 21; ++i) links.push_back("l" + std::to_string(i));
  mention(links, list);
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "l2");
  EXPECT_EQ(list.back(), "l21");
}

TEST(TranscriptLinks, ArtifactIdAndLabels) {
  // artifactID takes the path segment after "artifact", without the query or a trailing slash,
  // also under "/code/artifact/". A string that is not such a link comes back unchanged.
  EXPECT_EQ(artifactID(artifact("abcdef123456", "?sk=k")), "abcdef123456");
  EXPECT_EQ(artifactID("https://" + host + "/code/artifact/xyz/"), "xyz");
  EXPECT_EQ(artifactID("plain"), "plain");

  const std::string link = artifact("abcdef123456");
  // A title of up to 30 characters is used whole, and 31 are cut to 30 plus an ellipsis. An empty
  // or absent title falls back to "Artifact " plus the first eight characters of the id.
  EXPECT_EQ(artifactLabel(link, std::string(30, 'a')), std::string(30, 'a'));
  EXPECT_EQ(artifactLabel(link, std::string(31, 'a')), std::string(30, 'a') + "\u2026");
  EXPECT_EQ(artifactLabel(link, std::string("")), "Artifact abcdef12");
  EXPECT_EQ(artifactLabel(link, std::nullopt), "Artifact abcdef12");
  // Thirty user-perceived characters, each two code points.
  std::string accented;
  for (int i = 0; i < 31; ++i) accented += "e\u0301";
  // Each pair is 3 bytes in UTF-8 (1 for "e", 2 for the accent), so keeping 30 of the 31 pairs
  // keeps 90 bytes. The cut never separates an accent from its letter.
  EXPECT_EQ(artifactLabel(link, accented), accented.substr(0, 30 * 3) + "\u2026");

  // The project in mr12 is "proj": the label drops it when the given project matches, and appends
  // it when the project differs or is absent.
  EXPECT_EQ(mergeRequestLabel(mr12, std::string("proj")), "!12");
  EXPECT_EQ(mergeRequestLabel(mr12, std::string("app")), "!12 proj");
  EXPECT_EQ(mergeRequestLabel(mr12, std::nullopt), "!12 proj");
}

TEST(TranscriptLinks, ReferencesNameLinksByNumberAndProject) {
  struct Case {
    std::string said;
    Strings accepted;
    Strings refs;
  };
  // Bare "!12" accepts both quoted links numbered 12. "proj!12" accepts only the one in that
  // project, and "group/proj!12" is recorded as "proj!12". "a!12" is recorded as a reference but
  // matches no quoted link, while the "!12" inside a URL is not recorded at all.
  const Case cases[] = {
      {"see !12", {mr12, other12}, {"12"}},
      {"see proj!12", {mr12}, {"proj!12"}},
      {"see group/proj!12 please", {mr12}, {"proj!12"}},
      {"see x/other!12", {other12}, {"other!12"}},
      {"a!12 is not a reference, nor is https://a/b!12", {}, {"a!12"}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    Titles titles;
    // Every case starts from fresh Titles with both links quoted, so the accepted list shows just
    // which quoted links the said text picks.
    titles.quotedMergeRequests = {mr12, other12};
    noteLinks({c.said}, "", titles);
    EXPECT_EQ(titles.mergeRequests, c.accepted);
    EXPECT_EQ(titles.mergeRequestRefs.texts(), c.refs);
  }
}

TEST(TranscriptLinks, LinkOnlyInToolOutputWaitsForAReference) {
  Titles titles;
  // A listing of merge requests in a tool result: JSON escapes the slashes.
  std::string tool = R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1",)"
                     R"("content":"https:\/\/gitlab.example.com\/group\/proj\/-\/merge_requests\/12 Fix"}]}})";
  // The raw argument carries the line as read, with JSON-escaped slashes; the link is still found
  // there. With no reference yet, it is only recorded as quoted.
  std::string raw = tool + "\n";
  noteLinks(saidText(tool, titles.artifactCalls), raw, titles);
  EXPECT_EQ(titles.quotedMergeRequests, Strings{mr12});
  EXPECT_TRUE(titles.mergeRequests.empty());

  // A later reference in assistant text moves the quoted link into the accepted list.
  std::string reply = R"({"type":"assistant","message":{"content":[{"type":"text","text":"Opened proj!12."}]}})";
  noteLinks(saidText(reply, titles.artifactCalls), "", titles);
  EXPECT_EQ(titles.mergeRequests, Strings{mr12});
}

TEST(TranscriptLinks, ControlCharactersEndALink) {
  // A raw tool line may carry any byte, and JSON text may hold escaped
  // control characters; neither belongs in a link that is shown and opened.
  using namespace std::string_literals;
  const std::string withNul = "https://git\0lab.example.com/group/proj/-/merge_requests/12"s;
  const std::string withBell = "https://gitlab.example.com/gr\u0007oup/proj/-/merge_requests/12";
  // Each text holds a control byte before or inside a link; no match may include a byte below
  // 0x20.
  for (const std::string& text : {withNul, std::string("x\x01") + mr12, withBell}) {
    for (const auto& link : matches(LinkPattern::mergeRequestLink, text))
      for (unsigned char c : link) EXPECT_GE(c, 0x20) << "control byte in " << link;
  }
  Titles titles;
  // The link after "\x01" is taken whole. The link split by a NUL does not yield mr12, so only one
  // quoted copy results.
  noteLinks({"see !12"}, "x\x01" + mr12 + "\n" + withNul + "\n", titles);
  EXPECT_EQ(titles.quotedMergeRequests, Strings{mr12});
}

TEST(TranscriptLinks, EarlierReferenceAcceptsALaterPoolLink) {
  Titles titles;
  // A reference said before any link is quoted is kept in mergeRequestRefs, so the link is
  // accepted when it appears in raw text later.
  noteLinks({"work on !7"}, "", titles);
  EXPECT_TRUE(titles.mergeRequests.empty());
  noteLinks({}, mr7 + "\n", titles);
  EXPECT_EQ(titles.mergeRequests, Strings{mr7});
}

TEST(TranscriptLinks, OnlyTheReferencesSaidLastAreKeptToNameLaterLinks) {
  auto link = [](std::size_t number) {
    return "https://gitlab.example.com/group/proj/-/merge_requests/" + std::to_string(number);
  };
  // A reference in every block, far more than the summary keeps; !7 said
  // first and again among the last ones.
  const std::size_t said = mergeRequestRefsKept + 500;
  Titles titles;
  noteLinks({"work on !7"}, "", titles);
  for (std::size_t index = 0; index < said; ++index) {
    noteLinks({"see !" + std::to_string(100000 + index)}, "", titles);
    // Near the end "!7" is said again, so it is among the newest kept references. "!100000", said
    // only first, has been pushed out by then.
    if (index == said - 10) noteLinks({"back to !7"}, "", titles);
  }
  EXPECT_EQ(titles.mergeRequestRefs.size(), mergeRequestRefsKept);

  // Quoted later: the link of a reference said lately is accepted, that of
  // one said only at the start is not.
  noteLinks({}, link(100000) + "\n" + link(7) + "\n" + link(100000 + said - 1) + "\n", titles);
  EXPECT_EQ(titles.mergeRequests, (Strings{link(7), link(100000 + said - 1)}));
}

TEST(TranscriptLinks, CandidatesFollowTheirPlaceInTheText) {
  Titles titles;
  titles.quotedMergeRequests = {mr7};
  std::string line =
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"First !7, then )" + mr12 + R"("}]}})";
  // "!7" comes before the full mr12 link in the text, so mr7 is accepted first. A link said in
  // full is accepted without any reference.
  noteLinks(saidText(line, titles.artifactCalls), "", titles);
  EXPECT_EQ(titles.mergeRequests, (Strings{mr7, mr12}));

  Titles reversed;
  reversed.quotedMergeRequests = {mr7};
  noteLinks({"First " + mr12 + " then !7"}, "", reversed);
  EXPECT_EQ(reversed.mergeRequests, (Strings{mr12, mr7}));
}

TEST(TranscriptLinks, TypedPrompts) {
  struct Case {
    const char* record;
    std::optional<std::string> prompt;
  };
  // String content is taken as is, and text blocks are joined by a space. A command-name tag
  // yields the command, with trimmed args appended. Tool stdout, a boolean isMeta, compact
  // summaries, empty text, non-text blocks, a non-string content and a missing message all give no
  // prompt. isMeta as the string "true" does not count.
  const Case cases[] = {
      {R"({"message":{"content":"fix the login"}})", "fix the login"},
      {R"({"message":{"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]}})", "a b"},
      {R"({"message":{"content":"<command-name>/review</command-name>"}})", "/review"},
      {R"({"message":{"content":"<command-name>/model</command-name><command-args>opus \n</command-args>"}})",
       "/model opus"},
      {R"({"message":{"content":"<local-command-stdout>x</local-command-stdout>"}})", std::nullopt},
      {R"({"isMeta":true,"message":{"content":"meta"}})", std::nullopt},
      {R"({"isCompactSummary":true,"message":{"content":"summary"}})", std::nullopt},
      {R"({"isMeta":"true","message":{"content":"kept"}})", "kept"},
      {R"({"message":{"content":""}})", std::nullopt},
      {R"({"message":{"content":[{"type":"image"}]}})", std::nullopt},
      {R"({"message":{"content":5}})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(typedPrompt(Json::parse(c.record)), c.prompt);
  }
}

TEST(TranscriptLinks, SaidTextByRecordType) {
  // The second field is true for "pub" and false for "draft"; only "named" carries a link.
  RecentMap<ArtifactCall> calls(artifactCallsKept);
  calls.put("pub", {std::nullopt, true});
  calls.put("draft", {std::nullopt, false});
  calls.put("named", {artifact("n1"), true});
  const std::string result = R"({"type":"tool_result","tool_use_id":")";
  struct Case {
    std::string line;
    Strings said;
  };
  // Link records give their URL, and queue operations and queued-command attachments give their
  // text. A user message carrying a tool result gives none of its text blocks. A toolUseResult URL
  // or a link in the result content is taken only for a result answering "pub". Results for
  // "draft", "named" or an unknown id, system records and invalid JSON give nothing.
  const Case cases[] = {
      {R"({"type":"pr-link","prUrl":"https://x/-/merge_requests/1"})", {"https://x/-/merge_requests/1"}},
      {R"({"type":"frame-link","frameUrl":"https://f/1"})", {"https://f/1"}},
      {R"({"type":"queue-operation","operation":"dequeue","content":"queued"})", {"queued"}},
      {R"({"type":"queue-operation","content":"<x>"})", {}},
      {R"({"type":"attachment","attachment":{"type":"queued_command","prompt":"later"}})", {"later"}},
      {R"({"type":"attachment","attachment":{"type":"file","prompt":"later"}})", {}},
      {R"({"type":"user","message":{"content":"typed"}})", {"typed"}},
      {R"({"type":"user","message":{"content":[{"type":"text","text":"t"},)" + result + R"(pub"}]}})", {}},
      {R"({"type":"assistant","message":{"content":[{"type":"text","text":"one"},{"type":"thinking"},)"
       R"({"type":"text","text":"two"}]}})",
       {"one", "two"}},
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Artifact","id":"a",)"
       R"("input":{"url":"https://u/1"}}]}})",
       {"https://u/1"}},
      {R"({"type":"user","toolUseResult":{"url":"https://from/result"},"message":{"content":[)" + result +
           R"(pub","content":"x"}]}})",
       {"https://from/result"}},
      {R"({"type":"user","message":{"content":[)" + result + R"(pub","content":"at )" + artifact("q9") + R"("}]}})",
       {artifact("q9")}},
      {R"({"type":"user","toolUseResult":{"url":"https://from/result"},"message":{"content":[)" + result +
           R"(draft"}]}})",
       {}},
      {R"({"type":"user","toolUseResult":{"url":"https://from/result"},"message":{"content":[)" + result +
           R"(named"}]}})",
       {}},
      {R"({"type":"user","toolUseResult":{"url":"https://from/result"},"message":{"content":[)" + result +
           R"(unknown"}]}})",
       {}},
      {R"({"type":"system","content":"x"})", {}},
      {R"(not json)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(saidText(c.line, calls), c.said);
  }
}

TEST(TranscriptLinks, ArtifactCallsAndTheirTitles) {
  Titles titles;
  // Only Artifact tool calls are recorded, keyed by id, and the Bash call is skipped. The second
  // field is true only for "p", which has neither a url nor an action.
  noteArtifactCalls(R"({"type":"assistant","message":{"content":[)"
                    R"({"type":"tool_use","name":"Artifact","id":"p","input":{"content":"x"}},)"
                    R"({"type":"tool_use","name":"Artifact","id":"u","input":{"url":")" +
                        artifact("given") +
                        R"(","action":"update"}},)"
                        R"({"type":"tool_use","name":"Artifact","id":"d","input":{"action":"draft"}},)"
                        R"({"type":"tool_use","name":"Bash","id":"b","input":{}}]}})",
                    titles);
  std::map<std::string, ArtifactCall> expected = {
      {"p", {std::nullopt, true}}, {"u", {artifact("given"), false}}, {"d", {std::nullopt, false}}};
  EXPECT_EQ(titles.artifactCalls.entries(), expected);

  // The title is taken from the first title tag, trimmed, with JSON escapes decoded. For "p" it is
  // stored under the artifact id found in the content; for "u" under the id of the link the call
  // was given.
  noteArtifactTitle(R"({"type":"user","content":[{"tool_use_id":"p","content":"Published )" + artifact("pub1") +
                        R"( <title> A \"quoted\" \u00e9 title </title>"}]})",
                    titles);
  noteArtifactTitle(R"({"tool_use_id":"u","content":"<title>Given</title>"})", titles);
  // "d" (false, no link) and the unknown "zz" add no title, even though their content carries a
  // link and a title.
  noteArtifactTitle(R"({"tool_use_id":"d","content":")" + artifact("drafted") + R"(<title>No</title>"})", titles);
  noteArtifactTitle(R"({"tool_use_id":"zz","content":")" + artifact("zz") + R"(<title>No</title>"})", titles);
  std::map<std::string, std::string> titlesById = {{"pub1", "A \"quoted\" \u00e9 title"}, {"given", "Given"}};
  EXPECT_EQ(titles.artifactTitles.entries(), titlesById);

  // A blank title trims to empty and overwrites the stored "Given".
  noteArtifactTitle(R"({"tool_use_id":"u","content":"<title>   </title>"})", titles);
  EXPECT_EQ(titles.artifactTitles.entries().at("given"), "");
}

TEST(TranscriptLinks, OnlyTheArtifactCallsAndTitlesMadeLastAreKept) {
  // A call and its title in every line, far more than the summary keeps;
  // the first call is answered only at the end.
  const std::size_t made = std::max(artifactCallsKept, artifactTitlesKept) + 500;
  auto call = [](const std::string& id) {
    return R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Artifact","id":")" + id +
           R"(","input":{}}]}})";
  };
  auto result = [](const std::string& id, const std::string& artifactId) {
    return R"({"tool_use_id":")" + id + R"(","content":")" + artifact(artifactId) + R"(<title>T</title>"})";
  };
  Titles titles;
  // "first" is recorded before all the others, so it is the oldest call when the caps evict
  // entries.
  noteArtifactCalls(call("first"), titles);
  for (std::size_t index = 0; index < made; ++index) {
    const std::string id = "call" + std::to_string(index);
    noteArtifactCalls(call(id), titles);
    noteArtifactTitle(result(id, "art" + std::to_string(index)), titles);
  }
  EXPECT_EQ(titles.artifactCalls.size(), artifactCallsKept);
  EXPECT_EQ(titles.artifactTitles.size(), artifactTitlesKept);

  // The title of the call made longest ago is no longer matched; that of
  // one made lately still is, and the newest titles are there.
  noteArtifactTitle(result("first", "late-first"), titles);
  noteArtifactTitle(result("call" + std::to_string(made - 2), "late-recent"), titles);
  const std::map<std::string, std::string> kept = titles.artifactTitles.entries();
  EXPECT_FALSE(kept.contains("late-first"));
  EXPECT_TRUE(kept.contains("late-recent"));
  EXPECT_TRUE(kept.contains("art" + std::to_string(made - 1)));
  EXPECT_FALSE(kept.contains("art0"));
}

TEST(TranscriptLinks, PublishedTitles) {
  Titles titles;
  // Only a1 is kept, with " Report " trimmed; a2 and a3 add nothing.
  notePublishedTitle(R"({"toolUseResult":{"artifact_id":null,"url":")" + artifact("a1") + R"(","title":" Report "}})",
                     titles);
  notePublishedTitle(R"({"toolUseResult":{"artifact_id":"x","url":")" + artifact("a2") + R"(","title":"  "}})", titles);
  notePublishedTitle(R"({"toolUseResult":{"url":")" + artifact("a3") + R"(","title":"No id"}})", titles);
  EXPECT_EQ(titles.artifactTitles.entries(), (std::map<std::string, std::string>{{"a1", "Report"}}));
}

TEST(TranscriptLinks, ArtifactLinksSaidAreKeptOnePerId) {
  Titles titles;
  // Links on another host are ignored. The two "abc" forms become one entry holding the longer,
  // and the "/code/artifact/" form is kept as said.
  noteLinks({"see " + artifact("abc") + " and https://other.host/artifact/zzz",
             "again " + artifact("abc", "?sk=s3cret") + " and https://" + host + "/code/artifact/def"},
            "", titles);
  EXPECT_EQ(titles.artifacts, (Strings{artifact("abc", "?sk=s3cret"), "https://" + host + "/code/artifact/def"}));
}

TEST(TranscriptLinks, TagFindsTheFirstPair) {
  // tag returns the content of the first complete pair. An opening tag with no closing tag, or a
  // closing tag before the opening one, gives nothing, and an empty pair gives "".
  EXPECT_EQ(tag("a", "x<a>one</a><a>two</a>"), "one");
  EXPECT_EQ(tag("a", "<a>open"), std::nullopt);
  EXPECT_EQ(tag("a", "</a><a>"), std::nullopt);
  EXPECT_EQ(tag("a", "<a></a>"), "");
}

}  // namespace
