/*
 * Implements the read tick as a flat icon button that keeps a read flag and draws the matching
 * symbolic icon itself. showRead swaps the review-read and review-unread classes and the
 * accessible label only when the flag changes, then asks for a redraw. snapshot_vfunc looks up the
 * icon named by iconName in the display's theme and paints it centred, in the style's colour.
 */
#include "Views/review/ReviewReadTick.h"

#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/Tooltips.h"
#include "Views/review/ReviewRowContext.h"

#include <gtkmm/icontheme.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <cmath>

namespace {

// The size of an icon in a button.
constexpr int iconSize = 16;

}  // namespace

ReviewReadTick::ReviewReadTick() : Glib::ObjectBase("ReviewReadTick") {
  // The classes an icon button has: its size and look are the theme's.
  add_css_class("flat");
  add_css_class("image-button");
  add_css_class("review-unread");
  accessibleLabel(*this, "Mark as read");
  // The lambda reads read_ each time it is called, so showRead never has to touch the tooltip.
  Tooltips::whenShown(*this, [this] {
    return std::string(read_ ? "Read; unticks itself when the file changes again" : "Mark as read");
  });
}

void ReviewReadTick::showRead(bool read) {
  // Returning on no change means the swap below never removes a class the button lacks or queues a
  // needless redraw.
  if (read == read_) return;
  read_ = read;
  remove_css_class(read ? "review-unread" : "review-read");
  add_css_class(read ? "review-read" : "review-unread");
  accessibleLabel(*this, read ? "Mark as unread" : "Mark as read");
  queue_draw();
}

const char* ReviewReadTick::iconName() const { return read_ ? "object-select-symbolic" : "radio-symbolic"; }

void ReviewReadTick::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  // The theme keeps the icons it has looked up: this is a table look-up.
  auto icon = Gtk::IconTheme::get_for_display(get_display())
                  ->lookup_icon(iconName(), iconSize, get_scale_factor(), get_direction());
  if (!icon) return;
  snapshot->save();
  // Centres the 16 px icon and floors to whole pixels: a 35 × 24 button puts it at (9, 4).
  graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(std::floor((get_width() - iconSize) / 2.0)),
                                               static_cast<float>(std::floor((get_height() - iconSize) / 2.0)));
  gtk_snapshot_translate(snapshot->gobj(), &point);
  const Gdk::RGBA colour = get_style_context()->get_color();
  gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon->gobj()), snapshot->gobj(), iconSize, iconSize,
                                           colour.gobj(), 1);
  snapshot->restore();
}
