#pragma once
// The texts the session store shows the user in its alerts and questions,
// kept apart from the store so a view or a test that compares with them
// needs none of the store's headers.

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

}  // namespace StoreTexts
