#pragma once
// What GLib and GTK report on a test display by themselves, whatever our
// code does: the one list of it, shared by the GUI test programs (through
// the harness's log writer) and the tests that run the app as a process
// (through its standard error). Anything else reported as a warning or a
// critical is a fault.

#include <string>
#include <string_view>
#include <vector>

namespace KnownNoise {

/// Whether a message logged in `domain` ("Gtk", "GLib-GIO", ...; empty for
/// none) reading `message` is on the list.
bool matches(std::string_view domain, std::string_view message);

/// The warnings and criticals that GLib wrote to a program's standard error
/// ("(Parlowen:42): Gtk-CRITICAL **: 10:01:02.003: ..." lines), except those
/// on the list, each as its line.
std::vector<std::string> faultsIn(std::string_view standardError);

}  // namespace KnownNoise
