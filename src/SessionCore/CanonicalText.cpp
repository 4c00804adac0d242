/*
 * Compares texts by their NFC form from ICU. ASCII and byte strings that are not well-formed UTF-8
 * skip the normaliser and compare by their bytes.
 */
#include "CanonicalText.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace CanonicalText {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// U8_NEXT advances i by one code point and sets c negative on an ill-formed sequence, so one bad
// sequence rejects the whole text.
bool isUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

std::string key(std::string_view text) {
  // Normalising would turn every invalid byte into U+FFFD and make different
  // byte strings equal; such text keeps byte equality.
  if (isAscii(text) || !isUtf8(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // If ICU cannot give the normaliser, the text is its own key, and comparison falls back to byte
  // equality.
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  // The sink appends into out, with the input length as its size hint.
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

// Byte-equal texts return at once, without normalising either side.
bool equal(std::string_view a, std::string_view b) { return a == b || key(a) == key(b); }

}  // namespace CanonicalText
