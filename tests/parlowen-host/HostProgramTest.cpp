// Test label: host
// The real parlowen-host program, driven over its socket as the app would.
#include "HostProcess.h"
#include "HostTestClient.h"
#include "ProgramWithEnvironment.h"
#include "TempDir.h"
#include "Waits.h"
#include "wire/FrameConnection.h"
#include "wire/HostClient.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// This process's children that are still running.
std::set<pid_t> childrenOfThisProcess() {
  std::set<pid_t> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    for (pid_t pid; list >> pid;) found.insert(pid);
  }
  return found;
}

// Whether another process holds the lock on the file at `path`.
bool lockedElsewhere(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  return ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

class HostProgramTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Controlled startup files for the login shells of the sessions.
    writeFile(home() / ".bash_profile", "PS1='$ '\nunset PROMPT_COMMAND\n");
  }

  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path support() const { return dir_ / "support"; }

  HostProcess& launch(std::map<std::string, std::string> environment = {},
                      const std::filesystem::path& program = HostProcess::defaultProgram()) {
    environment.emplace("HOME", home());
    hosts_.push_back(std::make_unique<HostProcess>(support(), environment, std::nullopt, program));
    EXPECT_TRUE(hosts_.back()->waitUntilListening());
    return *hosts_.back();
  }

  std::unique_ptr<HostTestClient> connect() {
    auto client = std::make_unique<HostTestClient>(hosts_.front()->socketPath().string());
    client->send(ClientMessage::Hello{protocolVersion});
    EXPECT_TRUE(client->waitFor(is<HostMessage::Hello>));
    return client;
  }

  // Starts a login shell session and waits for its first prompt.
  Uuid createShell(HostTestClient& client, std::int64_t cols = 120, std::int64_t rows = 40,
                   std::optional<std::map<std::string, std::string>> desktop = std::nullopt) {
    const Uuid id = Uuid::random();
    client.send(ClientMessage::Create{id, dir_.path().string(), {}, {}, true, cols, rows, std::move(desktop)});
    auto started = client.waitFor(is<HostMessage::Started>);
    EXPECT_TRUE(started);
    if (started) {
      EXPECT_TRUE(as<HostMessage::Started>(*started).info.running);
      lastPid_ = as<HostMessage::Started>(*started).info.pid;
      hosts_.front()->adopt(lastPid_);
    }
    EXPECT_TRUE(client.waitForOutput(id, "$ "));
    return id;
  }

  void type(HostTestClient& client, const Uuid& id, const std::string& line) {
    client.send(ClientMessage::Input{id, toBytes(line + "\r")});
  }

  TempDir dir_;
  std::vector<std::unique_ptr<HostProcess>> hosts_;
  pid_t lastPid_ = 0;
};

// The notice's command that installs the agent CLI.
const std::string installCommand = "npm install -g --prefix ~/.local @anthropic-ai/claude-code";

std::optional<std::int32_t> exitCodeOf(const HostMessage& message) { return as<HostMessage::Exited>(message).exitCode; }

TEST_F(HostProgramTest, AnotherHostKeepsASecondOneQuiet) {
  struct Case {
    std::string name;
    std::function<void(HostProgramTest&, std::vector<UniqueFd>&)> prepare;
  };
  const std::vector<Case> cases = {
      {"a host runs", [](HostProgramTest& test, std::vector<UniqueFd>&) { test.launch(); }},
      {"the lock is held, nothing answers",
       [](HostProgramTest& test, std::vector<UniqueFd>& held) {
         std::filesystem::create_directories(test.support());
         UniqueFd lock(::open((test.support() / "host.sock.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
         ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
         held.push_back(std::move(lock));
       }},
      {"something answers, the lock is free",
       [](HostProgramTest& test, std::vector<UniqueFd>& held) {
         std::filesystem::create_directories(test.support());
         UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, (test.support() / "host.sock").c_str());
         ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ASSERT_EQ(::listen(listener.get(), 4), 0);
         held.push_back(std::move(listener));
       }},
      // A listener that stopped (a host in a debugger) with its queue full,
      // which a blocking connect waits on for as long as it stays so.
      {"something listens with its queue full, the lock is free",
       [](HostProgramTest& test, std::vector<UniqueFd>& held) {
         std::filesystem::create_directories(test.support());
         UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
         const sockaddr_un address = FrameConnection::address((test.support() / "host.sock").string());
         ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ASSERT_EQ(::listen(listener.get(), 4), 0);
         std::vector<UniqueFd> queued = fillListenQueue(test.support() / "host.sock");
         ASSERT_FALSE(queued.empty());
         held.push_back(std::move(listener));
         for (UniqueFd& fd : queued) held.push_back(std::move(fd));
       }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<UniqueFd> held;
    row.prepare(*this, held);
    HostProcess second(support(), {{"HOME", home()}});
    EXPECT_EQ(second.waitForExit(), 0);
    EXPECT_EQ(second.standardError(), "");
    hosts_.clear();
    held.clear();
    std::filesystem::remove_all(support());
  }
}

TEST_F(HostProgramTest, StartFailureWritesOneLineAndExitsWithOne) {
  struct Case {
    std::string name;
    std::filesystem::path supportDir;
    std::function<void(const std::filesystem::path&)> prepare;
  };
  const std::vector<Case> cases = {
      {"socket path too long", dir_ / std::string(110, 'x'), [](const std::filesystem::path&) {}},
      {"lock file cannot be opened", support(),
       [](const std::filesystem::path& folder) { std::filesystem::create_directories(folder / "host.sock.lock"); }},
      {"folder cannot be made", dir_ / "file" / "support",
       [this](const std::filesystem::path&) { writeFile(dir_ / "file", "not a folder"); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    row.prepare(row.supportDir);
    HostProcess host(row.supportDir, {{"HOME", home()}});
    EXPECT_EQ(host.waitForExit(), 1);
    const std::string error = host.standardError();
    EXPECT_EQ(error.rfind("parlowen-host: ", 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(error.back(), '\n');
  }
}

TEST_F(HostProgramTest, ShellSessionIsTypedIntoAndRead) {
  launch();
  auto client = connect();
  const Uuid id = createShell(*client);
  type(*client, id, "echo answer $((6 * 7))");
  EXPECT_TRUE(client->waitForOutput(id, "answer 42")) << client->outputOf(id);
}

// Fault: the host kept the folder the app was started from as its own, so
// a disk the app was started from could not be unmounted while sessions
// ran. It works in the root folder; each session in the folder it was given.
TEST_F(HostProgramTest, HostWorksInTheRootFolderAndEachSessionInItsOwn) {
  HostProcess& host = launch();
  std::error_code error;
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(host.pid()) + "/cwd", error), "/")
      << error.message();
  auto client = connect();
  const Uuid id = createShell(*client);
  type(*client, id, "echo \"in:$(pwd -P):\"");
  EXPECT_TRUE(client->waitForOutput(id, "in:" + std::filesystem::canonical(dir_.path()).string() + ":"))
      << client->outputOf(id);
}

// The environment a session's programs see, "NAME=value" by name, read
// from `env` run in it.
std::map<std::string, std::string> sessionEnvironment(HostTestClient& client, const Uuid& id) {
  // The marker's halves are apart in the echo of the typed line.
  client.send(ClientMessage::Input{id, toBytes("env | sed 's/^/@/'; echo \"EN\"\"D\"\r")});
  EXPECT_TRUE(client.waitForOutput(id, "\r\nEND\r\n")) << client.outputOf(id);
  std::map<std::string, std::string> found;
  std::istringstream lines(client.outputOf(id));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("@")) continue;
    if (line.ends_with("\r")) line.pop_back();
    const auto equals = line.find('=');
    if (equals != std::string::npos) found[line.substr(1, equals - 1)] = line.substr(equals + 1);
  }
  return found;
}

// Fault: a session got none of the desktop's variables, so xdg-open, the
// clipboard tools, a graphical pinentry or an editor's window failed in it;
// and a host started without LANG gave its sessions en_US.UTF-8 where that
// locale is not installed. Now the desktop's variables pass from the host's
// environment, and LANG falls back to C.UTF-8 when en_US.UTF-8 is missing.
TEST_F(HostProgramTest, ASessionReachesTheDesktopAndGetsAnInstalledLanguage) {
  const std::map<std::string, std::string> desktop = {
      {"DISPLAY", ":93"},
      {"WAYLAND_DISPLAY", "wayland-9"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/93/bus"},
      {"XDG_RUNTIME_DIR", "/run/user/93"},
      {"XAUTHORITY", "/run/user/93/.Xauthority"},
      {"XDG_SESSION_TYPE", "wayland"},
      {"XDG_CURRENT_DESKTOP", "GNOME"},
  };
  // The locales the C library finds: none, or one by the name of
  // en_US.UTF-8 (the data of C.UTF-8, which every system has, under it).
  const std::filesystem::path none = dir_ / "no-locales", english = dir_ / "locales";
  std::filesystem::create_directories(none);
  std::filesystem::create_directories(english);
  std::filesystem::copy("/usr/lib/locale/C.utf8", english / "en_US.UTF-8", std::filesystem::copy_options::recursive);
  // Started without LANG, as from a desktop that sets none.
  const std::filesystem::path withoutLanguage = dir_ / "host-without-lang";
  writeFile(withoutLanguage, "#!/bin/sh\nunset LANG\nexec '" + HostProcess::defaultProgram().string() + "' \"$@\"\n");
  ::chmod(withoutLanguage.c_str(), 0755);
  const std::pair<std::filesystem::path, std::string> rows[] = {{none, "C.UTF-8"}, {english, "en_US.UTF-8"}};
  for (const auto& [locales, language] : rows) {
    SCOPED_TRACE(language);
    std::map<std::string, std::string> variables = desktop;
    variables["LOCPATH"] = locales.string();
    variables["EDITOR"] = "vi";
    launch(variables, withoutLanguage);
    auto client = connect();
    const Uuid id = createShell(*client);
    const std::map<std::string, std::string> seen = sessionEnvironment(*client, id);
    for (const auto& [name, value] : desktop) {
      EXPECT_EQ(seen.contains(name) ? seen.at(name) : "(absent)", value) << name;
    }
    EXPECT_EQ(seen.contains("LANG") ? seen.at("LANG") : "(absent)", language);
    EXPECT_FALSE(seen.contains("EDITOR")) << "only the chosen variables pass";
    EXPECT_FALSE(seen.contains("LOCPATH"));
    client.reset();
    hosts_.clear();
  }
}

// Fault: a host outlives the desktop session that started it (the user
// logged out and in again), and its new sessions got the old display, bus
// and X authority, and the old login's agent sockets (ssh-add: "Error
// connecting to agent"). A create carries the asking app's desktop and agent
// variables, which the session takes in place of the host's own, and only
// those.
TEST_F(HostProgramTest, ASessionTakesTheDesktopOfTheAppThatStartsIt) {
  launch({{"DISPLAY", ":93"},
          {"WAYLAND_DISPLAY", "wayland-9"},
          {"XAUTHORITY", "/run/user/93/.mutter-Xwaylandauth.OLD"},
          {"XDG_CURRENT_DESKTOP", "GNOME"},
          {"SSH_AUTH_SOCK", "/tmp/ssh-OLD/agent.1"},
          {"SSH_AGENT_PID", "1"},
          {"GPG_AGENT_INFO", "/run/user/93/gnupg/S.gpg-agent:0:1"},
          {"GNOME_KEYRING_CONTROL", "/run/user/93/keyring-OLD"}});
  auto client = connect();
  const std::map<std::string, std::string> asked = {
      {"DISPLAY", ":94"},
      {"XAUTHORITY", "/run/user/93/.mutter-Xwaylandauth.NEW"},
      {"XDG_CURRENT_DESKTOP", "GNOME"},
      {"SSH_AUTH_SOCK", "/run/user/93/keyring/ssh"},
      {"GNOME_KEYRING_CONTROL", "/run/user/93/keyring"},
      {"EDITOR", "vi"},
  };
  const std::map<std::string, std::string> seen = sessionEnvironment(*client, createShell(*client, 120, 40, asked));
  const auto of = [&](const char* name) { return seen.contains(name) ? seen.at(name) : "(absent)"; };
  EXPECT_EQ(of("DISPLAY"), ":94");
  EXPECT_EQ(of("XAUTHORITY"), "/run/user/93/.mutter-Xwaylandauth.NEW");
  EXPECT_EQ(of("XDG_CURRENT_DESKTOP"), "GNOME");
  EXPECT_EQ(of("SSH_AUTH_SOCK"), "/run/user/93/keyring/ssh");
  EXPECT_EQ(of("GNOME_KEYRING_CONTROL"), "/run/user/93/keyring");
  EXPECT_EQ(of("WAYLAND_DISPLAY"), "(absent)") << "the app's desktop has none";
  EXPECT_EQ(of("SSH_AGENT_PID"), "(absent)") << "the old login's agent is not the new one's";
  EXPECT_EQ(of("GPG_AGENT_INFO"), "(absent)") << "the old login's agent is not the new one's";
  EXPECT_EQ(of("EDITOR"), "(absent)") << "only desktop variables pass";
}

TEST_F(HostProgramTest, ResizeIsSeenInTheSession) {
  launch();
  auto client = connect();
  const Uuid id = createShell(*client, 120, 40);
  type(*client, id, "stty size");
  EXPECT_TRUE(client->waitForOutput(id, "40 120\r\n"));
  client->send(ClientMessage::Resize{id, 100, 30});
  type(*client, id, "stty size");
  EXPECT_TRUE(client->waitForOutput(id, "30 100\r\n")) << client->outputOf(id);
}

// Fault: input sent with the `create` that starts its session (in the same
// write, as the app sends a new session's first keys) was dropped without a
// word while the host looked at the session's folder. Input and a resize
// that come before the child runs take effect once it does, in order.
TEST_F(HostProgramTest, MessagesThatComeWithTheCreateTakeEffectOnceTheChildRuns) {
  launch();
  auto client = connect();
  struct Case {
    const char* name;
    std::function<std::vector<ClientMessage>(const Uuid&)> following;
    std::vector<std::string> expected;  // in the session's output, in this order
  };
  const auto input = [](const Uuid& id, const std::string& text) { return ClientMessage::Input{id, toBytes(text)}; };
  const Case cases[] = {
      {"input",
       [&](const Uuid& id) { return std::vector<ClientMessage>{input(id, "echo typ''ed early\r")}; },
       {"typed early"}},
      {"input in pieces",
       [&](const Uuid& id) {
         return std::vector<ClientMessage>{input(id, "ec"), input(id, "ho fir''st\r"), input(id, "echo sec''ond\r")};
       },
       {"first", "second"}},
      {"a resize",
       [&](const Uuid& id) {
         return std::vector<ClientMessage>{ClientMessage::Resize{id, 100, 30}, input(id, "stty size\r")};
       },
       {"30 100\r\n"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const Uuid id = Uuid::random();
    std::vector<ClientMessage> messages = {ClientMessage::Create{id, dir_.path().string(), {}, {}, true, 120, 40}};
    for (ClientMessage& message : row.following(id)) messages.push_back(std::move(message));
    client->sendTogether(messages);
    auto started = client->waitFor(is<HostMessage::Started>);
    ASSERT_TRUE(started);
    ASSERT_TRUE(as<HostMessage::Started>(*started).info.running);
    hosts_.front()->adopt(as<HostMessage::Started>(*started).info.pid);
    EXPECT_TRUE(client->waitForOutput(id, row.expected.back())) << client->outputOf(id);
    const std::string output = client->outputOf(id);
    std::size_t at = 0;
    for (const std::string& text : row.expected) {
      at = output.find(text, at);
      EXPECT_NE(at, std::string::npos) << text << " in order in " << output;
    }
    EXPECT_FALSE(std::any_of(client->seen.begin(), client->seen.end(), is<HostMessage::Error>));
  }
}

// Input for a session that ends before its child runs has nowhere to go: a
// missing folder says so after its notice; a session closed at once starts
// no child at all.
TEST_F(HostProgramTest, InputForASessionThatNeverStartedIsToldLost) {
  launch();
  auto client = connect();
  const Uuid missing = Uuid::random();
  client->sendTogether({ClientMessage::Create{missing, (dir_ / "gone").string(), {}, {}, true, 80, 24},
                        ClientMessage::Input{missing, toBytes("ls\r")}});
  ASSERT_TRUE(client->waitFor(exitedOf(missing)));
  std::vector<std::string> kinds;
  for (const HostMessage& message : client->seen) {
    if (is<HostMessage::Started>(message)) kinds.push_back("started");
    if (is<HostMessage::Output>(message)) kinds.push_back("output");
    if (is<HostMessage::Exited>(message)) kinds.push_back("exited");
    if (is<HostMessage::Error>(message)) {
      kinds.push_back("error");
      EXPECT_EQ(as<HostMessage::Error>(message).text,
                "Input for session " + missing.upper() + " was dropped: its program did not start");
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"started", "output", "error", "exited"}));

  client->seen.clear();
  const Uuid closed = Uuid::random();
  client->sendTogether({ClientMessage::Create{closed, dir_.path().string(), {}, {}, true, 80, 24},
                        ClientMessage::Input{closed, toBytes("echo never\r")}, ClientMessage::Close{closed}});
  ASSERT_TRUE(client->waitFor(exitedOf(closed)));
  // Nothing more comes: the folder check ends within this span, and a child
  // it started would be told as `started`.
  constexpr auto quietSpan = 500ms;
  EXPECT_FALSE(client->waitFor(is<HostMessage::Started>, quietSpan));
  EXPECT_FALSE(std::any_of(client->seen.begin(), client->seen.end(), is<HostMessage::Error>))
      << "the client closed it itself";
}

TEST_F(HostProgramTest, ExitCodeIsReported) {
  launch();
  auto client = connect();
  const Uuid id = createShell(*client);
  type(*client, id, "exit 3");
  auto exited = client->waitFor(is<HostMessage::Exited>);
  ASSERT_TRUE(exited);
  EXPECT_EQ(as<HostMessage::Exited>(*exited).id, id);
  EXPECT_EQ(exitCodeOf(*exited), 3);

  // The ended session stays listed with its code until closed.
  client->send(ClientMessage::Hello{protocolVersion});
  auto hello = client->waitFor(is<HostMessage::Hello>);
  ASSERT_TRUE(hello);
  ASSERT_EQ(as<HostMessage::Hello>(*hello).sessions.size(), 1u);
  const HostSessionInfo info = as<HostMessage::Hello>(*hello).sessions[0];
  EXPECT_FALSE(info.running);
  EXPECT_EQ(info.pid, 0);
  EXPECT_EQ(info.exitCode, 3);
}

// Closing answers at once without a code; what the closed process still
// prints never arrives, not even under the id when it is created again.
TEST_F(HostProgramTest, CloseAnswersExitedWithoutCodeAndDropsLateOutput) {
  launch();
  auto client = connect();
  const Uuid id = createShell(*client);
  type(*client, id, "trap 'echo late-hup' HUP; while :; do echo tick; sleep 0.01; done");
  ASSERT_TRUE(client->waitForOutput(id, "tick"));
  client->send(ClientMessage::Close{id});
  auto exited = client->waitFor(is<HostMessage::Exited>);
  ASSERT_TRUE(exited);
  EXPECT_EQ(as<HostMessage::Exited>(*exited).id, id);
  EXPECT_EQ(exitCodeOf(*exited), std::nullopt);

  const std::size_t before = client->seen.size();
  client->send(ClientMessage::Create{id, dir_.path().string(), {}, {}, true, 80, 24});
  auto started = client->waitFor(is<HostMessage::Started>);
  ASSERT_TRUE(started);
  hosts_.front()->adopt(as<HostMessage::Started>(*started).info.pid);
  const auto laterOutput = [&] {
    std::string text;
    for (std::size_t i = before; i < client->seen.size(); ++i) {
      if (is<HostMessage::Output>(client->seen[i])) text += asText(as<HostMessage::Output>(client->seen[i]).data);
    }
    return text;
  };
  client->waitUntil([&] { return laterOutput().find("$ ") != std::string::npos; });
  // The old shell prints on (it ignores SIGTERM); none of that may arrive.
  while (client->next(800ms)) {
  }
  const std::string later = laterOutput();
  for (std::size_t i = before; i < client->seen.size(); ++i) {
    EXPECT_FALSE(is<HostMessage::Exited>(client->seen[i])) << "no second exited";
  }
  EXPECT_EQ(later.find("tick"), std::string::npos) << later;
  EXPECT_EQ(later.find("late-hup"), std::string::npos) << later;
  EXPECT_NE(later.find("$ "), std::string::npos) << "the new shell's prompt arrives: " << later;
}

// A reconnecting client gets hello, then a replay whose preamble restores
// the modes switched on by output that has left the ring; the old client is
// disconnected.
TEST_F(HostProgramTest, ReconnectReplaysWithModePreambleAndReplacesTheClient) {
  launch();
  auto first = connect();
  const Uuid id = createShell(*first, 100, 30);
  type(*first, id,
       "printf '\\033[?1049h\\033[?1000;2004h\\033[?25l'; head -c 3000000 /dev/zero | tr '\\0' z; echo; echo DO''NE");
  ASSERT_TRUE(first->waitForOutput(id, "DONE\r\n", 30s));
  // The next prompt is the last output; printed after the newcomer connects,
  // it would reach the newcomer ahead of its hello.
  ASSERT_TRUE(first->waitUntil([&] {
    const std::string text = first->outputOf(id);
    return text.find("$ ", text.rfind("DONE\r\n")) != std::string::npos;
  }));

  HostTestClient second(hosts_.front()->socketPath().string());
  second.send(ClientMessage::Hello{protocolVersion});
  auto hello = second.next();
  ASSERT_TRUE(hello);
  ASSERT_TRUE(is<HostMessage::Hello>(*hello));
  ASSERT_EQ(as<HostMessage::Hello>(*hello).sessions.size(), 1u);
  EXPECT_EQ(as<HostMessage::Hello>(*hello).sessions[0].id, id);
  EXPECT_TRUE(as<HostMessage::Hello>(*hello).sessions[0].running);
  EXPECT_EQ(as<HostMessage::Hello>(*hello).protocolVersion, protocolVersion);

  auto replay = second.next();
  ASSERT_TRUE(replay);
  ASSERT_TRUE(is<HostMessage::Replay>(*replay));
  const auto& data = as<HostMessage::Replay>(*replay);
  EXPECT_EQ(data.id, id);
  EXPECT_EQ(data.cols, 100);
  EXPECT_EQ(data.rows, 30);
  const std::string text(asText(data.data));
  const std::string preamble = "\x1b[?1049h\x1b[?1000h\x1b[?2004h\x1b[?25l";
  EXPECT_EQ(text.substr(0, preamble.size()), preamble);
  EXPECT_EQ(text.size(), preamble.size() + 2 * 1024 * 1024);
  EXPECT_NE(text.find("DONE\r\n"), std::string::npos);

  EXPECT_TRUE(first->waitForClose()) << "the newest client wins";
  type(second, id, "echo still here");
  EXPECT_TRUE(second.waitForOutput(id, "still here"));
}

// The host's first message on a connection is its hello: output of a busy
// session waits for the replay, which carries it.
TEST_F(HostProgramTest, NewClientHearsNothingBeforeItSpeaks) {
  launch();
  auto first = connect();
  const Uuid id = createShell(*first);
  type(*first, id, "while :; do echo tick; sleep 0.01; done");
  ASSERT_TRUE(first->waitForOutput(id, "tick\r\n"));

  HostTestClient second(hosts_.front()->socketPath().string());
  EXPECT_TRUE(first->waitForClose());
  EXPECT_FALSE(second.next(300ms)) << "nothing before the client's first message";
  second.send(ClientMessage::Hello{protocolVersion});
  auto hello = second.next();
  ASSERT_TRUE(hello);
  EXPECT_TRUE(is<HostMessage::Hello>(*hello));
  auto replay = second.next();
  ASSERT_TRUE(replay);
  ASSERT_TRUE(is<HostMessage::Replay>(*replay));
  EXPECT_NE(std::string(asText(as<HostMessage::Replay>(*replay).data)).find("tick"), std::string::npos);
  EXPECT_TRUE(second.waitForOutput(id, "tick\r\n")) << "output flows after the greeting";
}

// The lines "n<number>" in `text`, in order; a line cut at the start of a
// ring has lost its "n" and is not counted.
std::vector<long> numberedLines(const std::string& text) {
  std::vector<long> numbers;
  for (size_t at = text.find("\nn"); at != std::string::npos; at = text.find("\nn", at + 1)) {
    const size_t end = text.find("\r", at);
    if (end == std::string::npos) break;
    const std::string digits = text.substr(at + 2, end - at - 2);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
      numbers.push_back(std::stol(digits));
  }
  return numbers;
}

// Replays go out one at a time after a hello, while the sessions keep
// printing: each session's replay still comes before any output of it, and
// the output after it continues it exactly, nothing sent twice or lost.
TEST_F(HostProgramTest, ReplaysComeFirstAndOutputContinuesThemExactly) {
  launch();
  auto first = connect();
  std::vector<Uuid> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(createShell(*first));
    type(*first, ids.back(), "head -c 2500000 /dev/zero | tr '\\0' z; i=0; while :; do i=$((i+1)); echo n$i; done");
  }
  for (const Uuid& id : ids) ASSERT_TRUE(first->waitForOutput(id, "n100\r\n", 30s));
  // Gone before the next client comes, so the host does not spend the
  // replays' time encoding up to its queue's limit for a client that reads
  // no more; the sessions print on, never paused, while the replays go out.
  first.reset();

  HostTestClient second(hosts_.front()->socketPath().string());
  second.send(ClientMessage::Hello{protocolVersion});
  // Lines counted as each message comes, not over everything seen again.
  std::map<Uuid, long> lines;
  ASSERT_TRUE(second.waitFor(
      [&](const HostMessage& message) {
        if (const auto* output = std::get_if<HostMessage::Output>(&message.value))
          lines[output->id] += std::count(output->data.begin(), output->data.end(), '\n');
        return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) { return lines[id] >= 500; });
      },
      30s))
      << "lines after the replays: " << lines[ids[0]] << ", " << lines[ids[1]] << ", " << lines[ids[2]] << " in "
      << second.seen.size() << " messages";
  for (const Uuid& id : ids) {
    std::string text;
    bool replayed = false;
    for (const HostMessage& message : second.seen) {
      if (const auto* replay = std::get_if<HostMessage::Replay>(&message.value); replay && replay->id == id) {
        EXPECT_FALSE(replayed) << "one replay";
        replayed = true;
        text += asText(replay->data);
      } else if (const auto* output = std::get_if<HostMessage::Output>(&message.value); output && output->id == id) {
        EXPECT_TRUE(replayed) << "output before the replay";
        text += asText(output->data);
      }
    }
    const std::vector<long> numbers = numberedLines(text);
    ASSERT_GT(numbers.size(), 500u);
    for (size_t i = 1; i < numbers.size(); ++i) {
      ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "line " << i << " of " << numbers.size();
    }
  }
}

TEST_F(HostProgramTest, CreateForARunningSessionReattaches) {
  launch();
  auto client = connect();
  const Uuid id = createShell(*client, 90, 20);
  client->send(ClientMessage::Create{id, "/", {}, {}, true, 50, 10});
  auto started = client->waitFor(is<HostMessage::Started>);
  ASSERT_TRUE(started);
  EXPECT_TRUE(as<HostMessage::Started>(*started).info.running);
  EXPECT_EQ(as<HostMessage::Started>(*started).info.cwd, dir_.path().string());
  auto replay = client->next();
  ASSERT_TRUE(replay && is<HostMessage::Replay>(*replay));
  EXPECT_EQ(as<HostMessage::Replay>(*replay).cols, 90) << "the requested size is not used";
  EXPECT_NE(std::string(asText(as<HostMessage::Replay>(*replay).data)).find("$ "), std::string::npos);
}

// An ended session keeps its place: listed in every hello, in creation
// order, until a create with its id starts it again in the same place.
TEST_F(HostProgramTest, EndedSessionIsListedAndRestartsInItsPlace) {
  launch();
  auto client = connect();
  const Uuid first = createShell(*client);
  const Uuid second = createShell(*client);
  type(*client, first, "exit 5");
  ASSERT_TRUE(client->waitFor(is<HostMessage::Exited>));

  client->send(ClientMessage::Create{first, dir_.path().string(), {}, {}, true, 80, 24});
  auto started = client->waitFor(is<HostMessage::Started>);
  ASSERT_TRUE(started);
  EXPECT_TRUE(as<HostMessage::Started>(*started).info.running);
  hosts_.front()->adopt(as<HostMessage::Started>(*started).info.pid);

  // Two hellos on one connection are both answered in full.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    client->send(ClientMessage::Hello{protocolVersion});
    auto hello = client->waitFor(is<HostMessage::Hello>);
    ASSERT_TRUE(hello);
    const auto& sessions = as<HostMessage::Hello>(*hello).sessions;
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].id, first);
    EXPECT_EQ(sessions[1].id, second);
    for (const Uuid& id : {first, second}) {
      auto replay = client->waitFor(is<HostMessage::Replay>);
      ASSERT_TRUE(replay);
      EXPECT_EQ(as<HostMessage::Replay>(*replay).id, id);
    }
  }
}

TEST_F(HostProgramTest, StaleSocketFileIsReplaced) {
  writeFile(support() / "host.sock", "left behind");
  HostProcess& host = launch();
  auto client = connect();
  EXPECT_TRUE(std::filesystem::is_socket(host.socketPath()));
  EXPECT_EQ(std::filesystem::status(host.socketPath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Fault: with its socket file removed (or replaced), a host kept its lock
// and its sessions but nobody could reach them any more, and no second host
// could start. The host listens afresh at the path, and a new client finds
// every session with its output.
TEST_F(HostProgramTest, SessionsAreReachedAgainAfterTheSocketFileIsLost) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> spoil;
  };
  const std::vector<Case> cases = {
      {"removed", [](const std::filesystem::path& path) { std::filesystem::remove(path); }},
      {"replaced by a plain file",
       [](const std::filesystem::path& path) {
         std::filesystem::remove(path);
         writeFile(path, "not a socket");
       }},
      {"replaced by a socket nobody serves",
       [](const std::filesystem::path& path) {
         std::filesystem::remove(path);
         UniqueFd stale = FrameConnection::listen(path.string());
       }},
  };
  HostProcess& host = launch();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const Uuid id = [&] {
      auto first = connect();
      const Uuid made = createShell(*first);
      type(*first, made, "echo kept-$((6*7))");
      EXPECT_TRUE(first->waitForOutput(made, "kept-42"));
      return made;
    }();
    row.spoil(host.socketPath());
    // The kernel's table keeps the old socket's name after the unlink, so
    // connecting is the only test of listening again.
    std::unique_ptr<HostTestClient> reached;
    waitUntil(
        [&] {
          try {
            reached = std::make_unique<HostTestClient>(host.socketPath().string());
          } catch (const std::runtime_error&) {
          }
          return reached != nullptr;
        },
        5s);
    ASSERT_TRUE(reached) << "the host listens again";
    HostTestClient& second = *reached;
    second.send(ClientMessage::Hello{protocolVersion});
    auto hello = second.waitFor(is<HostMessage::Hello>);
    ASSERT_TRUE(hello);
    const auto& sessions = as<HostMessage::Hello>(*hello).sessions;
    ASSERT_TRUE(std::any_of(sessions.begin(), sessions.end(),
                            [&](const HostSessionInfo& info) { return info.id == id && info.running; }));
    auto replay = second.waitFor([&](const HostMessage& message) {
      return is<HostMessage::Replay>(message) && as<HostMessage::Replay>(message).id == id;
    });
    ASSERT_TRUE(replay);
    EXPECT_NE(std::string(asText(as<HostMessage::Replay>(*replay).data)).find("kept-42"), std::string::npos);
    type(second, id, "echo still-$((6*8))");
    EXPECT_TRUE(second.waitForOutput(id, "still-48")) << "the session still takes input";
    EXPECT_TRUE(std::filesystem::is_socket(host.socketPath()));
  }
  EXPECT_FALSE(host.exited());
}

// Fault: the support folder deleted while the host ran a session took its
// lock file for good. An app connecting while the host was held stopped
// found no socket and no lock and started a second host; the two took the
// socket from each other in turn. Now the app's connect starts no host while
// the stopped one still listens, and the host makes its lock file again,
// locked, before it listens again: one host, its session reached.
TEST_F(HostProgramTest, ADeletedFolderUnderAStoppedHostStartsNoSecondHost) {
  HostProcess& host = launch();
  const Uuid id = [&] {
    auto first = connect();
    return createShell(*first);
  }();
  // A host the app starts finds the same support folder, as the app's would.
  const std::filesystem::path program = programWithEnvironment(home() / "host", HostProcess::defaultProgram(),
                                                               {{"VIZARIZE_VOVORUD_EZU", support().string()}});
  std::filesystem::remove_all(support());
  ASSERT_EQ(::kill(host.pid(), SIGSTOP), 0);
  std::thread resume([&] {
    // Stopped as long as a busy host was in the report: far longer than a
    // connect that does not wait on the host takes.
    constexpr auto aBusyHostsPause = 3s;
    std::this_thread::sleep_for(aBusyHostsPause);
    ::kill(host.pid(), SIGCONT);
  });
  const std::set<pid_t> before = childrenOfThisProcess();
  auto app = HostClient::create(host.socketPath().string(), program);
  try {
    app->connect();
  } catch (const FrameError&) {
    // Given up before the host answered: what matters is what it started.
  }
  resume.join();
  std::set<pid_t> started = childrenOfThisProcess();
  for (pid_t pid : before) started.erase(pid);
  for (pid_t pid : started) ::kill(pid, SIGKILL);
  EXPECT_TRUE(started.empty()) << "the app started a second host";

  // Once the socket is back, so is the lock file, held.
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(host.socketPath()); }, 30s));
  EXPECT_TRUE(lockedElsewhere(support() / "host.sock.lock")) << "the lock came back before the socket";
  HostTestClient again(host.socketPath().string());
  again.send(ClientMessage::Hello{protocolVersion});
  auto hello = again.waitFor(is<HostMessage::Hello>);
  ASSERT_TRUE(hello);
  const auto& sessions = as<HostMessage::Hello>(*hello).sessions;
  EXPECT_TRUE(std::any_of(sessions.begin(), sessions.end(),
                          [&](const HostSessionInfo& info) { return info.id == id && info.running; }));
  EXPECT_FALSE(host.exited());
}

TEST_F(HostProgramTest, MissingFolderGivesItsNotice) {
  launch();
  auto client = connect();
  const Uuid id = Uuid::random();
  const std::string folder = (dir_ / "gone").string();
  client->send(ClientMessage::Create{id, folder, {}, {}, true, 80, 24});
  auto started = client->next();
  ASSERT_TRUE(started && is<HostMessage::Started>(*started));
  EXPECT_EQ(as<HostMessage::Started>(*started).info,
            (HostSessionInfo{.id = id, .pid = 0, .cwd = folder, .running = false, .exitCode = std::nullopt}));
  auto output = client->next();
  ASSERT_TRUE(output && is<HostMessage::Output>(*output));
  EXPECT_EQ(std::string(asText(as<HostMessage::Output>(*output).data)),
            "parlowen: folder not found: " + folder + "\r\n");
  auto exited = client->next();
  ASSERT_TRUE(exited && is<HostMessage::Exited>(*exited));
  EXPECT_EQ(exitCodeOf(*exited), std::nullopt);
}

// Fault: a session whose child could not become its program (an argument
// past the kernel's 128 KiB for one, under the host's own 1 MiB check) ended
// with status 127 and an empty terminal. It says why there now, as a folder
// that is no folder does.
TEST_F(HostProgramTest, ASessionThatNeverStartsSaysWhyInItsTerminal) {
  launch();
  auto client = connect();
  writeFile(dir_ / "file", "x");
  struct Case {
    const char* name;
    std::string folder;
    std::vector<std::string> args;
    std::string notice;  // the end of the notice line
    std::optional<std::int32_t> exitCode;
  };
  const Case cases[] = {
      {"a file for a folder", (dir_ / "file").string(), {}, "not a folder: " + (dir_ / "file").string(), std::nullopt},
      {"an argument over the kernel's limit",
       dir_.path().string(),
       {std::string(200 * 1024, 'x')},
       ": one of its arguments is 201 KiB, more than the 128 KiB the system takes for one",
       127},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const Uuid id = Uuid::random();
    client->send(ClientMessage::Create{id, row.folder, row.args, {}, false, 80, 24});
    const auto exited = client->waitFor(exitedOf(id));
    ASSERT_TRUE(exited);
    EXPECT_EQ(exitCodeOf(*exited), row.exitCode);
    const std::string output = client->outputOf(id);
    EXPECT_TRUE(output.starts_with("parlowen: ")) << output;
    EXPECT_TRUE(output.ends_with(row.notice + "\r\n")) << output;
  }
}

// The agent CLI not installed: the session ends with the shell's status for
// a missing command and a notice that says where it was looked for and where
// it comes from, not the shell's terse "exec: claude: not found".
TEST_F(HostProgramTest, AnAgentNotOnTheLoginShellsPathIsToldWhereItWasLookedFor) {
  const std::filesystem::path bare = dir_ / "bare";
  std::filesystem::create_directories(bare);
  writeFile(home() / ".bash_profile", "PS1='$ '\nunset PROMPT_COMMAND\nPATH='" + bare.string() + "'\n");
  writeFile(home() / ".profile", "PATH='" + bare.string() + "'\n");
  launch();
  auto client = connect();
  const Uuid id = Uuid::random();
  client->send(ClientMessage::Create{id, dir_.path().string(), {"--session-id", id.lower()}, {}, false, 200, 40});
  const auto exited = client->waitFor(exitedOf(id));
  ASSERT_TRUE(exited);
  EXPECT_EQ(exitCodeOf(*exited), 127);
  const std::string output = client->outputOf(id);
  EXPECT_NE(output.find("parlowen: The claude command was not found. Your login shell looked for it in PATH=" +
                        bare.string() + "\r\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("parlowen: Claude Code installs with: " + installCommand), std::string::npos) << output;
  EXPECT_EQ(output.find("exec:"), std::string::npos) << output;
}

TEST_F(HostProgramTest, UnreadableMessageIsAnsweredAndTheConnectionStays) {
  launch();
  auto client = connect();
  client->sendFrame(toBytes("{\"nonsense\":{}}"));
  auto error = client->next();
  ASSERT_TRUE(error && is<HostMessage::Error>(*error));
  EXPECT_EQ(as<HostMessage::Error>(*error).text, "Unreadable message");
  client->send(ClientMessage::Hello{protocolVersion});
  auto hello = client->next();
  ASSERT_TRUE(hello && is<HostMessage::Hello>(*hello));
  EXPECT_TRUE(as<HostMessage::Hello>(*hello).sessions.empty());
  EXPECT_FALSE(client->next(200ms)) << "no replay without sessions";
}

TEST_F(HostProgramTest, ShutdownRemovesTheSocketKeepsTheLockAndHangsUpSessions) {
  HostProcess& host = launch();
  auto client = connect();
  createShell(*client);
  const pid_t sessionPid = lastPid_;
  ASSERT_GT(sessionPid, 0);
  EXPECT_EQ(std::filesystem::status(host.socketPath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  client->send(ClientMessage::Shutdown{});
  EXPECT_EQ(host.waitForExit(), 0);
  EXPECT_TRUE(client->waitForClose());
  EXPECT_FALSE(std::filesystem::exists(host.socketPath()));
  EXPECT_TRUE(std::filesystem::exists(support() / "host.sock.lock"));
  EXPECT_EQ((std::filesystem::status(support()).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_all);
  EXPECT_TRUE(waitUntil([&] { return !processExists(sessionPid); }, 5s)) << "SIGHUP ends the login shell";
}

// A test that dies before its destructors run takes its host along, so the
// host cannot keep a session running for ever, and leaves no file behind.
TEST_F(HostProgramTest, HostEndsWithTheTestProcessThatStartedIt) {
  int channel[2];
  ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
  UniqueFd readEnd(channel[0]);
  TempDir temporary;
  const pid_t test = fork();
  if (test == 0) {
    // Forked: this process is the only thread here.
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    HostProcess host(support(), {{"HOME", home()}});
    const pid_t hostPid = host.waitUntilListening() ? host.pid() : 0;
    [[maybe_unused]] const auto written = ::write(channel[1], &hostPid, sizeof hostPid);
    _exit(0);
  }
  ::close(channel[1]);
  pid_t hostPid = 0;
  ASSERT_EQ(::read(readEnd.get(), &hostPid, sizeof hostPid), static_cast<ssize_t>(sizeof hostPid));
  waitpid(test, nullptr, 0);
  ASSERT_GT(hostPid, 0);
  EXPECT_TRUE(waitUntil([&] { return !processExists(hostPid); }, 10s));
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << "the test process's files in the temporary folder";
}

}  // namespace
