#pragma once
// The last `capacity` bytes of a stream. Each append hands back exactly the
// bytes it pushed out, oldest first, so a session can feed them to its
// TerminalModes. A plain value; each PTYSession owns one.
//
// Memory grows with what is stored, at most doubling at a time, up to the
// capacity: a session that has printed a prompt holds a few KiB, not the
// whole capacity, and a full ring holds exactly the capacity.

#include "base/Bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

class ByteRing {
 public:
  explicit ByteRing(std::size_t capacity);

  /// Stores `bytes` after the newest byte and returns the bytes they
  /// displaced, oldest first (empty while the ring is not full).
  Bytes append(std::span<const std::uint8_t> bytes);

  /// The same, handing the displaced bytes to `evicted` as up to three
  /// consecutive spans, oldest first, before they are overwritten: nothing
  /// is copied or allocated for them.
  template <class Sink>
  void append(std::span<const std::uint8_t> bytes, Sink&& evicted) {
    if (capacity_ == 0) {
      if (!bytes.empty()) evicted(bytes);
      return;
    }
    // Only the last `capacity` bytes of a long append can stay; everything
    // before them leaves at once, after the ring's own overflow.
    const std::size_t kept = std::min(bytes.size(), capacity_);
    const std::size_t passing = bytes.size() - kept;
    const std::size_t overflow = std::min(count_, count_ + kept > capacity_ ? count_ + kept - capacity_ : 0);
    grow(std::min(capacity_, count_ + kept));
    const std::size_t first = std::min(overflow, capacity_ - start_);
    if (first > 0) evicted(std::span<const std::uint8_t>(storage_.data() + start_, first));
    if (overflow > first) evicted(std::span<const std::uint8_t>(storage_.data(), overflow - first));
    if (passing > 0) evicted(bytes.first(passing));
    start_ = (start_ + overflow) % capacity_;
    count_ -= overflow;
    store(bytes.subspan(passing));
  }

  /// The stored bytes, oldest first.
  Bytes contents() const;

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return count_; }
  /// The memory the ring holds for its bytes now.
  std::size_t allocatedBytes() const { return storage_.capacity(); }

 private:
  // Makes room for `size` bytes from index 0 on (the ring has not wrapped yet).
  void grow(std::size_t size);
  // Copies `bytes` into storage from the write position on, wrapping.
  void store(std::span<const std::uint8_t> bytes);
  // Copies `length` stored bytes from the oldest one on into `out`.
  void copyOldest(std::size_t length, Bytes& out) const;

  std::size_t capacity_;
  Bytes storage_;          // grows to capacity_, then stays
  std::size_t start_ = 0;  // index of the oldest stored byte
  std::size_t count_ = 0;  // stored bytes, at most capacity_
};
