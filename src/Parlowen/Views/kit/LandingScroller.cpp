#include "Views/kit/LandingScroller.h"

#include <gtk/gtk.h>

namespace {

// GTK's scrolled window's own way of taking the focus from the keys.
gboolean (*scrolledFocus)(GtkWidget*, GtkDirectionType) = nullptr;

// The keys move the focus through a widget's focus handler, which gtkmm
// does not expose; a grab in code (a closed menu giving the focus back)
// does not pass here, so it neither lands on an item nor scrolls to one.
gboolean focusFromKeys(GtkWidget* widget, GtkDirectionType direction) {
  auto* self = dynamic_cast<LandingScroller*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(widget)));
  const bool entering = gtk_widget_get_focus_child(widget) == nullptr && !gtk_widget_is_focus(widget);
  const bool tab = direction == GTK_DIR_TAB_FORWARD || direction == GTK_DIR_TAB_BACKWARD;
  if (self != nullptr && entering && tab && self->landing && self->landing()) return TRUE;
  return scrolledFocus(widget, direction);
}

void classInit(void* theClass, void*) {
  GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(theClass);
  if (scrolledFocus == nullptr) scrolledFocus = widgetClass->focus;
  widgetClass->focus = focusFromKeys;
}

}  // namespace

LandingScroller::LandingScroller() : Glib::ObjectBase("LandingScroller"), Glib::ExtraClassInit(classInit) {}
