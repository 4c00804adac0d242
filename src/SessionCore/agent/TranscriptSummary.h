#pragma once
// What the session store takes from one transcript reader: the titles, the
// last prompt, the links and the folder, without the reader's own memory of
// what later lines are matched against (the references said, the tool calls
// made). Made by the reader (TranscriptCursor::summary) on the thread that
// reads, each time it read something, and handed to the main thread; every
// field is bounded, whatever the transcript holds. A plain value.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TranscriptSummary {
  std::filesystem::path url;
  std::optional<std::string> custom;
  std::optional<std::string> ai;
  std::optional<std::string> firstPrompt;
  std::optional<std::string> lastPrompt;
  /// Accepted merge-request links, most recent last.
  std::vector<std::string> mergeRequests;
  /// Artifact links, most recent last.
  std::vector<std::string> artifacts;
  /// Artifact title by artifact id.
  std::map<std::string, std::string> artifactTitles;
  std::int64_t turnStarts = 0;
  std::optional<std::string> cwd;

  bool operator==(const TranscriptSummary&) const = default;
};
