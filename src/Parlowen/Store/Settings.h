#pragma once
// Every key of the settings file (defaults.json) in one table, as a settings
// schema has it: the key, the type of its value in the file, the value it
// reads as while it is absent or of another type, and what it means.
// Defaults reads and writes a value only through a key of this table, so a
// key's name and its fallback are written here and nowhere else. Keys a file
// holds that the table lacks (an older or newer version's) are kept and
// written back as they are.

#include "base/Json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Defaults;

/// How a value of type T is held in the settings file. A stored value of
/// another JSON type reads as nothing, so the key reads as its fallback.
template <class T>
struct SettingValue;

template <>
struct SettingValue<bool> {
  static constexpr std::string_view type = "boolean";
  static std::optional<bool> read(const Json::Value& stored);
  static Json::Value write(bool value);
};

template <>
struct SettingValue<double> {
  static constexpr std::string_view type = "number";
  static std::optional<double> read(const Json::Value& stored);
  static Json::Value write(double value);
};

/// Any JSON number, cut to a whole number toward zero.
template <>
struct SettingValue<std::int64_t> {
  static constexpr std::string_view type = "whole number";
  static std::optional<std::int64_t> read(const Json::Value& stored);
  static Json::Value write(std::int64_t value);
};

template <>
struct SettingValue<std::string> {
  static constexpr std::string_view type = "string";
  static std::optional<std::string> read(const Json::Value& stored);
  static Json::Value write(const std::string& value);
};

/// An array of strings only: any other element makes the whole absent.
template <>
struct SettingValue<std::vector<std::string>> {
  static constexpr std::string_view type = "array of strings";
  static std::optional<std::vector<std::string>> read(const Json::Value& stored);
  static Json::Value write(const std::vector<std::string>& value);
};

/// An object whose every member is an array of strings; else absent.
template <>
struct SettingValue<std::map<std::string, std::vector<std::string>>> {
  static constexpr std::string_view type = "object of arrays of strings";
  static std::optional<std::map<std::string, std::vector<std::string>>> read(const Json::Value& stored);
  static Json::Value write(const std::map<std::string, std::vector<std::string>>& value);
};

/// A key with no fallback: absent, it reads as nothing, and storing nothing
/// removes it.
template <class T>
struct SettingValue<std::optional<T>> {
  static constexpr std::string_view type = SettingValue<T>::type;
  static std::optional<std::optional<T>> read(const Json::Value& stored) {
    std::optional<T> value = SettingValue<T>::read(stored);
    if (!value) return std::nullopt;
    return value;
  }
  static Json::Value write(const std::optional<T>& value) {
    return value ? SettingValue<T>::write(*value) : Json::Value();
  }
};

/// One key of the table, read and written as a T. Only the table makes them.
template <class T>
class Setting {
 public:
  using Type = T;

  const std::string& key() const { return key_; }
  /// What the key reads as while it is absent or of another type.
  const T& fallback() const { return fallback_; }

 private:
  friend class Settings;
  Setting(std::string key, T fallback) : key_(std::move(key)), fallback_(std::move(fallback)) {}

  std::string key_;
  T fallback_;
};

/// The table. Settings::keys() is the one instance.
class Settings {
 public:
  using StringLists = std::map<std::string, std::vector<std::string>>;

  /// A key of the table without its C++ type: to list and check them all.
  struct Entry {
    std::string key;
    std::string_view type;
    /// The fallback as it would be written; null for a key without one.
    Json::Value fallback;
    std::string meaning;
    /// Reads the key through its typed setting and writes the result as JSON
    /// (null for nothing).
    std::function<Json::Value(const Defaults&)> read;
    /// Stores `value`, read as the key's type, through its typed setting;
    /// false when `value` is not of that type.
    std::function<bool(Defaults&, const Json::Value& value)> write;
  };

  /// A window's size and state as the user left them.
  struct WindowSize {
    Setting<std::optional<double>> width;
    Setting<std::optional<double>> height;
    Setting<bool> maximized;
  };

  static const Settings& keys();

  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  /// Every key, in the order below.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  // Declared before the keys, which add themselves to it as they are made.
  std::vector<Entry> entries_;

  Settings() = default;
  template <class T>
  Setting<T> add(std::string key, T fallback, std::string meaning);
  /// `prefix` + "Width", "Height" and "Maximized", of the window `what`.
  WindowSize addWindow(const std::string& prefix, const std::string& what);

 public:
  // ---- What the Settings window shows ------------------------------------

  const Setting<double> interfaceTextSize =
      add<double>("interfaceTextSize", 13, "Points of the main window's text, which scale its icons too");
  const Setting<double> terminalFontSize = add<double>("terminalFontSize", 13, "Points of the terminals' text");
  const Setting<double> terminalScrollSpeed =
      add<double>("terminalScrollSpeed", 1, "How many times the desktop's own speed the terminals scroll");
  const Setting<bool> showMergeRequestInList =
      add<bool>("showMergeRequestInList", true, "Each session's merge request and artifact shown in the session list");
  const Setting<std::int64_t> disconnectIdleHours =
      add<std::int64_t>("disconnectIdleHours", 0, "Hours after which a seen, idle agent session is ended; 0 ends none");
  const Setting<bool> checkForUpdates =
      add<bool>("checkForUpdates", true, "A newer version looked for at start and every few hours");
  const Setting<std::string> updateFeedURL =
      add<std::string>("updateFeedURL", "", "The update feed's address; empty for the one the build was made with");

  // ---- How the session list is grouped and ordered -----------------------

  const Setting<std::string> groupMode =
      add<std::string>("groupMode", "worktree", "The list's grouping: \"worktree\" or \"status\"");
  const Setting<std::vector<std::string>> groupOrder =
      add<std::vector<std::string>>("groupOrder", {}, "The custom groups' names, in their order");
  const Setting<StringLists> sectionOrder =
      add<StringLists>("sectionOrder", {}, "Per grouping (\"worktree\", \"status\") its sections' ids, in order");
  const Setting<StringLists> manualOrder =
      add<StringLists>("manualOrder", {}, "Per section id the ids of its sessions, in the order the user dragged");
  const Setting<std::vector<std::string>> collapsedGroups =
      add<std::vector<std::string>>("collapsedGroups", {}, "The names of the collapsed groups, sorted by bytes");

  // ---- Where the user left off ------------------------------------------

  const Setting<std::optional<std::string>> selectedSessionId =
      add<std::optional<std::string>>("selectedSessionId", {}, "The selected session's id, upper case");
  const Setting<std::optional<std::string>> activeRepoRoot =
      add<std::optional<std::string>>("activeRepoRoot", {}, "The project tab shown, by its root; none for all");
  const Setting<std::optional<std::string>> seenVersion =
      add<std::optional<std::string>>("seenVersion", {}, "The last version whose news the user was shown");
  const Setting<std::optional<double>> sessionListWidth =
      add<std::optional<double>>("sessionListWidth", {}, "Pixels the user gave the session list");
  const Setting<std::optional<double>> reviewFileListWidth =
      add<std::optional<double>>("reviewFileListWidth", {}, "Pixels the user gave the review's file list");
  const WindowSize mainWindow = addWindow("mainWindow", "the main window");
  const WindowSize changesWindow = addWindow("changesWindow", "a review window");

  // ---- What the updater keeps --------------------------------------------

  const Setting<std::optional<std::string>> skippedUpdate =
      add<std::optional<std::string>>("skippedUpdate", {}, "The version the user chose to skip");
  const Setting<std::optional<std::string>> notifiedUpdate =
      add<std::optional<std::string>>("notifiedUpdate", {}, "The newest version a notification was posted for");
};
