#pragma once
// The texts the session store shows the user in its alerts and questions,
// kept apart from the store so a view or a test that compares with them
// needs none of the store's headers. Texts that name a count, a name or a
// path are made by a function here; one that names a folder or a file says
// which part of it that is (TextWithPaths), so that it is drawn as a path.

#include "Model/TextWithPaths.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace StoreTexts {

inline constexpr std::string_view unreadableStateMessage = "Parlowen couldn't read its saved sessions";
inline constexpr std::string_view saveFailedMessage = "Parlowen couldn't save its sessions";
inline constexpr std::string_view reviewNotSentMessage = "The review wasn't sent";
inline constexpr std::string_view draftNotInsertedMessage = "The draft wasn't inserted";
inline constexpr std::string_view notRunningInformative = "The session isn't running in the session host.";
inline constexpr std::string_view groupNameInformative =
    "Sessions in a group stay there whatever their status. The group goes away when it's empty.";
inline constexpr std::string_view groupNamePlaceholder = "Side projects";
inline constexpr std::string_view hostMissingMessage =
    "The session host could not be started. parlowen-host should sit next to the app's own executable.";
inline constexpr std::string_view hostNotAnsweringMessage =
    "The session host does not answer: it may be stopped or stuck. New sessions can start once it answers again.";
inline constexpr std::string_view hostReportedPrefix = "The session host reported: ";
inline constexpr std::string_view folderNotFoundPrefix = "Folder not found: ";
inline constexpr std::string_view invalidBranchPrefix = "Not a valid branch name: ";
inline constexpr std::string_view endedKeyNotice =
    "This session has ended, so what you type goes nowhere. Resume, above, starts it again.";
inline constexpr std::string_view unlinkedKeyNotice =
    "Parlowen has no link to the session host at the moment, so what you type goes nowhere.";
inline constexpr std::string_view renameMessage = "Rename session";
inline constexpr std::string_view renameInformative = "Leave it empty to use Claude's own title again.";
inline constexpr std::string_view addProjectPrompt = "Add Project";
inline constexpr std::string_view pickAProjectMessage = "Pick a project to start in";
inline constexpr std::string_view pickAProjectInformative =
    "A new session starts in the selected session's folder or in the project of the chosen tab. Select a "
    "session or a project tab, then start it again.";

inline constexpr std::string_view hostLinkTakenNotice =
    "Another program took the link to the session host. The sessions keep running there; Parlowen links again "
    "shortly, or at once when you start or resume a session.";
inline constexpr std::string_view folderTakenNotice =
    "Another Parlowen is using this support folder now. Changes made in this window are no longer saved; quit it "
    "and carry on in the other one.";
/// No session host can start: the lock `lock` beside its socket cannot be
/// opened (`problem`, the system's error naming the file).
inline TextWithPaths hostLockProblem(std::string_view problem, std::string_view lock) {
  // The system's error names the lock where it names the file.
  TextWithPaths text("The session host could not be started: ");
  const std::size_t at = lock.empty() ? std::string_view::npos : problem.find(lock);
  if (at == std::string_view::npos) text.plain(problem);
  else text.plain(problem.substr(0, at)).path(lock).plain(problem.substr(at + lock.size()));
  return text.plain(". Its lock must be a file Parlowen can open; remove what is in its place.");
}
/// A session's folder `folder` is not there.
inline TextWithPaths folderNotFound(std::string_view folder) {
  return TextWithPaths(std::string(folderNotFoundPrefix)).path(folder);
}
/// The lock that keeps a second Parlowen off the support folder cannot be
/// held; `problem` is the system's error, naming the file.
inline std::string folderLockProblemNotice(std::string_view problem) {
  return "Parlowen cannot lock its support folder (" + std::string(problem) +
         "), so another Parlowen could use it at the same time. Changes made in this window are no longer saved; "
         "quit, make the lock a file Parlowen can open, and start Parlowen again.";
}

inline constexpr std::string_view archiveButton = "Archive";
inline constexpr std::string_view disconnectButton = "Disconnect";
inline constexpr std::string_view removeButton = "Remove";
inline constexpr std::string_view renameButton = "Rename";
inline constexpr std::string_view createButton = "Create";
inline constexpr std::string_view newGroupMessage = "New group";
inline constexpr std::string_view renameGroupMessage = "Rename group";
inline constexpr std::string_view agentJobName = "Claude";
inline constexpr std::string_view restartHostButton = "Restart Host";
inline constexpr std::string_view keepButton = "Keep";
inline constexpr std::string_view restartButton = "Restart";
inline constexpr std::string_view newSessionsNeedNewHostInformative = "New sessions need the new host.";

/// Asked before a picked session in which something runs is ended by
/// `verb` ("Archive", "Disconnect").
inline std::string anyway(std::string_view verb) { return std::string(verb) + " anyway?"; }
/// What runs: `job`, in one picked session.
inline std::string stillRunningInOne(std::string_view job) {
  return std::string(job) + " is still running in a session you picked.";
}
/// What runs: something, in `count` (more than one) of them.
inline std::string stillRunningInMany(std::size_t count) {
  return "Something is still running in " + std::to_string(count) + " sessions you picked.";
}
/// Asked before `count` sessions, `terminals` of them terminals, are
/// removed from the list.
inline std::string removeSessionsMessage(std::size_t count, std::size_t terminals) {
  const std::string kind = terminals == count ? "terminal" : "session";
  if (count == 1) return "Remove this " + kind + " from the list?";
  return "Remove " + std::to_string(count) + " " + kind + "s from the list?";
}
/// What stays of them: a terminal has no conversation to keep.
inline std::string removeSessionsInformative(std::size_t count, std::size_t terminals) {
  if (terminals == count) return "";
  if (count == 1) return "Its conversation stays on disk.";
  return terminals == 0 ? "Their conversations stay on disk." : "Their Claude conversations stay on disk.";
}
/// Asked before the project `name` (its folder's name) goes with its
/// sessions.
inline TextWithPaths removeProjectMessage(std::string_view name) {
  return TextWithPaths("Remove ").path(name).plain("?");
}
/// What goes with it: its `count` sessions.
inline std::string removeProjectInformative(std::size_t count) {
  return "This closes its " + std::to_string(count) + " sessions.";
}
/// The state file at `path` could not be read and is left alone.
inline TextWithPaths stateFileKept(std::string_view path) {
  return TextWithPaths().path(path).plain(
      " could not be read. Parlowen leaves it as it is, so the changes of this run will not be saved.");
}
/// The state file at `path` was damaged; its contents are in `copy`.
inline TextWithPaths stateFileDamaged(std::string_view path, std::string_view copy) {
  return TextWithPaths()
      .path(path)
      .plain(" was damaged and could not be read. Its contents were kept in ")
      .path(copy)
      .plain(".");
}
/// The host's socket at `socketPath` is longer than Linux's `limit` bytes.
inline TextWithPaths socketTooLong(std::size_t limit, std::string_view socketPath) {
  return TextWithPaths(
             "The session host could not be started: the path to its socket is too long for Linux, "
             "which allows " +
             std::to_string(limit) + " bytes. Set VIZARIZE_VOVORUD_EZU to a shorter folder.\n\n")
      .path(socketPath);
}
/// Asked when a start needs the host of an earlier build, which runs
/// `running` sessions, replaced.
inline constexpr std::string_view olderHostCannotStart =
    "The session host from an earlier build can't start new sessions.";
inline std::string restartOlderHost(std::size_t running) {
  return "Restart it now? Its " + std::to_string(running) + " running sessions will end.";
}
/// Asked when the app links to a host of an earlier build that runs `running` sessions.
inline std::string keepOrRestartOlderHost(std::size_t running) {
  return "An older session host from a previous build is running " + std::to_string(running) +
         " sessions. Keep using it until they end, or restart it and end them?";
}

}  // namespace StoreTexts
