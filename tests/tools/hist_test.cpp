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

}  // namespace
