#pragma once
// The state file's text, built from parts kept between saves: each session
// record (known by its snapshot copy), merge-request state and artifact title
// keeps its encoded text until it changes, so a save after one change
// encodes that one part, not all of them. The text is byte for byte what
// PersistedState::encoded writes for the same state with the two caches
// pruned to what the records name.
//
// Owner: the thread that writes the state file; used on one thread at a
// time.

#include "records/StateSnapshotter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

/// The file's text in parts, in order.
struct StateFileText {
  std::vector<std::shared_ptr<const std::string>> parts;

  std::size_t size() const;
  std::string joined() const;
};

class StateFileEncoder {
 public:
  /// `artifactKey` gives the key of an artifact link's title in the titles
  /// cache.
  explicit StateFileEncoder(std::function<std::string(const std::string&)> artifactKey);

  /// The text of these parts, with the merge-request states kept only for
  /// links some record lists and the titles only for artifacts some record
  /// lists. Throws std::domain_error for a number that is not finite.
  StateFileText encode(const StateSnapshot& snapshot);

 private:
  using Text = std::shared_ptr<const std::string>;
  using Uses = std::unordered_map<std::string, std::size_t>;

  /// A record copy's text and the cache keys it names.
  struct RecordEntry {
    std::shared_ptr<const SessionRecord> record;
    Text text;
    std::vector<std::string> mergeRequests;
    std::vector<std::string> artifactKeys;
    std::uint64_t pass = 0;
  };

  /// A cache member's text ("key": value, indented as in the file).
  template <class Value>
  struct MemberEntry {
    Value value;
    Text text;
    std::uint64_t pass = 0;
  };
  template <class Value>
  using MemberTexts = std::unordered_map<std::string, MemberEntry<Value>>;

  Text recordText(const std::shared_ptr<const SessionRecord>& record);
  void count(const RecordEntry& entry);
  void uncount(const RecordEntry& entry);
  void dropUnusedRecords();
  template <class Value>
  std::vector<Text> memberTexts(const std::map<std::string, Value>& values, const Uses& uses,
                                MemberTexts<Value>& cache);

  std::function<std::string(const std::string&)> artifactKey_;
  std::uint64_t pass_ = 0;
  /// By the copy they were made from, which the entry keeps alive.
  std::unordered_map<const SessionRecord*, RecordEntry> records_;
  /// How many records name each merge-request link and artifact key.
  Uses mergeRequestUses_;
  Uses artifactUses_;
  MemberTexts<MergeRequestInfo> mergeRequestTexts_;
  MemberTexts<std::string> titleTexts_;
};
