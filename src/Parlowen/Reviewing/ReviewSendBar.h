#pragma once
// What the send bar at the foot of the review shows: how many comments would
// go (the saved ones plus a draft with text), whether they can go now, and
// whether the agent waits in the terminal. Pure; main thread.

#include "Reviewing/ReviewCommenting.h"
#include "records/SessionRecord.h"

#include <cstddef>
#include <string>

struct SendBarState {
  std::size_t count = 0;
  bool enabled = false;
  bool waiting = false;
  std::string label;

  bool operator==(const SendBarState&) const = default;

  /// `session` is absent when its record is gone.
  static SendBarState of(const SessionRecord* session, const ReviewCommenting& commenting);
};
