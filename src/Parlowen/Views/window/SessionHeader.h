#pragma once
// The top of the detail pane for the shown session, in two rows. The first:
// where the session works, the drafts button, the return and done marks,
// the archive button and the agent's session id (click to copy). The
// second, when there is anything for it: the last prompt, and on the right
// the review switch above the link row.
//
// Built once; show() updates the widgets in place, so showing the same
// record again changes nothing. Every text from sessions, git and GitLab is
// set as plain text. Main thread only.

#include "Store/SessionStore.h"
#include "Views/kit/CopyableText.h"
#include "Views/kit/IconButton.h"
#include "Views/kit/LineLimitedLabel.h"
#include "Views/window/DraftsButton.h"
#include "Views/window/ReviewSwitch.h"
#include "Views/window/SessionLinks.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class SessionHeader : public Gtk::Box {
 public:
  /// The place line of a record: `text` (repository, worktree and
  /// subfolder, or the folder with "~" for home), the branch shown after the
  /// branch icon when in git, and the full folder as the tooltip. `drawn` is
  /// `text` as the line shows it: each name a path in DisplayText's path
  /// form, so right-to-left names keep their order.
  struct Place {
    std::string text;
    std::optional<std::string> branch;
    std::string folder;
    std::string drawn;
    bool operator==(const Place&) const = default;
  };

  /// The icon before the branch's name.
  static constexpr const char* branchSymbol = "arrow-triangle-branch-symbolic";
  /// The most characters of a last prompt laid out (then "…").
  static constexpr std::size_t promptLimit = 2000;

  /// `place` holds only when `active` belongs to `record`; otherwise the
  /// text is empty and the tooltip is the record's folder.
  static Place place(const SessionRecord& record, const std::optional<ActivePlace>& active);
  /// `path` with the home folder `home` shortened to "~".
  static std::string abbreviateHome(const std::string& path, const std::string& home);
  /// At most `limit` characters of `text`, then "…" when cut.
  static std::string clipped(const std::string& text, std::size_t limit);
  /// A line break as the prompt shows it: a space and a line separator.
  static constexpr std::string_view shownBreak = " \u2028";
  /// The most lines the last prompt takes.
  static constexpr int promptLines = 4;
  /// `text` as one paragraph that breaks where `text` did, up to its
  /// `promptLines`th line: those line breaks become `shownBreak`, each run
  /// of later ones one space.
  static std::string oneParagraph(const std::string& text);
  /// `text` with each of its line breaks a line feed: the tooltip's text.
  /// Both show the text between the breaks by the rule for outside text.
  static std::string allLines(const std::string& text);
  /// Shown text back with line feeds for its `shownBreak`s.
  static std::string withLineBreaks(const std::string& shown);

  /// `openWindow` opens a session's changes window, `openUri` hands a link
  /// to the desktop.
  SessionHeader(std::shared_ptr<SessionStore> store, std::function<void(const Uuid&)> openWindow,
                std::function<void(const std::string&)> openUri);

  void show(const SessionRecord& record);

  // The parts, for tests.
  Gtk::Label& placeText() { return placeText_; }
  Gtk::Label& branchText() { return branchText_; }
  Gtk::Box& placeLine() { return placeBox_; }
  DraftsButton& drafts() { return drafts_; }
  IconButton& flagButton() { return flagged_ ? flagOn_ : flagOff_; }
  IconButton& doneButton() { return done_ ? doneOn_ : doneOff_; }
  IconButton& archiveButton() { return archive_; }
  CopyableText& sessionId() { return copyable_; }
  Gtk::Box& secondRow() { return second_; }
  Gtk::Label& prompt() { return prompt_; }
  ReviewSwitch& reviewSwitch() { return switch_; }
  SessionLinks& links() { return links_; }

 private:
  void buildFirstRow();
  void buildSecondRow();
  void showPlace(const SessionRecord& record);
  void showPrompt(const std::optional<std::string>& prompt);

  std::shared_ptr<SessionStore> store_;
  std::optional<Uuid> id_;
  bool flagged_ = false;
  bool done_ = false;
  std::optional<std::string> prompt_text_;

  Gtk::Box first_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Box placeBox_{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::Label placeText_;
  Gtk::Image branchIcon_;
  Gtk::Label branchText_;
  Gtk::Box spacer_;
  DraftsButton drafts_;
  IconButton flagOn_;
  IconButton flagOff_;
  IconButton doneOn_;
  IconButton doneOff_;
  Gtk::Separator archiveDivider_{Gtk::Orientation::VERTICAL};
  IconButton archive_;
  CopyableText copyable_;

  Gtk::Box second_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box promptBox_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label you_;
  LineLimitedLabel prompt_{promptLines};
  Gtk::Box secondSpacer_;
  Gtk::Box column_{Gtk::Orientation::VERTICAL, 4};
  ReviewSwitch switch_;
  SessionLinks links_;
};
