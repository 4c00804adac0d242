#pragma once
// Watches the turns of the default main loop on the thread that runs it (the
// app's main thread) and warns of each that keeps the loop from answering for
// longer than a limit: the window cannot draw or take input meanwhile. A turn
// is the checking and dispatching of the sources that were ready after one
// poll; the time a program spends between its own loop iterations (a test's
// body) is not part of any turn, and a nested loop (a modal question) ends
// the turn that ran it and starts turns of its own.
//
// A turn counts by the time it held the thread less the time the thread
// waited for a processor meanwhile: a busy machine slows every turn alike,
// and only what the turn itself did (ran, or waited on in a system call) is
// its fault. While a frame is drawn (drawingBegan to drawingEnded) the time
// blocked does not count either: the only waits there are for the display
// server's answers, whose length is the server's own work, and on a loaded
// machine (a test's Xvfb drawing in software) its wait for a processor; the
// views' own work in a frame (measuring, laying out, drawing) still counts.
// The warning (g_warning, so the GUI tests fail on it) names what ran in the
// turn: the notes of the turn, each with its time where known. Our own
// sources note their names (postTask, through which WorkerThreads' results
// come back, and MainLoopSources); the views note the input events, actions
// and frame phases GTK dispatches (GtkStallNotes).
//
// Owner: none; install() once per process, on the thread that runs the
// default main context. The GUI test harness always turns it on; the app's
// program where the build option PARLOWEN_STALL_DETECTOR is set (debug builds
// and builds with the tests), and then in a release build (NDEBUG) only when
// the run asks with PARLOWEN_STALL_DETECTOR=1, as the tests do: a user's app
// writes nothing of it.

#include <chrono>
#include <string>

namespace StallDetector {

/// The longest turn that passes untold.
constexpr std::chrono::milliseconds defaultLimit{250};

/// The longest turn the app's program and the GUI tests let pass without a
/// warning, which fails the tests; the turns between defaultLimit and this
/// are told as messages. The widget and app tests, run two at a time on a
/// machine running about twice the work it has processors for, take up to
/// 160 ms of the main thread's own time in a turn (opening the release
/// notes), besides new windows' first frames (judged apart); the limit
/// leaves room for a machine loaded several times more.
constexpr std::chrono::milliseconds failingLimit{1000};

/// The longest a new window's first frames may take. They are GTK's own
/// one-off work for the window (its style, its fonts, its first layout),
/// several hundred milliseconds of processor time on a machine running many
/// widget tests at once, which no handler of ours can shorten; they are
/// judged apart from the rest of their turn, against this limit.
constexpr std::chrono::milliseconds newWindowLimit{2000};

/// How many frames of a window are its first ones: the one that lays it out
/// at the size asked for and the one at the size it was given.
constexpr int firstFrames = 2;

struct Limits {
  /// A longer turn is told, as a message.
  std::chrono::milliseconds told{defaultLimit};
  /// A longer turn is told as a warning, which fails the GUI tests.
  std::chrono::milliseconds warned{defaultLimit};
  /// New windows' first frames longer than this in a turn are a warning.
  std::chrono::milliseconds newWindow{newWindowLimit};
  bool operator==(const Limits&) const = default;
};

/// The limits of the app's program and the GUI tests (warned over
/// failingLimit), each changed by its environment variable where set, in
/// milliseconds (PARLOWEN_STALL_TOLD_MS, PARLOWEN_STALL_WARNED_MS,
/// PARLOWEN_STALL_NEW_WINDOW_MS): to see the shorter turns, or how a suite
/// fares at another limit.
Limits limitsFromEnvironment();

/// Starts watching the default main context from the calling thread; a turn
/// over the limits is told. Again: changes the limits only.
void install(Limits limits = {});

/// Whether install() was called.
bool installed();

/// The program is past answering anyone: its windows are gone and it only
/// finishes its files before it ends. The turn under way and every later one
/// are not judged (a last save may wait on a busy disk for seconds).
void windowsGone();

/// Ends the current turn: for a program that iterates the loop itself
/// (g_main_context_iteration), to call after each iteration, as what it does
/// until the next one is not the loop's work. A loop run by GLib or GTK ends
/// its turns by itself, when the next iteration starts.
void iterationEnded();

enum class Frame {
  again,  // of a window drawn before
  first,  // one of a new window's first frames
};

/// Brackets the drawing of a frame (see above); on the watched thread, in a
/// turn; elsewhere they do nothing. A frame not ended is over when the turn
/// ends or a Timed piece of work begins.
void drawingBegan(Frame frame = Frame::again);
void drawingEnded();

/// `call` (fsync, rename, a blocking connect...) is about to run on the
/// calling thread: on the watched thread, in a turn that is judged, that is
/// a fault whatever it costs this time (on a stalled disk or a peer that
/// stopped answering it waits for as long as they do), and it is told as a
/// warning naming the call, what the turn ran and where it was called from.
/// Elsewhere it does nothing.
void blockingCall(const char* call);

/// Notes that `what` runs in the current turn (when called on the watched
/// thread; elsewhere and before install() it does nothing).
void note(const char* what);
void note(std::string what);

/// Notes `what` with the time it took, from construction to destruction,
/// less the time the thread waited for a processor meanwhile.
class Timed {
 public:
  explicit Timed(const char* what);
  ~Timed();
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  const char* what_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::nanoseconds waitedAtStart_{0};
};

}  // namespace StallDetector
