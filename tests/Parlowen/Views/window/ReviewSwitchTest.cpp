// Test label: window
// The review switch in the header and the changes windows, on real git.
#include "../WindowFixture.h"
#include "StoreProbe.h"

TEST_F(WindowTest, TheSwitchCountsChangedFilesAndDisappearsWithoutGit) {
  const auto root = repo("app");
  writeFile(root / "README", "changed\n");
  const auto plain = dir.path() / "plain";
  std::filesystem::create_directories(plain);
  const Uuid inGit = addSession(root, root);
  const Uuid noGit = addSession(plain, root);
  open();
  auto& toggle = content->header().reviewSwitch();
  select(inGit);
  ASSERT_TRUE(waitLoaded(inGit));
  EXPECT_TRUE(runMainLoopUntil([&] { return toggle.changesButton().get_label().raw() == "Changes 1"; }));
  EXPECT_TRUE(toggle.offered());
  writeFile(root / "NEW", "new\n");
  EXPECT_TRUE(runMainLoopUntil([&] { return toggle.changesButton().get_label().raw() == "Changes 2"; },
                               std::chrono::seconds(8)))
      << "the count follows the reloads";

  // Without git the first load ends quickly: look before the loop runs.
  store->select(noGit);
  EXPECT_TRUE(toggle.offered()) << "shown until the first load has finished";
  ASSERT_TRUE(waitLoaded(noGit));
  EXPECT_TRUE(runMainLoopUntil([&] { return !toggle.offered(); }));
}

TEST_F(WindowTest, TheSwitchHoldsOnlyTheShownSessionsLoader) {
  const auto root = repo("app");
  const Uuid a = addSession(root, root);
  const Uuid b = addSession(root, root);
  const Uuid shell = addSession(root, root, true);
  open();
  auto viewers = [&](const Uuid& id) { return store->reviewLoader(id)->viewers(); };
  select(a);
  EXPECT_EQ(viewers(a), 1);
  // Poll-like changes that leave the selection alone change nothing.
  for (int tick = 0; tick < 3; ++tick) {
    change(a, [&](SessionRecord& record) { record.lastActivity = Dates::fromUnixSeconds(1'800'000'000 + tick); });
    waitUntilIdle();
  }
  EXPECT_EQ(viewers(a), 1);
  select(b);
  EXPECT_EQ(viewers(a), 0);
  EXPECT_EQ(viewers(b), 1);
  // Clicked once the first load is in: the pane lays itself out again then.
  ASSERT_TRUE(waitLoaded(b));
  waitUntilIdle();
  clickCentre(content->header().reviewSwitch().changesButton());
  EXPECT_TRUE(runMainLoopUntil([&] { return viewers(b) == 2; })) << "the changes view counts as a viewer of its own";
  clickCentre(content->header().reviewSwitch().terminalButton());
  EXPECT_EQ(viewers(b), 1);
  select(shell);
  EXPECT_EQ(viewers(b), 0);
  EXPECT_FALSE(content->header().reviewSwitch().get_visible());
  select(a);
  EXPECT_EQ(viewers(a), 1);
  window->destroy();
  window.reset();
  EXPECT_TRUE(runMainLoopUntil([&] { return viewers(a) == 0; })) << "leaving the screen lets go";
}

TEST_F(WindowTest, EachSessionHasOneChangesWindow) {
  const auto root = repo("app");
  writeFile(root / "README", "changed\n");
  const Uuid id = addSession(root, root);
  change(id, [](SessionRecord& record) { record.customName = "<i>x</i>"; });
  const Uuid other = addSession(root, root);
  open();
  select(id);
  ASSERT_TRUE(waitLoaded(id));
  waitUntilIdle();
  IconButton& button = content->header().reviewSwitch().windowButton();
  clickCentre(button);
  clickCentre(button);
  EXPECT_EQ(content->reviewWindows().count(), 1u);
  ReviewWindow* changes = content->reviewWindows().find(id);
  ASSERT_NE(changes, nullptr);
  EXPECT_EQ(changes->get_title().raw(), "Changes: <i>x</i>");
  ASSERT_NE(changes->changes(), nullptr);
  EXPECT_TRUE(runMainLoopUntil([&] {
    ReviewView& view = *changes->changes();
    view.flush();
    const SharedDiff& diff = view.model().diff();
    return diff && diff->files.size() == 1 && diff->files[0].path == "README" && view.pane() != nullptr;
  }));
  saveScreenshot(*changes, "changes-window");

  // Sending from it selects the session and brings the main window forward.
  select(other);
  changes->sent();
  EXPECT_EQ(*store->selectedId, id);

  StoreProbe::write(store->sessions).update([&](auto& records) {
    std::erase_if(records, [&](auto& r) { return r.id == id; });
  });
  EXPECT_TRUE(runMainLoopUntil([&] { return changes->showsNotice(); }));
  EXPECT_EQ(changes->changes(), nullptr);
}

TEST_F(WindowTest, AChangesWindowTakesTheFileKeysBeforeAnythingHasTheFocus) {
  const auto root = repo("app");
  writeFile(root / "a.txt", "one\n");
  writeFile(root / "b.txt", "two\n");
  const Uuid id = addSession(root, root);
  open();
  select(id);
  // The first load's count widens the switch and moves the button: aimed
  // at after it, and the window waited for.
  ASSERT_TRUE(waitLoaded(id));
  waitUntilIdle();
  clickCentre(content->header().reviewSwitch().windowButton());
  ReviewWindow* changes = nullptr;
  ASSERT_TRUE(runMainLoopUntil([&] { return (changes = content->reviewWindows().find(id)) != nullptr; }));
  ASSERT_TRUE(runMainLoopUntil([&] {
    ReviewView& view = *changes->changes();
    view.flush();
    return view.mode() == ReviewView::Mode::wide && view.model().diff() && view.model().diff()->files.size() == 2;
  }));
  ASSERT_EQ(changes->changes()->model().selected, "a.txt");
  Xdo::key(*changes, "ctrl+shift+Down");
  EXPECT_TRUE(runMainLoopUntil([&] { return changes->changes()->model().selected == "b.txt"; }))
      << "no click first: the window is the review";
  Xdo::key(*changes, "ctrl+shift+Up");
  EXPECT_TRUE(runMainLoopUntil([&] { return changes->changes()->model().selected == "a.txt"; }));
}
