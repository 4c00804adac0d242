/*
 * Turns git remote URLs and GitLab host variables into bare host names and compares them without
 * regard to letter case, to decide which host a merge-request lookup may go to and whether it may
 * carry the token. usedByRemote runs `git remote -v` in each root, takes each URL's host through
 * hostOf, and for ssh remotes also asks `ssh -G` for the host name it resolves to. tokenHost folds
 * the host variables into one agreed host or none, and isTokenHost checks a host against it. Every
 * call that runs git or ssh blocks until the child process ends.
 */
#include "Store/GitLabHosts.h"

#include "base/ChildProcess.h"
#include "review/Git.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

namespace GitLabHosts {

namespace {

constexpr const char* sshPath = "/usr/bin/ssh";
// Bounds each `ssh -G` run, so an ssh configuration that hangs costs at most five seconds per ssh
// remote.
constexpr std::chrono::milliseconds sshTimeout{5'000};

bool sameHost(std::string_view a, std::string_view b) {
  // Lengths must match first; then each byte is compared through tolower, and the cast to unsigned
  // char keeps bytes above 127 out of tolower's undefined range.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

/// The host part of "[user@]host[:port]" or "[user@][v6]:port".
std::string bareHost(std::string_view authority) {
  // The last '@' is used, so a user part that itself holds '@' is dropped whole: "a@b@host:22"
  // becomes "host:22".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    // A bracketed IPv6 host comes back without brackets or port: "[::1]:22" gives "::1"; with no
    // closing bracket, everything after '[' is kept.
    return std::string(authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

/// The host name ssh would connect to for `alias`, from its own
/// configuration; none when ssh is missing or says nothing.
std::optional<std::string> sshHostName(const std::string& alias) {
  // A leading "-" would be taken for an option.
  if (alias.empty() || alias.front() == '-') return std::nullopt;
  // `ssh -G` prints the configuration it would use for the alias without connecting; more than 1
  // MiB of output counts as a failure.
  ChildProcess::Result result =
      ChildProcess::run({sshPath, "-G", alias}, {.timeout = sshTimeout, .outputLimit = 1 << 20});
  if (!result.succeeded()) return std::nullopt;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    // The first line starting with "hostname " gives the text after those nine characters.
    if (line.rfind("hostname ", 0) == 0) return line.substr(9);
  }
  return std::nullopt;
}

}  // namespace

RemoteHost hostOf(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
    std::string_view name = url.substr(0, scheme);
    std::string_view rest = url.substr(scheme + 3);
    std::string host = bareHost(rest.substr(0, rest.find('/')));
    if (name == "file") return {};
    // Only the three ssh scheme spellings set ssh; https and any other scheme keep the host with
    // ssh false.
    return {host, name == "ssh" || name == "git+ssh" || name == "ssh+git"};
  }
  // The scp form: a colon before any slash.
  auto colon = url.find(':');
  auto slash = url.find('/');
  // No colon, or a slash before the first colon, means a local path such as "/srv/repo" or
  // "./a:b": empty host.
  if (colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon)) return {};
  // "git@host:group/repo" gives "host", reached over ssh.
  return {bareHost(url.substr(0, colon)), true};
}

// Each line of `git remote -v` reads "name url (fetch)" or "name url (push)"; the second field is
// kept, so a URL usually appears twice, and a line with fewer than two fields is skipped.
std::vector<std::string> remoteUrls(std::string_view output) {
  std::vector<std::string> urls;
  std::istringstream lines{std::string(output)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    std::string url;
    if (fields >> name >> url) urls.push_back(url);
  }
  return urls;
}

bool usedByRemote(const std::string& host, const std::vector<std::string>& roots) {
  // An empty host is never counted as used, so an empty request host cannot pass.
  if (host.empty()) return false;
  for (const std::string& root : roots) {
    // A root whose git run gives no output is skipped and the next root is tried.
    std::optional<std::string> output = Git::run({"-C", root, "remote", "-v"});
    if (!output) continue;
    for (const std::string& url : remoteUrls(*output)) {
      RemoteHost remote = hostOf(url);
      if (remote.host.empty()) continue;
      if (sameHost(remote.host, host)) return true;
      if (remote.ssh) {
        // An ssh alias may stand for another real host in the ssh configuration, so the name ssh
        // resolves it to is compared as well; ssh runs once per ssh URL reached, duplicates
        // included.
        std::optional<std::string> resolved = sshHostName(remote.host);
        if (resolved && sameHost(*resolved, host)) return true;
      }
    }
  }
  return false;
}

// Reads the variables in hostVariables order; each set, non-empty value loses any scheme, path,
// user and port, and every such host must agree.
std::optional<std::string> tokenHost(const std::function<const char*(const char*)>& variable) {
  std::optional<std::string> named;
  for (const char* name : hostVariables) {
    const char* value = variable(name);
    if (value == nullptr || *value == '\0') continue;
    std::string_view authority = value;
    if (auto scheme = authority.find("://"); scheme != std::string_view::npos) authority.remove_prefix(scheme + 3);
    std::string host = bareHost(authority.substr(0, authority.find('/')));
    if (host.empty() || (named && !sameHost(*named, host))) return std::nullopt;
    named = std::move(host);
  }
  // With no host variable set, gitlab.com is the token host.
  return named ? named : std::optional<std::string>("gitlab.com");
}

bool isTokenHost(std::string_view host, const std::optional<std::string>& tokenHost) {
  // When the token host is none, no host counts as the token host.
  return tokenHost && sameHost(host, *tokenHost);
}

}  // namespace GitLabHosts
