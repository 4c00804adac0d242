#include "Views/kit/MenuPopup.h"

#include <glibmm/main.h>

namespace MenuPopup {

void popUp(Gtk::PopoverMenu& menu) {
  // GTK shows the separators at a higher idle priority than this one, so
  // they are in place when the menu is measured for its window.
  Glib::signal_idle().connect_once(sigc::track_obj([&menu] { menu.popup(); }, menu), Glib::PRIORITY_DEFAULT_IDLE);
}

}  // namespace MenuPopup
