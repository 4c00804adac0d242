#pragma once
// The strip at the foot of the review: how many comments are ready, or how
// to make one; that the agent waits in the terminal; "Add to Prompt" and
// "Send". Follows the model's send bar state. Main thread only.

#include "Reviewing/ReviewModel.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

class ReviewSendBar : public Gtk::Box {
 public:
  explicit ReviewSendBar(ReviewModel& model);

  void refresh();
  Gtk::Label& label() { return label_; }
  Gtk::Label& waiting() { return waiting_; }
  Gtk::Button& addToPrompt() { return add_; }
  Gtk::Button& send() { return send_; }
  Gtk::Box& row() { return row_; }

 private:
  ReviewModel& model_;
  Gtk::Label waiting_;
  Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label label_;
  Gtk::Button add_{"Add to Prompt"};
  Gtk::Button send_{"Send"};
  ScopedConnection changed_;
};
