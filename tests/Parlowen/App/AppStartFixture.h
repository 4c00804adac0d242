#pragma once
// The program's one app, made and registered but not yet activated: a test
// starts it itself, to look at the moments before its first activation.
// Each test runs in a program of its own (as ctest runs them).

#include "AppFixture.h"
#include "StoreProbe.h"

#include <filesystem>
#include <string>
#include <vector>

class AppStartFixture : public AppFixture {
 protected:
  // The app is made and registered, not yet activated.
  void SetUp() override { ASSERT_EQ(app->mainWindow(), nullptr) << "each test starts the app itself"; }

  /// Puts away what a first start shows in front of the main window (What's
  /// New), as the user would before going on.
  void closeInfoSheet() {
    StoreProbe::write(app->store()->infoSheet).set(std::nullopt);
    waitUntilIdle();
  }

  /// A session of a project folder, in the store as if the state file had
  /// brought it.
  SessionRecord addSession(const std::string& name) {
    store = app->store();
    const std::filesystem::path project = dir->path() / "shop";
    std::filesystem::create_directories(project);
    SessionRecord made(Uuid::random(), project.string(), project.string(), "main", name, "", false, SessionState::idle,
                       std::nullopt, std::nullopt);
    made.terminal = true;
    StoreProbe::write(store->repos).set({{project.string(), "shop", 0}});
    StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& records) { records.push_back(made); });
    return made;
  }
};
