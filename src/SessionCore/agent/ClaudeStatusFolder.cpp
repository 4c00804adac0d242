/*
 * Reads the agent's status folder again and again. Each file's decode is cached by path, together
 * with its device, inode, size and modification time, so an unchanged file is not reopened. read()
 * rebuilds the cache from this pass's files only, so deleted files drop out. Files written more
 * than startSlack seconds before their pid's process started are left out. The start-time helper
 * is pruned in step: ended processes are forgotten first, and afterwards only pids seen in this
 * pass are kept.
 */
#include "agent/ClaudeStatusFolder.h"

#include "agent/ProcessFacts.h"
#include "base/Files.h"

#include <sys/stat.h>

#include <set>

namespace {

std::int64_t modifiedNs(const struct stat& info) {
  // Folds seconds and nanoseconds into one count, so a cache check compares a single number.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

/// The file's bytes, at most `limit` of them, and what fstat said of it;
/// absent when it is no regular file, larger, or unreadable.
std::optional<std::string> readSmallRegular(const std::filesystem::path& path, std::size_t limit, struct stat& info) {
  std::optional<Files::OpenedFile> file = Files::openRegular(path);
  if (!file) return std::nullopt;
  info = file->info;
  return Files::read(*file, limit);
}

std::optional<ClaudeStatusFile> decode(const std::string& text) {
  try {
    return Json::read<ClaudeStatusFile>(Json::parse(text));
  } catch (const Json::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace

ClaudeStatusFolder::ClaudeStatusFolder(std::filesystem::path dir, StartTime startTime)
    : dir_(std::move(dir)), starts_(startTime ? std::move(startTime) : StartTime(ProcessFacts::startTime)) {}

std::optional<ClaudeStatusFolder::Seen> ClaudeStatusFolder::look(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links. Anything that is not a regular file, or is larger than largestFile, is
  // skipped before any open.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > largestFile) return std::nullopt;
  // A cache hit needs all four values to match. A file replaced by another of equal size and time
  // still differs by inode.
  auto cached = seen_.find(path.native());
  if (cached != seen_.end() && cached->second.device == info.st_dev && cached->second.inode == info.st_ino &&
      cached->second.size == info.st_size && cached->second.modifiedNs == modifiedNs(info)) {
    return cached->second;
  }
  ++opened_;
  // readSmallRegular overwrites info with the opened file's own details, so the cached identity is
  // that of the file actually read.
  std::optional<std::string> text = readSmallRegular(path, largestFile, info);
  if (!text) return std::nullopt;
  // A file that reads but does not decode is still cached, with an empty file. It is therefore not
  // reopened until it changes.
  return Seen{info.st_dev, info.st_ino, info.st_size, modifiedNs(info), decode(*text)};
}

std::map<std::int32_t, ClaudeStatusFile> ClaudeStatusFolder::read() {
  opened_ = 0;
  std::map<std::int32_t, ClaudeStatusFile> table;
  std::map<std::string, Seen> seen;
  std::set<std::int32_t> pids;
  starts_.forgetEnded();
  std::error_code error;
  std::filesystem::directory_iterator entries(dir_, error);
  // An unlistable folder clears the cache and every kept start time.
  if (error) {
    seen_.clear();
    starts_.keepOnly({});
    return table;
  }
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::filesystem::path& path = it->path();
    if (path.extension() != ".json") continue;
    std::optional<Seen> file = look(path);
    if (!file) continue;
    seen.emplace(path.native(), *file);
    if (!file->file) continue;
    // Worked example with startSlack at 60: for a process started at 1100 s, a file written at
    // 1000 s is skipped, and one written at 1050 s counts.
    const double written = static_cast<double>(file->modifiedNs) / 1e9;
    // The pid is noted before the age check, so a rejected file's process keeps its start time for
    // the next read.
    pids.insert(file->file->pid);
    std::optional<double> started = starts_.of(file->file->pid);
    // A pid whose start time is unknown is always kept.
    if (started && written < *started - startSlack) continue;
    table.insert_or_assign(file->file->pid, *file->file);
  }
  seen_ = std::move(seen);
  starts_.keepOnly(pids);
  return table;
}
