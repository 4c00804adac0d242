#pragma once
// The agent's arguments for a new or a resumed conversation, which the session
// store puts in a `create` message. They belong to the launch recipe, but a
// resume asks whether the transcript exists, so they live with the agent code
// and the host links none of it. Stateless.

#include "base/Uuid.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Launch {

/// "--session-id" and the id in lower case, then "-n" and the name if given.
std::vector<std::string> claudeArgs(const Uuid& newSessionId, const std::optional<std::string>& name);

/// "--resume" and the id when its transcript exists under `projectsDir`, else
/// "--session-id" and the id (started afresh under the same id). The id is
/// passed unchanged.
std::vector<std::string> resumeOrStartArgs(const std::string& claudeSessionId,
                                           const std::filesystem::path& projectsDir);

}  // namespace Launch
