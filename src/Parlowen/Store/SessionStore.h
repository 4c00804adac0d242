#pragma once
// The app's one controller: it holds every session record and project, the
// link to the session host, one terminal and one review loader per session,
// the view settings kept in the user defaults, and it carries out the
// user's commands, saving the state file after each change.
//
// Owner: the app entry makes one with create() and hands it to every view
// (std::shared_ptr); views read its properties and call one operation per
// action, and never own records. Everything it hands to timers, terminals,
// loaders and the host client holds it weakly.
// Context: the main thread only. Nothing here blocks on the network, runs
// git (FolderLocator and the poll and review threads do) or touches a
// session's or a project's folder (FolderProbe does); nor does it write a
// file: the state file is written on a StateWriter thread, the defaults and
// the store's other files through FileWriters.
//
// Observed properties are `Observed<T>` members: views connect to their
// `changed` signal, which fires once the value is stored and only on a real
// change. Storing into some of them runs an after-store action every time
// (write the user default, apply font and scroll speed to the terminals).
// What the views and the app tell the store (the rows' order, an open menu)
// goes through setters.
//
// The operations are spread over files by concern: SessionStore.cpp (state,
// defaults, selection, saving), SessionStoreGroups.cpp,
// SessionStoreDrafts.cpp (drafts and review comments),
// SessionStoreLaunch.cpp (starting, resuming and ending sessions),
// SessionStoreCommands.cpp (the user's session and project commands),
// SessionStoreLocations.cpp (the project a folder is filed under) and
// SessionStoreStartup.cpp (start-up). Six parts own their own state and
// work for the store: SessionHostLink (the link to the session host),
// StatusPoll (the one-second poll, whose file and git reading runs on a
// PollReader thread), LinkRefresh (merge-request states and artifact titles,
// on worker threads), SessionTerminals (a terminal per session),
// FolderLocator (folders' places in git, on its thread) and FolderProbe
// (reads of the folders themselves, on its threads). The store holds them
// together in StoreParts, which only its own files include; each part is
// made with the narrow interfaces it uses (SessionRecords to read, change
// and save the records, and HostLinkOwner or PollOwner for what it asks of
// the rest of the store), never with the store itself.

#include "Model/RowSelection.h"
#include "Store/ActivePlace.h"
#include "Store/GroupMode.h"
#include "Store/HostLinkOwner.h"
#include "Store/InfoSheet.h"
#include "Store/Observed.h"
#include "Store/PollOwner.h"
#include "Store/ReviewLoader.h"
#include "Store/ReviewPlacement.h"
#include "Store/SaveRetry.h"
#include "Store/SessionRecords.h"
#include "Store/StateWriter.h"
#include "Store/StoreContext.h"
#include "Store/StoreProperty.h"
#include "agent/RateLimits.h"
#include "base/Date.h"
#include "base/FileWriter.h"
#include "base/Uuid.h"
#include "base/WorkerThreads.h"
#include "records/PersistedState.h"
#include "records/RecordShares.h"
#include "records/Repo.h"
#include "records/SessionRecord.h"
#include "records/StateSnapshotter.h"
#include "review/Git.h"
#include "review/MergeRequestInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct LoadedState;
struct PersistedState;
class SessionHostLink;
class StateLoader;
struct StoreParts;

class SessionStore : public std::enable_shared_from_this<SessionStore>,
                     public SessionRecords,
                     private HostLinkOwner,
                     private PollOwner {
  struct Private {
    explicit Private() = default;
  };
  /// The names of the commands, in the order declared; filled as each
  /// Command is made, so it comes before all of them.
  std::vector<std::string_view> commandNames_;

 public:
  /// A sent review's Return follows its text this much later.
  static constexpr Seconds reviewReturnDelay{0.15};

  /// A store with the initial values: the view settings read from the
  /// defaults, nothing loaded, nothing connected, nothing written.
  static std::shared_ptr<SessionStore> create(StoreContext context);

  SessionStore(Private, StoreContext context);
  ~SessionStore();
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  /// The parts the store was made with (the shared defaults, the questions,
  /// the clock, the state file's path).
  const StoreContext& context() const { return context_; }

  // ---- The gate ---------------------------------------------------------------

  /// A command of the user. Called like a member function, it passes the
  /// store's one gate: while the state file of a background start is being
  /// read it is kept and runs once the file is in (after the tab and the
  /// selection are restored), in the order given; otherwise the messages
  /// the host link has read but not handed over yet, and the starts and
  /// exits it has noted but not yet applied to the records, are applied
  /// first, and it runs at once. So a command always acts on the
  /// records as they are, never on the empty store of a start nor on a
  /// state the host has already changed. Its arguments are copied when it
  /// is given; a result is the type's default when the command was kept.
  /// Its body is a private member function that only the gate calls: every
  /// command the views, the app, notifications and D-Bus give is a public
  /// Command member, and nothing else of the store acts on the sessions.
  template <class Signature>
  class Command;
  template <class Result, class... Params>
  class Command<Result(Params...)> {
   public:
    using Body = Result (SessionStore::*)(Params...);
    Command(SessionStore& store, std::string_view name, Body body) : store_(store), body_(body) {
      store.commandNames_.push_back(name);
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    Result operator()(Params... params) const {
      auto run = [body = body_, ... given = std::decay_t<Params>(params)](SessionStore& store) -> Result {
        return (store.*body)(given...);
      };
      if (!store_.passGate(run)) return Result();
      return run(store_);
    }

   private:
    SessionStore& store_;
    Body body_;
  };

  /// A command that starts a session: as it is given, before the gate,
  /// it emits startAsked, so the window holds what the user types next for
  /// the session's terminal however long the start takes.
  template <class Signature>
  class StartCommand;
  template <class... Params>
  class StartCommand<void(Params...)> : public Command<void(Params...)> {
   public:
    StartCommand(SessionStore& store, std::string_view name, typename Command<void(Params...)>::Body body)
        : Command<void(Params...)>(store, name, body), store_(store) {}

    void operator()(Params... params) const {
      store_.startAsked.emit();
      Command<void(Params...)>::operator()(params...);
    }

   private:
    SessionStore& store_;
  };

  /// Runs `command` through the same gate: for what the app does with the
  /// store's records and properties that no single command does.
  void whenStateLoaded(std::function<void(SessionStore&)> command);

  // ---- Observed properties -------------------------------------------------

  /// The projects, in tab order. Saved in the state file.
  StoreProperty<std::vector<Repo>> repos;
  /// Every session record; new ones go at the end. Saved in the state file.
  StoreProperty<std::vector<SessionRecord>> sessions;
  /// The selected session. Defaults key "selectedSessionId".
  StoreProperty<std::optional<Uuid>> selectedId;
  StoreProperty<std::optional<InfoSheet>> infoSheet;
  /// Folder and git place of the shown session; see updateActivePlace.
  StoreProperty<std::optional<ActivePlace>> activePlace;
  /// The active project tab's root; none shows all projects. Defaults key
  /// "activeRepoRoot".
  StoreProperty<std::optional<std::string>> activeRepoRoot;
  StoreProperty<GroupMode> groupMode;                  // "groupMode"
  StoreProperty<double> fontSize;                      // "terminalFontSize", points
  StoreProperty<double> scrollSpeed;                   // "terminalScrollSpeed"
  StoreProperty<std::vector<std::string>> groupOrder;  // "groupOrder": custom group names
  /// "sectionOrder": per grouping ("worktree", "status") the section ids.
  StoreProperty<std::map<std::string, std::vector<std::string>>> sectionOrder;
  /// "manualOrder": per section id the session ids (upper-case UUID texts).
  StoreProperty<std::map<std::string, std::vector<std::string>>> manualOrder;
  /// "collapsedGroups": bare group names; written sorted by bytes.
  StoreProperty<std::set<std::string>> collapsedGroups;
  /// Cached merge-request states by link. Saved (pruned) in the state file.
  StoreProperty<std::map<std::string, MergeRequestInfo>> mergeRequestInfo;
  /// Artifact titles by artifact id. Saved (pruned) in the state file; in
  /// memory, titles no record names are dropped once they are many.
  StoreProperty<std::map<std::string, std::string>> artifactTitles;
  StoreProperty<std::optional<RateLimits>> usage;
  StoreProperty<std::optional<Date>> usageUpdated;
  /// Per session, what the detail pane shows; no entry lets the window choose.
  StoreProperty<std::map<Uuid, ReviewPlacement>> reviewPlacement;
  /// The state file is being read in the background (start with
  /// StateLoad::background); the window shows no projects yet, nor says so.
  StoreProperty<bool> loadingState;
  /// Another client took the session host, which runs on: the sessions keep
  /// their last known states and the link is made again (with growing
  /// waits, or at once for a command that needs it). The window says so.
  StoreProperty<bool> hostLinkTaken;
  /// Another Parlowen holds the support folder now (this one's lock was
  /// lost): nothing more is saved in this run, and the window says so.
  StoreProperty<bool> folderTakenElsewhere;
  /// Why the support folder's lock cannot be held at all (the system's
  /// error, naming the file); empty while it can. Nothing keeps a second
  /// Parlowen off the folder then, so nothing more is saved in this run,
  /// and the window says so.
  StoreProperty<std::string> folderLockProblem;

  /// Emitted as the user asks for a new session, by any road (a shortcut,
  /// a menu, a button), before anything of the start is done.
  sigc::signal<void()> startAsked;
  /// Emitted once a session the user asked for is made and selected.
  sigc::signal<void(const Uuid&)> sessionStarted;

  /// Emitted by the poll for each record whose state changed (the record
  /// as it now is, the old state, the new one).
  sigc::signal<void(const SessionRecord&, SessionState, SessionState)> transitioned;

  // ---- What the views and the app tell the store ----------------------------

  /// The rows the user sees in the list, top to bottom (those of expanded
  /// sections, then the archived ones while that section is open), as the
  /// session list last set them: archiving moves the selection on along the
  /// ones not archived.
  const std::vector<Uuid>& visibleRows() const { return visibleRows_; }
  void setVisibleRows(std::vector<Uuid> ids) { visibleRows_ = std::move(ids); }
  /// A menu of the app is open: the poll and the review loaders' ticks wait.
  bool menuOpen() const override { return menuOpen_; }
  void setMenuOpen(bool open) { menuOpen_ = open; }
  /// start() has run.
  bool started() const { return started_; }

  // ---- State, selection, saving (SessionStore.cpp) ------------------------

  /// Reads the state file into repos, sessions and the two caches. A file
  /// that cannot be read (or a corrupt one that could not be kept aside) is
  /// never saved over in this run; the user is told once. A corrupt file
  /// kept aside is told with the copy's path.
  void loadState();
  /// The same with what PersistedState::load found. What the run made
  /// before (sessions and projects the file does not hold, cache entries)
  /// is kept after what was read, and saved with it. `copies`, when given,
  /// are shared copies of the read records, in order, made off the main
  /// thread: sharedRecords() takes them instead of copying.
  void loadState(LoadedState loaded, std::vector<std::shared_ptr<const SessionRecord>> copies = {});

  /// Makes `id` the selection, refreshes activePlace, and switches the
  /// project tab to the session's project unless all projects are shown.
  /// A tab switched to by any road then shows what it last showed: the
  /// selection stays when the tab lists it, else becomes the session last
  /// selected in that project (in any project for All) if the tab lists
  /// it, else none, so the detail pane never shows a session the tab's
  /// list does not.
  Command<void(const Uuid&)> select{*this, "select", &SessionStore::selectNow};
  /// Selects the session and brings it before the user, as a restore or a
  /// notification does: its group is opened and `selectionToShow` tells
  /// the list to bring its row into view.
  Command<void(const Uuid&)> showSession{*this, "showSession", &SessionStore::showSessionNow};
  /// Emitted by showSession once the session is selected and its group open.
  sigc::signal<void()> selectionToShow;
  /// Shows the tab of the project at `root`, or every project for none; a
  /// root that is no project's changes nothing.
  Command<void(const std::optional<std::string>&)> showProject{*this, "showProject", &SessionStore::showProjectNow};
  /// What the detail pane shows of the session.
  Command<void(const Uuid&, ReviewPlacement)> placeReview{*this, "placeReview", &SessionStore::placeReviewNow};
  /// Opens an information sheet over the main window; none closes it.
  Command<void(const std::optional<InfoSheet>&)> showInfoSheet{*this, "showInfoSheet", &SessionStore::showInfoSheetNow};
  /// The rows the user picked in the list, the range's anchor and the
  /// keyboard's cursor. The selected session is always among the rows: a
  /// selection the store makes of a session outside them (select,
  /// showSession, a tab switched to, an archive moving it on) picks that row
  /// alone and puts the anchor and the cursor on it; no selection leaves no
  /// row picked and the cursor where it was.
  const RowSelection& pickedRows() const { return pickedRows_; }
  /// The user picked rows in the list: `picked` becomes the picked rows and
  /// `selected`, which joins them, the selected session (none: it stays).
  Command<void(const RowSelection&, const std::optional<Uuid>&)> pick{*this, "pick", &SessionStore::pickNow};

  /// The selected record, provided the active tab shows it.
  std::optional<SessionRecord> shownSelection() const;

  /// The first record with `id`, or null. The pointer is valid until
  /// `sessions` next changes.
  const SessionRecord* record(const Uuid& id) const override;

  /// Changes the first record with `id` in place; notifies when it changed.
  /// False when there is no such record.
  bool updateRecord(const Uuid& id, const std::function<void(SessionRecord&)>& change) override;

  /// Changes the records in place, as `sessions.edit` does: `change` returns
  /// the ids of the records it changed (it may also append records, or drop
  /// them from the end), and only those are copied again for the readers of
  /// sharedRecords(). Prefer it to `sessions.edit` wherever the change knows
  /// which records it touched.
  void changeRecords(const std::function<std::vector<Uuid>(std::vector<SessionRecord>&)>& change) override;

  /// Immutable shared copies of the records, in their order: copied again
  /// only where a record changed since the last call.
  const std::vector<std::shared_ptr<const SessionRecord>>& sharedRecords() const {
    return recordShares_.of(*sessions, sessions.generation());
  }
  /// What keeping sharedRecords() has cost so far; for tests and benches.
  const RecordShares& recordShares() const { return recordShares_; }

  /// The session's review loader, made on first use: it diffs the record's
  /// current cwd, pauses while a menu is open and relocates the session's
  /// review comments onto each new diff.
  std::shared_ptr<ReviewLoader> reviewLoader(const Uuid& id);

  /// Saves the state file (all records; the two caches pruned to what some
  /// record names). Writes nothing before loadState() or after a state file
  /// that must not be replaced. Here only the records that changed since
  /// the last save are copied; the writer's thread encodes what changed and
  /// writes the file, the newest state replacing any older one not yet
  /// written. A failed write is reported once per failing spell (when its
  /// outcome comes back) and retried every 10 s and on the next change.
  void save() override;

  /// Writes now whatever the store has not yet written and waits until it
  /// is on disk: the saves handed to the writer's thread, a save waiting
  /// for its retry, and the defaults' write waiting for the next turn of the
  /// main loop. Reports the outcomes. Before the app ends, however it ends,
  /// and wherever the file must be read as saved.
  void finishSaving();

  /// What save() writes.
  PersistedState persistedState() const;

  /// Adds a project for the location's root unless one exists, with the
  /// next free palette colour. Does not save.
  void ensureRepo(const RepoLocation& location) override;

  /// Asks the user to confirm; true for `button`.
  bool confirm(const TextWithPaths& message, const TextWithPaths& informative, const std::string& button);

  /// Whether save() may write at all (loadState ran, the file may be
  /// replaced, and no other Parlowen holds the folder).
  bool maySaveState() const {
    return stateLoaded_ && mayReplaceStateFile_ && !*folderTakenElsewhere && folderLockProblem->empty();
  }

  /// Another Parlowen took the support folder: the store stops saving the
  /// state and the defaults, and stops linking again to the host on its
  /// own, which that one uses now. For the rest of the run.
  void folderTaken();
  /// The support folder's lock cannot be held (`problem` says why): the
  /// store stops saving the state and the defaults, for the rest of the run.
  void folderCannotBeHeld(const std::string& problem);

  // ---- Start-up (SessionStoreStartup.cpp) ---------------------------------

  /// Brings the store into service: loads the state, restores tab, grouping
  /// and selection, shows What's New after an update, prepares the support
  /// folder (removing the temporary files a killed writer left beside the
  /// state file and the defaults) and the status-line feed, reads the usage,
  /// connects to the host
  /// and starts the one-second poll. Only the first call acts.
  /// `HostLink::later` leaves the link to linkToHost(), so a window can show
  /// the loaded sessions before a host that has to be launched answers.
  enum class HostLink { now, later };
  /// `StateLoad::background` reads the state file on a thread of its own:
  /// the window answers meanwhile, with `loadingState` set; the tab and the
  /// selection are restored, the host linked and the poll started once
  /// the file is in. Nothing is saved before; finishSaving() waits for it
  /// only when the run made sessions or projects meanwhile, which are saved
  /// with it. Otherwise an ending app leaves the file unread and as it is.
  enum class StateLoad { now, background };
  void start(HostLink link = HostLink::now, StateLoad load = StateLoad::now);
  /// Connects to the host unless a link is up already (a command may have
  /// needed one first).
  void linkToHost();

  // ---- Terminals (SessionTerminals) -----------------------------------------

  /// The session's terminal, made on first request: at the size of the
  /// first cached terminal that is on screen, else 120 by 40, wired to the
  /// host (input in chunks of at most 1 MiB, resizes as reported).
  std::shared_ptr<SessionTerminal> terminalView(const Uuid& id);

  /// A terminal came on screen: a session waiting for a redraw gets a
  /// resize one row smaller and, 0.25 s later, back to its size.
  void terminalShown(const Uuid& id);

  /// The client is connected and the host reports the session running.
  bool runningInHost(const Uuid& id) const;

  // ---- The parts, read-only ---------------------------------------------------

  /// The link to the session host: what the host said of each session, its
  /// protocol version, whether a client is there.
  const SessionHostLink& hostLink() const;

  // ---- Groups and list order (SessionStoreGroups.cpp) ---------------------

  /// The section ids to show: the automatic `slots` in their order with the
  /// custom `groups` placed where the current grouping's saved order has them.
  std::vector<std::string> sections(const std::vector<std::string>& slots,
                                    const std::vector<std::string>& groups) const;
  /// The custom group names in use (archived records included), in order.
  std::vector<std::string> groupNames() const;
  Command<void(const std::string&)> toggleCollapsed{*this, "toggleCollapsed", &SessionStore::toggleCollapsedNow};
  /// Groups the list's rows by worktree or by state.
  Command<void(GroupMode)> setGroupMode{*this, "setGroupMode", &SessionStore::setGroupModeNow};
  /// Sorts the section by hand, in the order of `ids` (upper-case id
  /// texts); none gives it back to the list's own order.
  Command<void(const std::string&, const std::optional<std::vector<std::string>>&)> sortByHand{
      *this, "sortByHand", &SessionStore::sortByHandNow};
  /// The order of the sections in the grouping named `grouping`.
  Command<void(const std::string&, const std::vector<std::string>&)> orderSections{*this, "orderSections",
                                                                                   &SessionStore::orderSectionsNow};
  /// Asks for a group name; trimmed of spaces and tabs; none when empty or
  /// cancelled.
  std::optional<std::string> askGroupName(const std::string& message, const std::string& button,
                                          const std::optional<std::string>& current);
  Command<void(const std::set<Uuid>&)> newGroup{*this, "newGroup", &SessionStore::newGroupNow};
  /// Puts the sessions into `group`, or back to the automatic sections.
  Command<void(const std::set<Uuid>&, const std::optional<std::string>&)> move{*this, "move", &SessionStore::moveNow};
  Command<void(const std::string&)> renameGroup{*this, "renameGroup", &SessionStore::renameGroupNow};
  Command<void(const std::string&)> removeGroup{*this, "removeGroup", &SessionStore::removeGroupNow};

  // ---- Drafts and review comments (SessionStoreDrafts.cpp) ----------------

  Command<void(const Uuid&, const std::string&)> addDraft{*this, "addDraft", &SessionStore::addDraftNow};
  /// Pastes the draft (cleaned of control characters) into the session and
  /// removes it, only when the session runs in the host; otherwise keeps it
  /// and tells the user. True when the text went out.
  Command<bool(const Uuid&, std::int64_t)> insertDraft{*this, "insertDraft", &SessionStore::insertDraftNow};
  Command<void(const Uuid&, std::int64_t)> removeDraft{*this, "removeDraft", &SessionStore::removeDraftNow};
  Command<void(const Uuid&, const ReviewComment&)> addReviewComment{*this, "addReviewComment",
                                                                    &SessionStore::addReviewCommentNow};
  Command<void(const Uuid&, const Uuid&, const std::string&)> updateReviewComment{
      *this, "updateReviewComment", &SessionStore::updateReviewCommentNow};
  Command<void(const Uuid&, const Uuid&)> deleteReviewComment{*this, "deleteReviewComment",
                                                              &SessionStore::deleteReviewCommentNow};
  /// Pastes the review prompt into the agent and clears the comments, only
  /// when the session runs in the host; `submit` presses Return 0.15 s later
  /// if the session can still take it. True when the text went out.
  Command<bool(const Uuid&, bool)> sendReview{*this, "sendReview", &SessionStore::sendReviewNow};
  /// Moves the session's comments onto `diff`; saves only on a change.
  /// `ready` is that work done elsewhere, taken only while the comments are
  /// still the ones it started from.
  void relocateReviewComments(const Uuid& id, const ReviewDiff& diff, const ReviewLoader::Relocated* ready = nullptr);

  /// Sets the first record's state when it differs, and saves.
  void setState(SessionState state, const Uuid& id) override;

  // ---- Starting, resuming and ending sessions (SessionStoreLaunch.cpp) ----

  /// Starts a session in `cwd`. A name of only spaces and tabs counts as none.
  StartCommand<void(const std::string&, const std::optional<std::string>&, bool)> newSession{
      *this, "newSession", &SessionStore::newSessionNow};
  /// Starts a session in the worktree of `branch` beside the project's root,
  /// made by the session's shell when missing. A branch git would refuse is
  /// reported and nothing is made.
  StartCommand<void(const Repo&, const std::string&, bool)> newWorktreeSession{*this, "newWorktreeSession",
                                                                               &SessionStore::newWorktreeSessionNow};
  /// Starts the session again when it has exited and no resume is under way.
  Command<void(const Uuid&)> resumeIfExited{*this, "resumeIfExited", &SessionStore::resumeIfExitedNow};
  /// Asks the host to end the sessions; their records stay.
  Command<void(const std::set<Uuid>&)> disconnect{*this, "disconnect", &SessionStore::disconnectNow};
  /// Ends the session and forgets it.
  Command<void(const Uuid&)> close{*this, "close", &SessionStore::closeNow};

  // ---- Session and project commands (SessionStoreCommands.cpp) ------------

  /// A session in the shown session's folder (its project root when the
  /// folder is gone), else in the active project's root. With all projects
  /// shown and nothing selected: in the only project; with none, after the
  /// user added one in the Add Project chooser; with several, an alert
  /// asks to pick one first.
  StartCommand<void(bool)> newSessionHere{*this, "newSessionHere", &SessionStore::newSessionHereNow};
  /// Ends the sessions (asking first when something still runs in them);
  /// archiving also files them away and moves the selection on.
  Command<void(const std::set<Uuid>&, bool)> requestDisconnect{*this, "requestDisconnect",
                                                               &SessionStore::requestDisconnectNow};
  /// The terminals' text size in points, stored and given to every
  /// terminal also when it is the size already.
  Command<void(double)> setFontSize{*this, "setFontSize", &SessionStore::setFontSizeNow};
  /// The terminals' text `step` points larger, within 9 to 28.
  Command<void(double)> changeFontSize{*this, "changeFontSize", &SessionStore::changeFontSizeNow};
  /// How many times the desktop's own speed the terminals scroll.
  Command<void(double)> setScrollSpeed{*this, "setScrollSpeed", &SessionStore::setScrollSpeedNow};
  Command<void(const Uuid&)> toggleFlag{*this, "toggleFlag", &SessionStore::toggleFlagNow};
  Command<void(const Uuid&)> toggleDone{*this, "toggleDone", &SessionStore::toggleDoneNow};
  Command<void(const Uuid&)> toggleMute{*this, "toggleMute", &SessionStore::toggleMuteNow};
  Command<void(const Uuid&)> rename{*this, "rename", &SessionStore::renameNow};
  Command<void(const Uuid&, const std::string&)> removeMergeRequest{*this, "removeMergeRequest",
                                                                    &SessionStore::removeMergeRequestNow};
  Command<void(const Uuid&)> restoreRemovedMergeRequests{*this, "restoreRemovedMergeRequests",
                                                         &SessionStore::restoreRemovedMergeRequestsNow};
  /// Adds the project of a folder the user chooses and shows its tab.
  Command<void()> chooseRepoFolder{*this, "chooseRepoFolder", &SessionStore::chooseRepoFolderNow};
  /// Restores archived sessions and starts them again (those still ending
  /// once the host reports their exit).
  Command<void(const std::set<Uuid>&)> restoreAndResume{*this, "restoreAndResume", &SessionStore::restoreAndResumeNow};
  Command<void(const std::set<Uuid>&)> restore{*this, "restore", &SessionStore::restoreNow};
  Command<void(const std::set<Uuid>&)> requestDelete{*this, "requestDelete", &SessionStore::requestDeleteNow};
  std::size_t needsYouCount() const;
  /// The session is selected and the app is active.
  bool viewed(const Uuid& id) const override;
  Command<void(const std::string&, std::int64_t)> setColor{*this, "setColor", &SessionStore::setColorNow};
  Command<void(const std::string&)> removeRepo{*this, "removeRepo", &SessionStore::removeRepoNow};

 private:
  friend struct StoreProbe;

  // ---- The commands' bodies, run by the gate --------------------------------

  void selectNow(const Uuid& id);
  void showSessionNow(const Uuid& id);
  void showProjectNow(const std::optional<std::string>& root);
  void placeReviewNow(const Uuid& id, ReviewPlacement placement);
  void showInfoSheetNow(const std::optional<InfoSheet>& sheet);
  void setGroupModeNow(GroupMode mode);
  void sortByHandNow(const std::string& section, const std::optional<std::vector<std::string>>& ids);
  void orderSectionsNow(const std::string& grouping, const std::vector<std::string>& order);
  void setFontSizeNow(double size);
  void changeFontSizeNow(double step);
  void setScrollSpeedNow(double speed);
  void pickNow(const RowSelection& picked, const std::optional<Uuid>& selected);
  void toggleCollapsedNow(const std::string& name);
  void newGroupNow(const std::set<Uuid>& ids);
  void moveNow(const std::set<Uuid>& ids, const std::optional<std::string>& group);
  void renameGroupNow(const std::string& name);
  void removeGroupNow(const std::string& name);
  void addDraftNow(const Uuid& id, const std::string& text);
  bool insertDraftNow(const Uuid& id, std::int64_t index);
  void removeDraftNow(const Uuid& id, std::int64_t index);
  void addReviewCommentNow(const Uuid& id, const ReviewComment& comment);
  void updateReviewCommentNow(const Uuid& id, const Uuid& commentId, const std::string& text);
  void deleteReviewCommentNow(const Uuid& id, const Uuid& commentId);
  bool sendReviewNow(const Uuid& id, bool submit);
  void newSessionNow(const std::string& cwd, const std::optional<std::string>& name, bool terminal);
  void newWorktreeSessionNow(const Repo& repo, const std::string& branch, bool terminal);
  void resumeIfExitedNow(const Uuid& id);
  void disconnectNow(const std::set<Uuid>& ids);
  void closeNow(const Uuid& id);
  void newSessionHereNow(bool terminal);
  void requestDisconnectNow(const std::set<Uuid>& ids, bool archive);
  void toggleFlagNow(const Uuid& id);
  void toggleDoneNow(const Uuid& id);
  void toggleMuteNow(const Uuid& id);
  void renameNow(const Uuid& id);
  void removeMergeRequestNow(const Uuid& id, const std::string& link);
  void restoreRemovedMergeRequestsNow(const Uuid& id);
  void chooseRepoFolderNow();
  void restoreAndResumeNow(const std::set<Uuid>& ids);
  void restoreNow(const std::set<Uuid>& ids);
  void requestDeleteNow(const std::set<Uuid>& ids);
  void setColorNow(const std::string& repoRoot, std::int64_t index);
  void removeRepoNow(const std::string& root);

  /// The gate: false, with `run` kept for after the load, while the state
  /// file of a background start is being read; else true, once the host
  /// link's noted starts and exits are in the records.
  template <class Run>
  bool passGate(const Run& run) {
    if (*loadingState) {
      waitingForState_.emplace_back(run);
      return false;
    }
    enterGate();
    return true;
  }
  /// Applies what the host said and the records do not show yet.
  void enterGate();

  // ---- What the parts ask of the store ----------------------------------------
  Observed<std::vector<SessionRecord>>& records() override { return sessions; }
  std::weak_ptr<SessionRecords> lifetime() override { return weak_from_this(); }
  void beginChange() override;
  void endChange() override;
  void adoptUnknown(const std::vector<HostSessionInfo>& infos) override;
  void resumeExited(const Uuid& id) override { resumeIfExitedNow(id); }
  void endSessions(const std::set<Uuid>& ids) override { disconnectNow(ids); }
  void linkTaken(bool taken) override { hostLinkTaken.set(taken); }
  const std::optional<Uuid>& selection() const override { return *selectedId; }
  void showPlaceOf(const SessionRecord* selected) override { updateActivePlace(selected); }
  bool wantsTransitions() const override { return !transitioned.empty(); }
  void transition(const SessionRecord& record, SessionState from, SessionState to) override {
    transitioned.emit(record, from, to);
  }

  /// Refreshes activePlace from the selected record among `records`: the
  /// folder its transcript named last, else its cwd, and that folder's place
  /// in git, as the poll or the probe last read it; a folder not read yet
  /// shows no place until the probe has read it. Stores only a different
  /// place.
  void updateActivePlace(const std::vector<SessionRecord>& records);
  /// The same with the selected record as it is or will be stored; null
  /// when none is selected or the selection has no record.
  void updateActivePlace(const SessionRecord* selected);
  /// Reads where the shown folder lies on the probe, then refreshes
  /// activePlace; once per folder until the answer has come.
  void readPlaceLater(const std::string& folder);
  /// What starting a session needs to know of its folders, read by the probe.
  struct StartFolder {
    bool launchDirFound = false;
    RepoLocation filesLocation;             // where the repository's files say `cwd` lies
    std::vector<std::string> settingsArgs;  // the agent's status line (UsageFeed)
  };
  /// Starts a session whose record lives in `cwd` and whose shell starts in
  /// `launchDir`, once the probe has found `launchDir`. Without a location,
  /// the folder is located once the create has gone out, so git runs while
  /// the host starts the session.
  void startSession(const std::string& cwd, const std::string& launchDir, const std::vector<std::string>& setup,
                    const std::optional<RepoLocation>& location, const std::optional<std::string>& name, bool terminal);
  /// The rest of startSession, with what the probe found.
  void startInFolder(const std::string& cwd, const std::string& launchDir, const std::vector<std::string>& setup,
                     const std::optional<RepoLocation>& location, const std::optional<std::string>& name, bool terminal,
                     const StartFolder& found);
  void resume(const Uuid& id);
  /// Ends the sessions and forgets them: one change of the records, one save.
  void closeSessions(const std::set<Uuid>& ids);
  /// The record a resume under way goes on with; none, and the resume
  /// ended, when the link is down (told to the user) or the record went.
  const SessionRecord* recordToResume(const Uuid& id);
  /// Sends the create of a resume once the agent's files are read.
  void sendResume(const Uuid& id, const std::vector<std::string>& args);
  /// Files the sessions away and moves the selection on when it leaves.
  void archiveSessions(const std::set<Uuid>& ids);
  /// newSessionHere with no folder at hand (SessionStoreCommands.cpp).
  void startInAProject(bool terminal);
  /// chooseRepoFolder, then `then` once the project is added and shown.
  void addProject(std::function<void(SessionStore&)> then);

  // ---- The project of a folder (SessionStoreLocations.cpp) ----------------

  /// Where `folder` lies as a record of the same folder is filed; none when
  /// no record is. Touches no folder.
  std::optional<RepoLocation> recordedLocation(const std::string& folder) const;
  /// Where `folder` most likely lies, touching no folder: as a record of the
  /// same folder is filed, else in the known project whose root holds it,
  /// else the folder itself, as git's fallback files it.
  RepoLocation placeholderLocation(const std::string& folder) const;
  bool hasRepo(const std::string& root) const;
  /// Asks git where `folder` lies (after the repository's files, when
  /// `filesFirst`: the guess touched no folder); the records of the folder
  /// still filed under the guess then move to each answer, and so does the
  /// project the guess added (`guessAddedProject`) when nothing else is
  /// filed under it.
  void locateLater(const std::string& folder, const RepoLocation& guess, bool guessAddedProject,
                   bool filesFirst = false);
  void takeLocation(const std::string& folder, const RepoLocation& guess, const RepoLocation& found,
                    bool guessAddedProject);
  /// The project added for `guess` follows git's answer `found`: renamed in
  /// place (keeping its colour), or dropped when `found` is a project already.
  void moveGuessedProject(const RepoLocation& guess, const RepoLocation& found);
  void readViewSettings();
  void installAfterStoreActions();
  void applyFontSize(double size);
  void applyScrollSpeed(double speed);
  void reportStateFile(const LoadedState& loaded);
  std::map<std::string, MergeRequestInfo> savedMergeRequestInfo() const;
  std::map<std::string, std::string> savedArtifactTitles() const;
  /// Drops the artifact titles no record names once there are many of them.
  void dropUnnamedArtifactTitles();
  /// The one way text the app types in reaches a session: cleaned of
  /// control characters, pasted through its terminal (bracketed for the
  /// agent, and for a shell that asked), then the terminal is shown and
  /// focused.
  void pasteInto(const SessionRecord& session, std::string_view text);
  void renameGroupTo(const std::string& from, const std::string& to);
  void restoreSelection();
  /// The selection the tab `root` shows (none: All) once switched to.
  void followTab(const std::optional<std::string>& root);
  /// The restored sessions `ids` are shown: the selection when it is one of
  /// them, else the latest active.
  void showRestored(const std::vector<Uuid>& ids);
  /// Opens the collapsed group the session is in (SessionStoreGroups.cpp).
  void openGroupOf(const Uuid& id);
  /// What start() does once the state file is in.
  void startWithState(HostLink link);
  /// Runs the commands that waited for the state file, in order.
  void runCommandsWaitingForState();
  /// Whether the run made sessions or projects before the state file was in.
  bool madeBeforeLoad() const { return !repos->empty() || !sessions->empty(); }

  StoreContext context_;
  bool stateLoaded_ = false;
  bool mayReplaceStateFile_ = false;
  SaveRetry stateRetry_;
  SaveRetry defaultsRetry_;
  /// The copies of the state the last save handed over.
  StateSnapshotter stateSnapshots_;
  /// The snapshots handed to the writer so far.
  std::uint64_t savesHandedOver_ = 0;
  /// The OneChange scopes open, the observers they hold back, and whether
  /// a save waits for the last of them.
  int changesOpen_ = 0;
  std::optional<Observed<std::vector<SessionRecord>>::Hold> sessionsHeld_;
  bool saveHeld_ = false;
  /// Shared copies of the records; see sharedRecords().
  mutable RecordShares recordShares_;
  /// How many artifact titles records named when unnamed ones were last dropped.
  std::size_t artifactTitlesKept_ = 0;
  /// After the retries: reports to them until it goes.
  StateWriter stateWriter_;
  /// The support folder's chores at start (its folders, the state file's
  /// leftovers, the usage feed's script). Nothing waits for them at quit: a
  /// stalled support folder would hold the end for as long as it stalls,
  /// and each start does them again.
  WorkerThreads startChores_{"SessionStore start chores", 1};
  /// One review loader per session, made on first request, kept for the run.
  std::map<Uuid, std::shared_ptr<ReviewLoader>> reviewLoaders_;
  /// Reads the state file of a background start.
  std::unique_ptr<StateLoader> stateLoader_;
  /// linkToHost() was asked while the state file was being read.
  bool linkWanted_ = false;
  /// The commands asked while the state file was being read.
  std::vector<std::function<void(SessionStore&)>> waitingForState_;
  // The parts, made last: they hold the store's interfaces by reference.
  std::unique_ptr<StoreParts> parts_;
  /// The shown folder's place as last read, and the folder the probe reads now.
  std::optional<std::pair<std::string, std::optional<GitPlace>>> placeRead_;
  std::optional<std::string> placeAsked_;
  std::vector<Uuid> visibleRows_;
  RowSelection pickedRows_;
  /// The session last selected in each project, and in any: what a tab
  /// switched to shows again.
  std::map<std::string, Uuid> selectedInProject_;
  std::optional<Uuid> lastSelected_;
  bool menuOpen_ = false;
  bool started_ = false;
};
