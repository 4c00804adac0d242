/*
 * Keeps one memory budget under `mutex_`: `take` waits on `freed_` until its share fits beside
 * `taken_`, counts it and returns a Share, whose destructor gives the bytes back and wakes every
 * waiter, as `setTotal` does.
 */
#include "review/GitMemory.h"

#include "base/ChildProcess.h"

#include <utility>

GitMemory& GitMemory::shared() {
  static GitMemory memory(ChildProcess::defaultMemory);
  return memory;
}

GitMemory::Share::~Share() {
  if (from_) from_->giveBack(bytes_);
}

// The moved-from share keeps no bytes and no budget, so only one destructor gives them back.
GitMemory::Share::Share(Share&& other) noexcept
    : from_(std::exchange(other.from_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

std::optional<GitMemory::Share> GitMemory::take(bool workTree, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Fixed at the call: of 2 GiB, a work-tree git takes 1 GiB, any other 512 MiB.
  const std::size_t wanted = workTree ? total_ / 2 : total_ / 4;
  // Another total set meanwhile may leave more taken than there is: then
  // this share waits until enough is given back.
  const auto free = [&] { return taken_ + wanted <= total_; };
  if (!freed_.wait_until(lock, deadline, free)) return std::nullopt;
  taken_ += wanted;
  return std::optional<Share>(std::in_place, *this, wanted);
}

std::size_t GitMemory::total() const {
  const std::lock_guard lock(mutex_);
  return total_;
}

void GitMemory::setTotal(std::size_t total) {
  {
    const std::lock_guard lock(mutex_);
    total_ = total;
  }
  freed_.notify_all();
}

void GitMemory::giveBack(std::size_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    taken_ -= bytes;
  }
  freed_.notify_all();
}

std::string GitMemory::named(std::size_t bytes) {
  constexpr std::size_t gigabyte = std::size_t{1} << 30;
  // 1.5 GiB is named "1536 MB".
  if (bytes >= gigabyte && bytes % gigabyte == 0) return std::to_string(bytes / gigabyte) + " GB";
  return std::to_string(bytes >> 20) + " MB";
}
