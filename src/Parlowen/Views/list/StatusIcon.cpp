#include "Views/list/StatusIcon.h"

#include "List/StatusIconLook.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/Appearances.h"
#include "Views/kit/CairoShapes.h"
#include "Views/kit/TextScale.h"
#include "Views/kit/Tooltips.h"
#include "base/MainLoopSources.h"
#include "base/ScopedConnection.h"

#include <cairomm/surface.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/settings.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>

namespace {

constexpr double gridUnit = StatusIconLook::side / 16;
// The fading shapes are 3 to 6 points across and change slowly (the
// quickest fade takes 0.36 s, nine steps at this rate); 25 redraws a
// second look as smooth on them as 60 at well under half the cost.
constexpr unsigned frameMilliseconds = 40;
// Opacity steps of 1/50 are below what shows on a 14-point shape, so the
// slow ends of a fade skip frames that would look the same.
constexpr double opacitySteps = 50;

double clockSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

bool animationsOn() {
  auto settings = Gtk::Settings::get_default();
  return settings && settings->property_gtk_enable_animations().get_value();
}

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

  /// GTK's animation setting, kept here because reading it from the
  /// settings object every frame costs more than the drawing.
  bool animations() const { return animations_; }
  /// The appearance, kept for the same reason.
  Palette::Appearance appearance() const { return appearance_; }

  void reschedule() {
    timer_.disconnect();
    if (!animations_) return;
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
      delay = static_cast<unsigned>(std::ceil(StatusIconLook::untilNextFlip(clockSeconds()) * 1000)) + 1;
    } else {
      return;
    }
    timer_ = MainLoopSources::timeout(
        "StatusIcon: redraw",
        [this] {
          redrawChanged();
          reschedule();
          return false;
        },
        delay);
  }

 private:
  IconDriver() {
    Appearances::signalChanged().connect([this] { appearance_ = Appearances::current(); });
    if (auto settings = Gtk::Settings::get_default()) {
      settings->property_gtk_enable_animations().signal_changed().connect([this] {
        animations_ = animationsOn();
        for (StatusIcon* icon : icons_) icon->queue_draw();
        reschedule();
      });
    }
  }

  // Icons of one state show the same thing, so each state is worked out
  // once a tick.
  void redrawChanged() {
    const double now = clockSeconds();
    std::map<SessionState, StatusIcon::Steps> showing;
    for (StatusIcon* icon : icons_) {
      // An icon scrolled out of the list's view is not painted, so it keeps
      // its last request pending and asking again costs GTK no frame.
      if (!icon->get_mapped()) continue;
      auto found = showing.find(icon->state());
      if (found == showing.end()) {
        found = showing.emplace(icon->state(), StatusIcon::stepsAt(icon->state(), now)).first;
      }
      if (found->second != icon->drawnSteps()) icon->queue_draw();
    }
  }

  // A window minimised or shown again changes whether the icons move.
  void watchWindowOf(StatusIcon& icon) {
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(icon.gobj()));
    if (!native) return;
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!surface || !watched_.insert(surface).second) return;
    g_signal_connect(surface, "notify::state",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { IconDriver::shared().reschedule(); }), nullptr);
    g_object_weak_ref(
        G_OBJECT(surface),
        +[](gpointer, GObject* gone) { IconDriver::shared().watched_.erase(reinterpret_cast<GdkSurface*>(gone)); },
        nullptr);
  }

  std::set<StatusIcon*> icons_;
  std::set<GdkSurface*> watched_;
  bool animations_ = animationsOn();
  Palette::Appearance appearance_ = Appearances::current();
  ScopedConnection timer_;
};

std::uint64_t draws = 0;

void setColour(const Cairo::RefPtr<Cairo::Context>& cairo, const Palette::Rgb& colour, double alpha) {
  cairo->set_source_rgba(colour.red(), colour.green(), colour.blue(), alpha);
}

void centredText(const Cairo::RefPtr<Cairo::Context>& cairo, const char* text, const char* font) {
  auto layout = Pango::Layout::create(cairo);
  layout->set_text(text);
  layout->set_font_description(Pango::FontDescription(font));
  int width = 0, height = 0;
  layout->get_pixel_size(width, height);
  cairo->move_to((StatusIconLook::side - width) / 2, (StatusIconLook::side - height) / 2);
  layout->show_in_cairo_context(cairo);
}

/// Draws the icon of `state` on the 14-point square at the origin, each
/// shape at the opacity of its step. On a selected row the colour is the
/// selection's text colour, as light as white, so the unknown diamond's
/// question mark is cut out of it instead of painted white.
void drawShape(const Cairo::RefPtr<Cairo::Context>& cairo, SessionState state, Palette::Rgb colour,
               const StatusIcon::Steps& steps, bool onSelection) {
  const double u = gridUnit;
  auto opacity = [&](int dot) { return steps[dot] / opacitySteps; };
  switch (StatusIconLook::of(state).shape) {
    case IconShape::bar:
      setColour(cairo, colour, opacity(0));
      CairoShapes::roundedRectangle(cairo, 4.5 * u, 2 * u, 7 * u, 12 * u, 1 * u);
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
      CairoShapes::roundedRectangle(cairo, 5.2 * u, 2.7 * u, 5.6 * u, 10.6 * u, 1 * u);
      cairo->stroke();
      break;
    case IconShape::cross:
      setColour(cairo, colour, 1);
      centredText(cairo, "\u00D7", "Monospace Semi-Bold 13px");
      break;
    case IconShape::diamond: {
      const double side = 9.6 * u;
      cairo->save();
      cairo->translate(StatusIconLook::side / 2, StatusIconLook::side / 2);
      cairo->rotate(M_PI / 4);
      setColour(cairo, colour, 1);
      CairoShapes::roundedRectangle(cairo, -side / 2, -side / 2, side, side, 1.4 * u);
      cairo->fill();
      cairo->restore();
      if (onSelection) cairo->set_operator(Cairo::Context::Operator::CLEAR);
      cairo->set_source_rgb(1, 1, 1);
      centredText(cairo, "?", "Sans Heavy 7px");
      break;
    }
  }
}

struct TextureUnref {
  void operator()(GdkTexture* texture) const { g_object_unref(texture); }
};
using TexturePtr = std::unique_ptr<GdkTexture, TextureUnref>;

/// Every icon on screen is one of a few pictures (a state, its colour, the
/// opacity steps of a moment, the screen's scale), and all icons of a state
/// show the same one at once. Each picture is drawn once into a texture
/// that every icon showing it paints: a frame with many moving icons then
/// rasterises each picture once, and the renderer copies pixels for the
/// rest instead of filling curves again for every icon.
class ShapeTextures {
 public:
  /// The picture `pixels` wide and high.
  static GdkTexture* get(SessionState state, Palette::Rgb colour, const StatusIcon::Steps& steps, int pixels,
                         bool onSelection) {
    static ShapeTextures shared;
    return shared.find(state, colour, steps, pixels, onSelection);
  }

 private:
  using Key = std::tuple<SessionState, std::uint32_t, StatusIcon::Steps, int, bool>;
  // Fading icons pass through many steps; the oldest pictures are not
  // worth keeping once the fade has moved on.
  static constexpr std::size_t kept = 256;

  GdkTexture* find(SessionState state, Palette::Rgb colour, const StatusIcon::Steps& steps, int pixels,
                   bool onSelection) {
    const Key key{state, colour.hex, steps, pixels, onSelection};
    auto found = textures_.find(key);
    if (found != textures_.end()) return found->second.get();
    if (textures_.size() >= kept) textures_.clear();
    return textures_.emplace(key, draw(state, colour, steps, pixels, onSelection)).first->second.get();
  }

  static TexturePtr draw(SessionState state, Palette::Rgb colour, const StatusIcon::Steps& steps, int pixels,
                         bool onSelection) {
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, pixels, pixels);
    {
      auto cairo = Cairo::Context::create(surface);
      const double scale = pixels / StatusIconLook::side;
      cairo->scale(scale, scale);
      drawShape(cairo, state, colour, steps, onSelection);
    }
    surface->flush();
    GBytes* bytes = g_bytes_new(surface->get_data(), static_cast<gsize>(surface->get_stride()) * pixels);
    TexturePtr texture(
        gdk_memory_texture_new(pixels, pixels, GDK_MEMORY_DEFAULT, bytes, static_cast<gsize>(surface->get_stride())));
    g_bytes_unref(bytes);
    return texture;
  }

  std::map<Key, TexturePtr> textures_;
};

}  // namespace

StatusIcon::StatusIcon() {
  set_valign(Gtk::Align::CENTER);
  // A picture of the state: a screen reader names it in words. The role is
  // set before GTK makes the icon's accessible object.
  g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr);
  showLook(StatusIconLook::of(state_));
  signal_map().connect([this] {
    if (StatusIconLook::of(state_).moving) IconDriver::shared().add(this);
  });
  signal_unmap().connect([this] { IconDriver::shared().remove(this); });
  Appearances::signalChanged().connect(sigc::track_obj([this] { queue_draw(); }, *this));
  TextScale::signalChanged().connect(sigc::track_obj([this] { queue_resize(); }, *this));
}

int StatusIcon::shownSide() const { return static_cast<int>(std::lround(StatusIconLook::side * TextScale::of(*this))); }

StatusIcon::~StatusIcon() { IconDriver::shared().remove(this); }

void StatusIcon::setState(SessionState state) {
  if (state == state_) return;
  state_ = state;
  const IconLook look = StatusIconLook::of(state);
  showLook(look);
  if (look.moving && get_mapped()) {
    IconDriver::shared().add(this);
  } else {
    IconDriver::shared().remove(this);
  }
  queue_draw();
}

void StatusIcon::showLook(const IconLook& look) {
  Tooltips::setText(*this, look.tooltip);
  accessibleLabel(*this, look.name);
}

void StatusIcon::setOnSelection(bool onSelection) {
  if (onSelection == onSelection_) return;
  onSelection_ = onSelection;
  queue_draw();
}

Palette::Rgb StatusIcon::textColour() {
  const Gdk::RGBA colour = get_style_context()->get_color();
  auto channel = [](double value) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
  };
  return Palette::Rgb{channel(colour.get_red()) << 16 | channel(colour.get_green()) << 8 | channel(colour.get_blue())};
}

StatusIcon::Steps StatusIcon::stepsAt(SessionState state, double seconds) {
  Steps steps{};
  for (int dot = 0; dot < static_cast<int>(steps.size()); ++dot) {
    steps[dot] = static_cast<std::uint8_t>(std::lround(StatusIconLook::opacity(state, dot, seconds) * opacitySteps));
  }
  return steps;
}

bool StatusIcon::animating() { return IconDriver::shared().running(); }

std::uint64_t StatusIcon::drawCount() { return draws; }

void StatusIcon::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                               int& natural_baseline) const {
  minimum = natural = shownSide();
  minimum_baseline = natural_baseline = -1;
}

void StatusIcon::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  ++draws;
  const IconLook look = StatusIconLook::of(state_);
  const IconDriver& driver = IconDriver::shared();
  if (look.moving && driver.animations() && !minimised(*this)) {
    drawn_ = stepsAt(state_, clockSeconds());
  } else {
    drawn_.fill(static_cast<std::uint8_t>(opacitySteps));
  }
  // On a selected row the icon takes the selection's text colour, as the
  // row's title does: the state colours, grey above all, vanish on the
  // highlight.
  const Palette::Rgb colour = onSelection_ ? textColour() : look.color.resolve(driver.appearance());
  // Drawn in the screen's pixels at the icon's shown size, not scaled up
  // from the 14-point picture.
  const int side = shownSide();
  GdkTexture* texture = ShapeTextures::get(state_, colour, drawn_, side * get_scale_factor(), onSelection_);
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(static_cast<float>(get_width() - side) / 2, static_cast<float>(get_height() - side) / 2,
                         static_cast<float>(side), static_cast<float>(side));
  gtk_snapshot_append_texture(snapshot->gobj(), texture, &bounds);
}
