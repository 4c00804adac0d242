#include "TestEnvironment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace TestEnvironment {

void apply() {
  const std::pair<const char*, const char*> settings[] = {
      {"GIT_CONFIG_GLOBAL", "/dev/null"},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_AUTHOR_NAME", "Test"},
      {"GIT_AUTHOR_EMAIL", "test@example.com"},
      {"GIT_COMMITTER_NAME", "Test"},
      {"GIT_COMMITTER_EMAIL", "test@example.com"},
      {"GIT_AUTHOR_DATE", "2024-01-01T00:00:00Z"},
      {"GIT_COMMITTER_DATE", "2024-01-01T00:00:00Z"},
      {"GIT_TERMINAL_PROMPT", "0"},
      // The user's own ignore and attributes files ($XDG_CONFIG_HOME/git/)
      // are read even without a global configuration.
      {"GIT_CONFIG_COUNT", "2"},
      {"GIT_CONFIG_KEY_0", "core.excludesFile"},
      {"GIT_CONFIG_VALUE_0", "/dev/null"},
      {"GIT_CONFIG_KEY_1", "core.attributesFile"},
      {"GIT_CONFIG_VALUE_1", "/dev/null"},
      // Stand-ins for the user's GitLab tokens, which the GitLab client
      // stand-in may be handed: never a real one, which would be sent on.
      {"GITLAB_TOKEN", "test-gitlab-token"},
      {"GITLAB_ACCESS_TOKEN", "test-gitlab-access-token"},
      {"OAUTH_TOKEN", "test-oauth-token"},
      // Every app a test starts watches its main loop, also in a release
      // build, and a long turn fails the test.
      {"PARLOWEN_STALL_DETECTOR", "1"},
  };
  for (const auto& [name, value] : settings) ::setenv(name, value, 1);
  // Variables a surrounding git (a hook, a rebase) may have set would point
  // every command at the wrong repository.
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_CEILING_DIRECTORIES"})
    ::unsetenv(name);
  // The tokens above are then meant for gitlab.com.
  for (const char* name : {"GITLAB_HOST", "GITLAB_URI", "GL_HOST"}) ::unsetenv(name);
  // In the root folder, outside any checkout, wherever the build folder
  // lies: a test that leaned on the checkout around it (a git run in the
  // folder it started in) fails everywhere, not only in a build elsewhere.
  // PWD says so, as a shell's would, for the processes the tests start.
  if (::chdir("/") != 0) std::perror("chdir /");
  ::setenv("PWD", "/", 1);
}

}  // namespace TestEnvironment
