/*
 * Builds one section header row in one of four styles and keeps its title, chevron, fold state and
 * sort toggle in step with what the list sets. Group and archived headers wrap the chevron and
 * label in a frameless title button and take the fold keys on the row itself; the other styles
 * show the label alone. The sort toggle sits after an expanding spacer, and showSort takes its
 * opacity, click target, tooltip and accent from SessionRows::sortToggle whenever the sort state
 * or the pointer-over state changes, whether GTK's motion controller or the list reports it.
 */
#include "Views/list/SectionHeaderRow.h"

#include "List/SessionRows.h"
#include "Model/DisplayText.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/HoverCursor.h"
#include "Views/kit/TextScale.h"
#include "Views/kit/Tooltips.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>

SectionHeaderRow::SectionHeaderRow(Style style) : ListRow(Kind::header), style_(style) {
  add_css_class("section-header");
  label_.set_xalign(0);
  label_.set_ellipsize(Pango::EllipsizeMode::END);
  label_.add_css_class("heading");
  // On the label itself: the theme sizes a heading in points of its own.
  scaledFont(label_, 11, Pango::Weight::BOLD);
  // Only these two styles fold, so only they get the button and the keys.
  if (style == Style::group || style == Style::archived) {
    titleBox_.append(chevron_);
    titleBox_.append(label_);
    titleButton_.set_child(titleBox_);
    titleButton_.set_has_frame(false);
    titleButton_.set_focus_on_click(false);
    // The button never takes the keys; the row does, as a session row would.
    titleButton_.set_focusable(false);
    titleButton_.add_css_class("header-title");
    titleButton_.signal_clicked().connect([this] {
      if (onTitleClick) onTitleClick();
    });
    box_.append(titleButton_);
    // The keys reach the fold as they reach a session: on the row, with
    // the arrows (the list's own); a click leaves them where they were.
    set_focusable(true);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect([this](guint key, guint, Gdk::ModifierType state) { return onKey(key, state); },
                                       false);
    add_controller(keys);
  } else {
    if (style == Style::newGroup) {
      chevron_.set_visible(false);
    }
    box_.append(label_);
  }
  Gtk::Box* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  // At least 4 pixels between title and toggle; expanding pushes the toggle to the row's right
  // end.
  spacer->set_size_request(4, -1);
  box_.append(*spacer);
  sort_.set_icon_name("view-sort-descending-symbolic");
  sort_.set_has_frame(false);
  sort_.set_focus_on_click(false);
  sort_.set_focusable(false);
  pointingHandCursor(sort_);
  sort_.add_css_class("sort-toggle");
  sort_.signal_clicked().connect([this] {
    if (onSortClick) onSortClick();
  });
  // Even where the style allows the toggle, setSort's sortable flag goes into its look.
  const bool sortable = style == Style::plain || style == Style::group;
  sort_.set_visible(sortable);
  box_.append(sort_);
  set_child(box_);

  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([this](double, double) {
    hovering_ = true;
    showSort();
  });
  motion->signal_leave().connect([this] {
    hovering_ = false;
    showSort();
  });
  add_controller(motion);
  // Gives the toggle its look before any pointer move or setSort call.
  showSort();
}

void SectionHeaderRow::setTitle(const std::string& title, bool expanded) {
  // Skips the work only when both the title and the chevron's direction match; the chevron starts
  // with no icon, so the first call always goes through.
  if (title == titleText_ && chevron_.get_icon_name() == (expanded ? "pan-down-symbolic" : "pan-end-symbolic")) return;
  titleText_ = title;
  label_.set_text(DisplayText::shown(title));
  accessibleLabel(*this, title);
  chevron_.set_from_icon_name(expanded ? "pan-down-symbolic" : "pan-end-symbolic");
  if (style_ == Style::group || style_ == Style::archived) {
    // The button folds the section: a screen reader says which way it is.
    accessibleLabel(titleButton_, title);
    // Kept only for folding styles; onKey reads it to choose whether Left or Right acts.
    expanded_ = expanded;
    for (Gtk::Widget* folds : {static_cast<Gtk::Widget*>(&titleButton_), static_cast<Gtk::Widget*>(this)}) {
      gtk_accessible_update_state(GTK_ACCESSIBLE(folds->gobj()), GTK_ACCESSIBLE_STATE_EXPANDED, expanded ? TRUE : FALSE,
                                  -1);
    }
  }
}

bool SectionHeaderRow::onKey(guint key, Gdk::ModifierType state) {
  const auto held = state & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                             Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK);
  // A key with any of these modifiers, or a row with no handler, is left for others.
  if (held != Gdk::ModifierType{} || !onTitleClick) return false;
  switch (key) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      onTitleClick();
      return true;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      // A folded header still takes Left, so the key does nothing rather than going elsewhere.
      if (expanded_) onTitleClick();
      return true;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
    case GDK_KEY_plus:
    case GDK_KEY_KP_Add:
      if (!expanded_) onTitleClick();
      return true;
    default:
      return false;
  }
}

void SectionHeaderRow::setSort(bool byHand, bool sortable) {
  // An unchanged state leaves the toggle's look as it is.
  if (byHand == byHand_ && sortable == sortable_) return;
  byHand_ = byHand;
  sortable_ = sortable;
  showSort();
}

void SectionHeaderRow::setPointerOver(bool over) {
  // The motion controller and the list may both report the same change; the second report is
  // skipped.
  if (over == hovering_) return;
  hovering_ = over;
  showSort();
}

void SectionHeaderRow::showSort() {
  const SortToggleLook look = SessionRows::sortToggle(byHand_, hovering_, sortable_);
  sort_.set_opacity(look.opacity);
  sort_.set_can_target(look.takesClicks);
  Tooltips::setText(sort_, look.tooltip);
  // A symbol alone names nothing: the name says what a click does.
  accessibleLabel(sort_, byHand_ ? "Sort automatically" : "Sort by hand");
  if (look.accent) {
    sort_.add_css_class("accent");
  } else {
    sort_.remove_css_class("accent");
  }
}
