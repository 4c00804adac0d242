#pragma once
// The app made in a test program on a real session host: its files in a
// temporary folder, a temporary home whose login shell finds the agent
// stand-in, and a git project as the active tab, with What's New seen, so
// nothing covers the window at start. Registered and activated, its main
// window on screen and linked to the host. An application registers once
// per process, so a program's tests share one (started by the first suite
// and taken down as the program ends).

#include "AgentHome.h"
#include "App/ParlowenApp.h"
#include "GitRepo.h"
#include "GuiHarness.h"
#include "HostProcess.h"
#include "MainLoop.h"
#include "StoreProbe.h"
#include "TempDir.h"

#include "Model/ReleaseNotes.h"
#include "Store/SessionHostLink.h"
#include "base/Json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

struct AppOnHost {
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<AgentHome> home;
  /// The git project, "shop" in the temporary folder.
  std::filesystem::path project;
  std::unique_ptr<HostProcess> host;
  Glib::RefPtr<ParlowenApp> app;

  /// Starts the host and the app; `prepareProject` fills the project (made
  /// a repository already) before either starts.
  void start(const std::function<void(const std::filesystem::path&)>& prepareProject = {}) {
    using namespace std::chrono_literals;
    dir = std::make_unique<TempDir>();
    home = std::make_unique<AgentHome>();
    project = dir->path() / "shop";
    makeRepo(project);
    if (prepareProject) prepareProject(project);
    host = std::make_unique<HostProcess>(dir->path() / "support",
                                         std::map<std::string, std::string>{{"HOME", home->path().string()}});
    ASSERT_TRUE(host->waitUntilListening());

    Json::Value defaults = Json::Value::object();
    defaults["seenVersion"] = ReleaseNotes::current();
    defaults["activeRepoRoot"] = project.string();
    writeFile(dir->path() / "config" / "defaults.json", defaults.dump());

    AppPlaces places;
    places.defaultsFile = dir->path() / "config" / "defaults.json";
    places.stateFile = dir->path() / "support" / "state.json";
    places.socketPath = host->socketPath().string();
    places.hostExecutable = std::nullopt;
    places.agentSessionsDir = home->sessionsDir();
    places.claudeProjectsDir = home->projectsDir();
    places.claudeSettings = home->settingsFile();
    if (g_get_prgname() == nullptr) g_set_prgname("Parlowen");
    app = ParlowenApp::create(places, Gio::Application::Flags::NON_UNIQUE);
    app->register_application();
    app->activate();
    ASSERT_NE(app->mainWindow(), nullptr);
    showAndWait(*app->mainWindow());
    SessionStore& store = *app->store();
    ASSERT_TRUE(runMainLoopUntil([&] { return store.hostLink().version().has_value(); }, 30s))
        << "the app linked to the host";
    StoreProbe::write(store.repos).update([&](std::vector<Repo>& repos) {
      repos.push_back(Repo{project.string(), "shop", 0});
    });
    StoreProbe::write(store.activeRepoRoot).set(project.string());
  }

  /// Takes the app down, its saves finished, and leaves the host running.
  void endApp() {
    if (app) {
      for (Gtk::Window* window : app->get_windows()) window->hide();
      waitUntilIdle();
      // The writes still under way would make the removed folder again.
      app->store()->finishSaving();
    }
    app.reset();
  }

  /// Ends the host and removes the folders.
  void endHost() {
    host.reset();
    home.reset();
    dir.reset();
  }
};
