/* The anchor of the app's start-up benchmarks: the least a GTK 4 program
 * does to put a window on screen, written in C against GTK alone, so the
 * time to its first frame is what the toolkit, the display and the machine
 * cost before any code of ours. app_startup starts it beside the app, round
 * by round. Like any GTK application (and the app) it owns its name on the
 * session bus before its window. Its window is the app's default size and, like the app's menu
 * bar, light along its top edge, so one test tells both frames drawn. */
#include <gtk/gtk.h>

static void activate(GtkApplication* app, gpointer unused) {
  (void)unused;
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new("dev.parlowen.BareWindow", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
