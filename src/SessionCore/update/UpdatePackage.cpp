#include "update/UpdatePackage.h"

#include "base/Bytes.h"
#include "base/LoadedLibrary.h"

#include <sodium.h>

#include <optional>

namespace UpdatePackage {

namespace {

// libsodium is opened the first time a package's signature is checked, not
// linked (LoadedLibrary says why): an app that downloads no update never
// loads it. Only its header is built against.
struct Sodium {
  decltype(&::sodium_init) init = nullptr;
  decltype(&::crypto_sign_verify_detached) verifyDetached = nullptr;
  std::string failure;  // empty when the functions can be called
};

const Sodium& sodium() {
  static const Sodium opened = [] {
    Sodium found;
    if (LoadedLibrary::load("libsodium.so.23", {"sodium_init", "crypto_sign_verify_detached"}, found.failure,
                            found.init, found.verifyDetached) &&
        found.init() < 0) {
      found.failure = "libsodium.so.23 could not be started";
    }
    return found;
  }();
  return opened;
}

}  // namespace

bool isSigned(std::span<const std::uint8_t> archive, const std::optional<std::string>& signature,
              const std::optional<std::string>& publicKey) {
  if (!signature || !publicKey) return false;
  auto signatureBytes = Base64::decode(*signature);
  auto keyBytes = Base64::decode(*publicKey);
  if (!signatureBytes || !keyBytes) return false;
  if (signatureBytes->size() != crypto_sign_BYTES || keyBytes->size() != crypto_sign_PUBLICKEYBYTES) {
    return false;
  }
  // Without the library nothing is taken as signed.
  const Sodium& library = sodium();
  if (!library.failure.empty()) return false;
  return library.verifyDetached(signatureBytes->data(), archive.data(), archive.size(), keyBytes->data()) == 0;
}

std::optional<std::string> whyNoSignatureCanBeChecked() {
  const Sodium& library = sodium();
  if (library.failure.empty()) return std::nullopt;
  return library.failure;
}

// $1 pid, $2 installed folder, $3 new folder, $4 backup path, $5 wait limit.
// The numbers are checked before they reach arithmetic or /proc.
const std::string_view swapScript = R"script(app_path=${PARLOWEN_APP_PATH-/usr/bin:/bin}
unset PARLOWEN_APP_PATH DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN
PATH=/usr/bin:/bin
export PATH
for number in "$1" "$5"; do
  case $number in ''|*[!0-9]*) exit 1;; esac
done
ended() {
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  state=${stat##*) }
  [ "${state%% *}" = Z ]
}
reopen() {
  (PATH=$app_path; exec "$1/bin/Parlowen") &
}
deadline=$(( $(date +%s) + $5 ))
until ended "$1"; do
  [ "$(date +%s)" -lt "$deadline" ] || exit 1
  sleep 0.2
done
mv -T -- "$2" "$4" || { reopen "$2"; exit 1; }
mv -T -- "$3" "$2" || { mv -T -- "$4" "$2"; reopen "$2"; exit 1; }
PATH=$app_path
exec "$2/bin/Parlowen"
)script";

}  // namespace UpdatePackage
