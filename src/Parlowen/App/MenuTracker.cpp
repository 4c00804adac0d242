#include "App/MenuTracker.h"

MenuTracker::MenuTracker(std::function<void(bool open)> onChange)
    : onChange_(std::move(onChange)), menus_(GTK_TYPE_POPOVER_MENU, [this](GtkWidget*, bool shown) {
        // Told only when the first menu opened or the last one closed.
        const bool changed = shown ? menus_.shown().size() == 1 : menus_.shown().empty();
        if (changed && onChange_) onChange_(shown);
      }) {}
