#pragma once
// A set of texts that keeps only the most recently added: adding one beyond
// its capacity drops the one added (or added again) longest ago. For what a
// reader remembers of an outside file that may say any number of things. A
// plain value; any thread, one at a time.

#include "base/RecentMap.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class RecentSet {
 public:
  explicit RecentSet(std::size_t capacity) : texts_(capacity) {}

  /// Adds `text`, or makes it the most recent when it is in the set.
  void add(const std::string& text) { texts_.put(text, Present{}); }

  bool contains(std::string_view text) const { return texts_.contains(text); }
  std::size_t size() const { return texts_.size(); }
  std::size_t capacity() const { return texts_.capacity(); }

  /// The texts, the one added longest ago first.
  std::vector<std::string> texts() const { return texts_.keys(); }

  /// The same texts in the same order of age.
  bool operator==(const RecentSet& other) const { return texts_ == other.texts_; }

 private:
  struct Present {
    bool operator==(const Present&) const = default;
  };
  RecentMap<Present> texts_;
};
