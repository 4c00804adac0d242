#pragma once
// The file, /proc and git side of the store's one-second poll. The store
// hands it a PollRequest (copies of what it needs of the records and the
// host's facts); it reads the usage file, the agent's status folder, parent
// pids, the new lines of each transcript, the project of a folder an agent
// moved to and the git place of the shown folder, and gives back PollFacts,
// which the store applies on the main thread.
//
// Owner: the store, through a shared pointer that its reading task holds;
// it keeps the transcript readers (one per agent session id) and the time
// of each transcript search for the whole run. One thread at a time: the
// store never has two reads out.

#include "Store/Clock.h"
#include "agent/ClaudeStatusFolder.h"
#include "agent/RateLimits.h"
#include "agent/TranscriptCursor.h"
#include "base/Date.h"
#include "base/Uuid.h"
#include "review/Git.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct PollRequest {
  struct Session {
    Uuid id;
    bool terminal = false;
    /// The record's link lists are from an older rule: a new transcript
    /// reader reads from the first byte.
    bool rebuildLinks = false;
    /// What the host said of the session's process.
    bool running = false;
    std::int32_t pid = 0;
    std::string cwd;
    std::string claudeSessionId;
  };

  /// The sessions running in the host and the selected one: nothing is
  /// read for the others.
  std::vector<Session> sessions;
  std::optional<Uuid> selected;
  /// Modification date of the usage file last read; the file is read again
  /// only when its date differs.
  std::optional<Date> usageFileDate;
  Monotonic now;
};

/// The usage file's date and what it held (none when it did not decode).
struct UsageReading {
  Date modified;
  std::optional<RateLimits> limits;
};

struct PollFacts {
  struct Status {
    /// The pid the file was matched by: the session's own process.
    std::int32_t pid = 0;
    ClaudeStatusFile file;
  };

  /// Present when the usage file's date changed.
  std::optional<UsageReading> usage;
  /// By record id, for running sessions that have one.
  std::map<Uuid, Status> statusFiles;
  /// What the transcripts read by this read hold, by agent session id.
  std::map<std::string, TranscriptSummary> transcripts;
  /// Agent session ids whose transcript reader was dropped (file gone).
  std::set<std::string> droppedTranscripts;
  /// Projects of the folders agents reported that differ from the record's.
  std::map<std::string, RepoLocation> locations;
  /// The folder of the selected session as the store will show it, and its
  /// place in git.
  std::optional<std::string> shownFolder;
  std::optional<GitPlace> shownPlace;
};

class PollReader {
 public:
  struct Folders {
    std::filesystem::path statusDir;    // ~/.claude/sessions
    std::filesystem::path projectsDir;  // ~/.claude/projects
    std::filesystem::path usageFile;    // rate-limits.json
  };

  /// A transcript not found is looked for again only after this long, or
  /// as soon as the agent's status changed: a first prompt makes the
  /// transcript, and a change it brings is told with the title it gives.
  static constexpr Seconds searchInterval{10.0};

  explicit PollReader(Folders folders);

  PollFacts read(const PollRequest& request);

  /// The usage file when its date is not `known`; none when it is missing,
  /// no regular file, or unchanged.
  static std::optional<UsageReading> readUsage(const std::filesystem::path& file, const std::optional<Date>& known);

  /// How many status files the last read opened.
  std::size_t statusFilesOpened() const { return statusFolder_.filesOpened(); }

 private:
  /// The reader of the agent session's transcript, advanced to its last
  /// complete line; found (see searchInterval) and made when missing,
  /// dropped when its file is gone. Null when there is none.
  const TranscriptCursor* transcriptTitles(const ClaudeStatusFile& status, bool fromStart, Monotonic now,
                                           PollFacts& facts);
  /// Whether the transcript of `status`'s session is to be looked for now.
  bool searchDue(const ClaudeStatusFile& status, Monotonic now) const;

  /// When a transcript was last looked for, and the status change it was looked for after.
  struct Search {
    Monotonic at;
    std::optional<double> statusUpdatedAt;
  };

  Folders folders_;
  ClaudeStatusFolder statusFolder_;
  std::map<std::string, TranscriptCursor> transcripts_;
  std::map<std::string, Search> transcriptSearched_;
  /// Agent session ids already advanced in this read.
  std::set<std::string> advanced_;
};
