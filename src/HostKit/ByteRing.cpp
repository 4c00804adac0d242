/*
 * Keeps the bytes in a vector used as a circular buffer, with start_ at the oldest byte and count_
 * bytes stored. The template append in the header evicts bytes and moves start_ forward, then
 * store writes the kept bytes from the write position on.
 */
#include "ByteRing.h"

#include <algorithm>
#include <cstring>

ByteRing::ByteRing(std::size_t capacity) : capacity_(capacity) {}

Bytes ByteRing::append(std::span<const std::uint8_t> bytes) {
  Bytes evicted;
  append(bytes,
         [&evicted](std::span<const std::uint8_t> part) { evicted.insert(evicted.end(), part.begin(), part.end()); });
  return evicted;
}

// Until the ring is full once, its bytes start at index 0 and it never
// wraps, so growing keeps them where they are.
void ByteRing::grow(std::size_t size) {
  if (storage_.size() >= size) return;
  // For example, with a capacity of 100, room for 40 bytes and 50 needed, it reserves min(100,
  // max(50, 80)) = 80.
  if (storage_.capacity() < size) storage_.reserve(std::min(capacity_, std::max(size, 2 * storage_.capacity())));
  storage_.resize(size);
}

void ByteRing::store(std::span<const std::uint8_t> bytes) {
  // This is one past the newest byte. For example, with a capacity of 8, a start of 6 and 3 bytes
  // stored, writing starts at 1.
  std::size_t at = (start_ + count_) % capacity_;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t run = std::min(bytes.size() - done, capacity_ - at);
    std::memcpy(storage_.data() + at, bytes.data() + done, run);
    done += run;
    at = (at + run) % capacity_;
  }
  count_ += bytes.size();
}

void ByteRing::copyOldest(std::size_t length, Bytes& out) const {
  const std::size_t first = std::min(length, capacity_ - start_);
  const auto begin = storage_.begin() + static_cast<std::ptrdiff_t>(start_);
  out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(first));
  // This is the part that wrapped to index 0; it is empty when the bytes have not wrapped.
  out.insert(out.end(), storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(length - first));
}

Bytes ByteRing::contents() const {
  Bytes out;
  if (count_ == 0) return out;
  out.reserve(count_);
  copyOldest(count_, out);
  return out;
}
