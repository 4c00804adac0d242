#include "Views/list/ListHeaderContent.h"

#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/MenuLabels.h"
#include "base/MainLoopSources.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>

namespace {

Gtk::Widget& buttonContent(const StartButton& button, bool symbol) {
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  if (symbol) {
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(button.icon);
    content->append(*icon);
  }
  content->append(*Gtk::make_managed<Gtk::Label>(button.title));
  return *content;
}

/// The buttons as their widgets and menus show them. With a project in
/// context, the worktree item opens the prompt for the project in context
/// when it is chosen: a switch from one project to another leaves the
/// buttons as they are.
std::vector<StartButton> asShown(std::vector<StartButton> buttons) {
  for (StartButton& button : buttons) {
    if (button.menu.worktreeFor) button.menu.worktreeFor = Repo{};
  }
  return buttons;
}

}  // namespace

ListHeaderContent::ListHeaderContent(ListHeader& header, std::shared_ptr<SessionStore> store,
                                     std::function<void(const Repo&)> openWorktreePrompt)
    : header_(header), store_(std::move(store)), openWorktreePrompt_(std::move(openWorktreePrompt)) {}

void ListHeaderContent::show(const std::optional<Repo>& context) {
  const std::vector<Repo>& repos = *store_->repos;
  // Every title a pick may bring: all projects, or one of them.
  std::vector<std::string> titles{StartButtons::headerTitle(std::nullopt)};
  for (const Repo& repo : repos) titles.push_back(StartButtons::headerTitle(repo));
  header_.setTitle(StartButtons::headerTitle(context), titles);
  context_ = context;
  std::vector<StartButton> buttons = asShown(StartButtons::buttons(repos, context));
  if (buttons == shownButtons_) return;
  shownButtons_ = buttons;
  MenuActions actions("start", "s");
  if (buttons.empty()) {
    header_.setButtons({}, {});
  } else {
    // The buttons of the other kind (with a project in context or without)
    // size the header alike; their menus are never opened.
    const std::optional<Repo> otherContext = context ? std::nullopt : std::optional<Repo>(repos.front());
    const std::vector<StartButton> alike = StartButtons::buttons(repos, otherContext);
    MenuActions unused("start-alike", "s");
    header_.setButtons({startButtons(buttons, true, actions), startButtons(buttons, false, actions)},
                       {startButtons(alike, true, unused), startButtons(alike, false, unused)});
  }
  header_.insert_action_group(actions.prefix(), actions.group());
}

Gtk::Widget* ListHeaderContent::startButtons(const std::vector<StartButton>& buttons, bool symbols,
                                             MenuActions& actions) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  for (const StartButton& button : buttons) row->append(startButton(button, symbols, startMenu(button, actions)));
  return row;
}

Glib::RefPtr<Gio::Menu> ListHeaderContent::startMenu(const StartButton& button, MenuActions& actions) {
  auto addAction = [&actions](std::function<void()> work) {
    const bool enabled = bool(work);
    return actions.add(std::move(work), enabled);
  };
  auto menu = Gio::Menu::create();
  auto startIn = Gio::Menu::create();
  for (const Repo& repo : button.menu.startIn) {
    startIn->append(MenuLabels::verbatim(repo.name),
                    addAction([store = store_, root = repo.root, terminal = button.terminal] {
                      store->newSession(root, std::nullopt, terminal);
                    }));
  }
  menu->append_section("Start in", startIn);
  // Both start menus open the same prompt; it opens once the menu has
  // gone, so the closing menu cannot take it down with it.
  auto openPrompt = [this](const Repo& repo) -> std::function<void()> {
    return [this, repo] {
      MainLoopSources::idleOnce("SessionList: worktree prompt",
                                sigc::track_obj([this, repo] { openWorktreePrompt_(repo); }, *this));
    };
  };
  auto worktree = Gio::Menu::create();
  if (button.menu.worktreeFor) {
    worktree->append("In a New Worktree\u2026", addAction([this, openPrompt] {
                       if (context_) openPrompt (*context_)();
                     }));
  } else {
    auto choices = Gio::Menu::create();
    for (const Repo& repo : button.menu.worktreeChoices) {
      choices->append(MenuLabels::verbatim(repo.name), addAction(openPrompt(repo)));
    }
    worktree->append_submenu("In a New Worktree", choices);
  }
  menu->append_section(worktree);
  return menu;
}

Gtk::Widget& ListHeaderContent::startButton(const StartButton& button, bool symbols,
                                            const Glib::RefPtr<Gio::Menu>& menu) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  box->add_css_class("linked");
  auto* arrow = Gtk::make_managed<Gtk::MenuButton>();
  // The popover is made when the menu first opens: making one for each
  // start menu was a good part of the work before the first frame.
  arrow->set_create_popup_func([arrow, menu] {
    if (!arrow->get_popover()) arrow->set_menu_model(menu);
  });
  arrow->set_focus_on_click(false);
  if (button.primaryAction) {
    auto* start = Gtk::make_managed<Gtk::Button>();
    start->set_child(buttonContent(button, symbols));
    start->set_focus_on_click(false);
    start->set_tooltip_text(button.tooltip);
    start->signal_clicked().connect([store = store_, terminal = button.terminal] { store->newSessionHere(terminal); });
    // Buttons with a box of their own are named by hand.
    accessibleLabel(*start, button.title);
    accessibleLabel(*arrow, button.title + " start options");
    box->append(*start);
  } else {
    arrow->set_child(buttonContent(button, symbols));
    arrow->set_always_show_arrow(true);
    arrow->set_tooltip_text(button.tooltip);
    accessibleLabel(*arrow, button.title);
  }
  box->append(*arrow);
  return *box;
}
