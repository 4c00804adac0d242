// Test label: poll
// The GitLab client sends the token variables to whichever host it is asked
// about: it gets them only for the host they are meant for. The stand-in
// client (tests/fixtures/glab) writes the environment it was given.
#include "Store/GitLabHosts.h"
#include "Store/LinkRefresh.h"

#include "ProgramWithEnvironment.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

// The client's host variables, as the user may have set them; nullptr for
// one not set.
struct HostVariables {
  const char* gitlabHost = nullptr;
  const char* gitlabUri = nullptr;
  const char* glHost = nullptr;

  std::optional<std::string> tokenHost() const {
    return GitLabHosts::tokenHost([this](const char* name) -> const char* {
      if (std::string_view(name) == "GITLAB_HOST") return gitlabHost;
      if (std::string_view(name) == "GITLAB_URI") return gitlabUri;
      if (std::string_view(name) == "GL_HOST") return glHost;
      ADD_FAILURE() << "asked for " << name;
      return nullptr;
    });
  }
  std::string described() const {
    const auto shown = [](const char* value) {
      return value ? "\"" + std::string(value) + "\"" : std::string("unset");
    };
    return "GITLAB_HOST " + shown(gitlabHost) + ", GITLAB_URI " + shown(gitlabUri) + ", GL_HOST " + shown(glHost);
  }
};

struct HostRow {
  const char* host;  // the one the client is asked about
  HostVariables variables;
  bool getsToken;
};

const HostRow hostRows[] = {
    {"gitlab.com", {}, true},
    {"GitLab.COM", {}, true},
    {"gitlab.com", {"", "", ""}, true},
    {"attacker.invalid", {}, false},
    {"gitlab.com.attacker.invalid", {}, false},
    {"attacker.invalid", {""}, false},
    {"gitlab.example.org", {"gitlab.example.org"}, true},
    {"gitlab.example.org", {"https://gitlab.example.org/"}, true},
    {"gitlab.example.org", {"https://user@GitLab.Example.org:8443/path"}, true},
    {"gitlab.example.org", {"gitlab.example.org:8443"}, true},
    {"gitlab.com", {"gitlab.example.org"}, false},
    {"attacker.invalid", {"https://gitlab.example.org"}, false},
    {"gitlab.example.org.attacker.invalid", {"gitlab.example.org"}, false},
    {"gitlab.example.org", {"https://"}, false},
    {"gitlab.com", {"https://"}, false},
    // Each of the other two names the host as well.
    {"corp.example.com", {nullptr, nullptr, "corp.example.com"}, true},
    {"gitlab.com", {nullptr, nullptr, "corp.example.com"}, false},
    {"corp.example.com", {nullptr, "https://corp.example.com"}, true},
    {"gitlab.com", {nullptr, "https://corp.example.com"}, false},
    {"corp.example.com", {"", "", "corp.example.com"}, true},
    {"gitlab.com", {"", "", "corp.example.com"}, false},
    // Several that agree name their host; several that differ name none.
    {"corp.example.com", {"corp.example.com", "https://CORP.example.com/", "corp.example.com:443"}, true},
    {"corp.example.com", {"corp.example.com", nullptr, "other.example.com"}, false},
    {"other.example.com", {"corp.example.com", nullptr, "other.example.com"}, false},
    {"gitlab.com", {"corp.example.com", nullptr, "other.example.com"}, false},
    {"corp.example.com", {nullptr, "https://corp.example.com", "gitlab.com"}, false},
    {"gitlab.com", {nullptr, "https://corp.example.com", "gitlab.com"}, false},
    {"corp.example.com", {"corp.example.com", "https://"}, false},
};

TEST(LinkRefreshToken, TheHostVariablesNameTheTokenHost) {
  for (const HostRow& row : hostRows) {
    SCOPED_TRACE(std::string(row.host) + " with " + row.variables.described());
    EXPECT_EQ(GitLabHosts::isTokenHost(row.host, row.variables.tokenHost()), row.getsToken);
  }
}

// The test environment sets every token variable and leaves every host
// variable unset (TestEnvironment.cpp); the rows' own are handed to the
// request.
TEST(LinkRefreshToken, TheClientGetsTheTokensOnlyForTheirHost) {
  for (const char* name : GitLabHosts::hostVariables) ASSERT_EQ(std::getenv(name), nullptr) << name;
  const TempDir temp;
  const std::filesystem::path glab = programWithEnvironment(
      temp.path() / "glab", std::filesystem::path(PARLOWEN_FIXTURES_DIR) / "glab", {{"FAKE_GLAB_DIR", temp.path()}});
  writeFile(temp.path() / "reply", R"({"state":"opened","title":"Fix"})");
  for (const HostRow& row : hostRows) {
    SCOPED_TRACE(std::string(row.host) + " with " + row.variables.described());
    std::filesystem::remove(temp.path() / "environment");
    const auto info = LinkRefresh::fetchMergeRequest(glab, row.host, "projects/a%2Fb/merge_requests/1", 30s,
                                                     row.variables.tokenHost());
    ASSERT_TRUE(info);
    const std::string environment = "\n" + readFile(temp.path() / "environment");
    EXPECT_NE(environment.find("\nFAKE_GLAB_DIR="), std::string::npos);  // the rest is kept
    for (std::string_view variable : GitLabHosts::tokenVariables)
      EXPECT_EQ(environment.find("\n" + std::string(variable) + "=") != std::string::npos, row.getsToken) << variable;
  }
  // The app's own environment, as the store reads it: the tokens are meant
  // for gitlab.com.
  EXPECT_EQ(GitLabHosts::tokenHost(std::getenv), "gitlab.com");
}

}  // namespace
