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
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

struct HostRow {
  const char* host;
  std::optional<std::string_view> configured;  // GITLAB_HOST
  bool getsToken;
};

const HostRow hostRows[] = {
    {"gitlab.com", std::nullopt, true},
    {"GitLab.COM", std::nullopt, true},
    {"gitlab.com", "", true},
    {"attacker.invalid", std::nullopt, false},
    {"gitlab.com.attacker.invalid", std::nullopt, false},
    {"attacker.invalid", "", false},
    {"gitlab.example.org", "gitlab.example.org", true},
    {"gitlab.example.org", "https://gitlab.example.org/", true},
    {"gitlab.example.org", "https://user@GitLab.Example.org:8443/path", true},
    {"gitlab.example.org", "gitlab.example.org:8443", true},
    {"gitlab.com", "gitlab.example.org", false},
    {"attacker.invalid", "https://gitlab.example.org", false},
    {"gitlab.example.org.attacker.invalid", "gitlab.example.org", false},
    {"gitlab.example.org", "https://", false},
};

TEST(LinkRefreshToken, OnlyTheConfiguredHostIsTheTokenHost) {
  for (const HostRow& row : hostRows) {
    SCOPED_TRACE(std::string(row.host) + " with GITLAB_HOST " + std::string(row.configured.value_or("unset")));
    EXPECT_EQ(GitLabHosts::isTokenHost(row.host, row.configured), row.getsToken);
  }
}

// The test environment sets every token variable and leaves GITLAB_HOST
// unset: the tokens are meant for gitlab.com.
TEST(LinkRefreshToken, TheClientGetsTheTokensOnlyForTheirHost) {
  const TempDir temp;
  const std::filesystem::path glab = programWithEnvironment(
      temp.path() / "glab", std::filesystem::path(PARLOWEN_FIXTURES_DIR) / "glab", {{"FAKE_GLAB_DIR", temp.path()}});
  writeFile(temp.path() / "reply", R"({"state":"opened","title":"Fix"})");
  for (const HostRow& row : hostRows) {
    if (row.configured) continue;
    SCOPED_TRACE(row.host);
    std::filesystem::remove(temp.path() / "environment");
    const auto info = LinkRefresh::fetchMergeRequest(glab, row.host, "projects/a%2Fb/merge_requests/1", 30s);
    ASSERT_TRUE(info);
    const std::string environment = "\n" + readFile(temp.path() / "environment");
    EXPECT_NE(environment.find("\nFAKE_GLAB_DIR="), std::string::npos);  // the rest is kept
    for (std::string_view variable : GitLabHosts::tokenVariables)
      EXPECT_EQ(environment.find("\n" + std::string(variable) + "=") != std::string::npos, row.getsToken) << variable;
  }
}

}  // namespace
