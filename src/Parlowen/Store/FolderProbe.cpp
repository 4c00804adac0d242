/*
 * Each read counts in pending_ until its answer or failure comes back; a non-empty Then it returns
 * then runs on the main loop.
 */
#include "Store/FolderProbe.h"

#include "Store/SessionRecords.h"

void FolderProbe::read(const char* name, std::function<Then()> read) {
  ++pending_;
  threads_.run(
      name, owner_.lifetime(), std::move(read),
      [this](SessionRecords&, const Then& then) {
        --pending_;
        if (then) then();
      },
      [this](SessionRecords&, const std::string&) { --pending_; });
}
