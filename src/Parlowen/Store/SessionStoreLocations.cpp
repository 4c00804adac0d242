// The project a session's folder is filed under. git tells where a folder
// lies, but only off the main thread and maybe late: a record is filed under
// a guess from a record of the same folder or the repository's files (read
// off the main thread too) at once, and moves when git answers otherwise.
#include "Store/SessionStore.h"

#include "Store/StoreParts.h"

#include <algorithm>

bool SessionStore::hasRepo(const std::string& root) const {
  return std::any_of(repos->begin(), repos->end(), [&](const Repo& repo) { return repo.root == root; });
}

std::optional<RepoLocation> SessionStore::recordedLocation(const std::string& folder) const {
  for (const SessionRecord& record : *sessions) {
    if (record.cwd != folder) continue;
    for (const Repo& repo : *repos) {
      if (repo.root == record.repoRoot) return RepoLocation{repo.root, repo.name, record.worktreeLabel};
    }
  }
  return std::nullopt;
}

RepoLocation SessionStore::placeholderLocation(const std::string& folder) const {
  if (std::optional<RepoLocation> recorded = recordedLocation(folder)) return *recorded;
  const Repo* holder = nullptr;
  for (const Repo& repo : *repos) {
    const bool holds = folder == repo.root || (folder.starts_with(repo.root) && folder[repo.root.size()] == '/');
    if (holds && (holder == nullptr || repo.root.size() > holder->root.size())) holder = &repo;
  }
  if (holder != nullptr) return {holder->root, holder->name, "main"};
  return {folder, std::filesystem::path(folder).filename().string(), "main"};
}

void SessionStore::locateLater(const std::string& folder, const RepoLocation& guess, bool guessAddedProject,
                               bool filesFirst) {
  // The files' answer becomes the guess git's answer moves from; once git
  // has answered, the files have nothing to add.
  struct Filed {
    RepoLocation location;
    bool addedProject = false;
    bool gitAnswered = false;
  };
  auto filed = std::make_shared<Filed>(Filed{guess, guessAddedProject});
  FolderLocator::Answer onFiles;
  if (filesFirst) {
    onFiles = [this, folder, filed](const RepoLocation& files) {
      if (filed->gitAnswered) return;
      const bool added = files.root == filed->location.root ? filed->addedProject : !hasRepo(files.root);
      takeLocation(folder, filed->location, files, filed->addedProject);
      *filed = Filed{files, added, false};
    };
  }
  parts_->folderLocator.locate(folder, std::move(onFiles), [this, folder, filed](const RepoLocation& found) {
    filed->gitAnswered = true;
    takeLocation(folder, filed->location, found, filed->addedProject);
  });
}

void SessionStore::takeLocation(const std::string& folder, const RepoLocation& guess, const RepoLocation& found,
                                bool guessAddedProject) {
  if (found == guess) return;
  bool selectedMoved = false;
  changeRecords([&](std::vector<SessionRecord>& records) {
    std::vector<Uuid> changed;
    for (SessionRecord& record : records) {
      // A record moved elsewhere meanwhile (by the poll, or a later answer)
      // is not this answer's to change.
      if (record.cwd != folder || record.repoRoot != guess.root || record.worktreeLabel != guess.worktreeLabel) {
        continue;
      }
      record.repoRoot = found.root;
      record.worktreeLabel = found.worktreeLabel;
      selectedMoved = selectedMoved || *selectedId == record.id;
      changed.push_back(record.id);
    }
    return changed;
  });
  const bool guessStillUsed = std::any_of(sessions->begin(), sessions->end(),
                                          [&](const SessionRecord& record) { return record.repoRoot == guess.root; });
  if (guessAddedProject && found.root != guess.root && !guessStillUsed) moveGuessedProject(guess, found);
  ensureRepo(found);
  // The tab follows the selected session, as selecting it did.
  const bool tabLost = activeRepoRoot->has_value() && !hasRepo(**activeRepoRoot);
  if ((selectedMoved && activeRepoRoot->has_value()) || tabLost) activeRepoRoot.set(found.root);
  save();
}

void SessionStore::moveGuessedProject(const RepoLocation& guess, const RepoLocation& found) {
  const bool foundKnown = hasRepo(found.root);
  repos.edit([&](std::vector<Repo>& projects) {
    auto guessed =
        std::find_if(projects.begin(), projects.end(), [&](const Repo& repo) { return repo.root == guess.root; });
    if (guessed == projects.end()) return false;
    if (foundKnown) {
      projects.erase(guessed);
    } else {
      guessed->root = found.root;
      guessed->name = found.name;
    }
    return true;
  });
}

void SessionStore::adoptUnknown(const std::vector<HostSessionInfo>& infos) {
  // Each new folder is filed at once under a guess that touches no folder,
  // then located by its repository's files and by git off this thread, once
  // however many sessions share it.
  struct Guess {
    RepoLocation location;
    bool addsProject = false;
  };
  std::map<std::string, Guess> guessed;
  std::vector<SessionRecord> adopted;
  for (const HostSessionInfo& info : infos) {
    auto known = guessed.find(info.cwd);
    if (known == guessed.end()) {
      const RepoLocation guess = placeholderLocation(info.cwd);
      known = guessed.emplace(info.cwd, Guess{guess, !hasRepo(guess.root)}).first;
    }
    const RepoLocation location = known->second.location;
    ensureRepo(location);
    adopted.emplace_back(info.id, info.cwd, location.root, location.worktreeLabel, std::nullopt, "", false,
                         SessionState::unknown, std::nullopt, false);
  }
  // All of them at once: one change of the records however many there are.
  changeRecords([&](std::vector<SessionRecord>& records) {
    records.insert(records.end(), std::make_move_iterator(adopted.begin()), std::make_move_iterator(adopted.end()));
    return std::vector<Uuid>{};
  });
  for (const auto& [folder, guess] : guessed) {
    locateLater(folder, guess.location, guess.addsProject, /*filesFirst=*/true);
  }
}
