#pragma once
// The failing spell of one file writer (the state file, the defaults): the
// first failure of a spell is reported once, a retry runs every 10 s while
// it lasts, and the first success ends it, so a later failure is reported
// again. Owned by the store as a member; its timer goes with it. Main thread
// only.

#include "Store/Clock.h"
#include "base/ScopedConnection.h"

#include <functional>
#include <memory>
#include <string>

class SaveRetry {
 public:
  static constexpr Seconds retryInterval{10.0};

  /// `report` tells the user why the write failed; `retry` writes again and
  /// reports its outcome through succeeded() or failed().
  SaveRetry(std::shared_ptr<Clock> clock, std::function<void(const std::string& reason)> report,
            std::function<void()> retry);
  SaveRetry(const SaveRetry&) = delete;
  SaveRetry& operator=(const SaveRetry&) = delete;

  void succeeded();
  void failed(const std::string& reason);

  /// Between a failure and the next success.
  bool failing() const { return failing_; }

 private:
  void armRetry();

  std::shared_ptr<Clock> clock_;
  std::function<void(const std::string&)> report_;
  std::function<void()> retry_;
  bool failing_ = false;
  bool retryArmed_ = false;
  ScopedConnection retryTimer_;  // last: goes before the members its task uses
};
