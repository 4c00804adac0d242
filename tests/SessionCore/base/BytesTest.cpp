// Test label: base
#include "base/Bytes.h"

#include "Base64Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// The reference reads every byte from 0x80 up as "/" (it compares them as
// negative chars), so "QUé=" would pass as "QU//" base64; the fast codec
// refuses them, as it refuses every other character outside the alphabet.
std::optional<Bytes> referenceDecode(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; }))
    return std::nullopt;
  return Base64Reference::decode(text);
}

Bytes randomBytes(std::mt19937& random, size_t length) {
  Bytes bytes(length);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// The decoder fed `text` in the pieces that `cuts` (ascending positions) make.
std::optional<Bytes> decodeInPieces(std::string_view text, std::initializer_list<size_t> cuts) {
  Base64::Decoder decoder(text.size());
  size_t from = 0;
  for (size_t cut : cuts) {
    cut = std::min(cut, text.size());
    decoder.append(text.substr(from, cut - from));
    from = cut;
  }
  decoder.append(text.substr(from));
  return decoder.finish();
}

std::string encodeInPieces(const Bytes& bytes) {
  std::string joined;
  Base64::encodeInPieces(bytes, [&](std::string_view piece) {
    EXPECT_LE(piece.size(), Base64::pieceLength);
    joined += piece;
  });
  return joined;
}

TEST(Base64, RandomBytesEncodeAsTheReferenceDoesAndDecodeBack) {
  std::mt19937 random(21);
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 70; ++length) lengths.push_back(length);
  for (size_t length : {3071, 3072, 3073, 100'000, 1'048'577}) lengths.push_back(length);
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    const Bytes bytes = randomBytes(random, length);
    const std::string text = Base64::encode(bytes);
    ASSERT_EQ(text, Base64Reference::encode(bytes));
    EXPECT_EQ(encodeInPieces(bytes), text);
    EXPECT_EQ(Base64::decode(text), bytes);
    EXPECT_EQ(decodeInPieces(text, {text.size() / 3, text.size() / 2 + 1}), bytes);
  }
}

// Every byte value put in place of, inserted before, or left out at each
// position of short valid texts: the accepted set must be the reference's.
TEST(Base64, NearMissTextsDecodeExactlyAsTheReferenceDoes) {
  const std::string valid[] = {"", "QQ==", "QUI=", "QUJD", "QUJDRA==", "QUJDREU=", "G1s/MTA0OWg=", "+/+/"};
  auto same = [](const std::string& text) {
    SCOPED_TRACE(testing::PrintToString(text));
    const auto reference = referenceDecode(text);
    EXPECT_EQ(Base64::decode(text), reference);
    if (text.size() >= 2) {
      EXPECT_EQ(decodeInPieces(text, {1, text.size() - 1}), reference);
    }
  };
  size_t accepted = 0;
  for (const std::string& text : valid) {
    for (size_t at = 0; at <= text.size(); ++at) {
      for (int value = 0; value < 256; ++value) {
        std::string inserted = text;
        inserted.insert(inserted.begin() + at, static_cast<char>(value));
        same(inserted);
        if (at == text.size()) continue;
        std::string replaced = text;
        replaced[at] = static_cast<char>(value);
        same(replaced);
        accepted += referenceDecode(replaced).has_value();
      }
      if (at < text.size()) same(std::string(text).erase(at, 1));
    }
  }
  // The table above reaches accepted and refused texts alike.
  EXPECT_GT(accepted, 100u);
}

TEST(Base64, NamedNearMissesAreRefused) {
  for (const char* text : {"QR==", "QUJ=", "Q===", "====", "QQ=A", "Q=Q=", "QQ==QUJD", " QUJD", "QUJD ", "QUJD\n",
                           "QU JD", "QUJD\r\n", "QUJ-", "QUJ_", "QUJD-", "\tQUJD", "QUJDQ", "QUJ"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    ASSERT_EQ(Base64Reference::decode(text), std::nullopt);
    EXPECT_EQ(Base64::decode(text), std::nullopt);
  }
}

TEST(Base64, BytesOutsideAsciiAreRefusedWhereTheReferenceTakesThemForSlashes) {
  for (std::string text : {"QU\xC3\xA9", "\x80QQ=", "+/+\xFF",
                           "QUJDQ\xFF"
                           "A=",
                           "G1\xC3\xA9MTA0OWg="}) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_NE(Base64Reference::decode(text), std::nullopt);
    EXPECT_EQ(Base64::decode(text), std::nullopt);
    EXPECT_EQ(decodeInPieces(text, {2}), std::nullopt);
  }
}

// A text longer than the decoder's staging area: the area's edge must not be
// taken for the end of the text, nor hide a fault beyond it.
TEST(Base64, PiecesAcrossTheStagingEdgeDecodeAsAWhole) {
  std::mt19937 random(7);
  const size_t edge = Base64::pieceLength;
  for (size_t length : {edge / 4 * 3 - 1, edge / 4 * 3 - 2, edge / 4 * 3, edge / 4 * 3 + 1, 3 * edge + 5}) {
    SCOPED_TRACE(length);
    const Bytes bytes = randomBytes(random, length);
    const std::string text = Base64::encode(bytes);
    EXPECT_EQ(decodeInPieces(text, {1, 2, edge - 1, edge + 3}), bytes);
    for (size_t at : {size_t(0), edge - 1, edge, edge + 1, text.size() - 1}) {
      if (at >= text.size()) continue;
      SCOPED_TRACE(at);
      std::string broken = text;
      broken[at] = '=';
      EXPECT_EQ(decodeInPieces(broken, {edge / 2, edge + 1}), referenceDecode(broken));
      broken[at] = ' ';
      EXPECT_EQ(decodeInPieces(broken, {edge / 2, edge + 1}), std::nullopt);
    }
    // Padding with clean stray bits that ends the staging area, not the text.
    if (text.size() > edge) {
      for (const char* padded : {"AA=", "A=="}) {
        std::string broken = text;
        broken.replace(edge - 3, 3, padded);
        EXPECT_EQ(decodeInPieces(broken, {edge / 2}), std::nullopt);
      }
    }
  }
}

}  // namespace
