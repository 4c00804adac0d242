#pragma once
// The app's message dialogs (the store's questions, the alert of an app
// running elsewhere) made one way: the message is the dialog's heading,
// for the eye (bold and large, with or without a text under it) and for a
// screen reader (a heading); each button is named by its text once.
// Main thread only.

#include "Model/TextWithPaths.h"

#include <gtkmm/button.h>
#include <gtkmm/messagedialog.h>

#include <memory>
#include <string>

namespace MessageDialogs {

/// A modal dialog titled "Parlowen" over `parent` (none: free-standing)
/// with `message` as its heading and `informative`, when not empty, under
/// it, shown by DisplayText's rule, their paths in their path form.
std::unique_ptr<Gtk::MessageDialog> make(Gtk::Window* parent, const TextWithPaths& message,
                                         const TextWithPaths& informative);

/// Adds a button that reads `text` and answers `response`. Plain text: an
/// underscore is shown, and a screen reader hears the text once (a
/// mnemonic label would name the button a second time).
Gtk::Button* addButton(Gtk::MessageDialog& dialog, const std::string& text, int response);

}  // namespace MessageDialogs
