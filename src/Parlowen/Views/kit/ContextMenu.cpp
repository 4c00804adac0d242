/*
 * ContextMenu owns at most one popover and a shared slot for the work chosen in it. The popover's
 * closed signal schedules an idle, which empties the slot, lets go of the popover if it is still
 * the current one, and then runs the work. MenuActions makes the numbered actions and full names
 * that such a menu's model uses.
 */
#include "Views/kit/ContextMenu.h"

#include "base/MainLoopSources.h"

#include <glibmm/main.h>

ContextMenu::~ContextMenu() { close(); }

Gtk::PopoverMenu& ContextMenu::open(const Glib::RefPtr<Gio::MenuModel>& model, Gtk::Widget& anchor,
                                    const std::string& prefix, const Glib::RefPtr<Gio::SimpleActionGroup>& actions) {
  close();
  const std::uint64_t number = ++number_;
  auto chosen = std::make_shared<std::function<void()>>();
  chosen_ = chosen;
  menu_ = std::make_unique<Gtk::PopoverMenu>(model);
  menu_->insert_action_group(prefix, actions);
  menu_->set_has_arrow(false);
  menu_->set_parent(anchor);
  menu_->signal_closed().connect([this, number, chosen] {
    // sigc::track_obj invalidates the slot once this trackable is destroyed, so a pending idle
    // never touches a dead owner.
    MainLoopSources::idleOnce("ContextMenu: chosen", sigc::track_obj(
                                                         [this, number, chosen] {
                                                           // The work is moved out and the slot cleared, so the
                                                           // work runs at most once.
                                                           std::function<void()> work = std::move(*chosen);
                                                           *chosen = nullptr;
                                                           // A later open() raises number_, so a stale idle
                                                           // leaves the newer menu open.
                                                           if (number == number_) close();
                                                           if (work) work();
                                                         },
                                                         *this));
  });
  return *menu_;
}

void ContextMenu::choose(std::function<void()> work) {
  if (chosen_) *chosen_ = std::move(work);
  if (menu_) menu_->popdown();
}

void ContextMenu::close() {
  if (!menu_) return;
  menu_->popdown();
  menu_->unparent();
  menu_.reset();
}

void ContextMenu::cancel() {
  // The slot is cleared first, so the idle that is still pending finds nothing to run.
  if (chosen_) *chosen_ = nullptr;
  close();
}

MenuActions::MenuActions(std::string prefix, std::string stem) : prefix_(std::move(prefix)), stem_(std::move(stem)) {}

std::string MenuActions::add(std::function<void()> work, bool enabled) {
  const std::string name = stem_ + std::to_string(next_++);
  return add(Gio::SimpleAction::create(name), std::move(work), enabled);
}

std::string MenuActions::addToggle(bool on, std::function<void()> work, bool enabled) {
  const std::string name = stem_ + std::to_string(next_++);
  return add(Gio::SimpleAction::create_bool(name, on), std::move(work), enabled);
}

std::string MenuActions::add(Glib::RefPtr<Gio::SimpleAction> action, std::function<void()> work, bool enabled) {
  action->set_enabled(enabled);
  action->signal_activate().connect([work = std::move(work)](const Glib::VariantBase&) {
    if (work) work();
  });
  group_->add_action(action);
  // This is the full name an item uses: with prefix "row" and stem "act", the first action is
  // "row.act0".
  return prefix_ + "." + action->get_name();
}
