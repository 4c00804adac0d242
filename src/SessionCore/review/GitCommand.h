#pragma once
// How every git the app starts is put together so that it starts no program
// a repository's configuration names (nor anything that configuration
// includes): a folder unpacked from an archive or found on a shared drive
// brings its own .git/config, and a shown review reads its folder every 2 s.
// Settings given on git's command line outrank every configuration file, and
// git hands them, and its environment, on to the gits it starts itself.
//
// - core.fsmonitor=false: no fsmonitor hook;
// - core.hooksPath=/dev/null: no hook of any name (git finds none there);
// - a git that reads the work tree's files, and so meets the filter drivers
//   the attributes name, reads no configuration file at all but the
//   settings the app listed once and decided on (`decidedSettings`, given
//   to it by GitSettings): without a single filter driver, include or
//   worktree configuration. A driver named by a file the repository changes
//   after that listing is one git never hears of;
// - diff.orderFile and core.attributesFile read /dev/null: a repository
//   naming an endless file (/dev/zero) there would have git read it into
//   memory until none is left;
// - a diff gets --no-ext-diff (no diff.external, diff.<driver>.command or
//   GIT_EXTERNAL_DIFF), --no-textconv (no diff.<driver>.textconv),
//   --ignore-submodules=dirty (no `git status` run inside each submodule,
//   which would read the submodule's own configuration) and
//   --submodule=short (no `git diff` run inside one either);
// - GIT_ALLOW_PROTOCOL set empty: git may use no transport at all, so a
//   partial clone's fetch of a missing object starts no ssh command, no
//   ext:: command, no remote helper and no upload-pack program;
// - GIT_NO_REPLACE_OBJECTS and GIT_GRAFT_FILE=/dev/null: objects are read as
//   they are, so neither a replace ref nor the graft file can swap a commit
//   or its parents for others and hide a change from the review.
// Stateless functions.

#include <string>
#include <string_view>
#include <vector>

namespace GitCommand {

/// The arguments for /usr/bin/git (without the program itself) that run
/// `args` with the settings above.
std::vector<std::string> arguments(const std::vector<std::string>& args);

/// "NAME=value" entries every git the app starts gets over the app's
/// environment.
std::vector<std::string> environment();

/// Whether `args` names a command that may read the work tree's files, and
/// so meet a filter driver: any but the few that only read refs, objects and
/// configuration. Such a git runs on decided settings only.
bool readsWorkTree(const std::vector<std::string>& args);

/// The arguments of the `git config` run that lists every setting `args`
/// would meet (its folder and options, includes followed), each with where
/// it comes from.
std::vector<std::string> settingsListing(const std::vector<std::string>& args);

/// The configuration file's text that a git reading the work tree reads in
/// place of every other, from what that listing printed (scope, NUL, key,
/// line feed, value, NUL; a key without value ends at the NUL): its
/// settings but filter drivers, includes (already followed by the listing),
/// the worktree's own configuration (listed already), the work tree's place
/// (the app gives it) and the settings git gave itself on its command line;
/// the repository's format only as its own configuration states it.
std::string decidedSettings(std::string_view listing);

}  // namespace GitCommand
