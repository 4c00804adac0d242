/*
 * Refreshes, on each status-poll tick, the states of merge requests and the titles of artifacts
 * that the session records name. linksToLookAt gathers each unarchived record's last links with
 * their repository roots, mayLookUp holds back those still fresh or tried too recently, and lookUp
 * runs glab on a thread pool shared across stores, storing answers in mergeRequestInfo. A Pending
 * snapshot keyed by two generations lets a tick return early until something changes or comes due.
 * Records with an untitled artifact get their whole transcript scanned once on the scan thread,
 * and new titles merge into artifactTitles; both paths save the records.
 */
#include "Store/LinkRefresh.h"

#include "Store/GitLabHosts.h"
#include "Store/SessionRecords.h"
#include "Store/StatusPoll.h"
#include "Store/StoreContext.h"
#include "agent/ClaudeTranscript.h"
#include "agent/LinkLabels.h"
#include "agent/TranscriptLinks.h"
#include "base/ChildProcess.h"
#include "base/Files.h"
#include "base/MainLoopSources.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

/// More output than a merge request holds is a failure.
constexpr std::size_t largestReply = 4 * 1024 * 1024;
/// A scan reads this much at a time and folds in the whole lines of it.
constexpr std::size_t scanChunk = 1024 * 1024;

/// The artifact titles in the whole transcript; none when it cannot be read.
/// Opened without blocking and only as a regular file, so a FIFO put in its
/// place stalls nothing.
std::optional<std::map<std::string, std::string>> scanArtifactTitles(const std::filesystem::path& file) {
  const std::optional<Files::OpenedFile> opened = Files::openRegular(file);
  if (!opened) return std::nullopt;
  ClaudeTranscript::Titles found;
  std::string pending;
  std::vector<char> buffer(scanChunk);
  while (true) {
    // The transcript is read in 1 MiB pieces rather than loaded whole, so a large one is scanned
    // in bounded memory beyond its partial last line.
    ssize_t n = ::read(opened->fd.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal is retried; any other error drops the whole scan.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    // Only whole lines are parsed: text up to the last newline goes to titles, and a partial line
    // stays in pending to be completed by the next chunk.
    const std::size_t lastBreak = pending.rfind('\n');
    // No newline yet means one line is longer than all chunks read so far, so it keeps growing.
    if (lastBreak == std::string::npos) continue;
    // titles takes the earlier result and adds to it, so found accumulates over all chunks.
    found = ClaudeTranscript::titles(std::string_view(pending).substr(0, lastBreak + 1), std::move(found));
    pending.erase(0, lastBreak + 1);
  }
  // A last line with no trailing newline is parsed once the end of the file is reached.
  if (!pending.empty()) found = ClaudeTranscript::titles(pending, std::move(found));
  return found.artifactTitles.entries();
}

std::optional<std::string> findExecutable(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& path : candidates) {
    // The first candidate that this process may execute and that is a regular file wins; a
    // directory with search permission passes access but is skipped.
    if (::access(path.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(path)) return path.string();
  }
  return std::nullopt;
}

}  // namespace

LinkRefresh::LinkRefresh(SessionRecords& records, const StoreContext& context, Outputs outputs, StatusPoll& poll)
    : records_(records),
      context_(context),
      outputs_(outputs),
      poll_(poll),
      glab_(findExecutable(context.glabCandidates)),
      ticked_(poll.ticked.connect([this] {
        // Each tick first starts any due merge-request lookups, then any artifact-title scans.
        refreshMergeRequests();
        findOlderArtifactTitles();
      })) {}

// ---- Merge requests ---------------------------------------------------------------

WorkerThreads& LinkRefresh::lookupThreads() {
  // A function-local static: one pool shared by every LinkRefresh in the process, made on first
  // use.
  static WorkerThreads threads("LinkRefresh lookups", lookupThreadCount);
  return threads;
}

void LinkRefresh::afterLookups(std::function<void()> then) {
  // Blocks the calling thread until the shared pool has no lookups left; then is posted behind the
  // results those lookups already posted, so it sees them applied.
  lookupThreads().drain();
  postTask(Glib::MainContext::get_default(), "LinkRefresh afterLookups", std::move(then));
}

void LinkRefresh::afterScans(std::function<void()> then) {
  // An empty job on the single scan thread: it ends only after every scan queued before it, so
  // then runs after their findings; it is dropped if the records' owner is gone.
  scanThread_.run(
      "LinkRefresh afterScans", records_.lifetime(), [] {}, [then = std::move(then)](SessionRecords&) { then(); });
}

void LinkRefresh::refreshMergeRequests() {
  // Without a glab found at construction, merge requests are never looked up.
  if (!glab_) return;
  const Date now = context_.clock->now();
  // Staleness is judged on wall-clock time, the spacing between attempts on the monotonic clock,
  // so a change of the system clock cannot shorten the spacing.
  const Monotonic monotonicNow = context_.clock->monotonicNow();
  const std::uint64_t sessionsGeneration = records_.records().generation();
  const std::uint64_t infoGeneration = outputs_.mergeRequestInfo.generation();
  // Every record's links are gathered and weighed again only when the
  // records or the known states changed, or when one left alone comes due.
  if (pending_ && pending_->sessionsGeneration == sessionsGeneration && pending_->infoGeneration == infoGeneration &&
      !pending_->due(now, monotonicNow)) {
    // Same generations and nothing due: no lookup could start this tick.
    return;
  }
  // Links are gathered again only when a generation changed; when only a time came due, the
  // earlier link map is reused.
  if (!pending_ || pending_->sessionsGeneration != sessionsGeneration || pending_->infoGeneration != infoGeneration) {
    pending_ = Pending{sessionsGeneration, infoGeneration, linksToLookAt(), std::nullopt, std::nullopt};
  }
  Pending& pending = *pending_;
  // Both times are rebuilt from scratch by the loop below through mayLookUp and noteAttempt.
  pending.nextStale.reset();
  pending.nextAttempt.reset();
  for (const auto& [link, roots] : pending.links) {
    if (!mayLookUp(link, now, monotonicNow, pending)) continue;
    std::optional<MergeRequestInfo::ApiRequest> request = MergeRequestInfo::apiRequest(link);
    // Not a link GitLab can answer for: never due.
    if (!request) continue;
    // Recorded when the lookup starts, so a failed or withheld lookup also waits the full spacing
    // and the next tick does not start it again.
    attemptedAt_[link] = monotonicNow;
    // A link started at monotonic 1000 s may go again at 1600 s, so nextAttempt becomes 1600 s
    // unless another link comes due sooner.
    pending.noteAttempt(monotonicNow + lookupSpacing);
    lookUp(link, *request, roots);
  }
}

bool LinkRefresh::Pending::due(Date now, Monotonic monotonicNow) const {
  // Due once the wall clock passes the earliest stale time, or the monotonic clock reaches the
  // earliest end of a spacing.
  return (nextStale && now > *nextStale) || (nextAttempt && monotonicNow >= *nextAttempt);
}

void LinkRefresh::Pending::noteStale(Date stale) {
  // Keeps the earliest time noted since refreshMergeRequests reset it; noteAttempt below does the
  // same for attempts.
  if (!nextStale || stale < *nextStale) nextStale = stale;
}

void LinkRefresh::Pending::noteAttempt(Monotonic spaced) {
  if (!nextAttempt || spaced < *nextAttempt) nextAttempt = spaced;
}

std::map<std::string, std::vector<std::string>> LinkRefresh::linksToLookAt() const {
  std::map<std::string, std::vector<std::string>> links;
  for (const SessionRecord& record : *records_.records()) {
    // Archived records and records without merge-request links add nothing.
    if (record.archived == true || !record.mergeRequests) continue;
    const std::vector<std::string>& named = *record.mergeRequests;
    // Only the last five links are taken: with eight links first is 3 and indices 3 to 7 are
    // looked at; with three links all are.
    const std::size_t first = named.size() > linksPerSession ? named.size() - linksPerSession : 0;
    for (std::size_t i = first; i < named.size(); ++i) {
      std::vector<std::string>& roots = links[named[i]];
      // A link named by several records keeps each distinct repository root once, so a remote of
      // any of those projects can vouch for its host.
      if (std::find(roots.begin(), roots.end(), record.repoRoot) == roots.end()) roots.push_back(record.repoRoot);
    }
  }
  return links;
}

bool LinkRefresh::mayLookUp(const std::string& link, Date now, Monotonic monotonicNow, Pending& pending) const {
  const std::map<std::string, MergeRequestInfo>& known = *outputs_.mergeRequestInfo;
  // A known state that is still fresh is skipped, and its stale time is noted so the refresh
  // becomes due when it expires.
  if (auto info = known.find(link); info != known.end() && !info->second.needsRefresh(now)) {
    pending.noteStale(*info->second.staleAfter());
    return false;
  }
  auto attempted = attemptedAt_.find(link);
  // A link not yet attempted in this run may be looked up at once.
  if (attempted == attemptedAt_.end()) return true;
  const Monotonic spaced = attempted->second + lookupSpacing;
  // Otherwise it waits 600 s after its last attempt: attempted at 100 s, it may go again at 700 s.
  if (monotonicNow >= spaced) return true;
  pending.noteAttempt(spaced);
  return false;
}

void LinkRefresh::lookUp(const std::string& link, const MergeRequestInfo::ApiRequest& request,
                         std::vector<std::string> roots) {
  lookupThreads().run(
      "LinkRefresh merge request", records_.lifetime(),
      [glab = *glab_, request, roots = std::move(roots), timeout = context_.glabTimeout] {
        // A host none of the projects' remotes uses is treated like a failed
        // lookup: tried again after the usual wait, never sent the token.
        if (!GitLabHosts::usedByRemote(request.host, roots)) return std::optional<MergeRequestInfo>();
        // The token host is worked out afresh from the environment for each lookup, on the worker
        // thread.
        return fetchMergeRequest(glab, request.host, request.path, timeout, GitLabHosts::tokenHost(std::getenv));
      },
      [this, link](SessionRecords&, std::optional<MergeRequestInfo> info) {
        // A failed or refused lookup stores nothing, and the link may be tried again once the
        // spacing has passed.
        if (!info) return;
        // checkedAt is the main-loop time the answer was applied, not when glab ran.
        info->checkedAt = context_.clock->now();
        outputs_.mergeRequestInfo.update([&](std::map<std::string, MergeRequestInfo>& infos) { infos[link] = *info; });
        records_.save();
      });
}

std::optional<MergeRequestInfo> LinkRefresh::fetchMergeRequest(const std::string& glab, const std::string& host,
                                                               const std::string& path,
                                                               std::chrono::milliseconds timeout,
                                                               const std::optional<std::string>& tokenHost) {
  // Another host gets the client's own per-host configuration only.
  ChildProcess::Options options;
  // Unless the host is the token host, the token variables are withheld from glab's environment,
  // so a host taken from a conversation link never receives the user's token.
  if (!GitLabHosts::isTokenHost(host, tokenHost))
    options.withheld.assign(GitLabHosts::tokenVariables.begin(), GitLabHosts::tokenVariables.end());
  // A reply larger than 4 MiB or a run past the timeout counts as a failure.
  ChildProcess::Result result = ChildProcess::run({glab, "api", "--hostname=" + host, path},
                                                  {.timeout = timeout, .outputLimit = largestReply}, nullptr, options);
  if (!result.succeeded()) return std::nullopt;
  return MergeRequestInfo::fromApiReply(result.output);
}

// ---- Artifact titles --------------------------------------------------------------

bool LinkRefresh::needsScan(const SessionRecord& record) const {
  // Transcripts are tracked by agent session id; a record without one, or already scanned in this
  // run, needs no scan.
  const std::string& key = record.claudeSessionId;
  if (key.empty() || scanned_.contains(key)) return false;
  if (!record.artifacts || record.artifacts->empty()) return false;
  const std::map<std::string, std::string>& titles = *outputs_.artifactTitles;
  // A scan is needed only while some artifact link's id has no title yet.
  return !std::all_of(record.artifacts->begin(), record.artifacts->end(),
                      [&](const std::string& link) { return titles.contains(artifactID(link)); });
}

void LinkRefresh::findOlderArtifactTitles() {
  const std::vector<SessionRecord>& records = *records_.records();
  const std::uint64_t sessionsGeneration = records_.records().generation();
  const std::uint64_t titlesGeneration = outputs_.artifactTitles.generation();
  // Only the records that lacked a title when the records or the titles
  // last changed can need a scan; each is weighed again below.
  if (!unscanned_ || unscanned_->sessionsGeneration != sessionsGeneration ||
      unscanned_->titlesGeneration != titlesGeneration) {
    // The candidate indices are rebuilt only when the records or the titles changed; between
    // changes the loop below revisits just these.
    unscanned_ = Unscanned{sessionsGeneration, titlesGeneration, {}};
    for (std::size_t index = 0; index < records.size(); ++index) {
      if (needsScan(records[index])) unscanned_->records.push_back(index);
    }
  }
  for (std::size_t index : unscanned_->records) {
    const SessionRecord& record = records[index];
    // Each candidate is weighed again, since it may have been scanned or titled since the list was
    // made.
    if (!needsScan(record)) continue;
    const TranscriptSummary* transcript = poll_.transcript(record.claudeSessionId);
    // Without a transcript for the session in the poll, the record is tried again on a later tick.
    if (transcript == nullptr) continue;
    // Marked before the scan starts, so later ticks do not queue the same transcript while it
    // runs; a failed scan is not retried in this run.
    scanned_.insert(record.claudeSessionId);
    scanThread_.run(
        "LinkRefresh artifact titles", records_.lifetime(),
        [file = transcript->url] { return scanArtifactTitles(file); },
        [this](SessionRecords&, const std::optional<std::map<std::string, std::string>>& found) {
          if (!found) return;
          Observed<std::map<std::string, std::string>>& known = outputs_.artifactTitles;
          // Only titles that are missing or differ from the known ones count as news.
          const bool news = std::any_of(found->begin(), found->end(), [&](const auto& entry) {
            auto title = known->find(entry.first);
            return title == known->end() || title->second != entry.second;
          });
          // Nothing new: the titles are left untouched and nothing is saved.
          if (!news) return;
          known.update([&](std::map<std::string, std::string>& titles) {
            // Found titles replace known ones with the same id; known titles the scan did not find
            // are kept.
            for (const auto& [id, title] : *found) titles[id] = title;
          });
          records_.save();
        });
  }
}
