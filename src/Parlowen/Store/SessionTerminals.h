#pragma once
// The store's terminals: one per session, made on first request and kept
// until the session is archived or closed, wired to the host link; and the
// sessions whose program still has to draw its screen again
// once their terminal is on screen (after a replay or a resume). A key typed
// into an ended session's terminal has nowhere to go: the first one writes
// a line there that says so and how to resume it.
// They listen to the link for what the host's sessions wrote and replayed.
//
// Owner: SessionStore (one, among its parts); what it hands to the terminals
// and the clock holds the records' owner weakly. Context: the main thread only.

#include "Model/SessionTerminal.h"
#include "Store/Settings.h"
#include "base/Date.h"
#include "base/ScopedConnection.h"
#include "base/Uuid.h"
#include "wire/Protocol.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

class SessionHostLink;
class SessionRecords;
struct StoreContext;

class SessionTerminals {
 public:
  /// The size of a terminal made while none is on screen: 960 by 640 points.
  static constexpr TerminalSize defaultSize{120, 40};
  /// Scrollback lines per wheel notch never fall below this.
  static constexpr double smallestScrollSensitivity = 0.05;
  /// Between the two size changes that make a program redraw its screen.
  static constexpr Seconds redrawDelay{0.25};

  /// Reads the records (is the session an agent's, why did it end), makes
  /// terminals with the context's factory, shows what `link` says the
  /// sessions wrote and sends what they type through it.
  SessionTerminals(SessionRecords& records, const StoreContext& context, SessionHostLink& link);
  SessionTerminals(const SessionTerminals&) = delete;
  SessionTerminals& operator=(const SessionTerminals&) = delete;

  /// The session's terminal, made on first request: at the size of the
  /// first terminal that is on screen, else 120 by 40, with the store's font
  /// size and scroll speed, its input and size changes going to the host.
  std::shared_ptr<SessionTerminal> view(const Uuid& id);
  /// The session's terminal when one was made; null otherwise.
  std::shared_ptr<SessionTerminal> find(const Uuid& id) const;
  /// Forgets the session's terminal and takes it out of whatever shows it.
  void drop(const Uuid& id);
  /// How many terminals are made and not dropped.
  std::size_t count() const { return terminals_.size(); }

  /// For every terminal, and the ones made later.
  void setFontSize(double size);
  void setScrollSpeed(double speed);

  /// The size of `selected`'s terminal when it is on screen, else 120 by 40.
  TerminalSize visibleSize(const std::optional<Uuid>& selected) const;

  /// The session's program has to draw its screen again once its terminal
  /// is on screen.
  void awaitRedraw(const Uuid& id) { pendingRedraw_.insert(id); }
  /// The session's program still has to draw its screen again.
  bool owesRedraw(const Uuid& id) const { return pendingRedraw_.contains(id); }
  /// A terminal came on screen: a session waiting for a redraw gets a
  /// resize one row smaller and, 0.25 s later, back to its size.
  void shown(const Uuid& id);

 private:
  void wire(const Uuid& id, SessionTerminal& terminal);
  /// Why a key typed into the session's terminal reaches nothing (the
  /// notice that says so); empty when it reaches the session's program.
  std::string_view whyKeysGoNowhere(const Uuid& id) const;
  /// Says in the terminal, once for each reason in a row, that its keys
  /// reach nothing.
  void tellIfKeysGoNowhere(const Uuid& id);
  void feed(const Uuid& id, std::string_view bytes);
  /// The terminal starts again from the host's replay and waits for its
  /// program to draw its screen again.
  void replay(const HostMessage::Replay& replay);

  SessionRecords& records_;
  const StoreContext& context_;
  SessionHostLink& link_;
  // Until the store sets them from the settings.
  double fontSize_ = Settings::keys().terminalFontSize.fallback();
  double scrollSpeed_ = Settings::keys().terminalScrollSpeed.fallback();
  std::map<Uuid, std::shared_ptr<SessionTerminal>> terminals_;
  std::set<Uuid> pendingRedraw_;
  /// The sessions whose terminal said at a key that keys reach nothing,
  /// and why; forgotten at a key that reaches the program again, so the
  /// next time is told too.
  std::map<Uuid, std::string_view> toldNowhere_;
  ScopedConnection wrote_;
  ScopedConnection replayed_;
};
