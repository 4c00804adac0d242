// Test label: app
// The store's questions as the app shows them, asked through real clicks
// and keys: a confirmation names the app in its title, gives its text room
// and marks an action that ends or removes something as destructive; and
// New Session says what it needs when there is no folder to start in.
#include "MenuClicks.h"
#include "Store/StoreTexts.h"
#include "StoreProbe.h"
#include "base/Paths.h"

#include <glibmm/main.h>
#include <gtkmm/filechooserdialog.h>

using namespace MenuClicks;

namespace {

class DialogQuestionsTest : public AppFixture {
 protected:
  /// What a dialog showed while it was up, read from inside its own loop.
  struct Seen {
    std::string title;
    std::string message;
    std::vector<std::string> destructive;
    std::vector<std::string> others;
    int textLeft = 0;       // the message's left edge in the dialog
    int buttonsBottom = 0;  // space under the buttons
    int textToButtons = 0;  // space between the text and the buttons
    bool shown = false;
  };

  static void collect(Gtk::Widget& widget, Seen& seen) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && !button->get_label().empty()) {
      (button->has_css_class("destructive-action") ? seen.destructive : seen.others)
          .push_back(button->get_label().raw());
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child, seen);
  }

  /// Reads the next message dialog, saves its screenshot as `shot` and
  /// clicks `answer` in it. Disconnect the result once it has had its turn.
  sigc::connection readAndAnswer(Seen& seen, const std::string& shot, const std::string& answer) {
    return DialogAnswers::whenShown(shownDialog, [&seen, shot, answer](Gtk::MessageDialog& dialog) {
      waitForFrames(dialog);
      seen.shown = true;
      seen.title = dialog.get_title();
      seen.message = dialog.property_text().get_value();
      collect(dialog, seen);
      Gtk::Label* text = shownLabel(dialog, seen.message);
      Gtk::Button* chosen = buttonTitled(dialog, answer);
      if (text != nullptr && chosen != nullptr) {
        double x = 0;
        double y = 0;
        text->translate_coordinates(dialog, 0, 0, x, y);
        seen.textLeft = static_cast<int>(x);
        const double textBottom = y + text->get_height();
        chosen->translate_coordinates(dialog, 0, 0, x, y);
        seen.textToButtons = static_cast<int>(y - textBottom);
        seen.buttonsBottom = dialog.get_height() - static_cast<int>(y + chosen->get_height());
      }
      saveScreenScreenshot(shot);
      if (!chosen) {
        dialog.response(Gtk::ResponseType::CANCEL);
        return;
      }
      clickCentre(*chosen);
    });
  }
};

TEST_F(DialogQuestionsTest, AConfirmationIsTitledRoomyAndMarksRemoveAsDestructive) {
  StoreProbe::write(store->repos).set({Repo{"/work/app", "app", 0}});
  SessionRecord archived(Uuid::random(), "/work/app", "/work/app", "main", std::string("put away"), "agent", false,
                         SessionState::exited, std::nullopt, std::nullopt);
  archived.archived = true;
  StoreProbe::write(store->sessions).set({archived});
  store->select(archived.id);
  ContentView& content = *app->content();
  ASSERT_TRUE(runMainLoopUntil([&] { return content.archivedBanner().deleteButton().get_mapped(); }));

  Seen seen;
  sigc::connection answering = readAndAnswer(seen, "app-confirm-remove", "Cancel");
  clickCentre(content.archivedBanner().deleteButton());
  ASSERT_TRUE(runMainLoopUntil([&] { return seen.shown && shownDialog() == nullptr; }));
  answering.disconnect();
  EXPECT_EQ(seen.message, "Remove this session from the list?");
  EXPECT_EQ(seen.title, "Parlowen");
  EXPECT_EQ(seen.destructive, (std::vector<std::string>{"Remove"}));
  EXPECT_EQ(seen.others, (std::vector<std::string>{"Cancel"}));
  EXPECT_GE(seen.textLeft, 24) << "the text keeps off the dialog's edge";
  EXPECT_GE(seen.textToButtons, 18) << "the text keeps off the buttons";
  EXPECT_GE(seen.buttonsBottom, 12) << "the buttons keep off the bottom edge";
  EXPECT_EQ(store->sessions->size(), 1u) << "Cancel removes nothing";
}

TEST_F(DialogQuestionsTest, AnAlertThatEndsNothingHasNoDestructiveButton) {
  // Two projects, all shown, nothing selected: New Session has no folder.
  StoreProbe::write(store->repos).set({Repo{"/work/app", "app", 0}, Repo{"/work/site", "site", 1}});
  waitUntilIdle();
  Seen seen;
  sigc::connection answering = readAndAnswer(seen, "app-new-session-pick-a-project", "OK");
  press(*app->mainWindow(), "ctrl+shift+n");
  ASSERT_TRUE(runMainLoopUntil([&] { return seen.shown && shownDialog() == nullptr; }));
  answering.disconnect();
  EXPECT_EQ(seen.message, StoreTexts::pickAProjectMessage);
  EXPECT_EQ(seen.title, "Parlowen");
  EXPECT_TRUE(seen.destructive.empty());
  EXPECT_TRUE(store->sessions->empty());
}

TEST_F(DialogQuestionsTest, AnAlertShowsAFoldersControlsAsMarks) {
  const std::string folder = (dir->path() / "gone\u202Efdp.exe").string();
  Seen seen;
  sigc::connection answering = readAndAnswer(seen, "app-folder-not-found-marked", "OK");
  store->newSession(folder, std::nullopt, true);
  ASSERT_TRUE(runMainLoopUntil([&] { return seen.shown && shownDialog() == nullptr; }));
  answering.disconnect();
  // The control as a mark, and the folder in its path form: a left-to-right
  // mark around it and after each "/".
  std::string shown = "\u200E";
  for (const char c : (dir->path() / "gone\uFFFDfdp.exe").string()) shown += c == '/' ? "/\u200E" : std::string(1, c);
  EXPECT_EQ(seen.message, std::string(StoreTexts::folderNotFoundPrefix) + shown + "\u200E");
}

TEST_F(DialogQuestionsTest, NewSessionWithNoProjectOpensAddProjectAndStartsThere) {
  const std::filesystem::path chosen = dir->path() / "first-project";
  std::filesystem::create_directories(chosen);
  ASSERT_TRUE(store->repos->empty());
  std::optional<std::string> chooserTitle;
  sigc::connection choosing = DialogAnswers::whenShown(DialogAnswers::shownChooser, [&](Gtk::Window& chooser) {
    chooserTitle = chooser.get_title();
    waitForFrames(chooser);
    addProjectIn(chooser, chosen);
  });
  // This app has no session host: the start, once the project is there,
  // ends in the alert that says so.
  Seen seen;
  sigc::connection answering = readAndAnswer(seen, "app-new-session-after-add-project", "OK");
  press(*app->mainWindow(), "ctrl+shift+n");
  EXPECT_TRUE(runMainLoopUntil([&] { return seen.shown && shownDialog() == nullptr; }, std::chrono::seconds(20)));
  choosing.disconnect();
  answering.disconnect();
  EXPECT_EQ(chooserTitle, "Add Project") << "Ctrl+Shift+N leads to Add Project";
  ASSERT_EQ(store->repos->size(), 1u);
  EXPECT_EQ(store->repos->front().root, chosen.string());
  EXPECT_EQ(*store->activeRepoRoot, chosen.string());
  EXPECT_EQ(seen.message, StoreTexts::hostMissingMessage) << "a session was started in the new project";
}

// Add Project opens the chooser on a folder, never on an empty list of
// recent files: beside the project added last, or at home before any.
TEST_F(DialogQuestionsTest, AddProjectOpensBesideTheLastProjectOrAtHome) {
  const std::filesystem::path projects = dir->path() / "projects";
  std::filesystem::create_directories(projects / "shop");
  struct Case {
    std::vector<Repo> repos;
    std::filesystem::path folder;
  };
  const std::vector<Case> cases = {
      {{}, Paths::home()},
      {{Repo{(projects / "shop").string(), "shop", 0}}, projects},
      {{Repo{(projects / "shop").string(), "shop", 0}, Repo{"/gone/away/lib", "lib", 1}}, Paths::home()},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.folder.string());
    StoreProbe::write(store->repos).set(row.repos);
    waitUntilIdle();
    std::optional<std::string> shown;
    sigc::connection reading = DialogAnswers::whenShown(DialogAnswers::shownChooser, [&](Gtk::Window& chooser) {
      waitForFrames(chooser);
      GFile* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser.gobj()));
      char* path = folder != nullptr ? g_file_get_path(folder) : nullptr;
      shown = path != nullptr ? path : "";
      g_free(path);
      if (folder != nullptr) g_object_unref(folder);
      saveScreenScreenshot("app-add-project-chooser-" + std::to_string(row.repos.size()));
      gtk_dialog_response(GTK_DIALOG(chooser.gobj()), GTK_RESPONSE_CANCEL);
    });
    clickCentre(app->content()->tabBar().projectButton());
    EXPECT_TRUE(runMainLoopUntil([&] { return shown.has_value(); }, std::chrono::seconds(20)));
    reading.disconnect();
    EXPECT_EQ(shown, row.folder.string());
  }
}

}  // namespace
