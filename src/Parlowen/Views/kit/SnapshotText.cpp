/*
 * Draws a Pango layout into a snapshot at an offset; save and restore keep the translation from
 * reaching later drawing.
 */
#include "Views/kit/SnapshotText.h"

namespace SnapshotText {

void drawAt(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Glib::RefPtr<Pango::Layout>& layout,
            const Gdk::RGBA& colour, double x, double y) {
  snapshot->save();
  graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  gtk_snapshot_translate(snapshot->gobj(), &point);
  snapshot->append_layout(layout, colour);
  snapshot->restore();
}

}  // namespace SnapshotText
