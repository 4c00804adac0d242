#pragma once
// The state a session shows in the list, and the pure rules that derive it
// from what the session store knows on each poll and decide whether a change
// is worth a notification. Stored by case name ("needsYou", ...) in the state
// file. Nothing here reads a clock or does I/O.

#include "base/Json.h"

#include <optional>
#include <string_view>

enum class SessionState { needsYou, working, background, finished, idle, exited, unknown };

/// What the notifier tells the user; it picks its texts by case.
enum class NotificationKind { needsYou, finished };

/// How long a running session without a status keeps its previous state.
inline constexpr double statusGracePeriod = 10.0;

/// The case name, the state's only serialised form.
std::string_view name(SessionState state);
/// The state named exactly (case-sensitive) `text`; none for any other text.
std::optional<SessionState> sessionStateNamed(std::string_view text);

/// The state after one poll. `status` is the agent's status word ("waiting",
/// "busy", "shell", "idle"; absent when there is no status file),
/// `secondsWithoutStatus` how long there has been none.
SessionState nextState(SessionState previous, std::optional<std::string_view> status, bool running, bool viewed,
                       double secondsWithoutStatus);

/// Whether a change from `from` to `to` should notify the user.
std::optional<NotificationKind> notificationFor(SessionState from, SessionState to, bool muted, bool viewed);

namespace ReviewMessage {
/// Whether a session may receive its review comments now: false for an
/// archived session and while the session needs the user or has exited.
bool canSend(SessionState state, bool isArchived);
}  // namespace ReviewMessage

template <>
struct Json::Codec<SessionState> {
  static SessionState read(const Value& value);  // unknown text fails the read
  static Value write(SessionState state) { return std::string(name(state)); }
};
