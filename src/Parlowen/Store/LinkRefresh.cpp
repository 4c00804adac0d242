#include "Store/SessionStore.h"

#include "Store/GitLabHosts.h"
#include "agent/ClaudeTranscript.h"
#include "agent/LinkLabels.h"
#include "agent/TranscriptLinks.h"
#include "base/ChildProcess.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

/// Merge-request links of one session looked at: its last ones.
constexpr std::size_t linksPerSession = 5;
/// Least time between two lookups of one link.
constexpr Seconds lookupSpacing{600.0};
/// More output than a merge request holds is a failure.
constexpr std::size_t largestReply = 4 * 1024 * 1024;
/// A scan reads this much at a time and folds in the whole lines of it.
constexpr std::size_t scanChunk = 1024 * 1024;

/// GitLab lookups for every store of the process, at most four at once.
WorkerPool& lookupThreads() {
  static WorkerPool pool(4);
  return pool;
}

/// The artifact titles in the whole transcript; none when it cannot be read.
/// Opened without blocking and only as a regular file, so a FIFO put in its
/// place stalls nothing.
std::optional<std::map<std::string, std::string>> scanArtifactTitles(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  ClaudeTranscript::Titles found;
  std::string pending;
  std::vector<char> buffer(scanChunk);
  while (true) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t lastBreak = pending.rfind('\n');
    if (lastBreak == std::string::npos) continue;
    found = ClaudeTranscript::titles(std::string_view(pending).substr(0, lastBreak + 1), std::move(found));
    pending.erase(0, lastBreak + 1);
  }
  if (!pending.empty()) found = ClaudeTranscript::titles(pending, std::move(found));
  return std::move(found.artifactTitles);
}

}  // namespace

// ---- Merge requests ---------------------------------------------------------------

void SessionStore::refreshMergeRequestInfo() {
  if (!glab) return;
  const Date now = context_.clock->now();
  const Monotonic monotonicNow = context_.clock->monotonicNow();

  // Each link with the projects of the sessions that name it.
  std::map<std::string, std::vector<std::string>> links;
  for (const SessionRecord& record : *sessions) {
    if (record.archived == true || !record.mergeRequests) continue;
    const std::vector<std::string>& named = *record.mergeRequests;
    const std::size_t first = named.size() > linksPerSession ? named.size() - linksPerSession : 0;
    for (std::size_t i = first; i < named.size(); ++i) {
      std::vector<std::string>& roots = links[named[i]];
      if (std::find(roots.begin(), roots.end(), record.repoRoot) == roots.end()) roots.push_back(record.repoRoot);
    }
  }

  for (auto& [link, roots] : links) {
    if (auto info = mergeRequestInfo->find(link); info != mergeRequestInfo->end() && !info->second.needsRefresh(now)) {
      continue;
    }
    if (auto attempted = mergeRequestAttemptedAt.find(link);
        attempted != mergeRequestAttemptedAt.end() && monotonicNow - attempted->second < lookupSpacing) {
      continue;
    }
    std::optional<MergeRequestInfo::ApiRequest> request = MergeRequestInfo::apiRequest(link);
    if (!request) continue;
    mergeRequestAttemptedAt[link] = monotonicNow;
    lookupThreads().push([glab = *glab, request = *request, roots = std::move(roots), link = link,
                          timeout = context_.glabTimeout, weak = weak_from_this()] {
      // A host none of the projects' remotes uses is treated like a failed
      // lookup: tried again after the usual wait, never sent the token.
      if (!GitLabHosts::usedByRemote(request.host, roots)) return;
      std::optional<MergeRequestInfo> info = fetchMergeRequest(glab, request.host, request.path, timeout);
      if (!info) return;
      postToMain(weak, [link, info = std::move(*info)](SessionStore& self) mutable {
        info.checkedAt = self.context_.clock->now();
        self.mergeRequestInfo.update([&](std::map<std::string, MergeRequestInfo>& infos) { infos[link] = info; });
        self.save();
      });
    });
  }
}

std::optional<MergeRequestInfo> SessionStore::fetchMergeRequest(const std::string& glab, const std::string& host,
                                                                const std::string& path,
                                                                std::chrono::milliseconds timeout) {
  ChildProcess::Result result =
      ChildProcess::run({glab, "api", "--hostname=" + host, path}, {.timeout = timeout, .outputLimit = largestReply});
  if (!result.succeeded()) return std::nullopt;
  return MergeRequestInfo::fromApiReply(result.output);
}

// ---- Artifact titles --------------------------------------------------------------

void SessionStore::findOlderArtifactTitles() {
  for (const SessionRecord& record : *sessions) {
    const std::string& key = record.claudeSessionId;
    if (key.empty() || artifactTitleScanned.contains(key)) continue;
    if (!record.artifacts || record.artifacts->empty()) continue;
    const bool allTitled =
        std::all_of(record.artifacts->begin(), record.artifacts->end(),
                    [&](const std::string& link) { return artifactTitles->contains(artifactID(link)); });
    if (allTitled) continue;
    auto reader = transcripts.find(key);
    if (reader == transcripts.end()) continue;
    artifactTitleScanned.insert(key);
    scanThread_.push([file = reader->second.url(), weak = weak_from_this()] {
      std::optional<std::map<std::string, std::string>> found = scanArtifactTitles(file);
      if (!found || found->empty()) return;
      postToMain(weak, [found = std::move(*found)](SessionStore& self) {
        const bool news = std::any_of(found.begin(), found.end(), [&](const auto& entry) {
          auto known = self.artifactTitles->find(entry.first);
          return known == self.artifactTitles->end() || known->second != entry.second;
        });
        if (!news) return;
        self.artifactTitles.update([&](std::map<std::string, std::string>& titles) {
          for (const auto& [id, title] : found) titles[id] = title;
        });
        self.save();
      });
    });
  }
}
