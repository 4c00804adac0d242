// The list's plan: every row it holds, in order, whether it shows, and
// what a made row of it shows.
#include "Views/list/SessionList.h"

#include <map>

namespace {

// New Group's drop row's key, unlike any other row's.
const Uuid newGroupRowKey = Uuid::random();

}  // namespace

const Uuid& SessionList::headerKey(const std::string& sectionId) const {
  auto found = headerKeys_.find(sectionId);
  if (found == headerKeys_.end()) found = headerKeys_.emplace(sectionId, Uuid::random()).first;
  return found->second;
}

SessionList::PlanRow SessionList::headerRow(const std::string& id, SectionHeaderRow::Style style, bool shown,
                                            std::size_t at) const {
  PlanRow row;
  row.kind = ListRow::Kind::header;
  row.section = id;
  row.key = headerKey(id);
  row.heightKind = style == SectionHeaderRow::Style::newGroup ? newGroupHeight : headerHeight;
  // New Group's rows keep their widgets, hidden until a drag shows them.
  row.kept = style == SectionHeaderRow::Style::newGroup;
  row.header = at;
  row.style = style;
  row.shown = shown;
  return row;
}

int SessionList::sessionHeightKind(const SessionRecord& record) const {
  // A links line makes the row taller.
  return linksInList_ && SessionRows::hasLinks(record) ? sessionWithLinksHeight : sessionHeight;
}

SessionList::PlanRow SessionList::sessionRow(const std::shared_ptr<const SessionRecord>& record, bool shown,
                                             std::size_t header) const {
  PlanRow row;
  row.id = record->id;
  row.key = record->id;
  row.record = record;
  row.heightKind = sessionHeightKind(*record);
  row.shown = shown;
  row.header = header;
  return row;
}

SessionList::PlanSources SessionList::planSources() const {
  return {model_.sources(), *store_->activeRepoRoot, store_->collapsedGroups.generation(), model_.showArchived,
          linksInList_};
}

namespace {

/// Whether two plans' sources differ in more than the records and, when
/// `tabToo`, the tab.
template <class Sources>
bool differsBeyondRecords(Sources a, const Sources& b, bool tabToo) {
  a.sections[0] = b.sections[0];
  if (tabToo) a.tab = b.tab;
  return a != b;
}

}  // namespace

void SessionList::replan(const PlanSources& sources) {
  // The plan shown is kept for a switch back to its tab while it was made
  // from what the new one is, but the tab and the records; so are the
  // others kept. A plan taken back, or the one shown, made from other
  // records is brought up to date with them.
  std::erase_if(keptPlans_, [&](const auto& kept) { return differsBeyondRecords(kept.second.sources, sources, true); });
  if (planFrom_ && !differsBeyondRecords(*planFrom_, sources, true) && planFrom_->tab != sources.tab) {
    keptPlans_[planFrom_->tab] =
        KeptPlan{*planFrom_, std::move(plan_), std::move(rowAt_), std::move(sectionAt_), std::move(visibleRows_)};
  }
  std::optional<PlanSources> from = planFrom_;
  planFrom_ = sources;
  if (auto kept = keptPlans_.find(sources.tab); kept != keptPlans_.end()) {
    // Moved whole: the sections' index views its rows' keys where they are.
    from = kept->second.sources;
    plan_ = std::move(kept->second.rows);
    rowAt_ = std::move(kept->second.rowAt);
    sectionAt_ = std::move(kept->second.sectionAt);
    visibleRows_ = std::move(kept->second.visibleRows);
    keptPlans_.erase(kept);
  }
  if (from && from->tab == sources.tab && !differsBeyondRecords(*from, sources, false)) {
    if (from->sections[0] == sources.sections[0] || followRecords()) return;
  }
  plan();
}

void SessionList::plan() {
  const std::vector<SessionSection>& sections = model_.groups();
  // Made again in the same storage: at ten thousand rows a fresh vector is
  // megabytes of memory touched for the first time on every update.
  plan_.clear();
  plan_.reserve(store_->sessions->size() + sections.size() + 3);
  visibleRows_.clear();
  visibleRows_.reserve(store_->sessions->size());
  for (const SessionSection& section : sections) planSection(section);
  planFoot();
  indexPlan();
}

void SessionList::planSection(const SessionSection& section) {
  const std::size_t at = plan_.size();
  PlanRow head =
      headerRow(section.id, section.custom ? SectionHeaderRow::Style::group : SectionHeaderRow::Style::plain, true, at);
  const bool collapsed = model_.collapsed(section);
  head.title = section.custom ? SessionRows::groupTitle(*section.custom, section.sessions, collapsed) : section.title;
  head.expanded = !collapsed;
  head.byHand = store_->manualOrder->contains(section.id);
  head.sortable = section.sessions.size() > 1;
  plan_.push_back(std::move(head));
  const bool rowsShown = model_.rowsShown(section);
  for (const std::shared_ptr<const SessionRecord>& record : section.sessions.shared()) {
    plan_.push_back(sessionRow(record, rowsShown, at));
    if (!collapsed) visibleRows_.push_back(record->id);
  }
}

void SessionList::planFoot() {
  const std::string newGroup(newGroupId);
  const std::size_t newGroupAt = plan_.size();
  PlanRow newGroupHead = headerRow(newGroup, SectionHeaderRow::Style::newGroup, model_.newGroupShown(), newGroupAt);
  newGroupHead.title = "New Group";
  plan_.push_back(std::move(newGroupHead));
  PlanRow drop = headerRow(newGroup, SectionHeaderRow::Style::newGroup, model_.newGroupShown(), newGroupAt);
  drop.kind = ListRow::Kind::newGroup;
  drop.key = newGroupRowKey;
  plan_.push_back(std::move(drop));
  const SharedRecords& archived = model_.archivedSessions();
  const std::size_t archiveAt = plan_.size();
  PlanRow archive = headerRow(std::string(archivedId), SectionHeaderRow::Style::archived, !archived.empty(), archiveAt);
  archive.title = SessionRows::archivedTitle(archived.size());
  archive.expanded = model_.showArchived;
  plan_.push_back(std::move(archive));
  for (const std::shared_ptr<const SessionRecord>& record : archived.shared()) {
    plan_.push_back(sessionRow(record, model_.showArchived, archiveAt));
    if (model_.showArchived) visibleRows_.push_back(record->id);
  }
}

bool SessionList::followRecords() {
  // A pass over the plan's rows and the sections' shared copies, reading
  // only the records that changed: what a burst of exits or an agent's
  // state costs, instead of planning every row again.
  const std::vector<SessionSection>& sections = model_.groups();
  std::size_t at = 0;
  for (const SessionSection& section : sections) {
    if (!followSection(at, section)) return false;
  }
  // New Group's header and drop row, then the archived ones.
  if (at >= plan_.size() || plan_[at].style != SectionHeaderRow::Style::newGroup) return false;
  at += 2;
  if (at >= plan_.size() || plan_[at].style != SectionHeaderRow::Style::archived) return false;
  bool changed = false;
  ++at;
  return followRows(at, model_.archivedSessions(), changed) && at == plan_.size();
}

bool SessionList::followSection(std::size_t& at, const SessionSection& section) {
  if (at >= plan_.size() || plan_[at].kind != ListRow::Kind::header || plan_[at].section != section.id) return false;
  const std::size_t head = at++;
  bool changed = false;
  if (!followRows(at, section.sessions, changed)) return false;
  // A collapsed group's title counts the sessions that need the user.
  if (changed && section.custom) {
    plan_[head].title = SessionRows::groupTitle(*section.custom, section.sessions, !plan_[head].expanded);
  }
  return true;
}

bool SessionList::followRows(std::size_t& at, const SharedRecords& records, bool& changed) {
  for (const std::shared_ptr<const SessionRecord>& record : records.shared()) {
    if (at >= plan_.size() || plan_[at].kind != ListRow::Kind::session) return false;
    PlanRow& row = plan_[at++];
    if (row.record == record) continue;
    if (row.id != record->id) return false;
    row.heightKind = sessionHeightKind(*record);
    row.record = record;
    changed = true;
  }
  return at == plan_.size() || plan_[at].kind != ListRow::Kind::session;
}

std::vector<std::string> SessionList::planned() const {
  std::vector<std::string> lines;
  for (const PlanRow& row : plan_) {
    std::string line =
        sectionIdOf(row) + (row.shown ? " shown" : " hidden") + " height " + std::to_string(row.heightKind);
    if (row.kind == ListRow::Kind::session) {
      line += " session " + row.id.upper() + " " + row.record->title() + " " + std::string(::name(row.record->state));
    } else {
      line += " header " + row.title + (row.expanded ? " expanded" : "") + (row.byHand ? " by hand" : "") +
              (row.sortable ? " sortable" : "");
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void SessionList::indexPlan() {
  rowAt_.clear();
  rowAt_.reserve(plan_.size());
  sectionAt_.clear();
  for (std::size_t index = 0; index < plan_.size(); ++index) {
    const PlanRow& row = plan_[index];
    rowAt_.emplace(row.key, index);
    if (row.kind == ListRow::Kind::header) sectionAt_.emplace(row.section, index);
  }
}

void SessionList::fillRow(SessionRowWidget& widget, const SessionRecord& record, const SessionRows::Context& context) {
  widget.apply(SessionRows::content(record, context));
  widget.showLinks(record, *store_->mergeRequestInfo, *store_->artifactTitles);
}

void SessionList::fillHeader(SectionHeaderRow& header, const PlanRow& row) {
  if (row.style == SectionHeaderRow::Style::newGroup) return;
  header.setTitle(row.title, row.expanded);
  if (row.style == SectionHeaderRow::Style::plain || row.style == SectionHeaderRow::Style::group) {
    header.setSort(row.byHand, row.sortable);
  }
}

void SessionList::showDragState() {
  // Collapsed groups open and New Group appears; nothing else changes.
  std::map<std::string, bool> rowsShown;
  for (const SessionSection& section : model_.groups()) rowsShown[section.id] = model_.rowsShown(section);
  bool changed = false;
  for (PlanRow& row : plan_) {
    bool shown = row.shown;
    if (row.kind == ListRow::Kind::session) {
      if (auto found = rowsShown.find(sectionIdOf(row)); found != rowsShown.end()) shown = found->second;
    } else if (row.style == SectionHeaderRow::Style::newGroup) {
      shown = model_.newGroupShown();
    }
    changed |= shown != row.shown;
    row.shown = shown;
  }
  if (!changed) return;
  // The plan is no longer what its sources make: the next update makes it.
  planFrom_.reset();
  window_.relayout();
}
