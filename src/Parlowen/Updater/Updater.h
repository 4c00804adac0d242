#pragma once
// The app's self-update controller. Checks the update feed when started and
// then six hours (on the boot clock) after each check ends, announces a newer
// version once, and stages it in the background: download, signature,
// unpack and checks run on a worker thread, in an attempt folder of its own
// that becomes Update/Next only when every check passed. Installing hands
// the swap to a script and quits; the script reopens the new app.
//
// Owned by the app as a shared_ptr; lives on the default main context, where
// all its state is read and written. Worker threads only post their results
// back, holding it weakly; destroying it cancels what runs, without waiting.

#include "Updater/AppInfo.h"
#include "Updater/BootClockTimer.h"
#include "Updater/StageAttempt.h"
#include "Updater/UpdateDownload.h"
#include "Updater/UpdateLimits.h"
#include "Updater/UpdaterServices.h"
#include "update/UpdateInfo.h"

#include <sigc++/signal.h>
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

/// What the updater knows of the running app.
struct UpdaterSetup {
  AppInfo app;
  /// The folder the app runs from; nothing when it cannot be told.
  std::optional<std::filesystem::path> installFolder;
  std::filesystem::path updateDirectory;
  UpdateLimits limits;
  /// The process the swap script waits for: this one.
  pid_t appPid = 0;

  /// The setup of this process, from /proc/self/exe and its Info.json.
  static UpdaterSetup forRunningApp();
};

class Updater : public std::enable_shared_from_this<Updater> {
 public:
  /// A downloaded and checked version, ready to install.
  struct Staged {
    std::string version;
    std::filesystem::path app;
    bool operator==(const Staged&) const = default;
  };

  /// How a check ended.
  struct Outcome {
    enum class Kind { available, failed, noFeed, upToDate };
    Kind kind = Kind::upToDate;
    std::optional<UpdateInfo> offer;  // available
    std::string failure;              // failed
    bool operator==(const Outcome&) const = default;
  };

  /// `services` must outlive the updater.
  static std::shared_ptr<Updater> create(UpdaterServices& services, UpdaterSetup setup);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  /// Starts the check loop; does nothing when it runs already.
  void start();
  /// Checks the feed; `done` gets the outcome once any staging attempt the
  /// check started has ended. Several checks may run at once.
  void check(std::function<void(const Outcome&)> done = {});
  /// Installs the staged version by the swap script and quits the app.
  void installAndRestart();
  /// Skips the available version for good (until a manual check).
  void skip();
  /// Puts the available version off until the app restarts.
  void postpone();
  /// Un-skips, checks, and tells the outcome in an alert.
  void checkManually();
  /// Manual checks that have not yet told their outcome. A check waits for
  /// the download it starts, so this can last minutes; it drops before the
  /// alert shows.
  int manualChecksRunning() const { return manualChecks_; }

  const std::optional<UpdateInfo>& available() const { return available_; }
  const std::optional<Staged>& staged() const { return staged_; }
  /// The failure of the last attempt, when it was for `version`.
  std::optional<std::string> stageFailure(const std::string& version) const;
  /// The version being staged, while an attempt runs.
  std::optional<std::string> stagingVersion() const;
  const std::optional<std::string>& skipped() const { return skipped_; }
  const std::optional<std::string>& postponed() const { return postponed_; }
  bool looping() const { return looping_; }

  /// `available`, unless it is skipped or postponed.
  std::optional<UpdateInfo> visibleUpdate() const;
  /// False for a version whose archive failed its signature check: it is not
  /// offered for download by hand either.
  bool offersDownload(const std::string& version) const;
  bool canInstall() const;
  std::optional<std::string> feedURL() const;
  const std::string& current() const { return setup_.app.version; }
  const std::filesystem::path& updateDirectory() const { return setup_.updateDirectory; }

  /// Emitted after any of the state above changed.
  sigc::signal<void()>& signalChanged() { return changed_; }

  /// Works (checks, staging attempts) of all updaters queued or running.
  static int runningWorkers();

 private:
  struct Attempt;
  struct Failure {
    std::string version;
    std::string text;
  };

  Updater(UpdaterServices& services, UpdaterSetup setup);

  void removeLeftovers();
  void loopStep();
  void onFeed(const std::string& feed, const UpdateDownload::Reply& reply,
              const std::function<void(const Outcome&)>& done);
  void notifyOnce(const UpdateInfo& offer);
  void stage(const UpdateInfo& offer, std::function<void()> done);
  void onAttemptEnded(const std::shared_ptr<Attempt>& attempt, const StageAttempt::Result& result);
  void promote(const std::shared_ptr<Attempt>& attempt, const StageAttempt::Result& result);
  void promoted(const std::shared_ptr<Attempt>& attempt, std::optional<std::filesystem::path> app,
                const std::string& why);
  bool stagedIsSound() const;
  void showManualOutcome(const Outcome& outcome);

  template <class T>
  void assign(T& field, T value);

  UpdaterServices& services_;
  const UpdaterSetup setup_;
  std::optional<UpdateInfo> available_;
  std::optional<Staged> staged_;
  std::optional<Failure> failure_;
  std::shared_ptr<Attempt> staging_;
  std::optional<std::string> skipped_;
  std::optional<std::string> postponed_;
  std::set<std::string> signatureRefused_;
  bool looping_ = false;
  int manualChecks_ = 0;
  /// Set when the updater goes: feed fetches in flight end early.
  std::shared_ptr<std::atomic<bool>> quitting_ = std::make_shared<std::atomic<bool>>(false);
  /// Ready once the leftovers of earlier runs are gone.
  std::shared_future<void> leftoversGone_;
  sigc::signal<void()> changed_;
  BootClockTimer sleep_;  // last: no shot outlives the state it touches
};
