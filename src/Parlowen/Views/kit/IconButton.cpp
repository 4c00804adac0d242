/*
 * Builds the button once from its look. After that, it keeps only the icon's pixel size and the
 * size request in step with the text scale, both when mapped and on each scale change.
 */
#include "Views/kit/IconButton.h"

#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/HoverCursor.h"
#include "Views/kit/TextScale.h"
#include "Views/kit/WidgetStyle.h"

IconButton::IconButton(IconButtonLook look, std::function<void()> action)
    : look_(std::move(look)), action_(std::move(action)) {
  add_css_class("icon-button");
  set_has_frame(false);
  set_halign(Gtk::Align::CENTER);
  set_valign(Gtk::Align::CENTER);
  content_.set_halign(Gtk::Align::CENTER);
  content_.set_valign(Gtk::Align::CENTER);

  image_.set_from_icon_name(look_.symbol);
  content_.append(image_);
  if (look_.text) {
    add_css_class("with-caption");
    caption_.set_text(*look_.text);
    scaledFont(caption_, 12);
    content_.append(caption_);
  }
  set_child(content_);

  if (look_.color) {
    // The colour applies only while not hovered, so under the pointer the theme's colour shows.
    WidgetStyle(*this).set("button.icon-button:not(:hover) { color: " + look_.color->to_string() + "; }");
  }
  set_tooltip_text(look_.help.value_or(look_.label));
  accessibleLabel(*this, look_.label);
  pointingHandCursor(*this);

  signal_clicked().connect([this] {
    if (action_) action_();
  });
  signal_map().connect([this] { applyScale(); });
  scaleChanged_ = TextScale::signalChanged().connect([this] { applyScale(); });
  applyScale();
}

void IconButton::applyScale() {
  const double scale = TextScale::of(*this);
  // Sizes are points times the scale, rounded: size 15 at scale 1.2 gives 18 px.
  image_.set_pixel_size(static_cast<int>(std::lround(look_.size * scale)));
  // The default 28 by 28 at scale 1.5 asks for at least 42 by 42.
  set_size_request(static_cast<int>(std::lround(look_.width * scale)),
                   static_cast<int>(std::lround(look_.height * scale)));
}
