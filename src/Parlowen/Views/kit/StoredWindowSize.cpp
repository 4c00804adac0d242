#include "Views/kit/StoredWindowSize.h"

#include <algorithm>
#include <cmath>

StoredWindowSize::StoredWindowSize(Gtk::Window& window, std::shared_ptr<Defaults> defaults,
                                   const Settings::WindowSize& keys)
    : window_(window), defaults_(std::move(defaults)), keys_(keys) {
  if (!defaults_) return;
  restore();
  // A new size is painted in the frame that lays it out. (GTK 4.8 on X11
  // tells the surface's layout only of the sizes it asked for itself, not of
  // a resize by the window manager.)
  realized_ = window_.signal_realize().connect([this] {
    painted_ = window_.get_frame_clock()->signal_paint().connect([this] {
      const int width = window_.get_width();
      const int height = window_.get_height();
      if (width == paintedWidth_ && height == paintedHeight_) return;
      paintedWidth_ = width;
      paintedHeight_ = height;
      keep();
    });
  });
  maximizedChanged_ = window_.property_maximized().signal_changed().connect([this] { keep(); });
}

void StoredWindowSize::restore() {
  int width = 0;
  int height = 0;
  window_.get_default_size(width, height);
  int leastWidth = 0;
  int leastHeight = 0;
  window_.get_size_request(leastWidth, leastHeight);
  auto stored = [this](const Setting<std::optional<double>>& setting, int fallback, int least) {
    const std::optional<double> value = defaults_->get(setting);
    if (!value || !std::isfinite(*value)) return fallback;
    return static_cast<int>(
        std::clamp(std::lround(*value), static_cast<long>(std::max(least, 1)), static_cast<long>(largest)));
  };
  window_.set_default_size(stored(keys_.width, width, leastWidth), stored(keys_.height, height, leastHeight));
  if (defaults_->get(keys_.maximized)) window_.maximize();
}

void StoredWindowSize::keep() {
  // A window taken off the screen is neither maximized nor of a size: it
  // stays as it was left.
  if (!window_.get_mapped()) return;
  const bool maximized = window_.is_maximized();
  write(keys_.maximized, maximized);
  // A maximized or full-screen window has the screen's size: the size to
  // come back to is the one from before.
  if (maximized || window_.is_fullscreen()) return;
  const int width = window_.get_width();
  const int height = window_.get_height();
  if (width <= 0 || height <= 0) return;
  // GTK 4.8 leaves the default size at the first one after a resize, and
  // the next time it sizes the window it may size it back to that.
  int defaultWidth = 0;
  int defaultHeight = 0;
  window_.get_default_size(defaultWidth, defaultHeight);
  if (defaultWidth != width || defaultHeight != height) window_.set_default_size(width, height);
  write(keys_.width, std::optional<double>(width));
  write(keys_.height, std::optional<double>(height));
}

template <class T>
void StoredWindowSize::write(const Setting<T>& setting, const T& value) {
  const Json::Value* stored = defaults_->stored(setting);
  if (stored != nullptr && *stored == SettingValue<T>::write(value)) return;
  defaults_->set(setting, value);
}
