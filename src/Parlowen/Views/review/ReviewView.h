#pragma once
// The changes view of one session: its diff against the branch base, in a
// wide layout (file list beside one file, from 700 points of its own width)
// or a narrow one (every file in one column under pinned headers), with
// line comments and the send bar at its foot. It counts itself in with the
// session's loader while mapped. Built by the main window's detail pane and
// by the changes window; all its state beyond widgets is in ReviewModel.
// Main thread only.

#include "Reviewing/ReviewModel.h"
#include "Views/review/CommentEditor.h"
#include "Views/review/ReviewFileList.h"
#include "Views/review/ReviewPaneView.h"
#include "Views/review/ReviewRowContext.h"
#include "Views/review/ReviewSendBar.h"
#include "Views/review/ReviewSplit.h"
#include "Views/review/ReviewSummaryBar.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/separator.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/spinner.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>

class IconButton;

class ReviewView : public Gtk::Widget, public ReviewRowContext {
 public:
  enum class Mode { loading, empty, wide, narrow };

  /// `onSent` runs after the comments went out (the changes window brings
  /// the main window forward); the detail pane passes none.
  ReviewView(std::shared_ptr<SessionStore> store, Uuid id, std::function<void()> onSent = {});
  ~ReviewView() override;

  const Uuid& id() const { return model_->id(); }
  /// Shows another session in this view.
  void showSession(const Uuid& id);
  /// The file keys act wherever the focus is in the view's window, not only
  /// inside the view: for a window that is the review alone.
  void takeFileKeysWindowWide();

  ReviewModel& model() override { return *model_; }
  const ReviewRowStyle& style() const override { return style_; }
  Glib::RefPtr<Pango::Context> textContext() override { return get_pango_context(); }
  CommentEditor& editor() override { return *editor_; }
  double contentY(Gtk::Widget& widget, double y) override;

  // For tests and the benchmark.
  Mode mode() const { return mode_; }
  ReviewPaneView* pane() { return pane_; }
  ReviewFileList* fileList() { return fileList_; }
  ReviewSplit* split() { return split_; }
  ReviewRowWidget* pinnedHeader() { return pinned_; }
  ReviewRowWidget* wideHeader() { return wideHeader_; }
  ReviewSendBar& sendBar() { return *sendBar_; }
  Gtk::MenuButton* filesButton() { return summary_ != nullptr ? summary_->filesButton() : nullptr; }
  IconButton* previousButton() { return summary_ != nullptr ? summary_->previousButton() : nullptr; }
  IconButton* nextButton() { return summary_ != nullptr ? summary_->nextButton() : nullptr; }
  Gtk::Label* message() { return message_; }
  /// Shown under a failure of git: asks git again.
  Gtk::Button* tryAgainButton() { return tryAgain_; }
  /// Runs pending refreshes now rather than on the next idle turn.
  void flush();

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  struct Pending {
    bool rows = false;
    bool files = false;
    bool style = false;
  };

  void releaseChildren();
  void connectModel();
  void schedule(bool rows, bool files);
  void refresh();
  Mode wantedMode() const;
  void build(Mode mode);
  void clearContent();
  ReviewSummaryBar* buildSummary(ReviewSummaryBar::Layout layout);
  Gtk::Widget* buildWide();
  Gtk::Widget* buildNarrow();
  Gtk::Widget* buildEmpty();
  void refreshRows();
  void refreshFiles();
  void refreshPinned();
  void refreshMessage();
  void pinAfterPaint();
  void updateStyle();
  /// Gives the focus to the diff line the open editor sits under, before
  /// the editor goes.
  void focusCommentedLine();
  Glib::RefPtr<ReviewRowItem> headerItem(const std::string& path) const;

  std::unique_ptr<ReviewModel> model_;
  std::unique_ptr<CommentEditor> editor_;
  ReviewRowStyle style_;
  Mode mode_ = Mode::loading;
  bool built_ = false;
  int width_ = 0;
  Pending pending_;
  std::string widePath_;

  Gtk::Widget* content_ = nullptr;  // managed, our child
  Gtk::Separator footLine_{Gtk::Orientation::HORIZONTAL};
  std::unique_ptr<ReviewSendBar> sendBar_;

  ReviewPaneView* pane_ = nullptr;
  ReviewFileList* fileList_ = nullptr;
  ReviewSplit* split_ = nullptr;
  ReviewRowWidget* wideHeader_ = nullptr;
  ReviewRowWidget* pinned_ = nullptr;
  ReviewSummaryBar* summary_ = nullptr;
  Gtk::Label* message_ = nullptr;
  Gtk::Button* tryAgain_ = nullptr;
  Glib::RefPtr<Gtk::ShortcutController> fileKeys_;

  std::vector<ScopedConnection> connections_;
  ScopedConnection idle_;
  ScopedConnection modeSwitch_;
  ScopedConnection scrolled_;
  ScopedConnection pinnedTask_;
};
