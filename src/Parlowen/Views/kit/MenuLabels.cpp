#include "Views/kit/MenuLabels.h"

namespace MenuLabels {

std::string verbatim(const std::string& text) {
  std::string label;
  for (char c : text) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

}  // namespace MenuLabels
