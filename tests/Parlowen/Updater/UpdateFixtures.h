/*
 * Supplies the updater tests' inputs: a libsodium key pair that signs text into Base64, zip
 * archives built in memory through libarchive from a list of ZipEntry values, and install folders
 * written from the same list. appEntries is the single description of an app's files: makeZip
 * packs it for the server, and makeInstallFolder writes its files to disk as the installed app.
 * RecordingServices keeps everything in public fields, so a test sets settings and alert answers
 * before the updater asks, then reads the recorded alerts, notifications, opened URLs and quits.
 */
#pragma once
// What the updater's tests build on: a signing key, zip archives made with
// libarchive, app folders with real programs for this machine, and a
// recording stand-in for the app's services.

#include "Updater/UpdaterServices.h"
#include "base/Bytes.h"
#include "base/Json.h"

#include "TempDir.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct TestKey {
  Bytes publicKey = Bytes(crypto_sign_PUBLICKEYBYTES);
  Bytes secretKey = Bytes(crypto_sign_SECRETKEYBYTES);
  TestKey() {
    // sodium_init must succeed before a key is made. A negative result throws, so no test runs
    // with an unfilled key.
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    // Each TestKey draws a fresh random pair, so a signature from one never verifies against
    // another's public key.
    crypto_sign_keypair(publicKey.data(), secretKey.data());
  }
  std::string publicText() const { return Base64::encode(publicKey); }
  std::string sign(const std::string& message) const {
    Bytes signature(crypto_sign_BYTES);
    // A detached signature of crypto_sign_BYTES over the exact message bytes, Base64-encoded as a
    // feed carries it.
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secretKey.data());
    return Base64::encode(signature);
  }
};

struct ZipEntry {
  enum class Kind { file, folder, symlink };
  std::string name;
  Kind kind = Kind::file;
  std::string data;  // file content, or the link's target
  // Permission bits only; the file type comes from kind.
  int mode = 0644;
};

inline std::string makeZip(const std::vector<ZipEntry>& entries) {
  std::string out;
  // The deleter frees the writer on every path out, including the throw below.
  struct Writer {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  std::unique_ptr<archive, Writer> writer(archive_write_new());
  archive_write_set_format_zip(writer.get());
  // The write callback appends each block to out and reports it all written, so the finished zip
  // lies in memory.
  archive_write_open(
      writer.get(), &out, nullptr,
      [](archive*, void* context, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
    switch (item.kind) {
      case ZipEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size given here is the amount archive_write_data supplies after the header; folders
        // and links write no data.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
        break;
      case ZipEntry::Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ZipEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.data.c_str());
        break;
    }
    // A refused header throws with libarchive's reason, after freeing the entry.
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      archive_entry_free(entry);
      throw std::runtime_error(std::string("zip: ") + archive_error_string(writer.get()));
    }
    // For a link, data was already set as its target, so only files write content.
    if (item.kind == ZipEntry::Kind::file) archive_write_data(writer.get(), item.data.data(), item.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the zip's central directory, which comes at the end; out is complete only after
  // this.
  archive_write_close(writer.get());
  return out;
}

/// The bytes of a real program for this machine.
inline const std::string& elfProgram() {
  // Read once and reused. Every program in an app folder is a copy of /bin/true, so it is a real
  // executable for this machine.
  static const std::string bytes = readFile("/bin/true");
  return bytes;
}

/// The entries of an app folder at `prefix` ("Parlowen" or "x/Parlowen").
inline std::vector<ZipEntry> appEntries(const std::string& prefix, const std::string& version,
                                        const std::string& id = "org.parlowen.test") {
  // Info.json is compact JSON of version and id, the exact text tests compare it to.
  return {
      {prefix + "/", ZipEntry::Kind::folder, "", 0755},
      {prefix + "/bin/Parlowen", ZipEntry::Kind::file, elfProgram(), 0755},
      {prefix + "/bin/parlowen-host", ZipEntry::Kind::file, elfProgram(), 0755},
      {prefix + "/share/applications/parlowen.desktop", ZipEntry::Kind::file, "[Desktop Entry]\n", 0644},
      {prefix + "/Info.json", ZipEntry::Kind::file, R"({"version":")" + version + R"(","id":")" + id + R"("})", 0644},
  };
}

/// Writes an install folder like the one `cmake --install` makes.
inline void makeInstallFolder(const std::filesystem::path& folder, const std::string& version,
                              const std::string& id = "org.parlowen.test") {
  // With an empty prefix every name starts with "/", which substr(1) cuts so the path joins under
  // folder. Folder entries are skipped.
  for (const auto& entry : appEntries("", version, id)) {
    if (entry.kind != ZipEntry::Kind::file) continue;
    const auto path = folder / entry.name.substr(1);
    writeFile(path, entry.data);
    // Permissions are set after writing, so the programs get 0755 and the rest 0644.
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(entry.mode));
  }
}

/// Records what the updater asks of the app; alerts answer from `answers`
/// (the first button when none is left).
class RecordingServices : public UpdaterServices {
 public:
  struct Alert {
    std::string message, informative;
    std::vector<std::string> buttons;
  };
  struct Notification {
    std::string id, title, body;
  };

  bool checkForUpdates() override { return automaticChecks; }
  std::string updateFeedURL() override { return feedURL; }
  std::optional<std::string> skippedUpdate() override { return skipped; }
  void setSkippedUpdate(const std::optional<std::string>& version) override { skipped = version; }
  std::optional<std::string> notifiedUpdate() override { return notified; }
  void setNotifiedUpdate(const std::string& version) override { notified = version; }
  void notify(const std::string& id, const std::string& title, const std::string& body) override {
    notifications.push_back({id, title, body});
  }
  int alert(const std::string& message, const std::string& informative,
            const std::vector<std::string>& buttons) override {
    // onAlert runs before the alert is recorded and answered, so it sees the updater's state as
    // the alert opens.
    if (onAlert) onAlert();
    alerts.push_back({message, informative, buttons});
    // Answers are used front first; once they run out, every alert gets 0, the first button.
    if (answers.empty()) return 0;
    int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  void openURL(const std::string& url) override { opened.push_back(url); }
  // quit only counts, so the test process keeps running.
  void quit() override { ++quits; }

  // The user's settings, as a user who never changed them has them.
  bool automaticChecks = true;
  std::string feedURL;
  std::optional<std::string> skipped;
  std::optional<std::string> notified;
  std::vector<Notification> notifications;
  std::vector<Alert> alerts;
  std::vector<int> answers;
  std::vector<std::string> opened;
  int quits = 0;
  /// Runs as an alert opens, before it is recorded.
  std::function<void()> onAlert;
};
