#include "Store/FolderProbe.h"

#include "Store/SessionStore.h"

void FolderProbe::read(const char* name, std::function<Then()> read) {
  ++pending_;
  threads_.run(
      name, store_.weak_from_this(), std::move(read),
      [](SessionStore& self, const Then& then) {
        --self.folderProbe_.pending_;
        if (then) then(self);
      },
      [](SessionStore& self, const std::string&) { --self.folderProbe_.pending_; });
}
