// Test label: app
// The Settings window: what it shows on first launch, what each control
// stores, the scroll speed read in the user's locale, and the interface
// text size reaching the main window at once while Settings keeps its own.

#include "App/LocalNumber.h"
#include "AppFixture.h"
#include "DialogAnswers.h"
#include "GitRepo.h"
#include "Model/ReleaseNotes.h"
#include "Model/Shortcuts.h"
#include "Store/MainLoopClock.h"
#include "StoreProbe.h"
#include "UpdateServer.h"
#include "Views/kit/TextScale.h"

#include <glibmm/main.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/popover.h>
#include <gtkmm/spinner.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace {

// Drives the app's Settings window with real pointer clicks and key presses, then reads back what
// the defaults hold in memory or have written to their file. The tests cover the fallbacks shown
// on first launch, locale-aware parsing and clamping of the scroll speed, which update callbacks
// the feed field and Check Now fire, and Check Now's running state until its alert. They also
// check that the interface text scale reaches the main and changes windows but not Settings, the
// menu bar, buttons or desktop-styled labels. Tests that raise the text size or set a feed URL set
// them back before they end.
class SettingsViewTest : public AppFixture {
 protected:
  // Returns the window the app itself owns, so every change made through it goes to
  // app->defaults() and the shared store.
  SettingsView& openSettings() {
    app->showSettings();
    SettingsView& settings = *app->settingsWindow();
    showAndWait(settings);
    return settings;
  }

  /// Clicks `button` with the pointer.
  void click(Gtk::Button& button) { Xdo::click(button, button.get_width() / 2.0, button.get_height() / 2.0, 1); }

  // Depth-first search that tests the widget itself before its children, in sibling order, and
  // returns the first match or null. The raw label must equal the title exactly, so a label with a
  // mnemonic underscore or different case is not found.
  static Gtk::Button* buttonTitled(Gtk::Widget& widget, const std::string& title) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && button->get_label().raw() == title) {
      return button;
    }
    for (Gtk::Widget* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
      if (Gtk::Button* found = buttonTitled(*child, title)) return found;
    }
    return nullptr;
  }

  /// What the settings hold under `setting`, as stored; null when absent.
  template <class T>
  Json::Value stored(const Setting<T>& setting) {
    // A key that was never set gives a null pointer, which becomes a null Json::Value, so
    // comparing it with Json::Value(8) fails instead of crashing.
    const Json::Value* value = app->defaults()->stored(setting);
    return value != nullptr ? *value : Json::Value();
  }

  const Settings& keys = Settings::keys();

  // finish() flushes pending writes; a failed flush is reported, but the file is still read back,
  // so the test sees what is on disk rather than only what is in memory.
  Json::Value savedDefaults() {
    EXPECT_TRUE(app->defaults()->finish());
    return Json::parse(readFile(app->defaults()->file()));
  }
};

// Each control shows its key's fallback in the table of settings: a control
// that read its key with a fallback of its own shows otherwise.
TEST_F(SettingsViewTest, FirstLaunchShowsTheDefaults) {
  SettingsView& settings = openSettings();
  // The cast truncates towards zero, so a fallback of 13.0 reads "13 pt".
  const auto points = [](double size) { return std::to_string(static_cast<int>(size)) + " pt"; };
  EXPECT_EQ(settings.interfaceStepper().label().get_text().raw(),
            "Interface text: " + points(keys.interfaceTextSize.fallback()));
  EXPECT_EQ(settings.terminalStepper().label().get_text().raw(),
            "Terminal text: " + points(keys.terminalFontSize.fallback()));
  // Parsed in the default locale because openSettings builds the window with no locale of its own.
  EXPECT_EQ(LocalNumber::parse(settings.scrollSpeedField().get_text(), icu::Locale::getDefault()),
            keys.terminalScrollSpeed.fallback());
  EXPECT_EQ(settings.linksSwitch().get_active(), keys.showMergeRequestInList.fallback());
  // The picker holds a position, not hours; idleHourChoices turns the position back into hours,
  // and at() throws if the position is out of range.
  EXPECT_EQ(SettingsView::idleHourChoices.at(settings.idlePicker().get_selected()),
            keys.disconnectIdleHours.fallback());
  EXPECT_EQ(settings.updatesSwitch().get_active(), keys.checkForUpdates.fallback());
  EXPECT_EQ(settings.feedField().get_text().raw(), keys.updateFeedURL.fallback());
  // The fallback is the field's text; the placeholder is checked separately because it only shows
  // while the text is empty.
  EXPECT_EQ(std::string(settings.feedField().get_placeholder_text()), SettingsView::feedPlaceholder);
  EXPECT_EQ(std::string(settings.get_title()), "Settings");
  EXPECT_EQ(settings.get_width(), SettingsView::width);
  saveScreenshot(settings, "app-settings");
}

TEST_F(SettingsViewTest, TypedScrollSpeedIsLimitedAndAnythingButANumberKeepsTheStoredOne) {
  struct Case {
    const char* locale;
    const char* typed;
    double stored;
    const char* shown;
  };
  // Values below 1 are raised to 1 (0.2 becomes 1) and values above 10 are lowered to 10 (15
  // becomes 10). In sv_SE a comma is the decimal separator, so "1,5" is stored as 1.5 and shown
  // back as "1,5". NaN, either infinity, letters, an empty field and trailing junk such as "2x"
  // all keep 2.5, and the field shows 2.5 again.
  const std::vector<Case> cases{
      {"en_US", "0.2", 1, "1"},         {"en_US", "15", 10, "10"},    {"en_US", "3.5", 3.5, "3.5"},
      {"sv_SE", "1,5", 1.5, "1,5"},     {"en_US", "NaN", 2.5, "2.5"}, {"en_US", "\u221e", 2.5, "2.5"},
      {"en_US", "-\u221e", 2.5, "2.5"}, {"en_US", "abc", 2.5, "2.5"}, {"en_US", "", 2.5, "2.5"},
      {"en_US", "2x", 2.5, "2.5"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.locale) + " typed \"" + row.typed + "\"");
    // Resetting the store to 2.5 before each case gives the rejected inputs a known value to keep,
    // whatever the previous case stored.
    StoreProbe::write(store->scrollSpeed).set(2.5);
    // Each case gets its own window built with that case's locale, and the window is destroyed at
    // the end of the iteration; the empty braces give it no update callbacks.
    SettingsView settings(store, app->defaults(), {}, icu::Locale(row.locale));
    showAndWait(settings);
    settings.scrollSpeedField().set_text(row.typed);
    // Focus without selecting, so that Return goes to the field and the text set above is not
    // replaced.
    settings.scrollSpeedField().grab_focus_without_selecting();
    Xdo::key(settings, "Return");
    EXPECT_EQ(*store->scrollSpeed, row.stored);
    EXPECT_EQ(settings.scrollSpeedField().get_text(), row.shown);
    // Reading the file as well shows that the committed value was written out, not only held in
    // the store.
    const Json::Value saved = savedDefaults();
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved.at("terminalScrollSpeed").get<double>(), row.stored);
    settings.hide();
  }
}

TEST_F(SettingsViewTest, ControlsStoreTheirDefaults) {
  SettingsView& settings = openSettings();
  // Position 4 is 8 hours and position 0 is 0 hours; a selection is stored at once, with no Return
  // needed.
  settings.idlePicker().set_selected(4);
  EXPECT_EQ(stored(keys.disconnectIdleHours), Json::Value(8));
  settings.idlePicker().set_selected(0);
  EXPECT_EQ(stored(keys.disconnectIdleHours), Json::Value(0));

  settings.linksSwitch().set_active(false);
  EXPECT_EQ(stored(keys.showMergeRequestInList), Json::Value(false));
  settings.updatesSwitch().set_active(false);
  EXPECT_EQ(stored(keys.checkForUpdates), Json::Value(false));
  settings.updatesSwitch().set_active(true);

  // One step up from the 13-point fallback stores 14, both in the store and in the defaults, where
  // it is a double.
  click(settings.terminalStepper().up());
  EXPECT_EQ(*store->fontSize, 14);
  EXPECT_EQ(stored(keys.terminalFontSize), Json::Value(14.0));
  // Writing to the store directly must still update the stepper's label, so the view follows the
  // store and not only its own clicks.
  StoreProbe::write(store->fontSize).set(13);  // as the View menu's Actual Size does
  EXPECT_EQ(settings.terminalStepper().label().get_text(), "Terminal text: 13 pt");

  // One step up from the fallback speed lands on 1.5, which the field shows in the default locale.
  click(settings.scrollSpeedStepper().up());
  EXPECT_EQ(*store->scrollSpeed, 1.5);
  EXPECT_EQ(settings.scrollSpeedField().get_text(), "1.5");
}

TEST_F(SettingsViewTest, FeedReturnChecksQuietlyAndCheckNowChecksAloud) {
  int quiet = 0, aloud = 0;
  // The three callbacks, in order, are the quiet check, the loud check and an empty third one; the
  // two counters record which callback ran.
  SettingsView settings(store, app->defaults(), {[&] { ++quiet; }, [&] { ++aloud; }, {}});
  showAndWait(settings);
  settings.feedField().set_text("https://example.org/f.json");
  settings.feedField().grab_focus_without_selecting();
  // Return in the feed field stores the URL and runs the quiet check once, never the loud one.
  Xdo::key(settings, "Return");
  EXPECT_EQ(stored(keys.updateFeedURL), Json::Value("https://example.org/f.json"));
  EXPECT_EQ(quiet, 1);
  EXPECT_EQ(aloud, 0);
  // Check Now runs only the loud check, so the quiet count stays at 1.
  click(settings.checkNowButton());
  EXPECT_EQ(quiet, 1);
  EXPECT_EQ(aloud, 1);
}

// A check by hand waits for the feed and for any download it starts, so
// Check Now waits and says so until the alert tells what it found.
TEST_F(SettingsViewTest, CheckNowShowsTheCheckRunningUntilItsAlert) {
  // The server holds the feed request until its rules are cleared, so the checking state stays up
  // long enough to be inspected.
  UpdateServer server;
  server.serve("/feed.json", R"({"version": "1.0", "url": "Parlowen-1.0.zip"})");
  // The feed is held until the running check has been looked at.
  server.setRules(R"({"/feed.json": {"hold": true}})");
  app->defaults()->set(keys.updateFeedURL, server.url("/feed.json"));
  SettingsView& settings = openSettings();
  EXPECT_TRUE(settings.checkNowButton().get_sensitive());
  EXPECT_FALSE(settings.checkingRow().get_visible());

  // The alert waits in a loop of its own: it is read and answered from there.
  struct AtAlert {
    std::string message, informative;
    bool checkNowSensitive = false, checkingShown = true;
  };
  std::optional<AtAlert> atAlert;
  // Captures the button's sensitivity and the checking row at the moment the alert appears,
  // because once the alert is answered both are back to normal and would prove nothing.
  sigc::connection watch = DialogAnswers::whenShown(DialogAnswers::shownDialog, [&](Gtk::MessageDialog& alert) {
    atAlert = AtAlert{alert.property_text().get_value(), alert.property_secondary_text().get_value(),
                      settings.checkNowButton().get_sensitive(), settings.checkingRow().get_visible()};
    waitForFrames(alert);
    saveScreenshot(alert, "app-settings-check-now-alert");
    Gtk::Button* ok = buttonTitled(alert, "OK");
    // Without an OK button the dialog is answered with CANCEL, so its loop still ends and the test
    // does not hang.
    if (ok == nullptr) {
      ADD_FAILURE() << "the alert has no OK button";
      alert.response(Gtk::ResponseType::CANCEL);
      return;
    }
    click(*ok);
  });

  // Straight after the click the button turns insensitive but keeps its label; the running state
  // is shown only by the checking row.
  click(settings.checkNowButton());
  EXPECT_FALSE(settings.checkNowButton().get_sensitive());
  EXPECT_EQ(settings.checkNowButton().get_label(), "Check Now");
  ASSERT_TRUE(settings.checkingRow().get_visible());
  std::vector<std::string> shown;
  // The row must hold exactly one label, "Checking…", and any spinner in it must be spinning.
  for (Gtk::Widget* child = settings.checkingRow().get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(child)) shown.push_back(label->get_text());
    if (auto* spinner = dynamic_cast<Gtk::Spinner*>(child)) {
      EXPECT_TRUE(spinner->get_spinning());
    }
  }
  EXPECT_EQ(shown, std::vector<std::string>{"Checking\u2026"});
  waitForFrames(settings);
  saveScreenshot(settings, "app-settings-checking");
  // The feed is still held at this point, so an alert now would mean the check finished without
  // waiting for the feed.
  EXPECT_FALSE(atAlert) << "an alert before the feed answered";

  // Clearing the rules releases the held request, and the check then completes.
  server.setRules("{}");
  ASSERT_TRUE(runMainLoopUntil([&] { return atAlert.has_value(); }, std::chrono::seconds(20)));
  // Disconnected so that later dialogs are not answered by this handler.
  watch.disconnect();
  EXPECT_EQ(atAlert->message, "Parlowen is up to date");
  // Feed version 1.0 is not newer than the running build, so the alert names the updater's current
  // version as the newest.
  EXPECT_EQ(atAlert->informative, "You have " + app->updater()->current() + ", the newest version.");
  EXPECT_TRUE(atAlert->checkNowSensitive) << "the check is over when its alert shows";
  EXPECT_FALSE(atAlert->checkingShown);
  // The click answered it: the alert has gone.
  ASSERT_TRUE(runMainLoopUntil([] {
    // Any visible message dialog among the top-level windows means the alert is still waiting for
    // an answer.
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (dynamic_cast<Gtk::MessageDialog*>(window) != nullptr && window->get_visible()) return false;
    }
    return true;
  }));
  EXPECT_TRUE(settings.checkNowButton().get_sensitive());
  EXPECT_FALSE(settings.checkingRow().get_visible());
  // Clears the feed URL this test set.
  app->defaults()->set(keys.updateFeedURL, "");
}

// Finds the menu bar by its CSS node name, depth-first, and returns the first match or null.
Gtk::Widget* findMenuBar(Gtk::Widget& widget) {
  if (std::string_view(gtk_widget_get_css_name(widget.gobj())) == "menubar") return &widget;
  for (Gtk::Widget* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (Gtk::Widget* found = findMenuBar(*child)) return found;
  }
  return nullptr;
}

TEST_F(SettingsViewTest, InterfaceTextSizeScalesTheMainAndChangesWindowsAtOnceButNotSettingsOrTheMenuBar) {
  const std::filesystem::path folder = dir->path() / "scaled";
  std::filesystem::create_directories(folder);
  SessionRecord session(Uuid::random(), folder.string(), folder.string(), "main", "scaled", "", false,
                        SessionState::idle, std::nullopt, true);
  StoreProbe::write(store->sessions).set({session});
  ReviewWindow& changes = app->content()->reviewWindows().open(session.id);
  showAndWait(changes);
  Gtk::Widget* menuBar = findMenuBar(*app->mainWindow());
  ASSERT_NE(menuBar, nullptr);
  // The menu bar's height and font size are captured before any scaling, so they can be compared
  // afterwards.
  const int menuBarHeight = menuBar->get_height();
  const auto textSize = [](Gtk::Widget& widget) {
    return widget.get_pango_context()->get_font_description().get_size();
  };
  const int menuText = textSize(*menuBar);

  SettingsView& settings = openSettings();
  // Eight steps of one point each take the size from 13 to 20.
  for (int i = 0; i < 8; ++i) click(settings.interfaceStepper().up());
  EXPECT_EQ(stored(keys.interfaceTextSize), Json::Value(20.0));
  EXPECT_EQ(settings.interfaceStepper().label().get_text(), "Interface text: 20 pt");
  // The scale is size divided by 13, so 20/13 is about 1.54 for both the main and changes windows,
  // while Settings stays at 1.0.
  EXPECT_DOUBLE_EQ(TextScale::of(*app->mainWindow()), 20.0 / 13.0);
  EXPECT_DOUBLE_EQ(TextScale::of(changes), 20.0 / 13.0);
  EXPECT_DOUBLE_EQ(TextScale::of(settings), 1.0);
  // Waiting for frames lets the menu bar be laid out again before its height is compared.
  waitForFrames(*app->mainWindow());
  EXPECT_EQ(textSize(*menuBar), menuText) << "the menu bar keeps the desktop's size";
  EXPECT_EQ(menuBar->get_height(), menuBarHeight);
  saveScreenshot(*app->mainWindow(), "app-main-window-size-20");
  saveScreenshot(changes, "app-changes-window-size-20");
  changes.close();
  // Ten steps down from 20 stop at 11, not 10, because 11 is the lower bound and any further steps
  // change nothing.
  for (int i = 0; i < 10; ++i) click(settings.interfaceStepper().down());
  EXPECT_EQ(stored(keys.interfaceTextSize), Json::Value(11.0));
  EXPECT_DOUBLE_EQ(TextScale::of(*app->mainWindow()), 11.0 / 13.0);
  // Puts the size back to 13.
  app->defaults()->set(keys.interfaceTextSize, 13);
}

// At 17 points the texts in the windows' font grow; the desktop's controls
// (push and toggle buttons, start buttons and their menus) keep the
// system's size. The sheets' changes and actions are in the window's font
// too; their titles, headlines and keys keep the desktop's text styles.
TEST_F(SettingsViewTest, InterfaceTextSizeGrowsTextButNotButtonsAndReachesTheSheets) {
  const std::filesystem::path folder = dir->path() / "fonts";
  if (!std::filesystem::exists(folder)) makeRepo(folder);
  std::ofstream(folder / "README") << "hello\nagain\n";
  StoreProbe::write(store->repos).set({Repo{folder.string(), "fonts", 0}});
  SessionRecord session(Uuid::random(), folder.string(), folder.string(), "main", "Fonts", "agent", false,
                        SessionState::idle, std::nullopt, std::nullopt);
  StoreProbe::write(store->sessions).set({session});
  StoreProbe::write(store->reviewPlacement).set({{session.id, ReviewPlacement::both}});
  store->select(session.id);
  Gtk::Window& main = *app->mainWindow();
  ReviewWindow& changes = app->content()->reviewWindows().open(session.id);
  showAndWait(changes);
  struct Text {
    Gtk::Window* window;
    const char* text;
    bool grows;
  };
  // Of these labels only "Fonts", the session's name, is in the window's font; the other labels
  // are on buttons and keep the system's size.
  const std::vector<Text> texts{
      {&main, "Worktree", false}, {&main, "Status", false},           {&main, "Claude", false}, {&main, "Both", false},
      {&main, "Fonts", true},     {&changes, "Add to Prompt", false}, {&changes, "Send", false}};
  const auto sizes = [&] {
    std::vector<double> found;
    for (const Text& text : texts) {
      Gtk::Label* label = nullptr;
      // A label may appear only after layout, so each one is polled for; a missing label records
      // 0, which makes its row of the comparison fail.
      EXPECT_TRUE(runMainLoopUntil([&] { return (label = findLabel(*text.window, text.text)) != nullptr; }))
          << text.text;
      found.push_back(label ? fontPixels(*label) : 0);
    }
    return found;
  };
  const std::vector<double> before = sizes();

  SettingsView& settings = openSettings();
  // Four steps up from 13 give 17.
  for (int i = 0; i < 4; ++i) click(settings.interfaceStepper().up());
  ASSERT_EQ(settings.interfaceStepper().label().get_text(), "Interface text: 17 pt");
  waitForFrames(main);
  const std::vector<double> after = sizes();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].text);
    if (texts[i].grows) {
      // Text in the window's font grows by 17/13, so a 13 px label becomes about 17 px, within
      // 0.05.
      EXPECT_NEAR(after[i], before[i] * 17 / 13, 0.05) << "text in the window's font follows the size";
    } else {
      EXPECT_NEAR(after[i], before[i], 0.01) << "a button keeps the system's size";
    }
  }
  saveScreenshot(main, "app-main-window-size-17");
  saveScreenshot(changes, "app-changes-window-size-17");
  changes.close();

  // Each sheet is opened by setting store->infoSheet and closed by clearing it, with a wait each
  // time, so the next sheet starts from a main window with no sheet.
  for (InfoSheet sheet : {InfoSheet::whatsNew, InfoSheet::shortcuts}) {
    StoreProbe::write(store->infoSheet).set(sheet);
    ASSERT_TRUE(runMainLoopUntil([&] { return app->mainWindow()->infoSheet() != nullptr; }));
    InfoSheetView& view = *app->mainWindow()->infoSheet();
    showAndWait(view);
    // The body is the newest release's first change or the first shortcut's action; the styled
    // text is that release's "Version" headline or the shortcut's keys.
    const std::string body = sheet == InfoSheet::whatsNew ? ReleaseNotes::all().front().changes.front()
                                                          : Shortcuts::sheetRows().front().action;
    const std::string styled = sheet == InfoSheet::whatsNew ? "Version " + ReleaseNotes::all().front().version
                                                            : Shortcuts::sheetRows().front().keys;
    Gtk::Label* text = findLabel(view, body);
    Gtk::Label* heading = findLabel(view, styled);
    ASSERT_TRUE(text && heading) << body << " / " << styled;
    // The body should be at the chosen 17 and the styled heading at the default 13.
    EXPECT_NEAR(fontPixels(*text), 17, 0.05) << "the sheet's text is in the window's font";
    EXPECT_NEAR(fontPixels(*heading), 13, 0.05) << "a text style of the desktop keeps its size";
    EXPECT_NEAR(fontPixels(*view.okButton().get_child()), TextScale::normalSize, 0.05) << "OK keeps the system's size";
    saveScreenshot(view, sheet == InfoSheet::whatsNew ? "whats-new-size-17" : "shortcuts-size-17");
    StoreProbe::write(store->infoSheet).set(std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return app->mainWindow()->infoSheet() == nullptr; }));
  }
  // Four steps down return the size to 13, which is stored again.
  for (int i = 0; i < 4; ++i) click(settings.interfaceStepper().down());
  EXPECT_EQ(stored(keys.interfaceTextSize), Json::Value(13.0));
}

// Loads defaults files directly, with no app. An empty file gives the fallback 13, 0 is raised to
// 11, 99 is lowered to 20, and 15.5 is kept as it is. The string "16" is not a number, so it gives
// the fallback 13.
TEST(InterfaceTextSize, AHandEditedSizeOutsideTheRangeIsTheNearerBound) {
  TempDir dir;
  auto clock = std::make_shared<MainLoopClock>();
  const std::vector<std::pair<const char*, double>> cases{
      {"{}", 13},
      {R"({"interfaceTextSize": 0})", 11},
      {R"({"interfaceTextSize": 99})", 20},
      {R"({"interfaceTextSize": 15.5})", 15.5},
      {R"({"interfaceTextSize": "16"})", 13},
  };
  for (const auto& [file, expected] : cases) {
    SCOPED_TRACE(file);
    writeFile(dir / "defaults.json", file);
    EXPECT_EQ(SettingsView::interfaceTextSize(*Defaults::load(dir / "defaults.json", clock)), expected);
  }
}

}  // namespace

// The idle picker's open list: the chosen entry's check mark stands apart
// from its title ("Never ✓", not "Never✓"), opened and chosen with the
// pointer.
TEST_F(SettingsViewTest, TheIdlePickersCheckMarkStandsApartFromItsTitle) {
  SettingsView& settings = openSettings();
  Gtk::DropDown& picker = settings.idlePicker();
  // Position 0 is "Never", the fallback.
  ASSERT_EQ(picker.get_selected(), 0u);
  Xdo::click(picker, picker.get_width() / 2.0, picker.get_height() / 2.0, 1);
  Gtk::Label* never = nullptr;
  Gtk::Widget* check = nullptr;
  ASSERT_TRUE(runMainLoopUntil([&] {
    never = nullptr;
    check = nullptr;
    // Searches the picker's children from the last one back for its popover, skipping any popover
    // that is not mapped.
    for (Gtk::Widget* child = picker.get_last_child(); child != nullptr; child = child->get_prev_sibling()) {
      auto* popover = dynamic_cast<Gtk::Popover*>(child);
      if (popover == nullptr || !popover->get_mapped()) continue;
      never = findLabel(*popover, "Never");
      // The check mark is the widget just after the "Never" label.
      if (never != nullptr) check = never->get_next_sibling();
    }
    // The check mark counts only once it is mapped and has a width, meaning it has been laid out.
    return never != nullptr && check != nullptr && check->get_mapped() && check->get_width() > 0;
  }));
  waitForFrames(*never);
  double labelRight = 0;
  double checkLeft = 0;
  double y = 0;
  // Both edges are translated into the label's parent: the label's right edge and the check mark's
  // left edge, which must be at least 6 px apart.
  never->translate_coordinates(*never->get_parent(), never->get_width(), 0, labelRight, y);
  check->translate_coordinates(*never->get_parent(), 0, 0, checkLeft, y);
  EXPECT_GE(checkLeft - labelRight, 6) << "the check mark touches the title";
  saveScreenScreenshot("app-settings-idle-picker-open");
  // Chosen with the pointer: the list closes on it and stores its hours.
  Gtk::Label* eight = findLabel(*never->get_ancestor(GTK_TYPE_POPOVER), "After 8 hours");
  ASSERT_NE(eight, nullptr);
  // Clicks 2 px in from the label's left edge, halfway down, so the click lands on the entry.
  Xdo::click(*eight, 2, eight->get_height() / 2.0, 1);
  // Choosing "After 8 hours" stores 8 and closes the list.
  EXPECT_TRUE(runMainLoopUntil([&] { return stored(keys.disconnectIdleHours) == Json::Value(8); }));
}
