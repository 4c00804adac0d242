#include "base/LoadedLibrary.h"

#include <dlfcn.h>

namespace LoadedLibrary {

Functions open(const char* soname, std::initializer_list<const char*> names) {
  Functions found;
  // Never closed: its functions stay in use (and libcurl's global state
  // with them) until the process ends.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    found.failure = std::string("Couldn't load ") + soname + (why ? std::string(": ") + why : std::string());
    return found;
  }
  for (const char* name : names) {
    void* address = ::dlsym(handle, name);
    if (address == nullptr) {
      found.failure = std::string(soname) + " has no " + name;
      found.addresses.clear();
      return found;
    }
    found.addresses.push_back(address);
  }
  return found;
}

}  // namespace LoadedLibrary
