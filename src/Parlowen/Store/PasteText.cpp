/*
 * Repairs the text to valid UTF-8 first, then walks it byte by byte, turning C0 controls other
 * than tab and LF, DEL and the C1 controls into U+FFFD and copying the rest.
 */
#include "Store/PasteText.h"

#include "base/Utf8.h"

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool isKeptControl(unsigned char byte) { return byte == '\t' || byte == '\n'; }

}  // namespace

namespace PasteText {

std::string cleaned(std::string_view text) {
  const std::string valid = Utf8::repaired(std::string(text));
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    // In valid UTF-8 a byte below 0x80 is always a whole character, so this test never splits a
    // multibyte sequence.
    if ((byte < 0x20 && !isKeptControl(byte)) || byte == 0x7F) {
      out += replacement;
    } else if (byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      // U+0080-U+009F, the C1 controls, are C2 80 to C2 9F in valid UTF-8.
      out += replacement;
      // Skips the second byte of the C1 pair so it is not copied on its own.
      ++i;
    } else {
      out += valid[i];
    }
  }
  return out;
}

}  // namespace PasteText
