// A start-up anchor between the bare GTK 4 window in C and the app: a gtkmm
// window linked to gtkmm alone, with no code of ours, that draws the least of
// what the app's first frame shows: a menu bar of six menus, a strip of
// project tabs with the add button and the two-way switch at its end, the
// list's bold header over an empty list, a divider, and the two-line empty
// state. app_startup starts it beside the app: what it costs over the bare
// window is what gtkmm and these widgets cost before any app code runs.
// Built on its own (not with the benchmarks that link the app's libraries),
// so its loading costs only gtkmm's.
#include <gtkmm.h>

#include <memory>
#include <string>

namespace {

constexpr int windowWidth = 1180, windowHeight = 760, listWidth = 300;

Glib::RefPtr<Gio::Menu> menuBarModel() {
  auto bar = Gio::Menu::create();
  for (const char* title : {"Parlowen", "File", "Edit", "View", "Window", "Help"}) {
    auto menu = Gio::Menu::create();
    for (int section = 0; section < 3; ++section) {
      auto items = Gio::Menu::create();
      for (int item = 0; item < 4; ++item) items->append("Item " + std::to_string(item), "app.item");
      menu->append_section(items);
    }
    bar->append_submenu(title, menu);
  }
  return bar;
}

Gtk::Widget& tabStrip() {
  auto* strip = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  strip->set_margin(6);
  auto* all = Gtk::make_managed<Gtk::ToggleButton>("All");
  all->set_active(true);
  strip->append(*all);
  for (int project = 0; project < 8; ++project) {
    auto* tab = Gtk::make_managed<Gtk::ToggleButton>("project-" + std::to_string(project));
    tab->set_has_frame(false);
    tab->set_group(*all);
    strip->append(*tab);
  }
  strip->append(*Gtk::make_managed<Gtk::Button>("+ Project"));
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  strip->append(*spacer);
  auto* worktree = Gtk::make_managed<Gtk::ToggleButton>("Worktree");
  auto* status = Gtk::make_managed<Gtk::ToggleButton>("Status");
  status->set_group(*worktree);
  worktree->set_active(true);
  auto* grouping = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  grouping->add_css_class("linked");
  grouping->append(*worktree);
  grouping->append(*status);
  strip->append(*grouping);
  return *strip;
}

Gtk::Widget& listSide() {
  auto* side = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  auto* header = Gtk::make_managed<Gtk::Label>();
  header->set_markup("<b>All projects</b>");
  header->set_xalign(0);
  header->set_margin(6);
  side->append(*header);
  auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
  scrolled->set_child(*Gtk::make_managed<Gtk::ListBox>());
  scrolled->set_vexpand(true);
  side->append(*scrolled);
  return *side;
}

Gtk::Widget& emptyState() {
  auto* state = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  state->set_valign(Gtk::Align::CENTER);
  state->append(*Gtk::make_managed<Gtk::Label>("Select a session, or pick a project tab to start one"));
  auto* hint = Gtk::make_managed<Gtk::Label>();
  hint->set_markup("<small>Shift+Ctrl+/ shows all shortcuts</small>");
  state->append(*hint);
  return *state;
}

Gtk::Widget& content() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  column->append(tabStrip());
  column->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  auto* split = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
  split->set_start_child(listSide());
  split->set_end_child(emptyState());
  split->set_position(listWidth);
  split->set_vexpand(true);
  column->append(*split);
  return *column;
}

}  // namespace

int main(int argc, char** argv) {
  auto app = Gtk::Application::create("dev.parlowen.BareContentWindow");
  std::unique_ptr<Gtk::ApplicationWindow> shown;
  app->signal_startup().connect([&] { app->set_menubar(menuBarModel()); });
  app->signal_activate().connect([&] {
    shown = std::make_unique<Gtk::ApplicationWindow>();
    shown->set_title("Bare");
    shown->set_default_size(windowWidth, windowHeight);
    shown->set_show_menubar(true);
    shown->set_child(content());
    app->add_window(*shown);
    shown->present();
  });
  return app->run(argc, argv);
}
