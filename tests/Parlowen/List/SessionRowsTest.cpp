// Test label: list
#include "List/SessionRows.h"
#include "List/StartButtons.h"

#include <gtest/gtest.h>

namespace {

// A fixed instant, so every relative-time and row check below measures against the same clock.
const Date now = Dates::fromUnixSeconds(1'800'000'000);

// Builds a record in the app project titled fix_login. Each call draws a fresh random id, so
// copies of one call's record share an id but separate calls do not.
SessionRecord session(SessionState state = SessionState::idle) {
  return SessionRecord(Uuid::random(), "/r/app", "/r/app", "main", "fix_login", "agent", false, state, std::nullopt,
                       std::nullopt);
}

// Two projects: app with colour index 2, and tool with index -1, which lies outside the palette
// and still has to wrap onto a colour.
const std::vector<Repo> repos{{"/r/app", "app", 2}, {"/r/tool", "tool", -1}};

}  // namespace

TEST(SessionRows, RelativeTimeInWholeUnits) {
  // Times floor to whole units: 59.9 s is still now, 3599 s is 59m and 86399 s is 23h. Days never
  // roll into a larger unit, so 30 days reads 30d. A moment in the future, -300 s, also reads now.
  const std::vector<std::pair<double, std::string>> cases{
      {0, "now"},     {59.9, "now"}, {60, "1m"},          {3599, "59m"}, {3600, "1h"},
      {86399, "23h"}, {86400, "1d"}, {30 * 86400, "30d"}, {-300, "now"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(SessionRows::relative(now - Seconds(seconds), now), text) << seconds;
  }
}

TEST(SessionRows, RowContentFollowsTheTabTheSelectionAndTheMarks) {
  SessionRecord record = session();
  record.lastActivity = now - Seconds(300);
  std::optional<std::string> allProjects;
  std::optional<Uuid> selected = record.id;
  // With no project tab the row shows its project's swatch, colour 2 of app. Because this row is
  // the selected one, its archive tooltip names the shortcut. The last option is true, yet links
  // stay hidden because the record has no merge requests.
  RowContent row = SessionRows::content(record, {repos, allProjects, selected, now, true});
  EXPECT_EQ(row.swatch, Palette::colors[2]);
  EXPECT_EQ(row.title, "fix_login");
  EXPECT_EQ(row.timeText, "5m");
  EXPECT_EQ(row.hoverTooltip, "Archive (Shift+Ctrl+W)");
  EXPECT_EQ(row.hoverLabel, "Archive");
  EXPECT_EQ(row.linksInset, 34);
  EXPECT_FALSE(row.showLinks);
  EXPECT_FALSE(row.dimmed);

  // Second pass: a project tab is open and a different session is selected. The record is exited,
  // done, flagged and muted, has no activity time and has one merge request.
  std::optional<std::string> tab = "/r/app";
  std::optional<Uuid> other = Uuid::random();
  record.state = SessionState::exited;
  record.done = true;
  record.flagged = true;
  record.muted = true;
  record.lastActivity.reset();
  record.mergeRequests = std::vector<std::string>{"https://git.example/g/p/-/merge_requests/1"};
  row = SessionRows::content(record, {repos, tab, other, now, true});
  // Inside a project tab the swatch is dropped. An unselected row's tooltip loses the shortcut,
  // and a missing activity time gives empty time text.
  EXPECT_FALSE(row.swatch);
  EXPECT_EQ(row.hoverTooltip, "Archive");
  EXPECT_EQ(row.linksInset, 20);
  EXPECT_TRUE(row.showLinks);
  EXPECT_TRUE(row.dimmed && row.done && row.flagged && row.muted);
  EXPECT_EQ(row.timeText, "");
  // Links show only when the record has a merge request and the final option is true.
  EXPECT_FALSE(SessionRows::content(record, {repos, tab, other, now, false}).showLinks);

  // An archived row offers restoring instead of archiving, in both the tooltip and the label.
  record.archived = true;
  EXPECT_EQ(SessionRows::content(record, {repos, tab, other, now, true}).hoverTooltip, "Restore and resume");
  EXPECT_EQ(SessionRows::content(record, {repos, tab, other, now, true}).hoverLabel, "Restore and resume");
}

TEST(SessionRows, AnyColourIndexWrapsIntoThePalette) {
  // -1 and -13 land on the same colour, and 25 and 12 wrap past the palette's end. So the swatch
  // wraps any stored index the way the palette does.
  const std::vector<std::pair<std::int64_t, Palette::Rgb>> cases{{-1, Palette::Rgb{0xA3A6AD}},
                                                                 {25, Palette::Rgb{0xF07A1A}},
                                                                 {-13, Palette::Rgb{0xA3A6AD}},
                                                                 {12, Palette::Rgb{0x3D85F5}}};
  std::optional<std::string> allProjects;
  std::optional<Uuid> none;
  for (const auto& [index, colour] : cases) {
    const std::vector<Repo> one{{"/r/app", "app", index}};
    EXPECT_EQ(SessionRows::content(session(), {one, allProjects, none, now, true}).swatch, colour) << index;
  }
}

TEST(SessionRows, GroupTitlesCountSessionsWhileCollapsed) {
  // Four copies of one record. Collapsed, the title counts them and, once any need attention, adds
  // that count after a middle dot, with needs or need by number. Expanded, the title is the bare
  // name.
  std::vector<SessionRecord> four(4, session());
  EXPECT_EQ(SessionRows::groupTitle("Backend", four, true), "Backend (4)");
  EXPECT_EQ(SessionRows::groupTitle("Backend", four, false), "Backend");
  four[0].state = SessionState::needsYou;
  EXPECT_EQ(SessionRows::groupTitle("Backend", four, true), "Backend (4) \u00B7 1 needs you");
  four[3].state = SessionState::needsYou;
  EXPECT_EQ(SessionRows::groupTitle("Backend", four, true), "Backend (4) \u00B7 2 need you");
  EXPECT_EQ(SessionRows::archivedTitle(3), "Archived (3)");
}

TEST(SessionRows, SortToggleShowsByHandHoverAndSortability) {
  struct Case {
    bool byHand, hovering, sortable;
    double opacity;
    bool clicks;
  };
  // Sorting by hand or hovering each shows the toggle fully and lets it take clicks. A sortable
  // list alone shows it faint at 0.35 with no clicks, and otherwise it is hidden. The accent
  // follows by-hand sorting only.
  for (const Case& c : std::vector<Case>{{true, false, false, 1, true},
                                         {false, true, false, 1, true},
                                         {false, false, true, 0.35, false},
                                         {false, false, false, 0, false}}) {
    const SortToggleLook look = SessionRows::sortToggle(c.byHand, c.hovering, c.sortable);
    EXPECT_EQ(look.opacity, c.opacity);
    EXPECT_EQ(look.takesClicks, c.clicks);
    EXPECT_EQ(look.accent, c.byHand);
  }
  EXPECT_EQ(SessionRows::sortToggle(true, false, true).tooltip,
            "Sorted by hand: drag sessions up or down. Click to sort automatically again.");
}

TEST(SessionRows, ADropOnARowStandsForTheGapBeforeOrAfterIt) {
  const Uuid p = Uuid::random(), q = Uuid::random(), r = Uuid::random();
  const std::vector<Uuid> section{p, q, r};
  // Dropping p, which sits above q, onto q means the gap after q, index 2. Dropping q onto p above
  // it means the gap before p, index 0. A row from another section takes q's own index 1. A target
  // that is not in the section gives no index.
  EXPECT_EQ(SessionRows::rowDropIndex(section, q, {p}), 2);               // onto the row below
  EXPECT_EQ(SessionRows::rowDropIndex(section, p, {q}), 0);               // onto the row above
  EXPECT_EQ(SessionRows::rowDropIndex(section, q, {Uuid::random()}), 1);  // from another section
  EXPECT_EQ(SessionRows::rowDropIndex(section, Uuid::random(), {p}), std::nullopt);
}

TEST(StartButtons, ButtonsNeedProjectsAndStartHereOnlyWithAContext) {
  // With no projects there is nothing to start, and the header falls back to All projects when
  // there is no context.
  EXPECT_TRUE(StartButtons::buttons({}, std::nullopt).empty());
  EXPECT_EQ(StartButtons::headerTitle(std::nullopt), "All projects");
  EXPECT_EQ(StartButtons::headerTitle(repos[1]), "tool");

  // Without a context the first button is not the primary action. Its menu offers every project
  // both to start in and to make a worktree for, with no fixed worktree project.
  const std::vector<StartButton> without = StartButtons::buttons(repos, std::nullopt);
  ASSERT_EQ(without.size(), 2u);
  EXPECT_EQ(without[0].title, "Claude");
  EXPECT_FALSE(without[0].primaryAction);
  EXPECT_EQ(without[0].tooltip, "New Session in a project's main folder, or in a new worktree");
  EXPECT_EQ(without[0].menu.startIn, repos);
  EXPECT_FALSE(without[0].menu.worktreeFor);
  EXPECT_EQ(without[0].menu.worktreeChoices, repos);

  // With app as the context, the Terminal button becomes the primary action. Its worktree menu is
  // fixed to that project, so it lists no choices.
  const std::vector<StartButton> with = StartButtons::buttons(repos, repos[0]);
  EXPECT_EQ(with[1].title, "Terminal");
  EXPECT_TRUE(with[1].primaryAction);
  EXPECT_EQ(with[1].tooltip,
            "New Terminal in the selected session's folder (Shift+Ctrl+T). The menu starts one in another project "
            "or a new worktree.");
  EXPECT_EQ(with[1].menu.worktreeFor, repos[0]);
  EXPECT_TRUE(with[1].menu.worktreeChoices.empty());
}
