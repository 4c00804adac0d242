#include "Views/list/WorktreePrompt.h"

#include "Model/DisplayText.h"
#include "Views/kit/TextScale.h"
#include "base/MainLoopSources.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>

namespace {

constexpr double explanationSize = 10;
constexpr int margin = 12;

std::string explanationMarkup(const std::string& project) {
  return "Runs your <tt>worktree " + Glib::Markup::escape_text(DisplayText::shown(project)).raw() +
         " &lt;branch&gt;</tt> function, or <tt>git worktree add</tt> if you have none, then starts the session "
         "in the new folder.";
}

}  // namespace

WorktreePrompt::WorktreePrompt(const Repo& repo, WorktreeStarter::OnStart onStart)
    : onStart_(std::move(onStart)),
      starter_([this](const std::string& branch, bool terminal) {
        // Copies only: the prompt may be gone when the idle call runs.
        popdown();
        MainLoopSources::idleOnce("WorktreePrompt: start", [onStart = onStart_, branch, terminal] {
          if (onStart) onStart(branch, terminal);
        });
      }),
      startTerminal_(std::string(startTerminalTitle)),
      startClaude_(std::string(startClaudeTitle)) {
  add_css_class("worktree-prompt");
  content_.set_margin(margin);
  content_.set_size_request(width - 2 * margin, -1);

  explanation_.set_markup(explanationMarkup(repo.name));
  explanation_.set_wrap(true);
  explanation_.set_max_width_chars(1);
  explanation_.set_hexpand(true);
  explanation_.set_xalign(0);
  explanation_.add_css_class("dim-label");
  scaledFont(explanation_, explanationSize);
  content_.append(explanation_);

  branch_.set_placeholder_text(std::string(branchPlaceholder));
  branch_.set_hexpand(true);
  branch_.signal_changed().connect([this] { typed(); });
  // Return in the field starts the agent, whichever menu opened the prompt.
  branch_.signal_activate().connect([this] { start(false); });
  content_.append(branch_);

  invalid_.set_text(std::string(WorktreeStarter::invalidLine));
  invalid_.set_xalign(0);
  invalid_.add_css_class("error");
  invalid_.set_visible(false);
  content_.append(invalid_);

  auto space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  buttons_.append(*space);
  buttons_.set_valign(Gtk::Align::CENTER);
  startTerminal_.signal_clicked().connect([this] { start(true); });
  startClaude_.signal_clicked().connect([this] { start(false); });
  startClaude_.add_css_class("suggested-action");
  buttons_.append(startTerminal_);
  buttons_.append(startClaude_);
  content_.append(buttons_);

  set_child(content_);
  set_default_widget(startClaude_);
  typed();
}

void WorktreePrompt::start(bool terminal) {
  const WorktreeStarter::Outcome outcome = starter_.start(branch_.get_text().raw(), terminal);
  showInvalid(outcome == WorktreeStarter::Outcome::invalid);
  // The name is what to mend: the focus goes back to it, where it ends.
  if (outcome == WorktreeStarter::Outcome::invalid) {
    branch_.grab_focus_without_selecting();
    branch_.set_position(-1);
  }
}

void WorktreePrompt::typed() {
  buttons_.set_sensitive(WorktreeStarter::canStart(branch_.get_text().raw()));
  showInvalid(false);
}

// A popover on screen is not always sized again when its content grows:
// opened from the list header's menu it kept the height it opened with, and
// the warning line pushed its buttons out of it. Presenting it again sizes
// it to its content.
void WorktreePrompt::showInvalid(bool shown) {
  if (invalid_.get_visible() == shown) return;
  invalid_.set_visible(shown);
  if (get_visible()) present();
}
