#include "Views/window/RepoTabBar.h"

#include "Model/DisplayText.h"
#include "Store/ObservedConnections.h"
#include "Tabs/RepoTabs.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/CairoShapes.h"
#include "Views/kit/PaletteColors.h"
#include "Views/kit/TextScale.h"

#include <cairomm/context.h>
#include <giomm/menu.h>
#include <giomm/menuitem.h>
#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/picture.h>

#include <cmath>

namespace {

constexpr double swatchRadius = 3;
constexpr double badgeTextSize = 10;
// Pixels the tab row moves per wheel notch.
constexpr double wheelStep = 48;

void drawSwatch(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height, std::int64_t index) {
  const Gdk::RGBA colour = PaletteColors::project(index);
  const double side = std::min(width, height);
  const double x = (width - side) / 2.0, y = (height - side) / 2.0;
  CairoShapes::roundedRectangle(cairo, x, y, side, side, swatchRadius);
  cairo->set_source_rgb(colour.get_red(), colour.get_green(), colour.get_blue());
  cairo->fill();
}

std::string colourItemId(std::size_t index) { return "colour-" + std::to_string(index); }

}  // namespace

RepoTabBar::RepoTabBar(std::shared_ptr<SessionStore> store, UsageDates dates)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), store_(std::move(store)), usageDates_(std::move(dates)) {
  add_css_class("repo-tab-bar");
  buildTabRow();

  auto projectContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  auto plus = Gtk::make_managed<Gtk::Image>();
  plus->set_from_icon_name("list-add-symbolic");
  projectContent->append(*plus);
  projectContent->append(*Gtk::make_managed<Gtk::Label>(std::string(projectTitle)));
  project_.set_child(*projectContent);
  accessibleLabel(project_, "Add Project");
  project_.set_focus_on_click(false);
  project_.set_valign(Gtk::Align::CENTER);
  project_.signal_clicked().connect([this] { store_->chooseRepoFolder(); });
  append(project_);

  spacer_.set_hexpand(true);
  spacer_.set_size_request(8, -1);
  append(spacer_);
  buildPicker();
  watchStore();
  rebuildTabs();
  refreshUsage();
  refreshPicker();
}

RepoTabBar::~RepoTabBar() = default;

void RepoTabBar::buildTabRow() {
  // Sideways only, without a scroll bar; the wheel moves it too.
  scroller_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
  scroller_.set_propagate_natural_width(true);
  scroller_.set_propagate_natural_height(true);
  scroller_.set_has_frame(false);
  scroller_.set_valign(Gtk::Align::CENTER);
  scroller_.set_child(tabRow_);
  accessibleLabel(scroller_, "Projects");
  g_object_set(tabRow_.gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_TAB_LIST, nullptr);
  accessibleLabel(tabRow_, "Projects");
  auto wheel = Gtk::EventControllerScroll::create();
  wheel->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
  wheel->signal_scroll().connect([this](double dx, double dy) { return scrollSideways(dx, dy); }, false);
  scroller_.add_controller(wheel);
  append(scroller_);
}

void RepoTabBar::buildPicker() {
  picker_.add_css_class("linked");
  picker_.add_css_class("group-picker");
  picker_.set_homogeneous(true);
  picker_.set_size_request(pickerWidth, -1);
  picker_.set_valign(Gtk::Align::CENTER);
  // Its label is not shown, but a screen reader names the choice by it.
  accessibleLabel(picker_, "Group");
  status_.set_group(worktree_);
  for (auto choice : {std::pair{&worktree_, GroupMode::worktree}, std::pair{&status_, GroupMode::status}}) {
    // Named copies: clang 14 cannot capture a structured binding.
    Gtk::ToggleButton* button = choice.first;
    GroupMode mode = choice.second;
    button->set_focus_on_click(false);
    button->signal_toggled().connect([this, button, mode] {
      if (button->get_active() && !showingGrouping_) store_->setGroupMode(mode);
    });
    picker_.append(*button);
  }
  append(picker_);
}

void RepoTabBar::watchStore() {
  connectChanged(
      storeConnections_, [this] { refreshTabs(); }, store_->repos, store_->sessions, store_->activeRepoRoot);
  connectChanged(
      storeConnections_, [this] { refreshUsage(); }, store_->usage, store_->usageUpdated);
  connectChanged(
      storeConnections_, [this] { refreshPicker(); }, store_->groupMode);
}

void RepoTabBar::tick() { refreshUsage(); }

RepoTabBar::Tab* RepoTabBar::tab(const std::string& root) {
  for (Tab& tab : tabs_) {
    if (tab.root == root) return &tab;
  }
  return nullptr;
}

void RepoTabBar::refreshTabs() {
  const std::vector<Repo>& repos = *store_->repos;
  bool sameTabs = tabs_.size() == repos.size() + 1;
  for (std::size_t i = 0; sameTabs && i < repos.size(); ++i) sameTabs = tabs_[i + 1].root == repos[i].root;
  if (!sameTabs) {
    rebuildTabs();
    return;
  }
  for (std::size_t i = 0; i < repos.size(); ++i) {
    Tab& tab = tabs_[i + 1];
    tab.name->set_text(DisplayText::shown(repos[i].name));
    if (tab.colorIndex != repos[i].colorIndex) {
      tab.colorIndex = repos[i].colorIndex;
      tab.swatch->queue_draw();
    }
  }
  for (Tab& tab : tabs_) showTab(tab);
  tabKeys_.refresh();
}

void RepoTabBar::rebuildTabs() {
  // An open tab menu hangs on a tab that is about to go; its choice would
  // act on a project list that has changed under it.
  menu_.cancel();
  // The keys stay in the row: on the same project's new tab, or the chosen one.
  std::optional<std::optional<std::string>> focusedRoot;
  for (const Tab& tab : tabs_) {
    if (tab.button == tabKeys_.focused()) focusedRoot = tab.root;
  }
  for (Tab& tab : tabs_) tabRow_.remove(*tab.button);
  tabs_.clear();
  tabs_.push_back(makeTab(std::nullopt, std::string(RepoTabs::allTitle), std::nullopt));
  for (const Repo& repo : *store_->repos) tabs_.push_back(makeTab(repo.root, repo.name, repo.colorIndex));
  for (Tab& tab : tabs_) showTab(tab);
  tabKeys_.refresh();
  if (focusedRoot) {
    Tab* again = *focusedRoot ? tab(**focusedRoot) : &allTab();
    Gtk::Widget* chosen = selectedTab();
    tabKeys_.focus(again != nullptr ? *again->button : chosen != nullptr ? *chosen : *allTab().button);
  }
}

std::vector<Gtk::Widget*> RepoTabBar::tabButtons() {
  std::vector<Gtk::Widget*> buttons;
  for (const Tab& tab : tabs_) buttons.push_back(tab.button);
  return buttons;
}

Gtk::Widget* RepoTabBar::selectedTab() {
  for (const Tab& tab : tabs_) {
    if (RepoTabs::selected(tab.root, *store_->activeRepoRoot)) return tab.button;
  }
  return nullptr;
}

RepoTabBar::Tab RepoTabBar::makeTab(const std::optional<std::string>& root, const std::string& title,
                                    std::optional<std::int64_t> colour) {
  Tab tab;
  tab.root = root;
  tab.button = Gtk::make_managed<Gtk::Button>();
  // A screen reader hears a tab of the strip, and which one is chosen.
  g_object_set(tab.button->gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_TAB, nullptr);
  tab.button->add_css_class("repo-tab");
  // Plain: its name is text in the window's font, not a desktop control.
  tab.button->set_has_frame(false);
  // A click leaves the keys where they were (the terminal); the keyboard
  // reaches the tab through the row's one stop (tabKeys_).
  tab.button->set_focus_on_click(false);
  auto content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  if (colour) {
    tab.colorIndex = *colour;
    tab.swatch = Gtk::make_managed<Gtk::DrawingArea>();
    tab.swatch->set_content_width(swatchSide);
    tab.swatch->set_content_height(swatchSide);
    tab.swatch->set_valign(Gtk::Align::CENTER);
    // The tab outlives no swatch: both go together when the tabs are rebuilt.
    Gtk::DrawingArea* swatch = tab.swatch;
    tab.swatch->set_draw_func([this, swatch](const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
      for (const Tab& shown : tabs_) {
        if (shown.swatch == swatch) drawSwatch(cairo, width, height, shown.colorIndex);
      }
    });
    content->append(*tab.swatch);
  }
  tab.name = Gtk::make_managed<Gtk::Label>(DisplayText::shown(title));
  content->append(*tab.name);
  tab.badge = Gtk::make_managed<Gtk::Label>();
  tab.badge->add_css_class("needs-you-badge");
  tab.badge->set_valign(Gtk::Align::CENTER);
  scaledFont(*tab.badge, badgeTextSize, Pango::Weight::BOLD);
  content->append(*tab.badge);
  tab.button->set_child(*content);
  tab.button->signal_clicked().connect([this, root] { store_->showProject(root); });
  if (root) {
    auto rightClick = Gtk::GestureClick::create();
    rightClick->set_button(GDK_BUTTON_SECONDARY);
    Gtk::Button* button = tab.button;
    rightClick->signal_pressed().connect([this, root, button](int, double, double) {
      for (const Repo& repo : *store_->repos) {
        if (repo.root == *root) openMenu(repo, *button);
      }
    });
    tab.button->add_controller(rightClick);
  }
  tabRow_.append(*tab.button);
  return tab;
}

void RepoTabBar::showTab(Tab& tab) {
  const std::size_t count = RepoTabs::needsYou(*store_->sessions, tab.root);
  tab.badge->set_text(std::to_string(count));
  tab.badge->set_visible(count > 0);
  // A button with a box of its own has no name but the one it is given.
  const std::string title = tab.name->get_text();
  accessibleLabel(*tab.button, count > 0 ? title + " (" + std::to_string(count) + " need you)" : title);
  const bool selected = RepoTabs::selected(tab.root, *store_->activeRepoRoot);
  if (selected) {
    tab.button->add_css_class("selected");
  } else {
    tab.button->remove_css_class("selected");
  }
  gtk_accessible_update_state(GTK_ACCESSIBLE(tab.button->gobj()), GTK_ACCESSIBLE_STATE_SELECTED,
                              selected ? TRUE : FALSE, -1);
}

void RepoTabBar::refreshUsage() {
  const std::optional<RateLimits>& usage = *store_->usage;
  if (!usage) {
    if (usage_) usage_->set_visible(false);
    return;
  }
  if (!usage_) {
    usage_ = Gtk::make_managed<UsageBar>(std::move(usageDates_));
    insert_child_after(*usage_, spacer_);
  }
  usage_->set_visible(true);
  usage_->show(*usage, *store_->usageUpdated, store_->context().clock->now());
}

void RepoTabBar::refreshPicker() {
  Gtk::ToggleButton& chosen = *store_->groupMode == GroupMode::status ? status_ : worktree_;
  // Setting the store's own value back would store it as the user's choice:
  // while the window is built, before start-up has read the stored grouping,
  // that wrote the first value over it.
  showingGrouping_ = true;
  if (!chosen.get_active()) chosen.set_active(true);
  showingGrouping_ = false;
}

// ---- Tab menu ----------------------------------------------------------------

void RepoTabBar::openMenuOf(Gtk::Widget& button) {
  for (const Tab& tab : tabs_) {
    if (tab.button != &button || !tab.root) continue;
    for (const Repo& repo : *store_->repos) {
      if (repo.root == *tab.root) openMenu(repo, *tab.button);
    }
  }
}

void RepoTabBar::openMenu(const Repo& repo, Gtk::Button& anchor) {
  const std::string root = repo.root;
  auto actions = Gio::SimpleActionGroup::create();
  actions->add_action("remove", [this, root] { menu_.choose([this, root] { store_->removeRepo(root); }); });

  // Popover menus show no icon beside an item's text, so each colour is a
  // child of our own: its swatch and its name.
  auto colours = Gio::Menu::create();
  for (std::size_t i = 0; i < Palette::colorCount; ++i) {
    auto item = Gio::MenuItem::create(std::string(Palette::names[i]), "");
    item->set_attribute_value("custom", Glib::Variant<Glib::ustring>::create(colourItemId(i)));
    colours->append_item(item);
  }
  auto model = Gio::Menu::create();
  model->append_submenu(std::string(colourTitle), colours);
  auto removal = Gio::Menu::create();
  removal->append(std::string(removeTitle), "tab.remove");
  model->append_section(removal);

  Gtk::PopoverMenu& menu = menu_.open(model, anchor, "tab", actions);
  const std::size_t current = Palette::slot(repo.colorIndex);
  for (std::size_t i = 0; i < Palette::colorCount; ++i) {
    menu.add_child(colourItem(root, i, i == current), colourItemId(i));
  }
  menu.set_position(Gtk::PositionType::BOTTOM);
  menu.popup();
}

Gtk::Button& RepoTabBar::colourItem(const std::string& root, std::size_t index, bool current) {
  auto item = Gtk::make_managed<Gtk::Button>();
  item->add_css_class("flat");
  item->add_css_class("tab-colour");
  auto content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto picture =
      Gtk::make_managed<Gtk::Picture>(PaletteColors::swatch(static_cast<std::int64_t>(index), get_scale_factor()));
  picture->set_size_request(12, 12);
  picture->set_can_shrink(true);
  picture->set_valign(Gtk::Align::CENTER);
  content->append(*picture);
  auto name = Gtk::make_managed<Gtk::Label>(std::string(Palette::names[index]));
  name->set_xalign(0);
  name->set_hexpand(true);
  content->append(*name);
  // The tab's colour is ticked, as a menu ticks its chosen item; the others
  // keep the tick's room so the names stay in line.
  auto tick = Gtk::make_managed<Gtk::Image>();
  tick->set_from_icon_name("object-select-symbolic");
  tick->set_pixel_size(12);
  tick->set_valign(Gtk::Align::CENTER);
  tick->set_opacity(current ? 1 : 0);
  content->append(*tick);
  item->set_child(*content);
  // A button with a box of its own has no name but the one it is given; a
  // screen reader hears a choice of the menu, and which one is ticked.
  g_object_set(item->gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_MENU_ITEM_RADIO, nullptr);
  accessibleLabel(*item, std::string(Palette::names[index]));
  gtk_accessible_update_state(GTK_ACCESSIBLE(item->gobj()), GTK_ACCESSIBLE_STATE_CHECKED,
                              current ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
  const auto colour = static_cast<std::int64_t>(index);
  item->signal_clicked().connect(
      [this, root, colour] { menu_.choose([this, root, colour] { store_->setColor(root, colour); }); });
  return *item;
}

bool RepoTabBar::scrollSideways(double dx, double dy) {
  auto adjustment = scroller_.get_hadjustment();
  const double delta = std::abs(dx) > std::abs(dy) ? dx : dy;
  if (delta == 0) return false;
  const double most = adjustment->get_upper() - adjustment->get_page_size();
  adjustment->set_value(std::clamp(adjustment->get_value() + delta * wheelStep, adjustment->get_lower(), most));
  return true;
}
