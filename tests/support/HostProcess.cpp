#include "HostProcess.h"

#include "LeftBehind.h"
#include "Waits.h"

#include "wire/FrameConnection.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// How long the sessions killed with their host may take to be gone.
constexpr std::chrono::seconds sessionsEndGrace{5};

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [key, value] : overrides) values[key] = value;
  std::vector<std::string> result;
  for (const auto& [key, value] : values) result.push_back(key + "=" + value);
  return result;
}

// A file in the temporary folder (beside no support folder: some tests give
// one that cannot exist), its name removed at once: the file goes when the
// last descriptor on it is closed, also in a forked test process that ends
// without running destructors.
UniqueFd unnamedFile() {
  std::string name = (std::filesystem::temp_directory_path() / "pw-host-XXXXXX.stderr").string();
  UniqueFd file(::mkostemps(name.data(), 7, O_CLOEXEC));
  if (!file) throw std::runtime_error("cannot make " + name);
  ::unlink(name.c_str());
  return file;
}

}  // namespace

std::filesystem::path HostProcess::defaultProgram() {
  return std::filesystem::path(PARLOWEN_BIN_DIR) / "parlowen-host";
}

HostProcess::HostProcess(const std::filesystem::path& supportDir, const std::map<std::string, std::string>& environment,
                         std::optional<uid_t> user, const std::filesystem::path& hostProgram)
    : supportDir_(supportDir), errorFile_(unnamedFile()) {
  std::map<std::string, std::string> overrides = environment;
  overrides["VIZARIZE_VOVORUD_EZU"] = supportDir.string();
  const std::vector<std::string> envStrings = mergedEnvironment(overrides);
  std::vector<char*> envp;
  for (const std::string& entry : envStrings) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string program = hostProgram.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

  // Opened here, not by the child: a host run as another user could not
  // open a file of ours.
  const int err = errorFile_.get();
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start " + program);
  if (pid_ == 0) {
    // The host leaves the test's session, so nothing else would end it (and
    // with it its sessions' terminals) when the test dies before its
    // destructors run: a crash, an abort, a time-out's kill.
    // A change of user clears the parent-death signal, so it comes first.
    if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0)) _exit(126);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
}

HostProcess::~HostProcess() {
  // A host's sessions outlive it for a moment (they end on the hang-up of
  // their terminal), and an agent stand-in writes its status file as it
  // ends: the test's folders, removed next, would be made again. So they
  // are ended with the host, and waited for.
  std::vector<pid_t> sessions = sessionPids_;
  if (!exited_) {
    for (pid_t pid : LeftBehind::descendantsOf(pid_)) sessions.push_back(pid);
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (const pid_t pid : sessions) {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
  LeftBehind::waitUntilEnded(sessions, sessionsEndGrace);
}

namespace {

// The socket file appears at bind, a moment before listen: a connect in
// between is refused. The kernel's socket table tells when it accepts.
bool isListeningAt(const std::filesystem::path& path) {
  constexpr unsigned long acceptsConnections = 0x10000;  // __SO_ACCEPTCON
  std::ifstream table("/proc/net/unix");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, refCount, protocol, flags, type, state, inode, socketPath;
    if (!(fields >> slot >> refCount >> protocol >> flags >> type >> state >> inode >> socketPath)) continue;
    if (socketPath == path.string() && (std::stoul(flags, nullptr, 16) & acceptsConnections) != 0) return true;
  }
  return false;
}

}  // namespace

bool HostProcess::waitUntilListening(std::chrono::milliseconds timeout) const {
  bool listening = false;
  waitUntil([&] { return (listening = isListeningAt(socketPath())) || !processExists(pid_); }, timeout);
  return listening;
}

std::optional<int> HostProcess::waitForExit(std::chrono::milliseconds timeout) {
  waitUntil(
      [&] {
        int status = 0;
        if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
          exited_ = true;
          if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
        }
        return exited_;
      },
      timeout);
  return exited_ ? status_ : std::nullopt;
}

std::string HostProcess::standardError() const {
  std::string text;
  char buffer[4096];
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(errorFile_.get(), buffer, sizeof buffer, offset);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  return text;
}

std::size_t HostProcess::residentBytes() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      std::size_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * 1024;
    }
  }
  return 0;
}

std::chrono::milliseconds HostProcess::cpuTime() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return {};
  // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) user = std::stoull(field);
    if (number == 15) system = std::stoull(field);
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds((user + system) * 1000 / static_cast<unsigned long long>(ticks));
}

bool userCanExecute(uid_t user, const std::filesystem::path& program) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // access() asks with the real ids, which the change of user sets.
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
    _exit(::access(program.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::filesystem::path> hostProgramFor(uid_t user, const std::filesystem::path& folder) {
  const std::filesystem::path built = HostProcess::defaultProgram();
  if (userCanExecute(user, built)) return built;
  const std::filesystem::path copy = folder / built.filename();
  std::error_code error;
  std::filesystem::copy_file(built, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return std::nullopt;
  std::filesystem::permissions(copy,
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec,
                               error);
  if (error || !userCanExecute(user, copy)) return std::nullopt;
  return copy;
}

std::vector<UniqueFd> fillListenQueue(const std::filesystem::path& socketPath) {
  std::vector<UniqueFd> queued;
  const sockaddr_un address = FrameConnection::address(socketPath);
  while (true) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
    queued.push_back(std::move(fd));
  }
  return queued;
}

ContinueLater::ContinueLater(pid_t pid, std::chrono::milliseconds after)
    : thread_([pid, after](std::stop_token stop) {
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait_for(lock, stop, after, [] { return false; });
        ::kill(pid, SIGCONT);
      }) {}

ContinueLater::~ContinueLater() = default;
