#pragma once
// What the updater needs from the rest of the app: its user defaults, a user
// notification, an alert, opening an address, and quitting. The app wires
// it to the store and the GTK shell; tests answer with a recording fake.
// Called on the main context only.

#include "base/Json.h"

#include <optional>
#include <string>
#include <vector>

class UpdaterServices {
 public:
  virtual ~UpdaterServices() = default;

  /// The value of a user default (defaults.json), nothing when absent.
  virtual std::optional<Json::Value> defaultValue(const std::string& key) = 0;
  /// Stores a user default, or removes it when `value` is nothing.
  virtual void setDefault(const std::string& key, const std::optional<Json::Value>& value) = 0;

  /// Posts a user notification at once; delivery failures are ignored.
  virtual void notify(const std::string& id, const std::string& title, const std::string& body) = 0;

  /// Shows a modal alert and returns the index of the button chosen (the
  /// first when `buttons` is empty: a lone OK).
  virtual int alert(const std::string& message, const std::string& informative,
                    const std::vector<std::string>& buttons) = 0;

  /// Opens an http(s) address with the default handler.
  virtual void openURL(const std::string& url) = 0;

  /// Quits the app through its normal quit path, without a question.
  virtual void quit() = 0;
};
