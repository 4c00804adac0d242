/*
 * Tracks terminal input modes with a byte-level state machine whose state lives across calls to
 * `feed`. `feed` skips plain text in the ground state and passes every other byte to `step`.
 * `step` handles ESC, CAN, SUB and the UTF-8 lead byte of C1 controls, and hands bytes inside a
 * CSI to `stepSequence`. That collects parameter bytes into `sequence_`, and on the final byte
 * calls `apply`. `apply` changes the mode bits through `setPrivateMode`, sets the shift capture
 * flag, or clears everything with `reset`.
 */
#include "Model/TerminalInputModes.h"

#include <algorithm>

namespace {

constexpr std::uint8_t escapeByte = 0x1B;
constexpr std::uint8_t cancelByte = 0x18;
constexpr std::uint8_t substituteByte = 0x1A;
// U+0080..U+009F arrive as C2 80..C2 9F in UTF-8.
constexpr std::uint8_t c1LeadByte = 0xC2;
constexpr std::uint8_t c1Csi = 0x9B;
// A CSI with more parameter bytes than this is garbage, not a mode switch.
constexpr std::size_t maxSequenceBytes = 128;
// The widget reads parameters up to this value and clamps larger ones.
constexpr long maxParameter = 65535;

bool isParameterOrIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool isFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// The ";"-separated decimal parameters of `text`, empty ones as -1.
template <class Visit>
void forEachParameter(std::string_view text, Visit visit) {
  // `begin <= size` visits one piece past the last ';': an empty text gives one -1, and "1;" gives
  // 1 then -1.
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find(';', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(begin, end - begin);
    long value = -1;
    if (!piece.empty()) {
      value = 0;
      // Callers pass only digits and ';'. Values clamp at 65536, which matches no tracked mode and
      // keeps long from overflowing on long digit runs.
      for (const char digit : piece) value = std::min(value * 10 + (digit - '0'), maxParameter + 1);
    }
    visit(value);
    begin = end + 1;
  }
}

bool allDigitsAndSemicolons(std::string_view text) {
  for (const char c : text) {
    if (!(c == ';' || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

// Output is mostly text: outside a sequence, skip straight to the next byte
// that can start or cancel one.
void TerminalInputModes::feed(std::string_view bytes) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* end = at + bytes.size();
  while (at < end) {
    if (state_ == State::ground) {
      while (at < end && *at != escapeByte && *at != c1LeadByte) ++at;
      if (at == end) return;
    }
    step(*at++);
  }
}

MouseTracking TerminalInputModes::tracking() const {
  // When several tracking modes are set, the highest number wins: 1000 and 1003 together give
  // anyEvent.
  if (isSet(bit1003)) return MouseTracking::anyEvent;
  if (isSet(bit1002)) return MouseTracking::buttonEvent;
  if (isSet(bit1000)) return MouseTracking::normal;
  if (isSet(bit9)) return MouseTracking::x10;
  return MouseTracking::off;
}

MouseEncoding TerminalInputModes::encoding() const {
  if (isSet(bit1006)) return MouseEncoding::sgr;
  if (isSet(bit1015)) return MouseEncoding::urxvt;
  return MouseEncoding::x10;
}

bool TerminalInputModes::privateMode(int mode) const {
  switch (mode) {
    case 9:
      return isSet(bit9);
    case 1000:
      return isSet(bit1000);
    case 1002:
      return isSet(bit1002);
    case 1003:
      return isSet(bit1003);
    case 1006:
      return isSet(bit1006);
    case 1015:
      return isSet(bit1015);
    case 2004:
      return isSet(bit2004);
    case 47:
      return isSet(bit47);
    case 1047:
      return isSet(bit1047);
    case 1049:
      return isSet(bit1049);
    default:
      return false;
  }
}

void TerminalInputModes::step(std::uint8_t byte) {
  if (state_ == State::c1Lead) {
    // The state from before C2 comes back first, so the next byte is read in that state. C2 9B
    // starts a CSI from any state, and another C1 control goes to ground. A byte below 0x80 is run
    // again on its own. Any other byte from 0xA0 up is dropped, marking an open CSI ignored.
    state_ = beforeC1_;
    if (byte == c1Csi) {
      startSequence();
      return;
    }
    if (byte >= 0x80 && byte <= 0x9F) {
      state_ = State::ground;  // another C1 control ends any sequence
      return;
    }
    if (state_ == State::csi) ignoreSequence_ = true;  // a printable character inside a CSI
    if (byte < 0x80) step(byte);
    return;
  }
  // CAN and SUB cancel from every state, an unfinished CSI included, without applying it.
  if (byte == cancelByte || byte == substituteByte) {
    state_ = State::ground;
    return;
  }
  if (byte == escapeByte) {
    state_ = State::escape;
    return;
  }
  if (byte == c1LeadByte) {
    beforeC1_ = state_;
    state_ = State::c1Lead;
    return;
  }
  switch (state_) {
    case State::ground:
      return;
    case State::escape:
      // After ESC, '[' starts a CSI and 'c' is RIS. Any other byte of 0x20 or more, an
      // intermediate such as '(' included, ends the escape.
      if (byte < 0x20) return;  // C0 controls run without ending the sequence
      if (byte == '[') {
        startSequence();
      } else {
        if (byte == 'c') reset();
        state_ = State::ground;
      }
      return;
    case State::csi:
      stepSequence(byte);
      return;
    // Handled at the top of `step`; listed so the switch covers every state.
    case State::c1Lead:
      return;
  }
}

void TerminalInputModes::startSequence() {
  state_ = State::csi;
  sequence_.clear();
  ignoreSequence_ = false;
}

void TerminalInputModes::stepSequence(std::uint8_t byte) {
  if (byte < 0x20 || byte == 0x7F) return;  // executed or dropped inside the sequence
  if (isParameterOrIntermediate(byte)) {
    // An overlong sequence keeps consuming bytes until its final byte, so it still returns to
    // ground, but it is not applied.
    if (sequence_.size() >= maxSequenceBytes) {
      ignoreSequence_ = true;
    } else {
      sequence_.push_back(static_cast<char>(byte));
    }
  } else if (isFinal(byte)) {
    if (!ignoreSequence_) apply(byte);
    state_ = State::ground;
  } else {
    ignoreSequence_ = true;  // bytes past ASCII inside a CSI
  }
}

void TerminalInputModes::apply(std::uint8_t final) {
  const std::string_view text = sequence_;
  if (text == "!" && final == 'p') {
    reset();
    return;
  }
  // The first byte is the prefix and the rest must be digits and ';'. "?1000;1006" with 'h' sets
  // 1000 and 1006, while "?1;a" changes nothing.
  if (text.empty() || !allDigitsAndSemicolons(text.substr(1))) return;
  const std::string_view params = text.substr(1);
  if (text.front() == '?' && (final == 'h' || final == 'l')) {
    forEachParameter(params, [&](long mode) { setPrivateMode(mode, final == 'h'); });
  } else if (text.front() == '>' && final == 's') {
    // Only the first parameter counts: CSI > 1 s turns shift capture on, while CSI > s or CSI > 0
    // s turns it off.
    long first = -1;
    bool seen = false;
    forEachParameter(params, [&](long value) {
      if (!seen) first = value;
      seen = true;
    });
    shiftCapture_ = first == 1;
  }
}

void TerminalInputModes::setPrivateMode(long mode, bool set) {
  std::uint16_t bit = 0;
  switch (mode) {
    case 9:
      bit = bit9;
      break;
    case 1000:
      bit = bit1000;
      break;
    case 1002:
      bit = bit1002;
      break;
    case 1003:
      bit = bit1003;
      break;
    case 1006:
      bit = bit1006;
      break;
    case 1015:
      bit = bit1015;
      break;
    case 2004:
      bit = bit2004;
      break;
    case 47:
      bit = bit47;
      break;
    case 1047:
      bit = bit1047;
      break;
    case 1049:
      bit = bit1049;
      break;
    default:
      return;
  }
  bits_ = set ? (bits_ | bit) : (bits_ & ~bit);
  // Setting 1049 and then clearing 47 turns the alternate screen off, while bit1049 stays set.
  if (bit == bit47 || bit == bit1047 || bit == bit1049) alternateScreen_ = set;
}

// Clears modes only; both callers leave the parser in ground afterwards.
void TerminalInputModes::reset() {
  bits_ = 0;
  alternateScreen_ = false;
  shiftCapture_ = false;
}
