/*
 * Builds the prompt text. text() pairs each comment with its sort key, taking the path in composed
 * form, and sorts the pairs. After the header it appends one block() per comment. block() writes
 * the location, a note when the line has changed, each diff line behind its marker, and the
 * comment's text quoted line by line.
 */
#include "review/ReviewMessage.h"

#include "base/Lines.h"
#include "base/Utf8.h"

#include <algorithm>

namespace {

constexpr std::string_view header = "Review comments on the changes in this branch:";

char marker(DiffLine::Kind kind) {
  switch (kind) {
    case DiffLine::Kind::added:
      return '+';
    case DiffLine::Kind::removed:
      return '-';
    case DiffLine::Kind::context:
      break;
  }
  // Context lines, and any other kind, get a space.
  return ' ';
}

// At least one piece, empty for empty text.
std::vector<std::string_view> quotedPieces(std::string_view text) {
  std::vector<std::string_view> pieces = Lines::split(text, Lines::Breaks::lineFeedAlone);
  // Empty text still gives one "> " line.
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

std::string block(const ReviewComment& comment) {
  std::string out = comment.location();
  if (comment.isChanged()) out += " (line has changed since)";
  for (const DiffLine& line : comment.lines) {
    out += '\n';
    out += marker(line.kind);
    out += line.text;
  }
  for (std::string_view piece : quotedPieces(comment.text)) {
    out += "\n> ";
    out += piece;
  }
  return out;
}

}  // namespace

namespace ReviewMessage {

std::string text(const std::vector<ReviewComment>& comments) {
  struct Keyed {
    std::string path;
    std::int64_t number;
    const ReviewComment* comment;
  };
  std::vector<Keyed> ordered;
  ordered.reserve(comments.size());
  for (const ReviewComment& comment : comments) {
    auto [path, number] = comment.sortKey();
    ordered.push_back({Utf8::composed(path), number, &comment});
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const Keyed& a, const Keyed& b) {
    return a.path != b.path ? a.path < b.path : a.number < b.number;
  });
  std::string out(header);
  for (const Keyed& keyed : ordered) {
    out += "\n\n";
    out += block(*keyed.comment);
  }
  return out;
}

}  // namespace ReviewMessage
