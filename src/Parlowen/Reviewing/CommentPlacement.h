#pragma once
// Where the open draft and the saved comments of one file sit: each saved
// comment under its last line while that line is in the file and the
// comment is not marked changed, else in the "Line changed" block at the
// file's top; the draft under its last line, or at the top when that line is
// gone. Plus the lines drawn as picked. Worked out each time a file's rows
// are built. Pure; main thread.

#include "Reviewing/ReviewCommenting.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/// A line's place in its file: hunk index, line index in the hunk.
struct LinePosition {
  std::size_t hunk = 0;
  std::size_t line = 0;
  bool operator==(const LinePosition&) const = default;
};

struct CommentPlacement {
  std::optional<ReviewSelection> draft;
  std::unordered_map<DiffLine, std::vector<ReviewComment>> under;
  std::vector<ReviewComment> top;
  bool draftAtTop = false;
  std::unordered_set<DiffLine> picked;
  /// Where the lines that may carry something (a comment's or the draft's
  /// last line) are in the file, in file order: a walk over a large file
  /// looks only there.
  std::vector<LinePosition> marked;

  /// No draft and no saved comment: a large file may stay behind its button.
  bool isEmpty() const { return !draft && under.empty() && top.empty(); }

  /// `comments` are the session's saved comments (all files, stored order).
  static CommentPlacement of(const DiffFile& file, const ReviewCommenting& commenting,
                             const std::vector<ReviewComment>& comments);
};

namespace CommentSections {

/// The comments (in stored order) whose file is not among `files`; with no
/// files, all of them.
std::vector<ReviewComment> gone(const std::vector<DiffFile>& files, const std::vector<ReviewComment>& comments);
/// The open draft when its file is not among `files`.
std::optional<ReviewSelection> goneDraft(const std::vector<DiffFile>& files, const ReviewCommenting& commenting);

}  // namespace CommentSections
