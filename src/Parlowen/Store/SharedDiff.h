#pragma once
// A loaded ReviewDiff as one shared, immutable value, with each file's
// counts and hash worked out once on the loader's worker. Copies share the
// value; two SharedDiffs are equal when they hold the same value (or both
// none): the loader only ever publishes a new value for a diff that differs,
// so identity is enough and comparing costs nothing on the main thread.
// The value itself may be read on any thread; nothing writes it.

#include "review/ReviewDiff.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/// What rows, headers and read marks need of one file, without walking its
/// lines again: its counts and the hash that read marks compare.
struct ReviewFileInfo {
  std::int64_t added = 0;
  std::int64_t removed = 0;
  std::size_t hash = 0;

  static ReviewFileInfo of(const DiffFile& file);

  bool operator==(const ReviewFileInfo&) const = default;
};

class SharedDiff {
 public:
  SharedDiff() = default;
  /// Takes `diff` over and works out every file's info.
  static SharedDiff make(ReviewDiff diff);

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const ReviewDiff& operator*() const { return value_->diff; }
  const ReviewDiff* operator->() const { return &value_->diff; }
  /// One entry per file, in the order of `files`.
  const std::vector<ReviewFileInfo>& info() const { return value_->info; }

  bool operator==(const SharedDiff& other) const { return value_ == other.value_; }

 private:
  struct Value {
    ReviewDiff diff;
    std::vector<ReviewFileInfo> info;
  };
  std::shared_ptr<const Value> value_;
};
