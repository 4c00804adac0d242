#pragma once
// What the updater needs from the rest of the app: the user's settings it
// reads and keeps, a user notification, an alert, opening an address, and
// quitting. The app wires
// it to the store and the GTK shell; tests answer with a recording fake.
// Called on the main context only.

#include <optional>
#include <string>
#include <vector>

class UpdaterServices {
 public:
  virtual ~UpdaterServices() = default;

  /// Whether the user lets the updater look for a newer version on its own.
  virtual bool checkForUpdates() = 0;
  /// The feed's address the user gave, as typed; empty for none.
  virtual std::string updateFeedURL() = 0;
  /// The version the user chose to skip, if any; nothing forgets it.
  virtual std::optional<std::string> skippedUpdate() = 0;
  virtual void setSkippedUpdate(const std::optional<std::string>& version) = 0;
  /// The newest version a notification was posted for, if any.
  virtual std::optional<std::string> notifiedUpdate() = 0;
  virtual void setNotifiedUpdate(const std::string& version) = 0;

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
