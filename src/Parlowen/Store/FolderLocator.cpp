#include "Store/FolderLocator.h"

#include "Store/FolderProbe.h"
#include "Store/SessionRecords.h"

void FolderLocator::locate(const std::string& folder, Answer onFiles, Answer answer) {
  ++pending_;
  // The files are read beside git, not behind it: git may wait on another
  // folder up to its time limit.
  if (onFiles) {
    probe_.read("FolderLocator files' answer", [folder, onFiles]() -> FolderProbe::Then {
      return [onFiles, files = Git::locateFromFiles(folder)] { onFiles(files); };
    });
  }
  threads_.run(
      "FolderLocator answer", owner_.lifetime(), [folder] { return Git::locate(folder); },
      [this, answer = std::move(answer)](SessionRecords&, const RepoLocation& location) {
        --pending_;
        answer(location);
      },
      [this](SessionRecords&, const std::string&) { --pending_; });
}
