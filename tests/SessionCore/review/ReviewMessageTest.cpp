// Test label: review
#include "ReviewBuilders.h"
#include "review/ReviewMessage.h"

#include <gtest/gtest.h>

namespace {

using namespace ReviewBuilders;

using Kind = DiffLine::Kind;

// Wraps ReviewComment::create so that each case passes path, diff lines and text in one call; all
// three arguments are moved in.
ReviewComment comment(std::string path, std::vector<DiffLine> lines, std::string text) {
  return ReviewComment::create(std::move(path), std::move(lines), std::move(text));
}

TEST(ReviewMessage, RendersEachCommentAsABlockUnderTheHeader) {
  // The b.c comment is given first and marked changed; the expected text still puts a.c first. Its
  // heading reads 20 alone although its second line carries two numbers, and a changed comment
  // gets "(line has changed since)" after the heading.
  ReviewComment changed = comment("src/b.c", {removed(20, "old();"), context(21, 20, "keep();")}, "Why drop it?");
  changed.changed = true;
  std::vector<ReviewComment> comments = {
      changed,
      comment("src/a.c", {added(12, "int x;"), added(13, "int y;")}, "Name these better."),
  };
  EXPECT_EQ(ReviewMessage::text(comments),
            "Review comments on the changes in this branch:\n"
            "\n"
            "src/a.c:12-13\n"
            "+int x;\n"
            "+int y;\n"
            "> Name these better.\n"
            "\n"
            "src/b.c:20 (line has changed since)\n"
            "-old();\n"
            " keep();\n"
            "> Why drop it?");
}

TEST(ReviewMessage, WithoutCommentsItIsTheHeaderAlone) {
  // With no comments the header stands alone, with neither the trailing newline nor the blank line
  // that separates it from a first block.
  EXPECT_EQ(ReviewMessage::text({}), "Review comments on the changes in this branch:");
}

// The a2 pair shares path and line, and the composed and decomposed spellings of é come last. Byte
// order would put the decomposed form first, because 'e' is 0x65 and lies below the composed
// form's 0xC3 lead byte. The expected order is the given one, so both spellings compare as equal
// keys and the given order decides.
TEST(ReviewMessage, OrdersByPathThenLineAndKeepsTheGivenOrderOfEqualKeys) {
  std::vector<ReviewComment> comments = {
      comment("b", {added(1, "")}, "b1"),       comment("a", {added(9, "")}, "a9"),
      comment("a", {added(2, "")}, "a2 first"), comment("a", {removed(2, "")}, "a2 second"),
      comment("é", {added(1, "")}, "composed"), comment("e\u0301", {added(1, "")}, "decomposed"),
  };
  std::string text = ReviewMessage::text(comments);
  std::vector<size_t> positions;
  for (const char* quote : {"> a2 first", "> a2 second", "> a9", "> b1", "> composed", "> decomposed"})
    positions.push_back(text.find(quote));
  // Every quote must be found, and each must lie after the one before it, so a missing quote fails
  // on its own trace index.
  for (size_t i = 0; i < positions.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(positions[i], std::string::npos);
    if (i > 0) {
      EXPECT_LT(positions[i - 1], positions[i]);
    }
  }
}

TEST(ReviewMessage, QuotesTheCommentTextLineByLine) {
  struct Row {
    const char* text;
    const char* quoted;
  };
  // Only one final "\n" is dropped: "one\n\n" still quotes an empty last line. An empty text or a
  // lone "\n" quotes as "> ". "\r\n" is not a line break, so "two" gets no prefix.
  const Row rows[] = {
      {"one", "> one"},
      {"one\n", "> one"},
      {"", "> "},
      {"one\n\ntwo", "> one\n> \n> two"},
      {"one\r\ntwo", "> one\r\ntwo"},
      {"\n", "> "},
      {"one\n\n", "> one\n> "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string text = ReviewMessage::text({comment("f", {}, row.text)});
    // The comment has no diff lines, so its heading is the bare path "f" with no line number.
    EXPECT_EQ(text, std::string("Review comments on the changes in this branch:\n\nf\n") + row.quoted);
  }
}

}  // namespace
