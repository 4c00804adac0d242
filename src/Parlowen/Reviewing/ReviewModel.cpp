/*
 * Drives one session's review view. It watches the loader's diff, loaded and read state, the
 * store's session records and the commenting state, and turns each change into the narrow signals
 * the view listens to. A diff change recomputes the order and selection and relocates an open
 * draft. A sessions change closes an edit whose comment is gone, and emits only when the comments
 * or the send bar really differ. Rows are built on demand from a PaneInput made of the diff,
 * comments and view state.
 */
#include "Reviewing/ReviewModel.h"

#include "Reviewing/ReviewFiles.h"

#include <algorithm>
#include <cmath>

namespace {

// An empty list that lives for the program, so comments() can return a reference when the record
// or its comments are missing.
const std::vector<ReviewComment> noComments;

}  // namespace

ReviewModel::ReviewModel(std::shared_ptr<SessionStore> store, Uuid id, std::function<void()> onSent)
    : commenting(store), store_(std::move(store)), id_(id), onSent_(std::move(onSent)) {
  loader_ = store_->reviewLoader(id_);
  watch();
}

ReviewModel::~ReviewModel() {
  // Hides only when appear has shown, so show and hide stay paired on the loader.
  if (onScreen_) loader_->hide();
}

void ReviewModel::watch() {
  // Clearing first drops the connections to a previous loader, so a session switched away from no
  // longer drives this model. The baselines below are reset for the same reason: the next
  // sessionsChanged compares against the current session.
  connections_.clear();
  connections_.emplace_back(loader_->diff.changed.connect([this] { diffChanged(); }));
  connections_.emplace_back(loader_->loaded.changed.connect([this] { rowsChanged.emit(); }));
  connections_.emplace_back(loader_->read.changed.connect([this] { filesChanged.emit(); }));
  connections_.emplace_back(store_->sessions.changed.connect([this] { sessionsChanged(); }));
  connections_.emplace_back(commenting.target.changed.connect([this] {
    rowsChanged.emit();
    sendBarChanged.emit();
    pickChanged.emit();
  }));
  connections_.emplace_back(commenting.text.changed.connect([this] { sendBarChanged.emit(); }));
  connections_.emplace_back(commenting.pending.changed.connect([this] { pickChanged.emit(); }));
  lastComments_ = comments();
  lastSendBar_ = sendBar();
}

const SessionRecord* ReviewModel::session() const { return store_->record(id_); }

const std::vector<ReviewComment>& ReviewModel::comments() const {
  const SessionRecord* record = session();
  return record != nullptr && record->reviewComments ? *record->reviewComments : noComments;
}

std::vector<ReviewFolder> ReviewModel::folders() const {
  return diff_ ? ReviewFiles::folders(diff_->files) : std::vector<ReviewFolder>{};
}

void ReviewModel::appear() {
  if (onScreen_) return;
  onScreen_ = true;
  loader_->show();
  // Pulls the loader's current diff at once instead of waiting for its next change.
  diffChanged();
}

void ReviewModel::disappear() {
  if (!onScreen_) return;
  onScreen_ = false;
  // Saving comes before hiding; save leaves a blank text open.
  commenting.save(id_);
  loader_->hide();
}

void ReviewModel::switchSession(const Uuid& id) {
  if (id == id_) return;
  commenting.save(id_);
  // The old loader is hidden before it is replaced, and the new one is shown only after watch has
  // connected to it.
  if (onScreen_) loader_->hide();
  id_ = id;
  loader_ = store_->reviewLoader(id_);
  selected.reset();
  folded.clear();
  shown.clear();
  commenting.closeEditor();
  commenting.pending.set(std::nullopt);
  commenting.wantsFocus = false;
  commenting.rows.clear();
  watch();
  if (onScreen_) loader_->show();
  // diffChanged reads the new loader's diff, which picks a selection and rebuilds rows. The send
  // bar signal is emitted explicitly because watch resets its baseline without emitting.
  diffChanged();
  sendBarChanged.emit();
}

std::optional<ReviewSelection> ReviewModel::moved(const ReviewSelection& selection,
                                                  const std::vector<DiffFile>& files) {
  // A comment with empty text is made only to reuse its relocation onto the new files. When
  // relocation reports isChanged, the selection counts as gone.
  ReviewComment probe = ReviewComment::create(selection.path, selection.lines, "");
  const ReviewComment relocated = probe.relocated(files);
  if (relocated.isChanged()) return std::nullopt;
  // The anchor keeps its position within the run. An anchor at index 2 of lines [a,b,c,d] maps to
  // index 2 of the relocated lines. A position past the relocated run gives none.
  const auto anchor = std::find(selection.lines.begin(), selection.lines.end(), selection.anchor);
  if (anchor == selection.lines.end()) return std::nullopt;
  const auto position = static_cast<std::size_t>(anchor - selection.lines.begin());
  if (position >= relocated.lines.size()) return std::nullopt;
  return ReviewSelection{selection.path, relocated.lines[position], relocated.lines};
}

void ReviewModel::diffChanged() {
  diff_ = *loader_->diff;
  ordered_ = diff_ ? ReviewFiles::ordered(diff_->files) : std::vector<std::size_t>{};
  selected = ReviewFiles::keepSelection(selected, diff_ ? &diff_->files : nullptr);
  const auto& open = *commenting.target;
  // A draft that moved() cannot place is left as it was.
  if (open && open->draft && diff_) {
    auto next = moved(*open->draft, diff_->files);
    // The target is set only when the relocated draft differs, so an unmoved draft causes no
    // target change and no row rebuild. refocus asks the view to focus the editor again after
    // rebuilding.
    if (next && !(*next == *open->draft)) {
      commenting.target.set(CommentTarget::newComment(std::move(*next)));
      if (editorFocused) refocus.emit();
    }
  }
  filesChanged.emit();
  rowsChanged.emit();
}

void ReviewModel::sessionsChanged() {
  const auto& open = *commenting.target;
  if (open && open->comment) {
    const auto& now = comments();
    const bool stillThere =
        std::any_of(now.begin(), now.end(), [&](const ReviewComment& c) { return c.id == *open->comment; });
    // Deleted or sent from another view: nothing is left to edit.
    if (!stillThere) commenting.closeEditor();
  }
  // The poll touches records every second; only the comments and the bar
  // matter here.
  if (comments() != lastComments_) {
    lastComments_ = comments();
    rowsChanged.emit();
    filesChanged.emit();
  }
  // The send bar is compared by value for the same reason, so a poll that reads the same state
  // emits nothing.
  if (SendBarState bar = sendBar(); !(bar == lastSendBar_)) {
    lastSendBar_ = std::move(bar);
    sendBarChanged.emit();
  }
}

std::size_t ReviewModel::shownIndex() const {
  if (!diff_) return 0;
  return ReviewFiles::shownIndex(diff_->files, ordered_, selected);
}

const DiffFile* ReviewModel::shownFile() const {
  if (!diff_ || ordered_.empty()) return nullptr;
  // shownIndex falls back to 0, so this is the first ordered file when nothing valid is selected.
  return &diff_->files[ordered_[shownIndex()]];
}

bool ReviewModel::canGoBack() const { return !ordered_.empty() && shownIndex() > 0; }

// With 3 ordered files, index 2 gives 3 < 3, false, so there is no next file.
bool ReviewModel::canGoOn() const { return !ordered_.empty() && shownIndex() + 1 < ordered_.size(); }

void ReviewModel::previousFile() {
  // Navigation goes through select, which emits only when the path actually changes.
  if (canGoBack()) select(diff_->files[ordered_[shownIndex() - 1]].path);
}

void ReviewModel::nextFile() {
  if (canGoOn()) select(diff_->files[ordered_[shownIndex() + 1]].path);
}

void ReviewModel::select(const std::string& path) {
  if (selected == path) return;
  selected = path;
  filesChanged.emit();
  rowsChanged.emit();
}

void ReviewModel::toggleFolded(const std::string& path) {
  // erase returns 0 for a path that was not folded, so one call both folds and unfolds.
  if (!folded.erase(path)) folded.insert(path);
  rowsChanged.emit();
}

void ReviewModel::showLarge(const std::string& path) {
  // insert's second member is false for a path already shown, so a repeat emits nothing.
  if (shown.insert(path).second) rowsChanged.emit();
}

std::size_t ReviewModel::commentCount(const std::string& path) const {
  const auto& all = comments();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [&](const ReviewComment& c) { return c.path == path; }));
}

// Read state is asked with the file's hash from info, worked out at load.
bool ReviewModel::isRead(std::size_t file) const { return loader_->isRead(diff_->files[file].path, info(file).hash); }

void ReviewModel::toggleRead(std::size_t file) {
  const std::string& path = diff_->files[file].path;
  if (isRead(file)) {
    loader_->markUnread(path);
  } else {
    loader_->markRead(path, info(file).hash);
  }
}

void ReviewModel::gutter(GutterEvent event, std::size_t file, int hunk, int line, bool shift) {
  // Drops events whose file index is outside the current diff's files.
  if (!diff_ || file >= diff_->files.size()) return;
  commenting.gutter(event, diff_->files[file], hunk, line, shift, id_);
}

bool ReviewModel::isPicked(const DiffLine& line, const std::string& path) const {
  const auto& pending = *commenting.pending;
  const std::vector<DiffLine>* lines = nullptr;
  // A pick in progress on this path takes precedence over the open draft, so during a drag only
  // the pending lines show as picked.
  if (pending && pending->path == path) {
    lines = &pending->lines;
  } else if (const auto& open = *commenting.target; open && open->draft && open->draft->path == path) {
    lines = &open->draft->lines;
  }
  return lines != nullptr && std::find(lines->begin(), lines->end(), line) != lines->end();
}

SendBarState ReviewModel::sendBar() const { return SendBarState::of(session(), commenting); }

void ReviewModel::send(bool submit) {
  // A blank editor is closed rather than saved, because save would leave it open. Either way the
  // editor is settled before the store sends.
  if (commenting.hasText()) {
    commenting.save(id_);
  } else {
    commenting.closeEditor();
  }
  if (store_->sendReview(id_, submit) && onSent_) onSent_();
}

PaneInput ReviewModel::input() const { return PaneInput{diff_, commenting, comments(), shown, folded}; }

ReviewRows ReviewModel::wideRows() const {
  // With no files, only the section for comments and a draft whose lines vanished is built.
  if (!diff_ || diff_->files.empty()) return ReviewPane::vanishedOnly(input());
  return ReviewPane::wide(input(), ordered_[shownIndex()]);
}

ReviewRows ReviewModel::narrowRows() const {
  if (!diff_ || diff_->files.empty()) return ReviewPane::vanishedOnly(input());
  return ReviewPane::narrow(input(), ordered_);
}

double ReviewModel::listWidth(double stored, double width) {
  // A non-finite stored width falls back to the default. The minimum is applied first and the view
  // limit last, so on a narrow view the reserve wins: width 480 gives min(120, max(160, 220)) =
  // 120.
  if (!std::isfinite(stored)) stored = defaultListWidth;
  return std::min(width - paneReserve, std::max(smallestListWidth, stored));
}

double ReviewModel::draggedListWidth(double start, double dx, double width) {
  // The same clamp applies to start + dx. For example, start 220 and dx -100 give 120, which is
  // raised to 160 and then capped at width - 360.
  if (!std::isfinite(start)) start = defaultListWidth;
  return std::min(width - paneReserve, std::max(smallestListWidth, start + dx));
}
