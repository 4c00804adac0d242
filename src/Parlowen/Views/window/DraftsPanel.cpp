/*
 * Builds a vertical panel for one session: a title, a scrolled list of draft rows, a note shown in
 * the list's place when there are none, a text editor, and a footer with the Save button. The rows
 * mirror a snapshot taken from the store's record for `id_`. A store change schedules one idle
 * refresh, which rebuilds the rows only when the snapshot differs from the one shown. Save,
 * Insert, Edit and Delete all call the store, and the rows follow through that same change signal
 * rather than being edited in place.
 */
#include "Views/window/DraftsPanel.h"

#include "Model/DisplayText.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/HoverCursor.h"
#include "Views/kit/LineLimitedLabel.h"
#include "Views/kit/TextScale.h"
#include "base/MainLoopSources.h"
#include "base/UnicodeText.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>

namespace {
// Sizes in pixels: the panel's minimum width, the height past which the list scrolls, and the
// editor frame's minimum height.
constexpr int panelWidth = 460;
constexpr int listHeight = 280;
constexpr int editorHeight = 96;

/// A draft's text in its row: up to five lines, then an ellipsis.
Gtk::Label* draftText(const std::string& draft) {
  auto* text = Gtk::make_managed<LineLimitedLabel>(5);
  text->set_text(DisplayText::shown(draft, {.keepTab = true, .keepLineFeed = true}));
  text->set_xalign(0);
  text->set_yalign(0);
  text->set_selectable(true);
  text->set_hexpand(true);
  text->set_max_width_chars(40);
  return text;
}

/// A frameless icon button of a draft row, named `name` for screen readers.
Gtk::Button* rowTool(const char* icon, const char* help, const char* name) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_icon_name(icon);
  button->set_has_frame(false);
  button->set_tooltip_text(help);
  accessibleLabel(*button, name);
  pointingHandCursor(*button);
  return button;
}

}  // namespace

DraftsPanel::DraftsPanel(std::shared_ptr<SessionStore> store, Uuid id, std::function<void()> dismiss)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), store_(std::move(store)), id_(id), dismiss_(std::move(dismiss)) {
  add_css_class("drafts-panel");
  set_margin(14);
  // A height of -1 leaves the panel's height free, so only its width is fixed.
  set_size_request(panelWidth, -1);
  buildTitle();
  buildList();
  buildEmptyNote();
  buildEditor();
  buildFooter();
  watchSessions();
  // On the first call `shown_` is empty, so the comparison in refresh() fails and the rows are
  // always built once here.
  refresh();
  // The editor starts empty, so Save starts disabled.
  updateSaveButton();
}

void DraftsPanel::buildTitle() {
  title_.set_text("Drafts");
  title_.set_xalign(0);
  scaledFont(title_, 13, Pango::Weight::BOLD);
  append(title_);
}

void DraftsPanel::buildList() {
  // With natural-height propagation the list grows with its rows up to 280 pixels, then scrolls
  // vertically; it never scrolls sideways.
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_max_content_height(listHeight);
  scroller_.set_propagate_natural_height(true);
  scroller_.set_child(list_);
  accessibleLabel(scroller_, "Drafts");
  append(scroller_);
}

void DraftsPanel::buildEmptyNote() {
  empty_.set_text(std::string(emptyText));
  empty_.set_xalign(0);
  empty_.set_wrap(true);
  empty_.add_css_class("dim-label");
  scaledFont(empty_, 12);
  append(empty_);
}

void DraftsPanel::buildEditor() {
  editor_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  // Tab moves the focus out of the editor instead of typing a tab.
  editor_.set_accepts_tab(false);
  editor_.set_top_margin(4);
  editor_.set_left_margin(4);
  scaledFont(editor_, 13);
  accessibleLabel(editor_, "New draft");
  editorFrame_.set_child(editor_);
  accessibleLabel(editorFrame_, "New draft");
  editorFrame_.set_size_request(-1, editorHeight);
  editorFrame_.set_has_frame(true);
  editorFrame_.add_css_class("drafts-editor");
  append(editorFrame_);
  editor_.get_buffer()->signal_changed().connect([this] { updateSaveButton(); });
  auto keys = Gtk::EventControllerKey::create();
  // Connected before the default handler so that Ctrl+Return never reaches the text view as a
  // newline. It is swallowed even when Save is disabled. Other modifiers are not checked:
  // Ctrl+Shift+Return saves too, and plain Return still types a newline.
  keys->signal_key_pressed().connect(
      [this](guint key, guint, Gdk::ModifierType state) {
        const bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
        if (!control || (key != GDK_KEY_Return && key != GDK_KEY_KP_Enter)) return false;
        if (save_.get_sensitive()) save();
        return true;
      },
      false);
  editor_.add_controller(keys);
}

void DraftsPanel::buildFooter() {
  hint_.set_text("Ctrl+Return saves");
  hint_.add_css_class("dim-label");
  scaledFont(hint_, 10);
  hint_.set_hexpand(true);
  hint_.set_xalign(0);
  footer_.append(hint_);
  save_.signal_clicked().connect([this] { save(); });
  footer_.append(save_);
  append(footer_);
}

void DraftsPanel::watchSessions() {
  // Rows are rebuilt on a later turn: a row's own button may have caused
  // the change and is still running its handler.
  sessionsChanged_ = store_->sessions.changed.connect([this] {
    // Only one idle source is pending at a time, so several changes in one turn lead to a single
    // refresh; returning false runs it once.
    if (!refreshLater_.connected())
      refreshLater_ = MainLoopSources::idle("DraftsPanel: refresh", [this] {
        refresh();
        return false;
      });
  });
}

DraftsPanel::Shown DraftsPanel::current() const {
  Shown shown;
  // A missing record, or one with no drafts, gives an empty list with `ended` false.
  if (const SessionRecord* record = store_->record(id_)) {
    shown.drafts = record->drafts.value_or(std::vector<std::string>{});
    shown.ended = record->state == SessionState::exited || record->isArchived();
  }
  return shown;
}

void DraftsPanel::refresh() {
  Shown shown = current();
  // An equal snapshot leaves the rows, and any focus or selection in them, untouched.
  if (shown_ == shown) return;
  buildRows(shown);
  shown_ = std::move(shown);
}

void DraftsPanel::buildRows(const Shown& shown) {
  // The popover keeps a stale focus if its focused row button goes away
  // under it; hand the focus to the editor first.
  if (gtk_widget_get_focus_child(GTK_WIDGET(list_.gobj())) != nullptr) editor_.grab_focus();
  while (Gtk::Widget* child = list_.get_first_child()) list_.remove(*child);
  // Cleared together with the rows, so `rows()` matches the rows on screen by position.
  rowButtons_.clear();
  for (std::size_t index = 0; index < shown.drafts.size(); ++index) appendRow(index, shown.drafts[index], shown.ended);
  // Exactly one of the list and the empty note is visible.
  scroller_.set_visible(!shown.drafts.empty());
  empty_.set_visible(shown.drafts.empty());
}

void DraftsPanel::appendRow(std::size_t index, const std::string& draft, bool ended) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  row->add_css_class("draft-row");
  // The text label is made here; makeRowButtons fills in the other three through `made` before it
  // is pushed.
  RowButtons made{nullptr, nullptr, nullptr, draftText(draft)};
  row->append(*made.text);
  row->append(*makeRowButtons(index, ended, made));
  list_.append(*row);
  rowButtons_.push_back(made);
}

Gtk::Box* DraftsPanel::makeRowButtons(std::size_t index, bool ended, RowButtons& made) {
  made.insert = Gtk::make_managed<Gtk::Button>("Insert");
  // On an ended session only Insert is disabled; Edit and Delete stay usable.
  made.insert->set_sensitive(!ended);
  made.insert->set_tooltip_text(std::string(ended ? endedHelp : insertHelp));
  // Each button keeps its row's position from build time. Positions are renewed whenever a changed
  // snapshot rebuilds the rows.
  made.insert->signal_clicked().connect([this, index] { insert(index); });
  made.edit = rowTool("document-edit-symbolic", "Edit in the box below", "Edit");
  made.edit->signal_clicked().connect([this, index] { edit(index); });
  made.remove = rowTool("user-trash-symbolic", "Delete", "Delete");
  made.remove->add_css_class("destructive-action");
  made.remove->signal_clicked().connect([this, index] { store_->removeDraft(id_, static_cast<std::int64_t>(index)); });
  auto* tools = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  tools->set_halign(Gtk::Align::END);
  tools->append(*made.edit);
  tools->append(*made.remove);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  column->set_halign(Gtk::Align::END);
  column->append(*made.insert);
  column->append(*tools);
  return column;
}

std::string DraftsPanel::text() const { return editor_.get_buffer()->get_text(); }

void DraftsPanel::setText(const std::string& text) { editor_.get_buffer()->set_text(text); }

// Save is enabled only when the trimmed text is non-empty, so whitespace alone keeps it disabled.
void DraftsPanel::updateSaveButton() { save_.set_sensitive(!UnicodeText::trimmed(text()).empty()); }

void DraftsPanel::save() {
  const std::string written = text();
  // Emptying the buffer fires its change signal, which disables Save again. The text itself is not
  // checked here: the button and Ctrl+Return only call this while Save is enabled, but finish()
  // always calls it.
  setText("");
  store_->addDraft(id_, written);
}

void DraftsPanel::insert(std::size_t index) {
  // The popover closes only once the draft went out; otherwise the store
  // has told the user why and the panel stays for another try.
  if (store_->insertDraft(id_, static_cast<std::int64_t>(index)) && dismiss_) dismiss_();
}

void DraftsPanel::edit(std::size_t index) {
  // Guards against a position that is past the drafts last shown.
  if (!shown_ || index >= shown_->drafts.size()) return;
  const std::string draft = shown_->drafts[index];
  const std::string written = text();
  // Appending never moves the edited draft, so `index` still names it.
  store_->addDraft(id_, written);
  setText(draft);
  store_->removeDraft(id_, static_cast<std::int64_t>(index));
}

// Closing the popover saves exactly as the Save button does.
void DraftsPanel::finish() { save(); }
