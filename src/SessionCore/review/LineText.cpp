/*
 * Stores a line's text in small_ when it is four bytes or fewer, and in its own heap buffer
 * otherwise; data() reads heap_ whenever it is set. A move takes the buffer and leaves the source
 * empty.
 */
#include "review/LineText.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

LineText::LineText(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("line longer than 4 GiB");
  size_ = static_cast<std::uint32_t>(text.size());
  // Exactly four bytes still fit, because no terminating NUL is kept.
  if (text.size() <= small_.size()) {
    std::copy(text.begin(), text.end(), small_.begin());
    return;
  }
  heap_ = std::make_unique_for_overwrite<char[]>(text.size());
  std::copy(text.begin(), text.end(), heap_.get());
}

LineText::LineText(LineText&& other) noexcept
    : heap_(std::move(other.heap_)), size_(std::exchange(other.size_, 0)), small_(other.small_) {}

LineText& LineText::operator=(const LineText& other) {
  if (this != &other) *this = LineText(other);
  return *this;
}

LineText& LineText::operator=(LineText&& other) noexcept {
  heap_ = std::move(other.heap_);
  size_ = std::exchange(other.size_, 0);
  small_ = other.small_;
  return *this;
}
