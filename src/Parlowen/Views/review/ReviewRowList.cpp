#include "Views/review/ReviewRowList.h"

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

Glib::RefPtr<ReviewRowItem> ReviewRowItem::boxLine(const RowExtra& extra, std::size_t index, int digits) {
  auto item = Glib::make_refptr_for_instance(new ReviewRowItem());
  item->extra = extra;
  item->row.kind = ReviewRow::Kind::line;
  item->row.gutterDigits = static_cast<std::uint8_t>(digits);
  const auto& lines = item->extra.comment ? item->extra.comment->lines : item->extra.draft->lines;
  item->row.diffLine = &lines.at(index);
  return item;
}

ReviewRowItem::~ReviewRowItem() {
  if (owner_ != nullptr) owner_->forget(this);
}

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

Glib::RefPtr<ReviewRowList> ReviewRowList::create() { return Glib::make_refptr_for_instance(new ReviewRowList()); }

void ReviewRowList::replace(ReviewRows rows, bool all) {
  std::vector<ReviewRows::Change> changes;
  if (all) {
    changes.push_back({0, rows_.size(), rows.size()});
  } else {
    changes = ReviewRows::differences(rows_, rows);
  }
  // The list learns of one range at a time and may ask for items in
  // between: until the last range is told, rows past the one just told are
  // still the old ones, at their old positions.
  ReviewRows before = std::move(rows_);
  rows_ = std::move(rows);
  old_ = &before;
  for (const ReviewRows::Change& change : changes) {
    oldFrom_ = change.position - told_ + oldFrom_ + change.removed;
    told_ = change.position + change.added;
    move(change);
    if (change.removed == 0 && change.added == 0) continue;
    items_changed(static_cast<guint>(change.position), static_cast<guint>(change.removed),
                  static_cast<guint>(change.added));
  }
  old_ = nullptr;
  told_ = 0;
  oldFrom_ = 0;
  refresh();
}

GType ReviewRowList::get_item_type_vfunc() { return G_TYPE_OBJECT; }

guint ReviewRowList::get_n_items_vfunc() {
  if (old_ != nullptr) return static_cast<guint>(told_ + old_->size() - oldFrom_);
  return static_cast<guint>(rows_.size());
}

void ReviewRowList::move(const ReviewRows::Change& change) {
  for (auto at = live_.begin(); at != live_.end();) {
    ReviewRowItem* item = *at;
    if (item->index_ >= change.position && item->index_ < change.position + change.removed) {
      // The list drops these and asks for new ones.
      item->owner_ = nullptr;
      at = live_.erase(at);
      continue;
    }
    if (item->index_ >= change.position + change.removed) item->index_ = item->index_ - change.removed + change.added;
    ++at;
  }
}

void ReviewRowList::refresh() {
  // Every kept item shows the same as before but points into the old rows
  // and diff: it takes its new row, and one whose line was renumbered is
  // told so.
  std::vector<ReviewRowItem*> renumberedItems;
  for (ReviewRowItem* item : live_) {
    if (item->index_ >= rows_.size()) continue;
    const ReviewRow row = rows_[item->index_];
    const DiffLine* was = item->row.diffLine;
    const DiffLine* now = row.diffLine;
    const bool renumbered =
        was != nullptr && now != nullptr && (was->oldNumber != now->oldNumber || was->newNumber != now->newNumber);
    item->row = row;
    const RowExtra* extra = rows_.extra(item->row);
    item->extra = extra != nullptr ? *extra : RowExtra{};
    // The old diff may go once this item lets go of it: compared first.
    item->diff = rows_.diff;
    if (renumbered) renumberedItems.push_back(item);
  }
  // Once every item points at the new rows; the list still holds them all.
  for (ReviewRowItem* item : renumberedItems) item->refreshed.emit();
}

gpointer ReviewRowList::get_item_vfunc(guint position) {
  if (position >= get_n_items_vfunc()) return nullptr;
  // While ranges are being told, rows past the last one told are old rows.
  const bool old = old_ != nullptr && position >= told_;
  auto item = old ? ReviewRowItem::create(*old_, position - told_ + oldFrom_) : ReviewRowItem::create(rows_, position);
  item->owner_ = this;
  item->index_ = position;
  live_.insert(item.get());
  return item->gobj_copy();
}
