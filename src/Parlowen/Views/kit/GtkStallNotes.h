#pragma once
// Tells the stall detector what GTK dispatches in a turn: each input event
// by its type, each action activated by its name, each frame's layout and
// paint. Our own handlers run inside these, so a long turn that none of our
// posted work explains is named by the event, action or frame that ran it.
// And it brackets each frame's drawing (before-paint until events resume, or
// an input event or action is handled), whose waits for the display server
// the detector leaves out.
//
// Owner: none; install() once, on the main thread, after GTK is initialised
// and StallDetector::install.

namespace GtkStallNotes {

/// Adds the emission hooks; again: does nothing.
void install();

}  // namespace GtkStallNotes
