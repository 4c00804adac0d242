/*
 * Builds the agent's command-line arguments and picks resume over a fresh start when the
 * transcript is found on disk.
 */
#include "agent/AgentLaunch.h"

#include "agent/ClaudeTranscript.h"

namespace Launch {

std::vector<std::string> claudeArgs(const Uuid& newSessionId, const std::optional<std::string>& name) {
  std::vector<std::string> args{"--session-id", newSessionId.lower()};
  // For example, the name "fix" gives --session-id, the lower-case id, -n, fix.
  if (name) args.insert(args.end(), {"-n", *name});
  return args;
}

std::vector<std::string> resumeOrStartArgs(const std::string& claudeSessionId,
                                           const std::filesystem::path& projectsDir) {
  if (ClaudeTranscript::find(claudeSessionId, projectsDir)) return {"--resume", claudeSessionId};
  return {"--session-id", claudeSessionId};
}

}  // namespace Launch
