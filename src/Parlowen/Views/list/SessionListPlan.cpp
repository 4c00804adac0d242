// The list's plan: every row it holds, in order, whether it shows, and
// what a made row of it shows.
#include "Views/list/SessionList.h"

#include <map>

SessionList::PlanRow SessionList::headerRow(const std::string& id, SectionHeaderRow::Style style, bool shown) {
  PlanRow row;
  row.kind = ListRow::Kind::header;
  row.key = id;
  row.sectionId = id;
  row.style = style;
  row.shown = shown;
  return row;
}

SessionList::PlanRow SessionList::sessionRow(const SessionRecord& record, bool shown,
                                             const std::string& sectionId) const {
  PlanRow row;
  row.id = record.id;
  row.links = linksInList_ && SessionRows::hasLinks(record);
  row.shown = shown;
  row.sectionId = sectionId;
  return row;
}

std::vector<SessionList::PlanRow> SessionList::plannedRows(std::vector<Uuid>& shownIds) const {
  const std::vector<SessionSection> sections = model_.groups();
  std::vector<PlanRow> plan;
  plan.reserve(store_->sessions->size() + sections.size() + 3);
  for (const SessionSection& section : sections) planSection(section, plan, shownIds);
  planFoot(plan);
  return plan;
}

void SessionList::planSection(const SessionSection& section, std::vector<PlanRow>& plan,
                              std::vector<Uuid>& shownIds) const {
  PlanRow head =
      headerRow(section.id, section.custom ? SectionHeaderRow::Style::group : SectionHeaderRow::Style::plain, true);
  const bool collapsed = model_.collapsed(section);
  head.title = section.custom ? SessionRows::groupTitle(*section.custom, section.sessions, collapsed) : section.title;
  head.expanded = !collapsed;
  head.byHand = store_->manualOrder->contains(section.id);
  head.sortable = section.sessions.size() > 1;
  plan.push_back(std::move(head));
  const bool rowsShown = model_.rowsShown(section);
  for (const SessionRecord& record : section.sessions) {
    plan.push_back(sessionRow(record, rowsShown, section.id));
    if (!collapsed) shownIds.push_back(record.id);
  }
}

void SessionList::planFoot(std::vector<PlanRow>& plan) const {
  const std::string newGroup(newGroupId);
  PlanRow newGroupHead = headerRow(newGroup, SectionHeaderRow::Style::newGroup, model_.newGroupShown());
  newGroupHead.title = "New Group";
  plan.push_back(std::move(newGroupHead));
  PlanRow drop = headerRow(newGroup, SectionHeaderRow::Style::newGroup, model_.newGroupShown());
  drop.kind = ListRow::Kind::newGroup;
  plan.push_back(std::move(drop));
  const SharedRecords archived = model_.archivedSessions();
  PlanRow archive = headerRow(std::string(archivedId), SectionHeaderRow::Style::archived, !archived.empty());
  archive.title = SessionRows::archivedTitle(archived.size());
  archive.expanded = model_.showArchived;
  plan.push_back(std::move(archive));
  for (const SessionRecord& record : archived) plan.push_back(sessionRow(record, model_.showArchived, ""));
}

void SessionList::indexPlan() {
  sessionAt_.clear();
  sessionAt_.reserve(plan_.size());
  sectionAt_.clear();
  for (std::size_t index = 0; index < plan_.size(); ++index) {
    const PlanRow& row = plan_[index];
    if (row.kind == ListRow::Kind::session) {
      sessionAt_.emplace(row.id, index);
    } else if (row.kind == ListRow::Kind::header) {
      sectionAt_.emplace(row.key, index);
    }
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
      if (auto found = rowsShown.find(row.sectionId); found != rowsShown.end()) shown = found->second;
    } else if (row.style == SectionHeaderRow::Style::newGroup) {
      shown = model_.newGroupShown();
    }
    changed |= shown != row.shown;
    row.shown = shown;
  }
  if (changed) showWindow(false);
}
