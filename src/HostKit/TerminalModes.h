#pragma once
// Remembers the terminal modes switched on by output that has left a
// session's replay ring, so a replay can start with a preamble that puts a
// fresh terminal into the same modes before the retained output is drawn.
// A plain value owned by one PTYSession, fed exactly the evicted bytes in
// output order; a sequence split across feeds is read as one.
//
// Sequences follow XTerm Control Sequences (ctlseqs): DECSET/DECRST
// (CSI ? Pm h / l) for the tracked private modes, the cursor (25) and the
// alternate screen (47, 1047, 1049); RIS (ESC c); DECSTR (CSI ! p); and the
// progressive keyboard-enhancement stack (CSI > flags u push, CSI = flags u
// set, CSI < n u pop). Everything else is ignored, as are OSC/DCS strings.

#include "base/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <span>
#include <vector>

class TerminalModes {
 public:
  /// Entries the keyboard-flag stack keeps; a push beyond drops the oldest.
  /// Terminals keep a few dozen; output alone must not grow the host.
  static constexpr std::size_t keyboardStackDepth = 64;

  /// Advances the scanner over `bytes`, applying each complete sequence.
  void feed(std::span<const std::uint8_t> bytes);

  /// Sequences that re-establish the tracked state on a fresh terminal:
  /// alternate screen, private modes ascending, hidden cursor, keyboard flags.
  /// Empty when nothing is set.
  Bytes preamble() const;

  bool operator==(const TerminalModes&) const = default;

 private:
  enum class State { ground, escape, csi };

  void step(std::uint8_t byte);
  void fullReset();
  void apply(std::uint8_t final);
  void applyPrivateModes(const std::vector<std::int64_t>& params, bool set);
  void applyKeyboard(std::uint8_t prefix, const std::vector<std::int64_t>& params);

  std::set<int> on_;
  bool alternateScreen_ = false;
  bool cursorHidden_ = false;
  std::deque<std::int64_t> keyboardFlags_;
  State state_ = State::ground;
  Bytes sequence_;  // parameter and intermediate bytes of the current CSI
};
