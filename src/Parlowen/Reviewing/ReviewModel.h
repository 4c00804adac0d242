#pragma once
// Everything the review view of one session knows apart from its widgets:
// the loader it counts itself in with, the file shown (wide) and the folded
// and opened files (narrow), the comment editing state, what happens on each
// diff change and session switch, the send, and each pane's rows. The view
// draws from it and reports gestures, frames and focus into it. Owner: the
// review view. Main thread only.

#include "Reviewing/ReviewCommenting.h"
#include "Reviewing/ReviewFiles.h"
#include "Reviewing/ReviewRows.h"
#include "Reviewing/ReviewSendBar.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ReviewModel {
 public:
  /// Widths in points.
  static constexpr double wideFrom = 700;
  static constexpr double defaultListWidth = 220;
  static constexpr double smallestListWidth = 160;
  static constexpr double paneReserve = 360;

  /// `onSent` runs after the comments went out to the session.
  ReviewModel(std::shared_ptr<SessionStore> store, Uuid id, std::function<void()> onSent);
  ~ReviewModel();
  ReviewModel(const ReviewModel&) = delete;
  ReviewModel& operator=(const ReviewModel&) = delete;

  const Uuid& id() const { return id_; }
  SessionStore& store() { return *store_; }
  const std::shared_ptr<ReviewLoader>& loader() const { return loader_; }
  /// The session's record; none once it was removed.
  const SessionRecord* session() const;
  /// The diff the view shows: the loader's as of the last diff change.
  const SharedDiff& diff() const { return diff_; }
  const std::vector<std::size_t>& ordered() const { return ordered_; }
  std::vector<ReviewFolder> folders() const;

  // ---- Life cycle ----
  /// On screen: counts in with the loader and takes its current diff.
  void appear();
  /// Off screen: keeps an open draft with text as a comment and counts out.
  void disappear();
  bool onScreen() const { return onScreen_; }
  /// Shows another session: the open editor is saved to the old one, and
  /// selection, folds, opened files and editing start afresh.
  void switchSession(const Uuid& id);

  // ---- Files ----
  std::optional<std::string> selected;
  std::set<std::string> folded;
  std::set<std::string> shown;
  /// Index into ordered() of the file the wide layout shows.
  std::size_t shownIndex() const;
  const DiffFile* shownFile() const;
  bool canGoBack() const;
  bool canGoOn() const;
  void previousFile();
  void nextFile();
  void select(const std::string& path);
  void toggleFolded(const std::string& path);
  void showLarge(const std::string& path);
  /// Counts and hash of the file at `file` (an index into the diff's files),
  /// worked out when the diff was loaded.
  const ReviewFileInfo& info(std::size_t file) const { return diff_.info()[file]; }
  std::size_t commentCount(const std::string& path) const;
  bool isRead(std::size_t file) const;
  void toggleRead(std::size_t file);

  // ---- Comments ----
  ReviewCommenting commenting;
  /// The comment editor has the keyboard focus (reported by the view).
  bool editorFocused = false;
  void gutter(GutterEvent event, std::size_t file, int hunk, int line, bool shift);
  bool isPicked(const DiffLine& line, const std::string& path) const;
  void saveComment() { commenting.save(id_); }
  void editComment(const ReviewComment& comment) { commenting.edit(id_, comment); }
  void deleteComment(const Uuid& commentId) { commenting.remove(id_, commentId); }
  /// Saved comments of the session, in stored order.
  const std::vector<ReviewComment>& comments() const;

  // ---- Send ----
  SendBarState sendBar() const;
  /// Stores an open draft or edit with text, then hands every comment to
  /// the session. onSent runs only when the text went out; otherwise the
  /// store has kept the comments and told the user, and the view stays.
  void send(bool submit);

  // ---- Rows ----
  ReviewRows wideRows() const;
  ReviewRows narrowRows() const;

  /// A draft's selection moved onto `files`: the same lines found again
  /// (nearest to where they were), its anchor on the same line of them; none
  /// when they are gone.
  static std::optional<ReviewSelection> moved(const ReviewSelection& selection, const std::vector<DiffFile>& files);

  /// The list's width for a stored preference and the view's width.
  static double listWidth(double stored, double width);
  /// The preference after a divider drag of `dx` from `start`.
  static double draggedListWidth(double start, double dx, double width);

  /// The rows may differ: diff, comments, editing or files changed.
  sigc::signal<void()> rowsChanged;
  /// The files, their facts or the selection changed.
  sigc::signal<void()> filesChanged;
  /// The send bar may read differently.
  sigc::signal<void()> sendBarChanged;
  /// The pick in progress changed: picked rows want redrawing.
  sigc::signal<void()> pickChanged;
  /// A focused editor's draft moved to new lines: focus it again once rebuilt.
  sigc::signal<void()> refocus;

 private:
  void watch();
  void diffChanged();
  void sessionsChanged();
  PaneInput input() const;

  std::shared_ptr<SessionStore> store_;
  Uuid id_;
  std::function<void()> onSent_;
  std::shared_ptr<ReviewLoader> loader_;
  SharedDiff diff_;
  std::vector<std::size_t> ordered_;
  bool onScreen_ = false;
  std::vector<ReviewComment> lastComments_;
  SendBarState lastSendBar_;
  std::vector<ScopedConnection> connections_;
};
