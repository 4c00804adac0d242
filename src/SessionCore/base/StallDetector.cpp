#include "base/StallDetector.h"

#include "base/UniqueFd.h"

#include <glib.h>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <optional>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct SchedulerTimes {
  std::chrono::nanoseconds running{0};
  std::chrono::nanoseconds waiting{0};
};

struct Note {
  std::string what;
  std::optional<milliseconds> took;
};

// Set once by install(), then touched only on the watched thread.
struct Watch {
  GThread* thread = nullptr;
  GPollFunc poll = nullptr;
  StallDetector::Limits limits;
  bool inTurn = false;
  bool windowsGone = false;
  Clock::time_point turnStart;
  SchedulerTimes atStart;
  // The frame being drawn, if any; the time blocked in drawing so far, and
  // the time new windows' first frames ran.
  struct Drawing {
    Clock::time_point start;
    SchedulerTimes atStart;
    StallDetector::Frame frame;
  };
  std::optional<Drawing> drawing;
  std::chrono::nanoseconds blockedDrawing{0};
  std::chrono::nanoseconds firstFramesRan{0};
  std::vector<Note> notes;
  // The watched thread's scheduler figures (/proc/thread-self/schedstat).
  UniqueFd schedstat;
};

Watch& watch() {
  static Watch state;
  return state;
}

bool onWatchedThread() { return watch().thread != nullptr && g_thread_self() == watch().thread; }

// How long the watched thread has run on a processor so far, and how long it
// has waited for one, runnable but not running. On a busy machine a turn's
// time is partly that wait, which no code of the turn causes; a turn blocked
// in a system call (a stalled mount, a full socket queue) is not waiting for
// a processor.
SchedulerTimes schedulerTimes() {
  const int fd = watch().schedstat.get();
  if (fd < 0) return {};
  char text[96];
  const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
  if (length <= 0) return {};
  text[length] = '\0';
  unsigned long long running = 0, waiting = 0;
  if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return {};
  return {std::chrono::nanoseconds(running), std::chrono::nanoseconds(waiting)};
}

void endDrawing() {
  Watch& state = watch();
  if (!state.drawing) return;
  const SchedulerTimes now = schedulerTimes();
  const auto blocked = (Clock::now() - state.drawing->start) - (now.running - state.drawing->atStart.running) -
                       (now.waiting - state.drawing->atStart.waiting);
  state.blockedDrawing += std::max(blocked, Clock::duration(0));
  if (state.drawing->frame == StallDetector::Frame::first) {
    const auto ran = now.running - state.drawing->atStart.running;
    state.firstFramesRan += ran;
    state.notes.push_back({"a new window's first frame", std::chrono::duration_cast<milliseconds>(ran)});
  }
  state.drawing.reset();
}

std::string described(const std::vector<Note>& notes) {
  if (notes.empty()) return "nothing noted (an unnamed source)";
  std::string text;
  for (const Note& note : notes) {
    if (!text.empty()) text += ", ";
    text += note.what;
    if (note.took) text += " (" + std::to_string(note.took->count()) + " ms)";
  }
  return text;
}

void endTurn() {
  Watch& state = watch();
  if (!state.inTurn) return;
  endDrawing();
  state.inTurn = false;
  if (state.windowsGone) {
    state.notes.clear();
    return;
  }
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - state.turnStart);
  const StallDetector::Limits& limits = state.limits;
  if (took > limits.told) {
    const SchedulerTimes now = schedulerTimes();
    const auto queued = std::chrono::duration_cast<milliseconds>(now.waiting - state.atStart.waiting);
    const auto ran = std::chrono::duration_cast<milliseconds>(now.running - state.atStart.running);
    const auto drawingBlocked = std::chrono::duration_cast<milliseconds>(state.blockedDrawing);
    const auto firstFrames = std::chrono::duration_cast<milliseconds>(state.firstFramesRan);
    // A new window's first frames are judged on their own; the rest of the
    // turn, whatever else ran in it, by the turn's limits.
    const auto own = took - queued - drawingBlocked - firstFrames;
    if (own > limits.told || firstFrames > limits.told) {
      const bool warned = own > limits.warned || firstFrames > limits.newWindow;
      g_log(G_LOG_DOMAIN, warned ? G_LOG_LEVEL_WARNING : G_LOG_LEVEL_MESSAGE,
            "The main loop was held for %lld ms in one turn (%lld ms of it waiting for a processor, %lld ms running, "
            "%lld ms of that drawing new windows' first frames, %lld ms waiting on the display server, the rest "
            "blocked), running: %s",
            static_cast<long long>(took.count()), static_cast<long long>(queued.count()),
            static_cast<long long>(ran.count()), static_cast<long long>(firstFrames.count()),
            static_cast<long long>(drawingBlocked.count()), described(state.notes).c_str());
    }
  }
  state.notes.clear();
}

void beginTurn() {
  Watch& state = watch();
  state.inTurn = true;
  state.turnStart = Clock::now();
  state.atStart = schedulerTimes();
  state.drawing.reset();
  state.blockedDrawing = std::chrono::nanoseconds(0);
  state.firstFramesRan = std::chrono::nanoseconds(0);
  state.notes.clear();
}

// The turn starts when the poll hands back what is ready...
gint watchedPoll(GPollFD* fds, guint count, gint timeout) {
  const bool watched = onWatchedThread();
  if (watched) endTurn();
  const gint ready = watch().poll(fds, count, timeout);
  if (watched) beginTurn();
  return ready;
}

// ...and ends when the next iteration starts preparing: this source comes
// first, as none has a higher priority, so what the program does between
// iterations is left out.
gboolean markTurnEnd(GSource*, gint* timeout) {
  *timeout = -1;
  if (onWatchedThread()) endTurn();
  return FALSE;
}

gboolean neverReady(GSource*) { return FALSE; }

gboolean neverDispatched(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

GSourceFuncs turnMarkerFuncs = {markTurnEnd, neverReady, neverDispatched, nullptr, nullptr, nullptr};

// Sets `limit` to the whole number of milliseconds in `variable`, if any;
// anything else there is a mistake to tell of.
void setFromEnvironment(const char* variable, milliseconds& limit) {
  const char* text = g_getenv(variable);
  if (text == nullptr) return;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value <= 0) {
    g_warning("%s is not a number of milliseconds: \"%s\"", variable, text);
    return;
  }
  limit = milliseconds(value);
}

// Where the calling thread is, one frame a line, the names demangled where
// the program exports them.
std::string backtraceText() {
  void* frames[48];
  const int count = ::backtrace(frames, 48);
  char** symbols = ::backtrace_symbols(frames, count);
  if (symbols == nullptr) return {};
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = symbols[i];
    const std::size_t open = line.find('(');
    const std::size_t plus = line.find('+', open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      int status = -1;
      char* name = abi::__cxa_demangle(line.substr(open + 1, plus - open - 1).c_str(), nullptr, nullptr, &status);
      if (status == 0) line = line.substr(0, open + 1) + name + line.substr(plus);
      std::free(name);
    }
    text += "\n  " + line;
  }
  std::free(symbols);
  return text;
}

void push(Note note) {
  Watch& state = watch();
  if (!state.inTurn || !onWatchedThread()) return;
  state.notes.push_back(std::move(note));
}

}  // namespace

namespace StallDetector {

Limits limitsFromEnvironment() {
  Limits limits{.warned = failingLimit};
  setFromEnvironment("PARLOWEN_STALL_TOLD_MS", limits.told);
  setFromEnvironment("PARLOWEN_STALL_WARNED_MS", limits.warned);
  setFromEnvironment("PARLOWEN_STALL_NEW_WINDOW_MS", limits.newWindow);
  return limits;
}

void install(Limits limits) {
  Watch& state = watch();
  limits.warned = std::max(limits.told, limits.warned);
  state.limits = limits;
  if (state.thread != nullptr) return;
  state.thread = g_thread_self();
  state.schedstat = UniqueFd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC));
  GMainContext* context = g_main_context_default();
  state.poll = g_main_context_get_poll_func(context);
  g_main_context_set_poll_func(context, watchedPoll);
  GSource* marker = g_source_new(&turnMarkerFuncs, sizeof(GSource));
  g_source_set_priority(marker, G_MININT);
  g_source_set_name(marker, "StallDetector turn marker");
  g_source_attach(marker, context);
  g_source_unref(marker);
}

bool installed() { return watch().thread != nullptr; }

void windowsGone() { watch().windowsGone = true; }

void drawingBegan(Frame frame) {
  Watch& state = watch();
  if (!onWatchedThread() || !state.inTurn) return;
  endDrawing();
  state.drawing = Watch::Drawing{Clock::now(), schedulerTimes(), frame};
}

void drawingEnded() {
  if (onWatchedThread()) endDrawing();
}

void iterationEnded() {
  if (onWatchedThread()) endTurn();
}

void blockingCall(const char* call) {
  const Watch& state = watch();
  if (!state.inTurn || state.windowsGone || !onWatchedThread()) return;
  g_warning("%s on the main thread, in a main-loop turn running: %s; called from:%s", call,
            described(state.notes).c_str(), backtraceText().c_str());
}

void note(const char* what) {
  if (installed()) push({what, std::nullopt});
}

void note(std::string what) {
  if (installed()) push({std::move(what), std::nullopt});
}

Timed::Timed(const char* what) : what_(what), start_(Clock::now()) {
  if (!installed() || !onWatchedThread()) return;
  // Work of ours begins: whatever frame was drawn is done.
  endDrawing();
  waitedAtStart_ = schedulerTimes().waiting;
}

Timed::~Timed() {
  if (!installed() || !onWatchedThread()) return;
  // A nested loop ran in between: its turns were measured on their own.
  if (start_ < watch().turnStart) {
    push({what_, std::nullopt});
    return;
  }
  const auto waited = schedulerTimes().waiting - waitedAtStart_;
  push({what_, std::chrono::duration_cast<milliseconds>(Clock::now() - start_ - waited)});
}

}  // namespace StallDetector
