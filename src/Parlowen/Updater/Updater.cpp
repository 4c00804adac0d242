/*
 * Runs the update cycle on the main context and hands blocking work to a shared worker pool. check
 * fetches the feed on a worker, and onFeed judges the reply and records the offer. stage then
 * starts an Attempt whose worker downloads and unpacks; onAttemptEnded either drops the result or
 * passes it to promote, whose worker renames it to updateDirectory/Next before promoted records it
 * as staged. `staging_` names the one attempt allowed to change state, yet superseded attempts
 * still call their waiters. Workers get copies of their inputs plus shared cancel flags, and every
 * staging worker first waits on `leftoversGone_`.
 */
#include "Updater/Updater.h"

#include "Updater/AppInstall.h"
#include "Updater/StagedApp.h"
#include "Updater/SwapLaunch.h"
#include "base/UnicodeText.h"
#include "base/WorkerThreads.h"
#include "update/UpdateFeed.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* badFeed =
    "The feed isn't in the expected format: {\"version\": \"0.9\", \"url\": \"Parlowen-0.9.zip\"}.";

/// Feed checks and staging attempts of every updater. Enough for a
/// download, the one it replaces while that winds down, and checks beside
/// them; nothing waits for a cancelled one, which ends on its own.
WorkerThreads& workers() {
  static WorkerThreads threads("Updater", 4);
  return threads;
}

std::string serverAnswered(long status) { return "The server answered " + std::to_string(status) + "."; }

Updater::Outcome failed(std::string text) { return {Updater::Outcome::Kind::failed, std::nullopt, std::move(text)}; }

}  // namespace

// Shared by the worker callbacks and `staging_`, so a result is matched to the current attempt by
// comparing pointers. `cancel` is a shared_ptr of its own, so the worker keeps the flag even after
// the Attempt is gone.
struct Updater::Attempt {
  std::string version;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::function<void()>> waiters;
};

UpdaterSetup UpdaterSetup::forRunningApp() {
  UpdaterSetup setup;
  setup.installFolder = AppInstall::runningFolder();
  // An AppInfo that cannot be read leaves a default one instead of failing the setup.
  if (setup.installFolder) setup.app = AppInfo::read(*setup.installFolder).value_or(AppInfo{});
  // When no install folder is known, the update directory is still placed from the executable's
  // own folder.
  const fs::path folder = setup.installFolder.value_or(fs::read_symlink("/proc/self/exe").parent_path());
  setup.updateDirectory = AppInstall::updateDirectory(folder, setup.app.id, AppInstall::dataHome());
  setup.appPid = ::getpid();
  return setup;
}

std::shared_ptr<Updater> Updater::create(UpdaterServices& services, UpdaterSetup setup) {
  // The constructor is private, which make_shared cannot reach. removeLeftovers runs only after
  // the shared_ptr exists, because it needs weak_from_this.
  auto updater = std::shared_ptr<Updater>(new Updater(services, std::move(setup)));
  updater->removeLeftovers();
  return updater;
}

Updater::Updater(UpdaterServices& services, UpdaterSetup setup) : services_(services), setup_(std::move(setup)) {
  skipped_ = services_.skippedUpdate();
}

// An earlier run's attempts may hold a whole unpacked app: they go on a
// worker, and every attempt of this run waits for them to be gone before it
// makes its own folder, which they would otherwise take with them.
void Updater::removeLeftovers() {
  // A promise rather than a flag lets staging workers block on it. Sharing the future gives every
  // attempt its own copy.
  auto removed = std::make_shared<std::promise<void>>();
  leftoversGone_ = removed->get_future().share();
  workers().run(
      "Updater leftovers", weak_from_this(),
      [removed, folder = setup_.updateDirectory] {
        StageAttempt::removeLeftovers(folder);
        removed->set_value();
      },
      [](Updater&) {});
}

Updater::~Updater() {
  // Fetch workers share this flag, so a feed transfer ends early even after the updater is gone.
  quitting_->store(true);
  if (staging_) staging_->cancel->store(true);
}

int Updater::runningWorkers() { return static_cast<int>(workers().busy()); }

template <class T>
void Updater::assign(T& field, T value) {
  // Emits only on a real change, so equal values do not wake listeners.
  if (field == value) return;
  field = std::move(value);
  changed_.emit();
}

void Updater::start() {
  if (looping_) return;
  looping_ = true;
  changed_.emit();
  loopStep();
}

// The next check is armed only after this one has ended, including any staging it started, so
// checkInterval counts from that end. The timer callbacks hold the updater weakly, so a pending
// shot does not keep it alive.
void Updater::loopStep() {
  std::weak_ptr<Updater> weak = weak_from_this();
  auto sleep = [weak] {
    if (auto self = weak.lock()) {
      self->sleep_.arm(self->setup_.limits.checkInterval, [weak] {
        if (auto again = weak.lock()) again->loopStep();
      });
    }
  };
  // With checks turned off the loop still sleeps, so turning them back on takes effect at the next
  // wake.
  if (!services_.checkForUpdates()) return sleep();
  check([sleep](const Outcome&) { sleep(); });
}

std::optional<std::string> Updater::feedURL() const {
  std::optional<std::string> candidate;
  std::string trimmed = UnicodeText::trimmed(services_.updateFeedURL());
  if (!trimmed.empty()) candidate = std::move(trimmed);
  // A user value that is not an address gives no feed, not the built-in one.
  if (!candidate) candidate = setup_.app.feedURL;
  return UpdateFeed::feedURL(candidate);
}

bool Updater::canInstall() const { return AppInstall::canInstall(setup_.installFolder, setup_.app.publicKey); }

void Updater::check(std::function<void(const Outcome&)> done) {
  if (!done) done = [](const Outcome&) {};
  auto feed = feedURL();
  // A missing feed is reported at once, without a worker.
  if (!feed) return done({Outcome::Kind::noFeed, std::nullopt, {}});
  workers().run(
      "Updater feed", weak_from_this(),
      [feed = *feed, limits = setup_.limits, quitting = quitting_] {
        return UpdateDownload::fetchFeed(feed, limits, *quitting);
      },
      [feed = *feed, done](Updater& self, const UpdateDownload::Reply& reply) { self.onFeed(feed, reply, done); },
      [feed = *feed, done](Updater& self, const std::string& why) {
        UpdateDownload::Reply failure;
        failure.failure = why;
        self.onFeed(feed, failure, done);
      });
}

void Updater::onFeed(const std::string& feed, const UpdateDownload::Reply& reply,
                     const std::function<void(const Outcome&)>& done) {
  // The order matters: a transport failure wins over the status, and the status wins over the
  // body. A 404 gives "The server answered 404.", and an oversize body counts as a bad feed rather
  // than a transport failure.
  if (reply.failure && !reply.tooLarge) return done(failed(*reply.failure));
  if (reply.status < 200 || reply.status > 299) return done(failed(serverAnswered(reply.status)));
  if (reply.tooLarge || !UpdateFeed::parse(reply.body, feed)) return done(failed(badFeed));
  auto offer = UpdateFeed::newer(current(), reply.body, feed);
  if (!offer) {
    // An up-to-date reply clears an earlier offer.
    assign(available_, std::optional<UpdateInfo>());
    return done({Outcome::Kind::upToDate, std::nullopt, {}});
  }
  assign(available_, offer);
  // A skipped version still becomes `available_`, but it is neither announced nor staged.
  notifyOnce(*offer);
  const Outcome outcome{Outcome::Kind::available, offer, {}};
  if (offer->version == skipped_) return done(outcome);
  // The outcome is delivered only after the staging attempt has ended, so a check can last as long
  // as the download.
  stage(*offer, [done, outcome] { done(outcome); });
}

void Updater::notifyOnce(const UpdateInfo& offer) {
  if (offer.version == skipped_) return;
  // Announces once per version, as long as the services keep the stored value; a newer version is
  // announced again.
  if (services_.notifiedUpdate() == offer.version) return;
  services_.setNotifiedUpdate(offer.version);
  services_.notify("update-" + offer.version, "Parlowen " + offer.version + " is available",
                   "You have " + current() + ". Open Parlowen to update.");
}

bool Updater::stagedIsSound() const {
  return staged_ && !StagedApp::problem(staged_->app, staged_->version, setup_.app.id);
}

void Updater::stage(const UpdateInfo& offer, std::function<void()> done) {
  // When this install cannot take an update or the offer carries no signature, nothing is staged
  // and done runs at once.
  if (!canInstall() || !offer.signature) return done();
  // A staged copy of the same version is reused while it passes its checks; otherwise it is
  // dropped and staged again.
  if (staged_ && staged_->version == offer.version) {
    if (stagedIsSound()) return done();
    assign(staged_, std::optional<Staged>());
  }
  // A second check for the version under way joins its waiters instead of downloading it twice.
  if (staging_ && staging_->version == offer.version) {
    staging_->waiters.push_back(std::move(done));
    return;
  }
  // One attempt at a time: another version's gives way; its waiters still
  // hear when it has ended.
  if (staging_) staging_->cancel->store(true);
  // A failure for another version no longer applies. One for this version stays visible until the
  // new attempt ends.
  if (failure_ && failure_->version != offer.version) failure_.reset();

  auto attempt = std::make_shared<Attempt>();
  attempt->version = offer.version;
  attempt->waiters.push_back(std::move(done));
  staging_ = attempt;
  changed_.emit();

  StageAttempt::Request request{offer, setup_.app.publicKey, setup_.app.id, setup_.updateDirectory, setup_.limits};
  workers().run(
      "Updater staging", weak_from_this(),
      [request, cancel = attempt->cancel, leftoversGone = leftoversGone_] {
        // A removal that never ran (its updater went) leaves the future
        // ready all the same.
        leftoversGone.wait();
        // Waiting here blocks a worker thread, not the main context.
        return StageAttempt::run(request, *cancel);
      },
      [attempt](Updater& self, const StageAttempt::Result& result) { self.onAttemptEnded(attempt, result); },
      [attempt](Updater& self, const std::string& why) {
        StageAttempt::Result failure;
        failure.failure = why;
        self.onAttemptEnded(attempt, failure);
      });
}

void Updater::onAttemptEnded(const std::shared_ptr<Attempt>& attempt, const StageAttempt::Result& result) {
  // A superseded attempt's unpacked folder is removed on a worker, and its waiters still run
  // below.
  if (staging_ != attempt) {
    // Superseded: only the attempt named in `staging_` may change the state.
    if (result.app) {
      workers().run(
          "Updater superseded attempt", weak_from_this(),
          [folder = result.folder] {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
          },
          [](Updater&) {});
    }
  } else if (result.app) {
    // The waiters run later, in promoted, once the folder is in place.
    promote(attempt, result);
    return;
  } else {
    staging_.reset();
    // A cancelled attempt gave way to another, so it leaves no failure behind.
    if (!result.cancelled) {
      failure_ = Failure{attempt->version, result.failure};
      // A refused version stays refused for this run, so offersDownload no longer offers it.
      if (result.signatureRefused) signatureRefused_.insert(attempt->version);
    }
    changed_.emit();
  }
  for (auto& waiter : attempt->waiters) waiter();
}

// Putting the unpacked app in place removes the one staged before (a whole
// app) and renames: file system work, done on a worker. The attempt stays
// the one under way until then, and what was staged before is gone from the
// state at once, as its folder is about to go.
void Updater::promote(const std::shared_ptr<Attempt>& attempt, const StageAttempt::Result& result) {
  staged_.reset();
  const fs::path next = setup_.updateDirectory / "Next";
  workers().run(
      "Updater promote", weak_from_this(),
      [next, folder = result.folder]() -> std::string {
        std::error_code error;
        // The old Next goes first, because rename cannot replace a non-empty directory. When the
        // rename fails, the attempt folder is removed as well; an empty string means success.
        fs::remove_all(next, error);
        fs::rename(folder, next, error);
        if (!error) return {};
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return error.message();
      },
      [attempt, inside = result.app->lexically_relative(result.folder), next](Updater& self, const std::string& why) {
        self.promoted(attempt, why.empty() ? std::optional<fs::path>(next / inside) : std::nullopt, why);
      });
}

void Updater::promoted(const std::shared_ptr<Attempt>& attempt, std::optional<fs::path> app, const std::string& why) {
  // Whatever came meanwhile, the folder now holds this version.
  if (app) {
    failure_.reset();
    staged_ = Staged{attempt->version, *app};
  }
  if (staging_ == attempt) {
    staging_.reset();
    // A failure is recorded only if no newer attempt took over in the meantime.
    if (!app) failure_ = Failure{attempt->version, why};
  }
  changed_.emit();
  for (auto& waiter : attempt->waiters) waiter();
}

std::optional<std::string> Updater::stageFailure(const std::string& version) const {
  if (!failure_ || failure_->version != version) return std::nullopt;
  return failure_->text;
}

std::optional<std::string> Updater::stagingVersion() const {
  if (!staging_) return std::nullopt;
  return staging_->version;
}

std::optional<UpdateInfo> Updater::visibleUpdate() const {
  if (!available_ || available_->version == skipped_ || available_->version == postponed_) return std::nullopt;
  return available_;
}

bool Updater::offersDownload(const std::string& version) const { return !signatureRefused_.contains(version); }

void Updater::installAndRestart() {
  if (!staged_) return;
  // A staged app that no longer passes its checks is dropped rather than installed, and so is one
  // when no install folder is known.
  if (!stagedIsSound() || !setup_.installFolder) {
    assign(staged_, std::optional<Staged>());
    return;
  }
  const fs::path previous = setup_.updateDirectory / "Previous";
  std::error_code ignored;
  // Previous is emptied and recreated to hold the backup of the running app. The backup is named
  // after the current version, so with 0.8 its name ends in " 0.8".
  fs::remove_all(previous, ignored);
  fs::create_directories(previous, ignored);
  const fs::path backup = previous / ("Parlowen " + current());
  auto failure = SwapLaunch::start(setup_.appPid, *setup_.installFolder, staged_->app, backup,
                                   SwapLaunch::environment(SwapLaunch::ownEnvironment()));
  // On failure the app keeps running and shows an alert. On success it quits, so the swap script,
  // which waits for appPid, can go on.
  if (failure) {
    services_.alert("Couldn't install the update", *failure, {});
    return;
  }
  services_.quit();
}

void Updater::skip() {
  std::optional<std::string> version;
  if (available_) version = available_->version;
  // A skip is stored through the services and outlives the run, whereas a postponement stays in
  // memory only and ends with the process.
  assign(skipped_, version);
  services_.setSkippedUpdate(version);
}

void Updater::postpone() {
  std::optional<std::string> version;
  if (available_) version = available_->version;
  assign(postponed_, version);
}

void Updater::checkManually() {
  // Clears both the skip and the postponement, so the version the check finds is shown again.
  assign(skipped_, std::optional<std::string>());
  assign(postponed_, std::optional<std::string>());
  services_.setSkippedUpdate(std::nullopt);
  // The counter rises here and drops in the callback, so manualChecksRunning covers the whole
  // check, including any download.
  ++manualChecks_;
  changed_.emit();
  std::weak_ptr<Updater> weak = weak_from_this();
  check([weak](const Outcome& outcome) {
    auto self = weak.lock();
    if (!self) return;
    // The check is over before its alert, which waits for an answer:
    // nothing may show it as running meanwhile.
    --self->manualChecks_;
    self->changed_.emit();
    self->showManualOutcome(outcome);
  });
}

void Updater::showManualOutcome(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Kind::noFeed:
      services_.alert("No update feed", "Enter the feed address under Update feed in Settings.", {});
      return;
    case Outcome::Kind::upToDate:
      services_.alert("Parlowen is up to date", "You have " + current() + ", the newest version.", {});
      return;
    case Outcome::Kind::failed:
      services_.alert("Couldn't check for updates", outcome.failure, {});
      return;
    case Outcome::Kind::available:
      break;
  }
  const UpdateInfo& offer = *outcome.offer;
  std::string informative = "You have " + current() + ".";
  if (offer.notes) informative += "\n\n" + *offer.notes;
  // Restart is offered only when the staged copy is this very version. A version whose signature
  // was refused gets no Download button.
  const bool ready = staged_ && staged_->version == offer.version;
  std::vector<std::string> buttons;
  if (ready) {
    buttons.push_back("Restart to Update");
  } else if (offersDownload(offer.version)) {
    buttons.push_back("Download");
  }
  buttons.push_back("Later");
  const int chosen = services_.alert("Parlowen " + offer.version + " is available", informative, buttons);
  // The code takes 0 as the first button. When Later is the only button it is also the first, so 0
  // then does nothing. With Download and Later, 0 opens the download page and 1 does nothing.
  if (chosen != 0 || buttons.front() == "Later") return;
  if (ready) {
    installAndRestart();
  } else {
    services_.openURL(offer.downloadURL);
  }
}
