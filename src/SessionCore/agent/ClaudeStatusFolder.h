#pragma once
// The agent's status folder read again and again: each read gives the status
// table (pid to status file) and rereads only the files that changed since
// the last read. Only regular files of at most 64 KiB are read, opened
// without blocking, so a FIFO or a huge file put there stalls nothing. A file
// last written more than a minute before its pid's process started belongs
// to a dead agent whose pid the system gave again, and is left out: the new
// process must not inherit another conversation's id, title and links. A
// process's start time is read once while it lives (ProcessStarts), so a
// read that finds nothing changed opens no file at all.
//
// Owner: one reader (the store's poll reader); one thread at a time.

#include "agent/ClaudeStatusFile.h"
#include "agent/ProcessStarts.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

class ClaudeStatusFolder {
 public:
  /// Larger status files are skipped; the agent writes a few hundred bytes.
  static constexpr std::size_t largestFile = 64 * 1024;
  /// How much older than its process a status file may be and still count.
  static constexpr double startSlack = 60.0;

  using StartTime = ProcessStarts::Read;

  explicit ClaudeStatusFolder(std::filesystem::path dir, StartTime startTime = {});

  /// Every current "*.json" status file that decodes, by pid; of two files
  /// with one pid the one listed later wins. A missing folder gives none.
  std::map<std::int32_t, ClaudeStatusFile> read();

  /// How many files the last read() opened (the rest were unchanged).
  std::size_t filesOpened() const { return opened_; }

 private:
  struct Seen {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::optional<ClaudeStatusFile> file;
  };

  /// The file at `path`, from the cache when its size, identity and time
  /// are unchanged.
  std::optional<Seen> look(const std::filesystem::path& path);

  std::filesystem::path dir_;
  ProcessStarts starts_;
  std::map<std::string, Seen> seen_;
  std::size_t opened_ = 0;
};
