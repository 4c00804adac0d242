/*
 * Holds the What's New data: a fixed list of versions, each with its change texts, and the
 * installed version from Info.json. Both are built on first use and kept in function-local
 * statics, so each later call returns a reference to the same object for the rest of the program's
 * life. Some of the 0.2 texts include key labels from Shortcuts::label, so they show whatever that
 * returned when the list was first built.
 */
#include "Model/ReleaseNotes.h"

#include "Model/InstallInfo.h"
#include "Model/Shortcuts.h"

namespace {

std::vector<ReleaseNote> notes() {
  using Shortcuts::label;
  // Each braced entry sets up one ReleaseNote as {version, changes}: a version string and a braced
  // list of change sentences in display order. A change text that needs a key label is built from
  // several pieces joined with +, while the others are single literals. Literal quotes inside a
  // text, as in the 0.8 Esc note, are escaped.
  return {
      {"0.9",
       {"Parlowen tells you when a newer version is out. A banner offers Download, Later and Skip This "
        "Version, and a notification comes once per version. It checks when it opens and every six hours; "
        "Parlowen › Check for Updates… asks on demand, and Settings has the update address.",
        "An update installs itself. Parlowen downloads it in the background and checks it against a signing "
        "key built into the app, and Restart to Update swaps it in and reopens. Running sessions keep going. "
        "Copies before 0.9 have no key, so they install 0.9 by hand once.",
        "The session list header has Claude and Terminal buttons. A click starts one where you are; the menu "
        "starts one in any project's main folder, or in a new worktree."}},
      {"0.8",
       {"Settings can disconnect Claude sessions that sat idle for 1 to 24 hours, to free the memory an idle "
        "Claude keeps, about 220 MB each. Sessions waiting for you, working or on screen stay. Resume brings "
        "one back with its conversation.",
        "AltGr types what your keyboard puts on it, such as @, { and } on Swedish and Danish layouts; Alt "
        "stays Meta for programs, such as Claude's Alt+P.",
        "In Both, the session list makes room, so neither the terminal nor the changes are cut off in a small "
        "window.",
        "Terminals keep 1,000 lines to scroll back through instead of 500.",
        "Closing a bash terminal also ends the jobs it started in the background.",
        "A terminal no longer keeps the keyboard mode of a program that has quit, such as Claude or vim, after "
        "the app reopens.",
        "Pressing Esc in Claude no longer shows \"[Request interrupted by user]\" as your last message.",
        "Shift-click and Select All in the session list keep the open session on screen.",
        "New Session on a session whose worktree folder was deleted starts in the project instead of adding an "
        "extra project tab. A branch with a slash, such as feature/foo, gets one worktree section, not two.",
        "A session's time no longer jumps to when Claude last compacted its context on its own, also after the "
        "app reopens.",
        "The What's New window fits a small window, and when the session host can't start because its folder "
        "path is too long, the alert says so."}},
      {"0.7",
       {"You can review a Claude session's changes in the app. The Terminal, Changes and Both switch at the "
        "top right shows its branch against main like a merge request, uncommitted work included, and the "
        "window button opens it in its own window.",
        "Click a line number to comment on that line, or drag over several. Comments stay on their lines while "
        "Claude keeps editing. Send gives Claude all of them in one message, with the file, the line numbers "
        "and the lines; Add to Prompt puts them in the prompt for you to add to.",
        "Right-click a merge request link to remove one the app picked up by mistake. Restore Removed Links, "
        "on a link or in the session's menu, brings them back.",
        "Your last message keeps its line breaks in the header.",
        "The open session shows its time in the list like the others, with its archive button on hover.",
        "Projects have 12 colours, the most distinct first. Existing projects may change colour once.",
        "The Colour and Move to Group submenus stay open while Claude works."}},
      {"0.6",
       {"Claude in full screen keeps the terminal scroll speed when you spin the mouse wheel fast, and a new "
        "speed applies at once, also in sessions already running.",
        "The scroll speed goes up to 10×, and you can type it in Settings."}},
      {"0.5",
       {"Opening an older session no longer puts older numbers back in the usage bar. Its tooltip says when "
        "the numbers last came in, and the bar fades once they're over 10 minutes old.",
        "A session shows only the merge requests and artifacts it names itself, not ones quoted in tool output "
        "such as artifact templates, a Slack channel or git history. Links saved before are checked again "
        "once.",
        "Settings has a terminal scroll speed. Claude in full screen takes it when a session starts."}},
      {"0.4",
       {"Clicking the session list, even its empty space, no longer takes typing away from the terminal on "
        "screen."}},
      {"0.3",
       {"Archive from the session list: hover a row, or use the Archive button in the session header. "
        "Archiving selects the next session.",
        "Restore & Resume brings an archived session back in one click. Delete removes it from the list.",
        "The app reopens on the session you had selected.",
        "With no session open, the empty pane offers New Session, New Terminal or Add Project.",
        "Folders are called projects, since they needn't be git repos.",
        "The right-click menu on sessions works again.",
        "Naming a new group right after dropping sessions on it works.",
        "Settings no longer cuts off its labels, and the first window opens larger."}},
      {"0.2",
       {"Keyboard shortcuts for new sessions, archiving, project tabs and text size. Help › Keyboard Shortcuts "
        "(" +
            label(Command::shortcuts) + ") lists them.",
        label(Command::archive) + " archives the session you're looking at instead of closing the window. " +
            label(Command::closeWindow) + " closes the window.",
        "An archive button in the session header.", "The session list keeps its width when you reopen the app.",
        "Links and header buttons show a pointing hand.", "Settings has the interface and terminal text sizes.",
        "Any group can keep your own order: click the arrows at the end of its title, then drag sessions up or "
        "down.",
        "Dragging works wherever you let go: onto a session, a group's title or the gap between groups. A "
        "dragged group shows its place between groups.",
        "Archiving or disconnecting asks first when something is still running: Claude, or a command in a "
        "terminal such as a build, a server or another AI CLI.",
        "This window, once after each update. Help › What's New opens it again."}},
      {"0.1",
       {"The first version shared with colleagues: Claude sessions and terminals for each project, with their "
        "status, merge requests, artifacts and drafts."}},
  };
}

}  // namespace

namespace ReleaseNotes {

// Goes through InstallInfo::string(key), which parses the program's Info.json once. A missing
// file, a file that is not a JSON object, or a "version" that is not a string all end up as the
// empty string here. Callers therefore test for empty rather than for absence.
const std::string& current() {
  // A local static is initialised once, and thread-safely under C++ rules. A newer Info.json put
  // in place while the app runs is not seen until the next start.
  static const std::string version = InstallInfo::string("version").value_or("");
  return version;
}

// Returns the same vector every time, built by notes() on the first call.
const std::vector<ReleaseNote>& all() {
  static const std::vector<ReleaseNote> list = notes();
  return list;
}

}  // namespace ReleaseNotes
