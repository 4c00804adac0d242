/*
 * Implements the SessionState rules. One name table serves both name and sessionStateNamed.
 * nextState derives the state after a poll, notificationFor decides whether a change notifies, and
 * ReviewMessage::canSend gates review comments. nextState tests in a fixed order: running, then
 * whether a status exists, then the status word. A stopped process is therefore exited whatever
 * its status says.
 */
#include "records/SessionState.h"

#include <array>
#include <utility>

namespace {

using enum SessionState;

// Each state appears once, so name and sessionStateNamed undo each other.
constexpr std::array<std::pair<SessionState, std::string_view>, 7> names{{
    {needsYou, "needsYou"},
    {working, "working"},
    {background, "background"},
    {finished, "finished"},
    {idle, "idle"},
    {exited, "exited"},
    {unknown, "unknown"},
}};

// An idle agent shows `finished` until the user has looked at what it did.
SessionState afterIdle(SessionState previous, bool viewed) {
  // Once viewed, an idle status gives idle. Unviewed, a session coming from needsYou, working,
  // background or finished shows finished: working followed by status "idle" gives finished.
  if (viewed) return idle;
  switch (previous) {
    case needsYou:
    case working:
    case background:
    case finished:
      return finished;
    case idle:
    case exited:
    case unknown:
      return idle;
  }
  // Reached only for a value outside the enum's cases.
  return idle;
}

}  // namespace

std::string_view name(SessionState state) {
  for (const auto& [candidate, text] : names) {
    if (candidate == state) return text;
  }
  return "unknown";
}

std::optional<SessionState> sessionStateNamed(std::string_view text) {
  for (const auto& [state, candidate] : names) {
    if (candidate == text) return state;
  }
  return std::nullopt;
}

SessionState nextState(SessionState previous, std::optional<std::string_view> status, bool running, bool viewed,
                       double secondsWithoutStatus) {
  if (!running) return exited;
  // Written so that NaN falls through to `unknown`.
  if (!status) return secondsWithoutStatus < statusGracePeriod ? previous : unknown;
  if (*status == "waiting") return needsYou;
  if (*status == "busy") return working;
  if (*status == "shell") return background;
  if (*status == "idle") return afterIdle(previous, viewed);
  return unknown;
}

std::optional<NotificationKind> notificationFor(SessionState from, SessionState to, bool muted, bool viewed) {
  // No notice for an unchanged state, a muted session or a viewed one. Only arrival at needsYou or
  // finished notifies.
  if (from == to || muted || viewed) return std::nullopt;
  if (to == needsYou) return NotificationKind::needsYou;
  if (to == finished) return NotificationKind::finished;
  return std::nullopt;
}

SessionState Json::Codec<SessionState>::read(const Value& value) {
  auto state = sessionStateNamed(Json::read<std::string>(value));
  // Any text not in the table, including a wrong-case one, fails the read.
  if (!state) throw ReadError("not a session state");
  return *state;
}

namespace ReviewMessage {

bool canSend(SessionState state, bool isArchived) {
  return !isArchived && state != SessionState::needsYou && state != SessionState::exited;
}

}  // namespace ReviewMessage
