#pragma once
// Text drawn straight into a widget's snapshot, for rows that lay out their
// own texts rather than holding a label per text. Main thread only.

#include <gdkmm/rgba.h>
#include <gtkmm/snapshot.h>
#include <pangomm/layout.h>

namespace SnapshotText {

/// Draws `layout` in `colour` with its top left corner at `x`, `y`.
void drawAt(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Glib::RefPtr<Pango::Layout>& layout,
            const Gdk::RGBA& colour, double x, double y);

}  // namespace SnapshotText
