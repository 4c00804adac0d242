#include "Views/list/SessionRowMenu.h"

#include "List/SessionMenu.h"
#include "Views/kit/MenuLabels.h"
#include "Views/kit/MenuPopup.h"
#include "Views/list/SessionRowWidget.h"

#include <giomm/menu.h>
#include <glibmm/main.h>
#include <gtkmm/gestureclick.h>

#include <functional>
#include <string>
#include <vector>

namespace {

/// Turns the menu description into a menu model, its actions into `actions`
/// under "e0", "e1", ...; choosing one hands its work to `choose`.
class MenuBuilder {
 public:
  MenuBuilder(Glib::RefPtr<Gio::SimpleActionGroup> actions, std::function<void(std::function<void()>)> choose)
      : actions_(std::move(actions)), choose_(std::move(choose)) {}

  Glib::RefPtr<Gio::Menu> build(const std::vector<MenuEntry>& entries) {
    auto root = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (const MenuEntry& entry : entries) {
      if (entry.kind == MenuEntry::Kind::divider) {
        root->append_section(section);
        section = Gio::Menu::create();
        continue;
      }
      if (entry.kind == MenuEntry::Kind::submenu) {
        section->append_submenu(MenuLabels::verbatim(entry.title), build(entry.entries));
        continue;
      }
      const std::string name = "e" + std::to_string(next_++);
      auto action = entry.kind == MenuEntry::Kind::toggle ? Gio::SimpleAction::create_bool(name, entry.on)
                                                          : Gio::SimpleAction::create(name);
      action->set_enabled(entry.enabled);
      // The action outlives this builder (a local of the caller): it keeps
      // its own copy of what choosing hands the work to.
      action->signal_activate().connect(
          [choose = choose_, on = entry.on, work = entry.action](const Glib::VariantBase&) {
            if (work) choose([work, on] { work(!on); });
          });
      actions_->add_action(action);
      section->append(MenuLabels::verbatim(entry.title), "row." + name);
    }
    root->append_section(section);
    return root;
  }

 private:
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
  std::function<void(std::function<void()>)> choose_;
  int next_ = 0;
};

}  // namespace

SessionRowMenu::SessionRowMenu(SessionListBox& list, SessionListModel& model) : list_(list), model_(model) {
  auto rightClick = Gtk::GestureClick::create();
  rightClick->set_button(GDK_BUTTON_SECONDARY);
  rightClick->signal_pressed().connect([this, gesture = rightClick.get()](int, double x, double y) {
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    openAt(x, y);
  });
  list_.add_controller(rightClick);

  actions_ = Gio::SimpleActionGroup::create();
  list_.insert_action_group("row", actions_);
}

SessionRowMenu::~SessionRowMenu() {
  if (menu_) menu_->unparent();
}

void SessionRowMenu::openAt(double x, double y) {
  Gtk::ListBoxRow* hit = list_.get_row_at_y(static_cast<int>(y));
  auto* row = dynamic_cast<SessionRowWidget*>(hit);
  if (!row) return;
  const std::vector<MenuEntry> entries = SessionMenu::build(model_, model_.clickedIds(row->id()));
  if (entries.empty()) return;
  close();
  actions_ = Gio::SimpleActionGroup::create();
  list_.insert_action_group("row", actions_);
  // Each menu keeps its own chosen action and knows itself by its number:
  // a menu closed just before a newer one opened must neither run the newer
  // one's action nor close it when its clean-up comes round.
  const std::uint64_t number = ++menuNumber_;
  auto chosen = std::make_shared<std::function<void()>>();
  MenuBuilder builder(actions_, [chosen](std::function<void()> work) { *chosen = std::move(work); });
  menu_ = std::make_unique<Gtk::PopoverMenu>(builder.build(entries));
  menu_->set_parent(list_);
  menu_->set_has_arrow(false);
  menu_->set_halign(Gtk::Align::START);
  menu_->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
  // The app's menu tracker sees the popover open and close and tells the
  // store; the list only holds the chosen action until the menu is gone.
  menu_->signal_closed().connect([this, number, chosen] {
    // The chosen action runs once the menu is gone, outside its signal.
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this, number, chosen] {
          std::function<void()> work = std::move(*chosen);
          *chosen = nullptr;
          if (number == menuNumber_) close();
          if (work) work();
        },
        *this));
  });
  MenuPopup::popUp(*menu_);
}

void SessionRowMenu::close() {
  if (!menu_) return;
  menu_->unparent();
  menu_.reset();
}
