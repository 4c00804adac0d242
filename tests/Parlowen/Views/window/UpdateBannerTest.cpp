// Test label: updateui
// The update banner at the top of the main window, on a real updater that
// checks the tests' update server: offered, downloading, ready and failed,
// and Later and Skip taking it away.
#include "../../Updater/UpdateFixtures.h"
#include "../WindowFixture.h"
#include "FocusRing.h"
#include "TextContrast.h"
#include "UpdateServer.h"
#include "Views/window/UpdateBanner.h"

#include <gtkmm/settings.h>
#include <gtkmm/spinner.h>

#include <cmath>

namespace fs = std::filesystem;

class UpdateBannerTest : public WindowTest {
 protected:
  // The window goes first, then the updater. The wait for the worker count to reach zero keeps
  // background work from running on after the test ends.
  void TearDown() override {
    WindowTest::TearDown();
    updater.reset();
    EXPECT_TRUE(runMainLoopUntil([] { return Updater::runningWorkers() == 0; }));
  }

  // When installable, an install folder at version 1.0 is created, and the updater downloads and
  // stages the update. Without one, the banner only offers the archive's address for download.
  void makeUpdater(bool installable) {
    UpdaterSetup setup;
    setup.app = {"1.0", "org.parlowen.test", server.url("/feed.json"), key.publicText()};
    if (installable) {
      makeInstallFolder(updates.path() / "apps" / "Parlowen", "1.0");
      setup.installFolder = updates.path() / "apps" / "Parlowen";
    }
    setup.updateDirectory = updates.path() / "data" / "Update";
    setup.limits.feedTimeout = std::chrono::seconds(5);
    setup.appPid = ::getpid();
    updater = Updater::create(services, setup);
  }

  // Serves a version 1.1 archive and a feed that names it by a relative address. By default the
  // feed is signed with the key the updater trusts. With empty notes, the feed has no notes field.
  void publish(const std::string& notes, std::optional<std::string> signature = {}) {
    const std::string zip = makeZip(appEntries("Parlowen", "1.1"));
    server.serve("/Parlowen-1.1.zip", zip);
    Json::Value feed = {
        {"version", "1.1"}, {"url", "Parlowen-1.1.zip"}, {"signature", signature.value_or(key.sign(zip))}};
    if (!notes.empty()) feed["notes"] = notes;
    server.serve("/feed.json", Json::write(feed));
  }

  // Waits up to 20 seconds for the check's callback. waitUntilIdle must follow, because the banner
  // is updated on a later turn of the main loop.
  void checkAndWait() {
    bool done = false;
    updater->check([&](const Updater::Outcome&) { done = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }, std::chrono::seconds(20)));
    // The banner follows the outcome on a later turn.
    waitUntilIdle();
  }

  // Returns nullptr both when no banner is shown and when the shown widget is not an UpdateBanner.
  UpdateBanner* banner() { return dynamic_cast<UpdateBanner*>(content->updateBanner()); }

  /// The banner's texts and button titles, left to right.
  static std::vector<std::string> texts(UpdateBanner& shown) {
    std::vector<std::string> found;
    for (Gtk::Widget* child = shown.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
      if (auto* label = dynamic_cast<Gtk::Label*>(child)) found.push_back(label->get_text());
      if (auto* button = dynamic_cast<Gtk::Button*>(child)) found.push_back(button->get_label());
    }
    return found;
  }

  // Returns the first direct child button whose label matches exactly, or nullptr if there is
  // none.
  Gtk::Button* button(const std::string& title) {
    for (Gtk::Widget* child = banner()->get_first_child(); child != nullptr; child = child->get_next_sibling()) {
      if (auto* found = dynamic_cast<Gtk::Button*>(child); found && found->get_label().raw() == title) return found;
    }
    return nullptr;
  }

  TempDir updates;
  UpdateServer server;
  TestKey key;
  RecordingServices services;
};

TEST_F(UpdateBannerTest, AnOfferThisAppCannotInstallIsOfferedForDownloadWithItsNotesAsText) {
  makeUpdater(false);
  // The notes look like markup and are long. They must be shown literally, cut off at the end, and
  // given in full in the tooltip.
  publish("<b>Faster</b> start & a much longer note that goes on about everything that changed in this release");
  open(1000, 600);
  EXPECT_EQ(banner(), nullptr);
  checkAndWait();
  ASSERT_NE(banner(), nullptr);
  EXPECT_EQ(texts(*banner()),
            (std::vector<std::string>{"Parlowen 1.1 is available", "You have 1.0.",
                                      "<b>Faster</b> start & a much longer note that goes on about everything "
                                      "that changed in this release",
                                      "Download", "Later", "Skip This Version"}));
  Gtk::Label* note = nullptr;
  for (Gtk::Widget* child = banner()->get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(child); label && label->get_text().raw().starts_with("<b>"))
      note = label;
  }
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->get_use_markup());
  EXPECT_EQ(note->get_ellipsize(), Pango::EllipsizeMode::END);
  EXPECT_EQ(note->get_tooltip_text(), note->get_text());
  saveScreenshot(*window, "update-banner-offered");
  clickCentre(*button("Download"));
  // An updater that cannot install passes the archive's address to the fixture's list of opened
  // addresses instead.
  EXPECT_EQ(opened, std::vector<std::string>{server.url("/Parlowen-1.1.zip")});

  clickCentre(*button("Later"));
  EXPECT_EQ(banner(), nullptr) << "put off until the app restarts";
  // A new check that finds the same version leaves the banner hidden.
  checkAndWait();
  EXPECT_EQ(banner(), nullptr) << "a later check leaves the put-off version alone";
}

// The banner's buttons, reached by the keys (F6 goes to it first), show
// where the keyboard is on the banner's accent tint, in the light and the
// dark appearance, which the ring's colour follows.
TEST_F(UpdateBannerTest, ItsButtonsShowTheirRingsWhenTheKeysReachThem) {
  HeldAppearance appearance;
  makeUpdater(false);
  publish("Faster start");
  open(1000, 600);
  checkAndWait();
  ASSERT_NE(banner(), nullptr);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    appearance.setDark(dark);
    waitUntilIdle();
    waitForFrames(*window);
    // Expects three focus rings within the banner in each appearance, captured under a separate
    // name for each.
    EXPECT_EQ(expectRingsWithin(*window, *banner(), std::string("update-banner-ring-") + (dark ? "dark" : "light")), 3)
        << "Download, Later, Skip This Version";
  }
}

TEST_F(UpdateBannerTest, DownloadingThenReadyToRestart) {
  makeUpdater(true);
  publish("");
  // The download is held until its banner has been looked at.
  server.setRules(R"({"/Parlowen-1.1.zip": {"hold": true}})");
  open(1000, 600);
  bool done = false;
  updater->check([&](const Updater::Outcome&) { done = true; });
  // A staging version means the download has started, so the banner should be in its downloading
  // state.
  ASSERT_TRUE(runMainLoopUntil([&] { return updater->stagingVersion().has_value(); }));
  ASSERT_TRUE(runMainLoopUntil([&] { return banner() != nullptr && !texts(*banner()).empty(); }));
  EXPECT_EQ(texts(*banner()), (std::vector<std::string>{"Downloading Parlowen 1.1\u2026", "You have 1.0.", "Later",
                                                        "Skip This Version"}));
  EXPECT_NE(dynamic_cast<Gtk::Spinner*>(banner()->get_first_child()), nullptr);
  saveScreenshot(*window, "update-banner-downloading");
  // The check's callback has not run yet, so the check lasts until its download completes.
  EXPECT_FALSE(done) << "the check ended before its download came";

  // Clearing the rules releases the held archive. The front() check runs only after the list has
  // been shown to be non-empty.
  server.setRules("{}");
  ASSERT_TRUE(runMainLoopUntil([&] { return done; }, std::chrono::seconds(20)));
  ASSERT_TRUE(runMainLoopUntil([&] {
    return banner() != nullptr && texts(*banner()) != std::vector<std::string>{} &&
           texts(*banner()).front() == "Parlowen 1.1 is ready";
  }));
  EXPECT_EQ(texts(*banner()), (std::vector<std::string>{"Parlowen 1.1 is ready", "You have 1.0.", "Restart to Update",
                                                        "Later", "Skip This Version"}));
  EXPECT_EQ(button("Restart to Update")->get_tooltip_text(), "Your sessions keep running while Parlowen restarts.");
  saveScreenshot(*window, "update-banner-ready");
  // Skip hides the banner and hands its version to the services, which record it.
  clickCentre(*button("Skip This Version"));
  EXPECT_EQ(banner(), nullptr);
  EXPECT_EQ(services.skipped, "1.1");
}

TEST_F(UpdateBannerTest, AnArchiveSignedWithAnotherKeyShowsItsFailureInRedAndNoDownload) {
  HeldAppearance appearance;
  makeUpdater(true);
  // A fresh TestKey signs the same archive, so the signature does not match the key the updater
  // trusts.
  publish("What changed", TestKey().sign(makeZip(appEntries("Parlowen", "1.1"))));
  open(1000, 600);
  checkAndWait();
  ASSERT_NE(banner(), nullptr);
  const std::vector<std::string> shown = texts(*banner());
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0], "Parlowen 1.1 is available");
  EXPECT_EQ(shown[2], "The download isn't signed with this app's update key, so it wasn't installed.");
  // A failed install offers no Download button.
  EXPECT_EQ(button("Download"), nullptr);
  Gtk::Label* failure = nullptr;
  for (Gtk::Widget* child = banner()->get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(child); label && label->get_text().raw() == shown[2]) failure = label;
  }
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(failure->has_css_class("error"));
  const auto shot = saveScreenshot(*window, "update-banner-failed");
  // At least 21 pixels of the screenshot must lie within tolerance 40 of that colour. The text
  // must reach a 4.5:1 contrast against its ground.
  EXPECT_GT(countPixels(shot, Rgba{165, 29, 45, 255}, 40), 20) << "the failure is drawn in red";
  EXPECT_GE(textContrast(*failure, *window, shot), 4.5) << "light";
  // The dark theme's ground: the failure reads there too.
  appearance.setDark(true);
  waitForFrames(*window);
  const auto dark = saveScreenshot(*window, "update-banner-failed-dark");
  EXPECT_GE(textContrast(*failure, *window, dark), 4.5) << "dark";
}

// Drawn from colours the plain GTK theme defines, so the tint and the mark
// show without libadwaita, in light and dark alike.
TEST_F(UpdateBannerTest, TheBannerIsTintedWithTheAccentAndItsMarkIsAFilledCircleWithAnArrow) {
  HeldAppearance appearance;
  makeUpdater(false);
  publish("What changed");
  open(1000, 600);
  checkAndWait();
  ASSERT_NE(banner(), nullptr);
  // The title label's font weight must be medium.
  EXPECT_EQ(banner()->title().get_pango_context()->get_font_description().get_weight(), Pango::Weight::MEDIUM);
  Gtk::Widget* mark = banner()->get_first_child();
  ASSERT_NE(mark, nullptr);
  // The banner comes with the check's answer; its mark has a size once laid out.
  ASSERT_TRUE(runMainLoopUntil([&] { return mark->get_width() > 0; }));
  const int side = mark->get_width();
  EXPECT_EQ(side, 16);
  EXPECT_EQ(mark->get_height(), 16);

  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    appearance.setDark(dark);
    // The new theme's colours apply from the next frame on.
    waitUntilIdle();
    waitForFrames(*window);
    Gdk::RGBA accentColour;
    // Reads the theme's selected background colour from the banner's own style context, so the
    // value follows the appearance switch.
    ASSERT_TRUE(banner()->get_style_context()->lookup_color("theme_selected_bg_color", accentColour));
    // Turns GDK's 0 to 1 channels into bytes, rounded. For example, 0.2 becomes 51.
    const Rgba accent{static_cast<std::uint8_t>(std::lround(accentColour.get_red() * 255)),
                      static_cast<std::uint8_t>(std::lround(accentColour.get_green() * 255)),
                      static_cast<std::uint8_t>(std::lround(accentColour.get_blue() * 255)), 255};
    saveScreenshot(*window, dark ? "update-banner-dark" : "update-banner-light");
    const auto shot = saveScreenshot(*banner(), dark ? "update-banner-alone-dark" : "update-banner-alone-light");
    // The accent at 12% behind the row: seen in its padding.
    const Rgba tint = pixelAt(shot, 3, 3);
    EXPECT_TRUE(near(tint, Rgba{accent.red, accent.green, accent.blue, 31}, 10)) << tint << " for " << accent;
    // Solid accent left of the arrow; the arrow is cut out of it.
    const auto drawn = saveScreenshot(*mark, dark ? "update-banner-mark-dark" : "update-banner-mark-light");
    // With a side of 16, (3, 8) lies inside the circle left of the arrow, (8, 8) lies in the
    // arrow, and (0, 0) is the corner outside the circle.
    EXPECT_TRUE(near(pixelAt(drawn, 3, side / 2), accent, 8)) << pixelAt(drawn, 3, side / 2);
    // Nothing drawn in the arrow or round the circle.
    EXPECT_LT(pixelAt(drawn, side / 2, side / 2).alpha, 16) << pixelAt(drawn, side / 2, side / 2);
    EXPECT_LT(pixelAt(drawn, 0, 0).alpha, 16) << pixelAt(drawn, 0, 0);
  }
}
