#pragma once
// A byte string of any length: terminal output, typed input, frame payloads.
// Distinct from std::string, which always holds text.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Bulk bytes (terminal output, input, replays) go through a table-driven
// codec, many times faster than a constant-time one; secrets never do.
namespace Base64 {

/// Standard base64 (A-Z a-z 0-9 + /), padded with "=", no line breaks.
std::string encode(std::span<const std::uint8_t> bytes);

/// The same text as encode(), handed to `sink` in consecutive pieces of at
/// most `pieceLength` characters, so a caller can copy it into place (with
/// its own escapes) while each piece is still in the cache.
constexpr std::size_t pieceLength = 4096;
void encodeInPieces(std::span<const std::uint8_t> bytes, const std::function<void(std::string_view)>& sink);

/// Strict inverse of encode: padded to a multiple of four, no blanks, no other
/// characters, no stray bits. Anything else gives nullopt.
std::optional<Bytes> decode(std::string_view text);

/// decode() of a text that arrives in pieces, for instance between the
/// escapes of a JSON string: finish() gives exactly what decode() gives for
/// the pieces joined. Pieces may split the text anywhere.
class Decoder {
 public:
  /// `expectedLength`: the text's length, if known, to size the result once.
  explicit Decoder(std::size_t expectedLength = 0);

  /// False once the text can no longer be valid; later pieces are ignored.
  bool append(std::string_view piece);
  std::optional<Bytes> finish();

 private:
  bool decodeStaged(bool last);

  std::array<char, pieceLength> staging_;
  std::size_t staged_ = 0;
  Bytes out_;
  bool failed_ = false;
};

}  // namespace Base64

inline Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string_view asText(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
