#pragma once
// One session, agent or plain terminal, as the app remembers it between runs.
// A value record: the session store owns the list of them, changes them as the
// user acts and as it polls, and saves them in the state file after each
// change; views read them. Also the rule that picks idle sessions to
// disconnect.

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "records/SessionState.h"
#include "review/ReviewComment.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct SessionRecord {
  /// The most merge-request links a record keeps; the oldest go first.
  static constexpr size_t maxMergeRequests = 20;

  SessionRecord(Uuid id, std::string cwd, std::string repoRoot, std::string worktreeLabel,
                std::optional<std::string> name, std::string claudeSessionId, bool muted, SessionState state,
                std::optional<Date> lastActivity, std::optional<bool> terminal);

  Uuid id;                          // names the session to the host too
  std::string cwd;                  // the folder the session runs in
  std::string repoRoot;             // Repo::root of its project
  std::string worktreeLabel;        // "main", or the linked worktree's folder name
  std::optional<std::string> name;  // automatic name: given at creation, later the conversation's title
  std::string claudeSessionId;      // the agent's own session id; empty for a terminal
  bool muted;                       // no notifications
  SessionState state;
  std::optional<Date> lastActivity;  // creation time at first
  std::optional<bool> terminal;      // a login shell without the agent
  std::optional<std::string> customName;
  std::optional<bool> flagged;  // marked to return to later
  std::optional<std::string> lastPrompt;
  std::optional<std::vector<std::string>> mergeRequests;         // oldest first
  std::optional<std::vector<std::string>> removedMergeRequests;  // kept out of mergeRequests until restored
  std::optional<std::vector<std::string>> artifacts;             // oldest first
  /// The version of the rule that collected the two link lists; a record
  /// collected by an older rule (or none) has them collected anew.
  std::optional<std::int64_t> linkRule;
  static constexpr std::int64_t currentLinkRule = 2;
  std::optional<bool> done;
  std::optional<std::vector<std::string>> drafts;
  std::optional<std::vector<ReviewComment>> reviewComments;
  std::optional<bool> archived;
  std::optional<std::string> group;       // the custom group that holds the session
  std::optional<double> ignoredStatusAt;  // agent status time (ms since 1970) not counted as activity
  /// All a session that ended on its own had shown, when that was little (a
  /// failed start's notices): its terminal shows it again once the host,
  /// which kept it, is gone. Absent once the session starts again.
  std::optional<std::string> endNotice;

  bool operator==(const SessionRecord&) const = default;

  /// customName (even empty), else name, else "Terminal" or "New session".
  std::string title() const;
  bool isTerminal() const { return terminal.value_or(false); }
  bool isFlagged() const { return flagged.value_or(false); }
  bool isDone() const { return done.value_or(false); }
  bool isArchived() const { return archived.value_or(false); }
  bool linksCollectedByCurrentRule() const { return linkRule == currentLinkRule; }

  // Links match up to Unicode canonical equivalence, nothing looser.

  /// Appends `links` (moving ones already listed to the end), or makes them
  /// the whole list when `replacing`; links the user removed are skipped.
  void addMergeRequests(const std::vector<std::string>& links, bool replacing);
  /// Drops `link` from the list and remembers it as removed.
  void removeMergeRequest(const std::string& link);
  /// Brings every removed link back to the end of the list.
  void restoreRemovedMergeRequests();
};

/// The ids of the agent sessions (not terminals) in state idle, other than
/// `shown`, whose last activity lies `afterSeconds` or more before `now`.
std::set<Uuid> idleToDisconnect(const std::vector<SessionRecord>& records, double afterSeconds,
                                std::optional<Uuid> shown, Date now);

template <>
struct Json::Codec<SessionRecord> {
  static SessionRecord read(const Value& value);
  static Value write(const SessionRecord& record);
};
