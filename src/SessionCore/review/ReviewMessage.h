#pragma once
// The prompt that sends a session's review comments to the agent, and whether
// a session may receive it now. Pure functions; the session store and the
// review view call them on the main thread.

#include "ReviewComment.h"
#include "SessionState.h"

#include <string>
#include <vector>

namespace ReviewMessage {

/// The header line, then one block per comment (location, its diff lines,
/// its text quoted with "> "), ordered by path and line, separated by empty
/// lines. No line feed at the end.
std::string text(const std::vector<ReviewComment>& comments);

/// False for an archived session and while the session needs the user or has
/// exited; true otherwise.
bool canSend(SessionState state, bool isArchived);

}  // namespace ReviewMessage
