#include "Store/FolderProbe.h"

#include "Store/SessionStore.h"

#include "base/Guarded.h"

void FolderProbe::read(const char* name, std::function<Then()> read) {
  ++pending_;
  std::weak_ptr<SessionStore> weak = store_.weak_from_this();
  threads_.push([name, read = std::move(read), weak] {
    Then then;
    guarded(name, [&] { then = read(); });
    postToMain(name, weak, [then = std::move(then)](SessionStore& self) {
      --self.folderProbe_.pending_;
      if (then) then(self);
    });
  });
}
