#pragma once
// Recognises the agent compacting its context on its own while it sits idle:
// a "busy" spell after an "idle" status, with no new turn started in the
// transcript, younger than idleCompactionLimit. The session store keeps one
// watch per session and feeds it every status it reads; while the watch
// answers true the busy spell is not counted as activity. A plain value.

#include "base/Date.h"

#include <optional>
#include <string_view>

/// Longest busy spell (seconds) that still counts as the agent's own compaction.
inline constexpr double idleCompactionLimit = 150.0;

bool looksLikeIdleCompaction(std::optional<std::string_view> status, long long turnStarts,
                             std::optional<long long> turnStartsWhenIdle, double busyFor);

class IdleCompactionWatch {
 public:
  /// Records `status` (absent: none read) with the transcript's count of turn
  /// starts (absent: no transcript reader yet) at `now`, and answers whether
  /// the session looks like it is compacting.
  bool update(std::optional<std::string_view> status, std::optional<long long> turnStarts, Date now);

  bool operator==(const IdleCompactionWatch&) const = default;

 private:
  std::optional<long long> turnStartsWhenIdle_;
  std::optional<Date> busySince_;
  /// The last status read was "idle".
  bool idleSpell_ = false;
};
