#pragma once
// Which GitLab hosts the GitLab client may be asked about: only a host that a
// git remote of the project uses. The client sends the user's token to the
// host it is given, and the host comes from a link in a conversation, so a
// link alone must never choose where the token goes. Stateless; runs git (and
// `ssh -G` for ssh remotes) and blocks; worker threads only.

#include <string>
#include <string_view>
#include <vector>

namespace GitLabHosts {

/// The host named by a git remote's URL, and whether git reaches it over
/// ssh (ssh:// and the scp form user@host:path). Empty for local paths.
struct RemoteHost {
  std::string host;
  bool ssh = false;
  bool operator==(const RemoteHost&) const = default;
};
RemoteHost hostOf(std::string_view remoteUrl);

/// The remote URLs `git remote -v` printed.
std::vector<std::string> remoteUrls(std::string_view output);

/// Whether a remote of a repository at one of `roots` uses `host` (letter
/// case aside), directly or, for an ssh remote, as the host name `ssh -G`
/// resolves its host to.
bool usedByRemote(const std::string& host, const std::vector<std::string>& roots);

}  // namespace GitLabHosts
