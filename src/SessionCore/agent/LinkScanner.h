#pragma once
// The transcript reader's link and title finders: merge-request links and
// references, artifact links, the first titled tool result, and the
// unescaping of slashes in JSON text. Each is one forward pass over the text,
// so its cost follows the text's length: a transcript line can be megabytes
// of tool output, and backtracking patterns took time quadratic in it.
//
// What they find is what these ICU patterns find (with ICU's Unicode meanings
// of \s, \w, \d, \b and "."), match for match:
//   merge-request link  https?://[^\s\p{Cc}\p{Cf}"'<>()\\]+/-/merge_requests/\d+
//   reference           (?<![\w/!.-])(?:[\w.-]+/)*([\w.-]+)?!(\d+)\b
//   artifact link       https://<artifact host>/(?:code/)?artifact/[A-Za-z0-9_-]+(?:\?sk=[A-Za-z0-9_-]+)?
//   tool-result title   "tool_use_id":"([^"]+)".*?<title>(.{1,300}?)</title>
//   escaped slashes     \\+/   (replaced by "/")
//
// Text must be valid UTF-8 (callers repair outside bytes first); matches are
// views into it. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LinkScanner {

/// A merge-request reference: "group/project!12" or "!12".
struct Reference {
  std::string_view whole;
  /// The last path component before "!", when there is one.
  std::optional<std::string_view> project;
  std::string_view number;
};

/// A tool result's title: the tool-use id and the text between the tags.
struct ToolResultTitle {
  std::string_view whole;
  std::string_view toolUseId;
  std::string_view title;
};

/// Every merge-request link, left to right, not overlapping.
std::vector<std::string_view> mergeRequestLinks(std::string_view text);

/// Every merge-request reference, left to right.
std::vector<Reference> references(std::string_view text);

/// Every artifact link on `host`, left to right.
std::vector<std::string_view> artifactLinks(std::string_view text, std::string_view host);

/// Tool-use ids each followed, on the same line, by a <title> of 1 to 300
/// code points closed on that line; the first `limit` of them.
std::vector<ToolResultTitle> toolResultTitles(std::string_view text, std::size_t limit = SIZE_MAX);

/// `text` with every run of backslashes before a "/" dropped ("\/" and
/// "\\/" become "/").
std::string withPlainSlashes(std::string_view text);

}  // namespace LinkScanner
