/*
 * Lists a session's changed files under a summary line, one monospaced "status  path" label each,
 * taken from the store's review loader. The view calls show() on the loader when built and hide()
 * when destroyed. It rebuilds itself on every change of the loader's diff or loaded flag.
 */
#include "Views/ChangedFilesView.h"

#include "Views/TextScale.h"

namespace {

std::string statusLetter(const DiffFile::Status& status) {
  switch (status.kind) {
    case DiffFile::Status::Kind::added: return "A";
    case DiffFile::Status::Kind::deleted: return "D";
    case DiffFile::Status::Kind::renamed: return "R";
    case DiffFile::Status::Kind::modified: break;
  }
  return "M";
}

}  // namespace

ChangedFilesView::ChangedFilesView(std::shared_ptr<SessionStore> store, Uuid id)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6), store_(std::move(store)), id_(id), loader_(store_->reviewLoader(id)) {
  add_css_class("changes-view");
  add_css_class("view");
  set_hexpand(true);
  set_vexpand(true);
  summary_.set_xalign(0);
  summary_.set_margin(10);
  summary_.add_css_class("dim-label");
  append(summary_);
  files_.set_margin_start(10);
  files_.set_margin_end(10);
  scroller_.set_child(files_);
  scroller_.set_vexpand(true);
  append(scroller_);
  loader_->show();
  // Held in members, so the connections end with the view and refresh cannot be called on a
  // destroyed view.
  diffChanged_ = loader_->diff.changed.connect([this] { refresh(); });
  loadedChanged_ = loader_->loaded.changed.connect([this] { refresh(); });
  refresh();
}

ChangedFilesView::~ChangedFilesView() { loader_->hide(); }

void ChangedFilesView::refresh() {
  while (Gtk::Widget* child = files_.get_first_child()) files_.remove(*child);
  const auto& diff = *loader_->diff;
  // Loaded is checked before the diff, so an absent diff reads as loading until the loader
  // finishes. After that, an absent diff means no repository with a commit.
  if (!*loader_->loaded) {
    summary_.set_text("Loading changes…");
  } else if (!diff) {
    summary_.set_text("Not a git repository with a commit");
  } else if (diff->files.empty()) {
    summary_.set_text("No changes");
  } else {
    summary_.set_text(std::to_string(diff->files.size()) + (diff->files.size() == 1 ? " changed file" : " changed files"));
  }
  // While loading, an earlier diff that is still present keeps its files listed under "Loading
  // changes…".
  if (!diff) return;
  for (const DiffFile& file : diff->files) {
    auto* line = Gtk::make_managed<Gtk::Label>();
    line->set_text(statusLetter(file.status) + "  " + file.path);
    line->set_xalign(0);
    scaledFont(*line, 12, Pango::Weight::NORMAL, FontDesign::monospaced);
    files_.append(*line);
  }
}

// Reads the labels back from the file box in order, skipping any child that is not a label.
std::vector<std::string> ChangedFilesView::lines() const {
  std::vector<std::string> out;
  for (auto* child = files_.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (auto* label = dynamic_cast<const Gtk::Label*>(child)) out.push_back(label->get_text());
  }
  return out;
}
