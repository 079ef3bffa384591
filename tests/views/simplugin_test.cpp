// Simulator plug-ins through the SIM commands of the debugger on the
// built-in simulator: real libraries built with the tests against the
// public plug-in header alone (plugins/sim_plugin.c) are loaded with
// SIM.LOAD and report through SIMUL_Printf what they were given.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/area.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "simul/dllbind.h"
#include "simul/simplugin.h"
#include "simul/simul.h"
#include "sys/include/simulapi.h"
#include "tests/support/sim_debugger.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// Runs SIM commands against a real plug-in library and compares what the plug-in prints, the
// plug-in list, the message line and the simulated core's run state with expected values. In many
// tests the first string after the file name becomes the model name and also selects what the
// plug-in does, as with "take", "port" or "probe". The fixture notes how long message area 0 is
// once the debugger has started, and its helpers read only from there. Plug-ins add to shared
// debugger state, so cases within one test unload or reset before the next load, unless they build
// on each other deliberately.
const std::string kPlugins = std::string(KVN_BINARY_DIR) + "/tests/plugins/";
const std::string kPlugin = kPlugins + "simplugin.so";

class SimPluginTest : public SimDebuggerTest {
 protected:
  // The base set-up must come first: the mark is taken after it, so lines printed while the
  // debugger starts don't count as the test's own.
  void SetUp() override {
    SimDebuggerTest::SetUp();
    printedFrom_ = AREA_LineCount(0);
  }
  // The lines printed into message area 0 since the test began.
  std::vector<std::string> Printed() const {
    std::vector<std::string> lines;
    for (std::size_t i = printedFrom_; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
    return lines;
  }
  // Searches everything since the test began, so a line from an earlier step also matches. Tests
  // that need the output of one step alone take their own line count before it.
  bool PrintedLine(const std::string& line) const {
    for (const std::string& s : Printed())
      if (s == line) return true;
    return false;
  }
  static std::vector<std::string> Models() {
    std::vector<std::string> models;
    for (const auto& p : SIMUL_Plugins()) models.emplace_back(p->modelName);
    return models;
  }
  // Runs a line that must fail; the message line is kept for the test.
  static bool Fails(const std::string& line) {
    // Clearing first ensures that a text found afterwards comes from this line and not from an
    // earlier command.
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Debugger());
    return CBF_Execute(line.c_str()) == 0;
  }
  static std::string MessageText() {
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    std::string s(text);
    // Strips the blanks that fill the rest of the message line. On an all-blank line
    // find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is erased and the
    // result is empty.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  std::size_t printedFrom_ = 0;
};

TEST_F(SimPluginTest, LoadPassesTheArgumentTables) {
  struct Case {
    std::string arguments;
    std::string report;  // the plug-in's "init" line
  };
  // The file itself is argument 0, so one number, one range and one string give count=4. The a and
  // i lists are in hexadecimal: the range 0x100--0x1FF puts 100 in a and 1ff in i, and the decimal
  // 12. shows as c. The name after "init" is the first argument behind the file, without its
  // quotes, while the t texts keep theirs; with no such argument it is "plain".
  const Case cases[] = {
      {"", "init plain count=1 a=0 i=0 t0=" + kPlugin},
      // A number, a range of numbers and a string: texts as typed.
      {" 0x10 0x100--0x1FF \"str\"", "init 0x10 count=4 a=0,10,100,0 i=0,0,1ff,0 t3=\"str\""},
      {" \"m\"   12.  ", "init m count=3 a=0,0,c i=0,0,0 t2=12."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ASSERT_EQ(Run("SIM.LOAD " + kPlugin + c.arguments), "") << MessageText();
    EXPECT_TRUE(PrintedLine(c.report)) << (Printed().empty() ? "" : Printed().back());
    ASSERT_EQ(Run("SIM.UNLOAD"), "");
  }
}

TEST_F(SimPluginTest, ListIsNewestFirstAndShowsModelNames) {
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"first\""), "");
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"second\""), "");
  EXPECT_EQ(Models(), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(SIMUL_Plugins().front()->fileName, kPlugin);

  ASSERT_EQ(Run("SIM.List"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  // The first 60 cells of a line: both columns begin there.
  ASSERT_GE(w->bufferWidth - w->bufferLeft, 60);
  // Rows lie bufferWidth cells apart in the body, and the character is the low byte of a cell.
  const auto line = [w](int y) {
    const std::uint32_t* row = w->Body() + static_cast<std::ptrdiff_t>(y) * w->bufferWidth;
    std::string s;
    for (int x = 0; x < 60; ++x) s += static_cast<char>(row[x] & 0xFF);
    return s;
  };
  // The file column is cut at 39 characters and padded to 40, so at least one blank parts it from
  // the model, which fills cells 40 to 59.
  const auto columns = [](const std::string& file, const std::string& model) {
    std::string s = file.substr(0, 39);
    s.resize(40, ' ');
    std::string m = model;
    m.resize(20, ' ');
    return s + m;
  };
  EXPECT_EQ(line(0), columns("file", "model"));
  EXPECT_EQ(line(1), columns(kPlugin, "second"));
  EXPECT_EQ(line(2), columns(kPlugin, "first"));
}

TEST_F(SimPluginTest, FirstCommandCallbackThatTakesTheCommandEndsTheWalk) {
  struct Case {
    std::vector<std::string> models;  // in load order
    std::vector<std::string> called;  // the command lines printed
  };
  // Callbacks run in load order although the plug-in list is newest first: with "take" loaded
  // before "pass", "take" is asked first and "pass" never hears of the command.
  const Case cases[] = {
      {{"take", "pass"}, {"command take hello 1"}},
      {{"pass", "take"}, {"command pass hello 1", "command take hello 1"}},
      {{"pass", "pass2"}, {"command pass hello 1", "command pass2 hello 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.models.front());
    for (const std::string& m : c.models) ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"" + m + "\""), "");
    // Counted after the loads, so their init lines stay out of the comparison.
    const std::size_t before = AREA_LineCount(0);
    ASSERT_EQ(Run("SIM hello 1"), "");
    std::vector<std::string> called;
    for (std::size_t i = before; i < AREA_LineCount(0); ++i) called.push_back(AREA_LineText(0, i));
    EXPECT_EQ(called, c.called);
    ASSERT_EQ(Run("SIM.RESet"), "");
    EXPECT_TRUE(SIMUL_Plugins().empty());
  }
  // The group's long name reaches the same handler.
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"take\""), "");
  ASSERT_EQ(Run("SIM.COMMAND again"), "");
  EXPECT_TRUE(PrintedLine("command take again"));
}

TEST_F(SimPluginTest, UnloadCallsTheExitCallbacksOfOneOrAll) {
  // The added "./" leads to the same file but makes a different string. Unloading kPlugin must
  // therefore leave "b" loaded, while both entries with the exact name, "a" and "c", go.
  const std::string other = kPlugins + "./simplugin.so";  // the same library under another name
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"a\""), "");
  ASSERT_EQ(Run("SIM.LOAD " + other + " \"b\""), "");
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"c\""), "");

  ASSERT_EQ(Run("SIM.UNLOAD /nowhere/simplugin.so"), "");  // matches none
  EXPECT_EQ(Models(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_FALSE(PrintedLine("exit b"));

  ASSERT_EQ(Run("SIM.UNLOAD " + kPlugin), "");
  EXPECT_EQ(Models(), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(PrintedLine("exit a"));
  EXPECT_TRUE(PrintedLine("exit c"));
  EXPECT_FALSE(PrintedLine("exit b"));

  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"d\""), "");
  ASSERT_EQ(Run("SIM.UNLOAD"), "");
  EXPECT_TRUE(SIMUL_Plugins().empty());
  EXPECT_TRUE(PrintedLine("exit b"));
  EXPECT_TRUE(PrintedLine("exit d"));
  // Nothing of theirs is left to call.
  ASSERT_EQ(Run("SIM hello"), "");
  EXPECT_FALSE(PrintedLine("command d hello"));
}

TEST_F(SimPluginTest, RefusedOrMissingLibrariesLeaveNoEntry) {
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"kept\""), "");
  struct Case {
    std::string file;
    std::string message;  // part of the loader's text, empty for a refusal
  };
  const Case cases[] = {
      {kPlugins + "simrefuse.so", ""},
      {kPlugins + "simnoentry.so", "SIMUL_Interface"},
      {kPlugins + "nosuchplugin.so", "nosuchplugin.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_TRUE(Fails("SIM.LOAD " + c.file + " \"gone\""));
    EXPECT_EQ(Models(), std::vector<std::string>{"kept"});
    // A refusal and a loader failure are told apart here: a refusing plug-in gives result 2 and no
    // message, while a missing entry point or file leaves a text that names it.
    if (c.message.empty()) {
      EXPECT_EQ(DLL_SimulInterfaceResult(), 2);
      EXPECT_EQ(MessageText(), "");
    } else {
      EXPECT_NE(MessageText().find(c.message), std::string::npos) << MessageText();
    }
  }
  // The refused plug-in's exit callback went with it, uncalled.
  ASSERT_EQ(Run("SIM.UNLOAD"), "");
  EXPECT_TRUE(PrintedLine("exit kept"));
  EXPECT_FALSE(PrintedLine("exit gone"));
}

TEST_F(SimPluginTest, ArgumentErrorsComeBeforeTheLoad) {
  EXPECT_TRUE(Fails("SIM.LOAD " + kPlugin + " 0x10 )"));
  EXPECT_TRUE(SIMUL_Plugins().empty());
  // rfind with position 0 matches only at the start of the line, so this demands that no line
  // begins with "init": the plug-in must not have been initialised before the stray bracket was
  // noticed.
  for (const std::string& line : Printed()) EXPECT_NE(line.rfind("init", 0), 0u) << line;
}

TEST_F(SimPluginTest, PrintedTextsAreCutAndWarningsStopTheCore) {
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"p\""), "");
  ASSERT_EQ(Run("SIM long"), "");
  const std::string line = Printed().back();
  EXPECT_FALSE(line.empty());
  // Compares the line with as many x as it has characters, so the test demands pure, uncorrupted
  // text without fixing the length of the cut.
  EXPECT_EQ(line, std::string(line.size(), 'x'));

  // Marked as running by hand, so that there is a state for the warning to stop.
  SIMUL_RunState().running = true;
  SIMUL_RunState().runFlag = 1;
  ASSERT_EQ(Run("SIM warn"), "");
  EXPECT_EQ(MessageText(), "Warning: p warns");
  EXPECT_FALSE(SIMUL_RunState().running);
  EXPECT_EQ(SIMUL_RunState().runFlag, 0);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = SIMUL_FormatText(format, args);
  va_end(args);
  return s;
}

TEST(SimulFormat, TextsBeyondTheBufferAreCut) {
  EXPECT_EQ(Format("%d-%s", 7, "x"), "7-x");
  // Of the 10000 characters 4095 must remain and the other 5905 are dropped.
  const std::string big(10000, 'y');
  EXPECT_EQ(Format("%s", big.c_str()), std::string(4095, 'y'));
}

TEST_F(SimPluginTest, TerminalsReachTheFirstPluginOfTheirNumber) {
  EXPECT_EQ(SIMUL_NotifyPort(3, 'A'), -1);
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"one\""), "");
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"two\""), "");
  // 'A' is 65, the number in the printed line, and the plug-in's answer 'B' comes back to the
  // caller. -1 means that no plug-in took the terminal number.
  EXPECT_EQ(SIMUL_NotifyPort(3, 'A'), 'B');
  EXPECT_TRUE(PrintedLine("terminal one 65"));
  EXPECT_FALSE(PrintedLine("terminal two 65"));
  EXPECT_EQ(SIMUL_NotifyPort(4, 'A'), -1);
  ASSERT_EQ(Run("SIM.UNLOAD"), "");
  EXPECT_EQ(SIMUL_NotifyPort(3, 'A'), -1);
}

TEST_F(SimPluginTest, ServicesRefusedDuringTheInitialisation) {
  CoreTempDir dir;
  // The plug-in gets this path as its second string. The 11 at the end of its report is the file
  // position: the ten characters of "first line" and the newline.
  const std::string file = dir / "probe.txt";
  SIMUL_RunState().running = true;
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"probe\" \"" + file + "\""), "");
  // Memory and ports are refused, and so is an unknown seek origin; the
  // file is open at its end after the line.
  EXPECT_TRUE(PrintedLine("probe -1 -1 -1 -1 11")) << (Printed().empty() ? "" : Printed().back());
  EXPECT_FALSE(SIMUL_RunState().running);  // every refusal stopped the core
  bool memoryText = false;
  for (const std::string& line : Printed()) memoryText |= line.find("SIMUL_SetMemory called from SIMUL_Init") != std::string::npos;
  EXPECT_TRUE(memoryText);
  // The unload closes the file.
  ASSERT_EQ(Run("SIM.UNLOAD"), "");
  std::ifstream in(file);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "first line");
}

TEST_F(SimPluginTest, APluginTimerRunsWhileTheCoreRuns) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  // loop: addi r2, r2, 1 ; br loop
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x003FFE06"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"t\""), "");
  // Taken before the timer is set, as the expected expiries are counted from here.
  const std::int64_t start = SIMUL_Now();
  ASSERT_EQ(Run("SIM tick 25."), "");
  EMU_StartTarget(0);
  for (int i = 0; i < 5; ++i) EMU_PollStatus(0);
  ASSERT_EQ(Run("Break"), "");
  ASSERT_EQ(Run("SIM ticks"), "");
  unsigned ticks = 0;
  unsigned long long last = 0;
  unsigned long long now = 0;
  ASSERT_EQ(std::sscanf(Printed().back().c_str(), "ticks %u last %llu now %llu", &ticks, &last, &now), 3)
      << Printed().back();
  // At 10 MHz a period of 25 cycles is 2.5 us: every period the time
  // passed ran once, the last at its own expiry.
  const long long period = 25 * 100000;
  EXPECT_GT(ticks, 10u);
  // The - 1 leaves out an expiry that falls exactly on the current time. With a period of 2500000
  // ps, 2500000 ps passed give 0 ticks and 2500001 ps give 1.
  EXPECT_EQ(static_cast<long long>(ticks), (static_cast<long long>(now) - start - 1) / period);
  EXPECT_EQ(static_cast<long long>(last), start + static_cast<long long>(ticks) * period);
}

TEST_F(SimPluginTest, PortChangesReachTheWatchersInRegistrationOrder) {
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"port\" 0."), "");
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"port\" 1."), "");
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"port\" 9."), "");
  SimulApiTable& t = SIMUL_ApiTable();
  struct Case {
    int port;
    int width;
    std::uint32_t value;
    int result;
    std::vector<std::string> printed;
  };
  // The cases build on the port levels left by the ones before. Writing 3 to ports 0 and 1 raises
  // only port 1; writing 0 to port 1 lowers it again, and the port 0 watcher, outside the written
  // range, doesn't end the walk. Writing 2 then changes both. The -5 for port 9 shows that a
  // watcher's result can reach the caller.
  const Case cases[] = {
      {0, 1, 1, 1, {"port 0 new=1 old=0"}},
      {0, 1, 1, 1, {}},  // unchanged: nobody is called
      // Only port 1 changes, but the first watcher in the list (port 0)
      // saw no change: the walk ends there.
      {0, 2, 3, 1, {}},
      {1, 1, 0, 1, {"port 1 new=0 old=1"}},
      {0, 2, 2, 1, {"port 0 new=0 old=1", "port 1 new=1 old=0"}},
      {9, 1, 1, -5, {"port 9 new=1 old=0"}},
      {10, 4, 0xF, 1, {}},  // watched by nobody
  };
  for (const Case& c : cases) {
    const std::size_t before = AREA_LineCount(0);
    EXPECT_EQ(t.SIMUL_SetPort(&t, c.port, c.width, &c.value), c.result) << c.port;
    std::vector<std::string> printed;
    for (std::size_t i = before; i < AREA_LineCount(0); ++i) printed.push_back(AREA_LineText(0, i));
    EXPECT_EQ(printed, c.printed) << c.port << " " << c.value;
  }
  // The last write to ports 0 and 1 was 2, and the later writes to ports 9 and 10 must not have
  // disturbed it.
  std::uint32_t bits = 0;
  EXPECT_EQ(t.SIMUL_GetPort(&t, 0, 2, &bits), 1);
  EXPECT_EQ(bits, 2u);
}

TEST_F(SimPluginTest, AreaChoosesWhereThePluginsPrint) {
  const int area = AREA_Create(80, 10);
  const std::string name = AREA_Name(area);
  ASSERT_EQ(Run("SIM.LOAD " + kPlugin + " \"p\""), "");
  ASSERT_EQ(Run("SIM.AREA " + name), "");
  const std::size_t before = AREA_LineCount(area);
  ASSERT_EQ(Run("SIM hi"), "");
  // Asserted rather than expected, because the next check reads the line at this index.
  ASSERT_EQ(AREA_LineCount(area), before + 1);
  EXPECT_EQ(AREA_LineText(area, before), "command p hi");
  EXPECT_FALSE(PrintedLine("command p hi"));
  EXPECT_EQ(Run("SIM.AREA NOAREA"), "##com_invarea");
  // Without a name, and after the SIM reset, area 0 again.
  ASSERT_EQ(Run("SIM.AREA"), "");
  EXPECT_EQ(SIMUL_PrintArea(), 0);
  // Chosen again so that the reset has a selection to undo.
  ASSERT_EQ(Run("SIM.AREA " + name), "");
  ASSERT_EQ(Run("SIM.RESet"), "");
  EXPECT_EQ(SIMUL_PrintArea(), 0);
}

TEST_F(SimPluginTest, InterruptDrivesTheCorePins) {
  struct Case {
    const char* line;
    std::uint32_t inputs;  // bit 0 reset, bit n + 1 request n
  };
  // Inputs carry over from case to case: request 3 sets bit 4, request 0 with the level 5 adds bit
  // 1, making 0x12. Leaving out the level clears request 3 alone, and leaving out both clears
  // everything.
  const Case cases[] = {
      {"SIM.INTerrupt 3 1", 1u << 4},
      {"SIM.INTerrupt 0 5", (1u << 4) | (1u << 1)},
      {"SIM.INTerrupt 3", 1u << 1},
      {"SIM.INTerrupt", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.line), "") << c.line;
    EXPECT_EQ(SIMUL_RunState().interruptInputs, c.inputs) << c.line;
  }
}

TEST_F(SimPluginTest, SystemUpFillsTheHeaderWords) {
  const SimulApiTable& t = SIMUL_ApiTable();
  ASSERT_EQ(Run("SYStem.Up"), "");
  EXPECT_EQ(std::vector<std::uint32_t>(t.header, t.header + 8), (std::vector<std::uint32_t>{0, 4, 4, 0, 1, 0, 0, 0}));
}

TEST(SimulApiTable, ServicesSitAtTheirSlots) {
  // Slot n is the n-th pointer after the eight header words.
  const auto slot = [](std::size_t offset) { return (offset - 8 * sizeof(std::uint32_t)) / sizeof(void (*)()); };
  EXPECT_EQ(offsetof(SimulApiTable, SIMUL_Printf), 8 * sizeof(std::uint32_t));
  EXPECT_EQ(slot(offsetof(SimulApiTable, SIMUL_ReadMemory)), 20u);
  EXPECT_EQ(slot(offsetof(SimulApiTable, SIMUL_GetPort)), 27u);
  EXPECT_EQ(slot(offsetof(SimulApiTable, SIMUL_GetPortWide)), 28u);
  EXPECT_EQ(slot(offsetof(SimulApiTable, SIMUL_SetPort)), 29u);
  EXPECT_EQ(slot(offsetof(SimulApiTable, SIMUL_SetPortWide)), 30u);
  EXPECT_EQ(slot(offsetof(SimulApiTable, SIMUL_RegisterBreakCallback)), 47u);
  // The exact size also rules out padding and further members behind slot 47.
  EXPECT_EQ(sizeof(SimulApiTable), 8 * sizeof(std::uint32_t) + 48 * sizeof(void (*)()));
  // Every slot is filled.
  const SimulApiTable& t = SIMUL_ApiTable();
  const auto* slots = reinterpret_cast<const unsigned char*>(&t) + offsetof(SimulApiTable, SIMUL_Printf);
  // The slots have different function types, so each pointer is copied bytewise into a generic
  // one, which is only compared with null and never called.
  for (std::size_t n = 0; n < 48; ++n) {
    void (*fn)() = nullptr;
    std::memcpy(&fn, slots + n * sizeof fn, sizeof fn);
    EXPECT_NE(fn, nullptr) << "slot " << n;
  }
}

}  // namespace

namespace {

// Outside the simulator the SIM commands stay locked.
class SimCommandsOffTest : public CoreTest {};

TEST_F(SimCommandsOffTest, TheGroupIsLockedWithoutTheSimulator) {
  StartDebugger();
  for (const char* line : {"SIM.List", "SIM.RESet", "SIM.LOAD x.so"}) {
    // Cleared for each line, so the lock message has to come from this command and not from the
    // previous one.
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Debugger());
    EXPECT_EQ(CBF_Execute(line), 0) << line;
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), "##cbf_lockcomm") << line;
  }
  EXPECT_TRUE(SIMUL_Plugins().empty());
}

}  // namespace
