/*
 * Fills a single-selection list view with an entry for each folder of the review model, followed
 * by entries for that folder's files, and keeps the model's shown file as the selected row.
 * refresh() rebuilds all the entries and sets the selection under the updating_ flag, so the
 * selection handler ignores changes it makes itself. A user's choice of a file row is passed to
 * the model by path. Rows are built at bind time: a dimmed title for a folder, and for a file its
 * name, a comment badge, added and removed counts and a read toggle.
 */
#include "Views/ReviewFileList.h"

#include "Review/DisplayText.h"
#include "Review/ReviewTexts.h"
#include "Views/PaletteColors.h"
#include "Views/ReviewRowContext.h"
#include "Views/TextScale.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/signallistitemfactory.h>

ReviewFileEntry::ReviewFileEntry() : Glib::ObjectBase(typeid(ReviewFileEntry)), Glib::Object() {}

// An entry with no file is a folder row. File entries also carry their folder's name.
Glib::RefPtr<ReviewFileEntry> ReviewFileEntry::create(std::string folder, std::optional<std::size_t> file) {
  auto entry = Glib::make_refptr_for_instance(new ReviewFileEntry());
  entry->folder = std::move(folder);
  entry->file = file;
  return entry;
}

ReviewFileList::ReviewFileList(ReviewModel& model)
    : model_(model), entries_(Gio::ListStore<ReviewFileEntry>::create()) {
  add_css_class("review-file-list");
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  set_vexpand(true);
  selection_ = Gtk::SingleSelection::create(entries_);
  // Without autoselect, the first row, which is a folder row, is not picked on its own when the
  // entries arrive.
  selection_->set_autoselect(false);
  selection_->set_can_unselect(false);
  selection_->property_selected().signal_changed().connect([this] { onSelected(); });
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { bindRow(item); });
  // Unbinding drops the row's widget, so a recycled list item gets a new one on its next bind.
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) { item->unset_child(); });
  list_.set_factory(factory);
  list_.set_model(selection_);
  list_.add_css_class("navigation-sidebar");
  set_child(list_);
  refresh();
}

void ReviewFileList::refresh() {
  updating_ = true;
  std::vector<Glib::RefPtr<ReviewFileEntry>> made;
  guint selected = GTK_INVALID_LIST_POSITION;
  // The shown file as a diff-file index: shownIndex() is a position in ordered(). An empty
  // ordering falls back to 0.
  const std::size_t shown = model_.ordered().empty() ? 0 : model_.ordered()[model_.shownIndex()];
  for (const ReviewFolder& folder : model_.folders()) {
    made.push_back(ReviewFileEntry::create(folder.name, std::nullopt));
    for (std::size_t file : folder.files) {
      // The position is taken before the push, so it is the index this file's entry receives. For
      // example, folders A{3,5} and B{7} give the entries A,3,5,B,7, and a shown file of 7 gives
      // selected 4.
      if (file == shown) selected = static_cast<guint>(made.size());
      made.push_back(ReviewFileEntry::create(folder.name, file));
    }
  }
  // A single splice swaps every entry, so the list sees one change.
  entries_->splice(0, entries_->get_n_items(), made);
  // If no folder lists the shown file, the invalid position leaves no row selected.
  selection_->set_selected(selected);
  updating_ = false;
}

void ReviewFileList::onSelected() {
  // Selection changes made by refresh come back here and are ignored.
  if (updating_) return;
  const guint position = selection_->get_selected();
  auto entry = entries_->get_item(position);
  if (!entry || !entry->file) {
    // Folder rows cannot be chosen: keep showing the file.
    refresh();
    return;
  }
  // The model is given the file's path, not the entry's index.
  model_.select(model_.diff()->files[*entry->file].path);
}

void ReviewFileList::bindRow(const Glib::RefPtr<Gtk::ListItem>& item) {
  // Items that are not ReviewFileEntry leave the row empty.
  auto entry = std::dynamic_pointer_cast<ReviewFileEntry>(item->get_item());
  if (!entry) return;
  if (!entry->file) {
    item->set_selectable(false);
    item->set_activatable(false);
    auto* label = Gtk::make_managed<Gtk::Label>(DisplayText::shown(ReviewTexts::folderTitle(entry->folder)));
    label->set_xalign(0);
    label->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    label->set_margin_top(10);
    label->add_css_class("dim-label");
    if (!entry->folder.empty()) label->set_tooltip_text(DisplayText::shown(entry->folder));
    scaledFont(*label, 11, Pango::Weight::SEMIBOLD);
    item->set_child(*label);
    return;
  }
  item->set_selectable(true);
  const std::size_t index = *entry->file;
  const DiffFile& file = model_.diff()->files[index];
  const ReviewFileInfo& info = model_.info(index);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name. For
  // example, "src/a.cpp" shows "a.cpp" and "Makefile" shows "Makefile".
  auto* name = Gtk::make_managed<Gtk::Label>(DisplayText::shown(file.path.substr(file.path.rfind('/') + 1)));
  name->set_xalign(0);
  name->set_hexpand(true);
  name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  name->set_tooltip_text(DisplayText::shown(file.path));
  scaledFont(*name, 12);
  row->append(*name);
  if (const std::size_t comments = model_.commentCount(file.path); comments > 0) {
    auto* badge = Gtk::make_managed<Gtk::Label>("\u2709 " + std::to_string(comments));
    badge->add_css_class("review-comment-count");
    badge->set_tooltip_text(ReviewTexts::commentCount(comments));
    scaledFont(*badge, 12);
    row->append(*badge);
  }
  auto* added = Gtk::make_managed<Gtk::Label>(ReviewTexts::added(info.added));
  added->add_css_class("review-added");
  auto* removed = Gtk::make_managed<Gtk::Label>(ReviewTexts::removed(info.removed));
  removed->add_css_class("review-removed");
  for (auto* count : {added, removed}) {
    scaledFont(*count, 12);
    row->append(*count);
  }
  const bool read = model_.isRead(index);
  auto* tick = Gtk::make_managed<Gtk::Button>();
  tick->set_icon_name(read ? "object-select-symbolic" : "radio-symbolic");
  tick->add_css_class("flat");
  tick->add_css_class(read ? "review-read" : "review-unread");
  tick->set_tooltip_text(read ? "Read; unticks itself when the file changes again" : "Mark as read");
  accessibleLabel(*tick, read ? "Mark as unread" : "Mark as read");
  // The index is captured by value, so the click toggles the file this row was bound to.
  tick->signal_clicked().connect([this, index] { model_.toggleRead(index); });
  row->append(*tick);
  item->set_child(*row);
}
