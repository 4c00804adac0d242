#pragma once
// A map that keeps only the entries stored most recently: storing one
// beyond its capacity drops the entry stored (or stored again) longest ago.
// For what a reader remembers of an outside file that may say any number of
// things, so that the reader cannot grow with the file. A plain value; any
// thread, one at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class Value>
class RecentMap {
 public:
  explicit RecentMap(std::size_t capacity) : capacity_(capacity) {}

  /// Stores `value` under `key`, in place of any value there, as the most
  /// recent entry.
  void put(const std::string& key, Value value) {
    if (auto known = entries_.find(key); known != entries_.end()) {
      byAge_.erase(known->second.age);
      known->second = Entry{std::move(value), next_};
    } else {
      entries_.emplace(key, Entry{std::move(value), next_});
    }
    byAge_.emplace(next_++, key);
    if (byAge_.size() <= capacity_) return;
    entries_.erase(byAge_.begin()->second);
    byAge_.erase(byAge_.begin());
  }

  bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }
  /// The value under `key`, or null.
  const Value* find(std::string_view key) const {
    auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second.value;
  }
  std::size_t size() const { return byAge_.size(); }
  bool empty() const { return byAge_.empty(); }
  std::size_t capacity() const { return capacity_; }

  /// The keys, the one stored longest ago first.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(byAge_.size());
    for (const auto& entry : byAge_) out.push_back(entry.second);
    return out;
  }

  /// The entries by key.
  std::map<std::string, Value> entries() const {
    std::map<std::string, Value> out;
    for (const auto& [key, entry] : entries_) out.emplace_hint(out.end(), key, entry.value);
    return out;
  }

  /// The same entries in the same order of age.
  bool operator==(const RecentMap& other) const {
    return capacity_ == other.capacity_ && keys() == other.keys() && entries() == other.entries();
  }

 private:
  struct Entry {
    Value value;
    std::uint64_t age = 0;
  };

  std::size_t capacity_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::map<std::uint64_t, std::string> byAge_;
  std::uint64_t next_ = 0;
};
