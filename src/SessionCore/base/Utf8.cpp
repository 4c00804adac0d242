#include "base/Utf8.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool eightAscii(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

// Offset of the first ill-formed sequence, or the size when there is none.
// ICU's iteration macros index with int32_t, so long text goes in slices.
size_t firstInvalid(std::string_view text) {
  size_t base = 0;
  while (base < text.size()) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data() + base);
    const auto length = static_cast<std::int32_t>(std::min<size_t>(text.size() - base, INT32_MAX / 2));
    std::int32_t i = 0;
    while (i < length) {
      // Fast paths for plain ASCII: eight bytes at a time (git's output of a
      // large diff is megabytes, nearly all of it ASCII), then one.
      if (length - i >= 8 && eightAscii(s + i)) {
        i += 8;
        continue;
      }
      if (s[i] < 0x80) {
        ++i;
        continue;
      }
      std::int32_t start = i;
      UChar32 c;
      U8_NEXT(s, i, length, c);
      // A sequence cut by the slice end is re-read from the next slice.
      if (c < 0 && i == length && base + static_cast<size_t>(length) < text.size()) {
        i = start;
        break;
      }
      if (c < 0) return base + static_cast<size_t>(start);
    }
    if (i == 0) break;
    base += static_cast<size_t>(i);
  }
  return std::min(base, text.size());
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

namespace Utf8 {

std::string repaired(std::string bytes) {
  size_t bad = firstInvalid(bytes);
  if (bad == bytes.size()) return bytes;
  std::string out;
  out.reserve(bytes.size() + 16);
  std::string_view rest = bytes;
  while (bad < rest.size()) {
    out.append(rest.substr(0, bad));
    // U8_NEXT skips the maximal ill-formed subpart; replace it by one U+FFFD.
    const auto* s = reinterpret_cast<const std::uint8_t*>(rest.data() + bad);
    const auto length = static_cast<std::int32_t>(std::min<size_t>(rest.size() - bad, 4));
    std::int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    out.append(replacement);
    rest.remove_prefix(bad + static_cast<size_t>(i));
    bad = firstInvalid(rest);
  }
  out.append(rest);
  return out;
}

std::string composed(std::string_view text) {
  if (isAscii(text) || firstInvalid(text) != text.size()) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || composed(a) == composed(b); }

}  // namespace Utf8
