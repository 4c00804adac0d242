/*
 * Builds the two-row header of the chosen session and fills it again from a SessionRecord on each
 * show(). The first row draws where the session runs, as a repo › worktree/subpath trail with its
 * branch or as a folder with the home abbreviated, then the drafts, the return and done marks
 * (each an on/off pair of which one is visible), Archive and the copyable id. The second row holds
 * the last prompt, clipped and laid out in a few lines, beside the review switch and links.
 * Outside text passes through DisplayText::shown, and most labels are set only when their text
 * differs.
 */
#include "Views/window/SessionHeader.h"

#include "List/SessionRows.h"
#include "Model/DisplayText.h"
#include "Model/Shortcuts.h"
#include "Views/kit/PaletteColors.h"
#include "Views/kit/TextScale.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

// With no colour given, the look keeps its own default colour.
IconButtonLook mark(std::string symbol, std::string label, std::optional<std::string> help,
                    std::optional<Palette::StatusColor> color) {
  IconButtonLook look;
  look.symbol = std::move(symbol);
  look.label = std::move(label);
  look.help = std::move(help);
  if (color) look.color = PaletteColors::status(*color);
  return look;
}

// A prompt's text between its line breaks (shown by the rule for outside
// text), and the breaks, of whichever kind.
struct PromptPiece {
  std::string_view text;
  bool lineBreak = false;
};

// Splits text into text pieces and break pieces; "\r\n" is tried before "\r" so it counts as one
// break. Example: "a\r\nb\n" gives a, break, b, break, and no empty piece at the end.
std::vector<PromptPiece> promptPieces(std::string_view text) {
  static constexpr std::string_view breaks[] = {"\r\n", "\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"};
  std::vector<PromptPiece> pieces;
  std::size_t from = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    const auto found = std::find_if(std::begin(breaks), std::end(breaks),
                                    [&](std::string_view mark) { return rest.starts_with(mark); });
    if (found == std::end(breaks)) {
      ++at;
      continue;
    }
    // Two breaks in a row push no empty text between them.
    if (at > from) pieces.push_back({text.substr(from, at - from)});
    pieces.push_back({{}, true});
    at += found->size();
    from = at;
  }
  if (from < text.size()) pieces.push_back({text.substr(from)});
  return pieces;
}

// With no home directory the result is empty, and abbreviateHome then leaves paths as they are.
std::string homeFolder() {
  const char* home = g_get_home_dir();
  return home != nullptr ? home : "";
}

// Every text the header shows comes from outside (a title, a folder, a
// branch, a prompt): shown by the one rule for such text.
template <class Widget>
void setText(Widget& label, const std::string& text) {
  // Comparing first spares the label from being set again to the same text.
  const std::string shown = DisplayText::shown(text);
  if (label.get_text().raw() != shown) label.set_text(shown);
}

}  // namespace

SessionHeader::Place SessionHeader::place(const SessionRecord& record, const std::optional<ActivePlace>& active) {
  // Only the session that holds the active place gets its full place; any other has empty text, no
  // branch, and its recorded cwd as the tooltip folder.
  if (!active || active->id != record.id) return {"", std::nullopt, record.cwd, ""};
  Place place;
  place.folder = active->folder;
  if (!active->git) {
    place.text = abbreviateHome(active->folder, homeFolder());
    place.drawn = DisplayText::shown(place.text, {.path = true});
    return place;
  }
  const GitPlace& git = *active->git;
  std::vector<std::string> names{git.repo};
  // A worktree named after its branch shows as "worktree", since the branch is shown beside it.
  // Example: repo app, worktree feat, branch feat, subpath src gives "app › worktree/src"; the
  // subpath joins the last name, which is the repo when there is no worktree.
  if (git.worktree) names.push_back(*git.worktree == git.branch ? std::string("worktree") : *git.worktree);
  if (!git.subpath.empty()) names.back() += "/" + git.subpath;
  for (const std::string& name : names) {
    const std::string_view between = place.text.empty() ? "" : " \u203A ";
    place.text += std::string(between) + name;
    // text keeps the raw names, while drawn shows each name by the path rule; both use the same
    // separator.
    place.drawn += std::string(between) + DisplayText::shown(name, {.path = true});
  }
  place.branch = git.branch;
  return place;
}

std::string SessionHeader::abbreviateHome(const std::string& path, const std::string& home) {
  // An empty or root home leaves every path as it is.
  if (home.empty() || home == "/") return path;
  if (path == home) return "~";
  // Matching home plus "/" keeps /home/u from abbreviating /home/user; /home/u/src gives "~/src".
  if (path.starts_with(home + "/")) return "~" + path.substr(home.size());
  return path;
}

std::string SessionHeader::clipped(const std::string& text, std::size_t limit) {
  // Counting characters stops at the limit: a megabyte of prompt costs no
  // more than its first `limit` characters.
  const char* start = text.data();
  const char* end = start + text.size();
  const char* at = start;
  std::size_t count = 0;
  // Steps one UTF-8 character at a time; the null that g_utf8_find_next_char returns at the end is
  // taken as the end.
  while (at < end && count < limit) {
    at = g_utf8_find_next_char(at, end);
    if (at == nullptr) at = end;
    ++count;
  }
  // Text of at most limit characters comes back whole; longer text is cut after limit characters
  // and ends in an ellipsis, so limit 3 on "abcdef" gives "abc…".
  if (at >= end) return text;
  return std::string(start, at) + "\u2026";
}

std::string SessionHeader::oneParagraph(const std::string& text) {
  // A label's line limit holds per paragraph, and not at all where the
  // label is measured unwrapped: the prompt is one paragraph, broken by a
  // line separator at each of its first line breaks, and the breaks past
  // the last shown line fold to spaces, so the last line takes in the rest
  // and ends in "…" when it does not fit.
  std::string result;
  result.reserve(text.size() + text.size() / 8);
  std::size_t kept = 0;
  bool folding = false;
  for (const PromptPiece& piece : promptPieces(text)) {
    if (!piece.lineBreak) {
      folding = false;
      result += DisplayText::shown(piece.text);
    } else if (kept + 1 < promptLines) {
      result += shownBreak;
      ++kept;
    } else if (!folding) {
      result += ' ';
      // A run of breaks past the last line folds to a single space.
      folding = true;
    }
  }
  return result;
}

std::string SessionHeader::allLines(const std::string& text) {
  std::string result;
  // Every break becomes a plain newline here, so the tooltip shows all the lines of the clipped
  // prompt.
  for (const PromptPiece& piece : promptPieces(text)) result += piece.lineBreak ? "\n" : DisplayText::shown(piece.text);
  return result;
}

std::string SessionHeader::withLineBreaks(const std::string& shown) {
  std::string result;
  result.reserve(shown.size());
  for (std::size_t at = 0; at < shown.size();) {
    // Each shownBreak turns back into a newline, and every other byte is copied as it is.
    if (std::string_view(shown).substr(at).starts_with(shownBreak)) {
      result += '\n';
      at += shownBreak.size();
      continue;
    }
    result += shown[at++];
  }
  return result;
}

// Each button's action reads id_ when it is pressed, so one set of buttons serves whichever
// session show() last set, and before the first show() they do nothing.
SessionHeader::SessionHeader(std::shared_ptr<SessionStore> store, std::function<void(const Uuid&)> openWindow,
                             std::function<void(const std::string&)> openUri)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 4),
      store_(std::move(store)),
      drafts_(store_),
      flagOn_(mark("user-bookmarks-symbolic", "Clear return mark", "Clear the return mark", Palette::returnTo),
              [this] {
                if (id_) store_->toggleFlag(*id_);
              }),
      flagOff_(mark("bookmark-new-symbolic", "Mark to return to", "Mark this session to return to", std::nullopt),
               [this] {
                 if (id_) store_->toggleFlag(*id_);
               }),
      doneOn_(mark("emblem-default-symbolic", "Mark as not done", std::nullopt, Palette::finished),
              [this] {
                if (id_) store_->toggleDone(*id_);
              }),
      doneOff_(mark("emblem-ok-symbolic", "Mark as done", std::nullopt, std::nullopt),
               [this] {
                 if (id_) store_->toggleDone(*id_);
               }),
      archive_(
          [] {
            // The tip names the archive command's current shortcut from Shortcuts, and look.text
            // puts a visible word beside the symbol.
            IconButtonLook look = mark("package-x-generic-symbolic", "Archive",
                                       "Archive (" + Shortcuts::label(Command::archive) +
                                           "): ends the session and moves it to Archived. Restore and resume it "
                                           "from there.",
                                       std::nullopt);
            look.text = "Archive";
            return look;
          }(),
          [this] {
            if (id_) store_->requestDisconnect({*id_}, true);
          }),
      switch_(store_, std::move(openWindow)),
      links_(
          [this](const std::string& link) {
            if (id_) store_->removeMergeRequest(*id_, link);
          },
          [this] {
            if (id_) store_->restoreRemovedMergeRequests(*id_);
          },
          std::move(openUri)) {
  add_css_class("session-header");
  buildFirstRow();
  buildSecondRow();
}

void SessionHeader::buildFirstRow() {
  first_.add_css_class("dim-content");
  scaledFont(first_, 12, Pango::Weight::NORMAL, FontDesign::monospaced);
  placeText_.set_single_line_mode(true);
  placeText_.set_ellipsize(Pango::EllipsizeMode::END);
  branchIcon_.set_from_icon_name(branchSymbol);
  branchIcon_.add_css_class("inline-symbol");
  branchIcon_.set_margin_start(12);  // two spaces' worth before the branch
  branchIcon_.set_margin_end(4);
  branchText_.set_single_line_mode(true);
  placeBox_.append(placeText_);
  placeBox_.append(branchIcon_);
  placeBox_.append(branchText_);
  first_.append(placeBox_);
  spacer_.set_hexpand(true);
  spacer_.set_size_request(12, -1);
  first_.append(spacer_);
  first_.append(drafts_);
  // Both states of each mark are appended; show() keeps exactly one of each pair visible.
  first_.append(flagOn_);
  first_.append(flagOff_);
  first_.append(doneOn_);
  first_.append(doneOff_);
  archiveDivider_.set_size_request(-1, 16);
  archiveDivider_.set_valign(Gtk::Align::CENTER);
  archiveDivider_.set_margin_start(2);
  archiveDivider_.set_margin_end(2);
  first_.append(archiveDivider_);
  first_.append(archive_);
  copyable_.set_margin_start(6);
  // The id gives up its width first.
  copyable_.label().set_width_chars(8);
  first_.append(copyable_);
  append(first_);
}

void SessionHeader::buildSecondRow() {
  you_.set_text("You");
  you_.add_css_class("dim-label");
  you_.set_valign(Gtk::Align::BASELINE);
  scaledFont(you_, 12, Pango::Weight::SEMIBOLD);
  prompt_.set_xalign(0);
  prompt_.set_valign(Gtk::Align::BASELINE);
  prompt_.set_selectable(true);
  prompt_.set_hexpand(true);
  prompt_.set_max_width_chars(80);
  scaledFont(prompt_, 12);
  // What is copied has the prompt's own line breaks, not the separators
  // shown in their place.
  g_signal_connect_after(prompt_.gobj(), "copy-clipboard", G_CALLBACK(+[](GtkLabel* label, gpointer) {
                           int start = 0;
                           int end = 0;
                           // With no selection, the label's own copy is left alone.
                           if (!gtk_label_get_selection_bounds(label, &start, &end)) return;
                           const Glib::ustring text = gtk_label_get_text(label);
                           // The bounds count characters, so the slice is taken from the ustring
                           // before its raw bytes are used.
                           const std::string copied = withLineBreaks(text.substr(start, end - start).raw());
                           gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(label)), copied.c_str());
                         }),
                         nullptr);
  promptBox_.append(you_);
  promptBox_.append(prompt_);
  promptBox_.set_hexpand(true);
  second_.append(promptBox_);
  secondSpacer_.set_hexpand(true);
  secondSpacer_.set_size_request(12, -1);
  second_.append(secondSpacer_);
  column_.set_halign(Gtk::Align::END);
  column_.set_valign(Gtk::Align::START);
  switch_.set_halign(Gtk::Align::END);
  links_.set_halign(Gtk::Align::END);
  scaledFont(links_, 12, Pango::Weight::NORMAL, FontDesign::monospaced);
  column_.append(switch_);
  column_.append(links_);
  second_.append(column_);
  second_.set_valign(Gtk::Align::START);
  append(second_);
}

void SessionHeader::show(const SessionRecord& record) {
  if (id_ != record.id) id_ = record.id;
  showPlace(record);
  drafts_.setSession(record.id);
  flagged_ = record.isFlagged();
  done_ = record.isDone();
  flagOn_.set_visible(flagged_);
  flagOff_.set_visible(!flagged_);
  doneOn_.set_visible(done_);
  doneOff_.set_visible(!done_);
  archiveDivider_.set_visible(!record.isArchived());
  archive_.set_visible(!record.isArchived());
  copyable_.set_visible(!record.claudeSessionId.empty());
  copyable_.setText(record.claudeSessionId);
  const std::string idHelp =
      "Click to copy. Resume elsewhere with: claude --resume " + DisplayText::shown(record.claudeSessionId);
  if (copyable_.get_tooltip_text().raw() != idHelp) copyable_.set_tooltip_text(idHelp);

  const bool offersSwitch = !record.isTerminal() && !record.isArchived();
  // Only live, unarchived sessions are offered the switch; setSession with none also makes it let
  // go of any loader it held.
  switch_.setSession(offersSwitch ? std::optional(record.id) : std::nullopt);
  switch_.set_visible(offersSwitch);
  const bool links = SessionRows::hasLinks(record);
  links_.show(record, *store_->mergeRequestInfo, *store_->artifactTitles);
  links_.set_visible(links);
  showPrompt(record.lastPrompt);
  // The second row hides only when there is no prompt, no link and no switch.
  second_.set_visible(record.lastPrompt.has_value() || links || offersSwitch);
}

void SessionHeader::showPlace(const SessionRecord& record) {
  // Worked out again on each show, since the active place comes from the store.
  const Place line = place(record, *store_->activePlace);
  if (placeText_.get_text().raw() != line.drawn) placeText_.set_text(line.drawn);
  branchIcon_.set_visible(line.branch.has_value());
  branchText_.set_visible(line.branch.has_value());
  setText(branchText_, line.branch.value_or(""));
  const std::string folder = DisplayText::shown(line.folder, {.path = true});
  if (placeBox_.get_tooltip_text().raw() != folder) placeBox_.set_tooltip_text(folder);
}

void SessionHeader::showPrompt(const std::optional<std::string>& prompt) {
  promptBox_.set_visible(prompt.has_value());
  // The prompt's row visibility is set on every call, but an unchanged prompt is not laid out
  // again.
  if (prompt_text_ == prompt) return;
  prompt_text_ = prompt;
  // Clipping comes first, so the label and the tooltip both show the same clipped text.
  const std::string whole = clipped(prompt.value_or(""), promptLimit);
  prompt_.set_text(oneParagraph(whole));
  prompt_.set_tooltip_text(allLines(whole));
}
