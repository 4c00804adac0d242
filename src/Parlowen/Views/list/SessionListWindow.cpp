// The plan's rows as the list's window takes them: their keys, their
// widgets made and filled, and where a row lies in the plan's heights.
#include "Views/list/SessionList.h"

#include <algorithm>
#include <cstdlib>

// Finds the plan index of any keyed row, whatever its kind and whether or not it is shown; a key
// missing from rowAt_ gives nullopt.
std::optional<std::size_t> SessionList::Rows::indexOf(const Uuid& key) const {
  auto found = list_.rowAt_.find(key);
  if (found == list_.rowAt_.end()) return std::nullopt;
  return found->second;
}

// Gives the plan row of the store's selected session, or nullopt when nothing is selected or that
// session's row is not shown.
std::optional<std::size_t> SessionList::Rows::followed() const {
  const std::optional<Uuid>& selected = *list_.store_->selectedId;
  return selected ? list_.shownAt(*selected) : std::nullopt;
}

std::optional<std::size_t> SessionList::shownAt(const Uuid& id) const {
  auto at = rowAt_.find(id);
  // A key can name a header or a hidden row; only a shown session row counts.
  if (at == rowAt_.end() || plan_[at->second].kind != ListRow::Kind::session || !plan_[at->second].shown) {
    return std::nullopt;
  }
  return at->second;
}

const SessionRecord* SessionList::recordOf(const Uuid& id) {
  const std::vector<SessionRecord>& records = *store_->sessions;
  // The id-to-position index is rebuilt only when the store's sessions generation moves. Between
  // changes each lookup is then one hash find, not a scan. With duplicate ids, emplace keeps the
  // first.
  if (!recordIndexValid_ || recordIndexGeneration_ != store_->sessions.generation()) {
    recordIndex_.clear();
    recordIndex_.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) recordIndex_.emplace(records[index].id, index);
    recordIndexGeneration_ = store_->sessions.generation();
    recordIndexValid_ = true;
  }
  auto found = recordIndex_.find(id);
  // The pointer is into the store's vector, so it holds only until that vector changes.
  return found == recordIndex_.end() ? nullptr : &records[found->second];
}

const SessionRecord* SessionList::recordOf(const PlanRow& row) {
  // While a drag is under way, the record comes from the store by id rather than from the plan
  // row.
  return model_.dragging() ? recordOf(row.id) : row.record.get();
}

ListRow* SessionList::make(std::size_t index) {
  const PlanRow& row = plan_[index];
  ListRow* made = nullptr;
  switch (row.kind) {
    case ListRow::Kind::session: {
      const SessionRecord* record = recordOf(row);
      // A session row whose record is gone gets no widget.
      if (!record) return nullptr;
      made = &makeRow(*record);
      break;
    }
    case ListRow::Kind::header:
      made = &makeHeader(row.section, row.style);
      break;
    case ListRow::Kind::newGroup:
      made = &makeNewGroupRow();
      break;
  }
  fill(*made, index);
  return made;
}

// Returns false when this widget cannot show the row: the record is missing, or a header's style
// differs from the row's.
bool SessionList::fill(ListRow& widget, std::size_t index) {
  const PlanRow& row = plan_[index];
  widget.sectionId = sectionIdOf(row);
  switch (row.kind) {
    case ListRow::Kind::session: {
      const SessionRecord* record = recordOf(row);
      if (!record) return false;
      fillRow(static_cast<SessionRowWidget&>(widget), *record, rowContext());
      return true;
    }
    case ListRow::Kind::header: {
      auto& header = static_cast<SectionHeaderRow&>(widget);
      if (header.style() != row.style) return false;
      fillHeader(header, row);
      return true;
    }
    case ListRow::Kind::newGroup:
      return true;
  }
  return true;
}

// Counts shown session rows within a page's height of the cursor row, stepping by `by`. It never
// returns less than 1.
int SessionList::rowsInPage(const std::optional<Uuid>& cursor, int by) const {
  const std::optional<std::size_t> at = cursor ? shownAt(*cursor) : std::nullopt;
  const double page = scroller_.get_vadjustment()->get_page_size();
  if (!at || page <= 0) return 1;
  const std::size_t from = *at;
  // The row moved to lies a view's height away: the row at the view's top
  // goes to the row at its bottom, and back.
  const double reach = page - (window_.top(from + 1) - window_.top(from));
  int rows = 0;
  for (auto index = static_cast<std::ptrdiff_t>(from) + by;
       index >= 0 && static_cast<std::size_t>(index) < plan_.size(); index += by) {
    const auto i = static_cast<std::size_t>(index);
    if (std::abs(window_.top(i) - window_.top(from)) > reach) break;
    if (plan_[i].kind == ListRow::Kind::session && plan_[i].shown) ++rows;
  }
  return std::max(rows, 1);
}

int SessionList::madeRows() const { return window_.madeCount(); }
