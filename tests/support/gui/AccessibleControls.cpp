#include "AccessibleControls.h"

#include "MainLoop.h"

#include "Views/kit/AccessibleLabel.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string_view>

std::ostream& operator<<(std::ostream& out, const AccessibleControl& control) {
  out << control.role << " \"" << control.name << "\" in \"" << control.window << "\"";
  if (!control.states.empty()) out << " (" << control.states << ")";
  return out;
}

namespace {

struct Reading {
  bool done = false;
  bool succeeded = false;
  std::string printed;
  std::string error;
};

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* reading = static_cast<Reading*>(data);
  char* out = nullptr;
  GError* error = nullptr;
  if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, &error)) {
    reading->succeeded =
        g_subprocess_get_if_exited(G_SUBPROCESS(source)) && g_subprocess_get_exit_status(G_SUBPROCESS(source)) == 0;
    reading->printed = out != nullptr ? out : "";
  } else {
    reading->error = error->message;
    g_error_free(error);
  }
  g_free(out);
  reading->done = true;
}

std::vector<AccessibleControl> readTree(bool every) {
  const std::string program = std::string(PARLOWEN_TEST_SUPPORT_DIR) + "/accessible-controls";
  const std::string pid = std::to_string(::getpid());
  const char* argv[] = {program.c_str(), pid.c_str(), every ? "--all" : nullptr, nullptr};
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (process == nullptr) {
    ADD_FAILURE() << "starting accessible-controls: " << error->message;
    g_error_free(error);
    return {};
  }
  // The reader asks this process for every node: the main loop must run
  // while it reads.
  Reading reading;
  g_subprocess_communicate_utf8_async(process, nullptr, nullptr, onRead, &reading);
  if (!runMainLoopUntil([&] { return reading.done; }, std::chrono::seconds(120))) {
    g_subprocess_force_exit(process);
    runMainLoopUntil([&] { return reading.done; });
    ADD_FAILURE() << "the accessibility tree was not read in time";
  }
  g_object_unref(process);
  EXPECT_TRUE(reading.succeeded) << "accessible-controls failed " << reading.error;
  std::vector<AccessibleControl> controls;
  std::istringstream lines(reading.printed);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    AccessibleControl control;
    std::getline(fields, control.window, '\t');
    std::getline(fields, control.role, '\t');
    std::getline(fields, control.name, '\t');
    std::getline(fields, control.states, '\t');
    controls.push_back(std::move(control));
  }
  return controls;
}

}  // namespace

std::vector<AccessibleControl> accessibleControls() { return readTree(false); }

std::vector<AccessibleControl> accessibleNodes() { return readTree(true); }

bool isPlaceholderName(const std::string& name) {
  static const std::regex typeName("(gtkmm__)?(Gtk|Gdk|Vte|Gsk)[A-Z][A-Za-z0-9_]*|gtkmm__CustomObject_.*");
  return name.find_first_not_of(" \t") == std::string::npos || std::regex_match(name, typeName);
}

namespace {

/// Whether `widget` answers a click of the first (or any) mouse button.
bool takesClicks(GtkWidget* widget) {
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  bool clicked = false;
  for (guint i = 0; !clicked && i < g_list_model_get_n_items(controllers); ++i) {
    auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_GESTURE_CLICK(controller)) {
      const guint button = gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(controller));
      clicked = button == 0 || button == GDK_BUTTON_PRIMARY;
    }
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  return clicked;
}

/// GTK's own widgets that take clicks or the keys to serve their parts
/// (a list's rows, a scroll bar, a pane's handle): they are not controls
/// of their own.
bool isFrame(GtkWidget* widget) {
  return GTK_IS_LIST_BOX(widget) || GTK_IS_LIST_VIEW(widget) || GTK_IS_GRID_VIEW(widget) ||
         GTK_IS_COLUMN_VIEW(widget) || GTK_IS_RANGE(widget) || GTK_IS_PANED(widget) || GTK_IS_WINDOW(widget) ||
         GTK_IS_POPOVER(widget) || GTK_IS_SCROLLED_WINDOW(widget) || GTK_IS_VIEWPORT(widget);
}

bool holdsFocusable(GtkWidget* widget) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    if (gtk_widget_get_focusable(child) || holdsFocusable(child)) return true;
  }
  return false;
}

bool isControl(GtkWidget* widget) {
  if (isFrame(widget)) return false;
  if (gtk_widget_get_focusable(widget) || GTK_IS_BUTTON(widget) || GTK_IS_CHECK_BUTTON(widget) ||
      GTK_IS_MENU_BUTTON(widget) || GTK_IS_SWITCH(widget) || GTK_IS_DROP_DOWN(widget) || GTK_IS_EDITABLE(widget) ||
      GTK_IS_TEXT_VIEW(widget)) {
    return true;
  }
  // A frame that takes clicks for the control inside it (a terminal's) is
  // not one of its own; a picture that takes them is.
  return takesClicks(widget) && !holdsFocusable(widget);
}

/// A control whose parts GTK makes and names from it: its parts are not
/// walked.
bool isWhole(GtkWidget* widget) {
  return GTK_IS_MENU_BUTTON(widget) || GTK_IS_DROP_DOWN(widget) || GTK_IS_EDITABLE(widget) ||
         GTK_IS_POPOVER_MENU_BAR(widget);
}

std::string textOf(const char* text) { return text != nullptr ? text : ""; }

/// The name GTK gives `widget` of its own, from its text; empty for none.
std::string nameByGtk(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return textOf(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_BUTTON(widget)) return textOf(gtk_button_get_label(GTK_BUTTON(widget)));
  if (GTK_IS_CHECK_BUTTON(widget)) return textOf(gtk_check_button_get_label(GTK_CHECK_BUTTON(widget)));
  if (GTK_IS_MENU_BUTTON(widget)) return textOf(gtk_menu_button_get_label(GTK_MENU_BUTTON(widget)));
  // A menu's item made from its model, named by its text (a custom child
  // of the menu is the app's own).
  if (std::string_view(G_OBJECT_TYPE_NAME(widget)) == "GtkModelButton") {
    char* text = nullptr;
    g_object_get(widget, "text", &text, nullptr);
    std::string name = textOf(text);
    g_free(text);
    return name;
  }
  return {};
}

std::string placeOf(GtkWidget* widget) {
  std::string place = G_OBJECT_TYPE_NAME(widget);
  const char* separator = " in ";
  for (GtkWidget* parent = gtk_widget_get_parent(widget); parent != nullptr; parent = gtk_widget_get_parent(parent)) {
    place += separator;
    place += G_OBJECT_TYPE_NAME(parent);
    separator = " < ";
  }
  return place;
}

void collect(GtkWidget* widget, std::vector<WidgetControl>& found) {
  // Left out of what a screen reader sees (a list's blank row).
  if (accessibleHiddenGiven(*Glib::wrap(widget))) return;
  // An empty label nobody sees (a session's first prompt, before there is
  // one) is no control.
  const bool unseenEmptyLabel = GTK_IS_LABEL(widget) && nameByGtk(widget).empty() && !gtk_widget_is_visible(widget);
  if (isControl(widget) && !unseenEmptyLabel) {
    std::string name = accessibleNameGiven(*Glib::wrap(widget));
    if (name.empty()) name = nameByGtk(widget);
    found.push_back({placeOf(widget), name});
  }
  if (isWhole(widget)) return;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    collect(child, found);
  }
}

}  // namespace

std::vector<WidgetControl> widgetControls(Gtk::Widget& root) {
  std::vector<WidgetControl> found;
  collect(root.gobj(), found);
  return found;
}

std::vector<std::string> unnamedControls(Gtk::Widget& root) {
  std::vector<std::string> unnamed;
  for (const WidgetControl& control : widgetControls(root)) {
    if (control.name.find_first_not_of(" \t") == std::string::npos) unnamed.push_back(control.place);
  }
  return unnamed;
}
