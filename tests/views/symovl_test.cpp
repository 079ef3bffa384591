// Code overlays: two pages share one range and are told apart by an ID word
// in the simulator's memory; writing the word moves SYM_ActiveOverlayAt from
// one page to the other.  AutoID finds ID words that tell the pages apart
// (the pages' contents from a reader of the test), Create refuses bad
// prefixes and keeps one section per name.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "core/message.h"
#include "symbols/symaddinfo.h"
#include "symbols/symlife.h"
#include "symbols/symovl.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"

namespace {

class OverlayTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    SYM_ResetOverlays();
    Up();
  }
  void TearDown() override {
    SYM_SetOverlayWordReader(nullptr);
    SYM_ResetOverlays();
    LoadTest::TearDown();
  }
  // A section over start..end of the space id, with an ID word.
  static OverlaySection* Section(const char* name, std::uint32_t space, std::uint32_t start, std::uint32_t end,
                                 std::uint32_t idAddress = 0, std::uint32_t idValue = 0) {
    OverlaySection t;
    t.name = name;
    t.id = space;
    t.start = start;
    t.end = end;
    if (idAddress) {
      t.idAddress = AddressValue{idAddress, kOverlayIdAccess};
      t.idValue = idValue;
    }
    OverlaySection* s = SYM_AddOverlaySection(t, nullptr);
    SYM_SortOverlays();
    return s;
  }
  void WriteId(std::uint32_t value) {
    Fill(0x10018000, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
  }
};

TEST_F(OverlayTest, WritingTheIdWordChangesTheActivePage) {
  Section("page_a", 1, 0x10010000, 0x100100FF, 0x10018000, 0xA);
  Section("page_b", 2, 0x10010000, 0x100100FF, 0x10018000, 0xB);
  EXPECT_EQ(SYM_ActiveOverlayAt(0x10010010), 0u);
  WriteId(0xA);
  SYM_DetectActiveOverlays();
  EXPECT_EQ(SYM_ActiveOverlayAt(0x10010010), 1u);
  WriteId(0xB);
  SYM_DetectActiveOverlays();
  EXPECT_EQ(SYM_ActiveOverlayAt(0x10010010), 2u);
  // Neither value: no page is loaded.
  WriteId(0xC);
  SYM_DetectActiveOverlays();
  EXPECT_EQ(SYM_ActiveOverlayAt(0x10010010), 0u);
  // Outside all sections, and the lookups by space id.
  EXPECT_EQ(SYM_ActiveOverlayAt(0x10020000), 0u);
  ASSERT_NE(SYM_FindOverlaySection(2, 0x100100FF), nullptr);
  EXPECT_EQ(SYM_FindOverlaySection(2, 0x100100FF)->name, "page_b");
  EXPECT_EQ(SYM_FindOverlaySection(3, 0x10010000), nullptr);
  EXPECT_EQ(SYM_FindOverlaySection(1, 0x10010100), nullptr);
}

TEST_F(OverlayTest, PlanningDetectsTheActivePages) {
  Section("page_a", 1, 0x10010000, 0x100100FF, 0x10018000, 0xA);
  WriteId(0xA);
  ASSERT_EQ(Run("Break.Set 0x10000000"), "");  // plans the breakpoints
  EXPECT_EQ(SYM_ActiveOverlayAt(0x10010000), 1u);
}

TEST_F(OverlayTest, CreateRefusesBadInputAndMergesModules) {
  EXPECT_EQ(Run("sYmbol.OVERLAY.Create 0x10000 ovl"), "!!Overlay address prefix may not be zero.");
  EXPECT_EQ(Run("sYmbol.OVERLAY.Create 0 ovl"), "!!Overlay address prefix may not be zero.");
  EXPECT_EQ(Run("sYmbol.OVERLAY.Create 0x3 , 0x1234 ovl"),
            "!!You have to define an ID address first, when you want to set an ID value.");
  EXPECT_EQ(Run("sYmbol.OVERLAY.Create 0x3 " + std::string(101, 'n')), "##cbf_valtoolarge");
  EXPECT_TRUE(SYM_OverlaySections().empty());
  ASSERT_EQ(Run("sYmbol.OVERLAY.Create 0x3 ovl mod_one"), "");
  ASSERT_EQ(Run("sYmbol.OVERLAY.Create 0x3 ovl mod_two"), "");
  ASSERT_EQ(Run("sYmbol.OVERLAY.Create 0x3 ovl mod_one"), "");
  ASSERT_EQ(SYM_OverlaySections().size(), 1u);
  const OverlaySection& s = *SYM_OverlaySections().front();
  EXPECT_EQ(s.start, 0xFFFFFFFFu);
  EXPECT_EQ(SYM_OverlaySpaceId(s), 3u);
  EXPECT_EQ(s.pageTexts, (std::vector<std::string>{"mod_one", "mod_two"}));
  // An ID address and value given to the existing section.
  ASSERT_EQ(Run("sYmbol.OVERLAY.Create 0x3 0x10018000 0x55 ovl"), "");
  EXPECT_EQ(s.idAddress.offset, 0x10018000u);
  EXPECT_EQ(s.idAddress.access, kOverlayIdAccess);
  EXPECT_EQ(s.idValue, 0x55u);
  ASSERT_EQ(Run("sYmbol.OVERLAY.RESet"), "");
  EXPECT_TRUE(SYM_OverlaySections().empty());
}

TEST_F(OverlayTest, ListShowsSectionsAndTheirModules) {
  ASSERT_EQ(Run("sYmbol.OVERLAY.Create 0x3 0x10018000 0x55 ovl mod_one"), "");
  ASSERT_EQ(Run("sYmbol.OVERLAY.Create 0x3 ovl mod_two"), "");
  Section("page_a", 1, 0x10010000, 0x100100FF);
  const std::string sep(1, '\x10');
  std::vector<std::string> lines = SYM_OverlayListLines(false, false);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "addressrange" + sep + "ID address" + sep + "ID value  " + sep + "section");
  // The prefix-only section sorts first (its start is all ones).
  EXPECT_EQ(lines[1].substr(0, 5), "0003:");
  EXPECT_NE(lines[1].find("0x10018000" + sep + "0x00000055" + sep + "ovl"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("0x10010000--0x100100FF" + sep + sep + sep + "page_a"), std::string::npos) << lines[2];
  // With modules: one line per module name.
  lines = SYM_OverlayListLines(true, false);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 7), "mod_one");
  EXPECT_EQ(lines[2], sep + sep + sep + sep + "mod_two");
  EXPECT_EQ(Run("sYmbol.OVERLAY.List /Modules /STorage"), "");
  // A double click on page_a's line lists its code in a new window.
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  const int windows = WIN_Count();
  WIN_Pointer().contentLine = 0;  // the header: nothing
  EXPECT_EQ(w->elementCommand(*w, 4), 0);
  WIN_Pointer().contentLine = 3;
  EXPECT_EQ(w->elementCommand(*w, 4), 1);
  EXPECT_EQ(WIN_Count(), windows + 1);
  EXPECT_EQ(Run("sYmbol.OVERLAY.List /Nothing"), "##cbf_invcomm");
}

// The pages' contents for AutoID: (space id, address) -> word; zero elsewhere.
std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> g_pages;
int PageReader(const AddressValue& a, std::uint32_t* value) {
  const auto it = g_pages.find({a.access & 0xFFFF, a.offset});
  *value = it == g_pages.end() ? 0 : it->second;
  return 1;
}

TEST_F(OverlayTest, AutoIdFindsWordsThatTellThePagesApart) {
  // The pages as the ID word reads them (space 0) hold page_a's word.
  g_pages = {{{1, 0x10010000}, 7},    {{2, 0x10010000}, 7},    {{1, 0x10010004}, 0x11},
             {{2, 0x10010004}, 0x22}, {{0, 0x10010004}, 0x11}, {{0, 0x10020004}, 0x99}};
  SYM_SetOverlayWordReader(&PageReader);
  Section("page_a", 1, 0x10010000, 0x100100FF);
  Section("page_b", 2, 0x10010000, 0x100100FF);
  Section("single", 5, 0x10020002, 0x100200FF);  // overlaps nothing, unaligned start
  ASSERT_EQ(Run("sYmbol.OVERLAY.AutoID"), "") << Message();
  std::map<std::string, const OverlaySection*> byName;
  for (const OverlaySection* s : SYM_OverlaySections()) byName[s->name] = s;
  // The first word is the same in both pages; the second tells them apart.
  EXPECT_EQ(byName["page_a"]->idAddress.offset, 0x10010004u);
  EXPECT_EQ(byName["page_a"]->idAddress.access, kOverlayIdAccess);
  EXPECT_EQ(byName["page_a"]->idValue, 0x11u);
  EXPECT_EQ(byName["page_b"]->idAddress.offset, 0x10010004u);
  EXPECT_EQ(byName["page_b"]->idValue, 0x22u);
  // Its start moved up to the next multiple of 4, its first word taken.
  EXPECT_EQ(byName["single"]->start, 0x10020004u);
  EXPECT_EQ(byName["single"]->idAddress.offset, 0x10020004u);
  // The pages are detected again: the ID word holds page_a's value.
  EXPECT_EQ(SYM_ActiveOverlayAt(0x10010000), 1u);
  EXPECT_EQ(SYM_ActiveOverlayAt(0x10020004), 0u);
}

TEST_F(OverlayTest, AutoIdReportsPagesThatCannotBeToldApart) {
  g_pages.clear();  // every word is 0 in both pages
  SYM_SetOverlayWordReader(&PageReader);
  Section("same_a", 1, 0x10010000, 0x1001000F);
  Section("same_b", 2, 0x10010000, 0x1001000F);
  ASSERT_EQ(Run("sYmbol.OVERLAY.AutoID"), "");
  EXPECT_NE(Message().find("Can't set ID automatically for overlay section 'same_b'"), std::string::npos) << Message();
  for (const OverlaySection* s : SYM_OverlaySections()) EXPECT_EQ(s->idAddress.access, 0u) << s->name;
}

}  // namespace
