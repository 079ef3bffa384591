// The TLB window on the built-in simulator with its MMU model and a real X
// server: a program writes three TLB entries with wrctl, "MMU.TLB" typed
// into the command line opens the window, and its rows show the entries'
// pages, index, way, process id and flags; entries never written show only
// their raw words (a screenshot is kept in the build directory).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/ui.h"
#include "core/host/os.h"
#include "emu/emucore.h"
#include "emu/emukez.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "emu/emuvalue.h"
#include "simul/simul.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

using namespace x11test;

std::string HexText(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// wrctl ctlN, rA
std::uint32_t Wrctl(int n, int ra) {
  return (static_cast<std::uint32_t>(ra) << 27) | (0x2Eu << 11) | (static_cast<std::uint32_t>(n) << 6) | 0x3A;
}

class MmuTlbDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    EMU_LockSystemModes();
    ASSERT_EQ(Run("SYStem.Option SIMMMU 0x815"), "");
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  void TearDown() override {
    simtest::ReleaseSimulator();
    DebuggerDisplayTest::TearDown();
  }
  static std::string Run(const std::string& line) { return simtest::Run(line); }
  static std::string Type(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Debugger());
    CBF_SetTypedText(line, -1);
    CBF_RunTypedLine();
    return std::string(WIN_MessageHelpKey());
  }
  void Show() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }
  static std::string Rows(const WindowRecord& w, int count) {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    std::string screen;
    for (int line = 0; line < count; ++line) screen += decoder.RowText(w.number, line) + "\n";
    return screen;
  }
  // Runs the program that writes TLB entries (vpn, pid, way, tlbacc) from
  // the kernel address 0xC0001000.
  struct Written {
    std::uint32_t vpn, pid, way, acc;
  };
  static void WriteEntries(const std::vector<Written>& written) {
    std::uint32_t at = 0x1000;
    for (std::size_t i = 0; i < written.size(); ++i, at += 12) {
      ASSERT_EQ(SIMUL_BusWrite(0, at, 4, 5, Wrctl(8, 2)), 1);
      ASSERT_EQ(SIMUL_BusWrite(0, at + 4, 4, 5, Wrctl(10, 3)), 1);
      ASSERT_EQ(SIMUL_BusWrite(0, at + 8, 4, 5, Wrctl(9, 4)), 1);
    }
    ASSERT_EQ(Run("Register.Set PC 0xC0001000"), "");
    for (const Written& w : written) {
      ASSERT_EQ(Run("Register.Set R2 " + HexText(w.vpn << 2)), "");
      ASSERT_EQ(Run("Register.Set R3 " + HexText((w.way << 20) | (w.pid << 4) | (1u << 18))), "");
      ASSERT_EQ(Run("Register.Set R4 " + HexText(w.acc)), "");
      for (int i = 0; i < 3; ++i) ASSERT_EQ(EMU_StepOnce(), 1);
    }
  }
  // The lines of the window drawn as selected (a body cell's attribute
  // with the selection bit).
  static std::vector<int> SelectedLines(const WindowRecord& w, int count) {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    const std::uint32_t selected = ((kAttrBody ^ 0x100u) >> 8) & 0x1FFu;
    std::vector<int> out;
    for (int line = 1; line < count; ++line)
      if (((decoder.Cell(w.number, 2, line) >> 8) & 0x1FFu) == selected) out.push_back(line);
    return out;
  }
  static std::string StatusText(WindowRecord& w) {
    WIN_SetInputFocus(w);
    if (!w.statusPainter) return "";
    char text[160] = {};
    WIN_OutputToBuffer(text, sizeof text - 1);
    w.statusPainter();
    WIN_ResetOutput();
    return text;
  }
  std::size_t sent_ = 0;
};

TEST_F(MmuTlbDisplayTest, TlbWindowShowsTheEntriesTheProgramWrote) {
  struct Written {
    std::uint32_t vpn, pid, way, acc;
  };
  const std::vector<Written> written = {
      {0x00400, 0x12, 0, 0x00000020u | (0x1Fu << 20)},
      {0x00401, 0x34, 1, 0x00000021u | (0x0Cu << 20)},
  };
  // The program at the kernel address 0xC0001000 (untranslated).
  std::uint32_t at = 0x1000;
  for (std::size_t i = 0; i < written.size(); ++i, at += 12) {
    ASSERT_EQ(SIMUL_BusWrite(0, at, 4, 5, Wrctl(8, 2)), 1);
    ASSERT_EQ(SIMUL_BusWrite(0, at + 4, 4, 5, Wrctl(10, 3)), 1);
    ASSERT_EQ(SIMUL_BusWrite(0, at + 8, 4, 5, Wrctl(9, 4)), 1);
  }
  ASSERT_EQ(Run("Register.Set PC 0xC0001000"), "");
  for (const Written& w : written) {
    ASSERT_EQ(Run("Register.Set R2 " + HexText(w.vpn << 2)), "");
    ASSERT_EQ(Run("Register.Set R3 " + HexText((w.way << 20) | (w.pid << 4) | (1u << 18))), "");
    ASSERT_EQ(Run("Register.Set R4 " + HexText(w.acc)), "");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(EMU_StepOnce(), 1);
  }
  ASSERT_EQ(Type("MMU.TLB"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Show();
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  EXPECT_GT(WaitForInk(info.pane, 200), 200);
  const std::string screen = Rows(*w, 10);
  EXPECT_NE(screen.find("idx way  pid    pageflags"), std::string::npos) << screen;
  // Entry 0: line 0, way 0; entry 3: line 1, way 1.
  EXPECT_NE(screen.find("00400000--00400FFF"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" 00  00  0012   G X W R C"), std::string::npos) << screen;
  EXPECT_NE(screen.find("00401000--00401FFF"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" 01  01  0034       W R"), std::string::npos) << screen;
  EXPECT_NE(screen.find("00001004 00C00021 00140340"), std::string::npos) << screen;
  // Entry 1 was never written: its raw words only, no range.
  const std::string row2 = Rows(*w, 3).substr(Rows(*w, 2).size());
  EXPECT_EQ(row2.find("--"), std::string::npos) << row2;
  EXPECT_NE(row2.find("01FFFFFF"), std::string::npos) << row2;
  Screenshot("x11_sim_mmu_tlb.png");
}

}  // namespace

namespace {

// A row of the TLB window is selected by the pointer: it is drawn as the
// selection, its page becomes the selected address for the address menu,
// the data track address and the status text; rows of invalid entries and
// the heading cannot be selected.
TEST_F(MmuTlbDisplayTest, TlbRowSelectionDrivesMenuTrackAndStatus) {
  WriteEntries({{0x00400, 0x12, 0, 0x00000020u | (0x1Fu << 20)}, {0x00401, 0x34, 1, 0x00000021u | (0x0Cu << 20)}});
  ASSERT_EQ(Type("MMU.TLB"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Show();
  EXPECT_EQ(SelectedLines(*w, 10), std::vector<int>{});
  struct Case {
    int code;       // window event
    int line;       // pointed content line (0 the heading; entry e on 1 + e)
    int answer;     // the event's result
    int selected;   // the line drawn as selected afterwards
    std::uint32_t address;
    AccessWord access;  // program class for an executable page, else data
  };
  constexpr AccessWord kProgram = 0x11100000u, kData = 0x21100000u;
  const std::vector<Case> cases = {
      {2, 4, 1, 4, 0x00401000u, kData},     // entry 3: line 1, way 1
      {2, 3, 0, 4, 0x00401000u, kData},     // entry 2 was never written: not selectable
      {2, 0, 0, 4, 0x00401000u, kData},     // the heading
      {1, 1, 1, 1, 0x00400000u, kProgram},  // the context menu selects the pointed row
      {114, 4, 1, 4, 0x00401000u, kData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "event " << c.code << " line " << c.line);
    WIN_Pointer().contentLine = c.line;
    EXPECT_EQ(w->elementCommand(*w, c.code), c.answer);
    Show();
    EXPECT_EQ(SelectedLines(*w, 10), std::vector<int>{c.selected});
    EXPECT_EQ(EMU_Selection().address.offset, c.address);
    EXPECT_EQ(EMU_Selection().address.access, c.access);
  }
  ASSERT_EQ(w->localTables[1], EMU_AddressPopupMenu);
  EXPECT_STREQ(EMU_AddressPopupMenu[kAmTitle].label, "Data Address");
  EXPECT_EQ(EMU_AddressPopupMenu[kAmSetPc].flags & kPopupDisabled, 0u);
  ASSERT_EQ(w->elementCommand(*w, 100), 1);
  EXPECT_EQ(EMU_CoreState().trackData.address.offset, 0x00401000u);
  EXPECT_GT(EMU_CoreState().trackData.valid, 0);
  EXPECT_NE(StatusText(*w).find("D:0x401000"), std::string::npos) << StatusText(*w);
  Screenshot("x11_sim_mmu_tlb_selected.png");
}

// A LINUX page table at 0x10000 in target memory: the first-level entry 1
// points to a second-level table at 0x11000 whose first three entries map
// the pages 0x00400000 to 0x00402FFF; every other entry is 0.
void WriteLinuxPageTable() {
  constexpr std::uint32_t kPgd = 0x10000, kPte = 0x11000;
  for (std::uint32_t i = 0; i < 0x1000; i += 4) {
    ASSERT_EQ(SIMUL_BusWrite(0, kPgd + i, 4, 5, 0), 1);
    ASSERT_EQ(SIMUL_BusWrite(0, kPte + i, 4, 5, 0), 1);
  }
  ASSERT_EQ(SIMUL_BusWrite(0, kPgd + 4, 4, 5, 0xC0000000u | kPte), 1);
  for (std::uint32_t i = 0; i < 3; ++i) ASSERT_EQ(SIMUL_BusWrite(0, kPte + i * 4, 4, 5, (0x20 + i) | 0x01C00000u), 1);
  ASSERT_EQ(simtest::Run("SYStem.Option MMUSPACES ON"), "");
  ASSERT_EQ(simtest::Run("MMU.FORMAT LINUX A:0x10000"), "");
}

// The page-table dump: a page's row is selected the same way; the track
// address is the page's logical start in the window's class.
TEST_F(MmuTlbDisplayTest, PageTableRowSelectionTracksThePage) {
  WriteLinuxPageTable();
  ASSERT_EQ(Type("MMU.DUMP 0x00400000--0x00402FFF"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Show();
  {
    const std::string rows = Rows(*w, 4);
    EXPECT_NE(rows.find("00401000--00401FFF"), std::string::npos) << rows;
  }
  // The heading stays above the pages: the second page is content line 1,
  // drawn on the window's line 2.
  WIN_Pointer().contentLine = 1;
  ASSERT_EQ(w->elementCommand(*w, 2), 1);
  Show();
  EXPECT_EQ(SelectedLines(*w, 4), std::vector<int>{2});
  ASSERT_EQ(w->elementCommand(*w, 100), 1);
  EXPECT_EQ(EMU_CoreState().trackData.address.offset, 0x00401000u);
  EXPECT_EQ(EMU_CoreState().trackData.address.access & 0xFFFF0000u, 0x3F100000u);
  EXPECT_NE(StatusText(*w).find(":0x401000"), std::string::npos) << StatusText(*w);
  // Below the last page nothing is selected and the selection stays.
  WIN_Pointer().contentLine = 40;
  EXPECT_EQ(w->elementCommand(*w, 2), 0);
  Show();
  EXPECT_EQ(SelectedLines(*w, 4), std::vector<int>{2});
}

// The dump without a range covers every page of the 32-bit space: it
// opens at the given page, and the scroll bar and the scroll keys reach the
// first and the last page, each row walked from the table when drawn.
TEST_F(MmuTlbDisplayTest, PageTableDumpScrollsOverEveryPage) {
  WriteLinuxPageTable();
  ASSERT_EQ(Type("MMU.DUMP 0x00401000"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Show();
  EXPECT_EQ(w->contentHeight, 0x100000);
  const int visible = w->geometry.height - w->geometry.shownTop;
  ASSERT_GT(visible, 2);
  // The window's lines below the heading, the first drawn page's row first.
  const auto shown = [&] {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    std::vector<std::string> rows;
    for (int line = 1; line <= visible; ++line) rows.push_back(decoder.RowText(w->number, line));
    return rows;
  };
  const auto pageRange = [](std::uint32_t page) {
    char b[32];
    std::snprintf(b, sizeof b, "%08X--%08X", page << 12, (page << 12) | 0xFFFu);
    return std::string(b);
  };
  struct Case {
    const char* what;
    int kind;               // scroll request; 0 none (as opened)
    std::uint32_t firstPage;  // the page of the first row; ~0 the middle, found from the bar
    std::string rowText;    // expected in the named row
    bool lastRow;           // the text is in the last drawn row, else the first
  };
  const std::vector<Case> cases = {
      {"opened at the given page", 0, 0x401, "A:00021000--00021FFF         C R W      00010004[001]=C0011000 00011004[001",
       false},
      {"a line further", 2, 0x402, "A:00022000--00022FFF", false},
      // The kernel's window maps the last page without a table walk.
      {"to the end", 34, 0x100000u - static_cast<std::uint32_t>(visible), "FFFFF000--FFFFFFFF   A:1FFFF000--1FFFFFFF",
       true},
      {"back to the start", 40, 0, "00000000--00000FFF", false},
      {"the bar's thumb dragged to its middle", kScrollThumbV, ~0u, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.kind == kScrollThumbV)
      WIN_HandleScroll(*w, c.kind, 0x80000 >> std::clamp<int>(w->vBar.shift, 0, 31));
    else if (c.kind != 0)
      WIN_HandleScroll(*w, c.kind, 0);
    Show();
    const std::uint32_t first = c.firstPage == ~0u ? static_cast<std::uint32_t>(w->geometry.scrollLine) : c.firstPage;
    if (c.firstPage == ~0u) {
      EXPECT_GE(first, 0x7F000u);
      EXPECT_LE(first, 0x81000u);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(w->geometry.scrollLine), first);
    std::string expected = c.rowText;
    if (expected.empty()) {
      // A page of an empty first-level entry: only that level is walked.
      char b[32];
      std::snprintf(b, sizeof b, "%08X[%03X]=00000000", 0x10000u + (first >> 10) * 4, first >> 10);
      expected = b;
    }
    const std::vector<std::string> rows = shown();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(visible));
    // Every drawn row is its page's, in order.
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(rows[i].find(pageRange(first + static_cast<std::uint32_t>(i))), 4u) << rows[i];
    const std::string& row = c.lastRow ? rows.back() : rows.front();
    EXPECT_NE(row.find(expected), std::string::npos) << row;
    if (c.rowText.empty()) {
      EXPECT_EQ(row.find("]=", row.find(expected) + expected.size()), std::string::npos) << row;
    }
  }
  Screenshot("x11_sim_mmu_pagetable.png");
}

}  // namespace
