#pragma once
// The agent's transcripts: one JSON-lines file per conversation, named after
// the agent session id, in one of the per-project folders under the agent's
// projects folder. Stateless helpers; reading outside files never throws.
// `titles` folds a block of transcript lines into a summary; it has no side
// effects and may run on any thread (the store's scan of older transcripts
// runs it on a worker).

#include "agent/ClaudeStatusFile.h"
#include "agent/TranscriptLinks.h"
#include "agent/TranscriptTitles.h"
#include "base/Date.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ClaudeTranscript {

/// The transcript of `sessionId` under `projectsDir`: the first entry (in the
/// file system's listing order, hidden ones included) that holds something
/// named "<sessionId>.jsonl". None when nothing matches or the folder cannot be
/// listed.
std::optional<std::filesystem::path> find(const std::string& sessionId, const std::filesystem::path& projectsDir);

/// The time of a record: ISO 8601 internet date-time with fractional seconds
/// ("2026-12-12T14:20:48.123Z"); absent for any other text.
std::optional<Date> timestamp(std::string_view text);

/// Folds the lines of `block` (separated by 0x0A; a last line without a
/// break counts too) into `from`. Lines that cannot be used are skipped.
Titles titles(std::string_view block, Titles from);

}  // namespace ClaudeTranscript

/// A session's automatic title: the status file's name when the user or a
/// hook chose it, else the transcript's custom title, its generated title,
/// or its first prompt.
std::optional<std::string> autoTitle(const std::optional<ClaudeStatusFile>& status,
                                     const std::optional<std::string>& transcriptCustom,
                                     const std::optional<std::string>& transcriptAI,
                                     const std::optional<std::string>& transcriptPrompt);
