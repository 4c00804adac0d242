#pragma once
// Which GitLab hosts the GitLab client may be asked about: only a host that a
// git remote of the project uses. The client sends the user's token to the
// host it is given, and the host comes from a link in a conversation, so a
// link alone must never choose where the token goes. Stateless; runs git (and
// `ssh -G` for ssh remotes) and blocks; worker threads only.

#include <array>
#include <optional>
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

/// The variables that hold a GitLab token. The client sends it to whichever
/// host it is asked about, not only the one it was made for.
inline constexpr std::array<std::string_view, 3> tokenVariables = {"GITLAB_TOKEN", "GITLAB_ACCESS_TOKEN",
                                                                   "OAUTH_TOKEN"};

/// Whether `host` is the one the token variables are meant for: the host
/// of `configuredHost` (GITLAB_HOST: a host name, host:port or URL), or
/// gitlab.com when that is absent or empty. Letter case aside.
bool isTokenHost(std::string_view host, std::optional<std::string_view> configuredHost);

}  // namespace GitLabHosts
