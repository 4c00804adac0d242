#include "Views/list/SessionRowMenu.h"

#include "List/SessionMenu.h"
#include "Views/kit/MenuLabels.h"
#include "Views/kit/MenuPopup.h"
#include "Views/list/SessionRowWidget.h"

#include <giomm/menu.h>
#include <gtkmm/gestureclick.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// How far in from the row's left edge a menu opened by a key points.
constexpr double keyMenuIndent = 24;

/// Turns the menu description into a menu model, its actions into `actions`;
/// choosing one hands its work to `menu`, which runs it once it is gone.
Glib::RefPtr<Gio::Menu> buildMenu(const std::vector<MenuEntry>& entries, MenuActions& actions, ContextMenu& menu) {
  auto root = Gio::Menu::create();
  auto section = Gio::Menu::create();
  for (const MenuEntry& entry : entries) {
    if (entry.kind == MenuEntry::Kind::divider) {
      root->append_section(section);
      section = Gio::Menu::create();
      continue;
    }
    if (entry.kind == MenuEntry::Kind::submenu) {
      section->append_submenu(MenuLabels::verbatim(entry.title), buildMenu(entry.entries, actions, menu));
      continue;
    }
    std::function<void()> choose;
    if (entry.action) {
      choose = [&menu, on = entry.on, work = entry.action] { menu.choose([work, on] { work(!on); }); };
    }
    const std::string action = entry.kind == MenuEntry::Kind::toggle
                                   ? actions.addToggle(entry.on, std::move(choose), entry.enabled)
                                   : actions.add(std::move(choose), entry.enabled);
    section->append(MenuLabels::verbatim(entry.title), action);
  }
  root->append_section(section);
  return root;
}

}  // namespace

SessionRowMenu::SessionRowMenu(SessionListBox& list, SessionListModel& model) : list_(list), model_(model) {
  auto rightClick = Gtk::GestureClick::create();
  rightClick->set_button(GDK_BUTTON_SECONDARY);
  rightClick->signal_pressed().connect([this, gesture = rightClick.get()](int, double x, double y) {
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    openAt(x, y);
  });
  list_.add_controller(rightClick);
}

void SessionRowMenu::openAt(double x, double y) {
  Gtk::ListBoxRow* hit = list_.get_row_at_y(static_cast<int>(y));
  auto* row = dynamic_cast<SessionRowWidget*>(hit);
  if (!row) return;
  const Uuid id = row->id();
  const std::vector<MenuEntry> entries = SessionMenu::build(model_, model_.clickedIds(id));
  if (entries.empty()) return;
  // The app's menu tracker sees the popover open and close and tells the
  // store; the list only holds the chosen action until the menu is gone.
  MenuActions actions("row", "e");
  Gtk::PopoverMenu& shown = menu_.open(buildMenu(entries, actions, menu_), list_, actions.prefix(), actions.group());
  shown.set_halign(Gtk::Align::START);
  shown.set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
  MenuPopup::popUp(shown);
}

bool SessionRowMenu::openFor(Gtk::Widget& row) {
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(row.gobj(), GTK_WIDGET(list_.gobj()), &bounds) || bounds.size.height <= 0)
    return false;
  // Where a right-click on the row's title would be.
  openAt(bounds.origin.x + keyMenuIndent, bounds.origin.y + bounds.size.height / 2);
  return openMenu() != nullptr;
}
