#include "Model/BracketedPaste.h"

#include "base/Utf8.h"

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

/// Which controls a paste replaces: ESC and the C1 controls always; the
/// other C0 controls and DEL too for text the app types in.
enum class Controls { escapes, allButTabAndLineFeed };

bool replacedByte(unsigned char byte, Controls controls) {
  if (byte == 0x1B) return true;
  if (controls == Controls::escapes) return false;
  return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F;
}

/// `valid` (valid UTF-8) with the `controls` replaced by U+FFFD.
std::string replaced(const std::string& valid, Controls controls) {
  std::string result;
  result.reserve(valid.size() + 16);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    // In valid UTF-8, C1 controls (U+0080..U+009F) are C2 80..C2 9F.
    const bool c1 = byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F;
    if (c1) {
      result += replacement;
      ++i;
    } else if (replacedByte(byte, controls)) {
      result += replacement;
    } else {
      result += valid[i];
    }
  }
  return result;
}

}  // namespace

namespace BracketedPaste {

std::string wrap(std::string_view text, bool bracketed) {
  if (!bracketed) return std::string(text);
  std::string result(open);
  result += replaced(Utf8::repaired(std::string(text)), Controls::escapes);
  result += close;
  return result;
}

std::string cleaned(std::string_view text) {
  return replaced(Utf8::repaired(std::string(text)), Controls::allButTabAndLineFeed);
}

}  // namespace BracketedPaste
