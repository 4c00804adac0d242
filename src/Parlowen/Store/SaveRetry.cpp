#include "Store/SaveRetry.h"

SaveRetry::SaveRetry(std::shared_ptr<Clock> clock, std::function<void(const std::string& reason)> report,
                     std::function<void()> retry)
    : clock_(std::move(clock)), report_(std::move(report)), retry_(std::move(retry)) {}

void SaveRetry::succeeded() {
  failing_ = false;
  retryArmed_ = false;
  retryTimer_.disconnect();
}

void SaveRetry::failed(const std::string& reason) {
  const bool firstOfSpell = !failing_;
  failing_ = true;
  // Armed before the report: the report is a modal dialog, and the retries
  // go on while it is open.
  if (!retryArmed_) armRetry();
  if (firstOfSpell && report_) report_(reason);
}

void SaveRetry::armRetry() {
  retryArmed_ = true;
  retryTimer_ = clock_->after(retryInterval, [this] {
    retryArmed_ = false;
    if (retry_) retry_();
    if (failing_ && !retryArmed_) armRetry();
  });
}
