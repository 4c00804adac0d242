/*
 * Builds the list header's title and its agent and terminal start buttons from the projects and
 * the project in context. One helper makes both buttons, so they differ only in title, icon,
 * wording and shortcut.
 */
#include "List/StartButtons.h"

#include "Model/Shortcuts.h"

namespace {

StartButton button(bool terminal, const std::vector<Repo>& repos, const std::optional<Repo>& context) {
  StartButton made;
  made.terminal = terminal;
  made.title = terminal ? "Terminal" : "Claude";
  made.icon = terminal ? "utilities-terminal-symbolic" : "list-add-symbolic";
  const std::string kind = terminal ? "New Terminal" : "New Session";
  const std::string keys = Shortcuts::label(terminal ? Command::newTerminal : Command::newSession);
  // With a project in context, a click on the button starts at once and the menu holds one
  // worktree item for that project. Without one, the click opens the menu and the worktree submenu
  // lists every project.
  made.primaryAction = context.has_value();
  made.tooltip = context ? kind + " in the selected session's folder (" + keys +
                               "). The menu starts one in another project or a new worktree."
                         : kind + " in a project's main folder, or in a new worktree";
  made.menu.startIn = repos;
  if (context) {
    made.menu.worktreeFor = context;
  } else {
    made.menu.worktreeChoices = repos;
  }
  return made;
}

}  // namespace

namespace StartButtons {

std::string headerTitle(const std::optional<Repo>& context) { return context ? context->name : "All projects"; }

std::vector<StartButton> buttons(const std::vector<Repo>& repos, const std::optional<Repo>& context) {
  // No projects means no buttons; otherwise the agent button comes first.
  if (repos.empty()) return {};
  return {button(false, repos, context), button(true, repos, context)};
}

}  // namespace StartButtons
