#pragma once
// A popover menu that a widget opens on demand, one at a time: made from a
// menu model with its actions on the popover itself, so the actions go with
// the menu. The item chosen runs once the menu is gone, on a later turn and
// outside the popover's signals, so a question it asks or a widget it
// rebuilds never opens or goes under the menu. A closed menu is let go on
// that turn too, so it does not stay parented to its anchor.
//
// Owner: the widget that opens the menu, which outlives it. Main thread.

#include <giomm/menumodel.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/popovermenu.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ContextMenu : public sigc::trackable {
 public:
  ContextMenu() = default;
  ~ContextMenu();
  ContextMenu(const ContextMenu&) = delete;
  ContextMenu& operator=(const ContextMenu&) = delete;

  /// Closes the menu open now, if any, and makes one of `model` on
  /// `anchor`, without an arrow, its items' actions in `actions` under
  /// `prefix`. The caller places it and pops it up.
  Gtk::PopoverMenu& open(const Glib::RefPtr<Gio::MenuModel>& model, Gtk::Widget& anchor, const std::string& prefix,
                         const Glib::RefPtr<Gio::SimpleActionGroup>& actions);
  /// Keeps `work` to run once the open menu is gone, and closes it.
  void choose(std::function<void()> work);
  /// Lets go of the open menu now; what was chosen in it still runs.
  void close();
  /// Lets go of the open menu now and of what was chosen in it.
  void cancel();
  /// The menu open now, if any.
  Gtk::PopoverMenu* menu() const { return menu_.get(); }

 private:
  std::unique_ptr<Gtk::PopoverMenu> menu_;
  // Each menu keeps its own chosen work and knows itself by its number: a
  // menu closed just before a newer one opened must neither run the newer
  // one's work nor close it when its clean-up comes round.
  std::shared_ptr<std::function<void()>> chosen_;
  std::uint64_t number_ = 0;
};

/// Numbered actions for the items of a menu built at run time: each adds
/// an action of its own to one group and gives the name an item uses.
class MenuActions {
 public:
  /// Actions named `stem` and a number, reached as `prefix`.name.
  MenuActions(std::string prefix, std::string stem);

  /// An action that runs `work`, greyed unless `enabled`.
  std::string add(std::function<void()> work, bool enabled = true);
  /// The same with a tick that shows `on`.
  std::string addToggle(bool on, std::function<void()> work, bool enabled = true);
  const Glib::RefPtr<Gio::SimpleActionGroup>& group() const { return group_; }
  const std::string& prefix() const { return prefix_; }

 private:
  std::string add(Glib::RefPtr<Gio::SimpleAction> action, std::function<void()> work, bool enabled);

  std::string prefix_;
  std::string stem_;
  Glib::RefPtr<Gio::SimpleActionGroup> group_ = Gio::SimpleActionGroup::create();
  int next_ = 0;
};
