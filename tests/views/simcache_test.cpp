// SIM.CACHE: the cache settings of the simulated core, their checks and the
// settings window whose fields run the same commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emu/emucpu.h"
#include "simul/simcache.h"
#include "tests/support/sim_debugger.h"
#include "window/win.h"
#include "window/winelem.h"

namespace {

// The fixture drives the settings as a user would: a test runs command lines through Run and
// compares the returned message key, where "" means accepted. It then looks at the result in two
// ways, through the settings object from S() and through the cells the window draws. Drawn must
// run before Line or Set can show a change.
class SimCacheTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    // The commands are tested on a system that is up. A fatal failure here makes gtest skip the
    // test body.
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  // Returns a reference, so a test can assign a fresh object to reset the state and later read
  // what a command stored there.
  static SimCacheSettings& S() { return SIMUL_CacheSettings(); }
  // A line of the window's body as it is drawn in cells (trailing blanks removed).
  static std::string Line(WindowRecord& w, int y) {
    // Rows lie bufferWidth cells apart. The cast widens y before the multiplication.
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(y) * w.bufferWidth;
    std::string s;
    for (int x = 0; x < w.bufferWidth - w.bufferLeft; ++x) {
      // The low byte of a cell is its character. Codes outside printable ASCII become blanks, so a
      // set box, whose low byte is 0x1F, reads as a blank.
      const char ch = static_cast<char>(row[x] & 0xFF);
      s += (ch >= 0x20 && ch < 0x7F) ? ch : ' ';
    }
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased and the row compares equal to "".
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  // A check or radio element is drawn set from its first cell.
  static bool Set(WindowRecord& w, int y, int x) {
    // Only the low 16 bits are compared; the upper half of the cell may hold anything.
    return (w.Body()[static_cast<std::ptrdiff_t>(y) * w.bufferWidth + x] & 0xFFFF) == 0x601F;
  }
  // Walks the element table up to the first entry whose enable is zero. The match is exact,
  // including the blank at the end of commands that take a value; with no match, or no table, the
  // result is nullptr.
  static const ElementEntry* ByCommand(WindowRecord& w, const char* command) {
    for (const ElementEntry* e = w.geometry.elements; e && e->enable; ++e)
      if (e->command && std::strcmp(e->command, command) == 0) return e;
    return nullptr;
  }
  // WIN_DrawElementWindowCells takes no window argument, so w has to be made current first. The 15
  // rows must stay at least as many as a test compares, because the tests index the result without
  // a bounds check.
  static std::vector<std::string> Drawn(WindowRecord& w) {
    WIN_DrawAll(1);
    WIN_SetCurrent(&w);
    WIN_DrawElementWindowCells();
    std::vector<std::string> lines;
    for (int y = 0; y < 15; ++y) lines.push_back(Line(w, y));
    return lines;
  }
};

using Field = std::function<std::uint64_t(const SimCacheSettings&)>;

// Each case starts from fresh settings, makes an optional first setting, runs one line and checks
// both the key and one field. The field is read after refused lines too: with DC sets at 64, the
// value 3 gives ##cbf_serror and the field must still be 64.
TEST_F(SimCacheTest, SettingsAreCheckedAndAppliedToTheirUnit) {
  struct Case {
    const char* before;  // a setting made first ("" none)
    const char* line;
    const char* key;  // "" accepted
    Field field;
    std::uint64_t value;  // of the field afterwards
  };
  // The index selects the unit: caches 0 to 3 are IC, DC, L2 and L3, tcms 0 and 1 are ITCM and
  // DTCM, and tlbs 1 and 2 are DTLB and TLB0. Returning every field as a 64-bit number lets one
  // table check members of different types.
  const Field icSets = [](const SimCacheSettings& s) { return s.caches[0].sets; };
  const Field dcSets = [](const SimCacheSettings& s) { return s.caches[1].sets; };
  const Field icWidth = [](const SimCacheSettings& s) { return s.caches[0].width; };
  const Field itcmSize = [](const SimCacheSettings& s) { return s.tcms[0].size; };
  const Field dtcmSize = [](const SimCacheSettings& s) { return s.tcms[1].size; };
  // The base is masked with the size in force when the command runs, so the size has to be set
  // first. With size 0x10000 the low 16 bits are cleared and 0x2345678 becomes 0x2340000; with
  // size 0 there is nothing to align to.
  const Field dtcmBase = [](const SimCacheSettings& s) { return s.tcms[1].base; };
  const Field dtlbWays = [](const SimCacheSettings& s) { return s.tlbs[1].ways; };
  const Field dtlbSets = [](const SimCacheSettings& s) { return s.tlbs[1].sets; };
  // The stored number depends on the keyword list of the unit's kind. A translation buffer takes
  // LRU as 3 but refuses FREECYCLIC, and a cache takes FreeRandom as 5.
  const Field dtlbReplacement = [](const SimCacheSettings& s) { return s.tlbs[1].replacement; };
  // An unsupported count is no error: 4 after 8 returns "" and leaves 8.
  const Field mpu = [](const SimCacheSettings& s) { return s.mpuRegions; };
  const Case cases[] = {
      // Sets: a power of two up to 65536, or 0 for no cache.
      {"SIM.CACHE.SETS DC 64.", "SIM.CACHE.SETS DC 3", "##cbf_serror", dcSets, 64},
      {"SIM.CACHE.SETS DC 64.", "SIM.CACHE.SETS DC 0", "", dcSets, 0},
      {"SIM.CACHE.SETS DC 64.", "SIM.CACHE.SETS DC", "", dcSets, 0},
      {"", "SIM.CACHE.SETS DC 128.", "", dcSets, 128},
      {"", "SIM.CACHE.SETS IC 65536.", "", icSets, 65536},
      {"", "SIM.CACHE.SETS IC 65537.", "##cbf_valtoolarge", icSets, 0},
      {"", "SIM.CACHE.SETS IC -2", "##cbf_valtoosmall", icSets, 0},
      {"", "SIM.CACHE.SETS 32.", "", icSets, 32},  // no unit: IC
      {"", "SIM.CACHE.SETS TLB0 16.", "", [](const SimCacheSettings& s) { return s.tlbs[2].sets; }, 16},
      {"", "SIM.CACHE.SETS DTLB 16.", "##cbf_invcomm", dtlbSets, 0},
      {"", "SIM.CACHE.SETS ITCM 16.", "##cbf_invcomm", itcmSize, 0},
      // Ways: of caches and of every translation buffer.
      {"", "SIM.CACHE.WAYS DTLB 4", "", dtlbWays, 4},
      {"SIM.CACHE.WAYS DTLB 4", "SIM.CACHE.WAYS DTLB", "", dtlbWays, 0},
      {"", "SIM.CACHE.WAYS DTLB 65537.", "##cbf_valtoolarge", dtlbWays, 0},
      // Width: 16, 32 or 64; 16 when omitted.
      {"SIM.CACHE.Width IC 32.", "SIM.CACHE.Width IC 48.", "##cbf_serror", icWidth, 32},
      {"SIM.CACHE.Width IC 64.", "SIM.CACHE.Width IC", "", icWidth, 16},
      {"", "SIM.CACHE.W L3 32.", "", [](const SimCacheSettings& s) { return s.caches[3].width; }, 32},
      {"", "SIM.CACHE.Width ITCM", "##cbf_invcomm", icWidth, 16},
      {"", "SIM.CACHE.Width TLB1 32.", "##cbf_invcomm", icWidth, 16},
      // SIZE: 0, or a power of two from 4096 to 8388608; only ITCM and DTCM.
      {"", "SIM.CACHE.SIZE ITCM 2048.", "##cbf_valtoosmall", itcmSize, 0},
      {"SIM.CACHE.SIZE ITCM 4096.", "SIM.CACHE.SIZE ITCM 0", "", itcmSize, 0},
      {"", "SIM.CACHE.SIZE ITCM 0x3000", "##cbf_serror", itcmSize, 0},
      {"", "SIM.CACHE.SIZE DTCM 0x800000", "", dtcmSize, 0x800000},
      {"", "SIM.CACHE.SIZE DTCM 0x1000000", "##cbf_valtoolarge", dtcmSize, 0},
      {"", "SIM.CACHE.SIZE 4096.", "##cbf_invcomm", itcmSize, 0},
      {"", "SIM.CACHE.SIZE", "##cbf_invcomm", itcmSize, 0},
      {"", "SIM.CACHE.SIZE IC 4096.", "##cbf_invcomm", itcmSize, 0},
      // BaseAddress: aligned down to the size.
      {"SIM.CACHE.SIZE DTCM 4096.", "SIM.CACHE.BaseAddress DTCM 0x1234", "", dtcmBase, 0x1000},
      {"SIM.CACHE.SIZE DTCM 0x10000", "SIM.CACHE.BA DTCM 0x2345678", "", dtcmBase, 0x2340000},
      {"", "SIM.CACHE.BA DTCM 0x1234", "", dtcmBase, 0x1234},  // no size: as given
      {"", "SIM.CACHE.BA 0x1000", "##cbf_invcomm", dtcmBase, 0},
      // MPU regions: 0, 8 and 12 are taken, other numbers leave the setting.
      {"SIM.CACHE.MPURegions 8.", "SIM.CACHE.MPURegions 4", "", mpu, 8},
      {"SIM.CACHE.MPURegions 8.", "SIM.CACHE.MPURegions 12.", "", mpu, 12},
      {"SIM.CACHE.MPURegions 8.", "SIM.CACHE.MPU 0", "", mpu, 0},
      // Policies by keyword, from the list of the unit's kind; 0 when omitted.
      {"", "SIM.CACHE.Replacement DTLB LRU", "", dtlbReplacement, 3},
      {"", "SIM.CACHE.R DTLB FREECYCLIC", "##cbf_invcomm", dtlbReplacement, 0},
      {"", "SIM.CACHE.R IC FreeRandom", "", [](const SimCacheSettings& s) { return s.caches[0].replacement; }, 5},
      {"SIM.CACHE.R DTLB RANDOM", "SIM.CACHE.R DTLB", "", dtlbReplacement, 0},
      {"", "SIM.CACHE.A DC WriteAlloc", "", [](const SimCacheSettings& s) { return s.caches[1].allocation; }, 1},
      {"", "SIM.CACHE.Tags L2 VIPT", "", [](const SimCacheSettings& s) { return s.caches[2].tags; }, 2},
      {"", "SIM.CACHE.Mode DC CopyBack", "", [](const SimCacheSettings& s) { return s.caches[1].mode; }, 0},
      {"", "SIM.CACHE.Mode DTCM CopyBack", "##cbf_invcomm", [](const SimCacheSettings& s) { return s.caches[1].mode; }, 0},
      // On core variant 0 the MMU mode becomes write-through.
      {"", "SIM.CACHE.Mode DC MMU", "", [](const SimCacheSettings& s) { return s.caches[1].mode; }, 1},
      // Trace mode and cache simulation.
      {"", "SIM.CACHE.TRACE CoreTrace", "", [](const SimCacheSettings& s) { return s.trace; }, 1},
      {"SIM.CACHE.TRACE CoreTrace", "SIM.CACHE.TRACE.BT", "", [](const SimCacheSettings& s) { return s.trace; }, 0},
      {"", "SIM.CACHE.TRACE.CT", "", [](const SimCacheSettings& s) { return s.trace; }, 1},
      {"", "SIM.CACHE.ON", "", [](const SimCacheSettings& s) { return s.on; }, 1},
      {"SIM.CACHE.ON", "SIM.CACHE.OFF", "", [](const SimCacheSettings& s) { return s.on; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Without this reset a value from one case would leak into the next, and the cases that expect
    // a default would depend on their order.
    S() = SimCacheSettings{};
    if (*c.before) {
      // A failed first setting ends the whole test, since the case's result would mean nothing
      // without it.
      ASSERT_EQ(Run(c.before), "");
    }
    // EXPECT lets the remaining cases run after a mismatch; the trace names the line that failed.
    EXPECT_EQ(Run(c.line), c.key);
    EXPECT_EQ(c.field(S()), c.value);
  }
}

// The same command can end differently on different cores. MMU mode is stored as write-through on
// core 0 but kept on core 1, and cores 5 and 10 refuse translation buffer settings with
// ##cbf_lockcomm. The last case shows that core 5 still accepts WAYS for a data cache.
TEST_F(SimCacheTest, TheCoreDecidesAboutTranslationBuffersAndTheMmuMode) {
  struct Case {
    std::uint16_t core;
    const char* line;
    const char* key;
    std::uint8_t dcMode;  // the data cache's mode afterwards
  };
  const Case cases[] = {
      {0, "SIM.CACHE.Mode DC MMU", "", kSimCacheModeWriteThrough},
      {1, "SIM.CACHE.Mode DC MMU", "", kSimCacheModeMmu},
      {5, "SIM.CACHE.WAYS DTLB 4", "##cbf_lockcomm", 0},
      {10, "SIM.CACHE.R ITLB LRU", "##cbf_lockcomm", 0},
      {5, "SIM.CACHE.WAYS DC 4", "", 0},
  };
  for (const Case& c : cases) {
    // Several cases share the same command text, so the core number is needed to tell them apart.
    SCOPED_TRACE(c.line + std::string(" on core ") + std::to_string(c.core));
    S() = SimCacheSettings{};
    // The core must be chosen before the command runs, because the command's check and the stored
    // mode depend on it.
    EMU_SetCpuNumber(c.core);
    EXPECT_EQ(Run(c.line), c.key);
    EXPECT_EQ(S().caches[1].mode, c.dcMode);
    // The core number is not part of the settings, so resetting them does not restore it. The
    // checks above do not return on failure, so this line is still reached.
    EMU_SetCpuNumber(0);
  }
}

TEST_F(SimCacheTest, TheWindowShowsTheSettingsAndItsFieldsRunTheCommands) {
  ASSERT_EQ(Run("SIM.CACHE.SETS DC 128."), "");
  ASSERT_EQ(Run("SIM.CACHE.WAYS DC 4"), "");
  ASSERT_EQ(Run("SIM.CACHE.Mode DC MMU"), "");
  ASSERT_EQ(Run("SIM.CACHE.R DTLB LRU"), "");
  // The size comes before the base so that 0x1234 is aligned to 4096 and the window shows 0x1000.
  ASSERT_EQ(Run("SIM.CACHE.SIZE DTCM 4096."), "");
  ASSERT_EQ(Run("SIM.CACHE.BA DTCM 0x1234"), "");
  ASSERT_EQ(Run("SIM.CACHE.TRACE.CT"), "");
  ASSERT_EQ(Run("SIM.CACHE.STATE"), "");
  WindowRecord* w = SIMUL_CacheWindow();
  ASSERT_NE(w, nullptr);
  const std::vector<std::string> lines = Drawn(*w);
  // Index y is the window row, and blanks count because Line trims only the end. ITLB and DTLB
  // have no sets column, matching the refusal of SETS for DTLB.
  const std::vector<std::string> expected = {
      "     sets    ways    width  mode          tags   replacement       allocation",
      "IC   0.      0.      16.    CopyBack      VIVT   Cyclic            ReadAlloc",
      // The MMU mode is write-through on this core.
      "DC   128.    4.      16.    WriteThrough  VIVT   Cyclic            ReadAlloc",
      "L2   0.      0.      16.    CopyBack      VIVT   Cyclic            ReadAlloc",
      "L3   0.      0.      16.    CopyBack      VIVT   Cyclic            ReadAlloc",
      "ITLB         0.                                  NONE",
      "DTLB         0.                                  LRU",
      "TLB0 0.      0.                                  NONE",
      "TLB1 0.      0.                                  NONE",
      "",
      "ITCM size 0.         base 0x0             MPU    0.",
      "DTCM size 4096.      base 0x1000",
      "",
      "trace [   Bus   ]     Core  ]  cache [   ON   ]     OFF  ]",
  };
  for (std::size_t y = 0; y < expected.size(); ++y) EXPECT_EQ(lines[y], expected[y]) << "line " << y;
  // The chosen trace mode and switch are drawn set (their box cell).
  EXPECT_TRUE(Set(*w, 13, 18));
  // Cells 6 and 18 are the boxes of Bus and Core, 37 and 48 those of ON and OFF. An unset box
  // shows its bracket in the text above, while a set one shows a blank.
  EXPECT_FALSE(Set(*w, 13, 6));
  EXPECT_TRUE(Set(*w, 13, 48));
  EXPECT_FALSE(Set(*w, 13, 37));

  // Each field runs its setting's command with the unit and the value the
  // display returns; the window then shows the new settings.
  struct Use {
    const char* command;  // the element's command
    const char* returned;
    const char* line;     // the command run
  };
  // A command that takes a value ends in a blank and the returned text is appended to it; the
  // switches return nothing and run as they stand.
  const Use uses[] = {
      {"SIM.CACHE.SETS IC ", "256.", "SIM.CACHE.SETS IC 256."},
      {"SIM.CACHE.M L2 ", "MMU", "SIM.CACHE.M L2 MMU"},
      {"SIM.CACHE.A L3 ", "WriteAlloc", "SIM.CACHE.A L3 WriteAlloc"},
      {"SIM.CACHE.R TLB0 ", "Random", "SIM.CACHE.R TLB0 Random"},
      {"SIM.CACHE.BA DTCM ", "0x5678", "SIM.CACHE.BA DTCM 0x5678"},
      {"SIM.CACHE.TRACE.BT", "", "SIM.CACHE.TRACE.BT"},
      {"SIM.CACHE.ON", "", "SIM.CACHE.ON"},
  };
  for (const Use& u : uses) {
    SCOPED_TRACE(u.command);
    const ElementEntry* e = ByCommand(*w, u.command);
    // Stops before the null pointer would be dereferenced below.
    ASSERT_NE(e, nullptr);
    bool run = false;
    // This call yields the command text, which is compared first and then executed through Run, so
    // a wrong text and a refused command fail separately.
    const std::string line = WIN_BuildElementCommand(*e, u.returned, &run);
    EXPECT_EQ(line, u.line);
    EXPECT_EQ(Run(line), "");
  }
  // A refused value changes nothing.
  EXPECT_EQ(Run(WIN_BuildElementCommand(*ByCommand(*w, "SIM.CACHE.SETS DC "), "3", nullptr)), "##cbf_serror");
  // The cells hold the earlier picture until the window is drawn again.
  const std::vector<std::string> after = Drawn(*w);
  EXPECT_EQ(after[1], "IC   256.    0.      16.    CopyBack      VIVT   Cyclic            ReadAlloc");
  EXPECT_EQ(after[2], "DC   128.    4.      16.    WriteThrough  VIVT   Cyclic            ReadAlloc");
  // MMU was chosen for L2, but the test runs on core 0, so the row shows WriteThrough.
  EXPECT_EQ(after[3], "L2   0.      0.      16.    WriteThrough  VIVT   Cyclic            ReadAlloc");
  EXPECT_EQ(after[4], "L3   0.      0.      16.    CopyBack      VIVT   Cyclic            WriteAlloc");
  EXPECT_EQ(after[7], "TLB0 0.      0.                                  Random");
  // The size is still 4096, so 0x5678 was aligned down to 0x5000.
  EXPECT_EQ(after[11], "DTCM size 4096.      base 0x5000");
  // The trace and cache switches have moved to Bus and ON, the boxes that were unset in the first
  // picture.
  EXPECT_TRUE(Set(*w, 13, 6));
  EXPECT_TRUE(Set(*w, 13, 37));

  // SIM.CACHE alone opens the same window again.
  ASSERT_EQ(Run("SIM.CACHE"), "");
  ASSERT_NE(SIMUL_CacheWindow(), nullptr);
}

}  // namespace
