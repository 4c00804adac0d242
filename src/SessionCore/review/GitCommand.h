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
// - per filter driver the configuration defines (listed first with
//   `git config`, since the repository's attributes may name any): empty
//   clean, smudge and process commands, which git skips, and required=false,
//   without which git stops at an empty command. They go in a file of their
//   own that the command line includes (include.path), as a repository may
//   define more drivers, or longer names, than a command line holds;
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

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace GitCommand {

/// The arguments for /usr/bin/git (without the program itself) that run
/// `args` with the settings above, `filterSettings` being the path of a file
/// holding `filterSettings()` of the drivers to switch off, when there are
/// any.
std::vector<std::string> arguments(const std::vector<std::string>& args,
                                   const std::optional<std::string>& filterSettings);

/// The configuration text that switches off the filter drivers named.
std::string filterSettings(const std::vector<std::string>& filterDrivers);

/// "NAME=value" entries every git the app starts gets over the app's
/// environment.
std::vector<std::string> environment();

/// Whether `args` names a command that may read the work tree's files, and
/// so run a filter driver: any but the few that only read refs, objects and
/// configuration.
bool mayRunFilters(const std::vector<std::string>& args);

/// The arguments of the `git config` run that lists the filter drivers
/// `args` would meet: the same folder and settings.
std::vector<std::string> filterListing(const std::vector<std::string>& args);

/// The driver names in what that listing printed (key, line feed, value,
/// NUL; a key without value ends at the NUL).
std::vector<std::string> filterDrivers(std::string_view listing);

}  // namespace GitCommand
