/*
 * Lays out a title label and up to four button sets as a height-for-width widget that picks one of
 * three arrangements from natural widths. setTitle keeps a hidden sizing label holding the widest
 * possible title, and setButtons parents the shown sets and their hidden alike sets.
 * arrangementFor compares those widths with a given width: measure_vfunc uses it to report the
 * height for a width, and size_allocate_vfunc uses it again to show one set, hide the other and
 * place the title and the set. The destructor unparents every child the widget parented.
 */
#include "Views/list/ListHeader.h"

#include "Model/DisplayText.h"
#include "Views/kit/TextScale.h"

#include <algorithm>

ListHeader::ListHeader() {
  set_name("ListHeader");
  add_css_class("list-header");
  title_.add_css_class("title");
  scaledFont(title_, 13, Pango::Weight::BOLD);
  title_.set_xalign(0);
  title_.set_single_line_mode(true);
  title_.set_ellipsize(Pango::EllipsizeMode::END);
  title_.set_parent(*this);
  // Same font as the title, so this label's width stands for the title's.
  scaledFont(widest_, 13, Pango::Weight::BOLD);
  widest_.set_single_line_mode(true);
  widest_.set_parent(*this);
  // Out of sight through child visibility rather than set_visible: GTK measures a widget that is
  // not visible as zero, so hiding it that way would make it size nothing.
  widest_.set_child_visible(false);
}

ListHeader::~ListHeader() {
  unparentButtons();
  title_.unparent();
  widest_.unparent();
}

void ListHeader::setTitle(const std::string& title, const std::vector<std::string>& choices) {
  const std::string shown = DisplayText::shown(title);
  if (title_.get_text().raw() != shown) title_.set_text(shown);
  // Every update of the list sets the title; the choices (the projects)
  // rarely change, and measuring them lays each out.
  if (!choices.empty() && choices == measuredChoices_) return;
  measuredChoices_ = choices;
  // The widest in the label's font: each measured in the sizing label.
  std::string widest = shown;
  int widestWidth = 0;
  for (const std::string& choice : choices) {
    widest_.set_text(DisplayText::shown(choice));
    const int width = measured(&widest_, Gtk::Orientation::HORIZONTAL).natural;
    // Strictly wider only, so the first of equal widths wins: widths 80, 120, 120 keep the second
    // choice.
    if (width > widestWidth) {
      widestWidth = width;
      widest = DisplayText::shown(choice);
    }
  }
  // The loop left the sizing label on the last choice; this puts the widest back.
  if (widest_.get_text().raw() != widest) widest_.set_text(widest);
}

void ListHeader::setButtons(Buttons shown, Buttons alike) {
  unparentButtons();
  full_ = shown.full;
  plain_ = shown.plain;
  fullAlike_ = alike.full;
  plainAlike_ = alike.plain;
  for (Gtk::Widget* buttons : {full_, plain_, fullAlike_, plainAlike_}) {
    if (buttons) buttons->set_parent(*this);
  }
  for (Gtk::Widget* buttons : {fullAlike_, plainAlike_}) {
    // The alike sets are only measured, in widerOf; hidden this way they still report their
    // widths.
    if (buttons) buttons->set_child_visible(false);
  }
  // Widths and heights all depend on the sets, so the parent must measure again.
  queue_resize();
}

void ListHeader::unparentButtons() {
  // The button sets are managed widgets: unparenting the last reference
  // destroys them.
  for (Gtk::Widget* buttons : {full_, plain_, fullAlike_, plainAlike_}) {
    if (buttons) buttons->unparent();
  }
  // Nulled so a later setButtons or the destructor does not unparent them twice.
  full_ = plain_ = fullAlike_ = plainAlike_ = nullptr;
}

int ListHeader::widerOf(const Gtk::Widget* set, const Gtk::Widget* alike) {
  return std::max(measured(set, Gtk::Orientation::HORIZONTAL).natural,
                  measured(alike, Gtk::Orientation::HORIZONTAL).natural);
}

ListHeader::Size ListHeader::measured(const Gtk::Widget* widget, Gtk::Orientation orientation, int forSize) {
  Size size;
  // A null set measures 0 by 0, so a missing set adds nothing to widerOf or heightFor.
  if (!widget) return size;
  int minimumBaseline = -1, naturalBaseline = -1;
  widget->measure(orientation, forSize, size.minimum, size.natural, minimumBaseline, naturalBaseline);
  return size;
}

ListHeader::Arrangement ListHeader::arrangementFor(int width) const {
  // Without buttons the title stands alone on one line.
  if (!full_) return Arrangement::oneLine;
  const int title = std::max(measured(&title_, Gtk::Orientation::HORIZONTAL).natural,
                             measured(&widest_, Gtk::Orientation::HORIZONTAL).natural);
  const int buttons = widerOf(full_, fullAlike_);
  // With title 150, buttons 200 and spacing 6: a width of 356 or more gets one line, 200 to 355
  // the stacked full set, below 200 the plain set.
  if (title + spacing + buttons <= width) return Arrangement::oneLine;
  if (std::max(title, buttons) <= width) return Arrangement::twoLines;
  return Arrangement::twoLinesPlain;
}

int ListHeader::heightFor(Arrangement arrangement) const {
  const int title = measured(&title_, Gtk::Orientation::VERTICAL).natural;
  switch (arrangement) {
    case Arrangement::oneLine:
      return std::max(title, measured(full_, Gtk::Orientation::VERTICAL).natural);
    case Arrangement::twoLines:
      return title + spacing + measured(full_, Gtk::Orientation::VERTICAL).natural;
    case Arrangement::twoLinesPlain:
      return title + spacing + measured(plain_, Gtk::Orientation::VERTICAL).natural;
  }
  // Reached only for a value outside the enum's three.
  return title;
}

Gtk::SizeRequestMode ListHeader::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void ListHeader::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                               int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    const Size title = measured(&title_, orientation);
    const int widest = std::max(title.natural, measured(&widest_, orientation).natural);
    // The buttons keep their own width: the narrowest arrangement still
    // needs the plain set whole, of either kind.
    minimum = std::max(title.minimum, widerOf(plain_, plainAlike_));
    natural = full_ ? widest + spacing + widerOf(full_, fullAlike_) : widest;
    return;
  }
  // A negative forSize gives no width to choose by, so it reports the one-line height.
  const Arrangement arrangement = forSize < 0 ? Arrangement::oneLine : arrangementFor(forSize);
  // The height never stretches: minimum and natural are the same.
  minimum = natural = heightFor(arrangement);
}

void ListHeader::size_allocate_vfunc(int width, int height, int) {
  arrangement_ = arrangementFor(width);
  Gtk::Widget* shown = arrangement_ == Arrangement::twoLinesPlain ? plain_ : full_;
  // Whichever of full and plain is not shown is hidden, so only one set is ever drawn.
  Gtk::Widget* hidden = shown == full_ ? plain_ : full_;
  if (hidden) hidden->set_child_visible(false);
  const int titleHeight = measured(&title_, Gtk::Orientation::VERTICAL).natural;
  if (!shown) {
    title_.size_allocate(Gtk::Allocation(0, (height - titleHeight) / 2, width, titleHeight), -1);
    return;
  }
  shown->set_child_visible(true);
  const Size buttonsWidth = measured(shown, Gtk::Orientation::HORIZONTAL);
  const int buttonsHeight = measured(shown, Gtk::Orientation::VERTICAL).natural;
  // With natural 220 and minimum 150, a width of 180 gives the set 180, and a width of 100 gives
  // 150, wider than the header.
  const int buttonWidth = std::min(buttonsWidth.natural, std::max(buttonsWidth.minimum, width));
  if (arrangement_ == Arrangement::oneLine) {
    // On one line the title takes what the buttons leave, and both are centred vertically.
    title_.size_allocate(Gtk::Allocation(0, (height - titleHeight) / 2, width - spacing - buttonWidth, titleHeight),
                         -1);
    shown->size_allocate(Gtk::Allocation(width - buttonWidth, (height - buttonsHeight) / 2, buttonWidth, buttonsHeight),
                         -1);
  } else {
    title_.size_allocate(Gtk::Allocation(0, 0, width, titleHeight), -1);
    // Stacked, the set starts one spacing below the title, at the left edge.
    shown->size_allocate(Gtk::Allocation(0, titleHeight + spacing, buttonWidth, buttonsHeight), -1);
  }
}
