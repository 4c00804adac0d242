#include "Store/SessionStore.h"

#include "Model/Palette.h"
#include "Store/StateLoader.h"
#include "Store/StoreParts.h"
#include "Store/StoreTexts.h"
#include "agent/LinkLabels.h"
#include "agent/TranscriptLinks.h"
#include "records/PersistedState.h"

#include <algorithm>
#include <cmath>
#include <set>

std::shared_ptr<SessionStore> SessionStore::create(StoreContext context) {
  auto store = std::make_shared<SessionStore>(Private(), std::move(context));
  // The defaults are shared with the shell and may outlive the store.
  std::weak_ptr<SessionStore> weak = store;
  store->context_.defaults->onWrite = [weak](const std::optional<std::string>& failure) {
    auto self = weak.lock();
    if (!self) return;
    if (failure) {
      self->defaultsRetry_.failed(*failure);
    } else {
      self->defaultsRetry_.succeeded();
    }
  };
  return store;
}

SessionStore::SessionStore(Private, StoreContext context)
    : context_(std::move(context)),
      stateRetry_(
          context_.clock,
          [this](const std::string& reason) {
            context_.questions->alert(std::string(StoreTexts::saveFailedMessage), reason);
          },
          [this] { save(); }),
      defaultsRetry_(
          context_.clock,
          [this](const std::string& reason) {
            context_.questions->alert(std::string(StoreTexts::saveFailedMessage), reason);
          },
          [this] { context_.defaults->save(); }),
      stateWriter_(
          [this](const StateWriter::Outcome& failure) {
            if (failure) {
              stateRetry_.failed(*failure);
            } else {
              stateRetry_.succeeded();
            }
          },
          artifactID),
      parts_(std::make_unique<StoreParts>(*this, context_, static_cast<HostLinkOwner&>(*this),
                                          static_cast<PollOwner&>(*this),
                                          StatusPoll::Outputs{usage, usageUpdated, artifactTitles},
                                          LinkRefresh::Outputs{mergeRequestInfo, artifactTitles})) {
  readViewSettings();
  installAfterStoreActions();
  parts_->terminals.setFontSize(*fontSize);
  parts_->terminals.setScrollSpeed(*scrollSpeed);
}

SessionStore::~SessionStore() = default;

std::shared_ptr<SessionTerminal> SessionStore::terminalView(const Uuid& id) { return parts_->terminals.view(id); }

void SessionStore::terminalShown(const Uuid& id) { parts_->terminals.shown(id); }

bool SessionStore::runningInHost(const Uuid& id) const { return parts_->link.runningInHost(id); }

const SessionHostLink& SessionStore::hostLink() const { return parts_->link; }

// ---- Creation ---------------------------------------------------------------

void SessionStore::readViewSettings() {
  const Defaults& defaults = *context_.defaults;
  const Settings& keys = Settings::keys();
  fontSize.setQuietly(defaults.get(keys.terminalFontSize));
  scrollSpeed.setQuietly(defaults.get(keys.terminalScrollSpeed));
  groupOrder.setQuietly(defaults.get(keys.groupOrder));
  sectionOrder.setQuietly(defaults.get(keys.sectionOrder));
  manualOrder.setQuietly(defaults.get(keys.manualOrder));
  const std::vector<std::string> collapsed = defaults.get(keys.collapsedGroups);
  collapsedGroups.setQuietly(std::set<std::string>(collapsed.begin(), collapsed.end()));
}

void SessionStore::installAfterStoreActions() {
  // The store outlives none of its own members, so `this` is safe here.
  Defaults& defaults = *context_.defaults;
  const Settings& keys = Settings::keys();
  selectedId.setAfterStore([this, &defaults, &keys](const std::optional<Uuid>& id) {
    // The selected session is always among the picked rows.
    if (!id) {
      pickedRows_.rows.clear();
    } else if (!pickedRows_.rows.contains(*id)) {
      pickedRows_ = RowSelection{{*id}, id, id};
    }
    defaults.set(keys.selectedSessionId, id ? std::optional(id->upper()) : std::nullopt);
    if (!id) return;
    lastSelected_ = *id;
    if (const SessionRecord* selected = record(*id)) selectedInProject_[selected->repoRoot] = *id;
  });
  activeRepoRoot.setAfterStore(
      [&defaults, &keys](const std::optional<std::string>& root) { defaults.set(keys.activeRepoRoot, root); });
  // Only a tab switched to: the tab shown chosen again changes nothing.
  activeRepoRoot.changed.connect([this] { followTab(*activeRepoRoot); });
  groupMode.setAfterStore(
      [&defaults, &keys](GroupMode mode) { defaults.set(keys.groupMode, std::string(GroupModes::name(mode))); });
  fontSize.setAfterStore([this](double size) { applyFontSize(size); });
  scrollSpeed.setAfterStore([this](double speed) { applyScrollSpeed(speed); });
  groupOrder.setAfterStore([&defaults, &keys](const auto& order) { defaults.set(keys.groupOrder, order); });
  sectionOrder.setAfterStore([&defaults, &keys](const auto& order) { defaults.set(keys.sectionOrder, order); });
  manualOrder.setAfterStore([&defaults, &keys](const auto& order) { defaults.set(keys.manualOrder, order); });
  collapsedGroups.setAfterStore([&defaults, &keys](const std::set<std::string>& names) {
    // A std::set of strings is already in byte order.
    defaults.set(keys.collapsedGroups, std::vector<std::string>(names.begin(), names.end()));
  });
}

void SessionStore::applyFontSize(double size) {
  // A number JSON cannot hold is applied but not stored.
  if (std::isfinite(size)) context_.defaults->set(Settings::keys().terminalFontSize, size);
  parts_->terminals.setFontSize(size);
}

void SessionStore::applyScrollSpeed(double speed) {
  if (std::isfinite(speed)) context_.defaults->set(Settings::keys().terminalScrollSpeed, speed);
  parts_->terminals.setScrollSpeed(speed);
}

// ---- Loading ----------------------------------------------------------------

void SessionStore::loadState() { loadState(PersistedState::load(context_.stateFile)); }

namespace {

/// `read`, then those of `made` whose key `read` does not hold.
template <class Item, class Key>
std::vector<Item> readThenMade(std::vector<Item> read, const std::vector<Item>& made, Key key) {
  std::set<decltype(key(made.front()))> known;
  for (const Item& item : read) known.insert(key(item));
  for (const Item& item : made) {
    if (!known.contains(key(item))) read.push_back(item);
  }
  return read;
}

/// `read` with `made`'s entries over it: the run's are newer.
template <class Value>
std::map<std::string, Value> withMade(std::optional<std::map<std::string, Value>> read,
                                      const std::map<std::string, Value>& made) {
  std::map<std::string, Value> out = read.value_or(std::map<std::string, Value>{});
  for (const auto& [key, value] : made) out.insert_or_assign(key, value);
  return out;
}

}  // namespace

void SessionStore::loadState(LoadedState loaded, std::vector<std::shared_ptr<const SessionRecord>> copies) {
  // A background read leaves the window in use: what the run made before
  // it came (a session started, a project added, a host's session adopted)
  // stays, after the saved ones, and is saved with them. A record the file
  // holds too is the file's: the run's copy is only the host's bare facts.
  const bool madeMeanwhile = !repos->empty() || !sessions->empty();
  stateLoaded_ = true;
  mayReplaceStateFile_ = loaded.mayReplaceFile();
  repos.set(readThenMade(std::move(loaded.state.repos), *repos, [](const Repo& repo) { return repo.root; }));
  // The read records come first, and the set below is one store.
  if (!copies.empty() && copies.size() == loaded.state.sessions.size()) {
    recordShares_.seed(sessions.generation() + 1, std::move(copies));
  }
  sessions.set(
      readThenMade(std::move(loaded.state.sessions), *sessions, [](const SessionRecord& record) { return record.id; }));
  mergeRequestInfo.set(withMade(std::move(loaded.state.mergeRequestInfo), *mergeRequestInfo));
  artifactTitles.set(withMade(std::move(loaded.state.artifactTitles), *artifactTitles));
  reportStateFile(loaded);
  if (madeMeanwhile) save();
}

void SessionStore::reportStateFile(const LoadedState& loaded) {
  const std::string path = context_.stateFile.string();
  if (!loaded.mayReplaceFile()) {
    context_.questions->alert(std::string(StoreTexts::unreadableStateMessage), StoreTexts::stateFileKept(path));
  } else if (loaded.status == StateFileStatus::corrupt && loaded.corruptCopy) {
    context_.questions->alert(std::string(StoreTexts::unreadableStateMessage),
                              StoreTexts::stateFileDamaged(path, loaded.corruptCopy->string()));
  }
}

// ---- Selection ----------------------------------------------------------------

const SessionRecord* SessionStore::record(const Uuid& id) const {
  for (const SessionRecord& record : *sessions) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

bool SessionStore::updateRecord(const Uuid& id, const std::function<void(SessionRecord&)>& change) {
  bool found = false;
  changeRecords([&](std::vector<SessionRecord>& records) -> std::vector<Uuid> {
    for (SessionRecord& record : records) {
      if (record.id != id) continue;
      found = true;
      SessionRecord before = record;
      change(record);
      if (before == record) return {};
      return {id};
    }
    return {};
  });
  return found;
}

void SessionStore::changeRecords(const std::function<std::vector<Uuid>(std::vector<SessionRecord>&)>& change) {
  sessions.edit([&](std::vector<SessionRecord>& records) {
    const std::size_t before = records.size();
    std::vector<Uuid> changed = change(records);
    const bool any = !changed.empty() || records.size() != before;
    // Noted before the store completes, so an observer that reads the
    // shared copies at once already finds this change noted.
    recordShares_.note(sessions.generation() + 1, std::move(changed));
    return any;
  });
}

void SessionStore::selectNow(const Uuid& id) {
  selectedId.set(id);
  updateActivePlace(*sessions);
  const SessionRecord* selected = record(id);
  if (selected != nullptr && activeRepoRoot->has_value() && **activeRepoRoot != selected->repoRoot) {
    activeRepoRoot.set(selected->repoRoot);
  }
}

void SessionStore::pickNow(const RowSelection& picked, const std::optional<Uuid>& selected) {
  pickedRows_ = picked;
  const std::optional<Uuid> shown = selected ? selected : *selectedId;
  if (shown) pickedRows_.rows.insert(*shown);
  if (selected && selected != *selectedId) selectNow(*selected);
}

void SessionStore::showSessionNow(const Uuid& id) {
  if (record(id) == nullptr) return;
  selectNow(id);
  openGroupOf(id);
  selectionToShow.emit();
}

void SessionStore::followTab(const std::optional<std::string>& root) {
  const auto listed = [&](const std::optional<Uuid>& id) -> const SessionRecord* {
    const SessionRecord* found = id ? record(*id) : nullptr;
    return found != nullptr && (!root || found->repoRoot == *root) ? found : nullptr;
  };
  if (listed(*selectedId) != nullptr) return;
  std::optional<Uuid> shown = lastSelected_;
  if (root) {
    auto found = selectedInProject_.find(*root);
    shown = found != selectedInProject_.end() ? std::optional<Uuid>(found->second) : std::nullopt;
  }
  // An archived one is not brought back: its section may be closed.
  const SessionRecord* again = listed(shown);
  if (again == nullptr || again->isArchived()) shown.reset();
  // Stored only on a change: storing none forgets the selection a start
  // has yet to bring back.
  if (shown == *selectedId) return;
  selectedId.set(shown);
  updateActivePlace(*sessions);
}

std::optional<SessionRecord> SessionStore::shownSelection() const {
  if (!selectedId->has_value()) return std::nullopt;
  const SessionRecord* selected = record(**selectedId);
  if (selected == nullptr) return std::nullopt;
  if (activeRepoRoot->has_value() && **activeRepoRoot != selected->repoRoot) return std::nullopt;
  return *selected;
}

void SessionStore::updateActivePlace(const std::vector<SessionRecord>& records) {
  const SessionRecord* selected = nullptr;
  if (selectedId->has_value()) {
    auto found = std::find_if(records.begin(), records.end(),
                              [&](const SessionRecord& record) { return record.id == **selectedId; });
    if (found != records.end()) selected = &*found;
  }
  updateActivePlace(selected);
}

void SessionStore::updateActivePlace(const SessionRecord* selected) {
  std::optional<ActivePlace> place;
  if (selected != nullptr) {
    std::string folder = selected->cwd;
    const TranscriptSummary* transcript = parts_->statusPoll.transcript(selected->claudeSessionId);
    if (transcript != nullptr && transcript->cwd) folder = *transcript->cwd;
    // Read off the main thread, by the poll's reader or the probe.
    if (const std::optional<std::optional<GitPlace>> read = parts_->statusPoll.placeRead(folder)) {
      placeRead_.emplace(folder, *read);
    }
    std::optional<GitPlace> where;
    if (placeRead_ && placeRead_->first == folder) {
      where = placeRead_->second;
    } else {
      readPlaceLater(folder);
    }
    place = ActivePlace{selected->id, folder, where};
  }
  if (place != *activePlace) activePlace.set(std::move(place));
}

void SessionStore::readPlaceLater(const std::string& folder) {
  if (placeAsked_ == folder) return;
  placeAsked_ = folder;
  parts_->folderProbe.read("the shown folder's place", [this, folder]() -> FolderProbe::Then {
    return [this, folder, place = Git::place(folder)] {
      if (placeAsked_ == folder) placeAsked_.reset();
      // The poll may have read it meanwhile, later than this read.
      if (!placeRead_ || placeRead_->first != folder) placeRead_.emplace(folder, place);
      updateActivePlace(*sessions);
    };
  });
}

// ---- Review loaders -------------------------------------------------------------

std::shared_ptr<ReviewLoader> SessionStore::reviewLoader(const Uuid& id) {
  if (auto cached = reviewLoaders_.find(id); cached != reviewLoaders_.end()) return cached->second;
  std::weak_ptr<SessionStore> weak = weak_from_this();
  auto loader = ReviewLoader::create(
      [weak, id]() -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        const SessionRecord* record = self->record(id);
        if (record == nullptr) return std::nullopt;
        return record->cwd;
      },
      [weak] {
        auto self = weak.lock();
        return !self || self->menuOpen();
      },
      [weak, id](const ReviewDiff& diff, const ReviewLoader::Relocated& relocated) {
        if (auto self = weak.lock()) self->relocateReviewComments(id, diff, &relocated);
      },
      context_.clock,
      [weak, id] {
        auto self = weak.lock();
        const SessionRecord* record = self ? self->record(id) : nullptr;
        return record != nullptr && record->reviewComments ? *record->reviewComments : std::vector<ReviewComment>{};
      });
  reviewLoaders_.emplace(id, loader);
  return loader;
}

// ---- Saving -----------------------------------------------------------------------

namespace {

/// The cache entries whose keys are in `keys`: what save() writes of a cache.
template <class Value>
std::map<std::string, Value> kept(const std::map<std::string, Value>& cache, const std::set<std::string>& keys) {
  std::map<std::string, Value> out;
  for (const auto& [key, value] : cache) {
    if (keys.contains(key)) out.emplace(key, value);
  }
  return out;
}

}  // namespace

std::map<std::string, MergeRequestInfo> SessionStore::savedMergeRequestInfo() const {
  std::set<std::string> links;
  for (const SessionRecord& record : *sessions) {
    if (record.mergeRequests) links.insert(record.mergeRequests->begin(), record.mergeRequests->end());
  }
  return kept(*mergeRequestInfo, links);
}

std::map<std::string, std::string> SessionStore::savedArtifactTitles() const {
  std::set<std::string> artifactIds;
  for (const SessionRecord& record : *sessions) {
    if (!record.artifacts) continue;
    for (const std::string& link : *record.artifacts) artifactIds.insert(artifactID(link));
  }
  return kept(*artifactTitles, artifactIds);
}

PersistedState SessionStore::persistedState() const {
  return PersistedState{*repos, *sessions, savedMergeRequestInfo(), savedArtifactTitles()};
}

void SessionStore::save() {
  if (changesOpen_ > 0) {
    saveHeld_ = true;
    return;
  }
  if (!maySaveState()) return;
  dropUnnamedArtifactTitles();
  ++savesHandedOver_;
  stateWriter_.write(context_.stateFile,
                     stateSnapshots_.take(*repos, sharedRecords(), *mergeRequestInfo, *artifactTitles));
}

void SessionStore::beginChange() {
  if (changesOpen_++ == 0) sessionsHeld_.emplace(records());
}

void SessionStore::endChange() {
  if (--changesOpen_ > 0) return;
  // The observers first, then the save, as a single change does.
  sessionsHeld_.reset();
  if (std::exchange(saveHeld_, false)) save();
}

void SessionStore::dropUnnamedArtifactTitles() {
  // Titles are learnt for every artifact a transcript names, and only those
  // some record lists are saved. The rest go once they outnumber the kept
  // ones of the last time: the map stays within about twice what the
  // records name, and the pass over the records runs seldom.
  if (artifactTitles->size() <= 2 * artifactTitlesKept_ + 64) return;
  std::map<std::string, std::string> kept = savedArtifactTitles();
  artifactTitlesKept_ = kept.size();
  // Nothing a view shows goes: they show the titles of records' artifacts.
  artifactTitles.edit([&](std::map<std::string, std::string>& titles) {
    titles = std::move(kept);
    return false;
  });
}

void SessionStore::folderTaken() {
  if (*folderTakenElsewhere) return;
  folderTakenElsewhere.set(true);
  context_.defaults->stopWriting();
  parts_->link.stopRelinking();
}

void SessionStore::folderCannotBeHeld(const std::string& problem) {
  if (!folderLockProblem->empty()) return;
  folderLockProblem.set(problem.empty() ? std::string("unknown error") : problem);
  context_.defaults->stopWriting();
}

void SessionStore::finishSaving() {
  if (stateLoader_ && stateLoader_->pending()) {
    // The commands asked meanwhile waited for the file; the app ends first.
    waitingForState_.clear();
    if (madeBeforeLoad()) {
      // What the run made while the file was read is saved with what was
      // read; an ending app starts no poll and links to no host for it.
      stateLoader_->finishNow([this](StateLoader::Read read) {
        loadState(std::move(read.loaded), std::move(read.copies));
        loadingState.set(false);
      });
    } else {
      // Nothing to save, and the file unread stays as it is: the app does
      // not wait for a read that a stalled disk may hold for minutes. The
      // read ends on its own, its result dropped with the loader.
      stateLoader_.reset();
    }
  }
  // The host's last messages and its starts and exits, read but not yet in
  // the records.
  parts_->link.catchUp();
  // A failed save waits for its retry timer, which would never come.
  if (stateRetry_.failing()) save();
  stateWriter_.finish();
  context_.defaults->finish();
}

// ---- Shared helpers -----------------------------------------------------------------

void SessionStore::ensureRepo(const RepoLocation& location) {
  repos.edit([&](std::vector<Repo>& projects) {
    for (const Repo& repo : projects) {
      if (repo.root == location.root) return false;
    }
    std::vector<std::int64_t> used;
    for (const Repo& repo : projects) used.push_back(repo.colorIndex);
    projects.push_back(Repo{location.root, location.name, Palette::nextIndex(used)});
    return true;
  });
}

bool SessionStore::confirm(const TextWithPaths& message, const TextWithPaths& informative, const std::string& button) {
  return context_.questions->confirm(message, informative, button);
}

void SessionStore::setState(SessionState state, const Uuid& id) {
  const SessionRecord* found = record(id);
  if (found == nullptr || found->state == state) return;
  updateRecord(id, [state](SessionRecord& record) { record.state = state; });
  save();
}
