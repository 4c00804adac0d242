/* The least of the app's first frame drawn by GTK alone, in C: the same
 * widgets as bench/bare_content (a menu bar of six menus, the project tab
 * strip, the list's bold header over an empty list, the two-line empty
 * state) with neither gtkmm nor any code of ours. app_startup starts it
 * beside the bare window: what it costs over that window is what GTK takes
 * to draw these widgets, which no program showing them can avoid. */
#include <gtk/gtk.h>

/* The window's size is the app's default, and listWidth is where the split's divider starts, in
   pixels from the left. */
enum { windowWidth = 1180, windowHeight = 760, listWidth = 300 };

/* Builds six menus of three sections with four items each, 72 items in all, every one bound to the
   one action "app.item"; the caller owns the returned model's reference. */
static GMenuModel* menuBarModel(void) {
  static const char* const titles[] = {"Parlowen", "File", "Edit", "View", "Window", "Help"};
  GMenu* bar = g_menu_new();
  for (int title = 0; title < 6; ++title) {
    GMenu* menu = g_menu_new();
    for (int section = 0; section < 3; ++section) {
      GMenu* items = g_menu_new();
      for (int item = 0; item < 4; ++item) {
        /* "Item %d" with item at most 3 needs 7 bytes, so 16 leaves room. */
        char label[16];
        g_snprintf(label, sizeof label, "Item %d", item);
        g_menu_append(items, label, "app.item");
      }
      g_menu_append_section(menu, NULL, G_MENU_MODEL(items));
      /* The section now holds its own reference to items, so this one can go; the same holds for
         menu below. */
      g_object_unref(items);
    }
    g_menu_append_submenu(bar, titles[title], G_MENU_MODEL(menu));
    g_object_unref(menu);
  }
  return G_MENU_MODEL(bar);
}

/* A row spaced 4 px with a 6 px margin all round: "All" selected, eight frameless project tabs, "+
   Project", a spacer, and the two-way switch at the far end. */
static GtkWidget* tabStrip(void) {
  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_set_margin_start(strip, 6);
  gtk_widget_set_margin_end(strip, 6);
  gtk_widget_set_margin_top(strip, 6);
  gtk_widget_set_margin_bottom(strip, 6);
  GtkWidget* all = gtk_toggle_button_new_with_label("All");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(all), TRUE);
  gtk_box_append(GTK_BOX(strip), all);
  for (int project = 0; project < 8; ++project) {
    char label[32];
    g_snprintf(label, sizeof label, "project-%d", project);
    GtkWidget* tab = gtk_toggle_button_new_with_label(label);
    gtk_button_set_has_frame(GTK_BUTTON(tab), FALSE);
    /* Joining each tab to "All"'s group lets only one of the nine be active at a time. */
    gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(tab), GTK_TOGGLE_BUTTON(all));
    gtk_box_append(GTK_BOX(strip), tab);
  }
  gtk_box_append(GTK_BOX(strip), gtk_button_new_with_label("+ Project"));
  /* The spacer takes all spare width (hexpand), which pushes the switch to the strip's right edge. */
  GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_hexpand(spacer, TRUE);
  gtk_box_append(GTK_BOX(strip), spacer);
  GtkWidget* worktree = gtk_toggle_button_new_with_label("Worktree");
  GtkWidget* status = gtk_toggle_button_new_with_label("Status");
  /* Status joins Worktree's group before Worktree is set active, so the pair starts with Worktree
     chosen. */
  gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(status), GTK_TOGGLE_BUTTON(worktree));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(worktree), TRUE);
  GtkWidget* grouping = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  /* "linked" draws the two buttons as one joined control. */
  gtk_widget_add_css_class(grouping, "linked");
  gtk_box_append(GTK_BOX(grouping), worktree);
  gtk_box_append(GTK_BOX(grouping), status);
  gtk_box_append(GTK_BOX(strip), grouping);
  return strip;
}

/* A left-aligned bold header over a scrolled, empty list box that grows to fill the column's
   height. */
static GtkWidget* listSide(void) {
  GtkWidget* side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* header = gtk_label_new(NULL);
  gtk_label_set_markup(GTK_LABEL(header), "<b>All projects</b>");
  gtk_label_set_xalign(GTK_LABEL(header), 0);
  gtk_widget_set_margin_start(header, 6);
  gtk_widget_set_margin_end(header, 6);
  gtk_widget_set_margin_top(header, 6);
  gtk_widget_set_margin_bottom(header, 6);
  gtk_box_append(GTK_BOX(side), header);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), gtk_list_box_new());
  gtk_widget_set_vexpand(scrolled, TRUE);
  gtk_box_append(GTK_BOX(side), scrolled);
  return side;
}

/* Two labels, 6 px apart, centred vertically in the split's right side. */
static GtkWidget* emptyState(void) {
  GtkWidget* state = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_valign(state, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(state), gtk_label_new("Select a session, or pick a project tab to start one"));
  GtkWidget* hint = gtk_label_new(NULL);
  gtk_label_set_markup(GTK_LABEL(hint), "<small>Shift+Ctrl+/ shows all shortcuts</small>");
  gtk_box_append(GTK_BOX(state), hint);
  return state;
}

/* Stacks the tab strip, a separator and a horizontal split; only the split expands vertically, so
   it takes the window's spare height. */
static GtkWidget* content(void) {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(column), tabStrip());
  gtk_box_append(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  GtkWidget* split = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_paned_set_start_child(GTK_PANED(split), listSide());
  gtk_paned_set_end_child(GTK_PANED(split), emptyState());
  gtk_paned_set_position(GTK_PANED(split), listWidth);
  gtk_widget_set_vexpand(split, TRUE);
  gtk_box_append(GTK_BOX(column), split);
  return column;
}

/* The menu bar is set at startup, before activate makes the window; the application keeps its own
   reference, so this one is dropped. */
static void startup(GtkApplication* app, gpointer unused) {
  (void)unused;
  GMenuModel* bar = menuBarModel();
  gtk_application_set_menubar(app, bar);
  g_object_unref(bar);
}

static void activate(GtkApplication* app, gpointer unused) {
  (void)unused;
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), windowWidth, windowHeight);
  /* Without this the application window would not show the menu bar set at startup. */
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
  gtk_window_set_child(GTK_WINDOW(window), content());
  gtk_window_present(GTK_WINDOW(window));
}

/* g_application_run emits startup, then activate, and returns once the window is closed; its
   result is this program's exit status. */
int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new("dev.parlowen.BareContentGtk", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "startup", G_CALLBACK(startup), NULL);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
