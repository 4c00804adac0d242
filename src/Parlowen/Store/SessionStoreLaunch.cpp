// Starting sessions (new, in a new worktree), starting exited ones again,
// and ending them. A start looks at its folder through the probe first, as
// the folder may not answer; every create passes the host gate; a start that
// cannot reach the host leaves nothing behind but the user's alert.
#include "Store/SessionStore.h"

#include "Store/StoreParts.h"

#include "Store/StoreTexts.h"
#include "agent/AgentLaunch.h"
#include "agent/UsageFeed.h"
#include "base/Blanks.h"
#include "wire/Launch.h"

namespace {

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace

void SessionStore::newSessionNow(const std::string& cwd, const std::optional<std::string>& name, bool terminal) {
  std::optional<std::string> sessionName = name;
  if (sessionName && Blanks::isBlank(*sessionName)) sessionName.reset();
  startSession(cwd, cwd, {}, std::nullopt, sessionName, terminal);
}

void SessionStore::newWorktreeSessionNow(const Repo& repo, const std::string& branch, bool terminal) {
  // The branch becomes part of a path and of the shell's setup words: one
  // git refuses could climb out of the worktrees folder or read as an option.
  if (!Git::isValidBranchName(branch)) {
    context_.questions->alert(std::string(StoreTexts::invalidBranchPrefix) + branch, "");
    return;
  }
  const std::filesystem::path folder =
      std::filesystem::path(repo.root).parent_path() / (repo.name + "-worktrees") / branch;
  const std::vector<std::string> setup = Launch::worktreeSetup(repo.name, branch, repo.root);
  const RepoLocation location{repo.root, repo.name, folder.filename().string()};
  startSession(folder.string(), repo.root, setup, location, std::nullopt, terminal);
}

void SessionStore::startSession(const std::string& cwd, const std::string& launchDir,
                                const std::vector<std::string>& setup, const std::optional<RepoLocation>& knownLocation,
                                const std::optional<std::string>& name, bool terminal) {
  parts_->folderProbe.read(
      "a start's folder",
      [=, this, feed = context_.usageFeed.string(), agentSettings = context_.claudeSettings]() -> FolderProbe::Then {
        std::error_code error;
        StartFolder found;
        found.launchDirFound = std::filesystem::is_directory(launchDir, error);
        if (found.launchDirFound && !knownLocation) found.filesLocation = Git::locateFromFiles(cwd);
        found.settingsArgs = UsageFeed::settingsArgs(feed, agentSettings);
        return [=, this] { startInFolder(cwd, launchDir, setup, knownLocation, name, terminal, found); };
      });
}

void SessionStore::startInFolder(const std::string& cwd, const std::string& launchDir,
                                 const std::vector<std::string>& setup,
                                 const std::optional<RepoLocation>& knownLocation,
                                 const std::optional<std::string>& name, bool terminal, const StartFolder& found) {
  if (!found.launchDirFound) {
    context_.questions->alert(StoreTexts::folderNotFound(launchDir), "");
    return;
  }
  std::weak_ptr<SessionStore> weak = weak_from_this();
  auto retry = [weak, cwd, launchDir, setup, knownLocation, name, terminal, found] {
    if (auto self = weak.lock()) self->startInFolder(cwd, launchDir, setup, knownLocation, name, terminal, found);
  };
  if (!parts_->link.canStart(retry)) return;
  if (!parts_->link.connected()) {
    // Nothing may look started that the host never heard of.
    parts_->link.alertUnavailable();
    return;
  }

  const Uuid id = Uuid::random();
  const TerminalSize size = parts_->terminals.visibleSize(*selectedId);
  parts_->link.send(ClientMessage::Create{id, launchDir, joined(Launch::claudeArgs(id, name), found.settingsArgs),
                                          setup, terminal, size.cols, size.rows, Launch::desktopEnvironment()});
  // Nothing from the host is handled before this function returns, so the
  // record is in place for the session's first message. git may be slow to
  // say where the folder lies: the record is filed under a guess until then.
  const RepoLocation location = knownLocation ? *knownLocation : recordedLocation(cwd).value_or(found.filesLocation);
  const bool guessAddsProject = !knownLocation && !hasRepo(location.root);
  ensureRepo(location);
  changeRecords([&](std::vector<SessionRecord>& records) {
    records.emplace_back(id, cwd, location.root, location.worktreeLabel, name, terminal ? "" : id.lower(), false,
                         SessionState::idle, context_.clock->now(), terminal);
    return std::vector<Uuid>{};
  });
  selectNow(id);
  save();
  if (!knownLocation) locateLater(cwd, location, guessAddsProject);
  sessionStarted.emit(id);
}

void SessionStore::resumeIfExitedNow(const Uuid& id) {
  const SessionRecord* found = record(id);
  if (found == nullptr || found->state != SessionState::exited) return;
  if (!parts_->link.beginResume(id)) return;
  resume(id);
}

void SessionStore::resume(const Uuid& id) {
  if (!parts_->link.canResume(id)) {
    // Told to the user, or waiting for the host: a deferred resume marks
    // itself again when it runs.
    parts_->link.endResume(id);
    return;
  }
  // The gate may have asked the user: look the record up again.
  const SessionRecord* found = recordToResume(id);
  if (found == nullptr) return;
  // Whether the conversation is still there, and the user's own status
  // line, are read in the agent's folders under the home folder, which may
  // not answer at once.
  parts_->folderProbe.read(
      "a resume's agent files",
      [this, id, agentId = found->claudeSessionId, projects = context_.claudeProjectsDir,
       feed = context_.usageFeed.string(), agentSettings = context_.claudeSettings]() -> FolderProbe::Then {
        std::vector<std::string> args =
            agentId.empty() ? std::vector<std::string>{"--continue"} : Launch::resumeOrStartArgs(agentId, projects);
        args = joined(std::move(args), UsageFeed::settingsArgs(feed, agentSettings));
        return [this, id, args] { sendResume(id, args); };
      });
}

const SessionRecord* SessionStore::recordToResume(const Uuid& id) {
  if (!parts_->link.connected()) {
    parts_->link.endResume(id);
    parts_->link.alertUnavailable();
    return nullptr;
  }
  const SessionRecord* found = record(id);
  if (found == nullptr) parts_->link.endResume(id);
  return found;
}

void SessionStore::sendResume(const Uuid& id, const std::vector<std::string>& args) {
  // The link or the record may have gone while the files were read.
  const SessionRecord* found = recordToResume(id);
  if (found == nullptr) return;
  const std::string cwd = found->cwd;
  const bool terminal = found->isTerminal();
  if (std::shared_ptr<SessionTerminal> cached = parts_->terminals.find(id)) cached->reset();
  const TerminalSize size = parts_->terminals.visibleSize(*selectedId);
  parts_->link.send(
      ClientMessage::Create{id, cwd, args, {}, terminal, size.cols, size.rows, Launch::desktopEnvironment()});
  parts_->terminals.awaitRedraw(id);
  parts_->terminals.shown(id);
}

void SessionStore::disconnectNow(const std::set<Uuid>& ids) {
  for (const Uuid& id : ids) parts_->link.close(id);
}

void SessionStore::closeNow(const Uuid& id) { closeSessions({id}); }

void SessionStore::closeSessions(const std::set<Uuid>& ids) {
  for (const Uuid& id : ids) parts_->link.close(id);
  sessions.edit([&](std::vector<SessionRecord>& records) {
    return std::erase_if(records, [&](const SessionRecord& record) { return ids.contains(record.id); }) > 0;
  });
  for (const Uuid& id : ids) {
    parts_->terminals.drop(id);
    parts_->link.forget(id);
  }
  if (selectedId->has_value() && ids.contains(**selectedId)) selectedId.set(std::nullopt);
  save();
}
