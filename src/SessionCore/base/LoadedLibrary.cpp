#include "base/LoadedLibrary.h"

#include <dlfcn.h>
#include <glib.h>

#include <cstdlib>

namespace LoadedLibrary {

namespace {

// Where `soname` is opened from: as the dynamic linker finds it, or inside
// the folder the environment names, and only there. Read when each library
// is opened, once per library, before any of its functions is used.
std::string whereToOpen(const char* soname) {
  const char* folder = std::getenv(folderVariable);
  if (folder == nullptr || *folder == '\0') return soname;
  return std::string(folder) + "/" + soname;
}

Functions find(const char* soname, std::initializer_list<const char*> names) {
  Functions found;
  // Never closed: its functions stay in use (and libcurl's global state
  // with them) until the process ends.
  void* handle = ::dlopen(whereToOpen(soname).c_str(), RTLD_NOW | RTLD_LOCAL);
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

}  // namespace

Functions open(const char* soname, std::initializer_list<const char*> names) {
  Functions found = find(soname, names);
  // In the log too, for whoever looks into what the app then shows.
  if (!found.failure.empty()) g_message("Parlowen: %s", found.failure.c_str());
  return found;
}

}  // namespace LoadedLibrary
