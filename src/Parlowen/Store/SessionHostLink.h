#pragma once
// The store's link to the session host: the client, what the host said of
// each session, the host's protocol version, the starts and resumes that
// wait for a host of our version, and the sessions being started again.
// It connects (starting the host when nobody answers), applies what the
// host sends to the store's records, says what happened to the parts that
// listen (the terminals, the status poll), takes over the host's sessions,
// handles the link's loss, and is the gate every start passes. It knows
// none of its listeners.
//
// Owner: SessionStore (one, among its parts); what it hands to the client
// and the clock holds the records' owner weakly. Context: the main thread only. Questions run nested
// main loops, during which frames, the poll and the loss of the link
// arrive: nothing here keeps a record reference or the client across a
// question, and the link is checked again after one.

#include "Store/Clock.h"
#include "Store/EndNotices.h"
#include "Store/HostLinkOwner.h"
#include "base/Date.h"
#include "base/ScopedConnection.h"
#include "base/UniqueFd.h"
#include "base/Uuid.h"
#include "base/WorkerThreads.h"
#include "wire/HostClient.h"
#include "wire/Protocol.h"

#include <sigc++/signal.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class SessionRecords;
struct StoreContext;
struct TerminalSize;

class SessionHostLink {
 public:
  /// Input goes to the host in chunks of at most this many bytes.
  static constexpr std::size_t inputChunkSize = 1024 * 1024;

  /// The link applies what the host says to `records` and asks `owner` for
  /// resumes and adoptions.
  SessionHostLink(SessionRecords& records, const StoreContext& context, HostLinkOwner& owner)
      : records_(records), context_(context), owner_(owner) {}
  SessionHostLink(const SessionHostLink&) = delete;
  SessionHostLink& operator=(const SessionHostLink&) = delete;

  /// How long a connected host may take to say hello before a start that
  /// waits for it is told the host does not answer.
  static constexpr Seconds helloWait{10};

  /// Opens the link to the host, starting the host program when nobody
  /// answers, without waiting: the client retries on the main loop for up
  /// to about 3 s. A failure is kept and handled as a lost link; nothing is
  /// shown.
  void connect();
  /// Whether a client is there (it may still be waiting for the hello).
  bool linked() const { return client_ != nullptr; }
  /// A client is there and its socket is open.
  bool connected() const { return client_ && client_->connected(); }
  /// Sends a message when there is a client; false when there is none.
  bool send(ClientMessage message);
  /// Sends bytes to the session's program, in chunks of at most 1 MiB;
  /// nothing without a client.
  void sendInput(const Uuid& id, std::string_view bytes);
  void sendResize(const Uuid& id, TerminalSize size);
  /// The host's protocol version, once its hello came on this link.
  std::optional<std::int64_t> version() const { return version_; }
  /// The last connect failed (no host answered, none could be started).
  bool connectFailed() const { return connectError_ != nullptr; }
  /// A shutdown went to an older host; its loss connects to a new one.
  bool replacingHost() const { return replacing_; }
  /// A session start waits for a host of our protocol version.
  bool startWaitsForHost() const { return startAfterRestart_ != nullptr; }
  /// The sessions whose resume waits for a host of our protocol version.
  const std::vector<Uuid>& resumesWaitingForHost() const { return resumesAfterRestart_; }
  /// The sessions being started again.
  const std::set<Uuid>& resuming() const { return resuming_; }
  /// The sessions started again as soon as the host reports their exit.
  const std::set<Uuid>& resumingOnExit() const { return resumeOnExit_; }

  /// A host has said which sessions it keeps (a hello), or none was found:
  /// until then nothing is known of what runs, and the records keep the
  /// states they were saved with.
  bool heardFromHost() const { return heardFromHost_; }
  /// The client is connected and the host reports the session running.
  bool runningInHost(const Uuid& id) const;
  /// What the host last said of the session; null when nothing.
  const HostSessionInfo* session(const Uuid& id) const;
  /// What the host last said of each session it told of.
  const std::map<Uuid, HostSessionInfo>& sessions() const { return sessions_; }
  /// The session is ended and forgotten: nothing of it is kept here.
  void forget(const Uuid& id);
  /// Asks the host to end the session, which is then no failure and leaves
  /// no notice; nor is it started again on its exit.
  void close(const Uuid& id);

  /// Whether a session may be created now. Otherwise the user was told
  /// why, or `retry` waits for the host's hello (replacing a waiting start).
  bool canStart(std::function<void()> retry);
  /// The same gate for resuming `id`: a deferred resume waits beside other
  /// deferred resumes and the deferred start.
  bool canResume(const Uuid& id);
  /// Shows why no session can start now.
  void alertUnavailable();

  /// The first wait before linking again once another client took the
  /// host; each time it is taken again the wait doubles, up to the longest.
  /// A link that held this long (relinkSettled) starts again from the first.
  static constexpr Seconds relinkFirst{1};
  static constexpr Seconds relinkLongest{64};
  static constexpr Seconds relinkSettled{30};
  /// How long a host whose link ended may take to end as well before it is
  /// taken to run on: a killed host closes its socket a moment before its
  /// process is done.
  static constexpr std::chrono::milliseconds hostEndGrace{150};
  /// Links again only when a command needs the host (another Parlowen
  /// keeps the support folder, and its link with it).
  void stopRelinking();

  /// Marks the session as being started again; false when it already is.
  bool beginResume(const Uuid& id) { return resuming_.insert(id).second; }
  void endResume(const Uuid& id) { resuming_.erase(id); }
  /// The session is started again as soon as the host reports its exit.
  void resumeOnExit(const Uuid& id) { resumeOnExit_.insert(id); }
  void cancelResumeOnExit(const Uuid& id) { resumeOnExit_.erase(id); }

  /// Applies the starts and exits the host told of and the records do not
  /// show yet, in their order, as one change of the records and one save;
  /// then starts again those waiting for their exit. They are applied by
  /// themselves before the next frame is drawn; this is for a save that
  /// must not wait (the app ending).
  void applyRecordEvents();
  /// Handles every message the client has read and not yet handed over (a
  /// burst is handed over a few at a time, over several turns), then
  /// applies the starts and exits as applyRecordEvents does: after it the
  /// records show all the link has read. For a command of the user, and
  /// for the last save.
  void catchUp();

  // ---- What the host said, for the parts that listen ----------------------

  /// The host started the session, before its record shows the start (a
  /// failed start reports its exit next).
  sigc::signal<void(const Uuid&)> started;
  /// The program of a session the records know wrote `bytes`.
  sigc::signal<void(const Uuid&, std::string_view bytes)> wrote;
  /// The host sent what a session the records know has shown so far: its
  /// screen starts again from these bytes.
  sigc::signal<void(const HostMessage::Replay&)> replayed;

  /// While it lives, every gate of one request shares one answer to the
  /// question whether to restart an older host.
  class OneRestartAnswer {
   public:
    explicit OneRestartAnswer(SessionHostLink& link);
    ~OneRestartAnswer();
    OneRestartAnswer(const OneRestartAnswer&) = delete;
    OneRestartAnswer& operator=(const OneRestartAnswer&) = delete;

   private:
    SessionHostLink& link_;
    std::optional<bool> answer_;
    std::optional<bool>* outer_;
  };

 private:
  void handle(const HostMessage& message);
  void applyHello(const HostMessage::Hello& hello);
  void applyStarted(const HostSessionInfo& info);
  void applyReplay(const HostMessage::Replay& replay);
  void applyOutput(const HostMessage::Output& output);
  void applyExited(const Uuid& id);
  /// What a start or an exit changes in its record, kept until the frames
  /// read together have all been taken.
  struct RecordEvent {
    Uuid id;
    bool exited = false;
    /// A start: the session runs (a failed one reports its exit next).
    bool running = false;
    /// An exit: why the session ended, from what it showed.
    std::optional<std::string> endNotice;
  };
  void queue(RecordEvent event);

  /// Takes over the host's sessions after its hello: records for the ones
  /// the store does not know, and every record's state brought in line.
  void adopt(const std::vector<HostSessionInfo>& infos);
  /// The link is gone (or never came). A host that still runs took it
  /// from us for another client (takenAway); otherwise the host has gone
  /// (hostGone). The store reconnects at once only while replacing an old
  /// host.
  void lost();
  /// Asks, off the main thread, whether the host the link reached still
  /// runs (another host on the path since is a new one, whose sessions are
  /// not these); then takenAway() or hostGone(), unless a link came
  /// meanwhile. Until then the records keep their states.
  void checkPresence();
  /// While the link is away, the host it reached is watched: its end ends
  /// its sessions at once (hostEndedWhileAway), not at the next link.
  void watchLinkedHost();
  void hostEndedWhileAway();
  /// Every record exited and saved: their host has gone.
  void hostGone();
  /// The records keep their states, the window says so, and the link is
  /// made again after relinkDelay_.
  void takenAway();
  /// The host took the connection but said no hello in helloWait.
  void helloOverdue();
  bool gate(const std::function<void()>& deferStart, const std::optional<Uuid>& deferResume);
  /// Asks whether to end an older host's `running` sessions; true: restart.
  bool askToRestart(std::size_t running);
  std::size_t runningCount() const;
  void defer(const std::function<void()>& start, const std::optional<Uuid>& resume);
  bool hasDeferred() const { return startAfterRestart_ || !resumesAfterRestart_.empty(); }
  void runDeferred();
  void dropDeferred();
  void replaceHost();

  SessionRecords& records_;
  const StoreContext& context_;
  HostLinkOwner& owner_;
  /// None before connecting and after the link is lost.
  std::shared_ptr<HostClient> client_;
  /// The process of the host the last link reached, kept once it is lost.
  std::shared_ptr<const UniqueFd> linkedHost_;
  ScopedConnection linkedHostEnded_;
  /// The host's facts about each session.
  std::map<Uuid, HostSessionInfo> sessions_;
  /// The host's protocol version, from its hello.
  std::optional<std::int64_t> version_;
  bool heardFromHost_ = false;
  /// A shutdown went to an older host; its loss connects to a new one.
  bool replacing_ = false;
  /// Why the last connect failed.
  std::exception_ptr connectError_;
  /// The link's host has not said hello in helloWait: starts are refused
  /// until it does.
  bool notAnswering_ = false;
  ScopedConnection helloDeadline_;
  /// The one session start waiting for a host of our protocol version.
  std::function<void()> startAfterRestart_;
  /// Sessions whose resume waits for a host of our protocol version, each
  /// once, in the order asked.
  std::vector<Uuid> resumesAfterRestart_;
  /// Resumes sent to the host and not yet started.
  std::set<Uuid> resuming_;
  /// Sessions to start again once the host reports their exit.
  std::set<Uuid> resumeOnExit_;
  /// What sessions started through this link have shown, while little.
  EndNotices endNotices_;
  /// Starts and exits the host told of and the records do not show yet,
  /// in arrival order; applied before the next frame is drawn, and before
  /// any message that depends on them.
  std::vector<RecordEvent> recordEvents_;
  ScopedConnection applyRecordEvents_;
  /// When the last hello came.
  std::optional<Monotonic> linkedAt_;
  /// The wait before the next link once the host is taken away.
  Seconds relinkDelay_ = relinkFirst;
  bool relinking_ = true;
  ScopedConnection relinkTimer_;
  /// While a OneRestartAnswer lives: its answer.
  std::optional<bool>* restartAnswer_ = nullptr;
  /// Asks whether the host still runs once the link is lost.
  WorkerThreads presence_{"SessionHostLink presence", 1};  // last: its work is dropped first
};
