#pragma once
// Answering a dialog the app shows, from inside the call that showed it: a
// modal dialog (a question, an alert, a file chooser) runs a main loop of
// its own until it is answered, so the test looks for it from a timeout
// that loop runs too, and reads and answers it there.

#include "Spans.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

namespace DialogAnswers {

/// The message dialog on screen, or null.
inline Gtk::MessageDialog* shownDialog() {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window);
    if (dialog && dialog->get_mapped()) return dialog;
  }
  return nullptr;
}

/// The file chooser on screen, or null.
inline Gtk::Window* shownChooser() {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(window->gobj()) && window->get_mapped()) return window;
  }
  return nullptr;
}

/// Calls `answer` once with the window `find` gives (a pointer, null while
/// there is none), asking every pollInterval from whichever loop runs then.
/// Disconnect the result once the dialog has had its turn, so that no later
/// one is answered.
template <class Find, class Answer>
sigc::connection whenShown(Find find, Answer answer) {
  return Glib::signal_timeout().connect(
      [find, answer] {
        auto* shown = find();
        if (shown == nullptr) return true;
        answer(*shown);
        return false;
      },
      static_cast<unsigned>(pollInterval.count()));
}

}  // namespace DialogAnswers
