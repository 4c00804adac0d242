/*
 * Keeps three linked toggle buttons and a window button in step with the store for one session.
 * setSession and the map and unmap signals all go through sync, which holds one review loader
 * (show() on taking it, hide() on letting go) only while the widget is mapped and a session is
 * set. watch follows a loader's diff and loaded values so refresh can update the file count and
 * the no-git state. refresh writes the store's placement into the buttons under updating_, so
 * choose passes only the user's own presses on to placeReview.
 */
#include "Views/window/ReviewSwitch.h"

namespace {

IconButtonLook windowLook() {
  IconButtonLook look;
  look.symbol = "window-new-symbolic";
  look.label = "Open changes in a window";
  look.help = "Open the changes in their own window";
  return look;
}

}  // namespace

ReviewSwitch::ReviewSwitch(std::shared_ptr<SessionStore> store, std::function<void(const Uuid&)> openWindow)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 4),
      store_(std::move(store)),
      openWindow_(std::move(openWindow)),
      window_(windowLook(), [this] {
        // The button does nothing while no session is shown or no opener was given.
        if (id_ && openWindow_) openWindow_(*id_);
      }) {
  add_css_class("review-switch");
  picker_.add_css_class("linked");
  // Grouped with terminal_, the three act as radio buttons: turning one on turns the last one off,
  // so one press fires two toggled signals.
  changes_.set_group(terminal_);
  both_.set_group(terminal_);
  picker_.append(terminal_);
  picker_.append(changes_);
  picker_.append(both_);
  append(picker_);
  append(window_);
  terminal_.signal_toggled().connect([this] { choose(ReviewPlacement::terminal); });
  changes_.signal_toggled().connect([this] { choose(ReviewPlacement::changes); });
  both_.signal_toggled().connect([this] { choose(ReviewPlacement::both); });
  placementChanged_ = store_->reviewPlacement.changed.connect([this] { refresh(); });
  // Mapping makes the switch count itself as a viewer; unmapping lets go.
  signal_map().connect([this] { sync(); });
  signal_unmap().connect([this] { sync(); });
}

ReviewSwitch::~ReviewSwitch() {
  // Gives back the count taken with show(), so the loader is not left counting a viewer that is
  // gone.
  if (held_) held_->hide();
}

void ReviewSwitch::setSession(const std::optional<Uuid>& id) {
  if (id_ == id) return;
  id_ = id;
  sync();
  refresh();
}

void ReviewSwitch::sync() {
  std::shared_ptr<ReviewLoader> wanted;
  if (id_ && get_mapped()) wanted = store_->reviewLoader(*id_);
  if (wanted == held_) {
    // Unmapped with a session set: nothing is held, but the loader's changes are still followed,
    // so the buttons are right when the switch comes back on screen.
    if (!wanted && id_) watch(store_->reviewLoader(*id_));
    return;
  }
  // The old loader is hidden before the new one is shown, keeping at most one show() outstanding.
  if (held_) held_->hide();
  held_ = wanted;
  if (held_) held_->show();
  watch(held_ ? held_ : (id_ ? store_->reviewLoader(*id_) : nullptr));
}

void ReviewSwitch::watch(const std::shared_ptr<ReviewLoader>& loader) {
  diffChanged_.disconnect();
  loadedChanged_.disconnect();
  if (!loader) return;
  diffChanged_ = loader->diff.changed.connect([this] { refresh(); });
  loadedChanged_ = loader->loaded.changed.connect([this] { refresh(); });
  refresh();
}

void ReviewSwitch::refresh() {
  if (!id_) return;
  auto loader = store_->reviewLoader(*id_);
  // Only a finished load with no diff hides the row; while loading, the row stays.
  const bool noGit = *loader->loaded && !loader->diff->has_value();
  picker_.set_visible(!noGit);
  window_.set_visible(!noGit);
  const std::size_t count = loader->diff->has_value() ? (*loader->diff)->files.size() : 0;
  const std::string label = count > 0 ? "Changes " + std::to_string(count) : "Changes";
  if (changes_.get_label().raw() != label) changes_.set_label(label);
  const auto found = store_->reviewPlacement->find(*id_);
  // A session with no stored placement shows as Terminal.
  const ReviewPlacement placement = found == store_->reviewPlacement->end() ? ReviewPlacement::terminal : found->second;
  updating_ = true;
  terminal_.set_active(placement == ReviewPlacement::terminal);
  changes_.set_active(placement == ReviewPlacement::changes);
  both_.set_active(placement == ReviewPlacement::both);
  updating_ = false;
}

void ReviewSwitch::choose(ReviewPlacement placement) {
  if (updating_ || !id_) return;
  const bool active = placement == ReviewPlacement::terminal  ? terminal_.get_active()
                      : placement == ReviewPlacement::changes ? changes_.get_active()
                                                              : both_.get_active();
  // The button turning off fires toggled too; only the one turned on reports a placement.
  if (!active) return;
  store_->placeReview(*id_, placement);
}
