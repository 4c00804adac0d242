// Test label: update
// Runs the swap script for real: folders with stand-in programs that record
// their arguments and environment, and real processes for the quitting app.
#include "update/UpdatePackage.h"

#include "MainLoop.h"
#include "TempDir.h"
#include "Waits.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// posix_spawn does no PATH search, so argv[0] must be a full path; env becomes the child's whole
// environment. The char pointers point into the by-value vectors, which outlive the call. Throws
// when the start fails, otherwise returns the child's pid.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env) {
  std::vector<char*> args, vars;
  for (auto& word : argv) args.push_back(word.data());
  for (auto& var : env) vars.push_back(var.data());
  args.push_back(nullptr);
  vars.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), vars.data()) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  return pid;
}

// Retries waitpid on EINTR. Returns the exit code, or -1 for a child ended by a signal.
int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Whether one of `parent`'s children runs the program `name`.
bool hasChild(pid_t parent, const std::string& name) {
  std::error_code error;
  // The error_code overload turns an unreadable /proc into an empty loop and a false result
  // instead of a throw.
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readFile(entry.path() / "stat");
    // stat reads "pid (comm) state ppid …", and comm may hold spaces or ") ", so the last ") "
    // ends it. For example, "123 (sleep) S 456 …" leaves "S 456 …", and atoi after its first space
    // gives 456.
    const size_t close = stat.rfind(") ");
    if (close == std::string::npos) continue;
    // After the name: the state, then the parent's pid.
    const std::string rest = stat.substr(close + 2);
    const size_t space = rest.find(' ');
    if (space == std::string::npos || std::atoi(rest.c_str() + space + 1) != parent) continue;
    std::string comm = readFile(entry.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) return true;
  }
  return false;
}

// Writes the app's two programs; bin/Parlowen records who ran, its arguments
// and its environment into $RECORD_FILE.
void makeApp(const fs::path& folder, const std::string& name) {
  writeFile(folder / "bin" / "parlowen-host", "#!/bin/sh\n");
  // The record goes to "$RECORD_FILE.part" and is then renamed, so a reader that sees RECORD_FILE
  // sees it whole. It holds the name, then "$#", each argument, "---" and the environment.
  writeFile(folder / "bin" / "Parlowen",
            "#!/bin/sh\n"
            "{ echo " +
                name +
                "; printf '%s\\n' \"$#\" \"$@\"; echo ---; env; } > \"$RECORD_FILE.part\"\n"
                "mv \"$RECORD_FILE.part\" \"$RECORD_FILE\"\n");
  // owner_all lets the owner read, write and run the main program; the helper beside it is only
  // written.
  fs::permissions(folder / "bin" / "Parlowen", fs::perms::owner_all);
}

// Parsed from the record file by reopened(): the first line is the name, the rest are kept line by
// line.
struct Record {
  std::string name;
  std::vector<std::string> lines;  // argument count, arguments, "---", environment
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // Matches "NAME=" only at the start of a line, so values that merely contain the name do not
  // count.
  bool hasVariable(const std::string& name) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(name + "=", 0) == 0; });
  }
};

// Folder names meant to break careless quoting.
constexpr const char* awkward = "a b'c\"d$HOME=e -f";

class SwapScript : public ::testing::Test {
 protected:
  // The backup's parent is made but not the backup itself, since the script moves the installed
  // folder to that name.
  void SetUp() override {
    fs::create_directories(root);
    makeApp(installed, "old");
    makeApp(next, "new");
    fs::create_directories(backup.parent_path());
  }

  std::vector<std::string> environment() const {
    // PATH names no real folder, so the reopened app's PATH, checked against the first variable's
    // value, cannot have been inherited unchanged. RECORD_FILE tells the app where to write. The
    // two launch-token variables are checked to be dropped.
    return {"PARLOWEN_APP_PATH=/usr/bin:/bin:/opt/app path",
            "PATH=/nowhere",
            "HOME=" + (root / "home").string(),
            "DISPLAY=:42",
            "LANG=C.UTF-8",
            "XDG_DATA_HOME=" + (root / "data").string(),
            "VIZARIZE_VOVORUD_EZU=" + (root / "support").string(),
            "DESKTOP_STARTUP_ID=startup-1",
            "XDG_ACTIVATION_TOKEN=token-1",
            "RECORD_FILE=" + record.string()};
  }

  pid_t startSwap(pid_t app, int waitSeconds = 5) {
    // "sh" fills $0, so the script sees $1 pid, $2 installed, $3 next, $4 backup and $5 seconds to
    // wait.
    return spawn({"/bin/sh", "-c", std::string(UpdatePackage::swapScript), "sh", std::to_string(app),
                  installed.string(), next.string(), backup.string(), std::to_string(waitSeconds)},
                 environment());
  }

  // The record of the reopened app, once it has written one.
  std::optional<Record> reopened(std::chrono::milliseconds within = std::chrono::seconds(5)) {
    // The app writes by rename, so once the file exists it is complete; nullopt means nothing
    // appeared within the span.
    if (!waitUntil([&] { return fs::exists(record); }, within)) return std::nullopt;
    std::istringstream in(readFile(record));
    Record out;
    std::getline(in, out.name);
    for (std::string line; std::getline(in, line);) out.lines.push_back(line);
    return out;
  }

  // An app process that has ended and been reaped: its pid is gone.
  pid_t goneProcess() {
    // The process has been reaped before its pid is returned, so the script finds the app already
    // ended.
    pid_t pid = spawn({"/bin/true"}, {});
    waitForExit(pid);
    return pid;
  }

  // Members initialize in declaration order, and root is built from temp and the rest from root,
  // so temp must come first.
  TempDir temp;
  fs::path root = temp / awkward;
  fs::path installed = root / "Parlowen -x";
  fs::path next = root / "Update" / "Next" / "Parlowen";
  fs::path backup = root / "Update" / "Previous" / "Parlowen 1.0";
  fs::path record = root / "record";
};

TEST_F(SwapScript, SwapsAndReopensTheNewAppWithTheAppsEnvironment) {
  const pid_t script = startSwap(goneProcess());
  EXPECT_EQ(waitForExit(script), 0);

  // 12 is the offset of "echo" after "#!/bin/sh\n" (10 bytes) and "{ " (2 bytes). This shows the
  // new program now sits at the installed path and the old one in the backup.
  EXPECT_EQ(readFile(installed / "bin" / "Parlowen").find("echo new"), 12u);
  EXPECT_EQ(readFile(backup / "bin" / "Parlowen").find("echo old"), 12u);
  EXPECT_FALSE(fs::exists(next));
  auto app = reopened();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name, "new");
  EXPECT_EQ(app->lines.at(0), "0");  // no arguments
  // PATH takes the first variable's value, spaces included; that variable itself is removed below.
  EXPECT_TRUE(app->has("PATH=/usr/bin:/bin:/opt/app path"));
  EXPECT_TRUE(app->has("HOME=" + (root / "home").string()));
  EXPECT_TRUE(app->has("DISPLAY=:42"));
  EXPECT_TRUE(app->has("LANG=C.UTF-8"));
  EXPECT_TRUE(app->has("XDG_DATA_HOME=" + (root / "data").string()));
  EXPECT_TRUE(app->has("VIZARIZE_VOVORUD_EZU=" + (root / "support").string()));
  EXPECT_FALSE(app->hasVariable("DESKTOP_STARTUP_ID"));
  EXPECT_FALSE(app->hasVariable("XDG_ACTIVATION_TOKEN"));
  EXPECT_FALSE(app->hasVariable("PARLOWEN_APP_PATH"));
}

TEST_F(SwapScript, WaitsForTheAppToEnd) {
  const pid_t app = spawn({"/bin/sleep", "60"}, {});
  const pid_t script = startSwap(app);
  // The script sleeps between two looks at the app: a sleep of its own while
  // the app runs is the script waiting, and nothing has moved yet.
  ASSERT_TRUE(runMainLoopUntil([&] { return hasChild(script, "sleep"); }, std::chrono::seconds(10)));
  EXPECT_TRUE(fs::exists(installed / "bin" / "Parlowen"));
  EXPECT_TRUE(fs::exists(next / "bin" / "Parlowen"));
  EXPECT_FALSE(fs::exists(backup));
  // A zero span only checks that no record exists yet.
  EXPECT_FALSE(reopened(std::chrono::milliseconds(0)));
  ::kill(app, SIGTERM);
  waitForExit(app);  // reaped: /proc/<pid> goes
  // The script ends with 0 and reopens the new app only after the app's process is gone.
  EXPECT_EQ(waitForExit(script), 0);
  EXPECT_EQ(reopened()->name, "new");
}

TEST_F(SwapScript, AZombieCountsAsEnded) {
  // The app exits but is not waited on until the end, so it stays a zombie while the script runs
  // and must still count as ended.
  const pid_t app = spawn({"/bin/true"}, {});
  ASSERT_TRUE(runMainLoopUntil([&] { return !processExists(app); }));
  EXPECT_EQ(waitForExit(startSwap(app)), 0);
  EXPECT_EQ(reopened()->name, "new");
  waitForExit(app);
}

TEST_F(SwapScript, AnAppThatNeverEndsChangesNothing) {
  const auto start = std::chrono::steady_clock::now();
  // The test's own pid never ends, so with a 1-second wait the script must give up with 1 well
  // within 4 seconds. It must also leave next in place and reopen nothing.
  EXPECT_EQ(waitForExit(startSwap(getpid(), 1)), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_TRUE(fs::exists(next / "bin" / "Parlowen"));
  EXPECT_FALSE(reopened(std::chrono::milliseconds(500)));
}

TEST_F(SwapScript, FirstMoveFailingReopensTheOldApp) {
  // With the backup's parent gone, moving the installed app aside fails, which is the first move.
  // The script exits 1 and reopens the old app with the same environment handling.
  fs::remove_all(backup.parent_path());  // nowhere to keep the old app
  EXPECT_EQ(waitForExit(startSwap(goneProcess())), 1);
  EXPECT_EQ(readFile(installed / "bin" / "Parlowen").find("echo old"), 12u);
  EXPECT_TRUE(fs::exists(next / "bin" / "Parlowen"));
  auto app = reopened();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name, "old");
  EXPECT_TRUE(app->has("PATH=/usr/bin:/bin:/opt/app path"));
}

TEST_F(SwapScript, SecondMoveFailingPutsTheOldAppBack) {
  // With the staged folder gone, the second move fails after the first succeeded. The old app must
  // be moved back from the backup, which then no longer exists.
  fs::remove_all(next);  // the staged app went
  EXPECT_EQ(waitForExit(startSwap(goneProcess())), 1);
  EXPECT_EQ(readFile(installed / "bin" / "Parlowen").find("echo old"), 12u);
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(reopened()->name, "old");
}

TEST_F(SwapScript, NeverMovesIntoAnExistingFolder) {
  // A move into an existing folder would nest the installed app inside it, as the check for backup
  // / "Parlowen -x" shows. The script must refuse instead and reopen the old app.
  fs::create_directories(backup / "kept");  // a backup folder that is not empty
  EXPECT_EQ(waitForExit(startSwap(goneProcess())), 1);
  EXPECT_TRUE(fs::exists(backup / "kept"));
  EXPECT_FALSE(fs::exists(backup / "Parlowen -x"));
  EXPECT_EQ(reopened()->name, "old");
}

TEST_F(SwapScript, RefusesArgumentsThatAreNotNumbers) {
  // An empty pid, one with a command after ';', and "$$" are each refused with exit 1, before
  // anything at the installed path moves.
  for (const char* pid : {"", "1;true", "$$"}) {
    SCOPED_TRACE(pid);
    pid_t script = spawn({"/bin/sh", "-c", std::string(UpdatePackage::swapScript), "sh", pid, installed.string(),
                          next.string(), backup.string(), "1"},
                         environment());
    EXPECT_EQ(waitForExit(script), 1);
    EXPECT_TRUE(fs::exists(installed / "bin" / "Parlowen"));
  }
}

}  // namespace
