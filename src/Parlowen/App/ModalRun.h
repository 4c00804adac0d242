#pragma once
// Runs a dialog modally: it is shown and a nested main loop turns until it
// answers, so timers and host output keep flowing meanwhile, as in a modal
// run. Main thread only.

#include <gtkmm/dialog.h>
#include <gtkmm/nativedialog.h>

namespace ModalRun {

/// Shows `dialog` and returns its response once it gave one (closing it
/// gives Gtk::ResponseType::DELETE_EVENT). The dialog is hidden afterwards.
int run(Gtk::Dialog& dialog);
/// The same for a native dialog (the file chooser).
int run(Gtk::NativeDialog& dialog);

/// Ends every modal run under way as if its dialog were closed
/// (Gtk::ResponseType::DELETE_EVENT), and every later one before it shows:
/// the app is ending and nobody is left to answer.
void endAll();
/// endAll() has run.
bool ended();

}  // namespace ModalRun
