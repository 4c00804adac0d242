/*
 * Places one file's saved comments and open draft. It gathers the last line of each comment and of
 * the draft, and finds where those lines sit in the file with `positionsOf`. Exactly the lines
 * found there count as present when choosing between a place under a line and the top block.
 * `gone` and `goneDraft` pick out what belongs to files missing from the diff.
 */
#include "Reviewing/CommentPlacement.h"

#include <algorithm>

namespace {

// A line's number is its new number, else its old one, else -1, which falls outside the bitmap.
std::int64_t numberOf(const DiffLine& line) { return line.newNumber.value_or(line.oldNumber.value_or(-1)); }

// Where the lines of `wanted` are in `file`. A file can hold hundreds of
// thousands of lines and this runs on every rebuild of its rows, so only
// lines whose number is one of the wanted lines' are compared whole.
std::vector<LinePosition> positionsOf(const DiffFile& file, const std::unordered_set<DiffLine>& wanted) {
  // Numbers past this (or none) are rare enough to compare whole.
  constexpr std::int64_t bitmapLimit = std::int64_t{1} << 24;
  const auto inBitmap = [&](std::int64_t number) { return number >= 0 && number < bitmapLimit; };
  std::vector<bool> numbers;
  bool others = false;
  // Marks each wanted number under 2^24 in a bitmap sized to the largest one; any other number
  // only sets `others`.
  for (const DiffLine& line : wanted) {
    const std::int64_t number = numberOf(line);
    if (!inBitmap(number)) {
      others = true;
      continue;
    }
    if (numbers.size() <= static_cast<std::size_t>(number)) numbers.resize(static_cast<std::size_t>(number) + 1);
    numbers[static_cast<std::size_t>(number)] = true;
  }
  std::vector<LinePosition> out;
  for (std::size_t h = 0; h < file.hunks.size(); ++h) {
    const auto& hunk = file.hunks[h];
    for (std::size_t i = 0; i < hunk.size(); ++i) {
      const std::int64_t number = numberOf(hunk[i]);
      // A line is hashed and compared whole only when its number is marked, or, outside the
      // bitmap, when `others` is set. A wanted line numbered 42 makes every line numbered 42 a
      // candidate, and only its equal matches.
      const bool maybe = inBitmap(number) ? static_cast<std::size_t>(number) < numbers.size() &&
                                                numbers[static_cast<std::size_t>(number)]
                                          : others;
      if (maybe && wanted.contains(hunk[i])) out.push_back({h, i});
    }
  }
  return out;
}

bool hasPath(const std::vector<DiffFile>& files, const std::string& path) {
  return std::any_of(files.begin(), files.end(), [&](const DiffFile& file) { return file.path == path; });
}

}  // namespace

CommentPlacement CommentPlacement::of(const DiffFile& file, const ReviewCommenting& commenting,
                                      const std::vector<ReviewComment>& comments) {
  CommentPlacement out;
  out.draft = commenting.selection(file.path);
  const auto& pending = *commenting.pending;
  if (pending && pending->path == file.path) {
    out.picked.insert(pending->lines.begin(), pending->lines.end());
  } else if (out.draft) {
    out.picked.insert(out.draft->lines.begin(), out.draft->lines.end());
  }
  std::vector<const ReviewComment*> mine;
  for (const ReviewComment& comment : comments) {
    if (comment.path == file.path) mine.push_back(&comment);
  }
  // With nothing to place, neither the search nor the sets are built.
  if (mine.empty() && !out.draft) return out;
  std::unordered_set<DiffLine> wanted;
  for (const ReviewComment* comment : mine) {
    if (!comment->lines.empty()) wanted.insert(comment->lines.back());
  }
  if (out.draft && !out.draft->lines.empty()) wanted.insert(out.draft->lines.back());
  out.marked = positionsOf(file, wanted);
  std::unordered_set<DiffLine> present;
  // `present` holds exactly the wanted lines found in the file.
  for (const auto& [hunk, line] : out.marked) present.insert(file.hunks[hunk][line]);
  for (const ReviewComment* comment : mine) {
    // A comment that is changed, has no lines, or whose last line was not found goes to the top
    // block.
    if (comment->isChanged() || comment->lines.empty() || !present.contains(comment->lines.back())) {
      out.top.push_back(*comment);
    } else {
      out.under[comment->lines.back()].push_back(*comment);
    }
  }
  out.draftAtTop = out.draft && (out.draft->lines.empty() || !present.contains(out.draft->lines.back()));
  return out;
}

namespace CommentSections {

std::vector<ReviewComment> gone(const std::vector<DiffFile>& files, const std::vector<ReviewComment>& comments) {
  std::vector<ReviewComment> out;
  for (const ReviewComment& comment : comments) {
    if (!hasPath(files, comment.path)) out.push_back(comment);
  }
  return out;
}

std::optional<ReviewSelection> goneDraft(const std::vector<DiffFile>& files, const ReviewCommenting& commenting) {
  const auto& open = *commenting.target;
  // Only an open draft whose file is missing is returned.
  if (!open || !open->draft || hasPath(files, open->draft->path)) return std::nullopt;
  return open->draft;
}

}  // namespace CommentSections
