/*
 * Measures itself as a fixed square and paints a clipped colour node, plus a border node when
 * outlined. Each setter compares before storing, so an unchanged value causes no work, and only a
 * new side asks for a new layout.
 */
#include "Views/kit/ColourSwatch.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

namespace {

// In pixels; the ring widens the square by this much on every side.
constexpr float ringWidth = 1;

}  // namespace

ColourSwatch::ColourSwatch(int side, double radius) : side_(side), radius_(radius) {}

void ColourSwatch::setColour(Palette::Rgb colour) {
  if (colour == colour_) return;
  colour_ = colour;
  queue_draw();
}

void ColourSwatch::setSide(int side) {
  if (side == side_) return;
  side_ = side;
  queue_resize();
}

void ColourSwatch::setOutlined(bool outlined) {
  if (outlined == outlined_) return;
  outlined_ = outlined;
  queue_draw();
}

void ColourSwatch::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                 int& natural_baseline) const {
  minimum = natural = side_;
  minimum_baseline = natural_baseline = -1;
}

void ColourSwatch::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  // The square is centred in whatever the parent allocates: a widget 30 wide with side 16 starts
  // the square at x 7.
  const graphene_rect_t square =
      GRAPHENE_RECT_INIT(static_cast<float>(get_width() - side_) / 2, static_cast<float>(get_height() - side_) / 2,
                         static_cast<float>(side_), static_cast<float>(side_));
  GskRoundedRect clip;
  gsk_rounded_rect_init_from_rect(&clip, &square, static_cast<float>(radius_));
  gtk_snapshot_push_rounded_clip(snapshot->gobj(), &clip);
  const GdkRGBA rgba{static_cast<float>(colour_.red()), static_cast<float>(colour_.green()),
                     static_cast<float>(colour_.blue()), 1};
  gtk_snapshot_append_color(snapshot->gobj(), &rgba, &square);
  // The clip is popped before the ring is added, so the clip cannot cut the ring off.
  gtk_snapshot_pop(snapshot->gobj());
  if (outlined_) appendRing(snapshot, square);
}

void ColourSwatch::appendRing(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const graphene_rect_t& square) {
  graphene_rect_t outer;
  // A negative inset grows the rect, so a 16 square becomes an 18 square one pixel further out.
  graphene_rect_inset_r(&square, -ringWidth, -ringWidth, &outer);
  GskRoundedRect ring;
  // The radius grows by the same width, so the ring's inner edge follows the swatch's corners.
  gsk_rounded_rect_init_from_rect(&ring, &outer, static_cast<float>(radius_) + ringWidth);
  const Gdk::RGBA text = get_style_context()->get_color();
  const float widths[4] = {ringWidth, ringWidth, ringWidth, ringWidth};
  const GdkRGBA colours[4] = {*text.gobj(), *text.gobj(), *text.gobj(), *text.gobj()};
  gtk_snapshot_append_border(snapshot->gobj(), &ring, widths, colours);
}
