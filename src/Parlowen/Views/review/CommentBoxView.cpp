/*
 * Fills one comment row from its bound item. The margins depend on whether the box sits under a
 * line. A saved comment gets its lines when the row has them, then either its text with Edit and
 * Delete or the editor. A draft gets its lines and then the editor. The editor belongs to the
 * context and is only lent here: the destructor takes it back out only while this box still holds
 * it.
 */
#include "Views/review/CommentBoxView.h"
#include "Views/kit/MiddleCutLabel.h"

#include "Model/DisplayText.h"
#include "Views/kit/TextScale.h"
#include "Views/review/CommentEditor.h"
#include "Views/review/ReviewRowWidget.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

CommentBoxView::CommentBoxView(ReviewRowContext& context, const ReviewRowItem& item)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6), context_(context) {
  add_css_class("review-comment-box");
  const ReviewRow& row = item.row;
  if (row.kind == ReviewRow::Kind::box && !row.withLines) {
    // Under a line: lined up with the text column of the rows above.
    set_margin_start(static_cast<int>(2 * context.style().gutterWidth(row.gutterDigits) + 6));
    set_margin_end(6);
    set_margin_top(6);
    set_margin_bottom(6);
  } else {
    set_margin_start(10);
    set_margin_end(10);
    set_margin_top(4);
    set_margin_bottom(4);
  }
  if (item.extra.comment) {
    const ReviewComment& comment = *item.extra.comment;
    if (row.withLines) addLines(comment.path, comment.location(), item.extra, comment.lines);
    if (row.editing) {
      lendEditor();
    } else {
      addText(comment);
    }
  } else if (item.extra.draft) {
    const ReviewSelection& draft = *item.extra.draft;
    // A draft has no comment yet, so a comment with empty text is made only to get its location in
    // the same form a saved one has.
    addLines(draft.path, ReviewComment::create(draft.path, draft.lines, "").location(), item.extra, draft.lines);
    lendEditor();
  }
}

CommentBoxView::~CommentBoxView() {
  CommentEditor& editor = context_.editor();
  // A newer box may already have taken the shared editor; removing it only when this box is its
  // parent leaves it in that box.
  if (editor.get_parent() == this) remove(editor);
}

void CommentBoxView::addLines(const std::string& path, const std::string& location, const RowExtra& extra,
                              const std::vector<DiffLine>& lines) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  auto* label = Gtk::make_managed<MiddleCutLabel>();
  // The location starts with the path ("src/app.c:12"): the path in its
  // path form, so the line numbers stay after it.
  const std::size_t pathEnd = location.starts_with(path) ? path.size() : 0;
  label->setWhole(DisplayText::shown(location.substr(0, pathEnd), {.path = pathEnd > 0}) +
                  DisplayText::shown(location.substr(pathEnd)));
  label->set_xalign(0);
  label->set_margin_bottom(2);
  label->add_css_class("dim-label");
  scaledFont(*label, 11);
  column->append(*label);
  // One digit count for all the lines keeps their gutters the same width. Each line is a row
  // widget bound to the i-th line of `extra`.
  const int digits = ReviewPane::gutterDigits(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto* line = Gtk::make_managed<ReviewRowWidget>(context_, false);
    line->bind(ReviewRowItem::boxLine(extra, i, digits));
    column->append(*line);
  }
  append(*column);
}

void CommentBoxView::addText(const ReviewComment& comment) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  row->set_valign(Gtk::Align::START);
  auto* text = Gtk::make_managed<Gtk::Label>(DisplayText::shown(comment.text, {true, true}));
  // Without markup, a comment's `<` or `&` shows as typed.
  text->set_use_markup(false);
  text->set_selectable(true);
  text->set_wrap(true);
  text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  text->set_xalign(0);
  text->set_hexpand(true);
  scaledFont(*text, 13);
  row->append(*text);
  auto* edit = Gtk::make_managed<Gtk::Button>("Edit");
  auto* remove = Gtk::make_managed<Gtk::Button>("Delete");
  for (auto* button : {edit, remove}) {
    // Either click rebuilds the rows, this box with them: a button that took
    // the focus would leave GTK's focus on a widget that is gone.
    button->set_focus_on_click(false);
    button->add_css_class("flat");
    button->set_valign(Gtk::Align::START);
    scaledFont(*button, 13);
    row->append(*button);
  }
  // Each lambda keeps its own copy of the comment or its id. It does not read the item this box
  // was built from.
  edit->signal_clicked().connect([this, comment] { context_.model().editComment(comment); });
  remove->signal_clicked().connect([this, id = comment.id] { context_.model().deleteComment(id); });
  append(*row);
}

void CommentBoxView::lendEditor() {
  CommentEditor& editor = context_.editor();
  // A widget has one parent, so the editor first leaves whichever row held it. Margin 0 lets this
  // box's margins frame it.
  editor.detach();
  editor.set_margin(0);
  append(editor);
}
