/*
 * Finds a session's transcript by probing each entry of the projects folder for a file named after
 * the session id.
 */
#include "ClaudeTranscript.h"

namespace fs = std::filesystem;

namespace ClaudeTranscript {

std::optional<fs::path> find(const std::string& sessionId, const fs::path& projectsDir) {
  const std::string fileName = sessionId + ".jsonl";
  std::error_code error;
  // A listing error ends the loop with no result. An error from exists() counts as not found for
  // that entry only.
  for (fs::directory_iterator it(projectsDir, error), end; !error && it != end; it.increment(error)) {
    fs::path candidate = it->path() / fileName;
    std::error_code existsError;
    if (fs::exists(candidate, existsError)) return candidate;
  }
  return std::nullopt;
}

}  // namespace ClaudeTranscript
