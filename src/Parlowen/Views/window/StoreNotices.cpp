/*
 * Builds a vertical strip of three wrapped notice labels, each shown only while its store value
 * holds, and keeps them in step with the store. The constructor shapes and appends the labels,
 * subscribes to the three observed values, then refreshes once so the labels match the store from
 * the start. refresh lets the folder notice hide the other two and hides the whole strip when no
 * label shows.
 */
#include "Views/window/StoreNotices.h"

#include "Model/DisplayText.h"
#include "Store/ObservedConnections.h"
#include "Store/StoreTexts.h"
#include "Views/kit/TextScale.h"

#include <string>

namespace {

void shapeNotice(Gtk::Label& label, std::string_view text) {
  label.set_text(std::string(text));
  label.set_xalign(0);
  label.set_wrap(true);
  label.set_margin(8);
  scaledFont(label, 12);
}

}  // namespace

StoreNotices::StoreNotices(std::shared_ptr<SessionStore> store)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), store_(std::move(store)) {
  add_css_class("store-notices");
  shapeNotice(hostLinkTaken_, StoreTexts::hostLinkTakenNotice);
  shapeNotice(folderTaken_, StoreTexts::folderTakenNotice);
  // Starts empty; refresh fills in the text from the store's problem string each time the notice
  // shows.
  shapeNotice(folderLockProblem_, "");
  append(folderTaken_);
  append(folderLockProblem_);
  append(hostLinkTaken_);
  connectChanged(
      connections_, [this] { refresh(); }, store_->hostLinkTaken, store_->folderTakenElsewhere,
      store_->folderLockProblem);
  refresh();
}

void StoreNotices::refresh() {
  // The folder's notice says more: the link is that other app's then.
  folderTaken_.set_visible(*store_->folderTakenElsewhere);
  const std::string& problem = *store_->folderLockProblem;
  folderLockProblem_.set_visible(!problem.empty() && !*store_->folderTakenElsewhere);
  if (folderLockProblem_.get_visible()) {
    const std::string text = StoreTexts::folderLockProblemNotice(DisplayText::shown(problem));
    // Set only when it differs, so a refresh with the same problem leaves the label untouched.
    if (folderLockProblem_.get_text().raw() != text) folderLockProblem_.set_text(text);
  }
  hostLinkTaken_.set_visible(*store_->hostLinkTaken && !*store_->folderTakenElsewhere);
  // With no notice showing, the strip takes no room at all.
  set_visible(folderTaken_.get_visible() || folderLockProblem_.get_visible() || hostLinkTaken_.get_visible());
}
