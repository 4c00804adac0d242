/*
 * Keeps at most one worktree prompt, parented to the list header. `open` drops any earlier prompt
 * and builds a new one whose start reaches the store through a weak handle. A close clears the
 * project at once, but the popover is unparented and freed only on a later idle turn.
 */
#include "Views/list/WorktreePromptSlot.h"

#include "base/MainLoopSources.h"

#include <glibmm/main.h>

WorktreePromptSlot::WorktreePromptSlot(Gtk::Widget& header, std::shared_ptr<SessionStore> store)
    : header_(header), store_(store) {}

WorktreePromptSlot::~WorktreePromptSlot() { drop(); }

void WorktreePromptSlot::open(const Repo& repo) {
  // Dropping first unparents and frees any earlier prompt before `prompt_` takes the new one.
  drop();
  std::weak_ptr<SessionStore> weakStore = store_;
  prompt_ = std::make_unique<WorktreePrompt>(repo, [weakStore, repo](const std::string& branch, bool terminal) {
    if (auto store = weakStore.lock()) store->newWorktreeSession(repo, branch, terminal);
  });
  worktreeRepo_ = repo;
  prompt_->set_parent(header_);
  prompt_->set_position(Gtk::PositionType::BOTTOM);
  // The rectangle is at least 1 × 1 even while the header has no size yet.
  prompt_->set_pointing_to(Gdk::Rectangle(0, 0, std::max(header_.get_width(), 1), std::max(header_.get_height(), 1)));
  WorktreePrompt* shown = prompt_.get();
  // The raw pointer lets `closed` ignore a close signal from a prompt that has already been
  // replaced.
  prompt_->signal_closed().connect([this, shown] { closed(shown); });
  prompt_->popup();
  prompt_->branchField().grab_focus();
}

void WorktreePromptSlot::close() {
  if (prompt_ && worktreeRepo_) prompt_->popdown();
}

void WorktreePromptSlot::closed(WorktreePrompt* prompt) {
  if (prompt != prompt_.get()) return;
  worktreeRepo_.reset();
  // Not from inside the popover's own signal: it goes on the next turn,
  // unless a newer prompt has taken its place by then.
  std::weak_ptr<bool> alive = alive_;
  MainLoopSources::idleOnce("WorktreePromptSlot: drop", [this, alive, prompt] {
    // `alive_` dies with the slot, so a drop queued before then does nothing; a set
    // `worktreeRepo_` means the slot was opened again.
    if (alive.expired() || prompt != prompt_.get() || worktreeRepo_) return;
    drop();
  });
}

void WorktreePromptSlot::drop() {
  if (!prompt_) return;
  prompt_->unparent();
  prompt_.reset();
  worktreeRepo_.reset();
}
