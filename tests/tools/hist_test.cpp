// The argument history lists: ten texts each, an equal text moves to the
// newest place, trailing blanks do not count, over-long texts are not kept.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/core_fixture.h"
#include "tools/hist.h"

namespace {

class HistListTest : public CoreTest {
 protected:
  static std::string List(int list) {
    std::string out;
    HIST_GetListText(list, out);
    for (char& c : out)
      if (c == '\x01') c = '|';
    return out;
  }
};

TEST_F(HistListTest, NewestFirstAndAnEqualTextMovesToTheFront) {
  std::string none;
  EXPECT_EQ(HIST_GetListText(kHistListAddress, none), 0);
  HIST_Add(kHistListAddress, "P:0x100", -1);
  HIST_Add(kHistListAddress, "P:0x200  \t", -1);
  HIST_Add(kHistListAddress, "P:0x300", 5);  // "P:0x3"
  EXPECT_EQ(List(kHistListAddress), "P:0x3|P:0x200|P:0x100");
  HIST_Add(kHistListAddress, "P:0x100", -1);
  EXPECT_EQ(List(kHistListAddress), "P:0x100|P:0x3|P:0x200");
  // The lists are separate.
  EXPECT_EQ(List(kHistListRange), "");
}

TEST_F(HistListTest, TenEntriesAreKeptAndOverLongOrEmptyTextsAreNot) {
  for (int i = 0; i < 12; ++i) HIST_Add(kHistListHll, ("v" + std::to_string(i)).c_str(), -1);
  EXPECT_EQ(List(kHistListHll), "v11|v10|v9|v8|v7|v6|v5|v4|v3|v2");
  HIST_Add(kHistListHll, std::string(257, 'x').c_str(), -1);
  HIST_Add(kHistListHll, "   ", -1);
  EXPECT_EQ(List(kHistListHll).substr(0, 3), "v11");
  HIST_Add(kHistListHll, std::string(256, 'y').c_str(), -1);
  EXPECT_EQ(List(kHistListHll).substr(0, 256), std::string(256, 'y'));
}

// The history classes of value items and the lists they fill: addresses
// and ranges in double quotes (group names) are not kept.
TEST_F(HistListTest, ValueItemClassesFillTheirLists) {
  struct Case {
    int history;
    const char* text;
    int list;  // -1: kept nowhere
  };
  const Case cases[] = {
      {1, "counter+1", kHistListHll},      {1, "\"text\"", kHistListHll},
      {2, "P:0x100", kHistListAddress},    {2, "\"alpha\"", -1},
      {3, "0x100--0x1FF", kHistListRange}, {3, "\"alpha\"", -1},
      {0, "P:0x100", -1},                  {4, "P:0x100", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.history) + " " + c.text);
    HIST_Init(HIST_Size());
    HIST_AddArgument(c.history, c.text, -1);
    for (int list = 0; list < kHistLists; ++list)
      EXPECT_EQ(List(list), list == c.list ? c.text : "") << "list " << list;
    EXPECT_EQ(HIST_ArgumentEntry(c.history, 0), c.list >= 0 ? c.text : "");
    EXPECT_EQ(HIST_ArgumentEntry(c.history, 1), "");
  }
}

}  // namespace
