// Test label: app
// A main window closed before its first frame: what the app leaves until
// after that frame still happens, once, and the next window is whole.

#include "AppStartFixture.h"

namespace {

using ParlowenAppEarlyCloseTest = AppStartFixture;

// A main window closed before it ever paints (the user closed it, or the
// app was told to quit at once) never paints: the turns after the first
// frame still come, once, and the next window shows the sessions.
TEST_F(ParlowenAppEarlyCloseTest, AWindowClosedBeforeItsFirstFrameLeavesTheNextOneWhole) {
  app->activate();
  ASSERT_NE(app->mainWindow(), nullptr);
  ContentView& content = *app->content();
  app->mainWindow()->close();
  ASSERT_TRUE(runMainLoopUntil([&] { return app->mainWindow() == nullptr; }));
  EXPECT_TRUE(runMainLoopUntil([&] { return content.sessionViewBuilt(); })) << "made though no frame came";

  closeInfoSheet();
  const SessionRecord session = addSession("fix the cart");
  app->activate();
  ASSERT_NE(app->mainWindow(), nullptr);
  EXPECT_EQ(app->content(), &content) << "the content outlived its window";
  showAndWait(*app->mainWindow());
  store->showSession(session.id);
  ASSERT_TRUE(runMainLoopUntil([&] { return content.sessionView().get_visible(); }));
  waitForFrames(*app->mainWindow());
  Xdo::key(*app->mainWindow(), "ctrl+shift+d");
  EXPECT_TRUE(runMainLoopUntil([&] { return content.header().drafts().isOpen(); })) << "the drafts key";
  saveScreenshot(*app->mainWindow(), "app-start-after-early-close");
}

}  // namespace
