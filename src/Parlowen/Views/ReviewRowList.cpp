/*
 * Exposes ReviewRows as a Gio list model whose items are made on demand, each holding a copy of
 * one row, its extra and the diff. The list records every live item in live_ together with its
 * position. replace() swaps the rows, works out the changed range, moves or drops the live items
 * to match in follow(), and then announces the range. Items unregister themselves when destroyed,
 * and the list clears their back pointers if it goes first.
 */
#include "Views/ReviewRowList.h"

ReviewRowItem::ReviewRowItem() : Glib::ObjectBase(typeid(ReviewRowItem)), Glib::Object() {}

Glib::RefPtr<ReviewRowItem> ReviewRowItem::create(const ReviewRows& rows, std::size_t index) {
  // GObject instances are reference-counted by GLib: the RefPtr takes the
  // one reference the constructor leaves.
  auto item = Glib::make_refptr_for_instance(new ReviewRowItem());
  item->row = rows[index];
  if (const RowExtra* extra = rows.extra(item->row)) item->extra = *extra;
  item->diff = rows.diff;
  return item;
}

// Makes a line row for line `index` of a comment's or a draft's own lines, using the comment when
// both are present. An index out of range makes at() throw.
Glib::RefPtr<ReviewRowItem> ReviewRowItem::boxLine(const RowExtra& extra, std::size_t index, int digits) {
  auto item = Glib::make_refptr_for_instance(new ReviewRowItem());
  item->extra = extra;
  item->row.kind = ReviewRow::Kind::line;
  item->row.gutterDigits = static_cast<std::uint8_t>(digits);
  const auto& lines = item->extra.comment ? item->extra.comment->lines : item->extra.draft->lines;
  // Points into this item's own copy of the lines.
  item->row.diffLine = &lines.at(index);
  return item;
}

ReviewRowItem::~ReviewRowItem() {
  if (owner_ != nullptr) owner_->forget(this);
}

// Checked in order: the comment's path, then the draft's, then the diff file's, else empty.
std::string ReviewRowItem::path() const {
  if (extra.comment) return extra.comment->path;
  if (extra.draft) return extra.draft->path;
  if (const DiffFile* shown = file()) return shown->path;
  return {};
}

ReviewRowList::ReviewRowList() : Glib::ObjectBase(typeid(ReviewRowList)), Gio::ListModel(), Glib::Object() {}

ReviewRowList::~ReviewRowList() {
  for (ReviewRowItem* item : live_) item->owner_ = nullptr;
}

Glib::RefPtr<ReviewRowList> ReviewRowList::create() {
  return Glib::make_refptr_for_instance(new ReviewRowList());
}

void ReviewRowList::replace(ReviewRows rows, bool all) {
  // With `all`, the whole old range is reported removed and the whole new range added.
  ReviewRows::Change change{0, rows_.size(), rows.size()};
  if (!all) change = ReviewRows::difference(rows_, rows);
  rows_ = std::move(rows);
  // Items are moved first, so any item the list still holds already points at the new rows when
  // listeners react to items_changed.
  follow(change);
  if (change.removed == 0 && change.added == 0) return;
  items_changed(static_cast<guint>(change.position), static_cast<guint>(change.removed),
                static_cast<guint>(change.added));
}

GType ReviewRowList::get_item_type_vfunc() { return G_TYPE_OBJECT; }

guint ReviewRowList::get_n_items_vfunc() { return static_cast<guint>(rows_.size()); }

void ReviewRowList::follow(const ReviewRows::Change& change) {
  std::vector<ReviewRowItem*> renumberedItems;
  for (auto at = live_.begin(); at != live_.end();) {
    ReviewRowItem* item = *at;
    // For example, with position 4, removed 2 and added 3, the items at 4 and 5 are dropped, the
    // item at 9 moves to 10, and the items at 0 to 3 keep their index.
    if (item->index_ >= change.position && item->index_ < change.position + change.removed) {
      // The list drops these and asks for new ones.
      item->owner_ = nullptr;
      at = live_.erase(at);
      continue;
    }
    if (item->index_ >= change.position + change.removed) item->index_ = item->index_ - change.removed + change.added;
    // An item whose index lies past the new end keeps its old row.
    if (item->index_ < rows_.size()) {
      const DiffLine* before = item->row.diffLine;
      const bool renumbered = before != nullptr && rows_[item->index_].diffLine != nullptr &&
                              (before->oldNumber != rows_[item->index_].diffLine->oldNumber ||
                               before->newNumber != rows_[item->index_].diffLine->newNumber);
      item->row = rows_[item->index_];
      const RowExtra* extra = rows_.extra(item->row);
      item->extra = extra != nullptr ? *extra : RowExtra{};
      // The old diff may go once this item lets go of it: compare first.
      item->diff = rows_.diff;
      if (renumbered) renumberedItems.push_back(item);
    }
    ++at;
  }
  // Once every item points at the new rows; the list still holds them all.
  for (ReviewRowItem* item : renumberedItems) item->refreshed.emit();
}

// Each call makes a new item, so repeated requests for one position give several live items, all
// of them followed. The caller receives its own reference through gobj_copy.
gpointer ReviewRowList::get_item_vfunc(guint position) {
  if (position >= rows_.size()) return nullptr;
  auto item = ReviewRowItem::create(rows_, position);
  item->owner_ = this;
  item->index_ = position;
  live_.insert(item.get());
  return item->gobj_copy();
}
