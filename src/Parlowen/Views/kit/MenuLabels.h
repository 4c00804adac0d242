#pragma once
// Menu item labels. GTK reads "_" in a menu label as the mark of the
// mnemonic key that follows it; a name the user gave (a project's, a
// group's) must show as it is, its controls marked (DisplayText).

#include <string>

namespace MenuLabels {

/// `text` as a label that shows it verbatim: each "_" doubled, controls and
/// invisible characters shown as marks.
std::string verbatim(const std::string& text);

}  // namespace MenuLabels
