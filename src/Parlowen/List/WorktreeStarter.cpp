/*
 * Checks the typed branch and passes it on once. The name is trimmed, blank and git-invalid names
 * are refused, and only a good name reaches onStart_.
 */
#include "List/WorktreeStarter.h"

#include "base/Blanks.h"
#include "review/Git.h"

WorktreeStarter::WorktreeStarter(OnStart onStart) : onStart_(std::move(onStart)) {}

std::string WorktreeStarter::trimmed(std::string_view typed) { return Blanks::trimmed(typed); }

bool WorktreeStarter::canStart(std::string_view typed) { return !trimmed(typed).empty(); }

WorktreeStarter::Outcome WorktreeStarter::start(std::string_view typed, bool terminal) {
  if (started_) return Outcome::alreadyStarted;
  const std::string branch = trimmed(typed);
  if (branch.empty()) return Outcome::blank;
  if (!Git::isValidBranchName(branch)) return Outcome::invalid;
  // The flag is set before the callback, so any later call returns alreadyStarted, even one made
  // from inside the callback.
  started_ = true;
  if (onStart_) onStart_(branch, terminal);
  return Outcome::started;
}
