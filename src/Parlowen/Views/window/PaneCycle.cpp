#include "Views/window/PaneCycle.h"

#include <gtk/gtk.h>

namespace {

const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                       Gdk::ModifierType::SUPER_MASK;

bool isTab(guint key) { return key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab; }

bool holds(Gtk::Widget& root, const Gtk::Widget* widget) {
  return widget != nullptr && (widget == &root || widget->is_ancestor(root));
}

}  // namespace

PaneCycle::PaneCycle(std::vector<Pane> panes, std::function<Gtk::Widget*()> terminal)
    : panes_(std::move(panes)), terminal_(std::move(terminal)) {}

PaneCycle::~PaneCycle() { detach(); }

void PaneCycle::attach(Gtk::Window& window) {
  if (window_ == &window) return;
  detach();
  window_ = &window;
  // In the capture phase: the terminal would take F6 and Ctrl+Tab itself.
  keys_ = Gtk::EventControllerKey::create();
  keys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys_->signal_key_pressed().connect([this](guint key, guint, Gdk::ModifierType state) { return onKey(key, state); },
                                      false);
  window.add_controller(keys_);
  // In the bubble phase: an open menu, a field or a list that uses Escape
  // takes it first.
  escape_ = Gtk::EventControllerKey::create();
  escape_->signal_key_pressed().connect(
      [this](guint key, guint, Gdk::ModifierType state) {
        return key == GDK_KEY_Escape && (state & modifiers) == Gdk::ModifierType{} && onEscape();
      },
      false);
  window.add_controller(escape_);
}

void PaneCycle::detach() {
  if (window_ != nullptr) {
    if (keys_) window_->remove_controller(keys_);
    if (escape_) window_->remove_controller(escape_);
  }
  keys_.reset();
  escape_.reset();
  window_ = nullptr;
}

bool PaneCycle::onKey(guint key, Gdk::ModifierType state) {
  const auto held = state & modifiers;
  const bool shift = (held & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
  if (key == GDK_KEY_F6 && (held & ~Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType{}) {
    if (beforeMove) beforeMove();
    move(!shift);
    return true;
  }
  const bool control = (held & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
  Gtk::Widget* terminal = terminal_ ? terminal_() : nullptr;
  if (!isTab(key) || !control || terminal == nullptr || window_->get_focus() != terminal) return false;
  if (beforeMove) beforeMove();
  return move(!shift);
}

bool PaneCycle::onEscape() {
  Gtk::Widget* terminal = terminal_ ? terminal_() : nullptr;
  if (terminal == nullptr || !terminal->get_mapped() || window_->get_focus() == terminal) return false;
  return terminal->grab_focus();
}

bool PaneCycle::move(bool forward) {
  if (window_ == nullptr || panes_.empty()) return false;
  const int count = static_cast<int>(panes_.size());
  const int from = focusedPane();
  // From outside every pane, forward starts at the first and back at the last.
  int index = from >= 0 ? from : (forward ? -1 : count);
  for (int step = 0; step < count; ++step) {
    index = ((forward ? index + 1 : index - 1) % count + count) % count;
    if (index == from) break;
    if (enter(panes_[static_cast<std::size_t>(index)])) {
      // As for Tab: a ring shows where the keys went.
      window_->set_focus_visible(true);
      return true;
    }
  }
  return false;
}

int PaneCycle::focusedPane() const {
  const Gtk::Widget* focus = window_->get_focus();
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    Gtk::Widget* root = panes_[i].root ? panes_[i].root() : nullptr;
    if (root != nullptr && holds(*root, focus)) return static_cast<int>(i);
  }
  return -1;
}

bool PaneCycle::enter(const Pane& pane) {
  Gtk::Widget* root = pane.root ? pane.root() : nullptr;
  if (root == nullptr || !root->get_mapped() || !root->is_sensitive()) return false;
  // The window's focus is outside the pane: its first control takes it.
  // Some containers say they took the focus when nothing in them could:
  // only the focus found inside counts.
  if (pane.focus ? !pane.focus() : !root->child_focus(Gtk::DirectionType::TAB_FORWARD)) return false;
  return holds(*root, window_->get_focus());
}
