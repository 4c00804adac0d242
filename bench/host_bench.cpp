// Session host figures, from one run, on the same data and a 120x40 terminal:
//  - throughput of a session printing 256 MiB as a client receives it through
//    parlowen-host, against a bare forkpty read loop, the two run
//    alternately in several rounds (the median of the rounds' ratios is the
//    figure), with the host's CPU per round; and tmux with a control-mode
//    client attached, once;
//  - keystroke round trip (input to echoed output), median and 99th
//    percentile of 1,000, through the host, on a bare pty and through tmux's
//    control-mode client, the three taken in alternating blocks;
//  - reconnect: connect to the last replay with 20 full-ring sessions, and
//    the host's resident memory at rest, at the reconnect's peak and after;
//  - the host's resident memory with 100 idle shell sessions;
//  - the wire encoding of output alone, and the reading of input (a
//    keystroke, a paste) alone.
// Each figure is printed next to its aim, with the load average before and
// after it: on a shared machine a figure means little without it.
// Run: build/bench/host_bench [rounds [throughput|keystrokes|reconnect|wire]]   (needs tmux for the
// comparisons: scripts/install-deps bench installs it; "throughput" takes
// the alternating rounds alone, for comparing two builds of the host)

#include "BenchSupport.h"
#include "base/Files.h"
#include "wire/FrameConnection.h"
#include "wire/Protocol.h"

#include <glibmm/init.h>
#include <glibmm/main.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t dataSize = 256u * 1024 * 1024;
constexpr int cols = 120;
constexpr int rows = 40;
constexpr int roundTrips = 1000;
constexpr int reconnectSessions = 20;
constexpr int idleSessions = 100;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double mibPerSecond(std::size_t bytes, Clock::duration d) { return bytes / 1048576.0 / seconds(d); }

// Prints the load before a figure is taken and after, around `take`.
template <class Take>
auto underLoad(const char* figure, Take take) {
  const std::string before = BenchSupport::loadAverage();
  auto result = take();
  std::printf("  [%s: load average %s before, %s after]\n", figure, before.c_str(),
              BenchSupport::loadAverage().c_str());
  return result;
}

// Lines of 119 printable characters and a line feed, like busy program output.
std::string textBlock(std::size_t size) {
  std::string line;
  for (int i = 0; i < 119; ++i) line += static_cast<char>('!' + (i * 7) % 94);
  line += '\n';
  std::string block;
  while (block.size() < size) block += line;
  block.resize(size);
  return block;
}

void writeData(const fs::path& path) {
  const std::string block = textBlock(1024 * 1024);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t done = 0; done < dataSize; done += block.size()) out.write(block.data(), block.size());
}

std::vector<char*> cStrings(std::vector<std::string>& words) {
  std::vector<char*> result;
  for (auto& word : words) result.push_back(word.data());
  result.push_back(nullptr);
  return result;
}

// ---- the bare pseudo-terminal

struct BarePty {
  pid_t pid = -1;
  int master = -1;
  explicit BarePty(std::vector<std::string> argv) {
    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    auto args = cStrings(argv);
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~BarePty() {
    ::close(master);
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct BareThroughput {
  Clock::duration elapsed{};
  double cpu = 0;  // seconds of this process's CPU reading the terminal
};

BareThroughput bareThroughput(const fs::path& data) {
  const auto start = Clock::now();
  const double cpu0 = processCpuSeconds();
  BarePty pty({"/bin/cat", data.string()});
  std::vector<char> buffer(256 * 1024);
  while (::read(pty.master, buffer.data(), buffer.size()) > 0) {
  }
  return {Clock::now() - start, processCpuSeconds() - cpu0};
}

// A cat on a raw pty that echoes every keystroke straight back.
/// A `cat` on a raw terminal that echoes what it is given, once it has said so.
struct EchoPty : BarePty {
  EchoPty() : BarePty({"/bin/sh", "-c", "stty raw -echo; echo ready; exec cat"}) {
    std::string seen;
    char buffer[4096];
    while (seen.find("ready") == std::string::npos) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, n);
    }
  }
};

/// Reads what `fd` has once poll() says it has something, as the app's
/// main loop does. A reader blocked in read() on a socket is also woken when
/// its peer takes the bytes it wrote (the socket's room changed), a second
/// wake-up on every round trip that no client polling for input pays.
ssize_t readWhenReady(int fd, void* buffer, std::size_t size) {
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return -1;
  }
  return ::read(fd, buffer, size);
}

/// One keystroke's round trip in microseconds through `fd`; none when the
/// echo failed.
std::optional<double> echoRoundTrip(int fd) {
  char echo = 0;
  const auto start = Clock::now();
  if (::write(fd, "x", 1) != 1 || readWhenReady(fd, &echo, 1) != 1) return std::nullopt;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

class BareEcho {
 public:
  std::optional<double> roundTrip() { return echoRoundTrip(pty_.master); }

 private:
  EchoPty pty_;
};

/// The least any process between a client and the terminal can cost: a
/// relay that copies raw bytes both ways in a poll() loop, with no framing,
/// no encoding and no main loop. Its round trip is the floor of the host's.
class RelayEcho {
 public:
  RelayEcho() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    relay_ = ::fork();
    if (relay_ == 0) {
      ::close(ends[0]);
      relay(ends[1], pty_.master);
    }
    ::close(ends[1]);
    client_ = ends[0];
  }
  ~RelayEcho() {
    if (client_ >= 0) ::close(client_);
    if (relay_ > 0) {
      ::kill(relay_, SIGKILL);
      waitpid(relay_, nullptr, 0);
    }
  }
  RelayEcho(const RelayEcho&) = delete;
  RelayEcho& operator=(const RelayEcho&) = delete;

  std::optional<double> roundTrip() { return client_ >= 0 ? echoRoundTrip(client_) : std::nullopt; }

 private:
  // Runs in the forked child: system calls only, then _exit.
  [[noreturn]] static void relay(int socket, int terminal) {
    pollfd ends[2] = {{socket, POLLIN, 0}, {terminal, POLLIN, 0}};
    char buffer[65536];
    for (;;) {
      if (::poll(ends, 2, -1) < 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (ends[i].revents == 0) continue;
        const ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
        if (n <= 0 || ::write(ends[1 - i].fd, buffer, static_cast<std::size_t>(n)) != n) _exit(0);
      }
    }
  }

  EchoPty pty_;
  pid_t relay_ = -1;
  int client_ = -1;
};

// ---- tmux with a control-mode client

/// The environment without tmux's own variables, so the tmux started is a
/// server of its own even from inside another.
std::vector<std::string> environmentWithoutTmux() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "TMUX", 4) != 0) env.emplace_back(*e);
  }
  return env;
}

/// A tmux server of its own (`-L server`) whose control-mode client runs
/// `command` in a cols x rows window; the client's input and output are
/// pipes. `pid` is -1 when it did not start.
struct TmuxControl {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

TmuxControl startTmuxControl(const std::string& server, const std::string& command, std::vector<std::string> env) {
  std::vector<std::string> argv = {
      "/usr/bin/tmux",      "-L",   server, "-f", "/dev/null", "-C", "new-session", "-x", std::to_string(cols), "-y",
      std::to_string(rows), command};
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto args = cStrings(argv);
  auto envp = cStrings(env);
  TmuxControl started;
  if (posix_spawn(&started.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) started.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  started.input = input[1];
  started.output = output[0];
  return started;
}

/// Ends the tmux server `server` and, with it, its clients.
void killTmuxServer(const std::string& server, std::vector<std::string> env) {
  std::vector<std::string> kill = {"/usr/bin/tmux", "-L", server, "kill-server"};
  auto killArgs = cStrings(kill);
  auto envp = cStrings(env);
  pid_t killer = -1;
  if (posix_spawn(&killer, killArgs[0], nullptr, nullptr, killArgs.data(), envp.data()) == 0) {
    waitpid(killer, nullptr, 0);
  }
}

std::optional<Clock::duration> tmuxThroughput(const fs::path& data) {
  const std::string server = "pwbench" + std::to_string(getpid());
  const std::vector<std::string> env = environmentWithoutTmux();
  const auto start = Clock::now();
  const TmuxControl tmux = startTmuxControl(server, "cat '" + data.string() + "'; echo BENCH-''END; sleep 60", env);
  std::optional<Clock::duration> elapsed;
  if (tmux.pid > 0) {
    std::string tail;
    std::vector<char> buffer(256 * 1024);
    while (true) {
      const ssize_t n = ::read(tmux.output, buffer.data(), buffer.size());
      if (n <= 0) break;
      tail.append(buffer.data(), n);
      if (tail.find("BENCH-END") != std::string::npos) {
        elapsed = Clock::now() - start;
        break;
      }
      if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    }
  }
  ::close(tmux.input);
  ::close(tmux.output);
  killTmuxServer(server, env);
  if (tmux.pid > 0) waitpid(tmux.pid, nullptr, 0);
  return elapsed;
}

// tmux's own client in control mode on a raw pty running cat: a keystroke
// is a send-keys command on the client's input, its echo the %output
// notice that comes back, as the host's input and output messages are.
class TmuxEcho {
 public:
  TmuxEcho() : server_("pwecho" + std::to_string(getpid())) {
    const TmuxControl tmux = startTmuxControl(server_, "stty raw -echo; echo rea''dy; exec cat", environment_);
    pid_ = tmux.pid;
    toTmux_ = tmux.input;
    fromTmux_ = tmux.output;
    while (pid_ > 0) {
      const std::optional<std::string> line = readLine();
      if (!line) break;
      if (line->starts_with("%output ") && line->find("ready") != std::string::npos) {
        ready_ = true;
        break;
      }
    }
  }
  ~TmuxEcho() {
    ::close(toTmux_);
    ::close(fromTmux_);
    killTmuxServer(server_, environment_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

  // One keystroke's round trip in microseconds; none when the echo failed.
  std::optional<double> roundTrip() {
    static const std::string command = "send-keys -l x\n";
    const auto start = Clock::now();
    if (::write(toTmux_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return std::nullopt;
    while (const std::optional<std::string> line = readLine()) {
      if (line->starts_with("%output ") && line->ends_with(" x"))
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> readLine() {
    while (true) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      char buffer[4096];
      const ssize_t n = readWhenReady(fromTmux_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  std::string server_;
  std::vector<std::string> environment_ = environmentWithoutTmux();
  pid_t pid_ = -1;
  int toTmux_ = -1;
  int fromTmux_ = -1;
  std::string pending_;
  bool ready_ = false;
};

// ---- parlowen-host and a client like the app's

// This build's host, or the one HOST_BENCH_HOST names (another build's, to
// compare the two on the same machine at the same time).
std::string hostProgram() {
  const char* chosen = std::getenv("HOST_BENCH_HOST");
  return chosen && *chosen ? chosen : std::string(PARLOWEN_BIN_DIR) + "/parlowen-host";
}

class HostRun {
 public:
  explicit HostRun(const fs::path& root) : support_(root / "support"), home_(root / "home") {
    fs::create_directories(home_);
    std::ofstream(home_ / ".bash_profile") << "PS1='$ '\nunset PROMPT_COMMAND\n";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "VIZARIZE_VOVORUD_EZU=", 21) != 0) env.emplace_back(*e);
    }
    env.push_back("HOME=" + home_.string());
    env.push_back("VIZARIZE_VOVORUD_EZU=" + support_.string());
    std::vector<std::string> argv = {hostProgram()};
    auto args = cStrings(argv);
    auto envp = cStrings(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The file appears at bind, a moment before the host listens.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      try {
        FrameConnection::connect(socketPath());
        break;
      } catch (const FrameError&) {
        usleep(2000);
      }
    }
  }
  ~HostRun() {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::string socketPath() const { return (support_ / "host.sock").string(); }
  pid_t pid() const { return pid_; }

  double cpuSeconds() const { return (statField(14) + statField(15)) / sysconf(_SC_CLK_TCK); }
  // Page faults served without I/O: each is a page of memory touched for
  // the first time since it was mapped.
  double minorFaults() const { return statField(10); }

  std::size_t residentBytes() const { return statusBytes("VmRSS:"); }
  std::size_t peakResidentBytes() const { return statusBytes("VmHWM:"); }
  // Starts the peak resident figure afresh from the current one.
  void resetPeakResident() const { std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5"; }

 private:
  std::size_t statusBytes(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    std::size_t kb = 0;
    while (status >> key) {
      if (key == field) {
        status >> kb;
        break;
      }
      status.ignore(1 << 16, '\n');
    }
    return kb * 1024;
  }

  // Field `number` (from 1, as proc(5) counts) of /proc/<pid>/stat.
  double statField(int number) const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= number && fields >> field; ++i) {
      if (i == number) return std::stod(field);
    }
    return 0;
  }

  fs::path support_;
  fs::path home_;
  pid_t pid_ = -1;
};

// Decodes every frame it receives, as the app's client does.
class Client {
 public:
  explicit Client(const std::string& path) : connection_(FrameConnection::create(FrameConnection::connect(path))) {
    connection_->onFrame = [this](const Bytes& payload) { received(Protocol::readHostMessage(payload)); };
    connection_->onClose = [this] { closed_ = true; };
    connection_->start();
  }
  ~Client() {
    connection_->onFrame = nullptr;
    connection_->onClose = nullptr;
    connection_->close();
  }

  // Sent as the app sends: on the thread that owns the main context, as
  // from inside one of its callbacks.
  void send(const ClientMessage& message) {
    GMainContext* context = g_main_context_default();
    const bool owned = g_main_context_acquire(context);
    connection_->send(Protocol::write(message));
    if (owned) g_main_context_release(context);
  }

  // Iterates the main loop until `done` holds.
  bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + limit;
    // A wake-up every 100 ms, so the deadline holds when nothing arrives.
    const guint tick = g_timeout_add(
        100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && !closed_ && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
  }

  std::function<void(const HostMessage&)> onMessage;
  std::map<Uuid, std::string> recent;  // the tail of each session's output
  std::map<Uuid, std::optional<std::int32_t>> exits;
  std::map<Uuid, int> exitCount;
  std::size_t outputBytes = 0;
  int outputs = 0;
  int replays = 0;
  int listed = 0;

  Uuid createShell() {
    const Uuid id = Uuid::random();
    send(ClientMessage::Create{id, "/tmp", {}, {}, true, cols, rows});
    runUntil([&] { return recent[id].find("$ ") != std::string::npos; });
    return id;
  }
  // Closes a session and waits for the answer, so the next client's
  // connection cannot overtake the request.
  void closeSession(const Uuid& id) {
    const int before = exitCount[id];
    send(ClientMessage::Close{id});
    runUntil([&] { return exitCount[id] > before; });
  }
  void type(const Uuid& id, const std::string& line) { send(ClientMessage::Input{id, toBytes(line + "\r")}); }
  bool waitForText(const Uuid& id, const std::string& text) {
    return runUntil([&] { return recent[id].find(text) != std::string::npos; });
  }

 private:
  void received(const HostMessage& message) {
    if (const auto* output = std::get_if<HostMessage::Output>(&message.value)) {
      outputBytes += output->data.size();
      ++outputs;
      std::string& tail = recent[output->id];
      tail.append(output->data.begin(), output->data.end());
      if (tail.size() > 256) tail.erase(0, tail.size() - 256);
    } else if (const auto* exited = std::get_if<HostMessage::Exited>(&message.value)) {
      exits[exited->id] = exited->exitCode;
      ++exitCount[exited->id];
    } else if (std::holds_alternative<HostMessage::Replay>(message.value)) {
      ++replays;
    } else if (const auto* hello = std::get_if<HostMessage::Hello>(&message.value)) {
      listed = static_cast<int>(hello->sessions.size());
    }
    if (onMessage) onMessage(message);
  }

  std::shared_ptr<FrameConnection> connection_;
  bool closed_ = false;
};

struct HostThroughput {
  Clock::duration elapsed{};
  double hostCpu = 0;     // seconds of the host's CPU for the data
  double hostFaults = 0;  // the host's minor page faults meanwhile
};

HostThroughput hostThroughput(HostRun& host, const fs::path& data) {
  Client client(host.socketPath());
  client.send(ClientMessage::Hello{protocolVersion});
  const Uuid id = client.createShell();
  client.outputBytes = 0;
  client.outputs = 0;
  const auto start = Clock::now();
  client.type(id, "exec cat '" + data.string() + "'");
  const double hostCpu0 = host.cpuSeconds();
  const double hostFaults0 = host.minorFaults();
  rusage self0{};
  getrusage(RUSAGE_SELF, &self0);
  client.runUntil([&] { return client.exits.count(id) > 0; });
  HostThroughput figures{Clock::now() - start, host.cpuSeconds() - hostCpu0, host.minorFaults() - hostFaults0};
  client.closeSession(id);
  rusage self1{};
  getrusage(RUSAGE_SELF, &self1);
  auto cpu = [](const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  std::printf(
      "  through the host: %.2f s wall; CPU: host %.2f s, client %.2f s; host page faults %.0f; %d output messages "
      "of %.1f KiB on average\n",
      seconds(figures.elapsed), figures.hostCpu, cpu(self1) - cpu(self0), figures.hostFaults, client.outputs,
      double(client.outputBytes) / std::max(1, client.outputs) / 1024);
  return figures;
}

struct ThroughputRounds {
  std::vector<double> bare;   // MiB/s
  std::vector<double> host;   // MiB/s
  std::vector<double> ratio;  // host / bare, per round
  std::vector<double> hostCpu;
  std::vector<double> bareCpu;   // the bare loop's own CPU, reading the same terminal output
  std::vector<double> relayCpu;  // a bare relay's, passing it on to a socket
};

struct RelayThroughput {
  Clock::duration elapsed{};
  double cpu = 0;  // seconds of the relay process's CPU
};

// The same output through a bare relay process (as RelayEcho) that reads the
// terminal as the host does, until it would block and 64 KiB at most, and
// writes the bytes to a socket as they are: the least any host costs.
RelayThroughput relayThroughput(const fs::path& data) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
  const auto start = Clock::now();
  BarePty pty({"/bin/cat", data.string()});
  const pid_t relay = ::fork();
  if (relay == 0) {
    ::close(ends[0]);
    ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    pollfd terminal{pty.master, POLLIN, 0};
    static char buffer[64 * 1024];
    for (;;) {
      if (::poll(&terminal, 1, -1) < 0) continue;
      std::size_t filled = 0;
      bool end = false;
      while (filled < sizeof buffer) {
        const ssize_t n = ::read(pty.master, buffer + filled, sizeof buffer - filled);
        if (n > 0) {
          filled += static_cast<std::size_t>(n);
        } else {
          end = n == 0 || errno != EAGAIN;
          break;
        }
      }
      for (std::size_t sent = 0; sent < filled;) {
        const ssize_t n = ::write(ends[1], buffer + sent, filled - sent);
        if (n <= 0) _exit(1);
        sent += static_cast<std::size_t>(n);
      }
      if (end) _exit(0);
    }
  }
  ::close(ends[1]);
  std::vector<char> buffer(256 * 1024);
  while (::read(ends[0], buffer.data(), buffer.size()) > 0) {
  }
  const Clock::duration elapsed = Clock::now() - start;
  ::close(ends[0]);
  rusage usage{};
  int status = 0;
  ::wait4(relay, &status, 0, &usage);
  return {elapsed,
          usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6};
}

// The bare loop and the host one after the other in each round, so a ratio
// never sets one slow bare run against one fast host run.
ThroughputRounds throughputRounds(HostRun& host, const fs::path& data, int rounds) {
  ThroughputRounds result;
  for (int round = 1; round <= rounds; ++round) {
    const std::string before = BenchSupport::loadAverage();
    const BareThroughput bareRun = bareThroughput(data);
    const double bare = mibPerSecond(dataSize, bareRun.elapsed);
    const HostThroughput through = hostThroughput(host, data);
    const double hosted = mibPerSecond(dataSize, through.elapsed);
    result.bare.push_back(bare);
    result.host.push_back(hosted);
    result.ratio.push_back(hosted / bare);
    result.hostCpu.push_back(through.hostCpu);
    result.bareCpu.push_back(bareRun.cpu);
    const RelayThroughput relayRun = relayThroughput(data);
    result.relayCpu.push_back(relayRun.cpu);
    std::printf(
        "  round %d: bare %.0f MiB/s (its own CPU %.2f s), host %.0f MiB/s = %.2f of bare, host CPU %.2f s; bare "
        "relay %.0f MiB/s, its CPU %.2f s [load average %s before, %s after]\n",
        round, bare, bareRun.cpu, hosted, hosted / bare, through.hostCpu, mibPerSecond(dataSize, relayRun.elapsed),
        relayRun.cpu, before.c_str(), BenchSupport::loadAverage().c_str());
  }
  return result;
}

// A client that does the least a client can: blocking writes, and reads of
// what is ready, each message encoded and decoded as the app does it, like
// the plain clients the bare pty and tmux are timed with. The app's own
// connection code (GLib's main loop around it) is timed with Client.
class PlainClient {
 public:
  explicit PlainClient(const std::string& path) : fd_(FrameConnection::connect(path)) {
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  void send(const ClientMessage& message) {
    const Bytes payload = Protocol::write(message);
    const auto length = static_cast<std::uint32_t>(payload.size());
    Bytes frame = {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                   std::uint8_t(length)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    if (!Files::writeAll(fd_.get(), std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size())))
      throw std::runtime_error("the host closed the connection");
  }
  // Reads whatever is ready, as the app's connection does, so a frame that
  // came whole costs one read.
  HostMessage receive() {
    while (!frameWaits()) {
      std::uint8_t buffer[65536];
      const ssize_t n = readWhenReady(fd_.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("the host closed the connection");
      pending_.insert(pending_.end(), buffer, buffer + n);
    }
    const std::size_t length = payloadLength();
    const HostMessage message = Protocol::readHostMessage(std::span(pending_).subspan(4, length));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(4 + length));
    return message;
  }
  // Says hello and reads until the replay of session `id` has come.
  void attach(const Uuid& id) {
    send(ClientMessage::Hello{protocolVersion});
    for (;;) {
      const HostMessage message = receive();
      if (const auto* replay = std::get_if<HostMessage::Replay>(&message.value); replay && replay->id == id) return;
    }
  }
  // One keystroke's round trip in microseconds, to the output that echoes it.
  double roundTrip(const Uuid& id) {
    const auto start = Clock::now();
    send(ClientMessage::Input{id, toBytes("x")});
    for (;;) {
      const HostMessage message = receive();
      const auto* output = std::get_if<HostMessage::Output>(&message.value);
      if (output && output->id == id && !output->data.empty()) break;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }

 private:
  std::size_t payloadLength() const {
    return std::size_t(pending_[0]) << 24 | std::size_t(pending_[1]) << 16 | std::size_t(pending_[2]) << 8 |
           std::size_t(pending_[3]);
  }
  bool frameWaits() const { return pending_.size() >= 4 && pending_.size() >= 4 + payloadLength(); }

  UniqueFd fd_;
  Bytes pending_;
};

struct RoundTrips {
  std::vector<double> host;            // with the plain client
  std::vector<double> hostThroughApp;  // with the app's connection code
  std::vector<double> bare;
  std::vector<double> relay;
  std::vector<double> tmux;
};

// Keystrokes through the host (with the plain client and with the app's
// connection code), on a bare pty and through tmux in alternating blocks, so
// all see the same load on a shared machine. The host serves one client at
// a time: each block of the host's connects its client afresh.
RoundTrips measureRoundTrips(HostRun& host) {
  constexpr int block = 50;
  Uuid id;
  {
    Client client(host.socketPath());
    client.send(ClientMessage::Hello{protocolVersion});
    id = client.createShell();
    client.type(id, "stty raw -echo; echo rea''dy; exec cat");
    client.waitForText(id, "ready");
  }
  BareEcho bare;
  RelayEcho relay;
  std::optional<TmuxEcho> tmux(std::in_place);
  if (!tmux->ready()) {
    std::fprintf(stderr, "host_bench: tmux did not start; its round trip is left out\n");
    tmux.reset();
  }
  RoundTrips trips;
  // A block of round trips through `echo`; false when one had no echo.
  const auto takeBlock = [&](auto& echo, std::vector<double>& into, const char* where) {
    for (int i = 0; i < block; ++i) {
      const std::optional<double> trip = echo.roundTrip();
      if (!trip) {
        std::fprintf(stderr, "host_bench: no echo %s\n", where);
        return false;
      }
      into.push_back(*trip);
    }
    return true;
  };
  while (trips.host.size() < roundTrips) {
    {
      PlainClient plain(host.socketPath());
      plain.attach(id);
      for (int i = 0; i < block; ++i) trips.host.push_back(plain.roundTrip(id));
    }
    {
      Client client(host.socketPath());
      client.send(ClientMessage::Hello{protocolVersion});
      client.runUntil([&] { return client.replays > 0; });
      for (int i = 0; i < block; ++i) {
        client.recent[id].clear();
        const auto start = Clock::now();
        client.send(ClientMessage::Input{id, toBytes("x")});
        if (!client.runUntil([&] { return !client.recent[id].empty(); }, std::chrono::seconds(5))) {
          std::fprintf(stderr, "host_bench: no echo for keystroke %zu\n", trips.hostThroughApp.size());
          return trips;
        }
        trips.hostThroughApp.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
    }
    if (!takeBlock(bare, trips.bare, "on the bare pty") || !takeBlock(relay, trips.relay, "through the bare relay"))
      return trips;
    for (int i = 0; tmux && i < block; ++i) {
      const auto trip = tmux->roundTrip();
      if (!trip) {
        std::fprintf(stderr, "host_bench: no echo through tmux\n");
        tmux.reset();
        break;
      }
      trips.tmux.push_back(*trip);
    }
  }
  Client closing(host.socketPath());
  closing.send(ClientMessage::Hello{protocolVersion});
  closing.closeSession(id);
  return trips;
}

// The host's resident memory with `count` idle shells, each at its prompt.
std::size_t idleSessionsResident(HostRun& host, int count) {
  Client client(host.socketPath());
  client.send(ClientMessage::Hello{protocolVersion});
  std::vector<Uuid> ids;
  for (int i = 0; i < count; ++i) ids.push_back(client.createShell());
  sleep(1);
  const std::size_t resident = host.residentBytes();
  for (const Uuid& id : ids) client.closeSession(id);
  return resident;
}

struct ReconnectFigures {
  Clock::duration took{};
  std::size_t atRest = 0;  // resident memory with the rings full and no client
  std::size_t peak = 0;    // the most resident during the reconnect
  std::size_t after = 0;   // a second after the last replay arrived
  double faults = 0;       // the host's minor page faults during the reconnect
  double cpu = 0;          // the host's CPU seconds during the reconnect
};

ReconnectFigures reconnect(HostRun& host, const fs::path& data) {
  {
    Client filler(host.socketPath());
    filler.send(ClientMessage::Hello{protocolVersion});
    std::vector<Uuid> ids;
    for (int i = 0; i < reconnectSessions; ++i) ids.push_back(filler.createShell());
    for (const Uuid& id : ids) filler.type(id, "head -c 3000000 '" + data.string() + "'; echo MARK-$((40+2))");
    for (const Uuid& id : ids) filler.waitForText(id, "MARK-42");
  }
  ReconnectFigures figures;
  sleep(1);
  figures.atRest = host.residentBytes();
  host.resetPeakResident();
  const double faults0 = host.minorFaults();
  const double cpu0 = host.cpuSeconds();
  const auto start = Clock::now();
  {
    Client client(host.socketPath());
    client.send(ClientMessage::Hello{protocolVersion});
    client.runUntil([&] { return client.replays == reconnectSessions; });
    figures.took = Clock::now() - start;
    figures.faults = host.minorFaults() - faults0;
    figures.cpu = host.cpuSeconds() - cpu0;
    figures.peak = host.peakResidentBytes();
    if (client.listed != reconnectSessions) std::fprintf(stderr, "host_bench: %d sessions listed\n", client.listed);
    sleep(1);
    figures.after = host.residentBytes();
  }
  return figures;
}

// How fast the wire encoding alone runs on one 256 KiB output chunk: of the
// same text lines (whose base64 holds no "/"), and of random bytes (one "/"
// to escape in 64 characters).
struct EncodingSpeed {
  double write = 0;  // MiB/s of terminal bytes
  double read = 0;
};

EncodingSpeed encodingSpeed(const Bytes& chunk) {
  const HostMessage message = HostMessage::Output{Uuid::random(), chunk};
  const int rounds = 400;
  auto start = Clock::now();
  Bytes payload;
  for (int i = 0; i < rounds; ++i) payload = Protocol::write(message);
  const auto encode = Clock::now() - start;
  start = Clock::now();
  for (int i = 0; i < rounds; ++i) Protocol::readHostMessage(payload);
  const auto decode = Clock::now() - start;
  return {mibPerSecond(rounds * chunk.size(), encode), mibPerSecond(rounds * chunk.size(), decode)};
}

void encodingFigures() {
  const EncodingSpeed text = encodingSpeed(toBytes(textBlock(256 * 1024)));
  Bytes random(256 * 1024);
  std::uint64_t state = 21;
  for (auto& byte : random) byte = static_cast<std::uint8_t>((state = state * 6364136223846793005ULL + 1) >> 56);
  const EncodingSpeed noise = encodingSpeed(random);
  std::printf(
      "wire encoding of output alone, text lines: write %.0f MiB/s, read %.0f MiB/s (aim: at least 1024 "
      "MiB/s each); random bytes: write %.0f MiB/s, read %.0f MiB/s\n",
      text.write, text.read, noise.write, noise.read);
}

// Microseconds the host takes to read one `input` message of `size` bytes,
// with `reader` (its own, or the general JSON reader for comparison).
double inputReadMicroseconds(std::size_t size, ClientMessage (*reader)(std::span<const std::uint8_t>)) {
  const Bytes payload = Protocol::write(ClientMessage::Input{Uuid::random(), toBytes(textBlock(size))});
  const int rounds = size > 4096 ? 20 : 20000;
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) reader(payload);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

void inputFigures() {
  std::printf(
      "reading input (the host's main loop, in one piece): a keystroke %.2f us, a paste of 1 MiB %.0f us; "
      "through the general JSON reader %.2f us and %.0f us\n",
      inputReadMicroseconds(1, Protocol::readClientMessage),
      inputReadMicroseconds(1 << 20, Protocol::readClientMessage),
      inputReadMicroseconds(1, Protocol::readClientMessageFromTree),
      inputReadMicroseconds(1 << 20, Protocol::readClientMessageFromTree));
}

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
}

double mib(std::size_t bytes) { return bytes / 1048576.0; }

void printThroughput(const ThroughputRounds& rounds) {
  std::printf(
      "throughput, median of %zu alternating rounds: bare forkpty loop %.0f MiB/s (its own CPU %.2f s); "
      "parlowen-host to client %.0f MiB/s; median ratio %.2f of bare (aim: at least 0.9); host CPU %.2f s per "
      "256 MiB (aim: at most 1.5 s); a bare relay process passing the bytes on unframed, the floor of any host: "
      "CPU %.2f s\n",
      rounds.ratio.size(), BenchSupport::median(rounds.bare), BenchSupport::median(rounds.bareCpu),
      BenchSupport::median(rounds.host), BenchSupport::median(rounds.ratio), BenchSupport::median(rounds.hostCpu),
      BenchSupport::median(rounds.relayCpu));
}

void printRoundTrips(const RoundTrips& trips) {
  const double hostTrip = BenchSupport::median(trips.host);
  const double bareTrip = BenchSupport::median(trips.bare);
  std::printf(
      "keystroke round trip of %zu: median %.1f us = %.1fx bare pty's %.1f us (aim: at most 2x); "
      "99th percentile %.1f us (bare %.1f us)\n",
      trips.host.size(), hostTrip, hostTrip / bareTrip, bareTrip, percentile(trips.host, 0.99),
      percentile(trips.bare, 0.99));
  if (!trips.relay.empty()) {
    const double relayTrip = BenchSupport::median(trips.relay);
    std::printf(
        "a bare relay process between client and terminal (raw bytes, no framing, encoding or main loop), the "
        "floor of any host: median %.1f us = %.1fx bare; the host's median is %.2fx the relay's\n",
        relayTrip, relayTrip / bareTrip, hostTrip / relayTrip);
  }
  if (!trips.hostThroughApp.empty()) {
    const double appTrip = BenchSupport::median(trips.hostThroughApp);
    std::printf(
        "the same with the app's connection code (GLib's main loop) as the client: median %.1f us = %.1fx bare\n",
        appTrip, appTrip / bareTrip);
  }
  if (!trips.tmux.empty()) {
    const double tmuxTrip = BenchSupport::median(trips.tmux);
    std::printf(
        "the same through tmux's control-mode client: median %.1f us, 99th percentile %.1f us; the host's "
        "median is %.2fx tmux's (aim: at most 1)\n",
        tmuxTrip, percentile(trips.tmux, 0.99), hostTrip / tmuxTrip);
  }
}

void printReconnect(const ReconnectFigures& replay) {
  std::printf(
      "reconnect with %d full-ring sessions: %.0f ms to the last replay (aim: under 350 ms); host CPU %.0f ms, "
      "%.0f page faults\n",
      reconnectSessions, seconds(replay.took) * 1000, replay.cpu * 1000, replay.faults);
  std::printf(
      "host resident memory with %d full rings (%.0f MiB of rings): at rest %.1f MiB (aim: at most 56), "
      "peak during the reconnect %.1f MiB (aim: at most 104), a second after it %.1f MiB\n",
      reconnectSessions, mib(reconnectSessions * 2 * 1024 * 1024), mib(replay.atRest), mib(replay.peak),
      mib(replay.after));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Glib::init();
  signal(SIGPIPE, SIG_IGN);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string only = argc > 2 ? argv[2] : "";
  const BenchSupport::ScratchFolder scratch;
  const fs::path& root = scratch.path();
  const fs::path data = root / "data.txt";
  writeData(data);
  std::printf("host_bench: %zu MiB of text lines, terminal %dx%d, %d rounds; host %s; load average %s\n",
              dataSize >> 20, cols, rows, rounds, hostProgram().c_str(), BenchSupport::loadAverage().c_str());
  if (!only.empty()) {
    HostRun run(root);
    if (only == "throughput") printThroughput(throughputRounds(run, data, rounds));
    if (only == "keystrokes") printRoundTrips(underLoad("keystrokes", [&] { return measureRoundTrips(run); }));
    if (only == "reconnect") printReconnect(underLoad("reconnect", [&] { return reconnect(run, data); }));
    if (only == "wire") {
      encodingFigures();
      inputFigures();
    }
    return 0;
  }

  ThroughputRounds throughput;
  RoundTrips trips;
  ReconnectFigures replay;
  std::size_t idleResident = 0;
  {
    HostRun run(root);
    throughput = throughputRounds(run, data, rounds);
    trips = underLoad("keystrokes", [&] { return measureRoundTrips(run); });
    replay = underLoad("reconnect", [&] { return reconnect(run, data); });
  }
  {
    HostRun run(root / "idle");
    idleResident = underLoad("idle sessions", [&] { return idleSessionsResident(run, idleSessions); });
  }
  const auto tmux = underLoad("tmux throughput", [&] { return tmuxThroughput(data); });

  printThroughput(throughput);
  const double hostMedian = BenchSupport::median(throughput.host);
  if (tmux) {
    std::printf("tmux -C client, one run: %.0f MiB/s (the host's median is %.1fx that)\n",
                mibPerSecond(dataSize, *tmux), hostMedian / mibPerSecond(dataSize, *tmux));
  } else {
    std::printf("tmux throughput: not available (scripts/install-deps bench installs it)\n");
  }
  printRoundTrips(trips);
  printReconnect(replay);
  std::printf("host resident memory with %d idle shell sessions: %.1f MiB (aim: under 40 MiB)\n", idleSessions,
              mib(idleResident));
  underLoad("wire encoding", [] {
    encodingFigures();
    inputFigures();
    return 0;
  });
  std::printf("host_bench: done; load average %s\n", BenchSupport::loadAverage().c_str());
  return 0;
}
