#pragma once
// The bounds on everything the updater takes from the network and unpacks.
// Tests shorten them.

#include <chrono>
#include <cstdint>

struct UpdateLimits {
  /// The whole feed request, from connecting to the last byte.
  std::chrono::milliseconds feedTimeout = std::chrono::seconds(15);
  /// A longer feed is not a feed.
  std::int64_t feedMaxBytes = 1 << 20;
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
  /// An archive download slower than this many bytes a second for
  /// `stallTime` has stalled.
  long stallBytesPerSecond = 1024;
  std::chrono::seconds stallTime = std::chrono::seconds(60);
  std::int64_t archiveMaxBytes = std::int64_t(512) << 20;
  long maxRedirects = 5;
  /// What an archive may unpack to, in bytes and in entries.
  std::int64_t unpackMaxBytes = std::int64_t(2) << 30;
  std::int64_t unpackMaxEntries = 20000;
  /// Between the end of one automatic check and the start of the next.
  std::chrono::milliseconds checkInterval = std::chrono::hours(6);
};
