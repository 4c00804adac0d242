#pragma once
// A list of session records held as immutable shared copies: copying the
// list copies pointers, never the records, so views can sort, filter and
// keep thousands of records for the cost of their count. It reads as a
// list of records (iterating gives `const SessionRecord&`), and two lists
// are equal when their records are.
//
// A value; the copies it holds are never changed, so lists may be read on
// any thread.

#include "records/SessionRecord.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

class SharedRecords {
 public:
  using Shared = std::shared_ptr<const SessionRecord>;

  /// Walks the records, not the pointers.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = SessionRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = const SessionRecord*;
    using reference = const SessionRecord&;

    const_iterator() = default;
    explicit const_iterator(std::vector<Shared>::const_iterator at) : at_(at) {}

    reference operator*() const { return **at_; }
    pointer operator->() const { return at_->get(); }
    reference operator[](difference_type offset) const { return *at_[offset]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator operator--(int) { return const_iterator(at_--); }
    const_iterator& operator+=(difference_type offset) {
      at_ += offset;
      return *this;
    }
    const_iterator& operator-=(difference_type offset) {
      at_ -= offset;
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
    friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
    friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
    bool operator==(const const_iterator&) const = default;
    auto operator<=>(const const_iterator&) const = default;

    /// The shared copy this position holds.
    const Shared& shared() const { return *at_; }

   private:
    std::vector<Shared>::const_iterator at_;
  };
  using iterator = const_iterator;
  using value_type = SessionRecord;
  using size_type = std::size_t;

  SharedRecords() = default;
  explicit SharedRecords(std::vector<Shared> records) : records_(std::move(records)) {}
  /// Fresh shared copies of `records`: for callers that have plain records.
  SharedRecords(const std::vector<SessionRecord>& records) {  // NOLINT: a list of records reads as one
    records_.reserve(records.size());
    for (const SessionRecord& record : records) records_.push_back(std::make_shared<const SessionRecord>(record));
  }

  const_iterator begin() const { return const_iterator(records_.begin()); }
  const_iterator end() const { return const_iterator(records_.end()); }
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const SessionRecord& operator[](std::size_t index) const { return *records_[index]; }
  const SessionRecord& front() const { return *records_.front(); }
  const SessionRecord& back() const { return *records_.back(); }

  void reserve(std::size_t count) { records_.reserve(count); }
  void push_back(Shared record) { records_.push_back(std::move(record)); }
  /// Sorts by `before`, a strict order of records; equal ones keep their order.
  template <class Before>
  void stableSort(Before before) {
    std::stable_sort(records_.begin(), records_.end(),
                     [&](const Shared& a, const Shared& b) { return before(*a, *b); });
  }
  /// The shared copies, in order.
  const std::vector<Shared>& shared() const { return records_; }
  /// Puts `record` in the place of the one at `index`, in front of it, or
  /// takes that one out: for a keeper of an ordered list that follows a
  /// change of one record rather than sorting again.
  void replace(std::size_t index, Shared record) { records_[index] = std::move(record); }
  void insert(std::size_t index, Shared record) {
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(index), std::move(record));
  }
  void erase(std::size_t index) { records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index)); }

  /// Plain copies of the records, for callers that change them.
  std::vector<SessionRecord> copies() const { return {begin(), end()}; }

  bool operator==(const SharedRecords& other) const {
    if (records_.size() != other.records_.size()) return false;
    for (std::size_t index = 0; index < records_.size(); ++index) {
      if (records_[index] != other.records_[index] && !(*records_[index] == *other.records_[index])) return false;
    }
    return true;
  }

 private:
  std::vector<Shared> records_;
};
