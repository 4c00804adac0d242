#pragma once
// Where the session list shows its worktree prompt: which project's prompt
// is open (`worktreeRepo`, none while closed) and the popover itself,
// pointing at the whole width of the list header and hanging below it.
// However the popover closes, `worktreeRepo` goes back to none, and the
// next opening shows a new prompt with an empty field. A start goes to
// SessionStore::newWorktreeSession for the prompt's project.
//
// Owner: the session list, beside its header (which must outlive it).
// Holds the store weakly from the prompt's start. Main thread.

#include "Store/SessionStore.h"
#include "Views/list/WorktreePrompt.h"

#include <gtkmm/widget.h>

#include <memory>
#include <optional>

class WorktreePromptSlot {
 public:
  WorktreePromptSlot(Gtk::Widget& header, std::shared_ptr<SessionStore> store);
  ~WorktreePromptSlot();
  WorktreePromptSlot(const WorktreePromptSlot&) = delete;
  WorktreePromptSlot& operator=(const WorktreePromptSlot&) = delete;

  /// Opens the prompt for `repo`, in place of any open one.
  void open(const Repo& repo);
  /// Closes the prompt without starting anything.
  void close();

  /// The project whose prompt is open.
  const std::optional<Repo>& worktreeRepo() const { return worktreeRepo_; }
  /// The open prompt, or null.
  WorktreePrompt* prompt() { return worktreeRepo_ ? prompt_.get() : nullptr; }

 private:
  void closed(WorktreePrompt* prompt);
  void drop();

  Gtk::Widget& header_;
  std::weak_ptr<SessionStore> store_;
  std::optional<Repo> worktreeRepo_;
  std::unique_ptr<WorktreePrompt> prompt_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
