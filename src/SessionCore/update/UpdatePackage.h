#pragma once
// The update archive's signature check and the script that swaps the install
// folder for the staged one. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace UpdatePackage {

/// True only when `signature` (standard padded base64 of 64 bytes) is a valid
/// Ed25519 signature of every byte of `archive` by `publicKey` (standard padded
/// base64 of the raw 32-byte key).
bool isSigned(std::span<const std::uint8_t> archive, const std::optional<std::string>& signature,
              const std::optional<std::string>& publicKey);

/// Why no signature can be checked in this process: the library that
/// checks them could not be loaded (isSigned is then false for every
/// archive). Nothing when signatures can be checked. The library is opened
/// on the first call of either, once.
std::optional<std::string> whyNoSignatureCanBeChecked();

/// Run as: /bin/sh -c <script> sh PID INSTALLED NEW BACKUP WAIT, with the
/// quitting app's environment (its PATH moved to `appPathVariable`).
///  - Waits until process PID has ended (gone, or a zombie), at most WAIT
///    seconds; past that it changes nothing and exits 1.
///  - Renames INSTALLED to BACKUP, then NEW to INSTALLED (mv -T, so nothing
///    lands inside an existing folder). When the first rename fails, reopens
///    INSTALLED and exits 1; when the second fails, renames BACKUP back,
///    reopens it and exits 1.
///  - Reopens by executing INSTALLED/bin/Parlowen with the app's environment
///    less DESKTOP_STARTUP_ID and XDG_ACTIVATION_TOKEN; on success the script
///    becomes the new app.
/// Its own commands run with PATH=/usr/bin:/bin.
extern const std::string_view swapScript;

/// Where the script finds the app's PATH, to hand it on to the new app.
inline constexpr const char* appPathVariable = "PARLOWEN_APP_PATH";

/// How long the script waits for the old app to end, in seconds.
inline constexpr int swapWaitSeconds = 30;

}  // namespace UpdatePackage
