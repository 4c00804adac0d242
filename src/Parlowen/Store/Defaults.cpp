#include "Store/Defaults.h"

#include "Store/DefaultsFile.h"
#include "base/AtomicFile.h"
#include "base/FileBytes.h"
#include "base/Paths.h"

#include <cmath>
#include <cstdlib>
#include <exception>

std::filesystem::path Defaults::standardFile() {
  return DefaultsFile::standard(std::getenv("XDG_CONFIG_HOME"), Paths::home());
}

std::shared_ptr<Defaults> Defaults::load(std::filesystem::path file, std::shared_ptr<Clock> clock) {
  auto defaults = std::make_shared<Defaults>(Private(), std::move(file), std::move(clock));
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
      writable_ = corruptCopy_.has_value();
      return;
    case FileBytes::ReadResult::failed:
      status_ = FileStatus::unreadable;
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

std::optional<double> Defaults::number(std::string_view key) const {
  const Json::Value* found = value(key);
  if (found == nullptr || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::optional<std::int64_t> Defaults::integer(std::string_view key) const {
  const Json::Value* found = value(key);
  if (found == nullptr || !found->is_number()) return std::nullopt;
  if (found->is_number_integer()) {
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX) return INT64_MAX;
    return found->get<std::int64_t>();
  }
  const double whole = std::trunc(found->get<double>());
  // Out-of-range doubles would make the cast undefined.
  if (!(whole > -9.2e18 && whole < 9.2e18)) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

std::optional<std::string> Defaults::string(std::string_view key) const {
  const Json::Value* found = value(key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<bool> Defaults::boolean(std::string_view key) const {
  const Json::Value* found = value(key);
  if (found == nullptr || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

namespace {

std::optional<std::vector<std::string>> stringArray(const Json::Value& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json::Value& element : value) {
    if (!element.is_string()) return std::nullopt;
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> Defaults::strings(std::string_view key) const {
  const Json::Value* found = value(key);
  if (found == nullptr) return std::nullopt;
  return stringArray(*found);
}

std::optional<std::map<std::string, std::vector<std::string>>> Defaults::stringLists(std::string_view key) const {
  const Json::Value* found = value(key);
  if (found == nullptr || !found->is_object()) return std::nullopt;
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [name, element] : found->items()) {
    auto list = stringArray(element);
    if (!list) return std::nullopt;
    out.emplace(name, std::move(*list));
  }
  return out;
}

void Defaults::set(const std::string& key, Json::Value value) {
  auto found = values_.find(key);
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
  if (pendingWrite_.connected() || !clock_) return;
  std::weak_ptr<Defaults> weak = weak_from_this();
  pendingWrite_ = clock_->after(Seconds(0), [weak] {
    if (auto self = weak.lock()) self->save();
  });
}

void Defaults::save() {
  pendingWrite_.disconnect();
  if (!dirty_ || !writable_) return;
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
  return !dirty_;
}
