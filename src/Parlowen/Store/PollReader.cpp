#include "Store/PollReader.h"

#include "agent/ClaudeTranscript.h"
#include "agent/ProcessFacts.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

Date modifiedDate(const struct stat& info) {
  return Dates::fromUnixSeconds(static_cast<double>(info.st_mtim.tv_sec) +
                                static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

enum class FileKind { gone, regular, other };

/// What is at the path now, its status in `info`. The transcript reader
/// opens only regular files: a FIFO put in a transcript's place would block
/// the open.
FileKind kindOf(const std::filesystem::path& file, struct stat& info) {
  if (::stat(file.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? FileKind::gone : FileKind::other;
  return S_ISREG(info.st_mode) ? FileKind::regular : FileKind::other;
}

FileKind kindOf(const std::filesystem::path& file) {
  struct stat info {};
  return kindOf(file, info);
}

}  // namespace

PollReader::PollReader(Folders folders) : folders_(std::move(folders)), statusFolder_(folders_.statusDir) {}

std::optional<UsageReading> PollReader::readUsage(const std::filesystem::path& file, const std::optional<Date>& known) {
  struct stat info {};
  // Only a regular file is opened, so a FIFO there cannot stall the read.
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const Date modified = modifiedDate(info);
  if (known && *known == modified) return std::nullopt;
  return UsageReading{modified, RateLimits::read(file)};
}

bool PollReader::searchDue(const ClaudeStatusFile& status, Monotonic now) const {
  auto searched = transcriptSearched_.find(*status.sessionId);
  return searched == transcriptSearched_.end() || now - searched->second.at > searchInterval ||
         searched->second.statusUpdatedAt != status.statusUpdatedAt;
}

const TranscriptCursor* PollReader::transcriptTitles(const ClaudeStatusFile& status, bool fromStart, Monotonic now,
                                                     PollFacts& facts) {
  const std::string& claudeSessionId = *status.sessionId;
  if (claudeSessionId.empty()) return nullptr;
  if (auto known = transcripts_.find(claudeSessionId); known != transcripts_.end()) {
    TranscriptCursor& cursor = known->second;
    struct stat info {};
    const FileKind kind = kindOf(cursor.url(), info);
    if (kind == FileKind::other) return &cursor;
    if (kind == FileKind::regular) {
      // A transcript that has not grown is not opened.
      if (advanced_.insert(claudeSessionId).second && !cursor.caughtUpWith(info)) {
        const std::uint64_t before = cursor.offset();
        cursor.refresh();
        if (cursor.offset() != before) facts.transcripts.insert_or_assign(claudeSessionId, cursor.summary());
      }
      return &cursor;
    }
    // Moved or deleted: forget it, so that a search can find where it went.
    transcripts_.erase(known);
    facts.droppedTranscripts.insert(claudeSessionId);
    facts.transcripts.erase(claudeSessionId);
  }
  if (!searchDue(status, now)) return nullptr;
  transcriptSearched_.insert_or_assign(claudeSessionId, Search{now, status.statusUpdatedAt});
  std::optional<std::filesystem::path> found = ClaudeTranscript::find(claudeSessionId, folders_.projectsDir);
  if (!found || kindOf(*found) != FileKind::regular) return nullptr;
  TranscriptCursor& cursor =
      transcripts_.insert_or_assign(claudeSessionId, TranscriptCursor(*found, fromStart)).first->second;
  advanced_.insert(claudeSessionId);
  cursor.refresh();
  facts.droppedTranscripts.erase(claudeSessionId);
  facts.transcripts.insert_or_assign(claudeSessionId, cursor.summary());
  return &cursor;
}

PollFacts PollReader::read(const PollRequest& request) {
  PollFacts facts;
  advanced_.clear();
  facts.usage = readUsage(folders_.usageFile, request.usageFileDate);

  const std::map<std::int32_t, ClaudeStatusFile> table = statusFolder_.read();
  std::map<std::int32_t, const ClaudeStatusFile*> parents;
  const bool anyTerminal = std::any_of(request.sessions.begin(), request.sessions.end(),
                                       [](const PollRequest::Session& session) { return session.terminal; });
  if (anyTerminal) {
    // A session's own process is the host's child, never a shell's: only
    // the other agents can have been started in a terminal.
    std::set<std::int32_t> own;
    for (const PollRequest::Session& session : request.sessions) {
      if (session.running) own.insert(session.pid);
    }
    for (const auto& [pid, file] : table) {
      if (own.contains(pid)) continue;
      if (auto parent = ProcessFacts::parentPid(pid)) parents.insert_or_assign(*parent, &file);
    }
  }

  for (const PollRequest::Session& session : request.sessions) {
    if (!session.running) continue;
    const ClaudeStatusFile* file = nullptr;
    if (auto own = table.find(session.pid); own != table.end()) {
      file = &own->second;
    } else if (session.terminal) {
      if (auto child = parents.find(session.pid); child != parents.end()) file = child->second;
    }
    if (file == nullptr) continue;
    facts.statusFiles.insert_or_assign(session.id, PollFacts::Status{session.pid, *file});
    const TranscriptCursor* cursor =
        file->sessionId ? transcriptTitles(*file, session.rebuildLinks, request.now, facts) : nullptr;
    if (file->cwd && *file->cwd != session.cwd && !facts.locations.contains(*file->cwd)) {
      facts.locations.emplace(*file->cwd, Git::locate(*file->cwd));
    }
    if (request.selected == session.id) {
      // As the store will see it: the folder the transcript named last, else
      // the one the status file reports (the record moves there), else its own.
      if (cursor && cursor->cwd()) {
        facts.shownFolder = *cursor->cwd();
      } else if (file->cwd) {
        facts.shownFolder = *file->cwd;
      }
    }
  }

  if (request.selected) {
    for (const PollRequest::Session& session : request.sessions) {
      if (session.id != *request.selected) continue;
      if (!facts.shownFolder) {
        auto cursor = transcripts_.find(session.claudeSessionId);
        facts.shownFolder = cursor != transcripts_.end() && cursor->second.cwd() ? *cursor->second.cwd() : session.cwd;
      }
      facts.shownPlace = Git::place(*facts.shownFolder);
      break;
    }
  }
  return facts;
}
