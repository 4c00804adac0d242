#pragma once
// The drafts popover's content for one session: its drafts with Insert,
// Edit and Delete each, and an editor for a new one. The panel belongs to
// the session it was made for; the editor's text goes to that session's
// drafts when the panel is finished (finish()), however the popover closed.
// Every change goes through the store. Main thread only.

#include "Store/SessionStore.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DraftsPanel : public Gtk::Box {
 public:
  static constexpr std::string_view emptyText =
      "Nothing saved yet. Write below; Insert later puts it in the prompt without sending.";
  static constexpr std::string_view endedHelp = "Resume the session first";
  static constexpr std::string_view insertHelp = "Put this draft in the prompt without sending it";

  /// `dismiss` closes the popover the panel is shown in.
  DraftsPanel(std::shared_ptr<SessionStore> store, Uuid id, std::function<void()> dismiss);

  const Uuid& id() const { return id_; }
  /// Hands the editor's text to the session's drafts (a blank text adds
  /// nothing) and empties the editor. Runs when the popover closes.
  void finish();

  std::string text() const;
  void setText(const std::string& text);
  Gtk::TextView& editor() { return editor_; }
  Gtk::Button& saveButton() { return save_; }
  /// The rows' buttons, by position; for tests.
  struct RowButtons {
    Gtk::Button* insert;
    Gtk::Button* edit;
    Gtk::Button* remove;
    Gtk::Label* text;
  };
  const std::vector<RowButtons>& rows() const { return rowButtons_; }

 private:
  struct Shown {
    std::vector<std::string> drafts;
    bool ended = false;
    bool operator==(const Shown&) const = default;
  };

  void buildTitle();
  void buildList();
  void buildEmptyNote();
  void buildEditor();
  void buildFooter();
  void watchSessions();

  Shown current() const;
  void refresh();
  void buildRows(const Shown& shown);
  /// Adds the row of the draft at `index`, with its buttons.
  void appendRow(std::size_t index, const std::string& draft, bool ended);
  /// The row's buttons in their column, each also put in `made`.
  Gtk::Box* makeRowButtons(std::size_t index, bool ended, RowButtons& made);
  void save();
  void insert(std::size_t index);
  void edit(std::size_t index);
  void updateSaveButton();

  std::shared_ptr<SessionStore> store_;
  Uuid id_;
  std::function<void()> dismiss_;
  std::optional<Shown> shown_;
  Gtk::Label title_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box list_{Gtk::Orientation::VERTICAL, 6};
  Gtk::Label empty_;
  Gtk::ScrolledWindow editorFrame_;
  Gtk::TextView editor_;
  Gtk::Box footer_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Label hint_;
  Gtk::Button save_{"Save Draft"};
  std::vector<RowButtons> rowButtons_;
  ScopedConnection sessionsChanged_;
  ScopedConnection refreshLater_;
};
