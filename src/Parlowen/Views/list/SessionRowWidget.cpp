#include "Views/list/SessionRowWidget.h"

#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/HoverCursor.h"
#include "Views/kit/TextScale.h"
#include "Views/kit/Tooltips.h"

#include <gtkmm/eventcontrollermotion.h>
#include <pangomm/attrlist.h>

#include <cmath>

namespace {

// Sizes at the normal interface text; each is scaled with the text.
constexpr int timeWidth = 32;
constexpr int timeHeight = 16;
constexpr int swatchSide = 8;
constexpr int returnMarkSide = 11;
constexpr int terminalMarkSide = 16;

}  // namespace

SessionRowWidget::SessionRowWidget(Uuid id) : ListRow(Kind::session), id_(id) {
  add_css_class("session-row");
  // The first line's texts; the links line has its own, smaller size.
  scaledFont(*this, 13);
  swatch_.set_valign(Gtk::Align::CENTER);
  title_.set_xalign(0);
  // The marks group takes the row's room, so the return and mute marks
  // follow the title where it ends.
  title_.set_single_line_mode(true);
  marks_.set_hexpand(true);
  marks_.append(swatch_);
  marks_.append(icon_);
  marks_.append(title_);

  time_.add_css_class("dim-label");
  time_.add_css_class("numeric");
  time_.set_xalign(1);
  timeColumn_.set_size_request(timeWidth, timeHeight);
  timeColumn_.set_child(time_);

  line_.append(marks_);
  line_.append(timeColumn_);
  lines_.append(line_);
  set_child(lines_);

  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([this](double, double) { setHovering(true); });
  motion->signal_leave().connect([this] { setHovering(false); });
  add_controller(motion);
  signal_state_flags_changed().connect([this](Gtk::StateFlags) { followSelection(); });
  // The scale is the window's: known once the row is in one.
  signal_realize().connect([this] { followTextScale(); });
  TextScale::signalChanged().connect(sigc::track_obj([this] { followTextScale(); }, *this));
  apply(RowContent{});
  updates_ = 0;
}

void SessionRowWidget::apply(const RowContent& content) {
  if (content == content_ && updates_ > 0) return;
  ++updates_;
  content_ = content;
  swatch_.set_visible(content.swatch.has_value());
  if (content.swatch) swatch_.setColour(*content.swatch);
  icon_.setState(content.state);
  title_.setWhole(content.title);
  // The row is what a screen reader lands on: its name says what its icon
  // and marks show, as a seeing user reads them beside the title.
  accessibleLabel(*this, SessionRows::spokenName(content));
  Pango::AttrList attributes;
  if (content.done) {
    Pango::Attribute strike = Pango::Attribute::create_attr_strikethrough(true);
    attributes.insert(strike);
  }
  title_.set_attributes(attributes);
  title_.set_opacity(content.done ? 0.5 : 1);
  if (content.done) {
    Tooltips::setText(title_, "Marked as done");
  } else if (title_.get_has_tooltip()) {
    title_.set_has_tooltip(false);
  }
  showMarks();
  marks_.set_opacity(dimming());
  time_.set_text(content.timeText);
  if (action_) showAction();
  if (links_) {
    links_->set_visible(content.showLinks);
    links_->set_margin_start(content.linksInset);
    links_->set_opacity(dimming());
  }
}

double SessionRowWidget::dimming() const {
  // Half a selection's white on its blue reads as little as grey on it: the
  // selected row shows an ended session at full strength, as the theme does
  // every selected row's text, and its cross still says it ended.
  return content_.dimmed && !selected_ ? 0.5 : 1;
}

void SessionRowWidget::followSelection() {
  const bool selected = (get_state_flags() & Gtk::StateFlags::SELECTED) == Gtk::StateFlags::SELECTED;
  if (selected == selected_) return;
  selected_ = selected;
  icon_.setOnSelection(selected);
  // The highlight may be the swatch's own colour (a blue project on the
  // blue selection): a ring in the highlight's text colour keeps it seen.
  swatch_.setOutlined(selected);
  marks_.set_opacity(dimming());
  if (links_) links_->set_opacity(dimming());
}

int SessionRowWidget::scaled(int size) const { return static_cast<int>(std::lround(size * TextScale::of(*this))); }

void SessionRowWidget::followTextScale() {
  swatch_.setSide(scaled(swatchSide));
  timeColumn_.set_size_request(scaled(timeWidth), scaled(timeHeight));
  if (auto* image = dynamic_cast<Gtk::Image*>(flag_)) image->set_pixel_size(scaled(returnMarkSide));
  if (auto* image = dynamic_cast<Gtk::Image*>(terminal_)) image->set_pixel_size(scaled(terminalMarkSide));
}

Gtk::Widget& SessionRowWidget::mark(Gtk::Widget*& slot, const std::function<Gtk::Widget*()>& make, Gtk::Widget& after) {
  if (!slot) {
    slot = make();
    marks_.insert_child_after(*slot, after);
  }
  return *slot;
}

void SessionRowWidget::showMarks() {
  if (content_.terminal || terminal_) {
    mark(
        terminal_,
        [this] {
          auto* image = Gtk::make_managed<Gtk::Image>();
          image->set_from_icon_name("utilities-terminal-symbolic");
          image->set_pixel_size(scaled(terminalMarkSide));
          image->add_css_class("dim-label");
          return image;
        },
        icon_)
        .set_visible(content_.terminal);
  }
  if (content_.flagged || flag_) {
    mark(
        flag_,
        [this] {
          auto* image = Gtk::make_managed<Gtk::Image>();
          image->set_from_icon_name("user-bookmarks-symbolic");
          image->set_pixel_size(scaled(returnMarkSide));
          image->add_css_class("return-mark");
          Tooltips::setText(*image, "Marked to return to");
          return image;
        },
        title_)
        .set_visible(content_.flagged);
  }
  if (content_.muted || mute_) {
    mark(
        mute_,
        [] {
          auto* label = Gtk::make_managed<Gtk::Label>("z\u1DBB");
          label->add_css_class("mute-mark");
          scaledFont(*label, 11, Pango::Weight::SEMIBOLD, FontDesign::monospaced);
          Tooltips::setText(*label, "Notifications off");
          return label;
        },
        flag_ ? *flag_ : static_cast<Gtk::Widget&>(title_))
        .set_visible(content_.muted);
  }
}

void SessionRowWidget::showAction() {
  if (!action_) {
    action_ = Gtk::make_managed<Gtk::Button>();
    action_->set_has_frame(false);
    action_->set_focus_on_click(false);
    action_->set_focusable(false);
    action_->set_halign(Gtk::Align::END);
    action_->set_valign(Gtk::Align::CENTER);
    action_->add_css_class("row-action");
    pointingHandCursor(*action_);
    action_->signal_clicked().connect([this] {
      if (onAction) onAction();
    });
    timeColumn_.add_overlay(*action_);
  }
  action_->set_icon_name(content_.archived ? "edit-undo-symbolic" : "package-x-generic-symbolic");
  Tooltips::setText(*action_, content_.hoverTooltip);
  accessibleLabel(*action_, content_.hoverLabel);
  action_->set_visible(hovering_);
}

void SessionRowWidget::showLinks(const SessionRecord& record,
                                 const std::map<std::string, MergeRequestInfo>& mergeRequestInfo,
                                 const std::map<std::string, std::string>& artifactTitles) {
  if (!content_.showLinks) return;
  if (!links_) {
    if (!makeLinks || !(links_ = makeLinks())) return;
    links_->add_css_class("row-links");
    scaledFont(*links_, 10);
    lines_.append(*links_);
    links_->set_margin_start(content_.linksInset);
    links_->set_opacity(dimming());
  }
  links_->show(record, mergeRequestInfo, artifactTitles);
}

void SessionRowWidget::setPointerOver(bool over) {
  if (over != hovering_) setHovering(over);
}

void SessionRowWidget::setHovering(bool hovering) {
  hovering_ = hovering;
  if (hovering || action_) showAction();
  time_.set_opacity(hovering ? 0 : 1);
}
