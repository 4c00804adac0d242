#pragma once
// The main window's content on a real store: a state file and user
// defaults in a temporary folder, real git repositories, VTE terminals, and
// a user who answers from a script. No session host unless a test links
// one; every git the store runs is hermetic.

#include "GitRepo.h"
#include "GuiHarness.h"
#include "Store/MainLoopClock.h"
#include "StoreFakes.h"
#include "StoreProbe.h"
#include "Views/terminal/TerminalViewFactory.h"
#include "Views/window/ContentView.h"

#include <gdkmm/clipboard.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

/// Counts the folder questions it is asked.
class WindowQuestions : public FakeQuestions {
 public:
  std::optional<std::string> chooseFolder(const std::string& title, const std::string&) override {
    folderTitles.push_back(title);
    return std::nullopt;
  }
  bool appIsActive() const override { return active; }
  std::vector<std::string> folderTitles;
  bool active = true;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ContentView::forgetListWidthRestored(); }

  void TearDown() override {
    if (window) window->destroy();
    window.reset();
    waitUntilIdle();
    // A started store's chores write the usage feed into the test's folder.
    if (store) StoreProbe::waitForStartFiles(*store);
  }

  std::filesystem::path defaultsFile() const { return dir.path() / "config" / "defaults.json"; }

  std::shared_ptr<SessionStore> makeStore() {
    defaults = Defaults::load(defaultsFile(), clock);
    StoreContext context{
        defaults, questions, std::make_shared<TerminalViewFactory>(), clock, dir.path() / "support" / "state.json", {}};
    context.socketPath = hostSocket.value_or(dir.path() / "no-host.sock").string();
    context.hostExecutable = std::nullopt;
    context.claudeProjectsDir = dir.path() / "projects";
    context.claudeSettings = dir.path() / "settings.json";
    context.usageFeed = dir.path() / "feed.sh";
    auto made = SessionStore::create(std::move(context));
    made->loadState();
    return made;
  }

  /// Opens the main window's content on the store.
  ContentView& open(int width = 1200, int height = 720) {
    if (!store) store = makeStore();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(width, height);
    window->add_css_class("scaled");
    ContentView::Services services;
    services.updater = updater;
    if (recordUris) services.openUri = [this](const std::string& uri) { opened.push_back(uri); };
    content = Gtk::make_managed<ContentView>(store, defaults, services);
    window->set_child(*content);
    showAndWait(*window);
    waitUntilIdle();
    return *content;
  }

  /// A repository at `name` under the temporary folder, as a project.
  std::filesystem::path repo(const std::string& name) {
    const auto path = dir.path() / name;
    makeRepo(path);
    addProject(path);
    return path;
  }

  void addProject(const std::filesystem::path& root) {
    if (!store) store = makeStore();
    StoreProbe::write(store->repos).update([&](std::vector<Repo>& repos) {
      repos.push_back(Repo{root.string(), root.filename().string(), static_cast<std::int64_t>(repos.size())});
    });
  }

  /// Adds a record and returns its id.
  Uuid add(SessionRecord record) {
    if (!store) store = makeStore();
    const Uuid id = record.id;
    StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) {
      records.push_back(std::move(record));
    });
    return id;
  }

  Uuid addSession(const std::filesystem::path& cwd, const std::filesystem::path& root, bool terminal = false,
                  SessionState state = SessionState::idle) {
    return add(makeRecord(cwd.string(), root.string(), terminal, state));
  }

  void change(const Uuid& id, const std::function<void(SessionRecord&)>& edit) { store->updateRecord(id, edit); }

  void select(const Uuid& id) {
    store->select(id);
    waitUntilIdle();
    // The detail for the session is laid out before a test aims at it.
    waitForFrames(*window);
  }

  bool waitLoaded(const Uuid& id) {
    auto loader = store->reviewLoader(id);
    return runMainLoopUntil([&] { return *loader->loaded; });
  }

  static std::string clipboardText(Gtk::Widget& widget) {
    std::optional<std::string> text;
    widget.get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
      try {
        text = widget.get_clipboard()->read_text_finish(result);
      } catch (const Glib::Error&) {
        text = "";
      }
    });
    runMainLoopUntil([&] { return text.has_value(); });
    return text.value_or("");
  }

  /// The centre of `widget` in its own coordinates.
  static void clickCentre(Gtk::Widget& widget, int button = 1) {
    // Aimed after the window has laid out what the last step changed: a
    // button just shown has no place before that.
    if (Gtk::Widget* root = dynamic_cast<Gtk::Widget*>(widget.get_root())) waitForFrames(*root, 1);
    Xdo::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, button);
  }

  TempDir dir;
  std::shared_ptr<MainLoopClock> clock = std::make_shared<MainLoopClock>();
  std::shared_ptr<WindowQuestions> questions = std::make_shared<WindowQuestions>();
  std::shared_ptr<Defaults> defaults;
  std::shared_ptr<SessionStore> store;
  std::unique_ptr<Gtk::Window> window;
  ContentView* content = nullptr;
  std::vector<std::string> opened;
  /// The updater whose offers the banner shows; none: no banner.
  std::shared_ptr<Updater> updater;
  /// The socket of a host the test runs; none: no host answers.
  std::optional<std::filesystem::path> hostSocket;
  /// Links go to `opened`; false: to the desktop's own handler.
  bool recordUris = true;
};
