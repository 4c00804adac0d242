#include "TerminalModes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::uint8_t escapeByte = 0x1B;
// A CSI with more parameter bytes than this is garbage, not a mode switch.
constexpr std::size_t maxSequenceBytes = 64;

// Cursor keys, mouse reporting (1000, 1002, 1003), focus reporting,
// mouse encodings (1006, 1015) and bracketed paste.
constexpr std::array<int, 8> trackedModes{1, 1000, 1002, 1003, 1004, 1006, 1015, 2004};

bool isTracked(std::int64_t mode) {
  return std::find(trackedModes.begin(), trackedModes.end(), mode) != trackedModes.end();
}

// The ";"-separated decimal parameters after the prefix byte, 64-bit like the
// flags a program may push; empty and unparsable pieces are skipped.
std::vector<std::int64_t> parameters(std::string_view text) {
  std::vector<std::int64_t> result;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find(';', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(begin, end - begin);
    if (piece.size() > 1 && piece[0] == '+' && piece[1] != '-') piece.remove_prefix(1);
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (!piece.empty() && ec == std::errc() && ptr == piece.data() + piece.size()) result.push_back(value);
    begin = end + 1;
  }
  return result;
}

}  // namespace

// Busy output is nearly all ground-state text, which only an escape leaves:
// memchr skips to the next one instead of stepping through every byte.
void TerminalModes::feed(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* at = bytes.data();
  const std::uint8_t* const end = at + bytes.size();
  while (at != end) {
    if (state_ == State::ground) {
      at = static_cast<const std::uint8_t*>(std::memchr(at, escapeByte, static_cast<std::size_t>(end - at)));
      if (at == nullptr) return;
    }
    step(*at++);
  }
}

void TerminalModes::step(std::uint8_t byte) {
  switch (state_) {
    case State::ground:
      if (byte == escapeByte) state_ = State::escape;
      return;
    case State::escape:
      if (byte == escapeByte) return;
      if (byte == '[') {
        state_ = State::csi;
        sequence_.clear();
      } else if (byte == 'c') {
        fullReset();
      } else {
        state_ = State::ground;
      }
      return;
    case State::csi:
      if (byte >= 0x20 && byte <= 0x3F) {
        const bool tooLong = sequence_.size() >= maxSequenceBytes;
        sequence_.push_back(byte);
        if (tooLong) state_ = State::ground;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        apply(byte);
        state_ = State::ground;
      } else {
        state_ = byte == escapeByte ? State::escape : State::ground;
      }
      return;
  }
}

// RIS resets the terminal, but a program that hid the cursor before it
// expects the cursor still hidden; only DECTCEM or DECSTR show it again.
void TerminalModes::fullReset() {
  on_.clear();
  alternateScreen_ = false;
  keyboardFlags_.clear();
  state_ = State::ground;
  sequence_.clear();
}

void TerminalModes::apply(std::uint8_t final) {
  if (sequence_.empty()) return;
  const std::uint8_t prefix = sequence_.front();
  const std::vector<std::int64_t> params =
      parameters({reinterpret_cast<const char*>(sequence_.data()) + 1, sequence_.size() - 1});
  if (prefix == '!' && final == 'p') {
    on_.erase(1);
    cursorHidden_ = false;
  } else if (final == 'u' && (prefix == '<' || prefix == '=' || prefix == '>')) {
    applyKeyboard(prefix, params);
  } else if (prefix == '?' && (final == 'h' || final == 'l') && !params.empty()) {
    applyPrivateModes(params, final == 'h');
  }
}

void TerminalModes::applyPrivateModes(const std::vector<std::int64_t>& params, bool set) {
  for (const std::int64_t mode : params) {
    if (mode == 25) {
      cursorHidden_ = !set;
    } else if (mode == 47 || mode == 1047 || mode == 1049) {
      alternateScreen_ = set;
    } else if (isTracked(mode)) {
      if (set) {
        on_.insert(static_cast<int>(mode));
      } else {
        on_.erase(static_cast<int>(mode));
      }
    }
  }
}

void TerminalModes::applyKeyboard(std::uint8_t prefix, const std::vector<std::int64_t>& params) {
  if (prefix == '<') {
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(params.empty() ? 1 : params.front(), 1));
    keyboardFlags_.resize(keyboardFlags_.size() - std::min<std::uint64_t>(keyboardFlags_.size(), n));
    return;
  }
  const std::int64_t value = params.empty() ? 0 : params.front();
  // The flags are a bit set: a "-" there makes the sequence one a terminal
  // ignores, and the preamble must not send it on.
  if (value < 0) return;
  if (prefix == '=' && !keyboardFlags_.empty()) {
    keyboardFlags_.back() = value;
  } else {
    if (keyboardFlags_.size() == keyboardStackDepth) keyboardFlags_.pop_front();
    keyboardFlags_.push_back(value);
  }
}

Bytes TerminalModes::preamble() const {
  std::string text;
  if (alternateScreen_) text += "\x1b[?1049h";
  for (const int mode : on_) text += "\x1b[?" + std::to_string(mode) + "h";
  if (cursorHidden_) text += "\x1b[?25l";
  if (!keyboardFlags_.empty() && keyboardFlags_.back() != 0) {
    text += "\x1b[>" + std::to_string(keyboardFlags_.back()) + "u";
  }
  return toBytes(text);
}
