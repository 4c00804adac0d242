// What the user asks of sessions and projects from the menus, the list, the
// detail pane and the project tabs. A question runs a nested main loop:
// records are looked up again by id after each one.
#include "Store/SessionStore.h"

#include "Store/StoreParts.h"

#include "Store/StoreTexts.h"
#include "agent/ProcessFacts.h"
#include "base/Blanks.h"
#include "base/Paths.h"
#include "records/ListOrder.h"

#include <algorithm>
#include <iterator>

void SessionStore::newSessionHereNow(bool terminal) {
  const std::optional<SessionRecord> shown = shownSelection();
  // The folder comes from the shown session's working directory, or else from the active project's
  // root. With neither, the start is handed to startInAProject.
  const std::optional<std::string> folder = shown ? std::optional<std::string>(shown->cwd) : *activeRepoRoot;
  if (!folder) {
    startInAProject(terminal);
    return;
  }
  const std::optional<std::string> root = shown ? std::optional<std::string>(shown->repoRoot) : *activeRepoRoot;
  parts_->folderProbe.read(
      "New Session Here's folder", [this, folder = *folder, root, terminal]() -> FolderProbe::Then {
        std::error_code error;
        // The error_code overload keeps exists from throwing, and a failed check counts as
        // missing. A vanished working directory falls back to the project root. With no root, the
        // folder is kept as it is.
        const std::string chosen = std::filesystem::exists(folder, error) || !root ? folder : *root;
        // The probe gets back a closure rather than starting the session itself, so the session
        // starts only when that closure is run.
        return [this, chosen, terminal] { newSession(chosen, std::nullopt, terminal); };
      });
}

void SessionStore::requestDisconnectNow(const std::set<Uuid>& ids, bool archive) {
  const std::string verb(archive ? StoreTexts::archiveButton : StoreTexts::disconnectButton);
  std::vector<std::string> stillRunning;
  std::vector<std::int32_t> terminalLeaders;
  // Agent sessions count as busy only while working or in the background. Terminals count only
  // when the host reports them running, and then only through their leader pid.
  for (const SessionRecord& record : *sessions) {
    if (!ids.contains(record.id)) continue;
    if (record.isTerminal()) {
      const HostSessionInfo* info = parts_->link.session(record.id);
      if (info != nullptr && info->running) terminalLeaders.push_back(info->pid);
    } else if (record.state == SessionState::working || record.state == SessionState::background) {
      stillRunning.push_back(std::string(StoreTexts::agentJobName));
    }
  }
  // One walk of /proc for all the terminals, however many were picked.
  const std::map<std::int32_t, std::string> jobs =
      ProcessFacts::runningJobs({terminalLeaders.begin(), terminalLeaders.end()});
  for (std::int32_t leader : terminalLeaders) {
    // A leader with no entry in the jobs map adds nothing, so a terminal at an idle shell raises
    // no question.
    if (auto job = jobs.find(leader); job != jobs.end()) stillRunning.push_back(job->second);
  }
  // Cancelling returns before anything is disconnected or archived. With nothing running, the
  // action happens without asking.
  if (!stillRunning.empty()) {
    const std::string what = stillRunning.size() == 1 ? StoreTexts::stillRunningInOne(stillRunning.front())
                                                      : StoreTexts::stillRunningInMany(stillRunning.size());
    if (!confirm(StoreTexts::anyway(verb), what, verb)) return;
  }
  // Sessions are disconnected first and archived after, so archiving never meets a live
  // connection.
  disconnectNow(ids);
  if (archive) archiveSessions(ids);
}

void SessionStore::archiveSessions(const std::set<Uuid>& ids) {
  const std::optional<Uuid> selected = *selectedId;
  const bool selectedLeaves = selected && ids.contains(*selected);
  std::optional<Uuid> next;
  // The next selection is worked out before the records change, while the visible rows still hold
  // the leaving ones in place.
  if (selectedLeaves) {
    std::set<Uuid> unread;
    std::set<Uuid> archived;
    for (const SessionRecord& record : *sessions) {
      // Sessions that need the user or have finished count as unread for ListOrder::nextSelection.
      if (record.state == SessionState::needsYou || record.state == SessionState::finished) unread.insert(record.id);
      if (record.isArchived()) archived.insert(record.id);
    }
    // The archived rows the user sees are no place to move on to.
    std::vector<Uuid> order;
    std::copy_if(visibleRows_.begin(), visibleRows_.end(), std::back_inserter(order),
                 [&archived](const Uuid& id) { return !archived.contains(id); });
    next = ListOrder::nextSelection(*selected, ids, order, unread);
  }
  const Date now = context_.clock->now();
  const OneChange change(*this);
  changeRecords([&](std::vector<SessionRecord>& records) {
    std::vector<Uuid> changed;
    for (SessionRecord& record : records) {
      // A record already archived at this same instant is skipped, so only real changes are
      // reported back as changed ids.
      if (!ids.contains(record.id) || (record.archived == true && record.lastActivity == now)) continue;
      record.archived = true;
      record.lastActivity = now;
      changed.push_back(record.id);
    }
    return changed;
  });
  // Terminals are dropped for every requested id, including those skipped above.
  for (const Uuid& id : ids) parts_->terminals.drop(id);
  // The selection is cleared before the next one is chosen, so a missing next leaves nothing
  // selected.
  if (selectedLeaves) selectedId.set(std::nullopt);
  if (next) selectNow(*next);
  save();
}

void SessionStore::setFontSizeNow(double size) { fontSize.set(size); }

// The size stays within 9 to 28 points: at 27, a step of +2 gives 28, and at 10, a step of -3
// gives 9.
void SessionStore::changeFontSizeNow(double step) { fontSize.set(std::clamp(*fontSize + step, 9.0, 28.0)); }

void SessionStore::setScrollSpeedNow(double speed) { scrollSpeed.set(speed); }

void SessionStore::showProjectNow(const std::optional<std::string>& root) {
  // A root that no known repo has is ignored. nullopt is always accepted.
  if (root && std::none_of(repos->begin(), repos->end(), [&](const Repo& repo) { return repo.root == *root; })) return;
  activeRepoRoot.set(root);
}

void SessionStore::placeReviewNow(const Uuid& id, ReviewPlacement placement) {
  // Any earlier placement for the same session is replaced.
  reviewPlacement.update([&](std::map<Uuid, ReviewPlacement>& placements) { placements[id] = placement; });
}

void SessionStore::showInfoSheetNow(const std::optional<InfoSheet>& sheet) { infoSheet.set(sheet); }

void SessionStore::toggleFlagNow(const Uuid& id) {
  if (!updateRecord(id, [](SessionRecord& record) {
        // Unflagged is stored as nullopt, not false.
        record.flagged = record.isFlagged() ? std::nullopt : std::optional<bool>(true);
      })) {
    return;
  }
  save();
}

void SessionStore::toggleDoneNow(const Uuid& id) {
  if (!updateRecord(id, [](SessionRecord& record) {
        if (record.isDone()) {
          record.done.reset();
        } else {
          record.done = true;
          // Marking a session done also clears its flag. Undoing done does not bring the flag
          // back.
          record.flagged.reset();
        }
      })) {
    return;
  }
  save();
}

void SessionStore::toggleMuteNow(const Uuid& id) {
  if (!updateRecord(id, [](SessionRecord& record) { record.muted = !record.muted; })) return;
  save();
}

void SessionStore::renameNow(const Uuid& id) {
  const SessionRecord* found = record(id);
  if (found == nullptr) return;
  // The field starts with the custom name, or empty, and shows the automatic name or title as its
  // placeholder.
  TextQuestion question{std::string(StoreTexts::renameMessage), std::string(StoreTexts::renameInformative),
                        std::string(StoreTexts::renameButton), found->customName.value_or(""),
                        found->name.value_or(found->title())};
  const std::optional<std::string> answer = context_.questions->askText(question);
  if (!answer) return;
  // The session may have gone while the question was open.
  const std::string text = Blanks::trimmed(*answer);
  if (!updateRecord(id, [&](SessionRecord& record) {
        // A blank or all-whitespace answer removes the custom name rather than storing an empty
        // one.
        record.customName = text.empty() ? std::nullopt : std::optional<std::string>(text);
      })) {
    return;
  }
  save();
}

void SessionStore::removeMergeRequestNow(const Uuid& id, const std::string& link) {
  if (!updateRecord(id, [&](SessionRecord& record) { record.removeMergeRequest(link); })) return;
  save();
}

void SessionStore::restoreRemovedMergeRequestsNow(const Uuid& id) {
  if (!updateRecord(id, [](SessionRecord& record) { record.restoreRemovedMergeRequests(); })) return;
  save();
}

void SessionStore::startInAProject(bool terminal) {
  // Never nothing at all: the user is told, or led to, what a start needs.
  if (repos->empty()) {
    // Once the first project is added, the callback starts the session in it.
    addProject([terminal](SessionStore& self) { self.newSessionHere(terminal); });
    return;
  }
  if (repos->size() == 1) {
    newSessionNow(repos->front().root, std::nullopt, terminal);
    return;
  }
  context_.questions->alert(std::string(StoreTexts::pickAProjectMessage),
                            std::string(StoreTexts::pickAProjectInformative));
}

// Nothing follows the choice beyond adding the project and making it active.
void SessionStore::chooseRepoFolderNow() { addProject({}); }

void SessionStore::addProject(std::function<void(SessionStore&)> then) {
  // Projects tend to lie side by side: the chooser starts beside the last
  // one added.
  const std::string startIn =
      repos->empty() ? Paths::home().string() : std::filesystem::path(repos->back().root).parent_path().string();
  const std::optional<std::string> folder =
      context_.questions->chooseFolder(std::string(StoreTexts::addProjectPrompt), startIn);
  if (!folder) return;
  // The project is its repository's main work tree, which only git can
  // tell: it is added when git answers.
  parts_->folderLocator.locate(*folder, [this, then = std::move(then)](const RepoLocation& location) {
    // The located repo is ensured, made active and saved before the follow-up runs, so the
    // follow-up sees the new project.
    ensureRepo(location);
    activeRepoRoot.set(location.root);
    save();
    if (then) then(*this);
  });
}

void SessionStore::restoreNow(const std::set<Uuid>& ids) {
  std::vector<Uuid> restored;
  changeRecords([&](std::vector<SessionRecord>& records) {
    for (SessionRecord& record : records) {
      // Only archived records are restored. Unknown ids and ids that are already active are left
      // out of the result.
      if (!ids.contains(record.id) || !record.archived) continue;
      record.archived.reset();
      restored.push_back(record.id);
    }
    return restored;
  });
  save();
  // Records are saved first, then shown, so the view works from the restored state.
  showRestored(restored);
}

void SessionStore::showRestored(const std::vector<Uuid>& ids) {
  const std::optional<Uuid> selected = *selectedId;
  // When the selection is among the restored sessions, it stays on it.
  if (selected && std::find(ids.begin(), ids.end(), *selected) != ids.end()) return showSessionNow(*selected);
  // The one at the top of them in the archived section.
  const SessionRecord* latest = nullptr;
  for (const Uuid& id : ids) {
    const SessionRecord* found = record(id);
    // A strict comparison keeps the earlier id on equal times. An empty list shows nothing.
    if (found != nullptr && (latest == nullptr || found->lastActivity > latest->lastActivity)) latest = found;
  }
  if (latest != nullptr) showSessionNow(latest->id);
}

void SessionStore::restoreAndResumeNow(const std::set<Uuid>& ids) {
  std::vector<Uuid> archived;
  for (const SessionRecord& record : *sessions) {
    // Only archived sessions are collected, each id once, even if the records list holds it twice.
    if (ids.contains(record.id) && record.isArchived() &&
        std::find(archived.begin(), archived.end(), record.id) == archived.end()) {
      archived.push_back(record.id);
    }
  }
  // The sessions are restored before they are resumed, so a resumed session is never still
  // archived.
  restoreNow(std::set<Uuid>(archived.begin(), archived.end()));
  // One answer to "Restart Host" serves every session of this request.
  const SessionHostLink::OneRestartAnswer oneAnswer(parts_->link);
  for (const Uuid& id : archived) {
    const HostSessionInfo* info = parts_->link.session(id);
    if (info != nullptr && info->running) {
      // A session whose host process still runs is resumed when it exits. The others are resumed
      // at once if they have already exited.
      parts_->link.resumeOnExit(id);
    } else {
      resumeIfExitedNow(id);
    }
  }
}

void SessionStore::requestDeleteNow(const std::set<Uuid>& ids) {
  std::size_t terminals = 0;
  for (const SessionRecord& record : *sessions) {
    // The terminal count lets the message warn about terminal sessions among those picked. The
    // total is the number of ids asked for, found or not.
    if (ids.contains(record.id) && record.isTerminal()) ++terminals;
  }
  if (!confirm(StoreTexts::removeSessionsMessage(ids.size(), terminals),
               StoreTexts::removeSessionsInformative(ids.size(), terminals), std::string(StoreTexts::removeButton))) {
    return;
  }
  // Cancelling leaves every session in place.
  closeSessions(ids);
}

std::size_t SessionStore::needsYouCount() const {
  return static_cast<std::size_t>(std::count_if(sessions->begin(), sessions->end(), [](const SessionRecord& record) {
    return record.state == SessionState::needsYou;
  }));
}

// A selected session counts as viewed only while the app is active.
bool SessionStore::viewed(const Uuid& id) const { return *selectedId == id && context_.questions->appIsActive(); }

void SessionStore::setColorNow(const std::string& repoRoot, std::int64_t index) {
  bool found = false;
  repos.edit([&](std::vector<Repo>& projects) {
    for (Repo& repo : projects) {
      if (repo.root != repoRoot) continue;
      found = true;
      // The edit callback reports whether the colour changed. The first matching repo is the only
      // one touched.
      const bool changed = repo.colorIndex != index;
      repo.colorIndex = index;
      return changed;
    }
    return false;
  });
  // The store is saved whenever the repo exists, even if the index was unchanged.
  if (found) save();
}

void SessionStore::removeRepoNow(const std::string& root) {
  auto membersOf = [this, &root] {
    std::set<Uuid> members;
    for (const SessionRecord& record : *sessions) {
      if (record.repoRoot == root) members.insert(record.id);
    }
    return members;
  };
  const std::size_t count = membersOf().size();
  // A project without sessions is removed without asking.
  if (count > 0) {
    // If no repo has the root, the path itself names the project in the question.
    std::string name = root;
    for (const Repo& repo : *repos) {
      if (repo.root == root) {
        name = repo.name;
        break;
      }
    }
    if (!confirm(StoreTexts::removeProjectMessage(name), StoreTexts::removeProjectInformative(count),
                 std::string(StoreTexts::removeButton))) {
      return;
    }
  }
  // Sessions adopted or started while the question was open belong to the
  // project too: they are closed with it.
  const OneChange change(*this);
  // The members are gathered again here, not reused from the count.
  closeSessions(membersOf());
  repos.edit([&](std::vector<Repo>& projects) {
    // The edit reports a change only when a repo was actually erased.
    return std::erase_if(projects, [&](const Repo& repo) { return repo.root == root; }) > 0;
  });
  // Clearing the active root stops it from pointing at a project that no longer exists.
  if (*activeRepoRoot == root) activeRepoRoot.set(std::nullopt);
  save();
}
