// Test label: base
#include "base/Json.h"

#include "PeakMemory.h"
#include "Sanitizers.h"

#include <gtest/gtest.h>

namespace {

// A small type for exercising the Codec hooks: one required string and one optional 32-bit count.
struct Sample {
  std::string name;
  std::optional<std::int32_t> count;
  bool operator==(const Sample&) const = default;
};

}  // namespace

// Specialising Json::Codec lets Json::read and Json::toValue handle Sample. read throws ReadError
// through ObjectReader when name is missing or mistyped; write leaves count out when it is
// nullopt.
template <>
struct Json::Codec<Sample> {
  static Sample read(const Value& value) {
    ObjectReader object(value);
    return {object.required<std::string>("name"), object.optional<std::int32_t>("count")};
  }
  static Value write(const Sample& sample) {
    return ObjectWriter().set("name", sample.name).set("count", sample.count).take();
  }
};

namespace {

// Parsing and reading run together, so syntax faults and member faults both surface as
// Json::ReadError.
Sample readSample(std::string_view text) { return Json::read<Sample>(Json::parse(text)); }

TEST(Json, OptionalMembersAreLeftOutAndReadAsAbsentWhenMissingOrNull) {
  EXPECT_EQ(Json::write(Json::toValue(Sample{"a", std::nullopt})), R"({"name":"a"})");
  // Compact output sorts members by key, so count comes before name whatever order set was called
  // in.
  EXPECT_EQ(Json::write(Json::toValue(Sample{"a", 3})), R"({"count":3,"name":"a"})");
  EXPECT_EQ(readSample(R"({"name":"a","count":null})"), (Sample{"a", std::nullopt}));
  // Unknown members are ignored rather than refused.
  EXPECT_EQ(readSample(R"({"name":"a","unknown":[1,2]})"), (Sample{"a", std::nullopt}));
}

TEST(Json, RequiredMembersAndTypesAreStrict) {
  // Each row breaks one rule: a required member missing or null, a wrong type, a string or a
  // fraction for the count, 2147483648 one past the int32 maximum, a top level that is not an
  // object, and text that is cut short or empty.
  for (const char* text :
       {R"({})", R"({"name":null})", R"({"name":1})", R"({"name":"a","count":"3"})", R"({"name":"a","count":1.5})",
        R"({"name":"a","count":2147483648})", R"([])", R"("name")", "{", ""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(readSample(text), Json::ReadError);
  }
}

TEST(Json, IntegersMustBeWholeAndInRange) {
  struct Row {
    const char* text;
    std::optional<std::int64_t> int64;
    std::optional<std::int32_t> int32;
  };
  // A double with no fraction counts as an integer (120.0, 1e2), but it must fit the target:
  // 2147483648 reads as int64 only, and 9.3e18 is whole but above INT64_MAX (about 9.22e18), so it
  // fits neither.
  const Row rows[] = {
      {"0", 0, 0},
      {"-1", -1, -1},
      {"120.0", 120, 120},
      {"1e2", 100, 100},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", 2147483648, std::nullopt},
      {"-2147483649", -2147483649, std::nullopt},
      {"9223372036854775807", INT64_MAX, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},  // parsed as a double equal to INT64_MIN
      {"-2147483648.0", -2147483648, -2147483648},
      {"9.3e18", std::nullopt, std::nullopt},
      {"120.5", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"\"1\"", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Json::Value value = Json::parse(row.text);
    // A value in a column must read back exactly at that width; nullopt means that width must
    // throw ReadError.
    if (row.int64) EXPECT_EQ(Json::read<std::int64_t>(value), *row.int64);
    else EXPECT_THROW(Json::read<std::int64_t>(value), Json::ReadError);
    if (row.int32) EXPECT_EQ(Json::read<std::int32_t>(value), *row.int32);
    else EXPECT_THROW(Json::read<std::int32_t>(value), Json::ReadError);
  }
}

TEST(Json, BooleansAreOnlyTrueAndFalse) {
  EXPECT_TRUE(Json::read<bool>(Json::parse("true")));
  for (const char* text : {"1", "\"true\"", "null"}) EXPECT_THROW(Json::read<bool>(Json::parse(text)), Json::ReadError);
}

TEST(Json, SolidusIsWrittenEscapedAndReadEitherWay) {
  EXPECT_EQ(Json::write(Json::Value("/a/b")), R"("\/a\/b")");
  EXPECT_EQ(Json::read<std::string>(Json::parse(R"("\/a/b\u0041")")), "/a/bA");
  EXPECT_EQ(Json::write(Json::Value("quote\" back\\ tab\t é")), "\"quote\\\" back\\\\ tab\\t é\"");
}

TEST(Json, BytesAreStrictPaddedBase64) {
  Bytes escape = {0x1B, 0x5B, 0x3F, 0x31, 0x30, 0x34, 0x39, 0x68};
  // The slash inside the base64 text is written escaped like any other string's.
  EXPECT_EQ(Json::write(Json::toValue(escape)), R"("G1s\/MTA0OWg=")");
  EXPECT_EQ(Json::read<Bytes>(Json::parse(R"("G1s\/MTA0OWg=")")), escape);
  EXPECT_EQ(Json::read<Bytes>(Json::parse(R"("")")), Bytes{});
  // Refused: missing padding, a space, an escaped newline, the URL-safe alphabet, stray bits, a
  // lone '=' and a number. In QR==, Q gives 16 and R gives 17; the byte is 16<<2 | 17>>4 = 65, and
  // 17 & 15 = 1 is left over, so the text is refused.
  for (const char* text : {R"("G1s/MTA0OWg")", R"("G1s/ MTA0OWg=")", R"("G1s/MTA0\nOWg=")", R"("QR==")",
                           R"("G1s_MTA0OWg=")", R"("=")", "8"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Json::read<Bytes>(Json::parse(text)), Json::ReadError);
  }
  // Any byte outside the alphabet fails, wherever it stands.
  using namespace std::string_literals;
  for (const std::string& text :
       {"Q\xB5JD"s, "\xC3\xA9JD"s, "QUJ\x80"s, "QU\xFF="s, "QUJD\0\0\0\0"s, "QU-D"s, "QU_D"s}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Base64::decode(text), std::nullopt);
  }
}

TEST(Json, UuidsAreWrittenUpperAndReadInEitherCase) {
  // Lowercase input is accepted; write emits uppercase, while lower() gives the lowercase form
  // back.
  auto id = Json::read<Uuid>(Json::parse(R"("c0ffee00-1234-4abc-8def-000000000001")"));
  EXPECT_EQ(Json::write(Json::toValue(id)), R"("C0FFEE00-1234-4ABC-8DEF-000000000001")");
  EXPECT_EQ(id.lower(), "c0ffee00-1234-4abc-8def-000000000001");
  // Refused: one digit short, a wrong separator, a letter that is not hex, and braces around the
  // value.
  for (const char* text :
       {R"("C0FFEE00-1234-4ABC-8DEF-00000000000")", R"("C0FFEE00x1234-4ABC-8DEF-000000000001")",
        R"("G0FFEE00-1234-4ABC-8DEF-000000000001")", R"("{C0FFEE00-1234-4ABC-8DEF-000000000001}")"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Json::read<Uuid>(Json::parse(text)), Json::ReadError);
  }
  Uuid a = Uuid::random(), b = Uuid::random();
  EXPECT_NE(a, b);
  EXPECT_EQ(Uuid::parse(a.lower()), a);
  // Index 14 is the first character of the third group in the 8-4-4-4-12 layout.
  EXPECT_EQ(a.upper()[14], '4');  // version 4
}

TEST(Json, DatesAreSecondsSinceTheReferenceDate) {
  // Dates are written as seconds from the reference date. Since fromUnixSeconds(978307260) writes
  // 60, that date sits at 978307200 Unix seconds. Fractions are kept, and a NaN cannot become a
  // value.
  EXPECT_EQ(Json::write(Json::toValue(Dates::fromReferenceSeconds(0))), "0");
  EXPECT_EQ(Json::write(Json::toValue(Dates::fromUnixSeconds(978307260))), "60");
  EXPECT_EQ(Json::write(Json::toValue(Dates::fromReferenceSeconds(12.25))), "12.25");
  EXPECT_EQ(Json::read<Date>(Json::parse("60")), Dates::fromReferenceSeconds(60));
  EXPECT_THROW(Json::toValue(std::numeric_limits<double>::quiet_NaN()), std::domain_error);
}

TEST(Json, PrettyLayoutSortsMembersOnePerLine) {
  // Members are sorted at every level, with two spaces of indent per depth.
  Json::Value value = Json::parse(R"({"b":[1,2],"a":{"d":"x","c":true}})");
  EXPECT_EQ(Json::write(value, Json::Layout::pretty),
            "{\n  \"a\": {\n    \"c\": true,\n    \"d\": \"x\"\n  },\n  \"b\": [\n    1,\n    2\n  ]\n}");
}

TEST(Json, CasesHoldExactlyOneKnownKey) {
  std::initializer_list<std::string_view> names = {"hello", "close", "shutdown"};
  // Extra keys are ignored as long as exactly one listed name is present.
  EXPECT_EQ(Json::readCase(Json::parse(R"({"hello":{},"extra":1})"), names).name, "hello");
  EXPECT_EQ(Json::write(Json::writeCase("shutdown")), R"({"shutdown":{}})");
  // An unlabelled payload sits under the key _0 inside the case's object.
  EXPECT_EQ(Json::write(Json::writeUnlabelledCase("error", std::string("x"))), R"({"error":{"_0":"x"}})");
  // No known key, two known keys, or only unknown keys all give the same message.
  for (const char* text : {"{}", R"({"hello":{},"close":{}})", R"({"other":{}})"}) {
    SCOPED_TRACE(text);
    try {
      Json::readCase(Json::parse(text), names);
      ADD_FAILURE() << "read";
    } catch (const Json::ReadError& error) {
      EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
  }
  // The case's value must be an object: null, a boolean or an array throws.
  for (const char* text : {R"({"shutdown":null})", R"({"shutdown":true})", R"({"shutdown":[]})"})
    EXPECT_THROW(Json::readCase(Json::parse(text), names), Json::ReadError) << text;
}

TEST(Json, InvalidUtf8IsAReadErrorAndIsReplacedOnWrite) {
  EXPECT_THROW(Json::parse("\"\xff\""), Json::ReadError);
  // Parsing refuses invalid UTF-8, but writing replaces the bad byte with U+FFFD (EF BF BD), so
  // the output stays valid.
  EXPECT_EQ(Json::write(Json::Value(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

// depth counts nested containers; depth 2 gives [[]].
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// depth 2 gives {"a":{"a":1}}, with a number as the innermost value.
std::string nestedObjects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

TEST(Json, NestingIsLimited) {
  for (auto nested : {&nestedArrays, &nestedObjects}) {
    // Exactly maxDepth levels parse and one more throws; parseOrDiscarded marks the same case
    // discarded instead of throwing.
    EXPECT_NO_THROW(Json::parse(nested(Json::maxDepth)));
    EXPECT_THROW(Json::parse(nested(Json::maxDepth + 1)), Json::ReadError);
    EXPECT_FALSE(Json::parseOrDiscarded(nested(Json::maxDepth)).is_discarded());
    EXPECT_TRUE(Json::parseOrDiscarded(nested(Json::maxDepth + 1)).is_discarded());
  }
  // Depth is nesting, not the count of containers.
  std::string wide = "[";
  // 2 * maxDepth siblings, each two deep: there are far more containers than maxDepth, yet the
  // depth stays at 3.
  for (std::size_t i = 0; i < 2 * Json::maxDepth; ++i) wide += i == 0 ? "[[]]" : ",[[]]";
  EXPECT_EQ(Json::parse(wide + "]").size(), 2 * Json::maxDepth);
  // Text cut short is refused by both entry points, and anything after a complete value throws.
  EXPECT_TRUE(Json::parseOrDiscarded("[1,").is_discarded());
  EXPECT_THROW(Json::parse("[1,"), Json::ReadError);
  EXPECT_THROW(Json::parse("[1] x"), Json::ReadError);
}

TEST(Json, TenMegabytesOfBracketsAreRefusedWithoutBeingBuilt) {
  // 5 MiB each of opening and closing brackets, 10 MiB in all. The depth limit must refuse it
  // while reading, before any nested arrays are built.
  const std::string text = nestedArrays(5 * 1024 * 1024);
  const std::size_t before = PeakMemory::startPeak();
  EXPECT_THROW(Json::parse(text), Json::ReadError);
  EXPECT_TRUE(Json::parseOrDiscarded(text).is_discarded());
  // Built, the arrays took 440 MB.
  if (!builtWithSanitizers) {
    EXPECT_LT(PeakMemory::peak() - before, 8u * 1024 * 1024);
  }
}

}  // namespace
