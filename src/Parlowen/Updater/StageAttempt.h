#pragma once
// One attempt to stage an offered update, start to end, in a folder of its
// own inside the update directory: download the archive, check its
// signature, unpack the same bytes, find and check the app. Blocking: runs on
// a worker thread. A failed or cancelled attempt removes its folder; a
// successful one leaves it for the updater to rename into place.

#include "Updater/UpdateLimits.h"
#include "update/UpdateInfo.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace StageAttempt {

struct Request {
  UpdateInfo offer;
  std::optional<std::string> publicKey;
  /// The running app's identifier; the staged app must have the same.
  std::optional<std::string> id;
  std::filesystem::path updateDirectory;
  UpdateLimits limits;
};

struct Result {
  /// The attempt's folder, and the checked app inside it, on success.
  std::filesystem::path folder;
  std::optional<std::filesystem::path> app;
  /// Why it failed, for the user.
  std::string failure;
  /// The archive was not signed with the app's key.
  bool signatureRefused = false;
  bool cancelled = false;
};

/// Attempt folders are named with this prefix; any found at start are
/// leftovers of an app that quit mid-attempt.
inline constexpr const char* folderPrefix = "attempt-";

Result run(const Request& request, const std::atomic<bool>& cancel);

/// Removes the leftovers of earlier attempts from `updateDirectory`.
void removeLeftovers(const std::filesystem::path& updateDirectory);

}  // namespace StageAttempt
