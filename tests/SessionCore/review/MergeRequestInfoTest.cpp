// Test label: review
#include "review/MergeRequestInfo.h"

#include <gtest/gtest.h>

void PrintTo(const MergeRequestInfo::ApiRequest& request, std::ostream* out) {
  *out << request.host << " " << request.path;
}

namespace {

using State = MergeRequestInfo::State;

MergeRequestInfo info(State state, std::string title = {}, std::optional<bool> draft = {},
                      std::optional<Date> checkedAt = {}) {
  return MergeRequestInfo{state, std::move(title), draft, checkedAt};
}

TEST(MergeRequestInfo, ReadsGitLabReplies) {
  struct Row {
    const char* reply;
    std::optional<MergeRequestInfo> expected;
  };
  const Row rows[] = {
      {R"({"state":"opened","title":"Add login","draft":false,"iid":42})", info(State::opened, "Add login", false)},
      {R"({"state":"locked","title":"Busy"})", info(State::opened, "Busy")},
      {R"({"state":"merged","draft":true})", info(State::merged, "", true)},
      {R"({"state":"closed","title":null,"draft":null})", info(State::closed)},
      {R"({"state":"opened","title":7,"draft":"yes"})", info(State::opened)},
      {R"({"state":"Merged","title":"x"})", std::nullopt},
      {R"({"state":"reopened","title":"x"})", std::nullopt},
      {R"({"state":3,"title":"x"})", std::nullopt},
      {R"({"title":"x"})", std::nullopt},
      {R"([{"state":"opened"}])", std::nullopt},
      {R"("opened")", std::nullopt},
      {"", std::nullopt},
      {"404 Not Found", std::nullopt},
      {"{\"state\":\"opened\",\"title\":\"\xff\"}", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    EXPECT_EQ(MergeRequestInfo::fromApiReply(row.reply), row.expected);
  }
}

TEST(MergeRequestInfo, StaleAfterTenMinutesWhenOpenAndAfterADayOtherwise) {
  const Date now = Dates::fromReferenceSeconds(800'000'000);
  struct Row {
    State state;
    std::optional<double> ageSeconds;
    bool stale;
  };
  const Row rows[] = {
      {State::opened, std::nullopt, true}, {State::merged, std::nullopt, true}, {State::closed, std::nullopt, true},
      {State::opened, 600, false},         {State::opened, 600.5, true},        {State::opened, 601, true},
      {State::merged, 86400, false},       {State::merged, 86401, true},        {State::closed, 86400, false},
      {State::closed, 86401, true},        {State::opened, -3600, false},       {State::closed, -3600, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(toString(row.state)) + " " + std::to_string(row.ageSeconds.value_or(-1)));
    std::optional<Date> checkedAt;
    if (row.ageSeconds) checkedAt = now - Seconds(*row.ageSeconds);
    EXPECT_EQ(info(row.state, "t", std::nullopt, checkedAt).needsRefresh(now), row.stale);
  }
}

TEST(MergeRequestInfo, BuildsTheApiRequestFromALink) {
  struct Row {
    const char* link;
    const char* host;  // nullptr: no request
    const char* path;
  };
  const Row rows[] = {
      {"https://gitlab.com/group/sub/app/-/merge_requests/42", "gitlab.com",
       "projects/group%2Fsub%2Fapp/merge_requests/42"},
      {"https://user:secret@git.example.org:8443/team/app/-/merge_requests/7", "git.example.org",
       "projects/team%2Fapp/merge_requests/7"},
      {"https://gitlab.com/team/app/-/merge_requests/42/diffs", "gitlab.com",
       "projects/team%2Fapp/merge_requests/42/diffs"},
      {"https://gitlab.com/team/my%20app/-/merge_requests/3", "gitlab.com",
       "projects/team%2Fmy%20app/merge_requests/3"},
      {"https://gitlab.com/t\xC3\xB6rn/app/-/merge_requests/3", "gitlab.com",
       "projects/t\xC3\xB6rn%2Fapp/merge_requests/3"},
      {"https://gitlab.com/a_b.c~d-e/-/merge_requests/3", "gitlab.com", "projects/a_b.c~d-e/merge_requests/3"},
      {"https://gitlab.com/team/app/-/merge_requests/42?tab=diffs#note_1", "gitlab.com",
       "projects/team%2Fapp/merge_requests/42"},
      {"https://[::1]:8080/app/-/merge_requests/1", "::1", "projects/app/merge_requests/1"},
      {"https://gitlab.com/team/app/-/merge_requests/", nullptr, nullptr},
      {"https://gitlab.com/a/-/merge_requests/1/-/merge_requests/2", nullptr, nullptr},
      {"https://gitlab.com/team/app/-/issues/42", nullptr, nullptr},
      {"gitlab.com/team/app/-/merge_requests/42", nullptr, nullptr},
      {"file:///team/app/-/merge_requests/42", nullptr, nullptr},
      {"not a link", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    auto request = MergeRequestInfo::apiRequest(row.link);
    if (row.host == nullptr) {
      EXPECT_EQ(request, std::nullopt);
      continue;
    }
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->host, row.host);
    EXPECT_EQ(request->path, row.path);
  }
}

// Host and path become arguments of glab: a crafted link must not add an
// option, a query, a glab placeholder, a second word or a climb out of the
// merge request.
TEST(MergeRequestInfo, CraftedLinksCannotChangeTheRequest) {
  struct Row {
    const char* link;
    const char* path;  // nullptr: no request
  };
  const Row rows[] = {
      {"https://-Xfoo/app/-/merge_requests/1", nullptr},
      {"https://evil%20--paginate/app/-/merge_requests/1", nullptr},
      {"https://a%2Fb/app/-/merge_requests/1", nullptr},
      {"https://gitlab.com/app/-/merge_requests/1%3Fprivate_token=x",
       "projects/app/merge_requests/1%3Fprivate_token%3Dx"},
      {"https://gitlab.com/app/-/merge_requests/1%23x", "projects/app/merge_requests/1%23x"},
      {"https://gitlab.com/app/-/merge_requests/:user", "projects/app/merge_requests/%3Auser"},
      {"https://gitlab.com/app/-/merge_requests/1%20--method%20DELETE",
       "projects/app/merge_requests/1%20--method%20DELETE"},
      {"https://gitlab.com/app/-/merge_requests/1%0Ax", "projects/app/merge_requests/1%0Ax"},
      {"https://gitlab.com/app/-/merge_requests/1/%2E%2E/%2E%2E/%2E%2E/user", nullptr},
      {"https://gitlab.com/app/-/merge_requests/1/%2e/x", "projects/app/merge_requests/1/x"},
      {"https://gitlab.com/%2E%2E/-/merge_requests/1", "projects//merge_requests/1"},
      {"https://gitlab.com/app/-/merge_requests/1%00", nullptr},
      {"https://gitlab.com/app/-/merge_requests/1%FF", nullptr},
      {"https://gitlab.com/a%2F..%2Fb/-/merge_requests/1", "projects/a%2F..%2Fb/merge_requests/1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    auto request = MergeRequestInfo::apiRequest(row.link);
    if (row.path == nullptr) {
      EXPECT_EQ(request, std::nullopt);
      continue;
    }
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->host, "gitlab.com");
    EXPECT_EQ(request->path, row.path);
  }
  using namespace std::string_view_literals;
  EXPECT_EQ(MergeRequestInfo::apiRequest("https://gitlab.com/app/-/merge_requests/1\0 --paginate"sv), std::nullopt);
}

TEST(MergeRequestInfo, StoredFormLeavesOutAbsentMembers) {
  EXPECT_EQ(Json::write(Json::toValue(info(State::merged, "Fix a/b"))), R"({"state":"merged","title":"Fix a\/b"})");
  EXPECT_EQ(Json::write(Json::toValue(info(State::opened, "t", true, Dates::fromReferenceSeconds(60.5)))),
            R"({"checkedAt":60.5,"draft":true,"state":"opened","title":"t"})");
}

TEST(MergeRequestInfo, ReadsTheStoredForm) {
  struct Row {
    const char* text;
    std::optional<MergeRequestInfo> expected;  // nullopt: the read fails
  };
  const Row rows[] = {
      {R"({"state":"closed","title":"x","draft":null,"checkedAt":null})", info(State::closed, "x")},
      {R"({"state":"opened","title":"","draft":false,"checkedAt":60,"other":1})",
       info(State::opened, "", false, Dates::fromReferenceSeconds(60))},
      {R"({"state":"locked","title":"x"})", std::nullopt},
      {R"({"state":"opened"})", std::nullopt},
      {R"({"title":"x"})", std::nullopt},
      {R"({"state":"opened","title":"x","draft":"no"})", std::nullopt},
      {R"({"state":"opened","title":"x","checkedAt":"0"})", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    if (row.expected) {
      EXPECT_EQ(Json::read<MergeRequestInfo>(Json::parse(row.text)), *row.expected);
    } else {
      EXPECT_THROW(Json::read<MergeRequestInfo>(Json::parse(row.text)), Json::ReadError);
    }
  }
}

}  // namespace
