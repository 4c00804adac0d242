#include "Views/review/ReviewFileList.h"
#include "Views/kit/MiddleCutLabel.h"

#include "Model/DisplayText.h"
#include "Reviewing/ReviewTexts.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/TextScale.h"
#include "Views/kit/Tooltips.h"
#include "Views/review/ReviewFileRow.h"

#include <gtkmm/label.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/window.h>

namespace {

const std::vector<DiffFile> noFiles;

class FolderRow : public MiddleCutLabel {
 public:
  FolderRow() {
    set_xalign(0);
    set_margin_top(10);
    add_css_class("dim-label");
    scaledFont(*this, 11, Pango::Weight::SEMIBOLD);
    Tooltips::whenShown(
        *this, [this] { return folder_; }, Tooltips::Holds::path);
  }

  void show(const std::string& folder) {
    folder_ = folder;
    const std::string title = ReviewTexts::folderTitle(folder);
    setWhole(DisplayText::shown(title, {.path = true}));
    accessibleListRow(*this, DisplayText::shown(title));
  }

 private:
  std::string folder_;
};

}  // namespace

ReviewFileEntry::ReviewFileEntry() : Glib::ObjectBase(typeid(ReviewFileEntry)), Glib::Object() {}

Glib::RefPtr<ReviewFileEntry> ReviewFileEntry::create(std::string folder, std::optional<std::size_t> file,
                                                      std::string path) {
  auto entry = Glib::make_refptr_for_instance(new ReviewFileEntry());
  entry->folder = std::move(folder);
  entry->file = file;
  entry->path = std::move(path);
  return entry;
}

ReviewFileList::ReviewFileList(ReviewRowContext& context)
    : Glib::ObjectBase("ReviewFileList"),
      context_(context),
      model_(context.model()),
      entries_(Gio::ListStore<ReviewFileEntry>::create()) {
  add_css_class("review-file-list");
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  set_vexpand(true);
  // Tab into the list lands on the shown file's row: GTK's list view takes
  // no focus it did not have before.
  landing = [this] { return focusSelectedRow(); };
  selection_ = Gtk::SingleSelection::create(entries_);
  selection_->set_autoselect(false);
  selection_->set_can_unselect(false);
  selection_->property_selected().signal_changed().connect([this] { onSelected(); });
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { bindRow(item); });
  factory->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { bound_.erase(item.get()); });
  factory->signal_teardown().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
    bound_.erase(item.get());
    item->unset_child();
  });
  list_.set_factory(factory);
  list_.set_model(selection_);
  list_.add_css_class("navigation-sidebar");
  // The file rows lay their texts out in the list's font.
  scaledFont(list_, 12);
  texts_ = std::make_unique<ReviewFileRowTexts>(list_.get_pango_context());
  set_child(list_);
  accessibleLabel(*this, "Files");
  accessibleLabel(list_, "Files");
  refresh();
}

void ReviewFileList::refresh() {
  updating_ = true;
  const std::vector<ReviewFolder> folders = model_.folders();
  const std::vector<DiffFile>& files = model_.diff() ? model_.diff()->files : noFiles;
  // Entries are GObjects and slow to make by the thousand: they are made
  // only when the folders or files differ from the ones listed.
  if (!lists(folders)) {
    std::vector<Glib::RefPtr<ReviewFileEntry>> made;
    for (const ReviewFolder& folder : folders) {
      made.push_back(ReviewFileEntry::create(folder.name, std::nullopt, {}));
      for (std::size_t file : folder.files)
        made.push_back(ReviewFileEntry::create(folder.name, file, files[file].path));
    }
    entries_->splice(0, entries_->get_n_items(), made);
  } else {
    guint position = 0;
    for (const ReviewFolder& folder : folders) {
      ++position;
      for (std::size_t file : folder.files) entries_->get_item(position++)->file = file;
    }
    // The same rows in the same places: what they show is filled again.
    for (Gtk::ListItem* item : bound_) fill(*item);
  }
  guint selected = GTK_INVALID_LIST_POSITION;
  const std::size_t shown = model_.ordered().empty() ? 0 : model_.ordered()[model_.shownIndex()];
  guint position = 0;
  for (const ReviewFolder& folder : folders) {
    ++position;
    for (std::size_t file : folder.files) {
      if (file == shown) selected = position;
      ++position;
    }
  }
  const bool moved = selection_->get_selected() != selected;
  selection_->set_selected(selected);
  updating_ = false;
  // Only a change of the shown file takes the keys' ring along; a refresh
  // for a comment or a fold leaves it on the row it is on.
  if (moved) focusSelected();
}

// The keys that show another file (Ctrl+Shift+Down) move the highlight; the
// focus ring, when it is in the list, goes with it, so one row looks chosen.
void ReviewFileList::focusSelected() {
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  Gtk::Widget* focus = window != nullptr ? window->get_focus() : nullptr;
  if (focus != nullptr && focus->is_ancestor(list_)) focusSelectedRow();
}

bool ReviewFileList::focusSelectedRow() {
  const guint selected = selection_->get_selected();
  if (selected == GTK_INVALID_LIST_POSITION) return false;
  // The row's own item widget takes the focus, as a click on it does; the
  // list follows it there. The shown file's row is on screen: the list
  // scrolls to a chosen file.
  for (Gtk::ListItem* item : bound_) {
    Gtk::Widget* child = item->get_child();
    if (item->get_position() != selected || child == nullptr || child->get_parent() == nullptr) continue;
    return child->get_parent()->grab_focus();
  }
  return false;
}

bool ReviewFileList::lists(const std::vector<ReviewFolder>& folders) const {
  const std::vector<DiffFile>& files = model_.diff() ? model_.diff()->files : noFiles;
  guint position = 0;
  const guint count = entries_->get_n_items();
  for (const ReviewFolder& folder : folders) {
    if (position >= count) return false;
    auto entry = entries_->get_item(position++);
    if (entry->file || entry->folder != folder.name) return false;
    for (std::size_t file : folder.files) {
      if (position >= count) return false;
      entry = entries_->get_item(position++);
      if (!entry->file || entry->path != files[file].path) return false;
    }
  }
  return position == count;
}

void ReviewFileList::restyle() {
  for (Gtk::ListItem* item : bound_) {
    if (auto* row = dynamic_cast<ReviewFileRow*>(item->get_child())) row->restyle();
  }
}

void ReviewFileList::onSelected() {
  if (updating_) return;
  const guint position = selection_->get_selected();
  auto entry = entries_->get_item(position);
  if (!entry || !entry->file) {
    // Folder rows cannot be chosen: keep showing the file.
    refresh();
    return;
  }
  model_.select(model_.diff()->files[*entry->file].path);
}

void ReviewFileList::bindRow(const Glib::RefPtr<Gtk::ListItem>& item) {
  auto entry = std::dynamic_pointer_cast<ReviewFileEntry>(item->get_item());
  if (!entry) return;
  item->set_selectable(entry->file.has_value());
  item->set_activatable(entry->file.has_value());
  if (entry->file ? dynamic_cast<ReviewFileRow*>(item->get_child()) == nullptr
                  : dynamic_cast<FolderRow*>(item->get_child()) == nullptr) {
    if (entry->file) {
      item->set_child(*Gtk::make_managed<ReviewFileRow>(context_, *texts_));
    } else {
      item->set_child(*Gtk::make_managed<FolderRow>());
    }
  }
  bound_.insert(item.get());
  fill(*item);
}

void ReviewFileList::fill(Gtk::ListItem& item) {
  auto entry = std::dynamic_pointer_cast<ReviewFileEntry>(item.get_item());
  if (!entry) return;
  if (auto* row = dynamic_cast<ReviewFileRow*>(item.get_child()); row != nullptr && entry->file) {
    row->show(*entry->file);
  } else if (auto* folder = dynamic_cast<FolderRow*>(item.get_child())) {
    folder->show(entry->folder);
  }
}
