// Test label: scripts
// scripts/install-deps run against stand-ins for dpkg, apt, sudo and id, so
// that every package looks missing and nothing is installed.
#include "TempDir.h"

#include <glibmm/spawn.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

const fs::path script = fs::path(PARLOWEN_FIXTURES_DIR) / ".." / ".." / "scripts" / "install-deps";

struct ScriptRun {
  int exitStatus = -1;
  std::string output;
  std::string errors;
  std::string called;  // the stand-ins' calls, one a line
};

// A folder of programs to be PATH alone: the real ones the script needs,
// and stand-ins that log their calls to `log`: no package is installed, id
// says `uid`, and sudo is there only when `withSudo`.
fs::path standIns(const TempDir& dir, const std::string& uid, bool withSudo) {
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  for (const char* real : {"bash", "env", "grep", "cat", "dirname"}) {
    fs::create_symlink(fs::path("/usr/bin") / real, bin / real);
  }
  const std::string log = (dir / "called").string();
  const auto standIn = [&](const std::string& name, const std::string& body) {
    writeFile(bin / name, "#!/bin/sh\necho \"" + name + " $*\" >>'" + log + "'\n" + body);
    ::chmod((bin / name).c_str(), 0755);
  };
  standIn("dpkg-query", "exit 1\n");
  standIn("apt-get", "exit 0\n");
  standIn("id", "[ \"$1\" = -un ] && echo tester || echo " + uid + "\n");
  if (withSudo) standIn("sudo", "exec env \"$@\"\n");
  return bin;
}

ScriptRun installDeps(const TempDir& dir, const std::string& uid, bool withSudo) {
  const fs::path bin = standIns(dir, uid, withSudo);
  ScriptRun run;
  int status = 0;
  Glib::spawn_sync(dir.path().string(), {script.string(), "run"}, {"PATH=" + bin.string(), "HOME=/nonexistent"},
                   Glib::SpawnFlags::DEFAULT, {}, &run.output, &run.errors, &status);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.called = readFile(dir / "called");
  return run;
}

// Fault: a user without sudo (a Debian installed with a root password) got
// "sudo: command not found" from scripts/run. Now the script says how to
// install the packages instead, and fails; with sudo, or as root, it installs.
TEST(InstallDeps, WithoutSudoAUserIsToldWhatToDoAndNothingRuns) {
  struct Row {
    const char* what;
    std::string uid;
    bool withSudo;
    bool installs;
  };
  const Row rows[] = {
      {"a user without sudo", "1000", false, false},
      {"a user with sudo", "1000", true, true},
      {"root without sudo", "0", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const ScriptRun run = installDeps(dir, row.uid, row.withSudo);
    EXPECT_EQ(run.exitStatus, row.installs ? 0 : 1) << run.errors;
    EXPECT_EQ(run.called.find("apt-get install -y") != std::string::npos, row.installs) << run.called;
    EXPECT_EQ(run.called.find("sudo DEBIAN_FRONTEND=noninteractive apt-get") != std::string::npos,
              row.withSudo && row.uid != "0")
        << run.called;
    if (row.installs) {
      EXPECT_EQ(run.errors, "");
      continue;
    }
    EXPECT_NE(run.errors.find("installing these packages needs root, and sudo is not installed"), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("su - -c '" + fs::canonical(script).string() + " run'"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("su - -c 'apt-get install sudo && adduser tester sudo'"), std::string::npos)
        << run.errors;
    EXPECT_EQ(run.errors.find("command not found"), std::string::npos) << run.errors;
  }
}

}  // namespace
