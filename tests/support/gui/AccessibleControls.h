#pragma once
// What a screen reader finds in this test program's windows: the
// accessibility tree GTK exports over AT-SPI, read by another process
// (support/accessible-controls) while this one's main loop answers it. A
// program that calls accessibleControls() or accessibleNodes() runs with GTK's AT-SPI backend
// and its desktop session's accessibility bus (see tests/CMakeLists.txt).

#include <gtkmm/widget.h>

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

/// A widget a user can act on, found in the widget tree.
struct WidgetControl {
  std::string place;  // its type and where it sits ("GtkButton in GtkBox < ...")
  std::string name;   // the name a screen reader reads; empty for none
};

/// The widgets under `root` (itself included) a user can act on, shown or
/// not, in tree order, with their names: see unnamedControls.
std::vector<WidgetControl> widgetControls(Gtk::Widget& root);

/// The widgets under `root` (itself included) a user can act on, shown or
/// not (a button shown only under the pointer counts), that have no name a
/// screen reader could read: none given through accessibleLabel or
/// accessibleLabelledBy (Views/kit/AccessibleLabel.h), nor the text GTK
/// names them by (a label's own text, a button's label). A widget a user
/// acts on takes the keyboard focus, is a button, a switch or a text field,
/// or answers a click of the first button. Read from the widgets
/// themselves, not over AT-SPI, which sees only what is on screen. Each is
/// told by its type and where it sits ("GtkButton in GtkBox < ...").
std::vector<std::string> unnamedControls(Gtk::Widget& root);
