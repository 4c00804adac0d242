#pragma once
// The app's user defaults: one JSON object in defaults.json under
// $XDG_CONFIG_HOME/Parlowen, held in memory by one Defaults object that the
// store and the shell share (std::shared_ptr, main thread only).
//
// Every key is one of the table's (Store/Settings.h), read and written as
// its type: a number is only ever a JSON number, so the text "14" is no font
// size, and a key absent or of another type reads as the table's fallback.
// Keys this program does not know are kept and written back. Changes made in one burst are handed over once, on the
// next turn of the main loop, to a FileWriter that replaces the file (AtomicFile) off the main thread; save() hands
// them over at once, finish() waits until they are written. The temporary files a writer killed mid-write left are
// removed there too.
//
// What was on disk decides what may be written: a missing file starts empty;
// a file that is not a JSON object, or that is larger than largestFile, is
// kept as defaults.json.corrupt (or the next free .N) and the defaults start
// empty; a file that cannot be read
// starts empty and is never written over in this run. Loading writes nothing.

#include "Store/Clock.h"
#include "Store/Settings.h"
#include "base/FileWriter.h"
#include "base/Json.h"
#include "base/ScopedConnection.h"

#include <sigc++/signal.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class Defaults : public std::enable_shared_from_this<Defaults> {
  struct Private {
    explicit Private() = default;
  };

 public:
  enum class FileStatus { missing, read, corrupt, unreadable };

  /// The settings are a few kilobytes (hand-sorted lists of session ids
  /// the most); a larger file is set aside without being read.
  static constexpr std::size_t largestFile = 4 * 1024 * 1024;

  /// $XDG_CONFIG_HOME/Parlowen/defaults.json; ~/.config when the variable is
  /// unset, empty or not an absolute path.
  static std::filesystem::path standardFile();

  /// Reads `file`. `clock` schedules the deferred writes.
  static std::shared_ptr<Defaults> load(std::filesystem::path file, std::shared_ptr<Clock> clock);

  Defaults(Private, std::filesystem::path file, std::shared_ptr<Clock> clock);
  Defaults(const Defaults&) = delete;
  Defaults& operator=(const Defaults&) = delete;

  const std::filesystem::path& file() const { return file_; }
  FileStatus status() const { return status_; }
  /// Where a corrupt file's bytes were kept; none when that failed.
  const std::optional<std::filesystem::path>& corruptCopy() const { return corruptCopy_; }
  /// False after an unreadable file, or a corrupt one that could not be
  /// kept, and once another program took the file (stopWriting).
  bool writable() const { return writable_; }
  /// Writes nothing more in this run: another Parlowen keeps the file now.
  void stopWriting() { writable_ = false; }

  /// The key's value, or its fallback while it is absent or of another
  /// type. Every key is one of Settings::keys().
  template <class T>
  T get(const Setting<T>& setting) const {
    if (const Json::Value* found = value(setting.key())) {
      if (std::optional<T> read = SettingValue<T>::read(*found)) return std::move(*read);
    }
    return setting.fallback();
  }
  /// Stores `value` under the key (removes the key for nothing) and
  /// schedules a write, also when it was already stored.
  template <class T>
  void set(const Setting<T>& setting, const std::type_identity_t<T>& value) {
    Json::Value written = SettingValue<T>::write(value);
    // Only a key without a fallback writes null: nothing is its absence.
    if (written.is_null()) {
      remove(setting.key());
    } else {
      store(setting.key(), std::move(written));
    }
  }

  /// The key's value in the file as it is, of whatever type; null when
  /// absent. For tests, and for what another version or a hand wrote.
  template <class T>
  const Json::Value* stored(const Setting<T>& setting) const {
    return value(setting.key());
  }
  /// Stores `value` under the key as it is, of whatever type.
  template <class T>
  void storeAsIs(const Setting<T>& setting, Json::Value value) {
    store(setting.key(), std::move(value));
  }

  /// Hands the pending changes to the writer now. A write that fails leaves
  /// them pending, for the next save.
  void save();
  /// Waits until every write handed over has ended and its outcome is
  /// reported; hands nothing new over.
  void drain();
  /// Saves, then drains: at quit, so that nothing is lost. False when a
  /// write failed (the changes stay pending).
  bool finish();

  /// After each write attempt, on the main thread: none on success, else
  /// why it failed.
  std::function<void(const std::optional<std::string>& failure)> onWrite;
  /// A key's value changed (set to another value, or removed).
  sigc::signal<void(const std::string& key)> changed;

 private:
  void read();
  const Json::Value* value(std::string_view key) const;
  void store(const std::string& key, Json::Value value);
  void remove(const std::string& key);
  void scheduleWrite();

  std::filesystem::path file_;
  std::shared_ptr<Clock> clock_;
  Json::Value values_ = Json::Value::object();
  FileStatus status_ = FileStatus::missing;
  std::optional<std::filesystem::path> corruptCopy_;
  bool writable_ = true;
  bool dirty_ = false;
  ScopedConnection pendingWrite_;
  FileWriter writer_{"Defaults"};  // last: drained before the rest goes
};
