#pragma once
// A test that runs the real Parlowen program as processes on folders of its
// own (AppRun): it starts apps, waits for their windows, and at its end
// ends every process it started and fails on any warning or critical the
// apps wrote to their standard error.
//
// Owner: each test of this kind derives from it. Main thread.

#include "AppRun.h"
#include "GitRepo.h"
#include "KnownNoise.h"
#include "TempDir.h"
#include "Waits.h"
#include "XdoTool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class AppProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.make();
    makeRepo(project());
  }

  void TearDown() override {
    apps.clear();
    folders.endProcesses();
    EXPECT_EQ(KnownNoise::faultsIn(readFile(appErrors())), std::vector<std::string>{});
  }

  /// The project the saved state names, a git repository.
  std::filesystem::path project() const { return work.path() / "shop"; }

  /// Every app run writes its standard error here.
  std::filesystem::path appErrors() const { return work.path() / "app-errors.txt"; }

  AppRun::Process& startApp(std::vector<std::string> argv = {}) {
    return *apps.emplace_back(std::make_unique<AppRun::Process>(folders, std::move(argv), appErrors()));
  }

  /// Whether `app`'s main window shows within a minute.
  static bool waitForWindow(const AppRun::Process& app) {
    return waitUntil([&] { return !windowsOf(app.pid(), "^Parlowen").empty(); }, std::chrono::seconds(60));
  }

  /// Starts an app as another desktop session of the same user does: on
  /// these folders, with a session bus of its own.
  AppRun::Process& startAppOfAnotherSession() {
    return startApp({"/usr/bin/dbus-run-session", "--", AppRun::program()});
  }

  /// The windows titled to match `title` of the first process of this run
  /// other than `first` to show one within a minute; none when none did.
  std::vector<std::string> windowsOfAnotherApp(const AppRun::Process& first, const std::string& title) const {
    std::vector<std::string> shown;
    waitUntil(
        [&] {
          for (pid_t pid : folders.processes()) {
            if (pid != first.pid() && !(shown = windowsOf(pid, title)).empty()) return true;
          }
          return false;
        },
        std::chrono::seconds(60));
    return shown;
  }

  /// The inode of `path`, 0 when there is none: tells a file made again
  /// from the one that was there.
  static ino_t inodeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  }

  TempDir work;
  AppRun::Folders folders = AppRun::Folders::under(work.path());
  std::vector<std::unique_ptr<AppRun::Process>> apps;
};
