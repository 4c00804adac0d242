/*
 * Builds StateSnapshots that share unchanged parts with the previous one. Repos, merge-request
 * info and artifact titles are each copied only when they differ by value from the last copy kept.
 * Session records arrive as shared copies, either given directly or produced by records_ with a
 * new pass number.
 */
#include "records/StateSnapshotter.h"

#include <iterator>

namespace {

/// `last` while it still holds `now`, else a fresh copy of `now` (kept as
/// the next `last`).
template <class Value>
std::shared_ptr<const Value> current(std::shared_ptr<const Value>& last, const Value& now) {
  // An equal value keeps the earlier pointer, so successive snapshots share it. Any difference
  // replaces both the kept copy and the returned one.
  if (!last || !(*last == now)) last = std::make_shared<const Value>(now);
  return last;
}

}  // namespace

StateSnapshot StateSnapshotter::take(const std::vector<Repo>& repos, const std::vector<SessionRecord>& sessions,
                                     const std::map<std::string, MergeRequestInfo>& mergeRequestInfo,
                                     const std::map<std::string, std::string>& artifactTitles) {
  // The pass number is raised before records_ sees it, so each call uses a new one.
  return take(repos, records_.of(sessions, ++pass_), mergeRequestInfo, artifactTitles);
}

StateSnapshot StateSnapshotter::take(const std::vector<Repo>& repos,
                                     std::vector<std::shared_ptr<const SessionRecord>> sessions,
                                     const std::map<std::string, MergeRequestInfo>& mergeRequestInfo,
                                     const std::map<std::string, std::string>& artifactTitles) {
  StateSnapshot snapshot;
  snapshot.sessions = std::move(sessions);
  snapshot.repos = current(repos_, repos);
  snapshot.mergeRequestInfo = current(mergeRequestInfo_, mergeRequestInfo);
  snapshot.artifactTitles = current(artifactTitles_, artifactTitles);
  return snapshot;
}
