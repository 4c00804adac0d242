// Memory and idle processor use of build/bin/Parlowen with live sessions.
// A store in this program starts 20 agent stand-in sessions in the real
// parlowen-host and has each print the same 2 MiB of agent-like output, then
// lets go of the host; the app, started on that support folder, links to the
// host and takes the sessions with their replays. Measured once it has
// settled: its proportional set size against the app with no sessions, per
// session, beside the same for bare VTE widgets fed the same bytes (this
// program started again with --bare-terminals); then the app's processor
// time over 30 s of idling. Needs a display and a D-Bus session of its own:
//   tests/support/gui-run build/bench/app_memory [sessions [idle seconds]]
#include "AppBenchSupport.h"
#include "StoreBenchSupport.h"

#include "Model/ReleaseNotes.h"
#include "StoreProbe.h"
#include "base/Json.h"

#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <cstring>

namespace {

using AppBench::Timer;
constexpr std::size_t outputSize = 2 * 1024 * 1024;

// Output shaped like the agent's: styled text, tool lines, boxes, diffs.
std::string agentLikeOutput() {
  const std::vector<std::string> lines{
      "\x1b[38;5;174m⏺\x1b[0m I'll look at the failing test first, then fix the parser.\r\n",
      "\x1b[2m  ⎿  Read src/parser.cpp (212 lines)\x1b[0m\r\n",
      "\x1b[1;32m+\x1b[0m    if (state_ == State::escape && byte == '[') return startSequence();\r\n",
      "\x1b[1;31m-\x1b[0m    if (byte == '[') startSequence();\r\n",
      "╭────────────────────────────────────────────────────────────────────────╮\r\n",
      "│ \x1b[1m>\x1b[0m add a test for the split sequence                                    │\r\n",
      "╰────────────────────────────────────────────────────────────────────────╯\r\n",
      std::string(150, 'x') + " a long line that wraps at 120 columns\r\n",
  };
  std::string text;
  for (std::size_t i = 0; text.size() < outputSize; ++i) text += lines[i % lines.size()];
  text.resize(outputSize);
  return text;
}

// ---- Bare terminals ---------------------------------------------------------------

/// A window with the first of `count` VTE widgets in it (the others exist
/// off screen, as the app's unselected sessions do), each fed `file`.
int runBareTerminals(int count, const std::string& file) {
  auto app = Gtk::Application::create("dev.parlowen.BareTerminalsBench", Gio::Application::Flags::NON_UNIQUE);
  std::unique_ptr<Gtk::Window> window;
  std::vector<GtkWidget*> terminals;
  std::string bytes;
  app->signal_activate().connect([&] {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(1180, 760);
    for (int i = 0; i < count; ++i) {
      GtkWidget* terminal = vte_terminal_new();
      g_object_ref_sink(terminal);
      vte_terminal_set_size(VTE_TERMINAL(terminal), 120, 40);
      terminals.push_back(terminal);
    }
    if (!terminals.empty()) window->set_child(*Glib::wrap(terminals.front()));
    app->add_window(*window);
    window->present();
    for (GtkWidget* terminal : terminals) {
      for (std::size_t at = 0; at < bytes.size(); at += 64 * 1024) {
        vte_terminal_feed(VTE_TERMINAL(terminal), bytes.data() + at,
                          static_cast<gssize>(std::min<std::size_t>(64 * 1024, bytes.size() - at)));
      }
    }
  });
  const int status = app->run();
  for (GtkWidget* terminal : terminals) g_object_unref(terminal);
  return status;
}

// ---- Sessions in the host ---------------------------------------------------------

void saveDefaults(const AppBench::RunFolders& run) {
  Json::Value defaults = Json::Value::object();
  defaults["seenVersion"] = ReleaseNotes::current();
  std::ofstream(run.defaultsFile()) << defaults.dump();
}

/// Starts `count` stand-in sessions in a host on the run's support folder,
/// each printing `file`, and saves them as the app's state.
bool startSessions(const AppBench::RunFolders& run, int count, const std::filesystem::path& file) {
  // The host this store launches inherits these, and so do its sessions.
  ::setenv("HOME", run.home().c_str(), 1);
  ::setenv("VIZARIZE_VOVORUD_EZU", run.support().c_str(), 1);
  auto terminals = std::make_shared<StoreBench::CountingTerminals>();
  auto clock = std::make_shared<MainLoopClock>();
  StoreContext context{Defaults::load(run.scratch / "bench-defaults.json", clock),
                       std::make_shared<StoreBench::SilentUser>(),
                       terminals,
                       clock,
                       run.stateFile(),
                       {}};
  context.socketPath = (run.support() / "host.sock").string();
  context.hostExecutable = std::filesystem::path(PARLOWEN_BIN_DIR) / "parlowen-host";
  context.supportDir = run.support();
  context.usageFeed = run.support() / "statusline-feed.sh";
  context.rateLimitsFile = run.support() / "rate-limits.json";
  context.agentSessionsDir = run.home() / ".claude" / "sessions";
  context.claudeSettings = run.home() / ".claude" / "settings.json";
  context.claudeProjectsDir = run.home() / ".claude" / "projects";
  auto store = SessionStore::create(std::move(context));
  store->loadState();
  const std::filesystem::path project = run.scratch / "project";
  std::filesystem::create_directories(project);
  StoreProbe::write(store->repos).set({Repo{project.string(), "project", 0}});
  store->linkToHost();
  if (!StoreBench::runUntil([&] { return store->hostLink().version().has_value(); })) return false;
  for (int i = 0; i < count; ++i) store->newSession(project.string(), std::nullopt, false);
  if (!StoreBench::runUntil([&] {
        return std::all_of(store->sessions->begin(), store->sessions->end(),
                           [&](const SessionRecord& record) { return store->runningInHost(record.id); }) &&
               static_cast<int>(store->sessions->size()) == count;
      })) {
    return false;
  }
  // Each stand-in has printed its banner: it reads its input now.
  StoreBench::runUntil([&] {
    return std::all_of(terminals->made.begin(), terminals->made.end(),
                       [](const auto& terminal) { return terminal->bytes > 0; });
  });
  const std::string command = "/cat " + file.string() + "\r";
  for (const SessionRecord& record : *store->sessions) {
    StoreProbe::send(*store, ClientMessage::Input{record.id, Bytes(command.begin(), command.end())});
  }
  const bool printed = StoreBench::runUntil([&] {
    return std::all_of(terminals->made.begin(), terminals->made.end(),
                       [](const auto& terminal) { return terminal->bytes >= outputSize; });
  });
  store->save();
  store.reset();
  // The link closes on the main context; nothing may be pending to block on.
  const auto until = Timer::now() + std::chrono::seconds(1);
  while (Timer::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return printed;
}

struct Settled {
  double pssKiB = 0;
  pid_t pid = -1;
};

/// Starts `argv` (the app when empty) on the run and waits until it is quiet.
Settled startAndSettle(const AppBench::RunFolders& run, const std::vector<std::string>& argv = {}) {
  Settled settled;
  settled.pid = AppBench::startApp(run, argv);
  AppBench::waitUntilQuiet(settled.pid, std::chrono::seconds(4));
  settled.pssKiB = AppBench::pssKiB(settled.pid);
  return settled;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::strcmp(argv[1], "--bare-terminals") == 0) {
    const int count = std::atoi(argv[2]);
    return runBareTerminals(count, argv[3]);
  }
  const int sessions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  BenchSupport::ScratchFolder files;
  const std::filesystem::path output = files.path() / "output.txt";
  std::ofstream(output, std::ios::binary) << agentLikeOutput();

  // The app alone.
  BenchSupport::ScratchFolder emptyScratch;
  AppBench::RunFolders empty{emptyScratch.path()};
  empty.make();
  saveDefaults(empty);
  std::fprintf(stderr, "the app alone\n");
  const Settled alone = startAndSettle(empty);
  empty.endProcesses();

  // The app with live sessions.
  BenchSupport::ScratchFolder liveScratch;
  AppBench::RunFolders live{liveScratch.path()};
  live.make();
  saveDefaults(live);
  std::fprintf(stderr, "starting %d sessions\n", sessions);
  if (!startSessions(live, sessions, output)) {
    std::fprintf(stderr, "the sessions did not start or print\n");
    live.endProcesses();
    return 1;
  }
  std::fprintf(stderr, "the app with the sessions\n");
  const Settled busy = startAndSettle(live);
  const long before = AppBench::cpuTicks(busy.pid);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double idleShare = static_cast<double>(AppBench::cpuTicks(busy.pid) - before) /
                           (static_cast<double>(idleSeconds) * static_cast<double>(::sysconf(_SC_CLK_TCK)));
  live.endProcesses();

  std::fprintf(stderr, "bare terminals\n");
  // Bare VTE widgets fed the same bytes.
  BenchSupport::ScratchFolder bareScratch;
  AppBench::RunFolders bare{bareScratch.path()};
  bare.make();
  const Settled bareNone = startAndSettle(bare, {self, "--bare-terminals", "0", output.string()});
  bare.endProcesses();
  const Settled bareAll = startAndSettle(bare, {self, "--bare-terminals", std::to_string(sessions), output.string()});
  bare.endProcesses();

  const double appPerSession = (busy.pssKiB - alone.pssKiB) / sessions / 1024;
  const double barePerWidget = (bareAll.pssKiB - bareNone.pssKiB) / sessions / 1024;
  std::printf("%d live sessions, each printed %zu bytes; proportional set size once settled\n", sessions, outputSize);
  std::printf("| | none | %d | per session |\n| --- | --- | --- | --- |\n", sessions);
  std::printf("| Parlowen | %.1f MiB | %.1f MiB | %.2f MiB |\n", alone.pssKiB / 1024, busy.pssKiB / 1024,
              appPerSession);
  std::printf("| bare VTE widgets fed the same bytes | %.1f MiB | %.1f MiB | %.2f MiB |\n", bareNone.pssKiB / 1024,
              bareAll.pssKiB / 1024, barePerWidget);
  std::printf("| per session, Parlowen / bare | | | %.2f |\n", appPerSession / barePerWidget);
  std::printf("idle processor use with %d sessions over %d s: %.2f%% of a core\n", sessions, idleSeconds,
              idleShare * 100);
  return 0;
}
