#pragma once
// The store's questions as the user sees them: modal message dialogs over
// the app's current window, run in a nested main loop, and a folder chooser.
// Owned by the app (shared with the store); main thread only.

#include "Store/UserQuestions.h"

#include <gtkmm/window.h>

#include <functional>

class DialogQuestions : public UserQuestions {
 public:
  /// Dialogs go over the window `parent` gives (none: free-standing).
  explicit DialogQuestions(std::function<Gtk::Window*()> parent);

  bool confirm(const TextWithPaths& message, const TextWithPaths& informative, const std::string& button) override;
  std::optional<std::string> askText(const TextQuestion& question) override;
  void alert(const TextWithPaths& message, const TextWithPaths& informative) override;
  std::optional<std::size_t> choose(const TextWithPaths& message, const TextWithPaths& informative,
                                    const std::vector<std::string>& buttons) override;
  std::optional<std::string> chooseFolder(const std::string& prompt, const std::string& startIn) override;
  bool appIsActive() const override;

  /// Width and height of the text field of a name question, in points.
  static constexpr int fieldWidth = 280;
  static constexpr int fieldHeight = 24;

 private:
  /// `buttons` as `choose` shows them; the first marked as destructive
  /// when `destructive`.
  std::optional<std::size_t> ask(const TextWithPaths& message, const TextWithPaths& informative,
                                 const std::vector<std::string>& buttons, bool destructive);

  std::function<Gtk::Window*()> parent_;
};
