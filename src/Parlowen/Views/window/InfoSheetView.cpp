#include "Views/window/InfoSheetView.h"

#include "Model/Shortcuts.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/TextScale.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/scrollbar.h>

namespace {

constexpr int sheetWidth = 480;
constexpr int padding = 24;
constexpr int notesHeightLimit = 480;
constexpr double titleSize = 17;
constexpr double headlineSize = 13;
constexpr double bodySize = 13;

// A label that wraps onto as many lines as it needs within the sheet.
Gtk::Label& wrapping(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_wrap(true);
  label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label->set_xalign(0);
  label->set_hexpand(true);
  // Natural width stays small, so the sheet keeps its width and wraps.
  label->set_max_width_chars(1);
  label->set_valign(Gtk::Align::BASELINE);
  return *label;
}

Gtk::Label& secondary(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->add_css_class("dim-label");
  label->set_xalign(0);
  label->set_valign(Gtk::Align::BASELINE);
  return *label;
}

}  // namespace

InfoSheetView::InfoSheetView(InfoSheet sheet, Gtk::Window* parent, const std::vector<ReleaseNote>& notes)
    : sheet_(sheet) {
  const char* title = sheet == InfoSheet::shortcuts ? "Keyboard Shortcuts" : "What's New in Parlowen";
  set_title(title);
  set_modal(true);
  set_resizable(false);
  // The changes and the actions are in the window's font, which follows the
  // interface text size; the title, the headlines and the keys keep the
  // desktop's text styles.
  add_css_class("scaled");
  if (parent != nullptr) set_transient_for(*parent);

  auto* heading = Gtk::make_managed<Gtk::Label>(title);
  heading->set_xalign(0);
  fixedFont(*heading, titleSize, Pango::Weight::BOLD);
  layout_.append(*heading);
  layout_.append(sheet == InfoSheet::shortcuts ? shortcutsContent() : notesContent(notes));

  ok_.set_halign(Gtk::Align::END);
  ok_.add_css_class("suggested-action");
  ok_.signal_clicked().connect([this] { dismiss(); });
  layout_.append(ok_);

  layout_.set_margin(padding);
  layout_.set_size_request(sheetWidth - 2 * padding, -1);
  set_child(layout_);
  set_default_widget(ok_);
  ok_.grab_focus();
  installKeys();
  signal_close_request().connect(
      [this] {
        dismiss();
        return false;
      },
      false);
}

void InfoSheetView::dismiss() {
  if (dismissed_) return;
  dismissed_ = true;
  set_visible(false);
  if (onDismiss) onDismiss();
}

Gtk::Widget& InfoSheetView::shortcutsContent() {
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_column_spacing(16);
  grid->set_row_spacing(8);
  for (const ShortcutRow& row : Shortcuts::sheetRows()) {
    Gtk::Label& keys = secondary(row.keys);
    fixedFont(keys, bodySize, Pango::Weight::NORMAL, FontDesign::monospaced);
    grid->attach(keys, 0, shortcutRows_);
    grid->attach(wrapping(row.action), 1, shortcutRows_);
    ++shortcutRows_;
  }
  return *grid;
}

bool InfoSheetView::appendNextNote(Gtk::Box& versions) {
  if (openVersion_ != nullptr && nextChange_ < notes_[nextVersion_ - 1].changes.size()) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->append(secondary("•"));
    row->append(wrapping(notes_[nextVersion_ - 1].changes[nextChange_++]));
    openVersion_->append(*row);
    return true;
  }
  if (nextVersion_ == notes_.size()) return false;
  openVersion_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  auto* headline = Gtk::make_managed<Gtk::Label>("Version " + notes_[nextVersion_++].version);
  headline->set_xalign(0);
  fixedFont(*headline, headlineSize, Pango::Weight::BOLD);
  openVersion_->append(*headline);
  nextChange_ = 0;
  versions.append(*openVersion_);
  return true;
}

Gtk::Widget& InfoSheetView::notesContent(const std::vector<ReleaseNote>& notes) {
  auto* versions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  notesScroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  notesScroller_.set_overlay_scrolling(false);
  notesScroller_.set_min_content_height(0);
  notesScroller_.set_max_content_height(notesHeightLimit);
  notesScroller_.set_child(*versions);
  accessibleLabel(notesScroller_, "Release notes");
  // The area takes the notes' height at their width, up to 480 points, and
  // scrolls past it. The desktop places the sheet by the size it has when
  // first shown, so the height is reckoned now, at the width the notes will
  // have; grown a frame later, the sheet would hang past the window it
  // belongs to. Only the notes that fill the area come now: laying out
  // every version's text held the first frame of a first start; the others
  // follow, a headline or a change a frame.
  notes_ = notes;
  const int width = sheetWidth - 2 * padding;
  int height = 0;
  while (height <= notesHeightLimit && appendNextNote(*versions)) height = notesHeightAt(*versions, width);
  fitNotesHeight(height);
  notesScroller_.add_tick_callback([this, versions](const Glib::RefPtr<Gdk::FrameClock>&) {
    // Laid out in this frame: appended between frames, several would wait
    // for one frame's layout together.
    appendNextNote(*versions);
    const int shownWidth = versions->get_width();
    if (shownWidth > 0) fitNotesHeight(notesHeightAt(*versions, shownWidth));
    return true;
  });
  return notesScroller_;
}

int InfoSheetView::notesHeightAt(Gtk::Widget& notes, int width) {
  int minimum = 0, natural = 0, ignored = 0;
  notes.measure(Gtk::Orientation::VERTICAL, width, minimum, natural, ignored, ignored);
  return natural;
}

void InfoSheetView::fitNotesHeight(int height) {
  if (height == notesHeight_) return;
  notesHeight_ = height;
  notesScroller_.set_min_content_height(std::min(height, notesHeightLimit));
}

void InfoSheetView::installKeys() {
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval == GDK_KEY_Escape || keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) {
          dismiss();
          return true;
        }
        return false;
      },
      false);
  add_controller(keys);
}
