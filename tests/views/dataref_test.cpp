// Data.REF on the built-in simulator with tests/views/fixtures/refs.elf
// (make_refs.sh): the program stops at every load and store in the order
// that nios2-elf-gdb on qemu-system-nios2 stopped there (refs.stops.txt).
// At each stop the window must show the memory operand of the instruction
// at the PC, rA + the displacement of nios2-elf-objdump's listing
// (refs.objdump.txt) with rA as gdb printed it, in the access's width, and
// the lines of rA and rB with the values gdb printed; a reference shown
// already is not repeated, the newest stand on top and the 24 stores of
// the loop push the oldest out.  Then the register menu and the set
// command of a register line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "emu/emurun.h"
#include "emu/emuvalue.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/views/refs_fixture.h"
#include "views/datarec.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

std::string RefFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name; }

std::string Hex8(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

using refsfixture::Access;
using refsfixture::ReadListing;
using refsfixture::ReadStops;
using refsfixture::Stop;

// What one line of the window shows: the address field (or the register's
// name), the hex cells and the value.
struct Shown {
  std::string address;
  int cells = 0;
  std::string value;
};

// A column as the window keeps it: a memory operand (address, width) or a
// register (its number, width 0).
struct Ref {
  bool memory = false;
  std::uint32_t at = 0;
  std::uint32_t width = 0;
  bool operator==(const Ref&) const = default;
};

class DataRefTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    listing_ = ReadListing();
    stops_ = ReadStops();
    ASSERT_GT(stops_.size(), 40u);
    ASSERT_EQ(Run("Data.LOAD.Elf " + RefFixture("refs.elf")), "") << Message();
    // The start of gdb's run: _start with r1-r31 cleared.
    for (int r = 1; r < 32; ++r) ASSERT_EQ(Run("Register.Set R" + std::to_string(r) + " 0"), "");
    ASSERT_EQ(Run("Register.Set PC 0x10000098"), "");
    for (const auto& [address, access] : listing_) ASSERT_EQ(Run("Break.Set P:0x" + Hex8(address)), "");
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    SYM_Init();
    LoadTest::TearDown();
  }
  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static const std::uint32_t* Regs() { return EMU_RegisterContext(kRegCurrent); }

  // The window on top after the passes that follow the stop.
  static WindowRecord* Drawn() {
    WindowRecord* w = WIN_At(0);
    if (!w) return nullptr;
    for (int pass = 0; pass < 3; ++pass) WIN_DrawPass();
    w->redraw |= kRedrawFull;
    WIN_DrawAll(1);
    return w;
  }
  static std::string Text(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    return s;
  }
  static Shown Parse(WindowRecord& w, int line) {
    const std::string s = Text(w, line);
    const int data = DATA_RecordDataColumn();
    Shown out;
    std::istringstream(s.substr(kRecordMarksWidth, static_cast<std::size_t>(data - kRecordMarksWidth))) >>
        out.address;
    std::istringstream cells(s.substr(static_cast<std::size_t>(data), kRecordDataWidth));
    for (std::string cell; cells >> cell;) ++out.cells;
    std::istringstream(s.substr(static_cast<std::size_t>(data + kRecordDataWidth))) >> out.value;
    return out;
  }

  std::map<std::uint32_t, Access> listing_;
  std::vector<Stop> stops_;
};

TEST_F(DataRefTest, EveryStopShowsTheOperandAndRegistersAsGdbComputesThem) {
  ASSERT_EQ(Run("WinPOS 0. 0. 120. 30."), "");
  ASSERT_EQ(Run("Data.REF"), "") << Message();
  // The columns that the window must hold, newest first.
  std::vector<Ref> expected;
  std::size_t distinct = 0;
  Ref oldest;
  bool oldestChecked = false;
  for (std::size_t k = 0; k < stops_.size(); ++k) {
    const Stop& stop = stops_[k];
    SCOPED_TRACE("stop " + std::to_string(k) + " at " + Hex8(stop.pc));
    ASSERT_EQ(Run("Go"), "");
    ASSERT_TRUE(WaitStopped());
    ASSERT_EQ(Regs()[kRegWordPc], stop.pc);
    const auto found = listing_.find(stop.pc);
    ASSERT_NE(found, listing_.end());
    const Access& a = found->second;
    // The run is gdb's: the registers are those gdb printed.
    for (int r = 0; r < 32; ++r) ASSERT_EQ(Regs()[r], stop.regs[r]) << "r" << r;

    const std::uint32_t operand = stop.regs[a.a] + static_cast<std::uint32_t>(a.displacement);
    std::vector<Ref> refs = {{true, operand, a.width}, {false, static_cast<std::uint32_t>(a.a), 0}};
    if (a.b != a.a) refs.push_back({false, static_cast<std::uint32_t>(a.b), 0});
    std::vector<Ref> added;
    for (const Ref& ref : refs) {
      if (std::find(expected.begin(), expected.end(), ref) != expected.end()) continue;
      if (ref.memory && ++distinct == 1) oldest = ref;
      added.push_back(ref);
    }
    expected.insert(expected.begin(), added.begin(), added.end());
    if (expected.size() > 20) expected.resize(20);

    WindowRecord* w = Drawn();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->contentHeight, static_cast<int>(expected.size()));
    bool operandShown = false;
    for (std::size_t line = 0; line < expected.size(); ++line) {
      const Shown s = Parse(*w, static_cast<int>(line));
      const Ref& e = expected[line];
      SCOPED_TRACE(Text(*w, static_cast<int>(line)));
      if (!e.memory) {
        // A register: its name and its value at this stop.
        EXPECT_EQ(s.address, "R" + std::to_string(e.at));
        EXPECT_EQ(s.cells, 0);
        EXPECT_EQ(s.value, Hex8(stop.regs[e.at]));
        continue;
      }
      ASSERT_GE(s.address.size(), 10u);
      EXPECT_EQ(s.address.substr(s.address.size() - 8), Hex8(e.at));
      EXPECT_NE(s.address.find("D:"), std::string::npos);
      EXPECT_EQ(s.cells, static_cast<int>(e.width));
      // ASCII for a byte, hex for wider accesses.
      ASSERT_FALSE(s.value.empty());
      EXPECT_EQ(s.value.substr(0, e.width == 1 ? 1 : 2), e.width == 1 ? "'" : "0x");
      operandShown = operandShown || (e.at == operand && e.width == a.width);
    }
    EXPECT_TRUE(operandShown) << a.mnemonic << " " << Hex8(operand);
    // Nothing below the last column.
    EXPECT_EQ(Text(*w, static_cast<int>(expected.size())).find_first_not_of(" ."), std::string::npos);
    // After 21 distinct references (the stores of the loop give them) the
    // first one, the slot of the return address on the stack, is gone.
    if (distinct > 20 && !oldestChecked) {
      oldestChecked = true;
      EXPECT_EQ(oldest.at, stops_[0].regs[27] + 8);
      for (int line = 0; line < w->contentHeight; ++line)
        EXPECT_EQ(Text(*w, line).find(Hex8(oldest.at)), std::string::npos) << Text(*w, line);
    }
  }
  EXPECT_TRUE(oldestChecked);
}

TEST_F(DataRefTest, RegisterLinesOfferTheRegisterMenuAndSetCommand) {
  ASSERT_EQ(Run("WinPOS 0. 0. 120. 30."), "");
  ASSERT_EQ(Run("Data.REF"), "") << Message();
  // The first stop: stw ra,8(sp).
  ASSERT_EQ(Run("Go"), "");
  ASSERT_TRUE(WaitStopped());
  WindowRecord* w = Drawn();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->contentHeight, 3);
  struct Case {
    int line;
    const CommandEntry* menu;
    const char* registerName;
    const char* typed;
  };
  const std::string slot = Hex8(stops_[0].regs[27] + 8);
  const Case cases[] = {
      {1, EMU_RegisterPopupMenu, "R27", "R27 "},
      {2, EMU_RegisterPopupMenu, "R31", "R31 "},
      {0, EMU_AddressPopupMenu, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WIN_Pointer().contentLine = w->geometry.scrollLine + c.line;
    WIN_Pointer().contentColumn = kRecordMarksWidth;
    ASSERT_EQ(w->elementCommand(*w, 1), 1);
    EXPECT_EQ(w->localTables[0], c.menu);
    if (c.registerName) {
      EXPECT_EQ(EMU_Selection().registerName, c.registerName);
    }
    ASSERT_EQ(w->elementCommand(*w, 4), 1);
    if (c.typed) {
      EXPECT_EQ(CBF_TypedText(), c.typed);
    } else {
      // A memory line offers its address: "D.S SD:0x....".
      EXPECT_NE(CBF_TypedText().find(slot.substr(slot.find_first_not_of('0'))), std::string::npos)
          << CBF_TypedText();
    }
  }
}

}  // namespace
