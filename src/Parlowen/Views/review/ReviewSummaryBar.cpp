/*
 * Builds the summary strip above the review, with file count, total added and removed lines, and
 * the base the diff is taken against. The wide layout adds previous and next file buttons; the
 * narrow one adds a Files menu whose popover is rebuilt each time it opens. The constructor sets
 * no text: the labels stay empty until the owner calls refresh. refresh reads the model's diff and
 * step state.
 */
#include "Views/review/ReviewSummaryBar.h"

#include "Model/DisplayText.h"
#include "Model/Shortcuts.h"
#include "Reviewing/ReviewTexts.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/IconButton.h"
#include "Views/kit/TextScale.h"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>

ReviewSummaryBar::ReviewSummaryBar(ReviewModel& model, Layout layout, const Gdk::RGBA& buttonColour,
                                   std::function<void(const std::string&)> goToFile)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), model_(model), goToFile_(std::move(goToFile)) {
  add_css_class("review-summary");
  set_margin_start(10);
  set_margin_end(10);
  set_margin_top(4);
  set_margin_bottom(4);
  fileCount_ = Gtk::make_managed<Gtk::Label>();
  added_ = Gtk::make_managed<Gtk::Label>();
  added_->add_css_class("review-added");
  removed_ = Gtk::make_managed<Gtk::Label>();
  removed_->add_css_class("review-removed");
  base_ = Gtk::make_managed<MiddleCutLabel>();
  base_->add_css_class("dim-label");
  base_->set_xalign(0);
  base_->set_hexpand(true);
  base_->set_margin_end(8);
  auto* counts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  counts->append(*added_);
  counts->append(*removed_);
  // The counts box keeps the added and removed figures together as one item between the file count
  // and the base label.
  for (Gtk::Widget* item : std::initializer_list<Gtk::Widget*>{fileCount_, counts, base_}) append(*item);
  for (Gtk::Label* label : std::initializer_list<Gtk::Label*>{fileCount_, added_, removed_, base_}) {
    scaledFont(*label, 12);
  }
  // Only one of these sets its members: previous_ and next_ exist only in the wide layout, files_
  // only in the narrow one. refresh checks for null.
  if (layout == Layout::wide) {
    addFileButtons(buttonColour);
  } else {
    addFilesMenu();
  }
}

void ReviewSummaryBar::addFileButtons(const Gdk::RGBA& colour) {
  // Each button's help text is its label with the command's shortcut in parentheses. `forward`
  // picks nextFile or previousFile.
  const auto button = [&](const char* symbol, const char* label, Command command, bool forward) {
    IconButtonLook look;
    look.symbol = symbol;
    look.label = label;
    look.help = std::string(label) + " (" + Shortcuts::label(command) + ")";
    look.color = colour;
    auto* made = Gtk::make_managed<IconButton>(look, [this, forward] {
      if (forward) {
        model_.nextFile();
      } else {
        model_.previousFile();
      }
    });
    append(*made);
    return made;
  };
  previous_ = button("go-up-symbolic", "Previous file", Command::previousFile, false);
  next_ = button("go-down-symbolic", "Next file", Command::nextFile, true);
}

void ReviewSummaryBar::addFilesMenu() {
  files_ = Gtk::make_managed<Gtk::MenuButton>();
  auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("view-list-symbolic");
  auto* text = Gtk::make_managed<Gtk::Label>("Files");
  scaledFont(*text, 12);
  label->append(*icon);
  label->append(*text);
  files_->set_child(*label);
  // The menu button is named by its "Files" text for screen readers, since its child is a box with
  // an icon.
  accessibleLabelledBy(*files_, *text);
  files_->set_tooltip_text("Go to a file");
  // Built each time it opens: the files change with every poll.
  files_->set_create_popup_func([this] { openFilesPopover(); });
  append(*files_);
}

void ReviewSummaryBar::openFilesPopover() {
  // Without a diff, the popover opens empty. Above 480 pixels of content, the list scrolls.
  auto* popover = Gtk::make_managed<Gtk::Popover>();
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(480);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  if (model_.diff()) {
    // Files are listed in the model's order, each with its counts and comment count.
    for (std::size_t index : model_.ordered()) {
      const DiffFile& file = model_.diff()->files[index];
      const ReviewFileInfo& info = model_.info(index);
      // Plain labels: a "_" in a path is a character, not a mnemonic.
      auto* item = Gtk::make_managed<Gtk::Button>();
      auto* title = Gtk::make_managed<Gtk::Label>(
          ReviewTexts::menuTitle(file, info.added, info.removed, model_.commentCount(file.path)));
      title->set_use_underline(false);
      title->set_xalign(0);
      item->set_child(*title);
      item->add_css_class("flat");
      // The path is copied into the handler. The popover closes before the jump, so it does not
      // stay open over the file it went to.
      item->signal_clicked().connect([this, path = file.path] {
        files_->popdown();
        goToFile_(path);
      });
      column->append(*item);
    }
  }
  scroller->set_child(*column);
  popover->set_child(*scroller);
  files_->set_popover(*popover);
}

void ReviewSummaryBar::refresh() {
  if (model_.diff()) {
    // The sums are 64-bit, since a diff's total changed lines can be large.
    std::int64_t added = 0;
    std::int64_t removed = 0;
    for (const ReviewFileInfo& info : model_.diff().info()) {
      added += info.added;
      removed += info.removed;
    }
    // These texts change only while there is a diff. With none, they keep what they showed last.
    fileCount_->set_text(ReviewTexts::fileCount(model_.diff()->files.size()));
    added_->set_text(ReviewTexts::added(added));
    removed_->set_text(ReviewTexts::removed(removed));
    base_->setWhole(DisplayText::shown(ReviewTexts::against(model_.diff()->baseLabel)));
  }
  // Step buttons are updated even without a diff, following the model's own answer.
  if (previous_ != nullptr) previous_->set_sensitive(model_.canGoBack());
  if (next_ != nullptr) next_->set_sensitive(model_.canGoOn());
}
