// Test label: host
#include "ByteRing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns bytes into a std::string so that failed expectations print readable text.
std::string text(const Bytes& bytes) { return std::string(asText(bytes)); }

// Returns, as text, the bytes that this one append pushed out of the ring.
std::string append(ByteRing& ring, std::string_view input) { return text(ring.append(toBytes(input))); }

struct Step {
  std::string input;
  std::string evicted;
  std::string contents;
};

// Steps run in order on one ring, so each step's expected eviction depends on what the earlier
// steps left behind.
void runSteps(ByteRing& ring, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE("append \"" + step.input + "\"");
    EXPECT_EQ(append(ring, step.input), step.evicted);
    EXPECT_EQ(text(ring.contents()), step.contents);
  }
}

TEST(ByteRing, NewRingIsEmpty) {
  const ByteRing ring(8);
  EXPECT_TRUE(ring.contents().empty());
  EXPECT_EQ(ring.capacity(), 8u);
}

TEST(ByteRing, EvictsOldestBytesInOrder) {
  ByteRing ring(4);
  // With capacity 4, "de" on top of "abc" makes 5 bytes and pushes out "a". Then "fghij" on top of
  // "bcde" makes 9 bytes and pushes out the 5 oldest, "bcdef".
  runSteps(ring, {{"abc", "", "abc"}, {"de", "a", "bcde"}, {"fghij", "bcdef", "ghij"}, {"", "", "ghij"}});
}

TEST(ByteRing, FillingExactlyEvictsNothingUntilTheNextByte) {
  ByteRing ring(4);
  runSteps(ring, {{"abcd", "", "abcd"}, {"e", "a", "bcde"}, {"f", "b", "cdef"}});
}

TEST(ByteRing, OversizedAppendToEmptyRingKeepsItsTail) {
  ByteRing ring(4);
  runSteps(ring, {{"abcdefg", "abc", "defg"}});
}

TEST(ByteRing, OversizedAppendToPartlyFullRingEvictsOldContentFirst) {
  ByteRing ring(4);
  // "abcdef" on top of "xy" makes 8 bytes against a capacity of 4. The old "xy" leaves first, then
  // "ab" from the new chunk.
  runSteps(ring, {{"xy", "", "xy"}, {"abcdef", "xyab", "cdef"}, {"z", "c", "defz"}});
}

TEST(ByteRing, ZeroCapacityPassesEverythingThrough) {
  ByteRing ring(0);
  runSteps(ring, {{"abc", "abc", ""}, {"", "", ""}, {"d", "d", ""}});
}

// Whatever the chunking, the ring keeps the stream's tail and the evicted
// bytes followed by the contents are the whole stream.
TEST(ByteRing, AnyChunkingKeepsTheStreamsTail) {
  std::string stream;
  // Each letter is followed by a distinct number, so a misplaced or dropped byte changes the text.
  for (int i = 0; i < 300; ++i) stream += static_cast<char>('a' + i % 26) + std::to_string(i);
  // The chunk sizes fall below, at and above the capacity of 16. At 5000 the whole stream goes in
  // as a single append.
  for (const std::size_t chunk : {1u, 2u, 7u, 16u, 17u, 100u, 5000u}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    ByteRing ring(16);
    std::string evicted;
    for (std::size_t at = 0; at < stream.size(); at += chunk) evicted += append(ring, stream.substr(at, chunk));
    EXPECT_EQ(evicted + text(ring.contents()), stream);
    EXPECT_EQ(text(ring.contents()), stream.substr(stream.size() - 16));
  }
}

// Fault: every session's ring took its whole capacity at start, so a
// hundred idle sessions held 200 MiB. Memory follows what is stored, and a
// full ring holds its capacity exactly.
TEST(ByteRing, MemoryGrowsWithWhatIsStored) {
  constexpr std::size_t capacity = 1024 * 1024;
  ByteRing ring(capacity);
  EXPECT_EQ(ring.allocatedBytes(), 0u);
  append(ring, "$ ");
  EXPECT_LE(ring.allocatedBytes(), 64u);

  const std::string chunk(4096, 'x');
  std::size_t stored = 2;
  // The loop stops just past 300 KiB, still below the capacity, so nothing has been evicted yet
  // and `stored` equals what the ring holds.
  for (; stored < 300 * 1024; stored += chunk.size()) append(ring, chunk);
  EXPECT_GE(ring.allocatedBytes(), stored);
  EXPECT_LE(ring.allocatedBytes(), 2 * stored);

  std::string stream;
  // A stream three times the capacity makes the ring wrap more than once.
  for (int i = 0; stream.size() < 3 * capacity; ++i) stream += std::to_string(i) + ' ';
  for (std::size_t at = 0; at < stream.size(); at += 5000) append(ring, stream.substr(at, 5000));
  EXPECT_EQ(ring.allocatedBytes(), capacity);
  EXPECT_EQ(text(ring.contents()), stream.substr(stream.size() - capacity));
}

TEST(ByteRing, CopiesAreIndependent) {
  ByteRing ring(4);
  append(ring, "abcd");
  ByteRing copy = ring;
  append(copy, "ef");
  EXPECT_EQ(text(ring.contents()), "abcd");
  EXPECT_EQ(text(copy.contents()), "cdef");
}

}  // namespace
