/*
 * Builds the strip under the review and keeps it in step with the model's send bar state. Both
 * buttons call model_.send: false for "Add to Prompt", true for "Send". refresh runs on each
 * sendBarChanged and once at the end of the constructor, so the strip is correct before its first
 * change.
 */
#include "Views/review/ReviewSendBar.h"

#include "Reviewing/ReviewTexts.h"
#include "Views/kit/PaletteColors.h"
#include "Views/kit/TextScale.h"

#include <gtkmm/cssprovider.h>

ReviewSendBar::ReviewSendBar(ReviewModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL, 4), model_(model) {
  add_css_class("review-send-bar");
  set_margin_start(10);
  set_margin_end(10);
  set_margin_top(6);
  set_margin_bottom(6);
  waiting_.set_text(std::string(ReviewTexts::waiting));
  waiting_.set_xalign(0);
  scaledFont(waiting_, 12);
  waiting_.add_css_class("review-waiting");
  append(waiting_);

  label_.set_xalign(0);
  label_.set_hexpand(true);
  label_.set_ellipsize(Pango::EllipsizeMode::END);
  label_.add_css_class("dim-label");
  scaledFont(label_, 12);
  row_.append(label_);
  add_.set_tooltip_text("Put the comments in Claude's prompt without sending them, to add to them first");
  send_.set_tooltip_text("Send the comments to Claude now");
  send_.add_css_class("suggested-action");
  row_.append(add_);
  row_.append(send_);
  append(row_);
  add_.signal_clicked().connect([this] { model_.send(false); });
  send_.signal_clicked().connect([this] { model_.send(true); });
  // The connection is held in changed_, tying the subscription to the bar's lifetime.
  changed_ = model_.sendBarChanged.connect([this] { refresh(); });
  refresh();
}

void ReviewSendBar::refresh() {
  const SendBarState state = model_.sendBar();
  waiting_.set_visible(state.waiting);
  label_.set_text(state.label);
  // Making the row insensitive disables the label and both buttons together.
  row_.set_sensitive(state.enabled);
}
