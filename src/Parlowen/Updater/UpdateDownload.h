#pragma once
// HTTP(S) GETs for the updater, through libcurl. Blocking: run on a worker
// thread, never on the main context. Only http and https are spoken, also
// after a redirect. A request ends early when its cancel flag is set.

#include "Updater/UpdateLimits.h"

#include <atomic>
#include <optional>
#include <string>

namespace UpdateDownload {

struct Reply {
  /// Set when the transfer failed; the text says why.
  std::optional<std::string> failure;
  /// The HTTP status of the last response, 0 when none came.
  long status = 0;
  /// The body, for fetchFeed; the bytes written, for fetchArchive.
  std::string body;
  std::int64_t size = 0;
  /// The body was cut off at its size limit.
  bool tooLarge = false;
  bool cancelled = false;
};

/// The feed at `url`, within the feed's time and size limits.
Reply fetchFeed(const std::string& url, const UpdateLimits& limits, const std::atomic<bool>& cancel);

/// Writes the archive at `url` into the open file `fd`, within the archive's
/// connect, stall and size limits.
Reply fetchArchive(const std::string& url, int fd, const UpdateLimits& limits, const std::atomic<bool>& cancel);

}  // namespace UpdateDownload
