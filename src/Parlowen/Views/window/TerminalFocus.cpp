#include "Views/window/TerminalFocus.h"

#include "Views/window/NavigationKeys.h"
#include "base/MainLoopSources.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <utility>

namespace {

// Where typing edits text: the keys belong there.
bool isText(GtkWidget* widget) {
  return GTK_IS_EDITABLE(widget) || GTK_IS_TEXT_VIEW(widget) ||
         (GTK_IS_LABEL(widget) && gtk_label_get_selectable(GTK_LABEL(widget)));
}

// A pane or any other widget that only holds others: focused only by
// accident (its focused child went away), never a place for the keys.
bool isContainer(GtkWidget* widget) {
  return GTK_IS_PANED(widget) || GTK_IS_WINDOW(widget) || GTK_IS_BOX(widget) || GTK_IS_SCROLLED_WINDOW(widget) ||
         GTK_IS_VIEWPORT(widget) || !gtk_widget_get_focusable(widget);
}

guint surfaceEventSignal() {
  static const guint signal = [] {
    gpointer surfaces = g_type_class_ref(GDK_TYPE_SURFACE);
    const guint found = g_signal_lookup("event", GDK_TYPE_SURFACE);
    g_type_class_unref(surfaces);
    return found;
  }();
  return signal;
}

}  // namespace

TerminalFocus::TerminalFocus(Parts parts)
    : parts_(std::move(parts)),
      popovers_(GTK_TYPE_POPOVER, [this](GtkWidget* popover, bool shown) { popoverChanged(popover, shown); }) {}

TerminalFocus::~TerminalFocus() { detach(); }

void TerminalFocus::attach(Gtk::Window& window) {
  if (window_ == &window) return;
  detach();
  window_ = &window;
  events_ = Gtk::EventControllerLegacy::create();
  events_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  events_->signal_event().connect(sigc::mem_fun(*this, &TerminalFocus::onEvent), false);
  window.add_controller(events_);
  surfaceHook_ = g_signal_add_emission_hook(surfaceEventSignal(), 0, onSurfaceEvent, this, nullptr);
  focusChanged_ = window.property_focus_widget().signal_changed().connect([this] { focusMoved(); });
  activeChanged_ = window.property_is_active().signal_changed().connect([this] { activeChanged(); });
}

void TerminalFocus::detach() {
  if (window_ != nullptr && events_) window_->remove_controller(events_);
  if (surfaceHook_ != 0) g_signal_remove_emission_hook(surfaceEventSignal(), surfaceHook_);
  surfaceHook_ = 0;
  events_.reset();
  focusChanged_.disconnect();
  activeChanged_.disconnect();
  check_.disconnect();
  window_ = nullptr;
}

bool TerminalFocus::onEvent(const Glib::RefPtr<const Gdk::Event>& event) {
  switch (event->get_event_type()) {
    case Gdk::Event::Type::KEY_PRESS:
      if (isStrayRepeat(*event)) {
        checkLater();
        return true;
      }
      if (!popoverOpen()) menuClosed_ = false;
      beginInput(NavigationKeys::movesFocus(event->get_keyval()) ? Cause::navigationKey : Cause::otherKey);
      return false;
    case Gdk::Event::Type::BUTTON_PRESS:
    case Gdk::Event::Type::TOUCH_BEGIN: {
      // A click moves the keys: to text or the changes it lands on, which
      // note themselves as they take the focus, or else to the terminal.
      // One that closes a menu leaves them where the menu found them.
      if (!popoverOpen()) {
        menuClosed_ = false;
        resting_.reset();
      }
      beginInput(Cause::pointer);
      pointerDown_ = true;
      double x = 0, y = 0;
      // Where the press lands decides whether the user went into the changes.
      if (window_ != nullptr && event->get_position(x, y)) {
        if (Gtk::Widget* target = window_->pick(x, y)) inChanges_ = inChanges(*target);
      }
      break;
    }
    case Gdk::Event::Type::BUTTON_RELEASE:
    case Gdk::Event::Type::TOUCH_END:
      beginInput(Cause::pointer);
      pointerDown_ = false;
      // A click ends here: wherever it left the focus, only text and the
      // changes the user went into keep it.
      afterClose_ = true;
      checkLater();
      return false;
    default:
      return false;
  }
  return false;
}

// Every event of every surface passes here before GTK hands it out; this
// window's key releases end the keys held. A release GTK then drops (its
// target went off screen after the press) would otherwise leave its key held
// for ever, and the key's next press, with the focus elsewhere, would be
// taken for a repeat and dropped too: the first "t" typed after a quick
// Shift+Ctrl+T.
gboolean TerminalFocus::onSurfaceEvent(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
  auto* focus = static_cast<TerminalFocus*>(self);
  if (count < 2 || focus->window_ == nullptr) return TRUE;
  auto* event = static_cast<GdkEvent*>(g_value_get_pointer(&values[1]));
  if (event == nullptr || gdk_event_get_event_type(event) != GDK_KEY_RELEASE) return TRUE;
  if (gdk_event_get_surface(event) != gtk_native_get_surface(GTK_NATIVE(focus->window_->gobj()))) return TRUE;
  focus->keysDown_.erase(gdk_key_event_get_keycode(event));
  return TRUE;
}

void TerminalFocus::keyboardMove() { beginInput(Cause::navigationKey); }

void TerminalFocus::beginInput(Cause cause) {
  input_ = cause;
  afterClose_ = false;
  // The input is handled on this turn; what moves the focus later is the
  // app's own doing.
  inputDone_ = MainLoopSources::idle(
      "TerminalFocus: input done",
      [this] {
        input_.reset();
        return false;
      },
      Glib::PRIORITY_HIGH);
}

bool TerminalFocus::isStrayRepeat(const Gdk::Event& event) {
  // A held key repeats as presses with no release between them. The first
  // press may have done something that moved the focus (Space on a button
  // that makes way for its counterpart): its repeats belong to what took
  // that press, and must not type into, or press, whatever has the focus
  // now. The keyboard's own moves (a held Tab or arrow) repeat as they are.
  Gtk::Widget* focus = window_ != nullptr ? window_->get_focus() : nullptr;
  const guint code = event.get_keycode();
  const auto held = keysDown_.find(code);
  if (held == keysDown_.end() || NavigationKeys::movesFocus(event.get_keyval())) {
    keysDown_[code] = focus;
    return false;
  }
  return held->second != focus;
}

void TerminalFocus::focusMoved() {
  cause_ = input_.value_or(Cause::code);
  noteResting();
  checkLater();
}

void TerminalFocus::noteResting() {
  Gtk::Widget* focus = window_ != nullptr ? window_->get_focus() : nullptr;
  if (focus == nullptr || popoverOpen()) return;
  // The focus passes through a menu's own widgets (a menu bar's item, a
  // popover being shown) on its way into the menu.
  if (gtk_widget_get_ancestor(focus->gobj(), GTK_TYPE_POPOVER) != nullptr ||
      gtk_widget_get_ancestor(focus->gobj(), GTK_TYPE_POPOVER_MENU_BAR) != nullptr)
    return;
  if (focus == (parts_.terminal ? parts_.terminal() : nullptr)) {
    resting_.reset();
  } else if (mayHold(focus)) {
    resting_.reset(GTK_WIDGET(g_object_ref(focus->gobj())));
  }
}

Gtk::Widget* TerminalFocus::restingBeforeMenu() const {
  if (!resting_ || window_ == nullptr) return nullptr;
  // A row let go or a pane hidden while the menu was open.
  if (gtk_widget_get_root(resting_.get()) != GTK_ROOT(window_->gobj()) || !gtk_widget_get_mapped(resting_.get()))
    return nullptr;
  return Glib::wrap(resting_.get());
}

void TerminalFocus::activeChanged() {
  // A press whose release went to another window (a dialog it opened) ends here.
  pointerDown_ = false;
  keysDown_.clear();
  if (window_ == nullptr || !window_->is_active()) return;
  // Back from a sheet, a dialog or another window: the focus left behind
  // is not a place the user chose just now.
  afterClose_ = true;
  checkLater();
}

void TerminalFocus::popoverChanged(GtkWidget* popover, bool shown) {
  if (shown || window_ == nullptr) return;
  // Another window's popover is none of this window's business; a finalized
  // one (null) may have been this window's.
  if (popover != nullptr) {
    GtkRoot* root = gtk_widget_get_root(popover);
    if (root != nullptr && root != GTK_ROOT(window_->gobj())) return;
  }
  afterClose_ = true;
  menuClosed_ = true;
  checkLater();
}

void TerminalFocus::checkLater() {
  if (check_.connected()) return;
  check_ = MainLoopSources::idle("TerminalFocus: check", [this] {
    check();
    return false;
  });
}

bool TerminalFocus::focusMayStay() const {
  if (window_ == nullptr || pointerDown_) return true;
  Gtk::Widget* terminal = parts_.terminal ? parts_.terminal() : nullptr;
  if (terminal == nullptr || !terminal->get_mapped()) return true;
  // A popover or menu is in charge of the keys while it is open.
  if (popoverOpen()) return true;
  return mayHold(window_->get_focus());
}

bool TerminalFocus::mayHold(Gtk::Widget* focus) const {
  Gtk::Widget* terminal = parts_.terminal ? parts_.terminal() : nullptr;
  if (focus == terminal) return true;
  if (focus != nullptr && isText(focus->gobj())) return true;
  if (inChanges_ && (focus == nullptr || inChanges(*focus))) return true;
  if (focus == nullptr || isContainer(focus->gobj())) return false;
  // A control keeps it when the keyboard went there, or the app's code.
  return !afterClose_ && (cause_ == Cause::navigationKey || cause_ == Cause::code);
}

bool TerminalFocus::keyboardPlaced() const {
  Gtk::Widget* focus = window_ != nullptr ? window_->get_focus() : nullptr;
  Gtk::Widget* terminal = parts_.terminal ? parts_.terminal() : nullptr;
  return focus != nullptr && focus != terminal && !isContainer(focus->gobj()) && !afterClose_ &&
         cause_ == Cause::navigationKey;
}

void TerminalFocus::check() {
  if (focusMayStay()) return;
  Gtk::Widget* terminal = parts_.terminal ? parts_.terminal() : nullptr;
  if (std::exchange(menuClosed_, false)) {
    Gtk::Widget* resting = restingBeforeMenu();
    if (resting != nullptr && resting != terminal && resting->grab_focus()) {
      // Where the keys were is where the user left them: they stay.
      afterClose_ = false;
      cause_ = Cause::code;
      return;
    }
  }
  if (terminal != nullptr) terminal->grab_focus();
}

bool TerminalFocus::popoverOpen() const {
  for (GtkWidget* popover : popovers_.shown()) {
    if (gtk_widget_get_root(popover) == GTK_ROOT(window_->gobj())) return true;
  }
  return false;
}

bool TerminalFocus::inChanges(const Gtk::Widget& widget) const {
  Gtk::Widget* changes = parts_.changesBeside ? parts_.changesBeside() : nullptr;
  return changes != nullptr && (&widget == changes || widget.is_ancestor(*changes));
}
