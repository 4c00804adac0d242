// Transcript lines of any text, folded in two blocks as a poll would fold
// them: never an exception or a sanitizer report, lists and texts within
// their limits, every text valid UTF-8. The link patterns and labels run on
// the raw text too.
#include "FuzzSupport.h"
#include "agent/ClaudeTranscript.h"
#include "agent/LinkLabels.h"
#include "base/Utf8.h"

#include <algorithm>

#include <glib.h>

namespace {

using FuzzSupport::check;

// NUL is valid UTF-8 (JSON text can hold "\u0000"); g_utf8_validate with a
// length would call it invalid.
bool isUtf8(std::string_view text) { return Utf8::repaired(std::string(text)) == text; }

bool hasControlCharacter(std::string_view link) {
  return std::any_of(link.begin(), link.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::size_t characters(std::string_view text) { return g_utf8_strlen(text.data(), static_cast<gssize>(text.size())); }

void checkText(const std::optional<std::string>& text, const char* what) {
  if (text) check(isUtf8(*text), what);
}

void checkTitles(const ClaudeTranscript::Titles& titles) {
  checkText(titles.custom, "custom title is UTF-8");
  checkText(titles.ai, "generated title is UTF-8");
  checkText(titles.firstPrompt, "first prompt is UTF-8");
  checkText(titles.promptLine, "prompt line is UTF-8");
  checkText(titles.cwd, "working folder is UTF-8");
  if (titles.firstPrompt) check(characters(*titles.firstPrompt) <= 120, "first prompt within 120 characters");
  if (titles.promptLine) check(characters(*titles.promptLine) <= 2000, "prompt line within 2000 characters");
  checkText(titles.lastPrompt(), "last prompt is UTF-8");
  check(titles.mergeRequests.size() <= 20, "at most 20 merge requests");
  check(titles.artifacts.size() <= 20, "at most 20 artifacts");
  for (const auto& link : titles.mergeRequests) {
    check(isUtf8(link), "merge-request link is UTF-8");
    check(!hasControlCharacter(link), "merge-request link holds no control character");
  }
  for (const auto& link : titles.artifacts) {
    check(isUtf8(link), "artifact link is UTF-8");
    std::optional<std::string> title;
    if (const std::string* found = titles.artifactTitles.find(artifactID(link))) title = *found;
    check(isUtf8(artifactLabel(link, title)), "artifact label is UTF-8");
  }
  for (const auto& link : titles.mergeRequests) check(isUtf8(mergeRequestLabel(link, "app")), "label is UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = FuzzSupport::asText(data, size);
  // The first block ends at a line break about halfway, as where one poll
  // stopped and the next goes on.
  std::size_t cut = text.find('\n', text.size() / 2);
  std::string_view first = cut == std::string_view::npos ? text : text.substr(0, cut);
  std::string_view second = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);

  ClaudeTranscript::Titles titles = ClaudeTranscript::titles(first, {});
  checkTitles(titles);
  titles = ClaudeTranscript::titles(second, std::move(titles));
  checkTitles(titles);

  using ClaudeTranscript::LinkPattern;
  for (LinkPattern pattern : {LinkPattern::mergeRequestLink, LinkPattern::mergeRequestRef, LinkPattern::artifactLink,
                              LinkPattern::toolResultTitle})
    ClaudeTranscript::matches(pattern, text);
  ClaudeTranscript::timestamp(text);
  if (isUtf8(text)) {
    check(isUtf8(artifactLabel(text, std::string(text))), "artifact label of UTF-8 is UTF-8");
    check(isUtf8(mergeRequestLabel(text, std::nullopt)), "merge-request label of UTF-8 is UTF-8");
  }
  return 0;
}
