#pragma once
// The settings a git that reads a work tree's files runs on, read once for
// a load: the configuration (the system's, the user's and the repository's,
// includes followed) as one `git config --list` printed it, with what
// GitCommand::decidedSettings keeps of it, and where the repository keeps
// its files. Such a git reads no configuration file at all, so a file the
// repository changes after the listing (a shared folder someone else
// writes) changes nothing it does: its common git folder is a folder of the
// app's own holding only `config`, a link to /proc/self/fd/3 (the decided
// settings, in memory), `info`, a link to /proc/self/fd/4 (the repository's
// info folder: its attributes and excludes) and an empty `refs`; objects,
// index and HEAD it reads from the repository. Nothing is written to disk
// but that one constant folder, so nothing of a run outlives the app, however
// it ends.
//
// A live thing holding two descriptors; several gits may use it at once from
// any thread (they only read them).

#include "base/UniqueFd.h"
#include "review/GitFailure.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class GitSettings {
 public:
  /// The settings of the work tree holding `folder`, asking git twice.
  /// Absent when git gives no answer (`failure` says why, when given):
  /// outside a work tree git refuses.
  static std::optional<GitSettings> read(const std::string& folder, std::chrono::milliseconds timeout,
                                         GitFailure* failure);

  /// The folder every such git takes for its common git folder (see
  /// above), made when missing; absent when it cannot be made, or is not
  /// this user's alone. It lies in the user's runtime folder, or in the
  /// temporary folder without one.
  static std::optional<std::string> commonFolder();

  /// The work tree's top folder.
  const std::string& top() const { return top_; }
  /// The text a git reads as its configuration.
  const std::string& text() const { return text_; }

  /// "NAME=value" entries a git gets over the app's environment.
  std::vector<std::string> environment() const;
  /// What it gets as its descriptors 3 and 4.
  std::vector<int> descriptors() const { return {settings_.get(), info_.get()}; }

 private:
  GitSettings() = default;

  std::string top_;
  std::string gitDir_;
  std::string commonDir_;
  std::string commonFolder_;
  std::string text_;
  UniqueFd settings_;  // the decided settings, sealed
  UniqueFd info_;      // the repository's info folder, or an empty one
};
