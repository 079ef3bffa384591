// Editor texts of kvnview-win: chunks loaded in the control's line ends,
// the text sent back in chunks with single line feeds, and the search of
// Find and Replace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/display/wineditbuf.h"

namespace {

TEST(Win32EditorText, LineEndsGoBothWaysAndALoneCarriageReturnStays) {
  EXPECT_EQ(WIN32_EditorLoadChunk("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(WIN32_EditorSentText("a\r\nb\rc\r\n"), "a\nb\rc\n");
  EXPECT_EQ(WIN32_EditorSentText("\r\r\n"), "\r\n");
  EXPECT_EQ(WIN32_EditorSentText(WIN32_EditorLoadChunk("x\ny")), "x\ny");
}

TEST(Win32EditorText, ATextIsSentInChunksOf4096ThenTheEndChunk) {
  const std::string text(10000, 't');
  const std::vector<Win32EditorChunk> chunks = WIN32_EditorChunks(text);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].offset, 0u);
  EXPECT_EQ(chunks[0].text.size(), 4096u);
  EXPECT_EQ(chunks[1].offset, 4096u);
  EXPECT_EQ(chunks[2].offset, 8192u);
  EXPECT_EQ(chunks[2].text.size(), 1808u);
  EXPECT_EQ(chunks[3], (Win32EditorChunk{10000, ""}));
  EXPECT_EQ(WIN32_EditorChunks(""), (std::vector<Win32EditorChunk>{{0, ""}}));
}

TEST(Win32EditorFind, MatchesFollowCaseWordsAndTheSelection) {
  const std::string text = "Find me, find ME.finder";
  struct Case {
    const char* what;
    std::size_t selStart, selEnd;
    Win32FindOptions options;
    std::optional<std::size_t> found;
  };
  const Case cases[] = {
      {"find", 0, 0, {}, 0},
      // The selected match is passed over.
      {"find", 0, 4, {}, 9},
      {"find", 0, 0, {true, true, false}, 9},
      // Whole words: "finder" is not one; a match at the very start is.
      {"find", 10, 10, {true, false, true}, std::nullopt},
      {"Find", 0, 0, {true, false, true}, 0},
      {"me", 0, 0, {true, true, true}, 5},
      {"ME", 0, 0, {true, true, true}, 14},
      // Backward from the start still looks at the first character.
      {"Find", 0, 0, {false, false, false}, 0},
      {"find", 9, 13, {false, false, false}, 0},
      {"find", 23, 23, {false, false, false}, 17},
      {"absent", 0, 0, {}, std::nullopt},
      {"", 0, 0, {}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WIN32_FindInText(text, c.what, c.selStart, c.selEnd, c.options), c.found)
        << c.what << " from " << c.selStart;
  EXPECT_TRUE(WIN32_IsWholeWord("a b", 2, 1));
  EXPECT_TRUE(WIN32_IsWholeWord("x\tb,", 2, 1));
  EXPECT_FALSE(WIN32_IsWholeWord("ab", 1, 1));
  EXPECT_TRUE(WIN32_IsWholeWord("ab c", 0, 2)) << "at the very start, a blank after it";
  // A word at the start of a line, after either line end.
  EXPECT_TRUE(WIN32_IsWholeWord("a\r\nb c", 3, 1));
  EXPECT_TRUE(WIN32_IsWholeWord("a\nb", 2, 1));
}

}  // namespace
