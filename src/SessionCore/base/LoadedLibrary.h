#pragma once
// A shared library opened when first needed (dlopen) instead of linked.
// A linked library is mapped and relocated by every start of the program
// before its window, and each library GTK opens later (the GL drivers) looks
// its symbols up past it: the updater's libcurl and libarchive, which bring
// some 25 libraries of their own (TLS, Kerberos, LDAP, compressors, XML),
// and the terminal's VTE are opened when an update or a terminal first
// needs them.
//
// A library that cannot be opened is a broken install the app lives with:
// `open` says why, in the log and to its caller, which keeps the answer for
// every later use (it opens each library once per process, never again)
// and shows it where the library was needed.

#include <initializer_list>
#include <string>
#include <vector>

namespace LoadedLibrary {

/// The functions found in one library, in the order asked, or why not.
struct Functions {
  std::vector<void*> addresses;
  std::string failure;  // empty when every function was found
};

/// The variable naming a folder to open every library from, in place of
/// the dynamic linker's search: how the tests give the app a library that
/// is missing or broken.
inline constexpr const char* folderVariable = "PARLOWEN_LIBRARY_DIR";

/// Opens `soname` as the dynamic linker finds it (or from the folder
/// `folderVariable` names) and looks up each of `names`; a failure is also
/// logged. The library stays loaded for the rest of the process: callers
/// keep what they found, or why not, for later calls.
Functions open(const char* soname, std::initializer_list<const char*> names);

/// Opens `soname` and sets each function pointer `into...` to the function
/// of the same place in `names`; false, with why in `failure`, when the
/// library or a function is missing (the pointers are then left alone).
template <class... Function>
bool load(const char* soname, std::initializer_list<const char*> names, std::string& failure, Function*&... into) {
  const Functions found = open(soname, names);
  if (!found.failure.empty() || found.addresses.size() != sizeof...(into)) {
    failure = found.failure.empty() ? std::string("the functions asked of ") + soname + " do not match" : found.failure;
    return false;
  }
  std::size_t next = 0;
  ((into = reinterpret_cast<Function*>(found.addresses[next++])), ...);
  return true;
}

}  // namespace LoadedLibrary
