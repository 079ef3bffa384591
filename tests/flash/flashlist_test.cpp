// The FLASH.List window: header, one line per sector, its button bar.
#include <gtest/gtest.h>

#include <string>

#include "core/cbf.h"
#include "flash/flash.h"
#include "tests/views/views_fixture.h"
#include "window/win.h"

namespace {

// Creates sectors by command, opens FLASH.List and compares the drawn text with the expected
// columns. The sector list is shared by the whole program, so each test starts with FLASH_Reset,
// which lets the unit numbers begin at 1 again. As in the other window tests, DrawAll has to
// follow each change before the lines are read.
class FlashListTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    FLASH_Reset();
  }
};

TEST_F(FlashListTest, ShowsOneLinePerSectorWithTypeWidthStateAndUnit) {
  ASSERT_TRUE(Run("FLASH.Create 0x0--0x7FFF 0x4000 AM29F010 WORD")) << Key();
  ASSERT_TRUE(Run("FLASH.Create 5. 0x10000--0x1FFFF TARGET LONG 0x1234")) << Key();
  // No unit is given here, so the sector gets 6, the one after the explicit 5 above.
  ASSERT_TRUE(Run("FLASH.Create 0x20000--0x2FFFF CMFI QUAD 0xFFFF0000")) << Key();
  ASSERT_TRUE(Run("FLASH.List")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  const std::string header = HeaderLine(*w);
  EXPECT_EQ(header.rfind("address", 0), 0u) << header;
  EXPECT_NE(header.find("type       width state   unit"), std::string::npos) << header;
  const std::string l0 = BodyLine(*w, 0);
  EXPECT_NE(l0.find("00000000--00003FFF"), std::string::npos) << l0;
  EXPECT_NE(l0.find("AM29F010   word          1."), std::string::npos) << l0;
  EXPECT_NE(BodyLine(*w, 1).find("00004000--00007FFF"), std::string::npos) << BodyLine(*w, 1);
  EXPECT_NE(BodyLine(*w, 2).find("TARGET     long          5. (00001234)"), std::string::npos)
      << BodyLine(*w, 2);
  EXPECT_NE(BodyLine(*w, 3).find("CMFI       quad          6. (FFFF0000/00010000)"), std::string::npos)
      << BodyLine(*w, 3);
  EXPECT_EQ(BodyLine(*w, 4).find("--"), std::string::npos) << BodyLine(*w, 4);

  // A deleted sector is gone from the window.
  ASSERT_TRUE(Run("FLASH.Delete 5.")) << Key();
  DrawAll();
  EXPECT_NE(BodyLine(*w, 2).find("CMFI"), std::string::npos) << BodyLine(*w, 2);

  ASSERT_NE(w->buttonTable, nullptr);
  std::string commands;
  // A row with zero flags ends the table. Names and labels are joined into one string so that a
  // single comparison covers content, order and number of buttons.
  for (const CommandEntry* row = w->buttonTable; row->flags != 0; ++row)
    commands += std::string(row->shortName) + "|" + row->label + ";";
  EXPECT_EQ(commands,
            "flash.res|[:removeall]Reset;flash.program off|[:off]Off;flash.program all|[:on]Program;"
            "flash.reprogram all|[:on]ReProgram;flash.auto all|[:on]Auto;FLASH.CFI|[:flashnew]CFI;");
}

TEST_F(FlashListTest, AnAutoSectorWithCollectedWritesShowsPending) {
  // Without unit numbers the two sectors become units 1 and 2, which the lines below rely on.
  ASSERT_TRUE(Run("FLASH.Create 0x4000--0x4FFF TARGET")) << Key();
  ASSERT_TRUE(Run("FLASH.Create 0x5000--0x5FFF TARGET")) << Key();
  ASSERT_TRUE(Run("FLASH.TARGET 0x8000 0x9000 0x100")) << Key();
  ASSERT_TRUE(Run("FLASH.AUTO ALL")) << Key();
  ASSERT_TRUE(Run("FLASH.List")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  EXPECT_NE(BodyLine(*w, 0).find("TARGET     byte  auto    1."), std::string::npos) << BodyLine(*w, 0);
  ASSERT_TRUE(Run("Data.Set 0x5010 %Byte 0x42")) << Key();
  DrawAll();
  EXPECT_NE(BodyLine(*w, 1).find("TARGET     byte  pending 2."), std::string::npos) << BodyLine(*w, 1);
  EXPECT_NE(BodyLine(*w, 0).find("auto   "), std::string::npos) << BodyLine(*w, 0);
}

}  // namespace
