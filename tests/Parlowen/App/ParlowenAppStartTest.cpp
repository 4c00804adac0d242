// Test label: app
// The app's start as the main window's first frame sees it: the content's
// session side (header, banners, terminal), which that frame never shows,
// is made on the turns after it, and a session the user then picks shows
// at once.

#include "AppStartFixture.h"
#include "base/ScopedConnection.h"

#include <gdkmm/frameclock.h>

namespace {

using ParlowenAppStartTest = AppStartFixture;

TEST_F(ParlowenAppStartTest, TheFirstFrameComesWithoutTheSessionSideWhichIsMadeOnTheTurnsAfter) {
  app->activate();
  MainWindow* main = app->mainWindow();
  ASSERT_NE(main, nullptr);
  ContentView& content = *app->content();
  EXPECT_FALSE(content.sessionViewBuilt()) << "made with the window";
  std::optional<bool> madeAtFirstFrame;
  ScopedConnection painted = main->get_frame_clock()->signal_paint().connect([&] {
    if (!madeAtFirstFrame) madeAtFirstFrame = content.sessionViewBuilt();
  });
  ASSERT_TRUE(runMainLoopUntil([&] { return madeAtFirstFrame.has_value(); }));
  EXPECT_FALSE(*madeAtFirstFrame) << "the first frame waited for the session side";
  EXPECT_TRUE(runMainLoopUntil([&] { return content.sessionViewBuilt(); })) << "made after the first frame";
  EXPECT_FALSE(content.sessionView().get_visible()) << "no session to show";
  EXPECT_TRUE(content.emptyState().get_visible());

  closeInfoSheet();
  const SessionRecord session = addSession("checkout flow");
  waitUntilIdle();
  SessionRowWidget* row = content.sessionList().rowOf(session.id);
  ASSERT_NE(row, nullptr);
  waitForFrames(*main);
  Xdo::click(*row, row->get_width() / 2.0, row->get_height() / 2.0, 1);
  ASSERT_TRUE(runMainLoopUntil([&] { return content.sessionView().get_visible(); }));
  EXPECT_FALSE(content.emptyState().get_visible());
  saveScreenshot(*main, "app-start-session-picked");
}

}  // namespace
