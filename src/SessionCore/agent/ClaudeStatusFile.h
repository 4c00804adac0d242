#pragma once
// The agent's per-process status file (one JSON file per running agent in
// ~/.claude/sessions) and the reader of that folder. The session store reads
// the folder on every poll and matches files to sessions by process id.
// Stateless; runs on the caller's thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/Json.h"

/// One decoded status file. Read only; this system never writes one.
struct ClaudeStatusFile {
  std::int32_t pid = 0;
  std::optional<std::string> sessionId;
  std::optional<std::string> cwd;
  std::optional<std::string> name;
  /// Where `name` came from; "user" and "hook" mark a title the user chose.
  std::optional<std::string> nameSource;
  /// "busy", "idle", "waiting" or "shell"; other words mean no usable status.
  std::optional<std::string> status;
  /// Last change of `status`, milliseconds since 1970-01-01 UTC.
  std::optional<double> statusUpdatedAt;
  std::optional<double> updatedAt;

  bool operator==(const ClaudeStatusFile&) const = default;
};

template <>
struct Json::Codec<ClaudeStatusFile> {
  static ClaudeStatusFile read(const Json::Value& value);
  static Json::Value write(const ClaudeStatusFile& file);
};

namespace ClaudeStatusReader {

/// A status file is a few hundred bytes; a larger one is not read.
inline constexpr std::size_t largestFile = 1024 * 1024;

/// Every decodable "*.json" file of `dir`, keyed by its pid; of two files
/// with one pid the one listed later wins. Unreadable or undecodable files,
/// and any that are no regular file or larger than largestFile, are left
/// out; a missing folder gives an empty map. Never waits on a FIFO.
std::map<std::int32_t, ClaudeStatusFile> readAll(const std::filesystem::path& dir);

}  // namespace ClaudeStatusReader
