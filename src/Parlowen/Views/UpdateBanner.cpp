/*
 * Builds a horizontal banner for one offered update, whose content depends on the updater's state
 * at construction. While that version is being staged, it shows a spinner and a Downloading title.
 * Once that version is staged, it says the update is ready and offers Restart to Update. Otherwise
 * it says the update is available, with a Download button when the updater offers one. A note
 * shows the staging failure or the release notes, and Later and Skip This Version always follow.
 * Nothing here watches the updater afterwards, so the banner's content holds until it is built
 * again.
 */
#include "Views/UpdateBanner.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/spinner.h>

UpdateBanner::UpdateBanner(UpdateInfo update, std::shared_ptr<Updater> updater,
                           std::function<void(const std::string&)> openUri)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), update_(std::move(update)), updater_(std::move(updater)) {
  add_css_class("update-banner");
  auto css = Gtk::CssProvider::create();
  css->load_from_data("box.update-banner { background-color: alpha(@accent_bg_color, 0.12); padding: 6px 12px; }");
  get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  auto pad = [](Gtk::Widget& widget) { widget.set_valign(Gtk::Align::CENTER); };

  // Ready only when the staged archive is this very version; a different staged version leaves the
  // banner offering this one.
  const bool ready = updater_->staged() && updater_->staged()->version == update_.version;
  const bool busy = updater_->stagingVersion() == update_.version;
  if (busy) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    append(*spinner);
  } else {
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("software-update-available-symbolic");
    icon->add_css_class("accent");
    append(*icon);
  }
  std::string title = "Parlowen " + update_.version + " is available";
  if (ready) title = "Parlowen " + update_.version + " is ready";
  else if (busy) title = "Downloading Parlowen " + update_.version + "\u2026";
  title_.set_text(title);
  title_.add_css_class("heading");
  append(title_);
  auto* current = Gtk::make_managed<Gtk::Label>();
  current->set_text("You have " + updater_->current() + ".");
  current->add_css_class("dim-label");
  append(*current);

  const auto failure = updater_->stageFailure(update_.version);
  // A staging failure takes the note's place over the release notes, styled as an error.
  if (failure || update_.notes) {
    auto* note = Gtk::make_managed<Gtk::Label>();
    note->set_text(failure ? *failure : *update_.notes);
    note->set_tooltip_text(failure ? *failure : *update_.notes);
    note->set_single_line_mode(true);
    note->set_ellipsize(Pango::EllipsizeMode::END);
    note->set_xalign(0);
    note->set_hexpand(true);
    note->add_css_class(failure ? "error" : "dim-label");
    append(*note);
  }
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  spacer->set_size_request(12, -1);
  append(*spacer);

  if (ready) {
    main_ = Gtk::make_managed<Gtk::Button>("Restart to Update");
    main_->set_tooltip_text("Your sessions keep running while Parlowen restarts.");
    // Each handler holds its own shared_ptr to the updater, which keeps the updater alive while
    // the button exists.
    main_->signal_clicked().connect([updater = updater_] { updater->installAndRestart(); });
  } else if (!busy && updater_->offersDownload(update_.version)) {
    // An archive that failed its signature is not offered by hand either.
    main_ = Gtk::make_managed<Gtk::Button>("Download");
    main_->signal_clicked().connect([url = update_.downloadURL, openUri] {
      if (openUri) openUri(url);
    });
  }
  if (main_ != nullptr) {
    main_->add_css_class("suggested-action");
    append(*main_);
  }
  auto* later = Gtk::make_managed<Gtk::Button>("Later");
  later->signal_clicked().connect([updater = updater_] { updater->postpone(); });
  append(*later);
  auto* skip = Gtk::make_managed<Gtk::Button>("Skip This Version");
  skip->signal_clicked().connect([updater = updater_] { updater->skip(); });
  append(*skip);
  // Centres every child vertically, so labels and buttons line up on one row.
  for (Gtk::Widget* child = get_first_child(); child != nullptr; child = child->get_next_sibling()) pad(*child);
}
