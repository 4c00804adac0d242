#pragma once
// Everything the app remembers between runs: its projects, its sessions, the
// cached merge-request states by link and the artifact titles by artifact id,
// stored as state.json in the support folder. A value record: the session
// store loads it once at start, keeps it in memory and saves it whole after
// each change. load and save block the calling thread for the file access.
//
// The file is pretty-printed JSON with sorted keys, "/" written as "\/" and
// dates as seconds since 2001-01-01; saving replaces it atomically. Only a
// missing file means "no state yet": a file that cannot be read is reported
// as such and must not be saved over, and a file that does not decode is
// first copied aside to state.json.corrupt (or the next free
// state.json.corrupt.N), never over an earlier copy.

#include "base/Json.h"
#include "records/Repo.h"
#include "records/SessionRecord.h"
#include "review/MergeRequestInfo.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct LoadedState;

struct PersistedState {
  std::vector<Repo> repos;
  std::vector<SessionRecord> sessions;
  std::optional<std::map<std::string, MergeRequestInfo>> mergeRequestInfo;  // by link
  std::optional<std::map<std::string, std::string>> artifactTitles;         // by artifact id

  bool operator==(const PersistedState&) const = default;

  /// Reads the state file. Never throws for anything on disk.
  static LoadedState load(const std::filesystem::path& file);

  /// Writes the state file atomically, creating missing folders with mode
  /// 0700. Throws std::system_error, or std::domain_error for a number that
  /// is not finite; the previous file then stays whole.
  void save(const std::filesystem::path& file) const;

  /// The file's text: sorted keys, pretty-printed, ending in a line break.
  std::string encoded() const;

  /// The text of a state made of these parts, without copying them into a
  /// PersistedState first (the store saves its large lists after each change).
  static std::string encoded(const std::vector<Repo>& repos, const std::vector<SessionRecord>& sessions,
                             const std::optional<std::map<std::string, MergeRequestInfo>>& mergeRequestInfo,
                             const std::optional<std::map<std::string, std::string>>& artifactTitles);
};

/// What PersistedState::load found at the path.
enum class StateFileStatus {
  missing,     // no file: the empty state
  read,        // decoded
  corrupt,     // read but not decodable: the empty state; bytes copied aside
  unreadable,  // there but could not be read: the empty state
};

struct LoadedState {
  PersistedState state;
  StateFileStatus status = StateFileStatus::missing;
  /// Where the bytes of a corrupt file were kept; absent when that failed.
  std::optional<std::filesystem::path> corruptCopy;

  /// Whether saving over the file loses nothing: never after it could not be
  /// read, and after a corrupt file only once its bytes were kept.
  bool mayReplaceFile() const;
};

template <>
struct Json::Codec<PersistedState> {
  static PersistedState read(const Value& value);
  static Value write(const PersistedState& state);
};
