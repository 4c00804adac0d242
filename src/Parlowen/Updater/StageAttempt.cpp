/*
 * Runs one staging attempt. run makes a fresh attempt- folder with mkdtemp and hands it to
 * Attempt. Attempt checks that signatures can be checked and archives unpacked, downloads into
 * download.zip, verifies the signature over the mapped bytes and unpacks those same bytes. It then
 * deletes the zip and locates and checks the app. Each step throws a StageError carrying a user
 * message, or Cancelled; run turns either into the Result and removes the folder.
 */
#include "Updater/StageAttempt.h"

#include "Updater/StageError.h"
#include "Updater/StagedApp.h"
#include "Updater/UpdateArchive.h"
#include "Updater/UpdateDownload.h"
#include "base/UniqueFd.h"
#include "update/UpdatePackage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <span>

namespace fs = std::filesystem;

namespace {

constexpr const char* notSigned = "The download isn't signed with this app's update key, so it wasn't installed.";
constexpr const char* cannotUnpack = "Couldn't unpack the download.";
constexpr const char* noApp = "The download holds no Parlowen folder.";
// The library's reason is appended after the trailing space.
constexpr const char* uncheckable = "Parlowen can't check an update's signature, so it didn't download it. ";
constexpr const char* unpackable = "Parlowen can't unpack an update, so it didn't download it. ";

// A read-only mapping of a whole file, unmapped when destroyed.
class MappedFile {
 public:
  // Stays invalid when fstat or mmap fails. An empty file is valid with no mapping, since mmap
  // cannot map zero bytes, and bytes() is then an empty span.
  explicit MappedFile(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    size_ = static_cast<size_t>(info.st_size);
    if (size_ == 0) {
      valid_ = true;
      return;
    }
    void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return;
    data_ = data;
    valid_ = true;
  }
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool valid() const { return valid_; }
  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  bool valid_ = false;
};

std::string errnoText() { return std::strerror(errno); }

// The steps between making the folder and removing it on failure. Each
// failure throws a StageError; a cancel ends the attempt quietly.
class Attempt {
 public:
  struct Cancelled {};

  Attempt(const StageAttempt::Request& request, const std::atomic<bool>& cancel, StageAttempt::Result& result)
      : request_(request), cancel_(cancel), result_(result) {}

  void run() {
    // A library the attempt needs and cannot load is said as such, not as
    // a bad signature or archive, and found out before a download that
    // could not be used. Nothing unchecked is installed.
    if (auto why = UpdatePackage::whyNoSignatureCanBeChecked()) throw StageError(uncheckable + *why);
    if (auto why = UpdateArchive::whyNothingCanBeUnpacked()) throw StageError(unpackable + *why);
    // The folder is fresh, so O_EXCL and O_NOFOLLOW ensure a new file rather than one already
    // there. Only the owner may read it.
    UniqueFd archive(
        ::open((result_.folder / "download.zip").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!archive) throw StageError(errnoText());
    download(archive.get());
    verifyAndUnpack(archive.get());
    // Closed before removal, since the unpacked tree no longer needs the zip.
    archive.reset();
    fs::remove(result_.folder / "download.zip");
    // Cancel is checked between steps, so a cancel during a long download or unpack stops before
    // the next step.
    stopIfCancelled();
    checkApp();
  }

 private:
  void download(int fd) {
    auto reply = UpdateDownload::fetchArchive(request_.offer.downloadURL, fd, request_.limits, cancel_);
    // Cancel is checked before the reply, so a download stopped by cancel reads as cancelled, not
    // failed.
    stopIfCancelled();
    if (reply.tooLarge) throw StageError("The download is larger than an update can be.");
    if (reply.failure) throw StageError(*reply.failure);
    if (reply.status < 200 || reply.status > 299) {
      throw StageError("The server answered " + std::to_string(reply.status) + ".");
    }
  }

  void verifyAndUnpack(int fd) {
    // The signature is checked on the very bytes that are then unpacked, so the archive is not
    // read twice between check and use.
    MappedFile mapped(fd);
    if (!mapped.valid()) throw StageError(errnoText());
    if (!UpdatePackage::isSigned(mapped.bytes(), request_.offer.signature, request_.publicKey)) {
      result_.signatureRefused = true;
      throw StageError(notSigned);
    }
    stopIfCancelled();
    const fs::path unpacked = result_.folder / "unpacked";
    // Mode 0700, so only the owner can look inside while it is being filled.
    if (::mkdir(unpacked.c_str(), 0700) != 0) throw StageError(errnoText());
    const UpdateArchive::Bounds bounds{request_.limits.unpackMaxBytes, request_.limits.unpackMaxEntries};
    // unpack returns a description on failure; the user sees the general message instead.
    if (UpdateArchive::unpack(mapped.bytes(), unpacked, bounds)) throw StageError(cannotUnpack);
  }

  void checkApp() {
    auto app = StagedApp::locate(result_.folder / "unpacked");
    if (!app) throw StageError(noApp);
    if (auto problem = StagedApp::problem(*app, request_.offer.version, request_.id)) throw StageError(*problem);
    result_.app = *app;
  }

  // Thrown instead of a StageError so run can tell a cancel from a failure.
  void stopIfCancelled() {
    if (cancel_.load()) throw Cancelled();
  }

  const StageAttempt::Request& request_;
  const std::atomic<bool>& cancel_;
  StageAttempt::Result& result_;
};

}  // namespace

namespace StageAttempt {

Result run(const Request& request, const std::atomic<bool>& cancel) {
  Result result;
  std::error_code error;
  fs::create_directories(request.updateDirectory, error);
  // mkdtemp replaces the six X's in this buffer with a unique name and creates that folder with
  // mode 0700.
  std::string pattern = (request.updateDirectory / (std::string(folderPrefix) + "XXXXXX")).string();
  if (error || ::mkdtemp(pattern.data()) == nullptr) {
    // A create_directories error is reported first; otherwise the mkdtemp errno.
    result.failure = error ? error.message() : errnoText();
    return result;
  }
  result.folder = pattern;
  try {
    Attempt(request, cancel, result).run();
    return result;
  } catch (const Attempt::Cancelled&) {
    result.cancelled = true;
  } catch (const std::exception& failure) {
    result.failure = failure.what();
  }
  // A failed or cancelled attempt reports no app and loses its folder; errors while removing it
  // are ignored.
  result.app.reset();
  fs::remove_all(result.folder, error);
  return result;
}

void removeLeftovers(const fs::path& updateDirectory) {
  std::error_code error;
  // Only names with the prefix are removed, so other content of the update directory stays. An
  // unreadable directory ends the loop quietly.
  for (fs::directory_iterator it(updateDirectory, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with(folderPrefix)) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace StageAttempt
