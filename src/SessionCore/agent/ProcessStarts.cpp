#include "agent/ProcessStarts.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iterator>
#include <vector>

namespace {

UniqueFd openProcess(std::int32_t pid) {
  if (pid <= 0) return UniqueFd();
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

/// Whether the process behind `process` is still running (not ended, not
/// waiting to be reaped).
bool running(const UniqueFd& process) {
  pollfd ended{process.get(), POLLIN, 0};
  return ::poll(&ended, 1, 0) == 0;
}

}  // namespace

std::optional<double> ProcessStarts::of(std::int32_t pid) {
  if (auto found = known_.find(pid); found != known_.end()) return found->second.started;
  // The descriptor first: a time read while it still shows the process
  // running belongs to that process, not to a later one with its pid.
  UniqueFd process = openProcess(pid);
  std::optional<double> started = read_(pid);
  if (process && known_.size() < mostRemembered && running(process)) {
    known_.emplace(pid, Known{std::move(process), started});
  }
  return started;
}

void ProcessStarts::forgetEnded() {
  if (known_.empty()) return;
  std::vector<pollfd> all;
  all.reserve(known_.size());
  for (const auto& entry : known_) all.push_back({entry.second.process.get(), POLLIN, 0});
  if (::poll(all.data(), all.size(), 0) <= 0) return;
  auto known = known_.begin();
  for (const pollfd& one : all) {
    known = one.revents != 0 ? known_.erase(known) : std::next(known);
  }
}

void ProcessStarts::keepOnly(const std::set<std::int32_t>& pids) {
  std::erase_if(known_, [&](const auto& entry) { return !pids.contains(entry.first); });
}
