#pragma once
// The last `capacity` bytes of a stream in memory allocated once. Each append
// hands back exactly the bytes it pushed out, oldest first, so a session can
// feed them to its TerminalModes. A plain value; each PTYSession owns one.

#include "base/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

class ByteRing {
 public:
  explicit ByteRing(std::size_t capacity);

  /// Stores `bytes` after the newest byte and returns the bytes they
  /// displaced, oldest first (empty while the ring is not full).
  Bytes append(std::span<const std::uint8_t> bytes);

  /// The stored bytes, oldest first.
  Bytes contents() const;

  std::size_t capacity() const { return storage_.size(); }
  std::size_t size() const { return count_; }

 private:
  // Copies `bytes` into storage from the write position on, wrapping.
  void store(std::span<const std::uint8_t> bytes);
  // Copies `length` stored bytes from the oldest one on into `out`.
  void copyOldest(std::size_t length, Bytes& out) const;

  Bytes storage_;
  std::size_t start_ = 0;  // index of the oldest stored byte
  std::size_t count_ = 0;  // stored bytes, at most capacity
};
