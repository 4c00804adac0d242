#include "Store/SessionStore.h"

#include "Store/StateLoader.h"
#include "Store/StoreParts.h"

#include "agent/UsageFeed.h"
#include "base/AtomicFile.h"

#include <glibmm/main.h>

#include <sys/stat.h>

#include <system_error>
#include <utility>

namespace {

/// Makes `folder` and its missing parents with mode 0700; what exists stays
/// as it is. Errors are the caller's to ignore.
void makePrivateFolders(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.empty() || std::filesystem::is_directory(folder, error)) return;
  makePrivateFolders(folder.parent_path());
  ::mkdir(folder.c_str(), 0700);
}

}  // namespace

void SessionStore::start(HostLink link, StateLoad load) {
  if (started_) return;
  started_ = true;

  const Settings& keys = Settings::keys();
  groupMode.set(GroupModes::named(context_.defaults->get(keys.groupMode)));

  if (context_.defaults->get(keys.seenVersion) != context_.appVersion) {
    context_.defaults->set(keys.seenVersion, std::optional(context_.appVersion));
    infoSheet.set(InfoSheet::whatsNew);
  }

  startChores_.run(
      "support folder chores", weak_from_this(),
      [supportDir = context_.supportDir, stateFile = context_.stateFile, feed = context_.usageFeed,
       rateLimits = context_.rateLimitsFile.string()] {
        makePrivateFolders(supportDir);
        // What a writer killed in the middle of a write left beside its file,
        // and what a run of the usage feed that could not write left.
        AtomicFile::removeLeftovers(stateFile);
        AtomicFile::removeLeftovers(feed);
        UsageFeed::removeLeftovers(rateLimits);
        try {
          UsageFeed::install(feed, rateLimits);
        } catch (...) {
          // Each agent start passes the script; one that is missing only loses
          // the usage bar, never the session.
        }
      },
      [](SessionStore&) {});
  parts_->statusPoll.readUsage();

  if (load == StateLoad::now) {
    loadState();
    startWithState(link);
    return;
  }
  loadingState.set(true);
  stateLoader_ = std::make_unique<StateLoader>(context_.stateFile, [this, link](StateLoader::Read read) {
    loadState(std::move(read.loaded), std::move(read.copies));
    loadingState.set(false);
    startWithState(link);
    runCommandsWaitingForState();
  });
}

void SessionStore::startWithState(HostLink link) {
  const std::optional<std::string> rememberedRoot = context_.defaults->get(Settings::keys().activeRepoRoot);
  std::optional<std::string> root;
  if (rememberedRoot) {
    for (const Repo& repo : *repos) {
      if (repo.root == *rememberedRoot) root = repo.root;
    }
  }
  // Assigned either way, so the stored key follows (kept, or removed);
  // a tab the user chose while the file was read stays.
  if (!root && activeRepoRoot->has_value()) root = *activeRepoRoot;
  activeRepoRoot.set(root);

  if (!selectedId->has_value()) restoreSelection();

  if (link == HostLink::now || linkWanted_) parts_->link.connect();

  parts_->statusPoll.start();
}

void SessionStore::linkToHost() {
  // Linked once the state file is in: the host's sessions are matched
  // against the saved ones.
  if (*loadingState) {
    linkWanted_ = true;
    return;
  }
  if (!parts_->link.linked()) parts_->link.connect();
}

void SessionStore::whenStateLoaded(std::function<void(SessionStore&)> command) {
  if (command && passGate(command)) command(*this);
}

void SessionStore::enterGate() {
  // An exit the host told of may still wait for the records (applied on an
  // idle turn), or its message for the link (a burst is handled over
  // several turns): a command given meanwhile, such as Restore & Resume,
  // would find the session still running and never start it again.
  parts_->link.catchUp();
}

void SessionStore::runCommandsWaitingForState() {
  // One at a time: a command may ask a question, whose nested loop may
  // bring more commands, which then run at once. Each passes the rest of
  // the gate as it comes to run.
  std::vector<std::function<void(SessionStore&)>> waiting = std::exchange(waitingForState_, {});
  for (const auto& command : waiting) {
    enterGate();
    command(*this);
  }
}

void SessionStore::restoreSelection() {
  const std::optional<std::string> remembered = context_.defaults->get(Settings::keys().selectedSessionId);
  if (!remembered) return;
  const std::optional<Uuid> id = Uuid::parse(*remembered);
  if (!id) return;
  const SessionRecord* found = record(*id);
  if (found == nullptr || found->archived == true) return;
  // A session saved while it needed the user or worked is not where the
  // user left off: its state is stale until the first poll.
  const SessionState saved = found->state;
  if (saved != SessionState::idle && saved != SessionState::exited && saved != SessionState::unknown) return;
  if (activeRepoRoot->has_value() && **activeRepoRoot != found->repoRoot) return;
  selectNow(*id);
}
