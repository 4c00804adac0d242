#include "Views/terminal/TerminalView.h"

#include "Model/BracketedPaste.h"
#include "Model/MouseReport.h"
#include "Model/Shortcuts.h"
#include "Store/Settings.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/Appearances.h"
#include "Views/kit/MenuPopup.h"
#include "Views/kit/PointFont.h"

#include <giomm/appinfo.h>
#include <giomm/menu.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/root.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>
#include "Views/terminal/VteFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr long scrollbackLines = 1000;
constexpr double smallestFontSize = 9;
constexpr double largestFontSize = 28;
constexpr double largestScrollSpeed = 10;
constexpr double smallestScrollSensitivity = 0.05;
constexpr int largestGrid = 4096;

// Asked after a replay: VTE answers DECRQM for a private mode it does not
// know with "0", and answers in the order it parses, so once this answer
// comes back every reply to the replay has come before it. CAN first ends a
// sequence or string the replay may have left open, so the query is parsed
// as one.
constexpr std::string_view replayQuery = "\x18\x1b[?61347$p";
constexpr std::string_view replayAnswer = "\x1b[?61347;";

constexpr unsigned pcre2Multiline = 0x00000400u;
// Links in plain text: http(s) up to a blank, quote or bracket, without the
// punctuation that usually ends a sentence.
constexpr const char* plainLinkPattern = R"(https?://[^\s<>"'(){}\[\]]*[^\s<>"'(){}\[\].,;:!?])";

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

TerminalSize clampedGrid(TerminalSize size) {
  return {std::clamp(size.cols, 1, largestGrid), std::clamp(size.rows, 1, largestGrid)};
}

bool held(Gdk::ModifierType state, Gdk::ModifierType modifier) { return (state & modifier) == modifier; }

bool isWebLink(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

struct Accelerator {
  unsigned keyval = 0;
  Gdk::ModifierType modifiers{};
};

std::vector<Accelerator> acceleratorsOf(Command command) {
  std::vector<Accelerator> result;
  for (const std::string_view text : Shortcuts::of(command).accelerators) {
    guint keyval = 0;
    GdkModifierType modifiers{};
    if (gtk_accelerator_parse(std::string(text).c_str(), &keyval, &modifiers)) {
      result.push_back({gdk_keyval_to_lower(keyval), static_cast<Gdk::ModifierType>(modifiers)});
    }
  }
  return result;
}

bool matches(Command command, unsigned keyval, Gdk::ModifierType state) {
  static const std::vector<Accelerator> copyKeys = acceleratorsOf(Command::copy);
  static const std::vector<Accelerator> pasteKeys = acceleratorsOf(Command::paste);
  const auto& keys = command == Command::copy ? copyKeys : pasteKeys;
  const auto relevant = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::ALT_MASK |
                        Gdk::ModifierType::SUPER_MASK;
  const auto held = state & relevant;
  const unsigned lower = gdk_keyval_to_lower(keyval);
  return std::any_of(keys.begin(), keys.end(),
                     [&](const Accelerator& key) { return key.keyval == lower && key.modifiers == held; });
}

bool logsWheel() {
  static const bool logs = [] {
    const char* value = std::getenv("PARLOWEN_WHEEL_LOG");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return logs;
}

// Newlines as the Return key sends them, as terminals paste.
std::string asTyped(std::string text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i] == '\n' ? '\r' : text[i];
  }
  return result;
}

constexpr std::size_t utf8Longest = 4;

/// Whether `tail`, the end of the bytes fed, ends on a whole character.
bool endsCharacter(std::string_view tail) {
  std::size_t following = 0;
  for (auto it = tail.rbegin(); it != tail.rend(); ++it, ++following) {
    const auto byte = static_cast<unsigned char>(*it);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return following + 1 >= length;
  }
  return true;
}

}  // namespace

TerminalView::TerminalView(TerminalSize grid, double fontSize) : Glib::ObjectBase("TerminalView"), Gtk::Widget() {
  set_hexpand(true);
  set_vexpand(true);
  set_focusable(false);
  if (const std::string& why = VteFunctions::failure(); !why.empty()) {
    showUnavailable(why);
    setFontSize(fontSize);
    resize(grid);
    return;
  }
  terminal_ = reinterpret_cast<VteTerminal*>(VteFunctions::get().vte_terminal_new());
  terminalWidget_ = Glib::wrap(GTK_WIDGET(terminal_));
  gtk_widget_set_parent(GTK_WIDGET(terminal_), gobj());
  terminalWidget_->set_hexpand(true);
  terminalWidget_->set_vexpand(true);

  VteFunctions::get().vte_terminal_set_scrollback_lines(terminal_, scrollbackLines);
  VteFunctions::get().vte_terminal_set_mouse_autohide(terminal_, TRUE);
  g_signal_connect(terminal_, "commit", G_CALLBACK(onCommit), this);
  g_signal_connect(terminal_, "map", G_CALLBACK(onMap), this);
  onOpenLink = [](const std::string& uri) {
    try {
      Gio::AppInfo::launch_default_for_uri(uri);
    } catch (const Glib::Error&) {
      // No browser: the click does nothing, as a link without one would.
    }
  };
  setFontSize(fontSize);
  resize(grid);
  grid_ = size();
  applyColours();
  appearanceConnection_ = Appearances::signalChanged().connect([this] { applyColours(); });
  installKeys();
  installWheel();
  installLinks();
  installMenu();
  installMiddlePaste();
}

// Without VTE the view holds what it shows instead; it takes nothing in
// and keeps the grid and font size it is given, which the store reads back.
void TerminalView::showUnavailable(const std::string& why) {
  unavailable_ = std::make_unique<TerminalUnavailable>(why);
  unavailable_->set_parent(*this);
  terminalWidget_ = &unavailable_->reason();
}

TerminalView::~TerminalView() {
  detach();
  if (unavailable_) {
    unavailable_->unparent();
    return;
  }
  g_signal_handlers_disconnect_by_data(terminal_, this);
  gtk_widget_unparent(GTK_WIDGET(terminal_));
}

void TerminalView::feed(std::string_view bytes) {
  modes_.feed(bytes);
  fedTail_.append(bytes.substr(bytes.size() - std::min(bytes.size(), utf8Longest)));
  fedTail_.erase(0, fedTail_.size() - std::min(fedTail_.size(), utf8Longest));
  if (terminal_ == nullptr) return;
  VteFunctions::get().vte_terminal_feed(terminal_, bytes.data(), static_cast<gssize>(bytes.size()));
}

// VTE takes in fed bytes on a timer it stops when the terminal leaves the
// window and starts only on the next feed, so bytes still waiting when a
// view moves to another container stayed unshown until the program wrote
// again. A NUL, which terminals ignore, starts the timer; not in the middle
// of a character, which it would break.
void TerminalView::onMap(GtkWidget*, gpointer self) {
  auto* view = static_cast<TerminalView*>(self);
  if (!endsCharacter(view->fedTail_)) return;
  VteFunctions::get().vte_terminal_feed(view->terminal_, "", 1);
}

void TerminalView::feedReplay(std::string_view bytes) {
  feed(bytes);
  feed(replayQuery);
  ++pendingReplayAnswers_;
}

void TerminalView::reset() {
  feed(
      "\x1b"
      "c");
}

void TerminalView::resize(TerminalSize size) {
  if (terminal_ == nullptr) {
    grid_ = clampedGrid(size);
    return;
  }
  const TerminalSize clamped = clampedGrid(size);
  VteFunctions::get().vte_terminal_set_size(terminal_, clamped.cols, clamped.rows);
  checkGrid();
}

TerminalSize TerminalView::size() const {
  if (terminal_ == nullptr) return grid_;
  return {static_cast<int>(VteFunctions::get().vte_terminal_get_column_count(terminal_)),
          static_cast<int>(VteFunctions::get().vte_terminal_get_row_count(terminal_))};
}

bool TerminalView::inWindow() const { return get_root() != nullptr; }

void TerminalView::paste(std::string_view text, bool bracketed) {
  if (!onSend) return;
  send(BracketedPaste::wrap(text, bracketed));
}

void TerminalView::setFontSize(double points) {
  fontSize_ =
      std::clamp(finiteOr(points, Settings::keys().terminalFontSize.fallback()), smallestFontSize, largestFontSize);
  if (terminal_ == nullptr) return;
  VteFunctions::get().vte_terminal_set_font(terminal_, PointFont::monospaced(fontSize_).gobj());
  checkGrid();
}

void TerminalView::setScrollSpeed(double speed) {
  scrollSpeed_ = std::clamp(finiteOr(speed, Settings::keys().terminalScrollSpeed.fallback()), 0.0, largestScrollSpeed);
}

void TerminalView::setScrollSensitivity(double sensitivity) {
  scrollSensitivity_ = std::clamp(finiteOr(sensitivity, 1.0), smallestScrollSensitivity, largestScrollSpeed);
}

void TerminalView::focus() {
  terminalWidget_->grab_focus();
  // A label selects all its text as it takes the focus: the reason shown
  // in a terminal's place, given the focus unasked, is not picked out.
  if (unavailable_) unavailable_->reason().select_region(0, 0);
}

void TerminalView::setAccessibleName(const std::string& name) {
  // The text shown in a terminal's place is read as it is.
  if (name == accessibleName_ || terminal_ == nullptr) return;
  accessibleName_ = name;
  // The VTE widget is the one that takes the keyboard, so the one a screen
  // reader lands on.
  accessibleLabel(*terminalWidget_, name);
}

// Through the parent's own removal where it keeps the child itself.
void TerminalView::detach() {
  Gtk::Widget* parent = get_parent();
  if (parent == nullptr) return;
  if (auto* window = dynamic_cast<Gtk::Window*>(parent)) {
    window->unset_child();
  } else if (auto* box = dynamic_cast<Gtk::Box*>(parent)) {
    box->remove(*this);
  } else {
    unparent();
  }
}

void TerminalView::copy() {
  if (terminal_ != nullptr) VteFunctions::get().vte_terminal_copy_clipboard_format(terminal_, VTE_FORMAT_TEXT);
}

void TerminalView::selectAll() {
  if (terminal_ != nullptr) VteFunctions::get().vte_terminal_select_all(terminal_);
}

// The read may end after the view is gone: the member slot is dropped with it.
// Nothing pastes into a terminal that is not there.
void TerminalView::pasteClipboard() {
  if (terminal_ == nullptr) return;
  get_clipboard()->read_text_async(sigc::mem_fun(*this, &TerminalView::pasteClipboardText));
}

void TerminalView::pasteClipboardText(const Glib::RefPtr<Gio::AsyncResult>& result) {
  try {
    const Glib::ustring text = get_clipboard()->read_text_finish(result);
    if (text.empty()) return;
    if (onInput) onInput();
    paste(asTyped(text), bracketedPaste());
  } catch (const Glib::Error&) {
    // Nothing that reads as text on the clipboard: nothing to paste.
  }
}

Gtk::Widget& TerminalView::shown() const {
  return unavailable_ ? static_cast<Gtk::Widget&>(*unavailable_) : *terminalWidget_;
}

Gtk::SizeRequestMode TerminalView::get_request_mode_vfunc() const { return shown().get_request_mode(); }

void TerminalView::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                 int& minimumBaseline, int& naturalBaseline) const {
  shown().measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

void TerminalView::size_allocate_vfunc(int width, int height, int baseline) {
  shown().size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
  if (Gtk::PopoverMenu* menu = menu_.menu()) menu->present();
  checkGrid();
}

void TerminalView::onCommit(VteTerminal*, const char* text, unsigned size, gpointer self) {
  static_cast<TerminalView*>(self)->commit({text, size});
}

// Everything VTE sends passes here. While replies to a replay are held back,
// all of it is dropped up to and including the answer to the replay's query.
void TerminalView::commit(std::string_view bytes) {
  while (pendingReplayAnswers_ > 0) {
    const std::size_t answer = bytes.find(replayAnswer);
    if (answer == std::string_view::npos) return;
    const std::size_t end = bytes.find("$y", answer);
    if (end == std::string_view::npos) return;
    bytes.remove_prefix(end + 2);
    --pendingReplayAnswers_;
  }
  if (!bytes.empty()) send(bytes);
}

void TerminalView::send(std::string_view bytes) {
  if (replaying() || !onSend) return;
  onSend(bytes);
}

void TerminalView::checkGrid() {
  const TerminalSize now = size();
  if (now == grid_) return;
  grid_ = now;
  if (onResize) onResize(now);
}

void TerminalView::applyColours() {
  GdkRGBA foreground{}, background{};
  switch (Appearances::current()) {
    case Palette::Appearance::light:
      gdk_rgba_parse(&foreground, "#1e1e1e");
      gdk_rgba_parse(&background, "#ffffff");
      break;
    case Palette::Appearance::dark:
      gdk_rgba_parse(&foreground, "#e6e6e6");
      gdk_rgba_parse(&background, "#1e1e1e");
      break;
    case Palette::Appearance::lightHighContrast:
      gdk_rgba_parse(&foreground, "#000000");
      gdk_rgba_parse(&background, "#ffffff");
      break;
    case Palette::Appearance::darkHighContrast:
      gdk_rgba_parse(&foreground, "#ffffff");
      gdk_rgba_parse(&background, "#000000");
      break;
  }
  VteFunctions::get().vte_terminal_set_colors(terminal_, &foreground, &background, nullptr, 0);
}

void TerminalView::installKeys() {
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this, controller = keys.get()](guint keyval, guint, Gdk::ModifierType state) {
        const auto event = controller->get_current_event();
        const bool modifier = event && event->is_modifier();
        return handleKey(keyval, state, modifier);
      },
      false);
  add_controller(keys);
}

bool TerminalView::handleKey(unsigned keyval, Gdk::ModifierType state, bool modifier) {
  if (matches(Command::copy, keyval, state)) {
    copy();
    return true;
  }
  if (!modifier && onInput) onInput();
  if (matches(Command::paste, keyval, state)) {
    pasteClipboard();
    return true;
  }
  return false;
}

void TerminalView::installWheel() {
  scroll_ = Gtk::EventControllerScroll::create();
  scroll_->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
  scroll_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  scroll_->signal_scroll().connect([this](double dx, double dy) { return onScroll(dx, dy); }, false);
  add_controller(scroll_);

  // Scroll events carry no position of their own here: the pointer's last one.
  auto motion = Gtk::EventControllerMotion::create();
  motion->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  auto follow = [this](double x, double y) {
    pointerX_ = x;
    pointerY_ = y;
  };
  motion->signal_enter().connect(follow);
  motion->signal_motion().connect(follow);
  add_controller(motion);
}

bool TerminalView::onScroll(double, double dy) {
  return reportWheel(dy) || keepFromProgram(dy) || scrollScrollback(dy);
}

// The wheel over an agent's full-screen interface that asked for mouse
// reports: wheel-button presses at the pointer's cell, as many as the
// acceleration gives for the lines owed. Alt-scrolling, and Shift-scrolling
// unless the program captures Shift, stays with the terminal.
bool TerminalView::reportWheel(double dy) {
  if (!isAgent_ || modes_.tracking() == MouseTracking::off || dy == 0) return false;
  const auto state = scroll_->get_current_event_state();
  if (held(state, Gdk::ModifierType::ALT_MASK)) return false;
  const TerminalSize grid = size();
  if (grid.rows <= 0 || grid.cols <= 0 || get_width() <= 0 || get_height() <= 0) return false;
  const bool shift = held(state, Gdk::ModifierType::SHIFT_MASK);
  if (shift && !modes_.shiftCapture()) return false;

  const WheelEvent event = currentWheelEvent(dy);
  const WheelGesture::Result result = wheel_.step(event, scrollSpeed_);
  if (logsWheel()) logWheel(dy, event.unit == WheelEvent::Unit::pixels, result.reports, result.lines);
  const auto [column, row] = pointerCell();
  const std::string report =
      MouseReport::wheel(result.up, column, row, {shift, held(state, Gdk::ModifierType::CONTROL_MASK)},
                         modes_.tracking(), modes_.encoding());
  std::string reports;
  for (int i = 0; i < result.reports; ++i) reports += report;
  if (!reports.empty()) send(reports);
  return true;
}

// VTE reports every wheel event over a program that asked for the mouse,
// with Alt or Shift held too. Over an agent those the view does not report
// are the terminal's own: they move the scrollback, if any, and never reach
// the program.
bool TerminalView::keepFromProgram(double dy) {
  if (!isAgent_ || modes_.tracking() == MouseTracking::off || dy == 0) return false;
  moveScrollback(dy);
  return true;
}

// Touchpads scroll in pixels; a wheel's notch is a discrete event, a
// high-resolution wheel's steps are smooth fractions of one.
WheelEvent TerminalView::currentWheelEvent(double dy) const {
  WheelEvent event{dy, WheelEvent::Unit::notch, scroll_->get_current_event_time() / 1000.0, cellHeight()};
  const auto current = scroll_->get_current_event();
  if (scroll_->get_unit() == Gdk::ScrollUnit::SURFACE) {
    event.unit = WheelEvent::Unit::pixels;
  } else if (current && current->get_direction() == Gdk::ScrollDirection::SMOOTH) {
    event.unit = WheelEvent::Unit::wheel;
  }
  return event;
}

// The cell under the pointer as the terminal finds it for its own reports:
// its grid starts inside its padding, so a row's first pixels from the top
// of the widget belong to the row above. The terminal fills the view from
// its corner; places in the padding or past the grid take the nearest cell.
std::pair<int, int> TerminalView::pointerCell() const {
  const TerminalSize grid = size();
  const Gtk::Border padding = terminalWidget_->get_style_context()->get_padding();
  const double cellWidth =
      std::max<double>(1, static_cast<double>(VteFunctions::get().vte_terminal_get_char_width(terminal_)));
  const double column = std::floor((pointerX_ - padding.get_left()) / cellWidth);
  const double row = std::floor((pointerY_ - padding.get_top()) / cellHeight());
  return {static_cast<int>(std::clamp<double>(column, 0, grid.cols - 1)),
          static_cast<int>(std::clamp<double>(row, 0, grid.rows - 1))};
}

double TerminalView::cellHeight() const {
  return std::max<double>(1, static_cast<double>(VteFunctions::get().vte_terminal_get_char_height(terminal_)));
}

// Scrollback on the normal screen at the scroll sensitivity; at 1 VTE
// scrolls itself.
bool TerminalView::scrollScrollback(double dy) {
  if (scrollSensitivity_ == 1.0 || modes_.alternateScreen() || dy == 0) return false;
  const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK;
  if ((scroll_->get_current_event_state() & modifiers) != Gdk::ModifierType{}) return false;
  return moveScrollback(dy);
}

// As VTE scrolls: a tenth of the page a notch, pixels as they come; times the
// scroll sensitivity, with the fractions carried.
bool TerminalView::moveScrollback(double dy) {
  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(terminal_));
  if (adjustment == nullptr) return false;
  const double pageSize = gtk_adjustment_get_page_size(adjustment);
  double lines = dy * std::max(1.0, std::ceil(pageSize / 10.0));
  if (scroll_->get_unit() == Gdk::ScrollUnit::SURFACE) lines = dy / cellHeight();
  scrollbackCarry_ += lines * scrollSensitivity_;
  const double whole = std::trunc(scrollbackCarry_);
  scrollbackCarry_ -= whole;
  if (whole != 0) {
    const double top = gtk_adjustment_get_upper(adjustment) - pageSize;
    const double value = std::clamp(gtk_adjustment_get_value(adjustment) + whole, gtk_adjustment_get_lower(adjustment),
                                    std::max(top, 0.0));
    gtk_adjustment_set_value(adjustment, value);
  }
  return true;
}

void TerminalView::logWheel(double dy, bool precise, int reports, int lines) const {
  g_message("Parlowen wheel: scrollingDeltaY=%g precise=%s speed=%g reports=%d lines=%d owed=%g", dy,
            precise ? "true" : "false", scrollSpeed_, reports, lines, wheel_.owedLines());
}

void TerminalView::installLinks() {
  VteFunctions::get().vte_terminal_set_allow_hyperlink(terminal_, TRUE);
  GError* error = nullptr;
  VteRegex* regex = VteFunctions::get().vte_regex_new_for_match(plainLinkPattern, -1, pcre2Multiline, &error);
  if (regex != nullptr) {
    const int tag = VteFunctions::get().vte_terminal_match_add_regex(terminal_, regex, 0);
    VteFunctions::get().vte_terminal_match_set_cursor_name(terminal_, tag, "pointer");
    VteFunctions::get().vte_regex_unref(regex);
  }
  g_clear_error(&error);

  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_PRIMARY);
  click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  click->signal_pressed().connect([this, gesture = click.get()](int, double x, double y) {
    const auto state = gesture->get_current_event_state();
    if (!held(state, Gdk::ModifierType::CONTROL_MASK)) return;
    const std::string uri = linkAt(x, y);
    if (uri.empty() || !isWebLink(uri)) return;
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    if (onOpenLink) onOpenLink(uri);
  });
  add_controller(click);
}

std::string TerminalView::linkAt(double x, double y) const {
  std::string uri;
  if (char* link = VteFunctions::get().vte_terminal_check_hyperlink_at(terminal_, x, y)) {
    uri = link;
    g_free(link);
    return uri;
  }
  int tag = -1;
  if (char* match = VteFunctions::get().vte_terminal_check_match_at(terminal_, x, y, &tag)) {
    uri = match;
    g_free(match);
  }
  return uri;
}

// A program that asked for the mouse gets the right button, as in other
// terminals; Shift+right-click still opens the menu over it.
void TerminalView::installMenu() {
  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_SECONDARY);
  click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  click->signal_pressed().connect([this, gesture = click.get()](int, double x, double y) {
    const bool shift = held(gesture->get_current_event_state(), Gdk::ModifierType::SHIFT_MASK);
    if (modes_.tracking() != MouseTracking::off && !shift) return;
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    openMenuAt(x, y);
  });
  add_controller(click);
}

// The middle button pastes the selection, unless the program asked for the
// mouse; VTE pastes it, the press is only watched.
void TerminalView::installMiddlePaste() {
  auto middle = Gtk::GestureClick::create();
  middle->set_button(GDK_BUTTON_MIDDLE);
  middle->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  middle->signal_pressed().connect([this](int, double, double) {
    if (modes_.tracking() == MouseTracking::off && onInput) onInput();
  });
  add_controller(middle);
}

void TerminalView::openMenuAt(double x, double y) {
  MenuActions actions("terminal", "edit");
  auto section = Gio::Menu::create();
  auto add = [&](const char* title, Command command, std::function<void()> work, bool enabled) {
    auto item = Gio::MenuItem::create(title, actions.add([this, work] { menu_.choose(work); }, enabled));
    // Shown as the menu bar shows the same command's key.
    item->set_attribute_value(
        "accel", Glib::Variant<Glib::ustring>::create(std::string(Shortcuts::of(command).accelerators.front())));
    section->append_item(item);
  };
  add(
      "Copy", Command::copy, [this] { copy(); }, VteFunctions::get().vte_terminal_get_has_selection(terminal_));
  add(
      "Paste", Command::paste, [this] { pasteClipboard(); }, true);
  add(
      "Select All", Command::selectAll, [this] { selectAll(); }, true);
  auto model = Gio::Menu::create();
  model->append_section(section);
  Gtk::PopoverMenu& shown = menu_.open(model, *this, actions.prefix(), actions.group());
  shown.set_halign(Gtk::Align::START);
  shown.set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
  MenuPopup::popUp(shown);
}
