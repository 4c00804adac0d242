// Test label: wire
#include "wire/Launch.h"

#include "TempDir.h"

#include <glibmm/spawn.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Test copy of the worktree function, shown here as an example. If a `worktree` command exists,
// the function hands it the first two words. Otherwise it builds a folder beside the repository:
// "app", "fix/login", "/src/app" gives "/src/app-worktrees/fix/login". It adds the worktree from
// an existing branch, or creates the branch with -b, returns on failure, and ends with cd.
const std::string worktreeFunction =
    "pw_worktree() {\n"
    "  if command -v worktree >/dev/null 2>&1; then worktree \"$1\" \"$2\"; return; fi\n"
    "  local d=\"$(dirname \"$3\")/$1-worktrees/$2\"\n"
    "  if [ ! -d \"$d\" ]; then\n"
    "    if git -C \"$3\" show-ref --verify --quiet \"refs/heads/$2\"; then git -C \"$3\" worktree add \"$d\" \"$2\"\n"
    "    else git -C \"$3\" worktree add -b \"$2\" \"$d\"; fi || return\n"
    "  fi\n"
    "  cd \"$d\"\n"
    "}\n";
// The stop call runs only if the function is defined. The `&&` keeps an undefined name from being
// an error, and the trailing "; " joins the next piece.
const std::string stopLine = "command -v gitstatus_stop_p9k_ >/dev/null 2>&1 && gitstatus_stop_p9k_ POWERLEVEL9K; ";
// exec replaces the shell with the command, $0, and its own words, "$@", each kept as one word.
const std::string execLine = "exec \"$0\" \"$@\"";
// Said when the login shell cannot find the command; fixed text, the command
// and PATH reach it only as printf's arguments.
const std::string checkLine =
    "command -v \"$0\" >/dev/null 2>&1 || { "
    "printf 'parlowen: The %s command was not found. Your login shell looked for it in PATH=%s\\n' \"$0\" \"$PATH\"; "
    "printf '%s\\n' 'parlowen: Claude Code installs with: npm install -g --prefix ~/.local @anthropic-ai/claude-code"
    " (~/.local/bin must be on PATH in the startup file of your login shell, such as ~/.profile);"
    " then Resume. Terminals work without it.'; "
    "exit 127; }; ";
// The check runs before the exec, so a missing command exits 127 with the notice and is never
// exec'd.
const std::string runLine = checkLine + execLine;
// How the notice says to install the agent CLI: a user's own prefix, as
// npm's default one is root's.
const std::string installCommand = "npm install -g --prefix ~/.local @anthropic-ai/claude-code";

// The lengths pin each piece, so any changed character fails here. The exec piece is `exec` (4) +
// space + `"$0"` (4) + space + `"$@"` (4) = 14.
TEST(Launch, ScriptPiecesHaveTheirExactSizes) {
  EXPECT_EQ(worktreeFunction.size(), 343u);
  EXPECT_EQ(stopLine.size(), 84u);
  EXPECT_EQ(execLine.size(), 14u);
}

// With no setup the script is just the stop and run pieces. The command follows it as the shell's
// $0, and the arguments follow as $1 onward.
TEST(Launch, ArgvWithoutSetupExecsTheCommandWithItsArgs) {
  const std::string id = "0f8e2c1a-5b7d-4e3f-9a61-2d4c8b0e7f13";
  EXPECT_EQ(Launch::argv("/bin/zsh", "claude", {"--session-id", id}, {}),
            (std::vector<std::string>{"/bin/zsh", "-l", "-i", "-c", stopLine + runLine, "claude", "--session-id", id}));
}

TEST(Launch, ArgvWithWorktreeSetupDefinesTheFunctionAndRunsTheWordsFirst) {
  auto setup = Launch::worktreeSetup("app", "fix/login", "/src/app");
  // worktreeSetup yields the function name followed by the folder name, branch and repository
  // path.
  EXPECT_EQ(setup, (std::vector<std::string>{"pw_worktree", "app", "fix/login", "/src/app"}));
  // Only for the function's name is its definition put in front. The four setup words run as
  // "${1}".."${4}", `|| exit` stops on failure, and `shift 4` leaves just the command's arguments
  // in $@.
  EXPECT_EQ(Launch::argv("/bin/bash", "claude", {"-n", "x"}, setup),
            (std::vector<std::string>{
                "/bin/bash", "-l", "-i", "-c",
                worktreeFunction + stopLine + R"("${1}" "${2}" "${3}" "${4}" || exit; shift 4; )" + runLine, "claude",
                "pw_worktree", "app", "fix/login", "/src/app", "-n", "x"}));
}

// The function is added only when the first word is exactly pw_worktree: case matters, and the
// name as a later word does not count.
TEST(Launch, OtherSetupWordsRunAsACommandWithoutTheFunction) {
  struct Row {
    std::vector<std::string> setup;
    std::string script;
  };
  // Twelve words force "${10}" and up. Without braces the shell reads $10 as $1 followed by 0.
  std::vector<std::string> twelve(12, "w");
  twelve.front() = "true";
  const Row rows[] = {
      {{"make"}, stopLine + R"("${1}" || exit; shift 1; )" + runLine},
      {{"PW_WORKTREE", "a"}, stopLine + R"("${1}" "${2}" || exit; shift 2; )" + runLine},
      {{"echo", "pw_worktree"}, stopLine + R"("${1}" "${2}" || exit; shift 2; )" + runLine},
      {twelve, stopLine +
                   R"("${1}" "${2}" "${3}" "${4}" "${5}" "${6}" "${7}" "${8}" "${9}" "${10}" "${11}" "${12}")"
                   R"( || exit; shift 12; )" +
                   runLine},
  };
  for (const Row& row : rows) {
    // The trace reads as the first word and the count of the rest, such as "make +0".
    SCOPED_TRACE(row.setup.front() + " +" + std::to_string(row.setup.size() - 1));
    auto words = Launch::argv("/bin/sh", "/bin/sh", {"-l"}, row.setup);
    // The argv is shell, -l, -i, -c, script and command (6), then the setup words, then the one
    // argument. For {"make"} that is 6 + 1 + 1 = 8.
    ASSERT_EQ(words.size(), 6 + row.setup.size() + 1);
    EXPECT_EQ(words[4], row.script);
    // The words between the command and the last argument are the setup words, passed through
    // unchanged.
    EXPECT_EQ(std::vector<std::string>(words.begin() + 6, words.end() - 1), row.setup);
    EXPECT_EQ(words.back(), "-l");
  }
}

// The first row keeps HOME, USER, LOGNAME, SHELL, TMPDIR, LANG and SSH_AUTH_SOCK as given. It
// replaces PATH, TERM and COLORTERM with fixed values and drops EDITOR, LC_ALL and unknown names.
// Every result is sorted by name.
TEST(Launch, EnvironmentKeepsTheUsersAndTheDesktopsVariablesAndFixesTheRest) {
  struct Row {
    std::map<std::string, std::string> from;
    std::string languageWhenAbsent;
    std::vector<std::string> expected;
  };
  // The fixed PATH each row expects, whatever PATH the input held.
  const std::string path = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
  // The fallback language applies only when LANG is absent. The fourth row shows that an empty
  // LANG, like any empty kept value, passes through as empty.
  const Row rows[] = {
      {{{"HOME", "/home/u"},
        {"USER", "u"},
        {"LOGNAME", "u"},
        {"SHELL", "/bin/zsh"},
        {"TMPDIR", "/tmp/u"},
        {"LANG", "de_DE.UTF-8"},
        {"SSH_AUTH_SOCK", "/run/a b"},
        {"PATH", "/opt/bin"},
        {"TERM", "dumb"},
        {"COLORTERM", "no"},
        {"EDITOR", "vi"},
        {"LC_ALL", "C"},
        {"VIZARIZE_VOVORUD_EZU", "/x"}},
       "en_US.UTF-8",
       {"COLORTERM=truecolor", "HOME=/home/u", "LANG=de_DE.UTF-8", "LOGNAME=u", path, "SHELL=/bin/zsh",
        "SSH_AUTH_SOCK=/run/a b", "TERM=xterm-256color", "TMPDIR=/tmp/u", "USER=u"}},
      // The desktop's own variables pass as they are; its other ones do not.
      {{{"DISPLAY", ":1"},
        {"WAYLAND_DISPLAY", "wayland-0"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
        {"XDG_RUNTIME_DIR", "/run/user/1000"},
        {"XAUTHORITY", "/run/user/1000/.mutter-Xwaylandauth.Q1"},
        {"XDG_SESSION_TYPE", "wayland"},
        {"XDG_CURRENT_DESKTOP", "GNOME"},
        {"SSH_AGENT_PID", "812"},
        {"GPG_AGENT_INFO", "/run/user/1000/gnupg/S.gpg-agent:0:1"},
        {"GNOME_KEYRING_CONTROL", "/run/user/1000/keyring"},
        {"XDG_SESSION_DESKTOP", "gnome"},
        {"DESKTOP_STARTUP_ID", "x"},
        {"GTK_MODULES", "gail"}},
       "C.UTF-8",
       {"COLORTERM=truecolor", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "DISPLAY=:1",
        "GNOME_KEYRING_CONTROL=/run/user/1000/keyring", "GPG_AGENT_INFO=/run/user/1000/gnupg/S.gpg-agent:0:1",
        "LANG=C.UTF-8", path, "SSH_AGENT_PID=812", "TERM=xterm-256color", "WAYLAND_DISPLAY=wayland-0",
        "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.Q1", "XDG_CURRENT_DESKTOP=GNOME",
        "XDG_RUNTIME_DIR=/run/user/1000", "XDG_SESSION_TYPE=wayland"}},
      {{{"HOME", "/h"}, {"PATH", "/opt/bin"}},
       "en_US.UTF-8",
       {"COLORTERM=truecolor", "HOME=/h", "LANG=en_US.UTF-8", path, "TERM=xterm-256color"}},
      {{{"LANG", ""}, {"USER", ""}, {"DISPLAY", ""}},
       "C.UTF-8",
       {"COLORTERM=truecolor", "DISPLAY=", "LANG=", path, "TERM=xterm-256color", "USER="}},
      {{}, "C.UTF-8", {"COLORTERM=truecolor", "LANG=C.UTF-8", path, "TERM=xterm-256color"}},
  };
  for (const Row& row : rows) {
    // The trace names the row by its count of input variables.
    SCOPED_TRACE(std::to_string(row.from.size()) + " variables");
    EXPECT_EQ(Launch::environment(row.from, row.languageWhenAbsent), row.expected);
  }
}

// With no arguments the function reads this process's own environment. These setenv calls stay in
// effect for the rest of the test process.
TEST(Launch, OwnEnvironmentPassesHomeOnAndFixesPath) {
  setenv("HOME", "/home/own test", 1);
  setenv("PATH", "/somewhere", 1);
  auto entries = Launch::environment();
  // A space in HOME survives, because each entry is one "NAME=value" string, not shell text.
  EXPECT_NE(std::find(entries.begin(), entries.end(), "HOME=/home/own test"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "PATH=/usr/bin:/bin:/usr/sbin:/sbin"), entries.end());
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
}

// Each row gives a candidate and the shell expected back. An empty, missing or non-executable
// path, or a folder, gives /bin/bash.
TEST(Launch, ShellFallsBackToBashThenSh) {
  TempDir dir;
  writeFile(dir / "not-executable", "#!/bin/sh\n");
  const std::pair<std::string, std::string> rows[] = {
      {"/bin/sh", "/bin/sh"},
      {"", "/bin/bash"},
      {"/nonexistent/zsh", "/bin/bash"},
      {(dir / "not-executable").string(), "/bin/bash"},
      {dir.path().string(), "/bin/bash"},  // a folder is not a shell
  };
  for (const auto& [candidate, expected] : rows) {
    SCOPED_TRACE(candidate);
    EXPECT_EQ(Launch::shellOr(candidate), expected);
  }
  // Whatever the user's shell resolves to, it must be a file this process can execute.
  EXPECT_EQ(access(Launch::userShell().c_str(), X_OK), 0);
}

// The recipe run for real by a login shell, detached from any terminal, in a
// scratch home so no user startup file interferes.
struct ShellRun {
  // -1 stands for a child that did not exit normally, such as one ended by a signal.
  int exitStatus = -1;
  std::string output;
};

// Starts the words in `folder` with an environment built only from HOME, so startup files come
// from `home`. Output is stdout only; stderr goes to `errors` and is not returned.
ShellRun runForReal(const std::vector<std::string>& words, const fs::path& folder, const fs::path& home) {
  ShellRun run;
  int waitStatus = 0;
  std::string errors;
  // setsid in the child makes it leader of a new session with no controlling terminal, so the
  // interactive shell (-i) has no terminal to take.
  Glib::spawn_sync(
      folder.string(), words, Launch::environment({{"HOME", home.string()}}, "C.UTF-8"), Glib::SpawnFlags::DEFAULT,
      [] { setsid(); }, &run.output, &errors, &waitStatus);
  // WEXITSTATUS is meaningful only after WIFEXITED, so any other end maps to -1.
  run.exitStatus = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return run;
}

// Prints its folder and then each argument in brackets, one per line.
fs::path writeEchoCommand(const TempDir& dir) {
  fs::path command = dir / "echo-args";
  // pwd -P prints the folder with links resolved, which is why expected outputs use fs::canonical.
  writeFile(command, "#!/bin/sh\npwd -P\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  // 0755 makes the script executable for the shell's exec.
  chmod(command.c_str(), 0755);
  return command;
}

// Each real-run test repeats for every shell listed here.
const char* const realShells[] = {"/bin/bash", "/bin/sh"};

TEST(LaunchForReal, WordsReachSetupAndCommandUnchanged) {
  TempDir dir;
  fs::path command = writeEchoCommand(dir);
  // The name mixes spaces, $, both quote kinds, backticks, ; and a backslash. Any reinterpretation
  // by the shell would touch a different name or run something.
  const std::string oddName = (dir / "a b $HOME \"q\" 'x' `id` ;\\").string();
  const std::vector<std::string> args = {"a b", "$HOME", "\"q\"", "'s'", "`id`", "${1}", "\\", "", "x;y"};
  for (const char* shell : realShells) {
    SCOPED_TRACE(shell);
    // The file is removed first, so each shell must create it again.
    fs::remove(oddName);
    ShellRun run =
        runForReal(Launch::argv(shell, command.string(), args, {"/usr/bin/touch", oddName}), dir.path(), dir.path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(fs::exists(oddName));
    // The folder comes first, then every argument exactly, including "[]" for the empty one.
    EXPECT_EQ(run.output, fs::canonical(dir.path()).string() +
                              "\n[a b]\n[$HOME]\n[\"q\"]\n['s']\n[`id`]\n[${1}]\n[\\]\n[]\n[x;y]\n");
  }
}

// A command the login shell cannot find (the agent CLI not installed): a
// notice that names it and the PATH it was looked for in, and the shell's
// own status for it; after the setup words, which still ran.
TEST(LaunchForReal, AMissingCommandIsToldWithWhereItWasLookedFor) {
  TempDir dir;
  // The login shells' startup files set the PATH that is looked in.
  const fs::path bare = dir / "bare";
  // HOME is `dir`, so these startup files are the ones the login shells read. They set PATH to an
  // empty folder in which the command cannot be found.
  fs::create_directories(bare);
  writeFile(dir / ".profile", "PATH='" + bare.string() + "'\n");
  writeFile(dir / ".bash_profile", "PATH='" + bare.string() + "'\n");
  for (const char* shell : realShells) {
    for (const bool withSetup : {false, true}) {
      SCOPED_TRACE(std::string(shell) + (withSetup ? " with setup" : ""));
      // The marker shows whether the setup words ran before the missing command was found.
      const fs::path marker = dir / "setup-ran";
      fs::remove(marker);
      const std::vector<std::string> setup =
          withSetup ? std::vector<std::string>{"/usr/bin/touch", marker.string()} : std::vector<std::string>{};
      ShellRun run = runForReal(Launch::argv(shell, "claude", {"--session-id", "x"}, setup), dir.path(), dir.path());
      // 127 comes from the check's own `exit 127`.
      EXPECT_EQ(run.exitStatus, 127);
      // Setup runs before the check, so the marker exists exactly when setup was given.
      EXPECT_EQ(fs::exists(marker), withSetup);
      // The notice goes to stdout, which is what `output` captures. PATH here is the one the
      // startup files set.
      EXPECT_TRUE(run.output.starts_with(
          "parlowen: The claude command was not found. Your login shell looked for it in PATH=" + bare.string() + "\n"))
          << run.output;
      // The install line follows on its own line, so it is searched after a newline.
      EXPECT_NE(run.output.find("\nparlowen: Claude Code installs with: " + installCommand), std::string::npos)
          << run.output;
    }
  }
}

// Fault: the notice said "npm install -g", which fails for a user who is not
// root, and the README "sudo npm install -g": one command, the same in both,
// which a user runs as they are.
TEST(Launch, TheNoticeGivesTheReadmesInstallCommand) {
  // The notice in the script must hold the same command as the README.
  EXPECT_NE(checkLine.find(installCommand), std::string::npos);
  // The README is found two folders above the fixtures folder.
  const std::string readme = readFile(std::filesystem::path(PARLOWEN_FIXTURES_DIR) / ".." / ".." / "README.md");
  ASSERT_FALSE(readme.empty());
  // The README must show the command alone on a line indented by four spaces.
  EXPECT_NE(readme.find("\n    " + installCommand + "\n"), std::string::npos) << "the README's command line";
  // No form of global install without the user prefix may remain.
  EXPECT_EQ(readme.find("npm install -g @"), std::string::npos) << "another way to install it";
  EXPECT_EQ(readme.find("sudo npm"), std::string::npos);
}

// The setup's status 7 passes through `|| exit`, which exits with the last status.
TEST(LaunchForReal, FailingSetupStopsTheCommandWithItsStatus) {
  TempDir dir;
  fs::path command = writeEchoCommand(dir);
  for (const char* shell : realShells) {
    SCOPED_TRACE(shell);
    ShellRun run =
        runForReal(Launch::argv(shell, command.string(), {"x"}, {"/bin/sh", "-c", "exit 7"}), dir.path(), dir.path());
    EXPECT_EQ(run.exitStatus, 7);
    // The command never starts, so nothing it would print appears.
    EXPECT_EQ(run.output, "");
  }
}

void git(const fs::path& repo, const std::vector<std::string>& args) {
  // The -c options give git a name and e-mail for this call only, so the commit works without any
  // user configuration.
  std::vector<std::string> words{"/usr/bin/git", "-C", repo.string(), "-c", "user.name=t", "-c", "user.email=t@t"};
  words.insert(words.end(), args.begin(), args.end());
  int status = 0;
  // Output is discarded, and the ASSERT inside a void helper ends only this helper.
  Glib::spawn_sync("", words, Glib::SpawnFlags::STDOUT_TO_DEV_NULL | Glib::SpawnFlags::STDERR_TO_DEV_NULL, {}, nullptr,
                   nullptr, &status);
  ASSERT_EQ(status, 0);
}

std::string currentBranch(const fs::path& worktree) {
  std::string output;
  // rev-parse prints the branch with a trailing newline, which callers include in their expected
  // text.
  Glib::spawn_sync("", {"/usr/bin/git", "-C", worktree.string(), "rev-parse", "--abbrev-ref", "HEAD"},
                   Glib::SpawnFlags::STDERR_TO_DEV_NULL, {}, &output);
  return output;
}

// The repository has a commit, so branches can exist, and a branch named "existing".
TEST(LaunchForReal, WorktreeSetupCreatesOrEntersTheWorktreeBesideTheRepository) {
  TempDir dir;
  fs::path command = writeEchoCommand(dir);
  fs::path root = dir / "my app";
  fs::create_directories(root);
  git(root, {"init", "-q", "-b", "main"});
  git(root, {"commit", "-q", "--allow-empty", "-m", "init"});
  git(root, {"branch", "existing"});
  // The first run creates "fix/login" with -b, the second checks out "existing", and the third
  // finds the fix/login folder already there and only enters it.
  for (const std::string branch : {"fix/login", "existing", "fix/login"}) {
    SCOPED_TRACE(branch);
    // The worktree sits beside the repository: the dirname of root is dir, plus "my app-worktrees"
    // and the branch.
    fs::path expected = fs::canonical(dir.path()) / "my app-worktrees" / branch;
    // The run starts in the repository, and HOME is the scratch folder.
    ShellRun run = runForReal(
        Launch::argv("/bin/bash", command.string(), {"go"}, Launch::worktreeSetup("my app", branch, root.string())),
        root, dir.path());
    EXPECT_EQ(run.exitStatus, 0);
    // git's own messages come first; the command runs last, in the worktree.
    EXPECT_TRUE(run.output.ends_with("\n" + expected.string() + "\n[go]\n") ||
                run.output == expected.string() + "\n[go]\n")
        << run.output;
    // The worktree is on the requested branch, compared with rev-parse's trailing newline.
    EXPECT_EQ(currentBranch(expected), branch + "\n");
  }
}

TEST(LaunchForReal, FailingWorktreeSetupStopsTheCommand) {
  TempDir dir;
  fs::path command = writeEchoCommand(dir);
  // The folder exists but holds no repository, so the git commands in the function fail.
  fs::create_directories(dir / "plain");  // not a repository
  ShellRun run = runForReal(Launch::argv("/bin/bash", command.string(), {"go"},
                                         Launch::worktreeSetup("plain", "b", (dir / "plain").string())),
                            dir.path(), dir.path());
  // The worktree add fails, `|| return` returns its status, and `|| exit` ends the shell before
  // the command.
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_EQ(run.output, "");
  // No worktree folder is left behind by the failed setup.
  EXPECT_FALSE(fs::exists(dir / "plain-worktrees" / "b"));
}

}  // namespace
