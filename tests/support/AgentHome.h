#pragma once
// A temporary home folder for running the agent stand-in
// (tests/fixtures/claude). Sessions get a fixed PATH from the launch recipe,
// so the login shell's startup files here put the fixtures folder first on
// PATH; a login shell started with HOME set to path() then finds the
// stand-in as `claude`.

#include "TempDir.h"

#include <filesystem>

class AgentHome {
 public:
  AgentHome();

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path sessionsDir() const { return path() / ".claude" / "sessions"; }
  std::filesystem::path projectsDir() const { return path() / ".claude" / "projects"; }
  std::filesystem::path settingsFile() const { return path() / ".claude" / "settings.json"; }

  /// The stand-in itself.
  static std::filesystem::path agent();

 private:
  TempDir dir_;
};
