#pragma once
// The comment editing state of one review view and the rules that change
// it: gutter presses, drags and releases pick lines of one hunk; a release
// opens a draft under them (saving an open edit first); save, edit, delete
// and close. The view reports the frames of the line rows it has built, in
// list coordinates, so a drag can find the row under the pointer. Shift is
// passed in with each press, as the event saw it. Owner: ReviewModel. Main
// thread only.

#include "Store/Observed.h"
#include "Store/SessionStore.h"

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// A run of picked lines of one hunk, in diff order; always holds `anchor`.
struct ReviewSelection {
  std::string path;
  DiffLine anchor;
  std::vector<DiffLine> lines;

  bool operator==(const ReviewSelection&) const = default;
};

/// A built line row: its file, hunk index and index within the hunk.
struct RowRef {
  std::string path;
  int hunk = 0;
  int line = 0;

  auto operator<=>(const RowRef&) const = default;
  bool operator==(const RowRef&) const = default;
};

/// A row's vertical extent in list coordinates.
struct RowFrame {
  double top = 0;
  double bottom = 0;

  bool operator==(const RowFrame&) const = default;
};

struct GutterEvent {
  enum class Kind { press, move, release };
  Kind kind = Kind::press;
  double y = 0;  // the pointer, in list coordinates, for `move`

  static GutterEvent press() { return {Kind::press, 0}; }
  static GutterEvent move(double y) { return {Kind::move, y}; }
  static GutterEvent release() { return {Kind::release, 0}; }
};

/// What the open editor edits: a draft of a new comment, or a saved one.
struct CommentTarget {
  std::optional<ReviewSelection> draft;  // set for a new comment
  std::optional<Uuid> comment;           // set for an edit

  static CommentTarget newComment(ReviewSelection selection) { return {std::move(selection), std::nullopt}; }
  static CommentTarget edit(Uuid id) { return {std::nullopt, id}; }
  bool isDraft() const { return draft.has_value(); }

  bool operator==(const CommentTarget&) const = default;
};

class ReviewCommenting {
 public:
  explicit ReviewCommenting(std::shared_ptr<SessionStore> store);

  Observed<std::optional<CommentTarget>> target;
  Observed<std::string> text;
  Observed<std::optional<ReviewSelection>> pending;
  /// The next editor shown takes the keyboard focus.
  bool wantsFocus = false;
  /// Frames of the line rows built now; no one observes them.
  std::map<RowRef, RowFrame> rows;

  /// The open draft when it is on `path`.
  std::optional<ReviewSelection> selection(const std::string& path) const;

  /// One gutter event of the row (file, hunk, line). `shift` is the Shift
  /// key as the press saw it; `session` receives an edit saved by a release.
  void gutter(GutterEvent event, const DiffFile& file, int hunk, int line, bool shift, const Uuid& session);

  /// Stores the open draft or edit into `session` when its text is not
  /// blank, and closes the editor; a blank text leaves everything open.
  void save(const Uuid& session);
  void closeEditor();
  /// Saves what is open, then opens `comment` for editing.
  void edit(const Uuid& session, const ReviewComment& comment);
  void remove(const Uuid& session, const Uuid& commentId);
  /// Whether the text is something to save.
  bool hasText() const;

  /// Where `line` sits in `file`, as (hunk, index).
  static std::optional<std::pair<int, int>> find(const DiffLine& line, const DiffFile& file);
  /// The lines of hunk `anchorHunk` from the anchor's index towards the
  /// target, never leaving that hunk.
  static std::vector<DiffLine> extension(const DiffFile& file, int anchorHunk, int anchorLine, int targetHunk,
                                         int targetLine);

 private:
  void press(const DiffFile& file, int hunk, int line, bool shift);
  void move(double y, const DiffFile& file, int hunk, int line, bool shift);
  void release(const Uuid& session);

  std::shared_ptr<SessionStore> store_;
};
