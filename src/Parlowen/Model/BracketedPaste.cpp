#include "Model/BracketedPaste.h"

#include "base/Utf8.h"

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// In valid UTF-8, C1 controls (U+0080..U+009F) are C2 80..C2 9F.
std::string withoutControls(const std::string& text) {
  std::string result;
  result.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte == 0x1B) {
      result += replacement;
    } else if (c1) {
      result += replacement;
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

}  // namespace

namespace BracketedPaste {

std::string wrap(std::string_view text, bool bracketed) {
  if (!bracketed) return std::string(text);
  std::string result(open);
  result += withoutControls(Utf8::repaired(std::string(text)));
  result += close;
  return result;
}

}  // namespace BracketedPaste
