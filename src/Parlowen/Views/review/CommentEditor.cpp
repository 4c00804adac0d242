/*
 * Keeps one text field in step with `model_.commenting.text` both ways, and `syncing_` stops each
 * side's change from echoing back. A key controller in the capture phase handles save and cancel.
 * A focus controller keeps `model_.editorFocused` current. Focus is handed over from idle tasks
 * kept in `focusTask_`, which check that the editor is still mapped when they run.
 */
#include "Views/review/CommentEditor.h"

#include "Reviewing/ReviewTexts.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/TextScale.h"
#include "Views/review/ReviewRowContext.h"
#include "base/MainLoopSources.h"

#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>

#include <glibmm/main.h>

CommentEditor::CommentEditor(ReviewModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL, 6), model_(model) {
  add_css_class("comment-editor");
  text_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  // Tab then moves the focus out instead of typing a tab.
  text_.set_accepts_tab(false);
  text_.set_top_margin(4);
  text_.set_bottom_margin(4);
  text_.set_left_margin(4);
  text_.set_right_margin(4);
  accessibleLabel(text_, "Comment");
  scaledFont(text_, 13);
  frame_.set_child(text_);
  // At least 72 pixels high; the text wraps, so it only scrolls vertically.
  frame_.set_size_request(-1, 72);
  frame_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  frame_.add_css_class("comment-editor-frame");
  append(frame_);

  hint_.set_text(std::string(ReviewTexts::editorHint));
  hint_.add_css_class("dim-label");
  hint_.set_hexpand(true);
  hint_.set_xalign(0);
  scaledFont(hint_, 10);
  buttons_.append(hint_);
  buttons_.append(cancel_);
  buttons_.append(save_);
  append(buttons_);
  cancel_.signal_clicked().connect([this] { model_.commenting.closeEditor(); });
  save_.signal_clicked().connect([this] { model_.saveComment(); });

  // Capture: the text view would otherwise turn Return into a line break.
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  // Returning true ends the key there; false lets the text view have it.
  keys->signal_key_pressed().connect([this](guint key, guint, Gdk::ModifierType state) { return onKey(key, state); },
                                     false);
  text_.add_controller(keys);
  auto focus = Gtk::EventControllerFocus::create();
  focus->signal_enter().connect([this] { model_.editorFocused = true; });
  focus->signal_leave().connect([this] { model_.editorFocused = false; });
  text_.add_controller(focus);

  text_.get_buffer()->signal_changed().connect([this] { syncToModel(); });
  textChanged_ = model_.commenting.text.changed.connect([this] { syncFromModel(); });
  signal_map().connect([this] { takeFocusIfWanted(); });
  // The buffer starts with whatever text the model already holds, and Save's sensitivity is set to
  // match.
  syncFromModel();
}

bool CommentEditor::onKey(guint key, Gdk::ModifierType state) {
  const bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
  if (control && (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter)) {
    // Ctrl+Return on empty text is still swallowed: no save and no line break.
    if (!model_.commenting.hasText()) return true;
    // The hook runs before the editor closes, while its text still holds the focus.
    if (beforeClosingByKey) beforeClosingByKey();
    model_.saveComment();
    return true;
  }
  if (key == GDK_KEY_Escape) {
    if (beforeClosingByKey) beforeClosingByKey();
    model_.commenting.closeEditor();
    return true;
  }
  return false;
}

void CommentEditor::syncFromModel() {
  save_.set_sensitive(model_.commenting.hasText());
  // Setting an equal text is skipped: it would reset the cursor. The guard skips the model's echo
  // of a change made in the buffer.
  if (syncing_ || text_.get_buffer()->get_text().raw() == *model_.commenting.text) return;
  syncing_ = true;
  text_.get_buffer()->set_text(*model_.commenting.text);
  syncing_ = false;
}

void CommentEditor::syncToModel() {
  if (syncing_) return;
  syncing_ = true;
  // Setting the model fires its changed signal; `syncFromModel` then only updates Save, since
  // `syncing_` is set.
  model_.commenting.text.set(text_.get_buffer()->get_text().raw());
  syncing_ = false;
  save_.set_sensitive(model_.commenting.hasText());
}

void CommentEditor::detach() {
  Gtk::Widget* parent = get_parent();
  if (parent == nullptr) return;
  // A box takes its children out with `remove`; any other parent is left with `unparent`.
  if (auto* box = dynamic_cast<Gtk::Box*>(parent)) {
    box->remove(*this);
  } else {
    unparent();
  }
}

void CommentEditor::takeFocusIfWanted() {
  // Once per appearance: an editor that stays on screen keeps whatever
  // focus the user gave it. The wish holds until the text has the focus:
  // the list may map a new row below its foot for one frame and unmap it
  // as it scrolls, and the editor's lasting appearance comes after.
  if (!model_.commenting.wantsFocus) return;
  focusTask_ = MainLoopSources::idle("CommentEditor: focus once mapped", [this] {
    // The row may have been unmapped before this idle runs. The wish is cleared only when the
    // focus is really given, so a later mapping tries again.
    if (get_mapped() && model_.commenting.wantsFocus) {
      model_.commenting.wantsFocus = false;
      text_.grab_focus();
    }
    return false;
  });
}

void CommentEditor::focusText() {
  focusTask_ = MainLoopSources::idle("CommentEditor: focus", [this] {
    // Unlike `takeFocusIfWanted`, this ignores the model's wish and does nothing if the editor is
    // not mapped by then.
    if (get_mapped()) text_.grab_focus();
    return false;
  });
}
