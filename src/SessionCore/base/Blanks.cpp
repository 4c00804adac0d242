/*
 * Trims or tests a text's ends byte by byte against a set of blank characters.
 */
#include "base/Blanks.h"

namespace Blanks {

std::string trimmed(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(blanks);
  // For "  ab " first is 2 and last is 3, so two bytes are kept.
  return std::string(text.substr(first, last - first + 1));
}

bool isBlank(std::string_view text, std::string_view blanks) {
  return text.find_first_not_of(blanks) == std::string_view::npos;
}

}  // namespace Blanks
