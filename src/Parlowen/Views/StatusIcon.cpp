/*
 * Draws a session state's icon with Cairo and keeps moving icons animated through one shared
 * IconDriver. An icon joins the driver when it is mapped with a moving look, and leaves it on
 * unmap, on destruction, or when setState gives it a still look. The driver holds a single
 * one-shot timeout that redraws the mapped icons and then schedules the next one. The delay is 33
 * ms while any fading icon shows, or just past the next blink flip when only needs-you icons show,
 * and no timer runs otherwise. Each draw takes opacity from the monotonic clock, so frames follow
 * time, not a frame count.
 */
#include "Views/StatusIcon.h"

#include "List/StatusIconLook.h"
#include "Views/Appearances.h"
#include "Views/Tooltips.h"
#include "base/ScopedConnection.h"

#include <gtk/gtk.h>
#include <gtkmm/settings.h>
#include <glibmm/main.h>
#include <pangomm/layout.h>

#include <cmath>
#include <set>

namespace {

// The icon's side is split into 16 units, and every shape coordinate below is given in units, so
// the shapes scale with the side.
constexpr double gridUnit = StatusIconLook::side / 16;
// Fading icons are 14 points wide and change slowly (the quickest fade
// takes 0.36 s); 30 redraws a second look as smooth as 60 and cost half.
constexpr unsigned frameMilliseconds = 33;

// Microseconds from a clock that wall-clock changes do not move, turned into seconds.
double clockSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

bool animationsOn() {
  auto settings = Gtk::Settings::get_default();
  return settings && settings->property_gtk_enable_animations().get_value();
}

// An icon in no window counts as minimised, so it is not animated. A surface that is not a
// toplevel reports false, since only toplevels carry a minimised state.
bool minimised(Gtk::Widget& widget) {
  GtkNative* native = gtk_widget_get_native(widget.gobj());
  if (!native) return true;
  GdkSurface* surface = gtk_native_get_surface(native);
  if (!surface || !GDK_IS_TOPLEVEL(surface)) return false;
  return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

/// The one clock every moving icon is redrawn from. It keeps the mapped
/// moving icons and wakes only as often as the fastest of them needs.
class IconDriver {
 public:
  static IconDriver& shared() {
    static IconDriver driver;
    return driver;
  }

  void add(StatusIcon* icon) {
    icons_.insert(icon);
    watchWindowOf(*icon);
    reschedule();
  }

  void remove(StatusIcon* icon) {
    icons_.erase(icon);
    reschedule();
  }

  bool running() const { return timer_.connected(); }
  bool moving() const { return animationsOn(); }

  // Cancels any pending timer first, so at most one runs. It returns without a timer when
  // animations are off or no mapped icon in a window that is not minimised is moving.
  void reschedule() {
    timer_.disconnect();
    if (!animationsOn()) return;
    bool fading = false, blinking = false;
    for (StatusIcon* icon : icons_) {
      if (!icon->get_mapped() || minimised(*icon)) continue;
      if (icon->state() == SessionState::needsYou) {
        blinking = true;
      } else {
        fading = true;
      }
    }
    unsigned delay = 0;
    if (fading) {
      delay = frameMilliseconds;
    } else if (blinking) {
      // Rounds the wait up to whole milliseconds and adds 1, so the timer fires just after the
      // flip rather than a hair before it, which would redraw the old phase. For example, 0.2503 s
      // becomes 251 + 1 = 252 ms.
      delay = static_cast<unsigned>(std::ceil(StatusIconLook::untilNextFlip(clockSeconds()) * 1000)) + 1;
    } else {
      return;
    }
    timer_ = Glib::signal_timeout().connect(
        [this] {
          for (StatusIcon* icon : icons_) {
            if (icon->get_mapped()) icon->queue_draw();
          }
          reschedule();
          // Ends this one-shot timeout; the reschedule call above has already set the next one for
          // the icons now shown.
          return false;
        },
        delay);
  }

 private:
  // Built on first use and kept for the program's life. When animations are toggled it redraws
  // every icon, because still icons are drawn at full opacity.
  IconDriver() {
    if (auto settings = Gtk::Settings::get_default()) {
      settings->property_gtk_enable_animations().signal_changed().connect([this] {
        for (StatusIcon* icon : icons_) icon->queue_draw();
        reschedule();
      });
    }
  }

  // A window minimised or shown again changes whether the icons move.
  void watchWindowOf(StatusIcon& icon) {
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(icon.gobj()));
    if (!native) return;
    GdkSurface* surface = gtk_native_get_surface(native);
    // Each surface is watched once, however many icons it holds. The weak ref drops a finalised
    // surface from watched_, so a new surface at the same address is watched again.
    if (!surface || !watched_.insert(surface).second) return;
    g_signal_connect(surface, "notify::state", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {
                       IconDriver::shared().reschedule();
                     }),
                     nullptr);
    g_object_weak_ref(G_OBJECT(surface), +[](gpointer, GObject* gone) {
      IconDriver::shared().watched_.erase(reinterpret_cast<GdkSurface*>(gone));
    }, nullptr);
  }

  std::set<StatusIcon*> icons_;
  std::set<GdkSurface*> watched_;
  ScopedConnection timer_;
};

// Counts every draw of any icon, for drawCount.
std::uint64_t draws = 0;

void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cairo, double x, double y, double width, double height,
                      double radius) {
  cairo->begin_new_sub_path();
  cairo->arc(x + width - radius, y + radius, radius, -M_PI / 2, 0);
  cairo->arc(x + width - radius, y + height - radius, radius, 0, M_PI / 2);
  cairo->arc(x + radius, y + height - radius, radius, M_PI / 2, M_PI);
  cairo->arc(x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo->close_path();
}

void setColour(const Cairo::RefPtr<Cairo::Context>& cairo, const Palette::Rgb& colour, double alpha) {
  cairo->set_source_rgba(colour.red(), colour.green(), colour.blue(), alpha);
}

void centredText(StatusIcon& icon, const Cairo::RefPtr<Cairo::Context>& cairo, const char* text, const char* font) {
  auto layout = icon.create_pango_layout(text);
  layout->set_font_description(Pango::FontDescription(font));
  int width = 0, height = 0;
  layout->get_pixel_size(width, height);
  // Centres the text's pixel box in the icon square.
  cairo->move_to((StatusIconLook::side - width) / 2, (StatusIconLook::side - height) / 2);
  layout->show_in_cairo_context(cairo);
}

}  // namespace

StatusIcon::StatusIcon() {
  set_content_width(static_cast<int>(StatusIconLook::side));
  set_content_height(static_cast<int>(StatusIconLook::side));
  set_valign(Gtk::Align::CENTER);
  set_draw_func(sigc::mem_fun(*this, &StatusIcon::draw));
  Tooltips::setText(*this, StatusIconLook::of(state_).tooltip);
  signal_map().connect([this] {
    // Only moving looks join the driver, so still icons cost no timer.
    if (StatusIconLook::of(state_).moving) IconDriver::shared().add(this);
  });
  signal_unmap().connect([this] { IconDriver::shared().remove(this); });
  Appearances::signalChanged().connect(sigc::track_obj([this] { queue_draw(); }, *this));
}

// Leaving the driver here keeps it from redrawing a destroyed widget; erasing an icon that is not
// in the set does nothing.
StatusIcon::~StatusIcon() { IconDriver::shared().remove(this); }

void StatusIcon::setState(SessionState state) {
  if (state == state_) return;
  state_ = state;
  const IconLook look = StatusIconLook::of(state);
  Tooltips::setText(*this, look.tooltip);
  // An unmapped icon stays out even with a moving look; the map handler adds it once it shows.
  if (look.moving && get_mapped()) {
    IconDriver::shared().add(this);
  } else {
    IconDriver::shared().remove(this);
  }
  queue_draw();
}

bool StatusIcon::animating() { return IconDriver::shared().running(); }

std::uint64_t StatusIcon::drawCount() { return draws; }

void StatusIcon::draw(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
  ++draws;
  const IconLook look = StatusIconLook::of(state_);
  const Palette::Rgb colour = look.color.resolve(Appearances::current());
  // Mirrors the driver's conditions: when any of them fails, shapes are drawn at full opacity
  // rather than frozen mid-fade.
  const bool moving = look.moving && animationsOn() && !minimised(*this);
  const double now = clockSeconds();
  auto opacity = [&](int dot) { return moving ? StatusIconLook::opacity(state_, dot, now) : 1.0; };
  // Centres the icon square in whatever size GTK allots.
  cairo->translate((width - StatusIconLook::side) / 2, (height - StatusIconLook::side) / 2);
  const double u = gridUnit;
  switch (look.shape) {
    case IconShape::bar:
      setColour(cairo, colour, opacity(0));
      roundedRectangle(cairo, 4.5 * u, 2 * u, 7 * u, 12 * u, 1 * u);
      cairo->fill();
      break;
    case IconShape::dots:
      for (int dot = 0; dot < 3; ++dot) {
        setColour(cairo, colour, opacity(dot));
        cairo->arc((3.2 + 4.8 * dot) * u, 8 * u, 1.7 * u, 0, 2 * M_PI);
        cairo->fill();
      }
      break;
    case IconShape::dot:
      setColour(cairo, colour, opacity(0));
      cairo->arc(8 * u, 8 * u, 3.2 * u, 0, 2 * M_PI);
      cairo->fill();
      break;
    case IconShape::check:
      setColour(cairo, colour, 1);
      cairo->set_line_width(2.4 * u);
      cairo->set_line_cap(Cairo::Context::LineCap::ROUND);
      cairo->set_line_join(Cairo::Context::LineJoin::ROUND);
      cairo->move_to(3.4 * u, 8.6 * u);
      cairo->line_to(6.6 * u, 11.8 * u);
      cairo->line_to(12.6 * u, 4.6 * u);
      cairo->stroke();
      break;
    case IconShape::outline:
      setColour(cairo, colour, 1);
      cairo->set_line_width(1.4 * u);
      roundedRectangle(cairo, 5.2 * u, 2.7 * u, 5.6 * u, 10.6 * u, 1 * u);
      cairo->stroke();
      break;
    case IconShape::cross:
      setColour(cairo, colour, 1);
      centredText(*this, cairo, "\u00D7", "Monospace Semi-Bold 13px");
      break;
    case IconShape::diamond: {
      const double side = 9.6 * u;
      cairo->save();
      cairo->translate(StatusIconLook::side / 2, StatusIconLook::side / 2);
      cairo->rotate(M_PI / 4);
      setColour(cairo, colour, 1);
      roundedRectangle(cairo, -side / 2, -side / 2, side, side, 1.4 * u);
      cairo->fill();
      cairo->restore();
      // Restore undoes the rotation, so the white question mark is drawn upright over the diamond.
      cairo->set_source_rgb(1, 1, 1);
      centredText(*this, cairo, "?", "Sans Heavy 7px");
      break;
    }
  }
}
