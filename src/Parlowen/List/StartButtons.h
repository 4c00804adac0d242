#pragma once
// The list header's title and its two start buttons ("Claude" and
// "Terminal") as plain values: label, tooltip, whether a click on the button
// itself starts a session, and the menu under it. Pure functions of the
// projects and the project in context; main thread.

#include "records/Repo.h"

#include <optional>
#include <string>
#include <vector>

struct StartMenu {
  /// "Start in" items: one per project, in tab order.
  std::vector<Repo> startIn;
  /// With a project in context, one "In a New Worktree…" item for it;
  /// otherwise a submenu "In a New Worktree" with every project.
  std::optional<Repo> worktreeFor;
  std::vector<Repo> worktreeChoices;

  bool operator==(const StartMenu&) const = default;
};

struct StartButton {
  bool terminal = false;
  std::string title;  // "Claude", "Terminal"
  std::string icon;   // the symbol's icon name
  std::string tooltip;
  /// A click on the button itself starts a session in the shown session's
  /// folder; only the arrow opens the menu. Else a click opens the menu.
  bool primaryAction = false;
  StartMenu menu;

  bool operator==(const StartButton&) const = default;
};

namespace StartButtons {

/// The context project's name, or "All projects".
std::string headerTitle(const std::optional<Repo>& context);

/// The two buttons, agent first; none without projects.
std::vector<StartButton> buttons(const std::vector<Repo>& repos, const std::optional<Repo>& context);

}  // namespace StartButtons
