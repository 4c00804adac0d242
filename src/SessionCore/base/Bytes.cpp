#include "base/Bytes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace {

// Each base64 character's value; 0xFF for every other byte.
constexpr std::array<std::uint8_t, 256> alphabetValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(0xFF);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<std::uint8_t>(alphabet[i])] = std::uint8_t(i);
  return values;
}();

bool inAlphabet(char c) { return alphabetValues[static_cast<std::uint8_t>(c)] != 0xFF; }

// OpenSSL takes lengths as int: larger inputs go in blocks of these sizes,
// which keep whole groups of three bytes and four characters.
constexpr std::size_t encodeBlockBytes = std::size_t(3) << 28;
constexpr std::size_t decodeBlockLength = std::size_t(4) << 28;

std::size_t encodedLength(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

std::size_t encodeBlock(std::span<const std::uint8_t> bytes, char* out) {
  return std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), bytes.data(), int(bytes.size())));
}

// "=" at the end of the text: none, one or two.
std::size_t trailingPadding(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return padding;
}

// EVP_DecodeBlock refuses characters outside the alphabet in the middle of a
// block, but skips blanks at its start, drops non-base64 characters at its
// end before checking the length, and reads "=" as "A". Handed only blocks
// that begin and end in the alphabet or "=", with "=" checked beforehand to
// stand only as the final padding, it decodes exactly what is valid.
bool decodeBlock(std::string_view block, std::uint8_t* out) {
  auto kept = [](char c) { return inAlphabet(c) || c == '='; };
  if (block.empty()) return true;
  if (!kept(block.front()) || !kept(block.back())) return false;
  const int length = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(block.data()), int(block.size()));
  return length >= 0 && std::size_t(length) == block.size() / 4 * 3;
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
  for (std::size_t at = 0; at < text.size(); at += decodeBlockLength) {
    if (!decodeBlock(text.substr(at, decodeBlockLength), out + at / 4 * 3)) return std::nullopt;
  }
  return text.size() / 4 * 3 - padding;
}

}  // namespace

namespace Base64 {

std::string encode(std::span<const std::uint8_t> bytes) {
  // One more for the terminating NUL that OpenSSL writes.
  std::string out(encodedLength(bytes.size()) + 1, '\0');
  std::size_t length = 0;
  for (std::size_t at = 0; at < bytes.size(); at += encodeBlockBytes) {
    length += encodeBlock(bytes.subspan(at, std::min(encodeBlockBytes, bytes.size() - at)), out.data() + length);
  }
  out.resize(length);
  return out;
}

void encodeInPieces(std::span<const std::uint8_t> bytes, const std::function<void(std::string_view)>& sink) {
  constexpr std::size_t bytesPerPiece = pieceLength / 4 * 3;
  std::array<char, pieceLength + 1> piece;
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
