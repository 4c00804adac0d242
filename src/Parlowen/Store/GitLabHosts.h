#pragma once
// Which GitLab hosts the GitLab client may be asked about: only a host that a
// git remote of the project uses. The client sends the user's token to the
// host it is given, and the host comes from a link in a conversation, so a
// link alone must never choose where the token goes. Stateless; runs git (and
// `ssh -G` for ssh remotes) and blocks; worker threads only.

#include <array>
#include <functional>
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

/// The variables the client takes its default host from, in the order it
/// reads them: the first one set and not empty names the host (a host name,
/// host:port or URL), and gitlab.com when none is. Its own help names
/// "GITLAB_HOST or GL_HOST" and an older readme "GITLAB_URI or GITLAB_HOST",
/// so the order is not one the user can rely on.
inline constexpr std::array<const char*, 3> hostVariables = {"GITLAB_HOST", "GITLAB_URI", "GL_HOST"};

/// The host the token variables are meant for, given how to read a variable
/// (std::getenv, or a table in tests): the host every set host variable names,
/// or gitlab.com when none is set. None when two of them name different hosts
/// or one names no host at all: whichever the client picks, the token is not
/// sent where the user may not have meant it.
std::optional<std::string> tokenHost(const std::function<const char*(const char*)>& variable);

/// Whether `host` is `tokenHost` (letter case aside); never when that is none.
bool isTokenHost(std::string_view host, const std::optional<std::string>& tokenHost);

}  // namespace GitLabHosts
