#pragma once
// What each session has shown since it started, while that is little. When
// such a session ends on its own, that is the reason it ended (a failed
// start's notices: the agent's command not found, a folder gone, a worktree
// git refused); the host keeps it only until it exits, so the record keeps
// it from then on. A session that showed more, or that the app asked to
// end, leaves no notice.
//
// Owner: SessionHostLink (one, as a member). Context: the main thread only.

#include "base/TextLimits.h"
#include "base/Uuid.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class EndNotices {
 public:
  /// The most bytes a notice holds; a session that shows more has none.
  static constexpr std::size_t limit = TextLimits::endNoticeCharacters;

  /// The session (re)started: it has shown nothing yet.
  void started(const Uuid& id);
  void output(const Uuid& id, std::string_view bytes);
  /// The app asked the session to end: its exit is no failure to explain.
  void closing(const Uuid& id);
  /// The session ended: what it showed, as valid UTF-8, when it showed
  /// little and ended on its own; none otherwise. Forgets the session.
  std::optional<std::string> ended(const Uuid& id);
  void forget(const Uuid& id) { shown_.erase(id); }
  void clear() { shown_.clear(); }

 private:
  struct Shown {
    std::string bytes;
    bool tooMuch = false;
    bool closing = false;
  };
  std::map<Uuid, Shown> shown_;
};
