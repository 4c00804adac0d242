#include "base/StallDetector.h"

#include "base/UniqueFd.h"

#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Note {
  std::string what;
  std::optional<milliseconds> took;
};

// Set once by install(), then touched only on the watched thread.
struct Watch {
  GThread* thread = nullptr;
  GPollFunc poll = nullptr;
  milliseconds limit{StallDetector::defaultLimit};
  bool inTurn = false;
  Clock::time_point turnStart;
  std::chrono::nanoseconds queuedAtStart{0};
  std::vector<Note> notes;
  // The watched thread's scheduler figures (/proc/thread-self/schedstat).
  UniqueFd schedstat;
};

Watch& watch() {
  static Watch state;
  return state;
}

bool onWatchedThread() { return watch().thread != nullptr && g_thread_self() == watch().thread; }

// How long the watched thread has waited for a processor so far, runnable
// but not running. On a busy machine a turn's time is partly that wait,
// which no code of the turn causes; a turn blocked in a system call (a
// stalled mount, a full socket queue) is not waiting for a processor.
std::chrono::nanoseconds queuedSoFar() {
  const int fd = watch().schedstat.get();
  if (fd < 0) return std::chrono::nanoseconds(0);
  char text[96];
  const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
  if (length <= 0) return std::chrono::nanoseconds(0);
  text[length] = '\0';
  unsigned long long running = 0, waiting = 0;
  if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(waiting);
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
  state.inTurn = false;
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - state.turnStart);
  if (took > state.limit) {
    const auto queued = std::chrono::duration_cast<milliseconds>(queuedSoFar() - state.queuedAtStart);
    if (took - queued > state.limit) {
      g_warning("The main loop was held for %lld ms in one turn (%lld ms of it waiting for a processor), running: %s",
                static_cast<long long>(took.count()), static_cast<long long>(queued.count()),
                described(state.notes).c_str());
    }
  }
  state.notes.clear();
}

void beginTurn() {
  Watch& state = watch();
  state.inTurn = true;
  state.turnStart = Clock::now();
  state.queuedAtStart = queuedSoFar();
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

void push(Note note) {
  Watch& state = watch();
  if (!state.inTurn || !onWatchedThread()) return;
  state.notes.push_back(std::move(note));
}

}  // namespace

namespace StallDetector {

void install(milliseconds limit) {
  Watch& state = watch();
  state.limit = limit;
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

void iterationEnded() {
  if (onWatchedThread()) endTurn();
}

void note(const char* what) {
  if (installed()) push({what, std::nullopt});
}

void note(std::string what) {
  if (installed()) push({std::move(what), std::nullopt});
}

Timed::Timed(const char* what) : what_(what), start_(Clock::now()) {}

Timed::~Timed() {
  if (!installed() || !onWatchedThread()) return;
  // A nested loop ran in between: its turns were measured on their own.
  if (start_ < watch().turnStart) {
    push({what_, std::nullopt});
    return;
  }
  push({what_, std::chrono::duration_cast<milliseconds>(Clock::now() - start_)});
}

}  // namespace StallDetector
