#pragma once
// What the session list's header shows: the title of the project in
// context and the start buttons (New Session, New Terminal) with their
// menus (start in another project, or in a new worktree). The buttons are
// made again only when what they show changes: not at a switch from one
// project to another, whose worktree item reads the project in context
// when it is chosen. A button starts its
// session through the store's commands; In a New Worktree opens the
// list's worktree prompt once its menu has gone.
//
// Owner: the session list, beside the header it fills (which outlives
// it). Main thread.

#include "List/StartButtons.h"
#include "Store/SessionStore.h"
#include "Views/kit/ContextMenu.h"
#include "Views/list/ListHeader.h"

#include <giomm/menu.h>
#include <sigc++/trackable.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ListHeaderContent : public sigc::trackable {
 public:
  /// `openWorktreePrompt` opens the list's worktree prompt for a project.
  ListHeaderContent(ListHeader& header, std::shared_ptr<SessionStore> store,
                    std::function<void(const Repo&)> openWorktreePrompt);

  /// Shows the title and the start buttons for `context`, the project the
  /// list refers to (none: all projects).
  void show(const std::optional<Repo>& context);

 private:
  Gtk::Widget* startButtons(const std::vector<StartButton>& buttons, bool symbols, MenuActions& actions);
  Glib::RefPtr<Gio::Menu> startMenu(const StartButton& button, MenuActions& actions);
  Gtk::Widget& startButton(const StartButton& button, bool symbols, const Glib::RefPtr<Gio::Menu>& menu);

  ListHeader& header_;
  std::shared_ptr<SessionStore> store_;
  std::function<void(const Repo&)> openWorktreePrompt_;
  /// The buttons shown, the worktree item's project left out.
  std::vector<StartButton> shownButtons_;
  /// The project in context, last shown.
  std::optional<Repo> context_;
};
