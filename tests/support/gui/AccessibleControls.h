#pragma once
// What a screen reader finds in this test program's windows: the
// accessibility tree GTK exports over AT-SPI, read by another process
// (support/accessible-controls) while this one's main loop answers it. A
// program that calls accessibleControls() or accessibleNodes() runs with GTK's AT-SPI backend
// and its desktop session's accessibility bus (see tests/CMakeLists.txt).

#include <ostream>
#include <string>
#include <vector>

/// One control a user can reach: shown, with a size, and focusable or of
/// a role that is clicked or typed into.
struct AccessibleControl {
  std::string window;  // the accessible name of its window
  std::string role;    // AT-SPI's name of its role ("push button")
  std::string name;    // its accessible name, as a screen reader reads it
  /// The states a screen reader tells of it, space-separated, in this
  /// order: "expandable", "expanded", "selected", "checked".
  std::string states;

  bool operator==(const AccessibleControl&) const = default;
};
std::ostream& operator<<(std::ostream& out, const AccessibleControl& control);

/// The reachable controls of every window of this process, in tree order.
/// Fails the running test when the tree cannot be read.
std::vector<AccessibleControl> accessibleControls();

/// Every shown node with a size of this program's windows, controls or not
/// (labels, headings), in tree order; a control's name and what it holds
/// are both there.
std::vector<AccessibleControl> accessibleNodes();

/// Whether `name` says nothing to a user: empty, or the type name GTK
/// gives a control that has no name of its own ("GtkButton",
/// "gtkmm__GtkMenuButton", "VteTerminal").
bool isPlaceholderName(const std::string& name);
