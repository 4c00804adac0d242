#include "Store/FolderLocator.h"

#include "Store/SessionStore.h"

void FolderLocator::locate(const std::string& folder, Answer answer) {
  ++pending_;
  std::weak_ptr<SessionStore> weak = store_.weak_from_this();
  threads_.push([folder, answer = std::move(answer), weak] {
    RepoLocation location = Git::locate(folder);
    postToMain(weak, [answer, location = std::move(location)](SessionStore& self) {
      --self.folderLocator_.pending_;
      answer(self, location);
    });
  });
}
