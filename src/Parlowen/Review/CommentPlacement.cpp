/*
 * Places one file's saved comments and open draft by building a hash set of every line in the
 * file's hunks and testing each last line against it. It also lists the comments and the draft
 * whose file is missing from the diff.
 */
#include "Review/CommentPlacement.h"

#include <algorithm>

namespace {

std::unordered_set<DiffLine> allLines(const DiffFile& file) {
  std::unordered_set<DiffLine> out;
  std::size_t count = 0;
  for (const auto& hunk : file.hunks) count += hunk.size();
  out.reserve(count);
  for (const auto& hunk : file.hunks) out.insert(hunk.begin(), hunk.end());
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
  // A pick being dragged on this file is drawn instead of the draft's lines.
  if (pending && pending->path == file.path) {
    out.picked.insert(pending->lines.begin(), pending->lines.end());
  } else if (out.draft) {
    out.picked.insert(out.draft->lines.begin(), out.draft->lines.end());
  }
  std::vector<const ReviewComment*> mine;
  for (const ReviewComment& comment : comments) {
    if (comment.path == file.path) mine.push_back(&comment);
  }
  if (mine.empty() && !out.draft) return out;
  // Only files with something to place pay for the set of their lines.
  const std::unordered_set<DiffLine> present = allLines(file);
  for (const ReviewComment* comment : mine) {
    // A comment marked changed, one with no lines, or one whose last line left the file goes to
    // the top block.
    if (comment->isChanged() || comment->lines.empty() || !present.contains(comment->lines.back())) {
      out.top.push_back(*comment);
    } else {
      out.under[comment->lines.back()].push_back(*comment);
    }
  }
  // draftAtTop stays false when there is no draft.
  out.draftAtTop = out.draft && (out.draft->lines.empty() || !present.contains(out.draft->lines.back()));
  return out;
}

namespace CommentSections {

std::vector<ReviewComment> gone(const std::vector<DiffFile>& files, const std::vector<ReviewComment>& comments) {
  std::vector<ReviewComment> out;
  for (const ReviewComment& comment : comments) {
    // Scans all files once per comment.
    if (!hasPath(files, comment.path)) out.push_back(comment);
  }
  return out;
}

std::optional<ReviewSelection> goneDraft(const std::vector<DiffFile>& files, const ReviewCommenting& commenting) {
  const auto& open = *commenting.target;
  // No open target, or a target without a draft, gives nothing.
  if (!open || !open->draft || hasPath(files, open->draft->path)) return std::nullopt;
  return open->draft;
}

}  // namespace CommentSections
