#include "agent/IdleCompactionWatch.h"

bool looksLikeIdleCompaction(std::optional<std::string_view> status, long long turnStarts,
                             std::optional<long long> turnStartsWhenIdle, double busyFor) {
  return status == "busy" && turnStartsWhenIdle && busyFor < idleCompactionLimit && *turnStartsWhenIdle >= turnStarts;
}

bool IdleCompactionWatch::update(std::optional<std::string_view> status, std::optional<long long> turnStarts,
                                 Date now) {
  if (status == "busy") {
    // The spell's start survives later polls, so a long spell stops counting.
    if (!busySince_) busySince_ = now;
  } else if (status == "idle") {
    busySince_.reset();
    // The count the idle spell began with stays for the spell: an idle
    // agent starts no turn, so a higher count read beside "idle" is a turn
    // the user just started, whose "busy" the status file did not show yet
    // when it was read (the poll reads it before the transcript).
    if (!idleSpell_ || !turnStartsWhenIdle_) turnStartsWhenIdle_ = turnStarts;
  } else {
    busySince_.reset();
    turnStartsWhenIdle_.reset();
  }
  idleSpell_ = status == "idle";
  double busyFor = busySince_ ? Seconds(now - *busySince_).count() : 0.0;
  return looksLikeIdleCompaction(status, turnStarts.value_or(0), turnStartsWhenIdle_, busyFor);
}
