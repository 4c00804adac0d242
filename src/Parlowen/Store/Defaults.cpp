/*
 * Loads the defaults file once, keeps its JSON object in memory and writes the whole object back
 * through a FileWriter. read() sets the status and whether writing is allowed from what was on
 * disk. store and remove mark the values dirty and schedule a single save for the next loop turn.
 * A failed write marks them dirty again, so a later save retries with everything changed since.
 */
#include "Store/Defaults.h"

#include "Store/DefaultsFile.h"
#include "base/AtomicFile.h"
#include "base/FileBytes.h"
#include "base/Paths.h"

#include <cstdlib>
#include <exception>

std::filesystem::path Defaults::standardFile() {
  return DefaultsFile::standard(std::getenv("XDG_CONFIG_HOME"), Paths::home());
}

std::shared_ptr<Defaults> Defaults::load(std::filesystem::path file, std::shared_ptr<Clock> clock) {
  auto defaults = std::make_shared<Defaults>(Private(), std::move(file), std::move(clock));
  // The file is read before the writer is asked to clear a killed writer's leftover temporary
  // files.
  defaults->read();
  // What a writer killed in the middle of a write left beside the file.
  defaults->writer_.run([file = defaults->file_] { AtomicFile::removeLeftovers(file); });
  return defaults;
}

Defaults::Defaults(Private, std::filesystem::path file, std::shared_ptr<Clock> clock)
    : file_(std::move(file)), clock_(std::move(clock)) {}

void Defaults::read() {
  std::string bytes;
  switch (FileBytes::readWhole(file_, bytes, largestFile)) {
    case FileBytes::ReadResult::missing:
      status_ = FileStatus::missing;
      return;
    case FileBytes::ReadResult::tooLarge:
      // No settings file of ours comes near the limit: set aside unread.
      status_ = FileStatus::corrupt;
      corruptCopy_ = FileBytes::keepCorruptCopy(file_);
      // Writing is allowed only if the corrupt bytes were kept, so the file on disk is never
      // replaced without a copy of it.
      writable_ = corruptCopy_.has_value();
      return;
    case FileBytes::ReadResult::failed:
      status_ = FileStatus::unreadable;
      // A file that exists but cannot be read is never written over in this run.
      writable_ = false;
      return;
    case FileBytes::ReadResult::read:
      break;
  }
  try {
    Json::Value parsed = Json::parse(bytes);
    if (parsed.is_object()) {
      values_ = std::move(parsed);
      status_ = FileStatus::read;
      return;
    }
  } catch (const Json::ReadError&) {
  } catch (const Json::Value::exception&) {
  }
  status_ = FileStatus::corrupt;
  corruptCopy_ = FileBytes::keepCorruptCopy(file_, bytes);
  writable_ = corruptCopy_.has_value();
}

const Json::Value* Defaults::value(std::string_view key) const {
  auto found = values_.find(std::string(key));
  return found == values_.end() ? nullptr : &*found;
}

void Defaults::store(const std::string& key, Json::Value value) {
  auto found = values_.find(key);
  // This is worked out before the assignment: storing an equal value still schedules a write but
  // emits no change.
  const bool differs = found == values_.end() || *found != value;
  values_[key] = std::move(value);
  scheduleWrite();
  if (differs) changed.emit(key);
}

void Defaults::remove(const std::string& key) {
  const bool had = values_.erase(key) > 0;
  scheduleWrite();
  if (had) changed.emit(key);
}

void Defaults::scheduleWrite() {
  dirty_ = true;
  // A pending write already covers this change, because save writes all of values_. Without a
  // clock nothing is scheduled, and only an explicit save writes.
  if (pendingWrite_.connected() || !clock_) return;
  // The task holds only a weak pointer, so if it fires after this object is gone it does nothing.
  std::weak_ptr<Defaults> weak = weak_from_this();
  pendingWrite_ = clock_->after(Seconds(0), [weak] {
    if (auto self = weak.lock()) self->save();
  });
}

void Defaults::save() {
  pendingWrite_.disconnect();
  if (!dirty_ || !writable_) return;
  // The flag is cleared before the hand-over, so any change made while the write runs sets it
  // again.
  dirty_ = false;
  writer_.replace(file_, Json::write(values_, Json::Layout::pretty) + "\n", [this](const FileWriter::Outcome& failure) {
    // The values stay to be written: the next save (a change, a retry, the
    // last one at quit) writes them with whatever came since.
    if (failure) dirty_ = true;
    if (onWrite) onWrite(failure);
  });
}

void Defaults::drain() { writer_.finish(); }

bool Defaults::finish() {
  save();
  drain();
  // Returns false while anything is left unwritten, whether after a failed write or when writing
  // is not allowed.
  return !dirty_;
}
