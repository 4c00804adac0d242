#include "base/Bytes.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each base64 character's value; 0xFF for every other byte.
constexpr std::array<std::uint8_t, 256> alphabetValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(0xFF);
  for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<std::uint8_t>(alphabet[i])] = std::uint8_t(i);
  return values;
}();

// The same with "=" read as "A", for decoding: "=" is checked beforehand to
// stand only as the final padding, whose bytes are then dropped.
constexpr std::array<std::uint8_t, 256> paddedValues = [] {
  std::array<std::uint8_t, 256> values = alphabetValues;
  values['='] = 0;
  return values;
}();

std::size_t encodedLength(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// A table walk: the bytes are terminal output, not secrets, so it need not
// take constant time.
std::size_t encodeBlock(std::span<const std::uint8_t> bytes, char* out) {
  const std::uint8_t* in = bytes.data();
  std::size_t left = bytes.size();
  char* const start = out;
  for (; left >= 3; left -= 3, in += 3, out += 4) {
    const std::uint32_t group = std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
    out[0] = alphabet[group >> 18];
    out[1] = alphabet[group >> 12 & 0x3F];
    out[2] = alphabet[group >> 6 & 0x3F];
    out[3] = alphabet[group & 0x3F];
  }
  if (left > 0) {
    const std::uint32_t group = std::uint32_t(in[0]) << 16 | (left == 2 ? std::uint32_t(in[1]) << 8 : 0);
    out[0] = alphabet[group >> 18];
    out[1] = alphabet[group >> 12 & 0x3F];
    out[2] = left == 2 ? alphabet[group >> 6 & 0x3F] : '=';
    out[3] = '=';
    out += 4;
  }
  return std::size_t(out - start);
}

// "=" at the end of the text: none, one or two.
std::size_t trailingPadding(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return padding;
}

// Decodes whole groups of four characters into three bytes each, refusing
// any character outside the alphabet; "=" reads as "A" (paddedValues).
bool decodeBlock(std::string_view text, std::uint8_t* out) {
  auto value = [](char c) { return std::uint32_t(paddedValues[static_cast<std::uint8_t>(c)]); };
  for (std::size_t at = 0; at < text.size(); at += 4, out += 3) {
    const std::uint32_t a = value(text[at]), b = value(text[at + 1]), c = value(text[at + 2]), d = value(text[at + 3]);
    if ((a | b | c | d) > 0x3F) return false;
    const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
    out[0] = std::uint8_t(group >> 16);
    out[1] = std::uint8_t(group >> 8);
    out[2] = std::uint8_t(group);
  }
  return true;
}

// Decodes `text`, whole groups of four, into `out` (room for size / 4 * 3
// bytes) and returns how many bytes it wrote. `last`: the text ends the
// base64, so it may end in padding (whose stray bits must be zero).
std::optional<std::size_t> decodeChecked(std::string_view text, std::uint8_t* out, bool last) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return 0;
  const std::size_t padding = last ? trailingPadding(text) : 0;
  const std::string_view body = text.substr(0, text.size() - padding);
  if (std::memchr(body.data(), '=', body.size()) != nullptr) return std::nullopt;
  // Bits of the last character that no byte holds: four before "==", two before "=".
  constexpr std::uint8_t strayBits[] = {0x00, 0x03, 0x0F};
  if ((alphabetValues[static_cast<std::uint8_t>(body.back())] & strayBits[padding]) != 0) return std::nullopt;
  if (!decodeBlock(text, out)) return std::nullopt;
  return text.size() / 4 * 3 - padding;
}

}  // namespace

namespace Base64 {

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out(encodedLength(bytes.size()), '\0');
  encodeBlock(bytes, out.data());
  return out;
}

void encodeInPieces(std::span<const std::uint8_t> bytes, const std::function<void(std::string_view)>& sink) {
  constexpr std::size_t bytesPerPiece = pieceLength / 4 * 3;
  std::array<char, pieceLength> piece;
  for (std::size_t at = 0; at < bytes.size(); at += bytesPerPiece) {
    const std::size_t length = encodeBlock(bytes.subspan(at, std::min(bytesPerPiece, bytes.size() - at)), piece.data());
    sink(std::string_view(piece.data(), length));
  }
}

std::optional<Bytes> decode(std::string_view text) {
  Bytes out(text.size() / 4 * 3);
  const auto length = decodeChecked(text, out.data(), true);
  if (!length) return std::nullopt;
  out.resize(*length);
  return out;
}

Decoder::Decoder(std::size_t expectedLength) { out_.reserve(expectedLength / 4 * 3); }

bool Decoder::append(std::string_view piece) {
  while (!failed_ && !piece.empty()) {
    // A full staging area is decoded only once more text follows, since
    // only the text's last group may carry padding.
    if (staged_ == staging_.size() && !decodeStaged(false)) {
      failed_ = true;
      break;
    }
    const std::size_t take = std::min(piece.size(), staging_.size() - staged_);
    std::memcpy(staging_.data() + staged_, piece.data(), take);
    staged_ += take;
    piece.remove_prefix(take);
  }
  return !failed_;
}

std::optional<Bytes> Decoder::finish() {
  if (failed_ || !decodeStaged(true)) return std::nullopt;
  return std::move(out_);
}

bool Decoder::decodeStaged(bool last) {
  const std::size_t at = out_.size();
  out_.resize(at + staged_ / 4 * 3);
  const auto length = decodeChecked(std::string_view(staging_.data(), staged_), out_.data() + at, last);
  if (!length) return false;
  out_.resize(at + *length);
  staged_ = 0;
  return true;
}

}  // namespace Base64
