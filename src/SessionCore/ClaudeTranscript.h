#pragma once
// The agent's transcripts: one JSON-lines file per conversation, named after
// the agent session id, in one of the per-project folders under the agent's
// projects folder. Stateless helpers; reading outside files never throws.

#include <filesystem>
#include <optional>
#include <string>

namespace ClaudeTranscript {

/// The transcript of `sessionId` under `projectsDir`: the first entry (in the
/// file system's listing order, hidden ones included) that holds something
/// named "<sessionId>.jsonl". None when nothing matches or the folder cannot be
/// listed.
std::optional<std::filesystem::path> find(const std::string& sessionId, const std::filesystem::path& projectsDir);

}  // namespace ClaudeTranscript
