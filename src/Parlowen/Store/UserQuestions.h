#pragma once
// How the store asks the user something or tells them something: modal and
// synchronous, the answer is there when the call returns. The app answers
// with dialogs run in a nested main loop (timers keep firing meanwhile);
// tests answer from a script. Main thread only.

#include "Model/TextWithPaths.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

/// A question answered with a line of text.
struct TextQuestion {
  std::string message;
  std::string informative;
  std::string button;       // the default button; "Cancel" is added
  std::string current;      // the text the field starts with
  std::string placeholder;  // shown while the field is empty

  bool operator==(const TextQuestion&) const = default;
};

class UserQuestions {
 public:
  virtual ~UserQuestions() = default;

  /// `message` (the question, shown as its heading) and `informative`
  /// (what follows from it; may be empty) with `button` (the default) and
  /// "Cancel"; true for `button`, false for any other way of closing. The
  /// store asks only before it ends or removes something, so `button` is
  /// shown as a destructive action. Paths in the texts take their path
  /// form (TextWithPaths), here and in `alert` and `choose`.
  virtual bool confirm(const TextWithPaths& message, const TextWithPaths& informative, const std::string& button) = 0;

  /// The field's text as typed (nothing trimmed), or none on "Cancel".
  virtual std::optional<std::string> askText(const TextQuestion& question) = 0;

  /// A report with one default button ("OK").
  virtual void alert(const TextWithPaths& message, const TextWithPaths& informative) = 0;

  /// The index of the chosen button, the first being the default; none when
  /// the dialog was closed otherwise.
  virtual std::optional<std::size_t> choose(const TextWithPaths& message, const TextWithPaths& informative,
                                            const std::vector<std::string>& buttons) = 0;

  /// A folder chosen in a folder chooser whose title and accept button read
  /// `prompt`, opened on the folder `startIn` (on the home folder when that
  /// cannot be shown); none on cancel.
  virtual std::optional<std::string> chooseFolder(const std::string& prompt, const std::string& startIn) = 0;

  /// Whether the app is the active application (one of its windows has focus).
  virtual bool appIsActive() const = 0;
};
