// An update archive's entries before anything of them is written: any name
// (and any link text after a NUL byte) gives no path or a relative one that
// stays inside the unpack folder, and a link judged inside resolves inside.
// The signature check runs on the same bytes: an archive nobody signed never
// passes, whatever signature text comes with it.
#include "FuzzSupport.h"
#include "base/Bytes.h"
#include "update/ArchiveEntry.h"
#include "update/ArchiveLinks.h"
#include "update/UpdatePackage.h"

#include <sodium.h>

namespace {

using FuzzSupport::check;

std::string publicKey;

bool inside(const std::filesystem::path& path) {
  if (path.is_absolute()) return false;
  for (const auto& part : path.lexically_normal())
    if (part == "..") return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  check(sodium_init() >= 0, "libsodium starts");
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret[crypto_sign_SECRETKEYBYTES];
  unsigned char seed[crypto_sign_SEEDBYTES] = {7};
  crypto_sign_seed_keypair(key, secret, seed);
  publicKey = Base64::encode({key, sizeof key});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = FuzzSupport::asText(data, size);
  const std::size_t nul = text.find('\0');
  const std::string_view name = text.substr(0, nul);
  const std::string_view target = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);

  if (auto path = ArchiveEntry::relativePath(name)) {
    check(inside(*path), "an entry's path stays inside the folder");
    for (const auto& part : *path) check(part != "." && part != ".." && !part.empty(), "no dot or empty parts");
    if (ArchiveLinks().add(*path, target))
      check(inside(path->parent_path() / std::filesystem::path(target)), "a link judged inside resolves inside");
  }
  check(!UpdatePackage::isSigned({data, size}, std::string(target), publicKey), "an unsigned archive never passes");
  return 0;
}
