#include "Views/window/TypeAhead.h"

#include "Views/terminal/TerminalView.h"
#include "Views/window/NavigationKeys.h"
#include "base/MainLoopSources.h"

#include <gtk/gtk.h>

#include <utility>

namespace {

// Keys that move the focus or give the window a command of its own: the
// user went elsewhere, and what they typed before was not for the terminal.
// Tab is typed: the user typing a line ahead means it for the shell.
bool movesAway(guint key) {
  if (NavigationKeys::isTab(key)) return false;
  return NavigationKeys::movesFocus(key) || key == GDK_KEY_Escape || key == GDK_KEY_Menu ||
         (key >= GDK_KEY_F1 && key <= GDK_KEY_F35);
}

// What the terminal is sent for the key, as VTE sends it; empty: nothing
// (the key is dropped).
std::string textOf(guint key) {
  switch (key) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return "\r";
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
      return "\t";
    case GDK_KEY_BackSpace:
      return "\x7f";
    default:
      break;
  }
  const gunichar character = gdk_keyval_to_unicode(key);
  if (character == 0 || g_unichar_iscntrl(character)) return {};
  char bytes[6];
  return std::string(bytes, static_cast<std::size_t>(g_unichar_to_utf8(character, bytes)));
}

bool isModifierKey(guint key) {
  switch (key) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
    case GDK_KEY_ISO_Level3_Shift:
    case GDK_KEY_Caps_Lock:
    case GDK_KEY_Num_Lock:
      return true;
    default:
      return false;
  }
}

}  // namespace

TypeAhead::TypeAhead(std::shared_ptr<SessionStore> store, std::function<TerminalView*()> shownView)
    : store_(std::move(store)), shownView_(std::move(shownView)) {
  asked_ = store_->startAsked.connect([this] { begin(); });
  started_ = store_->sessionStarted.connect([this](const Uuid& id) { started(id); });
}

TypeAhead::~TypeAhead() { detach(); }

void TypeAhead::attach(Gtk::Window& window) {
  if (window_ == &window) return;
  detach();
  window_ = &window;
  events_ = Gtk::EventControllerLegacy::create();
  events_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  events_->signal_event().connect(sigc::mem_fun(*this, &TypeAhead::onEvent), false);
  window.add_controller(events_);
  focusChanged_ = window.property_focus_widget().signal_changed().connect([this] { deliverWhenFocused(); });
  activeChanged_ = window.property_is_active().signal_changed().connect([this] { activeChanged(); });
}

void TypeAhead::detach() {
  end();
  if (window_ != nullptr && events_) window_->remove_controller(events_);
  events_.reset();
  focusChanged_.disconnect();
  activeChanged_.disconnect();
  window_ = nullptr;
}

void TypeAhead::begin() {
  if (window_ == nullptr) return;
  // A start asked again on its way (New Session Here handing on to New
  // Session, a second shortcut) holds on with the keys held so far; they go
  // to the session asked for last.
  if (!holding_) held_.clear();
  startedId_.reset();
  holding_ = true;
  timeLimit_ = MainLoopSources::timeout(
      "TypeAhead: time limit",
      [this] {
        end();
        return false;
      },
      static_cast<unsigned>(longest.count()));
}

void TypeAhead::started(const Uuid& id) {
  if (!holding_) return;
  startedId_ = id;
  deliverWhenFocused();
}

void TypeAhead::end() {
  holding_ = false;
  held_.clear();
  startedId_.reset();
  timeLimit_.disconnect();
}

bool TypeAhead::onEvent(const Glib::RefPtr<const Gdk::Event>& event) {
  if (!holding_) return false;
  switch (event->get_event_type()) {
    case Gdk::Event::Type::KEY_PRESS:
      return onKey(*event);
    case Gdk::Event::Type::BUTTON_PRESS:
    case Gdk::Event::Type::TOUCH_BEGIN:
      // The user put the focus somewhere themselves.
      end();
      return false;
    default:
      return false;
  }
}

bool TypeAhead::onKey(const Gdk::Event& event) {
  const guint key = event.get_keyval();
  const auto commandModifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                                Gdk::ModifierType::SUPER_MASK | Gdk::ModifierType::META_MASK;
  if ((event.get_modifier_state() & commandModifiers) != Gdk::ModifierType{} || isModifierKey(key)) return false;
  if (movesAway(key)) {
    end();
    return false;
  }
  held_ += textOf(key);
  // No control may take it meanwhile, text or not.
  return true;
}

void TypeAhead::activeChanged() {
  // A dialog or alert of the start (or anything else) took the keys: what
  // is typed next is for it. A window that becomes active again, as when the
  // dialog a start was asked from closes, holds on.
  if (window_ != nullptr && !window_->is_active()) end();
}

void TypeAhead::deliverWhenFocused() {
  if (!holding_ || !startedId_ || window_ == nullptr) return;
  TerminalView* view = shownView_ ? shownView_() : nullptr;
  if (view == nullptr || window_->get_focus() != &view->terminalWidget()) return;
  // The shown terminal is the started session's.
  if (dynamic_cast<TerminalView*>(store_->terminalView(*startedId_).get()) != view) return;
  const SessionRecord* record = store_->record(*startedId_);
  std::string text = std::exchange(held_, {});
  end();
  if (record == nullptr || record->state == SessionState::exited || text.empty()) return;
  // Sent as typed: the keys were a user's at the keyboard, not a paste.
  view->paste(text, false);
}
