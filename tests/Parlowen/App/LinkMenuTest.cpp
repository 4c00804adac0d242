// Test label: window
// The right-click menu of a merge-request link, in the session header and in
// the session's row of the list, used by real input in the app's main
// window: each item's work is saved in the state file, a menu closed by its
// item or by Escape is let go, and the session taken away with its menu open
// or after it closed takes the row and the menu with it without a word from
// GTK (the harness fails the test on any warning or critical).
#include "MenuClicks.h"
#include "StoreProbe.h"

#include <functional>

using namespace MenuClicks;

namespace {

constexpr const char* project = "/work/app";
const std::string shown = "https://gitlab.example.com/team/app/-/merge_requests/7";
const std::string hidden = "https://gitlab.example.com/team/app/-/merge_requests/3";

enum class Place { header, row };

/// What happens once the menu is open: an item is chosen, Escape closes
/// it, or the session is taken away while it is open or after Escape.
enum class Step { choose, escape, goneWhileOpen, goneAfterClose };

/// One use of the menu on the link `shown`, and what the saved record shows
/// after it (unchecked when the session is gone).
struct LinkCase {
  std::string title;
  Place place;
  Step step;
  std::string item;
  std::function<bool(const SessionRecord&)> done;
};

std::ostream& operator<<(std::ostream& out, const LinkCase& item) { return out << item.title; }

bool contains(const std::optional<std::vector<std::string>>& list, const std::string& link) {
  return list && std::find(list->begin(), list->end(), link) != list->end();
}

bool removed(const SessionRecord& record) {
  return !contains(record.mergeRequests, shown) && contains(record.removedMergeRequests, shown);
}

bool restored(const SessionRecord& record) {
  return !record.removedMergeRequests && contains(record.mergeRequests, hidden) &&
         contains(record.mergeRequests, shown);
}

bool unchanged(const SessionRecord& record) {
  return contains(record.mergeRequests, shown) && contains(record.removedMergeRequests, hidden);
}

}  // namespace

class LinkMenuTest : public AppFixture, public ::testing::WithParamInterface<LinkCase> {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    StoreProbe::write(store->repos).set({Repo{project, "app", 0}});
    SessionRecord linked(Uuid::random(), project, project, "main", "linked", "agent", false, SessionState::idle,
                         std::nullopt, std::nullopt);
    linked.mergeRequests = std::vector<std::string>{shown};
    linked.removedMergeRequests = std::vector<std::string>{hidden};
    id = linked.id;
    StoreProbe::write(store->sessions).set({linked});
    store->select(id);
    store->save();
    list().updateNow();
    waitUntilIdle();
  }

  SessionList& list() { return app->content()->sessionList(); }

  SessionLinks* links(Place place) {
    if (place == Place::header) return &app->content()->header().links();
    SessionRowWidget* row = list().rowOf(id);
    return row ? row->links() : nullptr;
  }

  void closeWithEscape(SessionLinks& links) {
    Xdo::key(*app->mainWindow(), "Escape");
    ASSERT_TRUE(runMainLoopUntil([&] { return !links.openMenu() || !links.openMenu()->get_mapped(); }));
  }

  /// Removes the session as the row menu's "Remove…" does, answering its question.
  void deleteSession() {
    sigc::connection answering = answerQuestion("", "Remove");
    store->requestDelete({id});
    answering.disconnect();
    list().updateNow();
    runMainLoopUntil([&] { return list().rowOf(id) == nullptr; });
  }

  Uuid id;
};

TEST_P(LinkMenuTest, TheMenuDoesItsWorkAndIsLetGo) {
  const LinkCase& item = GetParam();
  SessionLinks* links = this->links(item.place);
  ASSERT_TRUE(links);
  Gtk::Widget* link = links->widgetOf(shown);
  ASSERT_TRUE(link);
  clickCentre(*link, 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return links->openMenu() && links->openMenu()->get_mapped(); }));
  EXPECT_TRUE(store->menuOpen());

  switch (item.step) {
    case Step::choose:
      choose([&]() -> Gtk::Widget* { return links->openMenu(); }, {item.item}, "link-menu-" + item.title);
      break;
    case Step::escape:
      closeWithEscape(*links);
      break;
    case Step::goneWhileOpen:
      // The session leaves the store under the open menu (another window
      // or the host removed it): its row and the menu go with it.
      StoreProbe::write(store->sessions).set({});
      list().updateNow();
      runMainLoopUntil([&] { return list().rowOf(id) == nullptr && !store->menuOpen(); });
      EXPECT_EQ(list().rowOf(id), nullptr);
      EXPECT_FALSE(store->menuOpen());
      return;
    case Step::goneAfterClose:
      closeWithEscape(*links);
      deleteSession();
      EXPECT_EQ(list().rowOf(id), nullptr);
      EXPECT_FALSE(store->menuOpen());
      return;
  }
  const bool done = runMainLoopUntil(
      [&] {
        const Saved now = saved(dir->path(), *app->defaults());
        const SessionRecord* record = now.named("linked");
        return record && item.done(*record);
      },
      std::chrono::seconds(20));
  if (!done) saveScreenScreenshot("link-menu-" + item.title + "-failed");
  ASSERT_TRUE(done) << "the state file does not show the item's work";
  // The row may have been rebuilt; look it up again.
  SessionLinks* after = this->links(item.place);
  ASSERT_TRUE(after);
  EXPECT_TRUE(runMainLoopUntil([&] { return after->openMenu() == nullptr; })) << "the menu is let go";
  EXPECT_FALSE(store->menuOpen());
  ASSERT_NE(app->mainWindow(), nullptr);
  EXPECT_TRUE(app->mainWindow()->get_visible());
}

INSTANTIATE_TEST_SUITE_P(
    EveryUse, LinkMenuTest,
    ::testing::Values(LinkCase{"RemoveInHeader", Place::header, Step::choose, "Remove", removed},
                      LinkCase{"RestoreInHeader", Place::header, Step::choose, "Restore Removed Links", restored},
                      LinkCase{"RemoveInRow", Place::row, Step::choose, "Remove", removed},
                      LinkCase{"RestoreInRow", Place::row, Step::choose, "Restore Removed Links", restored},
                      LinkCase{"EscapeInHeader", Place::header, Step::escape, "", unchanged},
                      LinkCase{"EscapeInRow", Place::row, Step::escape, "", unchanged},
                      LinkCase{"RowGoneWhileOpen", Place::row, Step::goneWhileOpen, "", nullptr},
                      LinkCase{"RowGoneAfterClose", Place::row, Step::goneAfterClose, "", nullptr}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.title; });
