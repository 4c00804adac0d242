#pragma once
// The bar at the top of the changes: how many files, lines added and
// removed, and the base they are against; in the wide layout the previous
// and next file buttons, in the narrow one a Files menu that scrolls to a
// file. Built with each layout of the review and refreshed with its files.
//
// Owner: ReviewView (managed, a child of its content). Main thread.

#include "Reviewing/ReviewModel.h"
#include "Views/kit/MiddleCutLabel.h"

#include <gdkmm/rgba.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>

#include <functional>
#include <string>

class IconButton;

class ReviewSummaryBar : public Gtk::Box {
 public:
  enum class Layout { wide, narrow };

  /// `buttonColour` tints the file buttons; `goToFile` scrolls the review to
  /// a file chosen in the Files menu.
  ReviewSummaryBar(ReviewModel& model, Layout layout, const Gdk::RGBA& buttonColour,
                   std::function<void(const std::string&)> goToFile);

  /// Shows the model's counts and which file buttons can go on.
  void refresh();

  /// The Files menu's button (narrow layout), else null.
  Gtk::MenuButton* filesButton() { return files_; }
  /// The file buttons (wide layout), else null.
  IconButton* previousButton() { return previous_; }
  IconButton* nextButton() { return next_; }

 private:
  void addFileButtons(const Gdk::RGBA& colour);
  void addFilesMenu();
  void openFilesPopover();

  ReviewModel& model_;
  std::function<void(const std::string&)> goToFile_;
  Gtk::Label* fileCount_ = nullptr;
  Gtk::Label* added_ = nullptr;
  Gtk::Label* removed_ = nullptr;
  MiddleCutLabel* base_ = nullptr;
  Gtk::MenuButton* files_ = nullptr;
  IconButton* previous_ = nullptr;
  IconButton* next_ = nullptr;
};
