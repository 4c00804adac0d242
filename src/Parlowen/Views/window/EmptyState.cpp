/*
 * Lays out a centred column: a dimmed guidance line, a row of action buttons wired to store
 * actions, and a shortcuts hint. refresh() reads the store's loading state, projects, selection
 * and active project root to choose the line and which buttons show. Until it runs, the line is
 * empty and all three buttons keep GTK's default visibility.
 */
#include "Views/window/EmptyState.h"

#include "Model/Shortcuts.h"
#include "Views/kit/TextScale.h"

EmptyState::EmptyState(std::shared_ptr<SessionStore> store)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12), store_(std::move(store)) {
  add_css_class("empty-state");
  set_valign(Gtk::Align::CENTER);
  set_halign(Gtk::Align::CENTER);
  set_vexpand(true);
  set_hexpand(true);
  line_.add_css_class("dim-label");
  append(line_);
  newSession_.set_label("New Session  " + Shortcuts::label(Command::newSession));
  newTerminal_.set_label("New Terminal  " + Shortcuts::label(Command::newTerminal));
  addProject_.signal_clicked().connect([this] { store_->chooseRepoFolder(); });
  newSession_.signal_clicked().connect([this] { store_->newSessionHere(false); });
  newTerminal_.signal_clicked().connect([this] { store_->newSessionHere(true); });
  buttons_.set_halign(Gtk::Align::CENTER);
  buttons_.append(addProject_);
  buttons_.append(newSession_);
  buttons_.append(newTerminal_);
  append(buttons_);
  shortcutsHint_.set_text(Shortcuts::label(Command::shortcuts) + " shows all shortcuts");
  shortcutsHint_.add_css_class("dim-label");
  shortcutsHint_.set_opacity(0.7);
  scaledFont(shortcutsHint_, 12);
  append(shortcutsHint_);
}

void EmptyState::refresh() {
  std::string_view line = allProjectsLine;
  bool add = false;
  bool start = false;
  // While loading, the line is empty and every button is hidden.
  if (*store_->loadingState) {
    // The saved projects are on their way: no "no projects" to take back.
    line = "";
  } else if (store_->repos->empty()) {
    line = noProjectsLine;
    add = true;
  } else if (store_->shownSelection() || *store_->activeRepoRoot) {
    line = projectLine;
    start = true;
  }
  // The text is set only when it differs from the one shown.
  if (line_.get_text().raw() != line) line_.set_text(std::string(line));
  addProject_.set_visible(add);
  newSession_.set_visible(start);
  newTerminal_.set_visible(start);
  buttons_.set_visible(add || start);
}
