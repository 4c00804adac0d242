#include "Views/kit/MenuPopup.h"

#include "base/MainLoopSources.h"

#include <glibmm/main.h>

namespace MenuPopup {

void popUp(Gtk::PopoverMenu& menu) {
  // GTK shows the separators at a higher idle priority than this one, so
  // they are in place when the menu is measured for its window.
  MainLoopSources::idleOnce("MenuPopup: popup", sigc::track_obj([&menu] { menu.popup(); }, menu),
                            Glib::PRIORITY_DEFAULT_IDLE);
}

}  // namespace MenuPopup
