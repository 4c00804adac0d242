// Test label: tabsview
// The detail pane shows what the active tab's list selects, whichever way
// the tab is switched (a click on it, or Alt+1 to Alt+3): a tab brings back
// the session last selected in its project (in any project for All), and a
// tab that had none shows none, never another project's session.
#include "AppFixture.h"
#include "StoreProbe.h"

#include <set>

namespace {

enum class Switch { click, keys };

struct SwitchCase {
  std::string name;
  Switch how;
};

std::ostream& operator<<(std::ostream& out, const SwitchCase& item) { return out << item.name; }

}  // namespace

class TabSelectionTest : public AppFixture, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    for (const char* name : {"alpha", "beta"}) {
      std::filesystem::create_directories(root(name) / "docs");
      StoreProbe::write(store->repos).update([&](std::vector<Repo>& repos) {
        repos.push_back(Repo{root(name).string(), name, static_cast<std::int64_t>(repos.size())});
      });
    }
    alphaFirst = add(root("alpha"), "alpha first", 1);
    alphaSecond = add(root("alpha") / "docs", "alpha second", 2);
    beta = add(root("beta"), "beta", 3);
    waitForPoll();
  }

  std::filesystem::path root(const std::string& name) const { return dir->path() / "tabs" / name; }

  Uuid add(const std::filesystem::path& cwd, const std::string& name, int minutesAgo) {
    const std::string project = cwd.filename() == "docs" ? cwd.parent_path().string() : cwd.string();
    SessionRecord record(Uuid::random(), cwd.string(), project, "main", name, "", false, SessionState::idle,
                         std::nullopt, true);
    record.lastActivity = ReferenceClock::now() - Seconds(60.0 * minutesAgo);
    const Uuid id = record.id;
    StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
      records.push_back(std::move(record));
    });
    return id;
  }

  ContentView& content() { return *app->content(); }

  /// Switches to tab `number`: 1 is All, 2 alpha, 3 beta.
  void switchTo(int number) {
    const std::optional<std::string> wanted =
        number == 1 ? std::nullopt : std::optional<std::string>(root(number == 2 ? "alpha" : "beta").string());
    if (GetParam().how == Switch::keys) {
      press(*app->mainWindow(), "alt+" + std::to_string(number));
    } else {
      RepoTabBar::Tab* tab = wanted ? content().tabBar().tab(*wanted) : &content().tabBar().allTab();
      ASSERT_NE(tab, nullptr);
      waitForFrames(*app->mainWindow(), 1);
      Xdo::click(*tab->button, tab->button->get_width() / 2.0, tab->button->get_height() / 2.0, 1);
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return *store->activeRepoRoot == wanted; })) << "tab " << number;
    waitUntilIdle();
    waitForFrames(*app->mainWindow());
  }

  /// The session whose terminal the detail pane shows; none when it shows
  /// its empty state.
  std::optional<Uuid> paneShows() {
    if (!content().sessionView().get_visible()) return std::nullopt;
    for (const Uuid& id : {alphaFirst, alphaSecond, beta}) {
      const auto terminal = StoreProbe::terminal(*store, id);
      if (terminal && content().terminalContainer().view() == terminal.get()) return id;
    }
    ADD_FAILURE() << "the pane shows a session of none of the tabs";
    return std::nullopt;
  }

  /// The sessions whose rows the list shows picked.
  std::set<Uuid> listPicks() {
    std::set<Uuid> picked;
    for (const Uuid& id : {alphaFirst, alphaSecond, beta}) {
      SessionRowWidget* row = content().sessionList().rowOf(id);
      if (row != nullptr && row->get_mapped() && row->picked()) picked.insert(id);
    }
    return picked;
  }

  void clickRow(const Uuid& id) {
    SessionRowWidget* row = content().sessionList().rowOf(id);
    ASSERT_NE(row, nullptr);
    Xdo::click(*row, 60, row->get_height() / 2.0, 1);
    ASSERT_TRUE(runMainLoopUntil([&] { return *store->selectedId == id; }));
    waitUntilIdle();
    waitForFrames(*app->mainWindow());
  }

  /// The pane and the list show `id` (or nothing) alike.
  void expectShown(const std::optional<Uuid>& id, const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(*store->selectedId, id);
    EXPECT_EQ(paneShows(), id) << "the detail pane";
    EXPECT_EQ(listPicks(), id ? std::set<Uuid>{*id} : std::set<Uuid>{}) << "the list";
    EXPECT_EQ(content().emptyState().get_visible(), !id.has_value());
  }

  Uuid alphaFirst;
  Uuid alphaSecond;
  Uuid beta;
};

TEST_P(TabSelectionTest, TheDetailPaneShowsWhatTheTabsListSelects) {
  clickRow(beta);
  expectShown(beta, "beta picked in All");

  switchTo(2);
  expectShown(std::nullopt, "alpha, where nothing was picked");
  saveScreenshot(*app->mainWindow(), "tab-selection-" + GetParam().name + "-none");

  clickRow(alphaSecond);
  switchTo(3);
  expectShown(beta, "back to beta, picked there last");
  switchTo(1);
  expectShown(beta, "All keeps what beta showed");
  switchTo(2);
  expectShown(alphaSecond, "back to alpha, picked there last");
  saveScreenshot(*app->mainWindow(), "tab-selection-" + GetParam().name + "-again");
  switchTo(1);
  expectShown(alphaSecond, "All keeps what alpha showed");
}

INSTANTIATE_TEST_SUITE_P(Switches, TabSelectionTest,
                         ::testing::Values(SwitchCase{"Clicks", Switch::click}, SwitchCase{"AltKeys", Switch::keys}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });
