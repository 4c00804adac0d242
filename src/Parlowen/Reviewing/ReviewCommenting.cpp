/*
 * Drives comment picking and editing for a diff. A gutter press, move and release build a pick in
 * `pending`, and release turns it into the open `target` as a new comment. `save` writes the
 * trimmed `text` to the store as a new comment or an update, then closes the editor. `target`,
 * `pending` and `text` are read through `*` and changed through `set`.
 */
#include "Reviewing/ReviewCommenting.h"

#include "base/UnicodeText.h"

#include <algorithm>
#include <limits>

ReviewCommenting::ReviewCommenting(std::shared_ptr<SessionStore> store) : store_(std::move(store)) {}

std::optional<ReviewSelection> ReviewCommenting::selection(const std::string& path) const {
  if (!target->has_value() || !(*target)->draft || (*target)->draft->path != path) return std::nullopt;
  return (*target)->draft;
}

void ReviewCommenting::gutter(GutterEvent event, const DiffFile& file, int hunk, int line, bool shift,
                              const Uuid& session) {
  switch (event.kind) {
    case GutterEvent::Kind::press:
      press(file, hunk, line, shift);
      break;
    case GutterEvent::Kind::move:
      move(event.y, file, hunk, line, shift);
      break;
    case GutterEvent::Kind::release:
      release(session);
      break;
  }
}

// Returns the first line equal to `line`, as hunk and line index.
std::optional<std::pair<int, int>> ReviewCommenting::find(const DiffLine& line, const DiffFile& file) {
  for (std::size_t h = 0; h < file.hunks.size(); ++h) {
    const auto& lines = file.hunks[h];
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == line) return std::pair<int, int>(static_cast<int>(h), static_cast<int>(i));
    }
  }
  return std::nullopt;
}

std::vector<DiffLine> ReviewCommenting::extension(const DiffFile& file, int anchorHunk, int anchorLine, int targetHunk,
                                                  int targetLine) {
  const auto& lines = file.hunks.at(static_cast<std::size_t>(anchorHunk));
  if (lines.empty()) return {};
  const int last = static_cast<int>(lines.size()) - 1;
  int end = targetLine;
  if (targetHunk > anchorHunk) end = last;
  if (targetHunk < anchorHunk) end = 0;
  const int from = std::clamp(std::min(anchorLine, end), 0, last);
  const int to = std::clamp(std::max(anchorLine, end), 0, last);
  return {lines.begin() + from, lines.begin() + to + 1};
}

void ReviewCommenting::press(const DiffFile& file, int hunk, int line, bool shift) {
  const DiffLine& picked = file.hunks.at(static_cast<std::size_t>(hunk)).at(static_cast<std::size_t>(line));
  // Shift extends from the open draft's anchor while that anchor is still in the file; otherwise
  // the press starts a one-line pick.
  if (shift) {
    if (auto draft = selection(file.path)) {
      if (auto anchor = find(draft->anchor, file)) {
        pending.set(
            ReviewSelection{file.path, draft->anchor, extension(file, anchor->first, anchor->second, hunk, line)});
        return;
      }
    }
  }
  pending.set(ReviewSelection{file.path, picked, {picked}});
}

void ReviewCommenting::move(double y, const DiffFile& file, int hunk, int line, bool shift) {
  // A move with no pick on this file starts one as a press would.
  if (!pending->has_value() || (*pending)->path != file.path) {
    press(file, hunk, line, shift);
    return;
  }
  auto anchor = find((*pending)->anchor, file);
  if (!anchor) return;
  std::optional<int> best;
  double bestDistance = 0;
  // Only built rows of the anchor's hunk are candidates: a pick stays in its
  // hunk and reaches as far as the nearest row there.
  const auto first = rows.lower_bound(RowRef{file.path, anchor->first, std::numeric_limits<int>::min()});
  for (auto at = first; at != rows.end() && at->first.path == file.path && at->first.hunk == anchor->first; ++at) {
    const RowFrame& frame = at->second;
    double distance = 0;
    // The distance is zero inside the row, else the gap to its nearer edge; on a tie the earlier
    // row stays.
    if (frame.top > y) {
      distance = frame.top - y;
    } else if (y - frame.bottom >= 0) {
      distance = y - frame.bottom;
    }
    if (!best || distance < bestDistance) {
      best = at->first.line;
      bestDistance = distance;
    }
  }
  if (!best) return;
  ReviewSelection next = **pending;
  next.lines = extension(file, anchor->first, anchor->second, anchor->first, *best);
  pending.set(std::move(next));
}

void ReviewCommenting::release(const Uuid& session) {
  if (!pending->has_value()) return;
  // An open target without a draft is saved, and its text cleared, before the new pick replaces
  // it.
  if (target->has_value() && !(*target)->isDraft()) {
    save(session);
    text.set("");
  }
  // An open draft keeps its text: it moves to the new lines.
  ReviewSelection picked = **pending;
  pending.set(std::nullopt);
  wantsFocus = true;
  target.set(CommentTarget::newComment(std::move(picked)));
}

bool ReviewCommenting::hasText() const { return !UnicodeText::trimmed(*text).empty(); }

void ReviewCommenting::save(const Uuid& session) {
  const std::string trimmed = UnicodeText::trimmed(*text);
  // Blank text saves nothing and leaves the editor open.
  if (trimmed.empty()) return;
  if (target->has_value()) {
    const CommentTarget open = **target;
    if (open.comment) {
      store_->updateReviewComment(session, *open.comment, trimmed);
    } else if (open.draft) {
      const SharedDiff& diff = *store_->reviewLoader(session)->diff;
      const std::vector<DiffFile> none;
      ReviewComment comment = ReviewComment::create(open.draft->path, open.draft->lines, trimmed);
      // With no diff loaded, the comment is relocated against no files.
      store_->addReviewComment(session, comment.relocated(diff ? diff->files : none));
    }
  }
  closeEditor();
}

void ReviewCommenting::closeEditor() {
  target.set(std::nullopt);
  text.set("");
}

void ReviewCommenting::edit(const Uuid& session, const ReviewComment& comment) {
  // Saves whatever is being written first, so opening another comment does not drop non-blank
  // text.
  save(session);
  target.set(CommentTarget::edit(comment.id));
  text.set(comment.text);
  wantsFocus = true;
}

void ReviewCommenting::remove(const Uuid& session, const Uuid& commentId) {
  // Leaves the open target and its text as they are.
  store_->deleteReviewComment(session, commentId);
}
