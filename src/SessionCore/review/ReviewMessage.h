#pragma once
// The prompt that sends a session's review comments to the agent. Whether a
// session may receive it now (`canSend`) depends on its state and lives in
// records/SessionState.h. Pure functions; the session store and the review
// view call them on the main thread.

#include "review/ReviewComment.h"

#include <string>
#include <vector>

namespace ReviewMessage {

/// The header line, then one block per comment (location, its diff lines,
/// its text quoted with "> "), ordered by path and line, separated by empty
/// lines. No line feed at the end.
std::string text(const std::vector<ReviewComment>& comments);

}  // namespace ReviewMessage
