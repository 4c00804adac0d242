/*
 * Builds a horizontal banner for one offered update, laid out once from the updater's state at
 * construction. progress() reduces that state to two flags: ready, when the staged update's
 * version matches the offered one, and busy, while that version is being staged. Each append step
 * reads those flags, and the call order fixes the layout from left to right: mark or spinner,
 * title, installed version, optional note, spacer, main button if any, then Later and Skip.
 * Nothing here rebuilds the banner afterwards, and the buttons keep their own copy of the shared
 * updater pointer.
 */
#include "Views/window/UpdateBanner.h"

#include "Model/DisplayText.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/spinner.h>

#include <algorithm>
#include <cmath>

namespace {

// Asked content size in pixels; drawMark uses the smaller side, so at 16×16 the circle's radius is
// 8.
constexpr int markSide = 16;

// A filled circle in the widget's colour with a downward arrow cut out of it.
void drawMark(Gtk::DrawingArea& area, const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
  const Gdk::RGBA colour = area.get_style_context()->get_color();
  const double radius = std::min(width, height) / 2.0;
  const double cx = width / 2.0, cy = height / 2.0;
  // Drawing into a group lets the CLEAR stroke erase only the circle just filled, not whatever
  // lies beneath the widget.
  cairo->push_group();
  cairo->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha());
  cairo->arc(cx, cy, radius, 0, 2 * M_PI);
  cairo->fill();
  cairo->set_operator(Cairo::Context::Operator::CLEAR);
  cairo->set_line_width(radius * 0.25);
  cairo->set_line_cap(Cairo::Context::LineCap::ROUND);
  cairo->set_line_join(Cairo::Context::LineJoin::ROUND);
  cairo->move_to(cx, cy - radius * 0.5);
  cairo->line_to(cx, cy + radius * 0.45);
  cairo->move_to(cx - radius * 0.38, cy + radius * 0.07);
  cairo->line_to(cx, cy + radius * 0.45);
  cairo->line_to(cx + radius * 0.38, cy + radius * 0.07);
  cairo->stroke();
  cairo->pop_group_to_source();
  cairo->paint();
}

}  // namespace

UpdateBanner::UpdateBanner(UpdateInfo update, std::shared_ptr<Updater> updater,
                           std::function<void(const std::string&)> openUri)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), update_(std::move(update)), updater_(std::move(updater)) {
  add_css_class("update-banner");
  const Progress now = progress();
  appendMark(now);
  appendTitles(now);
  appendNote();
  appendSpacer();
  appendMainButton(now, openUri);
  appendPutOffButtons();
  // Runs after every child is appended, so the buttons, the labels and the mark all sit centred on
  // one line.
  for (Gtk::Widget* child = get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    child->set_valign(Gtk::Align::CENTER);
  }
}

UpdateBanner::Progress UpdateBanner::progress() const {
  // A staged update of another version counts as neither ready nor busy.
  return {updater_->staged() && updater_->staged()->version == update_.version,
          updater_->stagingVersion() == update_.version};
}

void UpdateBanner::appendMark(const Progress& progress) {
  // While staging, a spinner takes the mark's place.
  if (progress.busy) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    append(*spinner);
    return;
  }
  auto* mark = Gtk::make_managed<Gtk::DrawingArea>();
  mark->set_content_width(markSide);
  mark->set_content_height(markSide);
  mark->add_css_class("update-mark");
  mark->set_draw_func([mark](const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
    drawMark(*mark, cairo, width, height);
  });
  append(*mark);
}

void UpdateBanner::appendTitles(const Progress& progress) {
  std::string title = "Parlowen " + update_.version + " is available";
  // Ready wins over busy: with version "2.1" staged, the title reads "Parlowen 2.1 is ready".
  if (progress.ready) title = "Parlowen " + update_.version + " is ready";
  else if (progress.busy) title = "Downloading Parlowen " + update_.version + "\u2026";
  title_.set_text(DisplayText::shown(title));
  title_.add_css_class("update-title");
  append(title_);
  auto* current = Gtk::make_managed<Gtk::Label>();
  current->set_text("You have " + updater_->current() + ".");
  current->add_css_class("dim-label");
  append(*current);
}

void UpdateBanner::appendNote() {
  const auto failure = updater_->stageFailure(update_.version);
  // A staging failure takes precedence over the feed's notes; with neither, no note label is
  // added.
  if (!failure && !update_.notes) return;
  auto* note = Gtk::make_managed<Gtk::Label>();
  // The notes come with the feed.
  note->set_text(DisplayText::shown(failure ? *failure : *update_.notes));
  // The label stays one ellipsized line, while the tooltip keeps the line feeds so the full text
  // can be read.
  note->set_tooltip_text(DisplayText::shown(failure ? *failure : *update_.notes, {.keepLineFeed = true}));
  note->set_single_line_mode(true);
  note->set_ellipsize(Pango::EllipsizeMode::END);
  note->set_xalign(0);
  note->set_hexpand(true);
  note->add_css_class(failure ? "error" : "dim-label");
  append(*note);
}

void UpdateBanner::appendSpacer() {
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  // Both this spacer and the note expand, sharing the spare width; the 12-pixel minimum keeps a
  // gap before the buttons.
  spacer->set_size_request(12, -1);
  append(*spacer);
}

void UpdateBanner::appendMainButton(const Progress& progress, const std::function<void(const std::string&)>& openUri) {
  if (progress.ready) {
    main_ = Gtk::make_managed<Gtk::Button>("Restart to Update");
    main_->set_tooltip_text("Your sessions keep running while Parlowen restarts.");
    main_->signal_clicked().connect([updater = updater_] { updater->installAndRestart(); });
  } else if (!progress.busy && updater_->offersDownload(update_.version)) {
    // An archive that failed its signature is not offered by hand either.
    main_ = Gtk::make_managed<Gtk::Button>("Download");
    // An empty openUri makes the click do nothing.
    main_->signal_clicked().connect([url = update_.downloadURL, openUri] {
      if (openUri) openUri(url);
    });
  }
  // While busy, or when the updater does not offer the download, no main button is added.
  if (main_ == nullptr) return;
  main_->add_css_class("suggested-action");
  append(*main_);
}

// Later and Skip are offered in every state, including while downloading and once ready.
void UpdateBanner::appendPutOffButtons() {
  auto* later = Gtk::make_managed<Gtk::Button>("Later");
  later->signal_clicked().connect([updater = updater_] { updater->postpone(); });
  append(*later);
  auto* skip = Gtk::make_managed<Gtk::Button>("Skip This Version");
  skip->signal_clicked().connect([updater = updater_] { updater->skip(); });
  append(*skip);
}
