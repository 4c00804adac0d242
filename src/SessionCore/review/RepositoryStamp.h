#pragma once
// The stamp of what a review load's gits read of a repository besides the
// changed files: a load that failed on a bound (time, memory, processor)
// fails the same way while these stay the same. Found from the repository's
// files alone, in one pass: never starts git, never waits on a FIFO. Any
// thread.

#include "review/FileStamp.h"

#include <string>

namespace RepositoryStamp {

/// The work tree's top and its `.git`; in the git folder HEAD, the index,
/// the configuration, the other object folders, the attributes and
/// excludes, the packed refs and the refs a load names (the branch HEAD is
/// on and the base candidates); the user's and the system's configuration,
/// and the top's .gitignore and .gitattributes. Outside a repository, the
/// folder alone.
PathStamps of(const std::string& folder);

}  // namespace RepositoryStamp
