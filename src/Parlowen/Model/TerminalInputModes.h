#pragma once
// Follows the input modes a program switches on in its terminal, from the
// same bytes the terminal is fed: mouse tracking and its encoding, shift
// capture, bracketed paste and the alternate screen. The terminal view needs
// them to make wheel reports itself, since the terminal widget does not say
// which mouse modes are on. A plain value, fed output in order; a sequence
// split across feeds is read as one.
//
// Sequences follow XTerm Control Sequences (ctlseqs): DECSET/DECRST
// (CSI ? Pm h / l) for X10 (9), normal (1000), button-event (1002) and
// any-event (1003) tracking, SGR (1006) and urxvt (1015) encodings, bracketed
// paste (2004) and the alternate screen (47, 1047, 1049); XTSHIFTESCAPE
// (CSI > Ps s); RIS (ESC c) and DECSTR (CSI ! p), which clear them all as the
// terminal widget does. CSI may come as ESC [ or as the C1 control U+009B.
// C0 controls inside a sequence are executed without ending it, CAN and SUB
// cancel it. Everything else is ignored.

#include <cstdint>
#include <string>
#include <string_view>

enum class MouseTracking { off, x10, normal, buttonEvent, anyEvent };
enum class MouseEncoding { x10, urxvt, sgr };

class TerminalInputModes {
 public:
  void feed(std::string_view bytes);

  MouseTracking tracking() const;
  MouseEncoding encoding() const;
  bool shiftCapture() const { return shiftCapture_; }
  bool bracketedPaste() const { return isSet(bit2004); }
  bool alternateScreen() const { return alternateScreen_; }

  /// Whether DEC private mode `mode` is set, for the modes tracked here.
  bool privateMode(int mode) const;

  bool operator==(const TerminalInputModes&) const = default;

 private:
  enum class State { ground, escape, csi, c1Lead };
  enum Bit : std::uint16_t {
    bit9 = 1 << 0,
    bit1000 = 1 << 1,
    bit1002 = 1 << 2,
    bit1003 = 1 << 3,
    bit1006 = 1 << 4,
    bit1015 = 1 << 5,
    bit2004 = 1 << 6,
    bit47 = 1 << 7,
    bit1047 = 1 << 8,
    bit1049 = 1 << 9,
  };

  bool isSet(Bit bit) const { return (bits_ & bit) != 0; }
  void step(std::uint8_t byte);
  void startSequence();
  void stepSequence(std::uint8_t byte);
  void apply(std::uint8_t final);
  void setPrivateMode(long mode, bool set);
  void reset();

  std::uint16_t bits_ = 0;
  bool alternateScreen_ = false;  // follows the last switch, whichever mode made it
  bool shiftCapture_ = false;
  State state_ = State::ground;
  State beforeC1_ = State::ground;
  std::string sequence_;  // parameter and intermediate bytes of the current CSI
  bool ignoreSequence_ = false;
};
