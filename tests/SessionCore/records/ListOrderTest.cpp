// Test label: records
#include "records/ListOrder.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace {

using Texts = std::vector<std::string>;

// Session ids named by one hexadecimal letter: 'A' is AAAAAAAA-AAAA-...
Uuid id(char letter) {
  // Callers pass only the letters A to F, which are hexadecimal digits, so parse succeeds and the
  // dereference is valid.
  std::string text = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
  for (char& c : text)
    if (c == 'X') c = letter;
  return *Uuid::parse(text);
}

std::vector<Uuid> ids(std::string_view letters) {
  std::vector<Uuid> out;
  for (char letter : letters) out.push_back(id(letter));
  return out;
}

std::set<Uuid> idSet(std::string_view letters) {
  auto list = ids(letters);
  return {list.begin(), list.end()};
}

// The first character of each id's upper-case text is the letter it was built from, so a list of
// ids turns back into text such as "ABD".
std::string letters(const std::vector<Uuid>& list) {
  std::string out;
  for (const Uuid& each : list) out += each.upper().front();
  return out;
}

// Takes a C string, which is why the rows with the composed and decomposed names pass c_str().
std::string groupKey(const char* name) { return ListOrder::customGroupKey(name); }

const std::string cafeComposed = "Caf\xC3\xA9";     // é as one code point
const std::string cafeDecomposed = "Cafe\xCC\x81";  // e + combining acute

// Every record shares the same paths and state; only the id letter, the group and the optional
// activity differ.
SessionRecord rec(char letter, std::optional<std::string> group = std::nullopt,
                  std::optional<double> activity = std::nullopt) {
  SessionRecord r(id(letter), "/a", "/a", "main", std::nullopt, "", false, SessionState::idle, std::nullopt,
                  std::nullopt);
  r.group = std::move(group);
  // With no activity given, lastActivity keeps the nullopt the constructor was given, and such
  // records sort last in their group.
  if (activity) r.lastActivity = Dates::fromReferenceSeconds(*activity);
  return r;
}

std::string letters(const std::vector<SessionRecord>& records) {
  std::string out;
  for (const SessionRecord& r : records) out += r.id.upper().front();
  return out;
}

// "G:AB H:C" for groups G holding A, B and H holding C.
std::string describe(const std::vector<ListOrder::CustomGroup>& groups) {
  std::string out;
  for (const auto& group : groups)
    out += (out.empty() ? "" : " ") + group.name + ":" + letters(group.sessions.copies());
  return out;
}

// Row 1: H is saved, so it comes first and G follows; in G, D (20) comes before A (10), C has no
// activity and goes last, and E has no group and appears nowhere.
TEST(ListOrder, CollectsCustomGroups) {
  struct Row {
    const char* what;
    std::vector<SessionRecord> records;
    Texts order;
    const char* expected;
  };
  const Row rows[] = {
      {"saved order first, newest first, no activity last",
       {rec('A', "G", 10), rec('B', "H", 5), rec('C', "G"), rec('D', "G", 20), rec('E')},
       {"H"},
       "H:B G:DAC"},
      {"equal times keep input order",
       {rec('A', "G", 5), rec('B', "G", 9), rec('C', "G", 5), rec('D', "G")},
       {},
       "G:BACD"},
      {"unsaved groups in name order",
       {rec('A', "x10"), rec('B', "x9"), rec('C', "Alpha")},
       {"gone"},
       "Alpha:C x9:B x10:A"},
      {"no groups", {rec('A'), rec('B')}, {"G"}, ""},
      {"an empty name is a group", {rec('A', ""), rec('B', "G")}, {"G"}, "G:B :A"},
      {"canonically equal names are one group",
       {rec('A', cafeComposed, 1), rec('B', cafeDecomposed, 2)},
       {},
       "Caf\xC3\xA9:BA"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(describe(ListOrder::customGroups(row.records, row.order)), row.expected);
  }
}

// Records missing from the saved list keep their input order and come first, then the saved ones
// follow in saved order: in row 1, B and D, then C and A.
TEST(ListOrder, OrdersASectionByHand) {
  const std::vector<SessionRecord> records = {rec('A'), rec('B'), rec('C'), rec('D')};
  struct Row {
    Texts saved;
    const char* expected;
  };
  const Row rows[] = {
      {{id('C').upper(), id('A').upper()}, "BDCA"},
      {{}, "ABCD"},
      {{id('C').upper(), "gone", id('C').upper(), id('B').upper()}, "ADCB"},
      {{id('C').lower(), id('A').upper()}, "BCDA"},
      {{id('D').upper(), id('C').upper(), id('B').upper(), id('A').upper()}, "DCBA"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(letters(ListOrder::manuallyOrdered(records, row.saved)), row.expected);
  }
  // Records with the same id keep their input order.
  SessionRecord first = rec('E'), second = rec('E');
  first.name = "first";
  second.name = "second";
  // Both E records match the saved id, so both go after F and keep their input order.
  auto same = ListOrder::manuallyOrdered({first, rec('F'), second}, {id('E').upper()});
  ASSERT_EQ(same.size(), 3u);
  EXPECT_EQ(same[1].name, "first");
  EXPECT_EQ(same[2].name, "second");
}

TEST(ListOrder, CustomGroupKeysStartWithTheGroupPrefix) {
  EXPECT_EQ(ListOrder::customGroupKeyPrefix, "group\n");
  EXPECT_EQ(ListOrder::customGroupKey("Review"), "group\nReview");
  // An empty name gives the bare prefix, which is still a valid key.
  EXPECT_EQ(ListOrder::customGroupKey(""), "group\n");
}

TEST(ListOrder, OrdersGroupNamesBySavedOrderThenAsAFileBrowser) {
  struct Row {
    std::set<std::string> names;
    Texts saved;
    Texts expected;
  };
  const Row rows[] = {
      {{"Beta", "alpha", "x2", "x10"}, {"x10", "gone", "x10"}, {"x10", "alpha", "Beta", "x2"}},
      {{"item 10", "Item 9", "item 1", "item 9"}, {}, {"item 1", "Item 9", "item 9", "item 10"}},
      {{"b", "a"}, {"b", "a", "b"}, {"b", "a"}},
      {{"z", cafeComposed}, {"z", cafeDecomposed}, {"z", cafeComposed}},
      {{"", "a"}, {"a"}, {"a", ""}},
      {{}, {"a", "b"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.expected));
    EXPECT_EQ(ListOrder::orderGroups(row.names, row.saved), row.expected);
  }
}

TEST(ListOrder, GroupNamesFollowTheUsersLocale) {
  // orderGroups follows ICU's default locale, so the test changes it and restores the old one at
  // the end.
  const icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  const std::set<std::string> names{"z", "\xC3\xA4pple"};  // äpple
  icu::Locale::setDefault(icu::Locale("de_DE"), status);
  // In German ä sorts with a, before z; in Swedish it sorts after z.
  EXPECT_EQ(ListOrder::orderGroups(names, {}), (Texts{"\xC3\xA4pple", "z"}));
  icu::Locale::setDefault(icu::Locale("sv_SE"), status);
  EXPECT_EQ(ListOrder::orderGroups(names, {}), (Texts{"z", "\xC3\xA4pple"}));
  icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
  EXPECT_EQ(ListOrder::orderGroups({"beta", "Alpha", "x10", "x9"}, {}), (Texts{"Alpha", "beta", "x9", "x10"}));
  icu::Locale::setDefault(before, status);
  // ICU calls taking a status do nothing once it holds a failure, so checking it once at the end
  // covers all four setDefault calls.
  ASSERT_TRUE(U_SUCCESS(status));
}

TEST(ListOrder, PlacesCustomGroupsAmongTheSlots) {
  struct Row {
    const char* what;
    Texts slots;
    Texts groups;
    Texts saved;
    Texts expected;
  };
  const Row rows[] = {
      {"after the last slot before them",
       {"S1", "S2"},
       {"G", "H"},
       {groupKey("H"), "S2", groupKey("G")},
       {groupKey("H"), "S1", "S2", groupKey("G")}},
      {"nothing saved", {"S1", "S2"}, {"G", "H"}, {}, {"S1", "S2", groupKey("G"), groupKey("H")}},
      {"slots keep their order", {"S1", "S2"}, {}, {"S2", "S1"}, {"S1", "S2"}},
      {"several after one slot, in saved order",
       {"S1", "S2"},
       {"G", "H", "K"},
       {"S1", groupKey("K"), groupKey("G")},
       {"S1", groupKey("K"), groupKey("G"), "S2", groupKey("H")}},
      {"stale keys and repeats leave the anchor",
       {"S1", "S2"},
       {"G"},
       {"S1", "gone", groupKey("old"), "S9", groupKey("G"), "S2", groupKey("G")},
       {"S1", groupKey("G"), "S2"}},
      {"a group named like a slot is still a group", {"S1"}, {"S1"}, {groupKey("S1")}, {groupKey("S1"), "S1"}},
      {"canonically equal keys match",
       {"S1", "S2"},
       {cafeComposed},
       {"S1", groupKey(cafeDecomposed.c_str())},
       {"S1", groupKey(cafeComposed.c_str()), "S2"}},
      {"no slots", {}, {"G", "H"}, {groupKey("H")}, {groupKey("H"), groupKey("G")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ListOrder::placeSections(row.slots, row.groups, row.saved), row.expected);
  }
}

TEST(ListOrder, MovesAKeyBeforeOrAfterATarget) {
  struct Row {
    const char* key;
    const char* target;
    bool after;
    Texts order;
    Texts expected;
  };
  const Row rows[] = {
      {"A", "D", false, {"A", "B", "D"}, {"B", "A", "D"}},          {"A", "D", true, {"A", "B", "D"}, {"B", "D", "A"}},
      {"D", "A", false, {"A", "B", "D"}, {"D", "A", "B"}},          {"A", "X", false, {"A", "B", "D"}, {"A", "B", "D"}},
      {"X", "A", false, {"A", "B", "D"}, {"A", "B", "D"}},          {"A", "A", true, {"A", "B", "D"}, {"A", "B", "D"}},
      {"A", "D", true, {"A", "B", "A", "D"}, {"B", "A", "D", "A"}}, {"A", "B", true, {"A", "B", "B"}, {"B", "A", "B"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + (row.after ? " after " : " before ") + row.target);
    EXPECT_EQ(ListOrder::moving(row.key, row.target, row.after, row.order), row.expected);
  }
}

TEST(ListOrder, PlacesDraggedRowsAsOneBlock) {
  struct Row {
    const char* moving;
    std::int64_t index;
    const char* order;
    const char* expected;
  };
  const Row rows[] = {
      {"B", 3, "ABDE", "ADBE"},
      {"AB", 0, "DAEB", "ABDE"},
      {"B", 0, "ABDE", "BADE"},
      {"A", 4, "ABDE", "BDEA"},
      {"A", 99, "ABDE", "BDEA"},
      {"E", -1, "ABDE", "EABD"},
      {"E", INT64_MIN, "ABDE", "EABD"},
      {"FAC", 1, "DAEB", "DACFEB"},
      {"F", 2, "", "F"},
      {"", 1, "ABD", "ABD"},
      {"BD", 2, "ABDE", "ABDE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.moving) + " at " + std::to_string(row.index) + " in " + row.order);
    EXPECT_EQ(letters(ListOrder::placing(idSet(row.moving), row.index, ids(row.order))), row.expected);
  }
}

TEST(ListOrder, ChoosesTheNextSelection) {
  struct Row {
    char selected;
    const char* removing;
    const char* list;
    const char* unread;
    std::optional<char> expected;
  };
  const Row rows[] = {
      {'B', "B", "ABD", "D", 'A'},      {'B', "B", "ABD", "", 'D'},           {'C', "C", "ABD", "", std::nullopt},
      {'B', "BD", "ABDE", "", 'E'},     {'D', "D", "ABDE", "E", 'B'},         {'D', "D", "ABDE", "BE", 'A'},
      {'B', "", "B", "", std::nullopt}, {'B', "AD", "ABD", "", std::nullopt}, {'B', "", "BAB", "A", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(1, row.selected) + " leaving " + row.removing + " from " + row.list);
    auto next = ListOrder::nextSelection(id(row.selected), idSet(row.removing), ids(row.list), idSet(row.unread));
    std::optional<Uuid> expected;
    if (row.expected) expected = id(*row.expected);
    EXPECT_EQ(next, expected);
  }
}

}  // namespace
