#include "Store/FolderLocator.h"

#include "Store/SessionStore.h"

void FolderLocator::locate(const std::string& folder, Answer onFiles, Answer answer) {
  ++pending_;
  std::weak_ptr<SessionStore> weak = store_.weak_from_this();
  // The files are read beside git, not behind it: git may wait on another
  // folder up to its time limit.
  if (onFiles) {
    store_.folderProbe_.read("FolderLocator files' answer", [folder, onFiles]() -> FolderProbe::Then {
      return [onFiles, files = Git::locateFromFiles(folder)](SessionStore& self) { onFiles(self, files); };
    });
  }
  threads_.run(
      "FolderLocator answer", weak, [folder] { return Git::locate(folder); },
      [answer = std::move(answer)](SessionStore& self, const RepoLocation& location) {
        --self.folderLocator_.pending_;
        answer(self, location);
      },
      [](SessionStore& self, const std::string&) { --self.folderLocator_.pending_; });
}
