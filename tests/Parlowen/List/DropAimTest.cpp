// Test label: list
#include "List/DropAim.h"

#include <gtest/gtest.h>

namespace {

using Kind = AimRow::Kind;
using Section = AimRow::Section;

const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), z = Uuid::random();

// Two session sections (a, b; c), New Group and the archived section (z).
// Headers are 20 high, rows 30.
const std::vector<AimRow> rows{
    {Kind::header, Section::sessions, 0, 20, std::nullopt},
    {Kind::session, Section::sessions, 20, 50, a},
    {Kind::session, Section::sessions, 50, 80, b},
    {Kind::header, Section::sessions, 80, 100, std::nullopt},
    {Kind::session, Section::sessions, 100, 130, c},
    {Kind::header, Section::newGroup, 130, 150, std::nullopt},
    {Kind::newGroup, Section::newGroup, 150, 180, std::nullopt},
    {Kind::header, Section::archived, 180, 200, std::nullopt},
    {Kind::session, Section::archived, 200, 230, z},
};

Aim gap(std::size_t at, DropCall call) { return Aim{Aim::Show::gap, at, call}; }
Aim row(std::size_t at, DropCall call) { return Aim{Aim::Show::row, at, call}; }
DropCall into(std::size_t section, std::int64_t index) {
  return {DropCall::Kind::intoSection, section, index, std::nullopt};
}
DropCall onRow(std::size_t section, Uuid id) { return {DropCall::Kind::onRow, section, 0, id}; }
DropCall newGroup() { return {DropCall::Kind::newGroup, 0, 0, std::nullopt}; }
DropCall group(std::size_t above) { return {DropCall::Kind::group, above, 0, std::nullopt}; }

}  // namespace

void PrintTo(const Aim& aim, std::ostream* out) {
  *out << "show " << int(aim.show) << " at " << aim.at << " call " << int(aim.call.kind) << " section "
       << aim.call.section << " index " << aim.call.index;
}

TEST(DropAim, SessionsAimAtRowsGapsAndSectionTops) {
  const auto anywhere = [](std::size_t) { return DropPlacement::anywhere; };
  const std::vector<std::pair<double, Aim>> cases{
      {35, row(1, onRow(0, a))},  // a row's middle half
      {22, gap(1, into(0, 0))},   // its top quarter
      {78, gap(4, into(1, 0))},   // the gap above a header moves below it
      {90, gap(4, into(1, 0))},   // a header: its section's top
      {-10, gap(1, into(0, 0))},  // above the rows
      {128, gap(6, newGroup())},  // into New Group
      {165, row(6, newGroup())},  // New Group's row
      {215, Aim{}},               // archived rows refuse
      {900, Aim{}},               // below the rows: the last, archived
  };
  for (const auto& [y, expected] : cases) {
    EXPECT_EQ(DropAim::sessions(rows, y, anywhere), expected) << "y " << y;
  }
}

TEST(DropAim, ThePlacementRuleRefusesOrMovesSessionsToTheTop) {
  const auto rule = [](std::size_t position) { return position == 0 ? DropPlacement::top : DropPlacement::none; };
  EXPECT_EQ(DropAim::sessions(rows, 65, rule), gap(1, into(0, 0)));
  EXPECT_EQ(DropAim::sessions(rows, 45, rule), gap(1, into(0, 0)));
  EXPECT_EQ(DropAim::sessions(rows, 115, rule), Aim{});
  EXPECT_EQ(DropAim::sessions(rows, 165, rule), row(6, newGroup()));
  EXPECT_EQ(DropAim::sessions({}, 10, rule), Aim{});
}

TEST(DropAim, GroupsAimBeforeOrAfterTheSectionUnderThePointer) {
  const std::vector<std::pair<double, Aim>> cases{
      {30, gap(0, group(0))},                            // upper half of the first section (0 to 80)
      {60, gap(3, group(1))},                            // lower half
      {104, gap(3, group(1))},                           // second section, 80 to 130, upper half
      {115, gap(5, group(2))}, {500, gap(9, group(4))},  // below everything: after the last section
      {-40, gap(0, group(0))},
  };
  for (const auto& [y, expected] : cases) EXPECT_EQ(DropAim::group(rows, y), expected) << "y " << y;
  EXPECT_EQ(DropAim::group({{Kind::session, Section::sessions, 0, 30, a}}, 10), Aim{});
}

TEST(DropAim, ScrollStepsGrowWithTheDepthIntoTheEdgeMargins) {
  const std::vector<std::tuple<double, double, double>> cases{
      {100, 10, -26.0 / 3}, {100, -5, -12}, {100, 390, 26.0 / 3}, {100, 500, 12},
      {100, 200, 0},        {-1, 10, 0},    {250, 390, 0},        {100, 36, 0},
  };
  for (const auto& [x, y, step] : cases) {
    EXPECT_DOUBLE_EQ(DropAim::scrollStep(x, y, 0, 200, 0, 400), step) << x << ", " << y;
  }
}
