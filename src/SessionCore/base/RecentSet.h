#pragma once
// A set of texts that keeps only the most recently added: adding one beyond
// its capacity drops the one added (or added again) longest ago. For what a
// reader remembers of an outside file that may say any number of things. A
// plain value; any thread, one at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class RecentSet {
 public:
  explicit RecentSet(std::size_t capacity) : capacity_(capacity) {}

  /// Adds `text`, or makes it the most recent when it is in the set.
  void add(const std::string& text) {
    if (auto known = ages_.find(text); known != ages_.end()) {
      byAge_.erase(known->second);
      known->second = next_;
    } else {
      ages_.emplace(text, next_);
    }
    byAge_.emplace(next_++, text);
    if (byAge_.size() <= capacity_) return;
    ages_.erase(byAge_.begin()->second);
    byAge_.erase(byAge_.begin());
  }

  bool contains(std::string_view text) const { return ages_.find(text) != ages_.end(); }
  std::size_t size() const { return byAge_.size(); }
  std::size_t capacity() const { return capacity_; }

  /// The texts, the one added longest ago first.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    out.reserve(byAge_.size());
    for (const auto& entry : byAge_) out.push_back(entry.second);
    return out;
  }

  /// The same texts in the same order of age.
  bool operator==(const RecentSet& other) const { return capacity_ == other.capacity_ && texts() == other.texts(); }

 private:
  std::size_t capacity_;
  std::map<std::string, std::uint64_t, std::less<>> ages_;
  std::map<std::uint64_t, std::string> byAge_;
  std::uint64_t next_ = 0;
};
