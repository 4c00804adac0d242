#pragma once
// The ICU regular expressions the transcript reader first found links and
// titles with, kept as the reference its linear scanners must agree with,
// match for match. They backtrack: keep the inputs short (a few kilobytes).
// Used by the scanners' test and their fuzz target.

#include "agent/LinkScanner.h"
#include "agent/TranscriptLinks.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LinkPatternReference {

enum class Pattern { mergeRequestLink, mergeRequestRef, artifactLink, toolResultTitle, escapedSlashes };

inline std::string source(Pattern pattern) {
  switch (pattern) {
    case Pattern::mergeRequestLink:
      return R"re(https?://[^\s\p{Cc}\p{Cf}"'<>()\\]+/-/merge_requests/\d+)re";
    case Pattern::mergeRequestRef:
      return R"re((?<![\w/!.-])(?:[\w.-]+/)*([\w.-]+)?!(\d+)\b)re";
    case Pattern::artifactLink: {
      std::string host;
      for (char c : ClaudeTranscript::artifactHost) {
        if (c == '.') host += '\\';
        host += c;
      }
      return "https://" + host + R"(/(?:code/)?artifact/[A-Za-z0-9_-]+(?:\?sk=[A-Za-z0-9_-]+)?)";
    }
    case Pattern::toolResultTitle:
      return R"re("tool_use_id":"([^"]+)".*?<title>(.{1,300}?)</title>)re";
    case Pattern::escapedSlashes:
      return R"(\\+/)";
  }
  return {};
}

inline icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

inline const icu::RegexPattern& compiled(Pattern pattern) {
  static const std::array<std::unique_ptr<icu::RegexPattern>, 5> patterns = [] {
    std::array<std::unique_ptr<icu::RegexPattern>, 5> all;
    for (int i = 0; i < 5; ++i) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError where;
      all[static_cast<std::size_t>(i)].reset(
          icu::RegexPattern::compile(fromUtf8(source(static_cast<Pattern>(i))), 0, where, status));
      if (U_FAILURE(status)) std::abort();
    }
    return all;
  }();
  return *patterns[static_cast<std::size_t>(pattern)];
}

/// One match: where it starts (a byte offset in the UTF-8 text), its text,
/// and its first two groups.
struct Match {
  std::size_t start = 0;
  std::string whole;
  std::optional<std::string> first;
  std::optional<std::string> second;

  bool operator==(const Match&) const = default;
};

/// Every match of `pattern` in `text` (ill-formed UTF-8 replaced by U+FFFD
/// as ICU reads it).
inline std::vector<Match> matches(Pattern pattern, std::string_view text) {
  std::vector<Match> found;
  const icu::UnicodeString unicode = fromUtf8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled(pattern).matcher(unicode, status));
  if (U_FAILURE(status)) std::abort();
  const int32_t groups = matcher->groupCount();
  while (matcher->find(status) && U_SUCCESS(status)) {
    Match match;
    match.start = toUtf8(unicode.tempSubString(0, matcher->start(status))).size();
    match.whole = toUtf8(matcher->group(status));
    if (groups >= 1 && matcher->start(1, status) >= 0) match.first = toUtf8(matcher->group(1, status));
    if (groups >= 2 && matcher->start(2, status) >= 0) match.second = toUtf8(matcher->group(2, status));
    found.push_back(std::move(match));
  }
  return found;
}

/// `text` with every match of the escaped-slash pattern replaced by "/".
inline std::string withPlainSlashes(std::string_view text) {
  const icu::UnicodeString unicode = fromUtf8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled(Pattern::escapedSlashes).matcher(unicode, status));
  icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(u"/"), status);
  if (U_FAILURE(status)) std::abort();
  return toUtf8(replaced);
}

/// What the scanners find in `text`, in the reference's terms; `text` is
/// valid UTF-8 (the scanners' callers repair what they read first).
inline std::vector<Match> scanned(Pattern pattern, std::string_view text) {
  std::vector<Match> found;
  auto offset = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - text.data()); };
  switch (pattern) {
    case Pattern::mergeRequestLink:
      for (auto link : LinkScanner::mergeRequestLinks(text))
        found.push_back({offset(link), std::string(link), std::nullopt, std::nullopt});
      break;
    case Pattern::artifactLink:
      for (auto link : LinkScanner::artifactLinks(text, ClaudeTranscript::artifactHost))
        found.push_back({offset(link), std::string(link), std::nullopt, std::nullopt});
      break;
    case Pattern::mergeRequestRef:
      for (const auto& ref : LinkScanner::references(text)) {
        Match match{offset(ref.whole), std::string(ref.whole), std::nullopt, std::nullopt};
        if (ref.project) match.first = std::string(*ref.project);
        match.second = std::string(ref.number);
        found.push_back(std::move(match));
      }
      break;
    case Pattern::toolResultTitle:
      for (const auto& title : LinkScanner::toolResultTitles(text))
        found.push_back(
            {offset(title.whole), std::string(title.whole), std::string(title.toolUseId), std::string(title.title)});
      break;
    case Pattern::escapedSlashes:
      break;
  }
  return found;
}

inline std::string describe(const std::vector<Match>& found) {
  std::string out;
  for (const auto& match : found) {
    out += "  @" + std::to_string(match.start) + " [" + match.whole + "]";
    if (match.first) out += " 1:[" + *match.first + "]";
    if (match.second) out += " 2:[" + *match.second + "]";
    out += "\n";
  }
  return out.empty() ? "  (none)\n" : out;
}

}  // namespace LinkPatternReference
