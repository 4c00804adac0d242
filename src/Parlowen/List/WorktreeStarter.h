#pragma once
// What the worktree prompt does with the typed branch name: trims it of
// spaces and tabs, refuses a blank name and one git would not take as a
// branch, and hands a good one on exactly once, however many times Return,
// the field and the buttons fire before the prompt has closed. The branch
// becomes a folder under "<project>-worktrees" and an argument of git, so a
// refused name must never reach the store. Main thread.

#include <functional>
#include <string>
#include <string_view>

class WorktreeStarter {
 public:
  /// Called with the trimmed branch and true for a terminal session.
  using OnStart = std::function<void(const std::string& branch, bool terminal)>;

  enum class Outcome {
    started,
    /// Nothing but spaces and tabs: nothing happens, the prompt stays open.
    blank,
    /// Git would refuse the name: the prompt says so and stays open.
    invalid,
    /// A start already went out from this prompt.
    alreadyStarted,
  };

  static constexpr std::string_view invalidLine = "Not a valid branch name";

  explicit WorktreeStarter(OnStart onStart);

  /// The typed text without leading and trailing spaces and tabs.
  static std::string trimmed(std::string_view typed);
  /// Whether the start buttons are enabled for the typed text.
  static bool canStart(std::string_view typed);

  Outcome start(std::string_view typed, bool terminal);
  /// Return in the field: the agent, whichever menu opened the prompt.
  Outcome submit(std::string_view typed) { return start(typed, false); }

  bool started() const { return started_; }

 private:
  OnStart onStart_;
  bool started_ = false;
};
