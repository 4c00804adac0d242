// Test label: update
#include "update/UpdateFeed.h"

#include <gtest/gtest.h>

namespace {

// Relative archive names resolve against this feed address's folder.
constexpr const char* feed = "https://example.org/updates/feed.json";

TEST(UpdateFeed, ReadsAnOffer) {
  // Version, notes and signature are trimmed, and the unknown "extra" key is ignored. UpdateInfo
  // compares version, download address, notes and signature.
  auto offer = UpdateFeed::parse(
      R"({"version":" 1.3\t","url":"Parlowen-1.3.zip","notes":"\n Fixes \n","signature":" c2ln ","extra":[1]})", feed);
  ASSERT_TRUE(offer);
  EXPECT_EQ(*offer, (UpdateInfo{"1.3", "https://example.org/updates/Parlowen-1.3.zip", "Fixes", "c2ln"}));
}

TEST(UpdateFeed, ResolvesTheArchiveAddress) {
  struct Row {
    const char* feed;
    const char* url;
    std::optional<std::string> resolved;
  };
  // Relative names join the feed's folder, "../" climbs one level, and a leading '/' replaces the
  // whole path. Absolute http(s) addresses are kept with the scheme lowercased, and percent
  // escapes pass. Raw spaces, a scheme without "//host", other schemes, and any address against a
  // feed that is not http(s) with a host are refused.
  const Row rows[] = {
      {feed, "Parlowen-1.3.zip", "https://example.org/updates/Parlowen-1.3.zip"},
      {feed, "../Parlowen.zip", "https://example.org/Parlowen.zip"},
      {feed, "/a/b.zip", "https://example.org/a/b.zip"},
      {feed, "https://cdn.example.net/x.zip", "https://cdn.example.net/x.zip"},
      {feed, "HTTPS://cdn.example.net/x.zip", "https://cdn.example.net/x.zip"},
      {"http://127.0.0.1:8080/f.json", "a%20b.zip", "http://127.0.0.1:8080/a%20b.zip"},
      {feed, "a b.zip", std::nullopt},
      {feed, "https:/cdn.example.net/x.zip", std::nullopt},
      {feed, "https:x.zip", std::nullopt},
      {"not an address", "https:///x.zip", std::nullopt},
      {feed, "ftp://example.org/x.zip", std::nullopt},
      {feed, "file:///tmp/x.zip", std::nullopt},
      {feed, "mailto:a@example.org", std::nullopt},
      {"file:///srv/feed.json", "x.zip", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.feed) + " + " + row.url);
    // The address is pasted into the JSON text unescaped; no row holds a quote or backslash.
    auto offer = UpdateFeed::parse(std::string(R"({"version":"1.3","url":")") + row.url + "\"}", row.feed);
    if (!row.resolved) {
      EXPECT_FALSE(offer);
      continue;
    }
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->downloadURL, *row.resolved);
  }
}

TEST(UpdateFeed, BlankNotesAndSignatureAreAbsent) {
  // Notes or a signature that are empty after trimming count as absent, and JSON null counts as
  // absent too.
  auto offer = UpdateFeed::parse(R"({"version":"1.3","url":"x.zip","notes":" \n\t ","signature":""})", feed);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->notes, std::nullopt);
  EXPECT_EQ(offer->signature, std::nullopt);
  auto nulls = UpdateFeed::parse(R"({"version":"1.3","url":"x.zip","notes":null,"signature":null})", feed);
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->notes, std::nullopt);
}

TEST(UpdateFeed, RefusesDocumentsOfAnotherShape) {
  // The list refuses missing keys, wrong types, null, a top level that is not an object, truncated
  // or empty text, and a 0xFF byte, which is not valid UTF-8. A JSON "\n" ending the version is
  // refused although a tab was trimmed in the first test.
  for (const char* document : {
           R"({"url":"x.zip"})",
           R"({"version":"1.3"})",
           R"({"version":1.3,"url":"x.zip"})",
           R"({"version":"1.3","url":["x.zip"]})",
           R"({"version":"1.3","url":"x.zip","notes":1})",
           R"({"version":"1.3","url":"x.zip","signature":false})",
           R"({"version":"1.3-beta","url":"x.zip"})",
           R"({"version":"1.3\n","url":"x.zip"})",
           R"({"version":null,"url":"x.zip"})",
           R"([{"version":"1.3","url":"x.zip"}])",
           R"("1.3")",
           "{",
           "",
           "{\"version\":\"1.3\",\"url\":\"x\xff.zip\"}",
       }) {
    SCOPED_TRACE(document);
    EXPECT_FALSE(UpdateFeed::parse(document, feed));
  }
}

TEST(UpdateFeed, NewerOffersOnlyAVersionAboveTheRunningOne) {
  const std::string document = R"({"version":"1.2","url":"x.zip"})";
  // An offer needs a strictly higher version, so 1.2.0 against 1.2 gives false. An unreadable
  // running version or an unreadable document also gives false.
  EXPECT_TRUE(UpdateFeed::newer("1.1", document, feed));
  EXPECT_TRUE(UpdateFeed::newer("1.1.9", document, feed));
  EXPECT_FALSE(UpdateFeed::newer("1.2.0", document, feed));
  EXPECT_FALSE(UpdateFeed::newer("1.3", document, feed));
  EXPECT_FALSE(UpdateFeed::newer("", document, feed));
  EXPECT_FALSE(UpdateFeed::newer("1.1", "{}", feed));
}

TEST(UpdateFeed, FeedAddressMustBeHttpWithAHost) {
  struct Row {
    std::optional<std::string> text;
    std::optional<std::string> address;
  };
  const Row rows[] = {
      {" \n https://example.org/feed.json \n", "https://example.org/feed.json"},
      {"http://127.0.0.1:8000/f", "http://127.0.0.1:8000/f"},
      {"HTTP://example.org/f", "HTTP://example.org/f"},
      {"https:///feed.json", std::nullopt},
      {"file:///tmp/feed.json", std::nullopt},
      {"ftp://example.org/feed.json", std::nullopt},
      {"example.org/feed.json", std::nullopt},
      {"https://exa mple.org/", std::nullopt},
      {" \n ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text.value_or("(absent)"));
    EXPECT_EQ(UpdateFeed::feedURL(row.text), row.address);
  }
}

}  // namespace
