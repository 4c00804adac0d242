#pragma once
// The running summary of one agent transcript: titles, prompts, turn count,
// working folder and the links the conversation names. A plain value: the
// transcript reader (ClaudeTranscript::titles, TranscriptCursor) folds lines
// into it; the session store reads it. Safe to copy to any thread.

#include "base/Date.h"
#include "base/RecentMap.h"
#include "base/RecentSet.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ClaudeTranscript {

/// How many merge-request references a summary remembers, those said last:
/// far more than a conversation names, while a transcript that says a
/// reference in every line cannot make the reader grow with it.
inline constexpr std::size_t mergeRequestRefsKept = 1000;

/// How many artifact tool calls, and artifact titles, a summary remembers,
/// those made last: a call's result follows it within a few lines, and the
/// links shown are the 20 said last, so a transcript that calls the tool
/// in every line cannot make the reader grow with it either.
inline constexpr std::size_t artifactCallsKept = 1000;
inline constexpr std::size_t artifactTitlesKept = 1000;

/// Prompts each sent within this long of the one before form one burst.
inline constexpr Seconds promptBurstWindow{180.0};

/// One call of the agent's artifact tool, as its input named it.
struct ArtifactCall {
  std::optional<std::string> url;
  /// The call's "action" is "publish", or it gave none.
  bool publishes = false;

  bool operator==(const ArtifactCall&) const = default;
};

struct Titles {
  std::optional<std::string> custom;
  std::optional<std::string> ai;
  /// First non-empty line (120 characters at most) of the first last-prompt.
  std::optional<std::string> firstPrompt;
  /// Prompts of the current burst, oldest first.
  std::vector<std::string> sentBurst;
  std::optional<Date> lastSentAt;
  /// The latest last-prompt text, 2000 characters at most.
  std::optional<std::string> promptLine;
  /// Accepted merge-request links, most recent last, 20 at most.
  std::vector<std::string> mergeRequests;
  /// Merge-request links seen anywhere (tool output too): a pool of links
  /// that a later reference may accept.
  std::vector<std::string> quotedMergeRequests;
  /// The references said last, "project!12" or "12": a link quoted later is
  /// accepted when one of them names it.
  RecentSet mergeRequestRefs{mergeRequestRefsKept};
  /// Artifact links said, most recent last, one per artifact id, 20 at most.
  std::vector<std::string> artifacts;
  /// Artifact title by artifact id, those found last.
  RecentMap<std::string> artifactTitles{artifactTitlesKept};
  /// Artifact tool calls by tool-use id, those made last.
  RecentMap<ArtifactCall> artifactCalls{artifactCallsKept};
  std::int64_t turnStarts = 0;
  std::optional<std::string> cwd;

  bool operator==(const Titles&) const = default;

  /// Records one sent prompt: a prompt more than `promptBurstWindow` after
  /// the previous one starts a new burst; a text already in the burst is not
  /// listed twice.
  void sent(const std::string& text, std::optional<Date> at);

  /// The burst newest first, blank lines dropped, one blank line between
  /// prompts; without a burst, `promptLine` cleaned the same way.
  std::optional<std::string> lastPrompt() const;
};

}  // namespace ClaudeTranscript
