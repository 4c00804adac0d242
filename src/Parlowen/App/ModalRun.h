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

}  // namespace ModalRun
