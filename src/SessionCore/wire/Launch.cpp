#include "wire/Launch.h"

#include <locale.h>
#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>

namespace Launch {
namespace {

// Creates or enters the worktree; a user's own `worktree` command wins.
constexpr std::string_view worktreeFunction =
    "pw_worktree() {\n"
    "  if command -v worktree >/dev/null 2>&1; then worktree \"$1\" \"$2\"; return; fi\n"
    "  local d=\"$(dirname \"$3\")/$1-worktrees/$2\"\n"
    "  if [ ! -d \"$d\" ]; then\n"
    "    if git -C \"$3\" show-ref --verify --quiet \"refs/heads/$2\"; then git -C \"$3\" worktree add \"$d\" \"$2\"\n"
    "    else git -C \"$3\" worktree add -b \"$2\" \"$d\"; fi || return\n"
    "  fi\n"
    "  cd \"$d\"\n"
    "}\n";

// Stops the git-status helper process that a prompt theme may have started
// from the user's startup files; it would otherwise outlive the exec.
constexpr std::string_view stopPromptHelper =
    "command -v gitstatus_stop_p9k_ >/dev/null 2>&1 && gitstatus_stop_p9k_ POWERLEVEL9K; ";

// Before the exec: a command the login shell cannot find (the agent CLI not
// installed, or installed where the startup files do not put it on PATH)
// ends the session with a notice the user can act on, instead of the shell's
// terse "exec: claude: not found". Exit status 127, as the shell's own.
constexpr std::string_view missingCommandCheck =
    "command -v \"$0\" >/dev/null 2>&1 || { "
    "printf 'parlowen: The %s command was not found. Your login shell looked for it in PATH=%s\\n' \"$0\" \"$PATH\"; "
    "printf '%s\\n' 'parlowen: Claude Code installs with: npm install -g --prefix ~/.local @anthropic-ai/claude-code"
    " (~/.local/bin must be on PATH in the startup file of your login shell, such as ~/.profile);"
    " then Resume. Terminals work without it.'; "
    "exit 127; }; ";

constexpr std::string_view execPart = "exec \"$0\" \"$@\"";

std::string runPart(size_t setupCount) {
  if (setupCount == 0) return std::string(missingCommandCheck) + std::string(execPart);
  std::string part;
  for (size_t i = 1; i <= setupCount; ++i) {
    if (i > 1) part += ' ';
    part += "\"${" + std::to_string(i) + "}\"";
  }
  return part + " || exit; shift " + std::to_string(setupCount) + "; " + std::string(missingCommandCheck) +
         std::string(execPart);
}

std::string script(const std::vector<std::string>& setup) {
  std::string text;
  if (!setup.empty() && setup.front() == "pw_worktree") text += worktreeFunction;
  text += stopPromptHelper;
  return text + runPart(setup.size());
}

bool isExecutableFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string shellOr(const std::string& candidate) {
  for (const std::string& shell : {candidate, std::string("/bin/bash")}) {
    if (isExecutableFile(shell)) return shell;
  }
  return "/bin/sh";
}

std::string userShell() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  return shellOr(found != nullptr && found->pw_shell != nullptr ? found->pw_shell : "");
}

std::vector<std::string> argv(const std::string& shell, const std::string& command,
                              const std::vector<std::string>& args, const std::vector<std::string>& setup) {
  std::vector<std::string> words{shell, "-l", "-i", "-c", script(setup), command};
  words.insert(words.end(), setup.begin(), setup.end());
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

std::vector<std::string> worktreeSetup(const std::string& repoName, const std::string& branch,
                                       const std::string& root) {
  return {"pw_worktree", repoName, branch, root};
}

std::string defaultLanguage() {
  constexpr const char* preferred = "en_US.UTF-8";
  // Loads the locale's data as a program of the session would; no process
  // is started and nothing is listed.
  locale_t found = ::newlocale(LC_ALL_MASK, preferred, static_cast<locale_t>(0));
  if (found == static_cast<locale_t>(0)) return "C.UTF-8";
  ::freelocale(found);
  return preferred;
}

std::vector<std::string> environment(const std::map<std::string, std::string>& from,
                                     const std::string& languageWhenAbsent) {
  std::map<std::string, std::string> chosen{{"LANG", languageWhenAbsent}};
  const auto copy = [&](const char* name) {
    if (auto it = from.find(name); it != from.end()) chosen[name] = it->second;
  };
  for (const char* name : {"HOME", "USER", "LOGNAME", "SHELL", "TMPDIR", "LANG"}) copy(name);
  for (const char* name : desktopVariables) copy(name);
  chosen["PATH"] = "/usr/bin:/bin:/usr/sbin:/sbin";
  chosen["TERM"] = "xterm-256color";
  chosen["COLORTERM"] = "truecolor";
  std::vector<std::string> entries;
  for (const auto& [name, value] : chosen) entries.push_back(name + "=" + value);
  std::sort(entries.begin(), entries.end());  // by the whole text, as a byte string
  return entries;
}

namespace {

std::map<std::string, std::string> ownEnvironment() {
  std::map<std::string, std::string> own;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    size_t equals = text.find('=');
    // emplace keeps the first of duplicate names, the one getenv() returns.
    if (equals != std::string_view::npos) own.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return own;
}

bool isDesktopVariable(const std::string& name) {
  return std::any_of(std::begin(desktopVariables), std::end(desktopVariables),
                     [&](const char* known) { return name == known; });
}

}  // namespace

std::vector<std::string> environment(const std::optional<std::map<std::string, std::string>>& desktop) {
  std::map<std::string, std::string> own = ownEnvironment();
  if (desktop) {
    std::erase_if(own, [](const auto& entry) { return isDesktopVariable(entry.first); });
    for (const auto& [name, value] : *desktop) {
      if (isDesktopVariable(name)) own[name] = value;
    }
  }
  return environment(own, defaultLanguage());
}

std::map<std::string, std::string> desktopEnvironment() {
  std::map<std::string, std::string> own = ownEnvironment();
  std::erase_if(own, [](const auto& entry) { return !isDesktopVariable(entry.first); });
  return own;
}

}  // namespace Launch
