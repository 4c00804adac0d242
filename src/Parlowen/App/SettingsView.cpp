/*
 * Builds the Settings window as a column of framed sections: sizes, links, idle disconnect and
 * updates, each followed by a dim footer note. Interface text size, the links switch, idle hours,
 * the update switch and the feed address are written straight to the defaults as their controls
 * change. Terminal text size and scroll speed go through the store instead, and the store's
 * changed signals call showStoreValues to redraw the steppers and the typed field. Scroll speed
 * can be typed in the locale's number format or stepped, and either way it is clamped to 1–10
 * before the store gets it. Update checks run through the actions passed in, and the owner calls
 * showCheckState again when a check starts or ends.
 */
#include "App/SettingsView.h"

#include "App/LocalNumber.h"
#include "Model/Shortcuts.h"
#include "Views/kit/AccessibleLabel.h"

#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/frame.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/stringlist.h>

#include <algorithm>
#include <cmath>

namespace {

// Clamping ranges. interfaceTextSize uses the interface pair and storeScrollSpeed the speed pair,
// so a stored interface size of 25 reads back as 20.
constexpr double interfaceMin = 11, interfaceMax = 20;
constexpr double terminalMin = 9, terminalMax = 28;
constexpr double speedMin = 1, speedMax = 10;

// Built on use: the shortcut table is another file's static.
std::string sizesFooter() {
  return "Interface text scales the text and icons in the main window; buttons and menus keep the system size. " +
         Shortcuts::label(Command::biggerText) + " and " + Shortcuts::label(Command::smallerText) +
         " change the terminal text. Scroll speed, from 1\u00d7 to 10\u00d7, multiplies the desktop's own, in Claude "
         "in "
         "full screen too; in other programs that scroll by themselves, such as less or vim, it speeds up the touchpad "
         "only.";
}
constexpr const char* linksFooter = "It always shows in the terminal header, under the session id.";
constexpr const char* idleFooter =
    "An idle Claude keeps about 220 MB of memory and some CPU until it ends. This ends sessions you have seen that "
    "sat idle that long; Resume brings one back with its conversation in a few seconds. Sessions waiting for you, "
    "finished but not yet seen, working, waiting on a background command or on screen stay, as do terminals. Text "
    "typed into a prompt but not sent is lost.";
constexpr const char* updatesFooter =
    "Parlowen looks for a newer version when it opens and every few hours, and shows a banner with a download "
    "link. The feed is a small JSON file on a web server; docs/updates.md has its format. Leave the address empty "
    "to use the one this build was made with.";

// Truncates toward zero, so a value of 12.7 shows as "Interface text: 12 pt".
std::string points(const std::string& title, double value) {
  return title + std::to_string(static_cast<long long>(std::trunc(value))) + " pt";
}

// 0 gives "Never", 1 gives the singular "After 1 hour", and 3 gives "After 3 hours".
std::string idleChoiceTitle(int hours) {
  if (hours == 0) return "Never";
  if (hours == 1) return "After 1 hour";
  return "After " + std::to_string(hours) + " hours";
}

}  // namespace

// A stored NaN or infinity falls back to the key's default; any other value is clamped, so 8 reads
// as 11 and 30 as 20. Being static, it serves the app before any Settings window exists.
double SettingsView::interfaceTextSize(const Defaults& defaults) {
  const Setting<double>& key = Settings::keys().interfaceTextSize;
  const double stored = defaults.get(key);
  if (!std::isfinite(stored)) return key.fallback();
  return std::clamp(stored, interfaceMin, interfaceMax);
}

SettingsView::SettingsView(std::shared_ptr<SessionStore> store, std::shared_ptr<Defaults> defaults,
                           UpdateActions updates, icu::Locale locale)
    : store_(std::move(store)),
      defaults_(std::move(defaults)),
      updateActions_(std::move(updates)),
      locale_(std::move(locale)),
      interfaceText_(interfaceMin, interfaceMax, 1, [](double v) { return points("Interface text: ", v); }),
      terminalText_(terminalMin, terminalMax, 1, [](double v) { return points("Terminal text: ", v); }),
      scrollStepper_(speedMin, speedMax, 0.5, [](double) { return std::string(); }) {
  set_title("Settings");
  // The same width is both the default and the minimum, and resizing is off, so the window keeps
  // one width; the footers wrap to it.
  set_default_size(width, -1);
  set_size_request(width, -1);
  set_resizable(false);
  form_.set_margin(20);
  // Sections appear in the order they are built, because section appends each frame and its footer
  // to form_ in turn.
  buildSizes();
  buildLinks();
  buildIdle();
  buildUpdates();
  set_child(form_);
  closeOnEscape();
  // Filled once here; the two connections below keep the values in step when the store changes
  // them from elsewhere.
  showStoreValues();
  fontChanged_ = store_->fontSize.changed.connect([this] { showStoreValues(); });
  speedChanged_ = store_->scrollSpeed.changed.connect([this] { showStoreValues(); });
}

// Disconnected first so that a focus leave emitted while the widgets are torn down cannot run
// commitScrollSpeed on a view being destroyed.
SettingsView::~SettingsView() { focusLeft_.disconnect(); }

// As GNOME's preference windows do. In the bubble phase: an open drop-down
// takes its own Escape first.
void SettingsView::closeOnEscape() {
  auto keys = Gtk::ShortcutController::create();
  keys->add_shortcut(
      Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape), Gtk::NamedAction::create("window.close")));
  add_controller(keys);
}

Gtk::Box& SettingsView::section(std::initializer_list<Gtk::Widget*> rows, const std::string& footer) {
  auto* frame = Gtk::make_managed<Gtk::Frame>();
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  list->set_margin(12);
  for (Gtk::Widget* row : rows) list->append(*row);
  frame->set_child(*list);
  auto* note = Gtk::make_managed<Gtk::Label>(footer);
  note->set_wrap(true);
  note->set_xalign(0);
  // A width of one character lets the note wrap to the width the form gives it instead of widening
  // the window.
  note->set_max_width_chars(1);
  note->add_css_class("dim-label");
  note->set_margin_start(4);
  note->set_margin_bottom(10);
  form_.append(*frame);
  form_.append(*note);
  return *list;
}

Gtk::Box& SettingsView::labelledRow(const std::string& title, Gtk::Widget& value) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* label = Gtk::make_managed<Gtk::Label>(title);
  label->set_xalign(0);
  label->set_hexpand(true);
  label->set_wrap(true);
  label->set_max_width_chars(1);  // wraps to the width the form gives it
  value.set_valign(Gtk::Align::CENTER);
  accessibleLabelledBy(value, *label);
  row->append(*label);
  row->append(value);
  return *row;
}

void SettingsView::buildSizes() {
  // The interface size lives only in the defaults, so the stepper is updated here directly rather
  // than through showStoreValues.
  interfaceText_.onChange = [this](double size) {
    defaults_->set(Settings::keys().interfaceTextSize, size);
    interfaceText_.show(size);
  };
  interfaceText_.show(interfaceTextSize(*defaults_));
  // The stepper is not updated here; the store's fontSize.changed signal brings the new value back
  // through showStoreValues.
  terminalText_.onChange = [this](double size) { store_->setFontSize(size); };

  scrollField_.set_width_chars(4);
  scrollField_.set_max_width_chars(4);
  scrollField_.set_size_request(44, -1);
  scrollField_.set_alignment(Gtk::Align::END);
  accessibleLabel(scrollField_, "Terminal scroll speed");
  // Both Enter and the focus leaving the field commit what was typed.
  scrollField_.signal_activate().connect([this] { commitScrollSpeed(); });
  auto focus = Gtk::EventControllerFocus::create();
  focusLeft_ = focus->signal_leave().connect([this] { commitScrollSpeed(); });
  scrollField_.add_controller(focus);
  scrollStepper_.onChange = [this](double speed) { storeScrollSpeed(speed); };
  scrollStepper_.label().set_visible(false);
  accessibleLabel(scrollStepper_, "Terminal scroll speed");
  scrollRow_.append(scrollField_);
  scrollRow_.append(times_);
  scrollRow_.append(scrollStepper_);

  section({&interfaceText_, &terminalText_, &labelledRow("Terminal scroll speed", scrollRow_)}, sizesFooter());
}

void SettingsView::buildLinks() {
  const Setting<bool>& links = Settings::keys().showMergeRequestInList;
  // Read once at build time; a change made to this setting elsewhere is not shown while the window
  // is open.
  links_.set_active(defaults_->get(links));
  links_.property_active().signal_changed().connect([this, &links] { defaults_->set(links, links_.get_active()); });
  section({&labelledRow("Show each session's merge request and artifact in the session list", links_)}, linksFooter);
}

void SettingsView::buildIdle() {
  std::vector<Glib::ustring> titles;
  for (int hours : idleHourChoices) titles.emplace_back(idleChoiceTitle(hours));
  idle_.set_model(Gtk::StringList::create(titles));
  const Setting<std::int64_t>& hours = Settings::keys().disconnectIdleHours;
  const std::int64_t stored = defaults_->get(hours);
  const auto found = std::find(idleHourChoices.begin(), idleHourChoices.end(), stored);
  // A stored hour count that is not one of the choices leaves nothing selected rather than picking
  // a near one. The handler below ignores positions out of range, so an unselected drop-down never
  // writes.
  idle_.set_selected(found == idleHourChoices.end() ? GTK_INVALID_LIST_POSITION
                                                    : static_cast<guint>(found - idleHourChoices.begin()));
  idle_.property_selected().signal_changed().connect([this, &hours] {
    const guint chosen = idle_.get_selected();
    if (chosen < idleHourChoices.size()) defaults_->set(hours, idleHourChoices[chosen]);
  });
  section({&labelledRow("Disconnect idle Claude sessions", idle_)}, idleFooter);
}

void SettingsView::buildUpdates() {
  const Settings& keys = Settings::keys();
  updates_.set_active(defaults_->get(keys.checkForUpdates));
  updates_.property_active().signal_changed().connect(
      [this, &keys] { defaults_->set(keys.checkForUpdates, updates_.get_active()); });

  feed_.set_text(defaults_->get(keys.updateFeedURL));
  feed_.set_placeholder_text(std::string(feedPlaceholder));
  feed_.set_size_request(260, -1);
  accessibleLabel(feed_, "Update feed");
  // The address is stored on every keystroke, not only on Enter; Enter also runs the check action.
  feed_.signal_changed().connect([this, &keys] { defaults_->set(keys.updateFeedURL, std::string(feed_.get_text())); });
  feed_.signal_activate().connect([this] {
    if (updateActions_.check) updateActions_.check();
  });
  checkNow_.signal_clicked().connect([this] {
    if (updateActions_.checkManually) updateActions_.checkManually();
  });
  checking_.append(checkingSpinner_);
  checkingText_.add_css_class("dim-label");
  checking_.append(checkingText_);
  checkRow_.append(checkNow_);
  checkRow_.append(checking_);
  showCheckState();
  section({&labelledRow("Check for updates automatically", updates_), &labelledRow("Update feed", feed_), &checkRow_},
          updatesFooter);
}

void SettingsView::showCheckState() {
  // A check waits for the download it starts, which can take minutes.
  const bool running = updateActions_.checking && updateActions_.checking();
  checkNow_.set_sensitive(!running);
  checking_.set_visible(running);
  checkingSpinner_.set_spinning(running);
}

void SettingsView::showStoreValues() {
  terminalText_.show(*store_->fontSize);
  scrollStepper_.show(*store_->scrollSpeed);
  // Formatted for locale_, the same locale commitScrollSpeed parses with, so the text shown can be
  // committed again unchanged.
  scrollField_.set_text(LocalNumber::format(*store_->scrollSpeed, locale_));
}

void SettingsView::commitScrollSpeed() {
  // Text that does not parse stores nothing, and the field then reverts to the stored value. A
  // typed 15 stores 10, which is shown.
  const std::optional<double> typed = LocalNumber::parse(scrollField_.get_text(), locale_);
  if (typed) storeScrollSpeed(*typed);
  // Shown again either way: the stored value, limited or kept.
  showStoreValues();
}

// Values outside the range are pulled in, so 0.2 becomes 1 and 12 becomes 10; values inside pass
// unchanged, for example 2.5.
void SettingsView::storeScrollSpeed(double speed) { store_->setScrollSpeed(std::clamp(speed, speedMin, speedMax)); }
