/*
 * Builds a label from text's DisplayText form with each underscore doubled, so GTK shows it rather
 * than marking a mnemonic.
 */
#include "Views/kit/MenuLabels.h"

#include "Model/DisplayText.h"

namespace MenuLabels {

std::string verbatim(const std::string& text) {
  std::string label;
  for (char c : DisplayText::shown(text)) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

}  // namespace MenuLabels
