/*
 * Builds and runs the changes view of one session. The constructor creates the model, comment
 * editor and send bar, installs the review CSS, wires model, font, scale and appearance signals
 * and the file keys, then builds the content for the mode wantedMode picks. Most changes do not
 * redraw at once: they set rows, files or style in pending_ and schedule one high-priority idle
 * refresh, which restyles, rebuilds when the mode changed, and otherwise refreshes files and rows.
 * Each build drops the previous content and nulls its widget pointers. The view lays out its own
 * children: the content on top, a one-pixel foot line, then the send bar at its natural height.
 */
#include "Views/review/ReviewView.h"

#include "Model/DisplayText.h"
#include "Model/Shortcuts.h"
#include "Reviewing/ReviewFiles.h"
#include "Reviewing/ReviewTexts.h"
#include "Views/kit/Appearances.h"
#include "Views/kit/DisplayStyle.h"
#include "Views/kit/PaletteColors.h"
#include "Views/kit/PointFont.h"
#include "Views/kit/StoredWidth.h"
#include "Views/kit/TextScale.h"
#include "base/MainLoopSources.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/root.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/stylecontext.h>

#include <glibmm/main.h>

#include <cmath>

namespace {

// The review's colours: palette colours in the current appearance, which
// the app's style sheet cannot name.
void installCss() {
  using DisplayStyle::colour;
  // The draft colour serves twice: at 12% alpha behind comment boxes and solid for comment counts.
  const Gdk::RGBA draft = PaletteColors::status(Palette::draft);
  const std::string css = ".review-comment-box { background-color: " + colour(draft, 0.12) +
                          "; border-radius: 6px; padding: 8px; }\n"
                          ".review-added { color: " +
                          colour(PaletteColors::status(Palette::open)) +
                          "; font-feature-settings: \"tnum\"; }\n"
                          ".review-removed { color: " +
                          colour(PaletteColors::status(Palette::closed)) +
                          "; font-feature-settings: \"tnum\"; }\n"
                          ".review-comment-count { color: " +
                          colour(draft) +
                          "; }\n"
                          ".review-waiting { color: " +
                          colour(PaletteColors::status(Palette::needsYou)) +
                          "; }\n"
                          ".review-read { color: " +
                          colour(PaletteColors::status(Palette::finished)) + "; }\n";
  DisplayStyle::set("review", css);
}

// Returns the first of `names`, in order, that the widget's style context defines; `fallback` only
// when none is defined.
Gdk::RGBA colourNamed(Gtk::Widget& widget, const std::vector<std::string>& names, const Gdk::RGBA& fallback) {
  Gdk::RGBA found;
  for (const auto& name : names) {
    if (widget.get_style_context()->lookup_color(name, found)) return found;
  }
  return fallback;
}

// What the view says when it has no files to show.
std::string emptyMessage(const SharedDiff& diff) { return ReviewTexts::emptyMessage(diff ? &*diff : nullptr); }

}  // namespace

Pango::FontDescription ReviewRowStyle::ui(double size, Pango::Weight weight) const {
  // Scales the size by the window's text scale: 10 points at scale 1.5 gives a 15-point system
  // font.
  return PointFont::system(size * scale, weight);
}

ReviewView::ReviewView(std::shared_ptr<SessionStore> store, Uuid id, std::function<void()> onSent)
    : Glib::ObjectBase("ReviewView") {
  installCss();
  add_css_class("review-view");
  add_css_class("view");
  set_hexpand(true);
  set_vexpand(true);
  // The model comes first, because the editor and the send bar are built on a reference to it.
  model_ = std::make_unique<ReviewModel>(std::move(store), id, std::move(onSent));
  editor_ = std::make_unique<CommentEditor>(*model_);
  sendBar_ = std::make_unique<ReviewSendBar>(*model_);
  // Left with the focus, the list would hand it to whatever row takes the
  // editor's place: the saved comment, its text selected in a focus frame.
  editor_->beforeClosingByKey = [this] { focusCommentedLine(); };
  // The foot line and send bar are parented to the view directly and outlive each rebuild; only
  // content_ is replaced.
  footLine_.set_parent(*this);
  sendBar_->set_parent(*this);
  updateStyle();
  // The interface text's scale is the window's: unknown until the view is
  // in one, which is after this constructor.
  signal_map().connect([this] {
    // Restyles only when the scale found on mapping differs from the one the style was built with.
    if (TextScale::of(*this) == style_.scale) return;
    pending_.style = true;
    schedule(true, true);
  });
  connectModel();

  fileKeys_ = Gtk::ShortcutController::create();
  auto& shortcuts = fileKeys_;
  // Capture phase: the controller sees the key before the focused child does, so a focused row
  // cannot swallow it first.
  shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  const auto addKey = [&](Command command, bool forward) {
    // One shortcut is added for each accelerator bound to the command.
    for (std::string_view accelerator : Shortcuts::of(command).accelerators) {
      auto action = Gtk::CallbackAction::create([this, forward](Gtk::Widget&, const Glib::VariantBase&) {
        // While the editor has the focus these keys move its caret.
        if (mode_ != Mode::wide || model_->editorFocused) return false;
        if (forward) {
          model_->nextFile();
        } else {
          model_->previousFile();
        }
        // Returning true marks the key handled; the false above lets it go on to the focused
        // widget.
        return true;
      });
      shortcuts->add_shortcut(
          Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(std::string(accelerator)), action));
    }
  };
  addKey(Command::nextFile, true);
  addKey(Command::previousFile, false);
  add_controller(shortcuts);

  // Children go in the dispose phase: a managed view is finalized only
  // after GTK has looked for children left behind.
  signal_destroy().connect([this] { releaseChildren(); });
  // Mapping counts the view in with the model and unmapping counts it out; releaseChildren counts
  // out a view torn down while still on screen.
  signal_map().connect([this] { model_->appear(); });
  signal_unmap().connect([this] { model_->disappear(); });
  // Before the loader has loaded and while there is no diff, this builds the loading spinner.
  build(wantedMode());
}

// The guards in releaseChildren make a second run after destroy skip the count-out and the
// unparenting.
ReviewView::~ReviewView() { releaseChildren(); }

void ReviewView::releaseChildren() {
  // Connections and idle sources go first, so nothing schedules or runs a refresh while children
  // are torn down.
  connections_.clear();
  idle_.disconnect();
  modeSwitch_.disconnect();
  pinnedTask_.disconnect();
  if (model_->onScreen()) model_->disappear();
  clearContent();
  editor_->detach();
  if (footLine_.get_parent() == this) footLine_.unparent();
  if (sendBar_->get_parent() == this) sendBar_->unparent();
}

void ReviewView::connectModel() {
  // Cleared first, so connecting again never leaves a signal connected twice.
  connections_.clear();
  connections_.emplace_back(model_->rowsChanged.connect([this] { schedule(true, true); }));
  // A files change refreshes only the file-level parts: summary, file list, headers and message.
  connections_.emplace_back(model_->filesChanged.connect([this] { schedule(false, true); }));
  connections_.emplace_back(model_->pickChanged.connect([this] {
    // A pick change only redraws the pane's lines; the rows stay as they are.
    if (pane_ != nullptr) pane_->redrawLines();
  }));
  connections_.emplace_back(model_->refocus.connect([this] { editor_->focusText(); }));
  connections_.emplace_back(model_->store().fontSize.changed.connect([this] {
    pending_.style = true;
    // A font size change asks for no files refresh, only a restyle and new rows.
    schedule(true, false);
  }));
  connections_.emplace_back(TextScale::signalChanged().connect([this] {
    pending_.style = true;
    schedule(true, true);
  }));
  // The colours come from the theme: a switch to dark must not leave dark
  // text on a dark background.
  connections_.emplace_back(Appearances::signalChanged().connect([this] {
    pending_.style = true;
    schedule(true, true);
  }));
}

void ReviewView::showSession(const Uuid& id) {
  model_->switchSession(id);
  sendBar_->refresh();
}

void ReviewView::updateStyle() {
  style_.scale = TextScale::of(*this);
  style_.mono = PointFont::monospaced(*model_->store().fontSize);
  auto layout = create_pango_layout("0");
  layout->set_font_description(style_.mono);
  int w = 0;
  int h = 0;
  layout->get_size(w, h);
  // Pango sizes are in units of 1/PANGO_SCALE (1024): a width of 8192 gives a digit 8.0 pixels
  // wide.
  style_.digitWidth = static_cast<double>(w) / PANGO_SCALE;
  style_.glyphs = MonoGlyphs::load(get_pango_context(), style_.mono);
  style_.text = get_style_context()->get_color();
  style_.secondary = style_.text;
  // Secondary and separator colours are the text colour at 55% and 15% alpha, so they follow a
  // light or dark theme.
  style_.secondary.set_alpha(0.55);
  style_.separator = style_.text;
  style_.separator.set_alpha(0.15);
  style_.accent = colourNamed(*this, {"accent_bg_color", "theme_selected_bg_color"}, Gdk::RGBA("#3584e4"));
  style_.addedBackground = Gdk::RGBA("rgba(46,194,126,0.15)");
  style_.removedBackground = Gdk::RGBA("rgba(224,27,36,0.15)");
  style_.open = PaletteColors::status(Palette::open);
  style_.closed = PaletteColors::status(Palette::closed);
  style_.draft = PaletteColors::status(Palette::draft);
  style_.headerBackground = colourNamed(*this, {"headerbar_bg_color", "theme_bg_color"}, Gdk::RGBA("#ebebeb"));
}

void ReviewView::schedule(bool rows, bool files) {
  // Flags are OR'd: a rows-only request and a files-only request in the same turn give one refresh
  // doing both.
  pending_.rows = pending_.rows || rows;
  pending_.files = pending_.files || files;
  // At most one refresh idle is pending; later requests only add flags to it.
  if (idle_.connected()) return;
  // One refresh per turn, after the event that asked: rows never change
  // under the gesture or button that is being handled.
  idle_ = MainLoopSources::idle(
      "ReviewView: refresh",
      [this] {
        refresh();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

// Global scope lets the file keys fire wherever the focus is in the window.
void ReviewView::takeFileKeysWindowWide() { fileKeys_->set_scope(Gtk::ShortcutScope::GLOBAL); }

void ReviewView::flush() {
  if (!idle_.connected()) return;
  // Disconnected before refreshing, so the idle does not run the same refresh again.
  idle_.disconnect();
  refresh();
}

ReviewView::Mode ReviewView::wantedMode() const {
  // A diff already there keeps showing while the loader reloads; the spinner shows only before the
  // first diff.
  if (!*model_->loader()->loaded && !model_->diff()) return Mode::loading;
  if (!model_->diff() || model_->diff()->files.empty()) return Mode::empty;
  // Width 0 means not allocated yet, so the first build is wide; a width equal to wideFrom is wide
  // as well.
  return width_ == 0 || width_ >= ReviewModel::wideFrom ? Mode::wide : Mode::narrow;
}

void ReviewView::refresh() {
  idle_.disconnect();
  // Pending is copied and reset first, so a request made during this refresh schedules a new pass
  // instead of being lost.
  Pending now = pending_;
  pending_ = {};
  if (now.style) {
    updateStyle();
    if (pane_ != nullptr) pane_->restyle();
    if (fileList_ != nullptr) fileList_->restyle();
  }
  // A new build refreshes its own files and rows, so the flags are not applied after it.
  if (wantedMode() != mode_ || !built_) {
    build(wantedMode());
    return;
  }
  if (now.files) refreshFiles();
  if (now.rows) refreshRows();
}

void ReviewView::clearContent() {
  if (content_ != nullptr) {
    // The editor may sit inside a row of the old content, so it is detached before that content
    // leaves the view.
    editor_->detach();
    content_->unparent();
  }
  content_ = nullptr;
  pane_ = nullptr;
  fileList_ = nullptr;
  split_ = nullptr;
  wideHeader_ = nullptr;
  pinned_ = nullptr;
  summary_ = nullptr;
  message_ = nullptr;
  tryAgain_ = nullptr;
  scrolled_.disconnect();
  pinnedTask_.disconnect();
  // Cleared so the first wide refresh after a rebuild starts the pane over for any shown file.
  widePath_.clear();
}

void ReviewView::build(Mode mode) {
  clearContent();
  mode_ = mode;
  // Marks that content exists; refresh builds whenever it is false, whatever the mode.
  built_ = true;
  switch (mode) {
    case Mode::loading: {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->set_halign(Gtk::Align::CENTER);
      spinner->set_valign(Gtk::Align::CENTER);
      spinner->start();
      content_ = spinner;
      break;
    }
    case Mode::empty:
      content_ = buildEmpty();
      break;
    case Mode::wide:
      content_ = buildWide();
      break;
    case Mode::narrow:
      content_ = buildNarrow();
      break;
  }
  // Inserted before the foot line, keeping the children in content, line, send bar order.
  content_->insert_before(*this, footLine_);
  if (mode == Mode::wide || mode == Mode::narrow) {
    refreshFiles();
    refreshRows();
  }
  queue_resize();
}

ReviewSummaryBar* ReviewView::buildSummary(ReviewSummaryBar::Layout layout) {
  // The Files menu scrolls the pane to the chosen header; the pane may be null if the layout was
  // rebuilt.
  summary_ = Gtk::make_managed<ReviewSummaryBar>(*model_, layout, style_.secondary, [this](const std::string& path) {
    if (pane_ != nullptr) pane_->scrollToHeader(path);
  });
  return summary_;
}

Gtk::Widget* ReviewView::buildWide() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  column->append(*buildSummary(ReviewSummaryBar::Layout::wide));
  column->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  wideHeader_ = Gtk::make_managed<ReviewRowWidget>(*this, false);
  column->append(*wideHeader_);
  fileList_ = Gtk::make_managed<ReviewFileList>(*this);
  pane_ = Gtk::make_managed<ReviewPaneView>(*this);
  // The list width is read from and saved to the defaults; both lambdas share the same StoredWidth
  // through the shared pointer.
  auto width = std::make_shared<StoredWidth>(model_->store().context().defaults, Settings::keys().reviewFileListWidth);
  split_ = Gtk::make_managed<ReviewSplit>(
      *fileList_, *pane_, [width] { return width->read().value_or(ReviewModel::defaultListWidth); },
      [width](double chosen) { width->write(chosen); });
  split_->set_vexpand(true);
  column->append(*split_);
  return column;
}

Gtk::Widget* ReviewView::buildNarrow() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  column->append(*buildSummary(ReviewSummaryBar::Layout::narrow));
  column->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  pane_ = Gtk::make_managed<ReviewPaneView>(*this);
  overlay->set_child(*pane_);
  // The pinned copy of the top file's header overlays the pane's top and stays hidden until a top
  // file is known.
  pinned_ = Gtk::make_managed<ReviewRowWidget>(*this, true);
  pinned_->set_valign(Gtk::Align::START);
  // Folded from its pinned copy, the file's header comes back to the top
  // rather than the files below moving up under the pointer.
  pinned_->onFolded = [this](const std::string& path) {
    flush();
    if (pane_ != nullptr) pane_->scrollToHeader(path);
  };
  pinned_->set_visible(false);
  overlay->add_overlay(*pinned_);
  overlay->set_vexpand(true);
  column->append(*overlay);
  // Each scroll moves rows under the pinned header, so it is rebound after the next paint.
  scrolled_ = pane_->get_vadjustment()->signal_value_changed().connect([this] { pinAfterPaint(); });
  return column;
}

Gtk::Widget* ReviewView::buildEmpty() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  message_ = Gtk::make_managed<Gtk::Label>();
  message_->set_xalign(0);
  message_->set_wrap(true);
  message_->add_css_class("dim-label");
  message_->set_margin(12);
  message_->set_margin_bottom(0);
  column->append(*message_);
  // git gave no answer: the same repository files would ask the same of
  // it, so it is not asked again until they change, or the user asks.
  tryAgain_ = Gtk::make_managed<Gtk::Button>(std::string(ReviewTexts::tryAgain), true);
  tryAgain_->set_halign(Gtk::Align::START);
  tryAgain_->set_margin_start(12);
  // Asks the loader again; the message and button update when the model reports the new diff.
  tryAgain_->signal_clicked().connect([this] { model_->loader()->retry(); });
  column->append(*tryAgain_);
  refreshMessage();
  const SharedDiff& diff = model_->diff();
  pane_ = Gtk::make_managed<ReviewPaneView>(*this);
  pane_->setRows(
      ReviewPane::vanishedOnly(PaneInput{diff, model_->commenting, model_->comments(), model_->shown, model_->folded}),
      true);
  column->append(*pane_);
  return column;
}

Glib::RefPtr<ReviewRowItem> ReviewView::headerItem(const std::string& path) const {
  ReviewRows rows;
  rows.diff = model_->diff();
  // The diff must be set: it is dereferenced unchecked. Returns an empty pointer when no file has
  // this path.
  const auto& files = rows.diff->files;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].path != path) continue;
    ReviewRow header;
    header.kind = ReviewRow::Kind::header;
    header.file = i;
    header.folded = model_->folded.contains(path);
    header.number = static_cast<std::int64_t>(model_->commentCount(path));
    rows.push(header);
    // A one-row list holding only this file's header, with its folded state and comment count,
    // bound at index 0.
    return ReviewRowItem::create(rows, 0);
  }
  return {};
}

void ReviewView::refreshMessage() {
  // The message label exists only in the empty layout.
  if (message_ == nullptr) return;
  const SharedDiff& diff = model_->diff();
  message_->set_text(emptyMessage(diff));
  // The retry button shows only when the diff carries a failure text.
  tryAgain_->set_visible(diff && !diff->failure.empty());
}

void ReviewView::refreshFiles() {
  refreshMessage();
  if (summary_ != nullptr) summary_->refresh();
  if (fileList_ != nullptr) fileList_->refresh();
  if (wideHeader_ != nullptr) {
    // The wide header follows the shown file; with no shown file it keeps its old binding.
    if (const DiffFile* file = model_->shownFile()) wideHeader_->bind(headerItem(file->path));
  }
  refreshPinned();
}

void ReviewView::refreshRows() {
  if (pane_ == nullptr) return;
  if (mode_ == Mode::empty) {
    pane_->setRows(ReviewPane::vanishedOnly(PaneInput{model_->diff(), model_->commenting, model_->comments(),
                                                      model_->shown, model_->folded}),
                   false);
    return;
  }
  // An editor just opened or moved asks for the focus, which it can take
  // only on screen: a pick at the pane's foot puts it below. Asked before
  // the new rows go in, as a row that takes the editor may map it (which
  // takes the wish) while out of sight.
  const bool reveal = model_->commenting.wantsFocus;
  if (mode_ == Mode::wide) {
    // Each file is a pane of its own: another file starts at its top.
    const DiffFile* file = model_->shownFile();
    const std::string path = file != nullptr ? file->path : std::string();
    // Compared with the path last shown: a different file starts the pane over, the same file only
    // updates its rows.
    const bool another = path != widePath_;
    widePath_ = path;
    if (another) {
      pane_->startOver(model_->wideRows());
    } else {
      pane_->setRows(model_->wideRows(), false);
    }
  } else {
    pane_->setRows(model_->narrowRows(), false);
    // New rows can change which file is at the top, so the pinned header is rebound after they are
    // painted.
    pinAfterPaint();
  }
  if (reveal) pane_->revealEditor();
}

void ReviewView::pinAfterPaint() {
  // The top file is known once the frame has laid the rows out at their
  // new place.
  if (pinnedTask_.connected() || pane_ == nullptr) return;
  auto clock = pane_->get_frame_clock();
  if (!clock) {
    // Without a frame clock there is no paint to wait for, so the header is pinned now.
    refreshPinned();
    return;
  }
  pinnedTask_ = clock->signal_paint().connect([this] {
    pinnedTask_.disconnect();
    refreshPinned();
  });
}

void ReviewView::refreshPinned() {
  if (pinned_ == nullptr || pane_ == nullptr) return;
  const auto top = pane_->topFile();
  // The header hides when no file is at the top, there is no diff, or the top path is not in the
  // diff.
  if (!top || !model_->diff()) {
    pinned_->set_visible(false);
    return;
  }
  auto item = headerItem(*top);
  if (!item) {
    pinned_->set_visible(false);
    return;
  }
  pinned_->bind(item);
  pinned_->set_visible(true);
}

void ReviewView::focusCommentedLine() {
  const auto& target = *model_->commenting.target;
  std::optional<std::pair<std::string, DiffLine>> under;
  // The line under an open draft is its last line; for a saved comment it is the last line of the
  // comment with that id.
  if (target && target->draft && !target->draft->lines.empty()) {
    under.emplace(target->draft->path, target->draft->lines.back());
  } else if (target && target->comment) {
    for (const ReviewComment& comment : model_->comments()) {
      if (comment.id == *target->comment && !comment.lines.empty()) under.emplace(comment.path, comment.lines.back());
    }
  }
  if (under && pane_ != nullptr) {
    for (ReviewRowWidget* row : pane_->shownRows()) {
      const DiffLine* line = row->item()->row.diffLine;
      // Focus goes to the first shown line row matching both path and line that accepts the focus.
      if (row->item()->row.kind == ReviewRow::Kind::line && line != nullptr && *line == under->second &&
          row->item()->path() == under->first && row->grab_focus()) {
        return;
      }
    }
  }
  // With no such row the window's focus is unset, so no other widget inherits it.
  if (auto* root = get_root()) root->unset_focus();
}

// Without a pane the y value is returned unchanged.
double ReviewView::contentY(Gtk::Widget& widget, double y) { return pane_ != nullptr ? pane_->contentY(widget, y) : y; }

// Constant size: the measure below asks each child at forSize -1, ignoring the other dimension.
Gtk::SizeRequestMode ReviewView::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ReviewView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                               int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  minimum = natural = 0;
  // Heights add up down the column; widths take the widest child. A 300-pixel content, the 1-pixel
  // line and a 40-pixel bar need 341 pixels of height.
  for (const Gtk::Widget* child : std::initializer_list<const Gtk::Widget*>{content_, &footLine_, sendBar_.get()}) {
    if (child == nullptr) continue;
    int childMin = 0;
    int childNat = 0;
    int ignored = 0;
    child->measure(orientation, -1, childMin, childNat, ignored, ignored);
    if (orientation == Gtk::Orientation::VERTICAL) {
      minimum += childMin;
      natural += childNat;
    } else {
      minimum = std::max(minimum, childMin);
      natural = std::max(natural, childNat);
    }
  }
}

void ReviewView::size_allocate_vfunc(int width, int height, int baseline) {
  width_ = width;
  int barMin = 0;
  int barNat = 0;
  int ignored = 0;
  sendBar_->measure(Gtk::Orientation::VERTICAL, width, barMin, barNat, ignored, ignored);
  const int contentHeight = std::max(0, height - barNat - 1);
  if (content_ != nullptr) content_->size_allocate(Gtk::Allocation(0, 0, width, contentHeight), baseline);
  footLine_.size_allocate(Gtk::Allocation(0, contentHeight, width, 1), baseline);
  sendBar_->size_allocate(Gtk::Allocation(0, contentHeight + 1, width, barNat), baseline);
  // The layout follows this view's own width; it changes on the next turn,
  // outside the allocation.
  if (wantedMode() != mode_ && !modeSwitch_.connected()) {
    modeSwitch_ = MainLoopSources::idle(
        "ReviewView: mode switch",
        [this] {
          // Checked again when the idle runs, as the width may have changed back in the meantime.
          if (wantedMode() != mode_) build(wantedMode());
          return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
  }
}
