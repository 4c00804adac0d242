/*
 * Converts each setting type between its C++ value and the JSON of the settings file, and builds
 * the single table of keys. Every read returns nothing when the stored JSON is of another type,
 * which leaves the key at its fallback. Settings::add turns each typed Setting into an untyped
 * Entry whose closures go through Defaults, so the whole table can be listed and set from JSON.
 */
#include "Store/Settings.h"

#include "Store/Defaults.h"

#include <cmath>

std::optional<bool> SettingValue<bool>::read(const Json::Value& stored) {
  if (!stored.is_boolean()) return std::nullopt;
  return stored.get<bool>();
}

Json::Value SettingValue<bool>::write(bool value) { return value; }

std::optional<double> SettingValue<double>::read(const Json::Value& stored) {
  if (!stored.is_number()) return std::nullopt;
  return stored.get<double>();
}

Json::Value SettingValue<double>::write(double value) { return value; }

std::optional<std::int64_t> SettingValue<std::int64_t>::read(const Json::Value& stored) {
  if (!stored.is_number()) return std::nullopt;
  // Positive JSON integers above INT64_MAX are clamped to INT64_MAX rather than read as nothing.
  if (stored.is_number_integer()) {
    if (stored.is_number_unsigned() && stored.get<std::uint64_t>() > INT64_MAX) return INT64_MAX;
    return stored.get<std::int64_t>();
  }
  // A fraction is cut toward zero: 2.9 reads as 2, -2.7 as -2.
  const double whole = std::trunc(stored.get<double>());
  // Out-of-range doubles would make the cast undefined.
  if (!(whole > -9.2e18 && whole < 9.2e18)) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

Json::Value SettingValue<std::int64_t>::write(std::int64_t value) { return value; }

std::optional<std::string> SettingValue<std::string>::read(const Json::Value& stored) {
  if (!stored.is_string()) return std::nullopt;
  return stored.get<std::string>();
}

Json::Value SettingValue<std::string>::write(const std::string& value) { return value; }

std::optional<std::vector<std::string>> SettingValue<std::vector<std::string>>::read(const Json::Value& stored) {
  if (!stored.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(stored.size());
  for (const Json::Value& element : stored) {
    // One bad element rejects the whole array: ["a", 1] reads as nothing, not as ["a"].
    if (!element.is_string()) return std::nullopt;
    out.push_back(element.get<std::string>());
  }
  return out;
}

Json::Value SettingValue<std::vector<std::string>>::write(const std::vector<std::string>& value) {
  Json::Value out = Json::Value::array();
  for (const std::string& element : value) out.push_back(element);
  return out;
}

std::optional<Settings::StringLists> SettingValue<Settings::StringLists>::read(const Json::Value& stored) {
  if (!stored.is_object()) return std::nullopt;
  Settings::StringLists out;
  for (const auto& [name, element] : stored.items()) {
    auto list = SettingValue<std::vector<std::string>>::read(element);
    // Likewise one member that is not an array of strings discards the whole object.
    if (!list) return std::nullopt;
    out.emplace(name, std::move(*list));
  }
  return out;
}

Json::Value SettingValue<Settings::StringLists>::write(const Settings::StringLists& value) {
  Json::Value out = Json::Value::object();
  for (const auto& [name, list] : value) out[name] = SettingValue<std::vector<std::string>>::write(list);
  return out;
}

const Settings& Settings::keys() {
  // Built on the first call; its members register their entries while it is constructed, in
  // declaration order.
  static const Settings table;
  return table;
}

template <class T>
Setting<T> Settings::add(std::string key, T fallback, std::string meaning) {
  // The key is copied into the Setting here, before it is moved into the entry.
  Setting<T> setting(key, std::move(fallback));
  Entry entry;
  entry.key = std::move(key);
  entry.type = SettingValue<T>::type;
  entry.fallback = SettingValue<T>::write(setting.fallback());
  entry.meaning = std::move(meaning);
  // Goes through the typed get, so an absent key yields its fallback's JSON, or null for an
  // optional key.
  entry.read = [setting](const Defaults& defaults) { return SettingValue<T>::write(defaults.get(setting)); };
  entry.write = [setting](Defaults& defaults, const Json::Value& value) {
    std::optional<T> read = SettingValue<T>::read(value);
    // A value of the wrong type leaves Defaults untouched.
    if (!read) return false;
    defaults.set(setting, *read);
    return true;
  };
  entries_.push_back(std::move(entry));
  return setting;
}

Settings::WindowSize Settings::addWindow(const std::string& prefix, const std::string& what) {
  // A braced list is evaluated left to right, so the entries always come as Width, Height,
  // Maximized.
  return WindowSize{
      add<std::optional<double>>(prefix + "Width", {}, "Pixels of the width of " + what + " as the user left it"),
      add<std::optional<double>>(prefix + "Height", {}, "Pixels of the height of " + what + " as the user left it"),
      add<bool>(prefix + "Maximized", false, "Whether the user left " + what + " maximized"),
  };
}
