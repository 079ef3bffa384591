// The SYStem command group, its settings record and messages, mode changes,
// CONFIG, CPU selection and Intel HEX images, VCO, the run-time counter and
// the monitor events, against the recording back-end of the run fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "drivers/drvtorvix.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "emu/emucpu.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/emupoll.h"
#include "emu/emusystem.h"
#include "emu/emuvco.h"
#include "tests/support/ihex_text.h"
#include "tests/support/run_fixture.h"
#include "trace/methods/anahw.h"

namespace {

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The buffer starts zeroed and the string ends at its first zero. Blanks at the end are dropped,
// so that tests see the text alone.
std::string MessageText() {
  char text[300] = {};
  WIN_CopyMessageText(text, sizeof text);
  std::string t(text);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Runs the commands against the recording `target_` of the base fixture. A test that needs another
// back-end calls Use with its mode flags; Store gives back the settings script of one component,
// which shows how a setting would be written.
class SystemTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    EMU_SetupCpu();
  }
  // Selects the back-end of the mode flags with the recording target in
  // every place the flags may lead to.
  void Use(std::uint32_t flags) {
    // Both back-ends are registered before the selection, so that the recording target is in place
    // whichever of them the flags lead to. The CPU setup is repeated afterwards, because SetUp did
    // it for the entry selected before.
    EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, &RunTarget::Execute);
    EMU_RegisterBackEnd(EmuBackEnd::NoController, &RunTarget::Execute);
    EMU_SelectMessageEntry(flags);
    EMU_SetupCpu();
  }
  void TearDown() override {
    // A null entry takes the recording target out again, so the registration does not reach into
    // the next test.
    EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
    EMU_RegisterBackEnd(EmuBackEnd::NoController, nullptr);
    RunTest::TearDown();
  }
  std::string Store(const std::string& component) {
    const std::string path = dir_ / "store.cmm";
    EXPECT_EQ(Run("STOre " + path + " " + component + " ND"), "");
    std::ostringstream all;
    for (const std::string& l : FileLines(path)) all << l << "\n";
    return all.str();
  }
};

// ---- Settings commands ----------------------------------------------------------------------------------

TEST_F(SystemTest, JtagClockIsCheckedAgainstItsRange) {
  struct Case {
    const char* line;
    const char* key;
    std::uint32_t clock;
  };
  // The rows depend on one another: a refused or missing value leaves the clock of the row before,
  // so 999. leaves the initial 1000000 and 100000001. leaves 1000. JC and BC are further names of
  // the same setting, and a point behind a number marks it as decimal.
  for (const Case& c : {Case{"SYStem.JtagClock 999.", "##cbf_valtoosmall", 1000000},
                        Case{"SYStem.JtagClock 1000.", "", 1000},
                        Case{"SYStem.JtagClock", "", 1000},
                        Case{"SYStem.JtagClock 100000001.", "##cbf_valtoolarge", 1000},
                        Case{"SYS.JC 100000000.", "", 100000000},
                        Case{"SYS.BC 5MHz", "", 5000000}}) {
    EXPECT_EQ(Run(c.line), c.key) << c.line;
    EXPECT_EQ(EMU_SystemConfig().jtagClock, c.clock) << c.line;
  }
  // slowJtag follows the clock: it is off at the 5 MHz of the last row and on at 500000.
  EXPECT_TRUE(EMU_SystemConfig().slowJtag == false);
  ASSERT_EQ(Run("SYS.JC 500000."), "");
  EXPECT_TRUE(EMU_SystemConfig().slowJtag);
}

TEST_F(SystemTest, DefaultStoreMatchesTheGoldenText) {
  const std::string expected =
      " B::\n"
      " \n"
      " SYSTEM.RESET\n"
      " SYSTEM.CPU NiosII\n"
      " SYSTEM.CPUACCESS DENIED\n"
      " SYSTEM.JTAGCLOCK 1000000.\n"
      " SYSTEM.OPTION IMASKASM OFF\n"
      " SYSTEM.OPTION IMASKHLL OFF\n"
      " SYSTEM.OPTION FSS OFF\n"
      " SYSTEM.OPTION BTM ON\n"
      " SYSTEM.OPTION DTM OFF\n"
      " SYSTEM.OPTION SYNC ALL\n"
      " SYSTEM.OPTION TOFF OFF\n"
      " SYSTEM.OPTION DBGALL OFF\n"
      " SYSTEM.OPTION CFGCLK 10000000.\n"
      " SYSTEM.MODE DOWN\n"
      " \n"
      " ENDDO\n";
  // Going down first makes the stored mode DOWN, whatever state the fixture left the system in.
  EMU_SystemDown();
  EXPECT_EQ(Store("SYStem"), expected);
}

TEST_F(SystemTest, StoreWritesChangedSettingsBack) {
  ASSERT_EQ(Run("SYS.O CFGCLK 3000000."), "");
  // The option is kept as a step, not as a frequency: 3000000 becomes step 2, which is written as
  // 2500000. Reading that back gives step 2 again, so storing and running a script repeatedly does
  // not shift the value.
  EXPECT_EQ(EMU_SystemConfig().cfgClk, 2);
  ASSERT_EQ(Run("SYS.O DTM ReadWrite"), "");
  ASSERT_EQ(Run("SYS.CONFIG IRPRE 5."), "");
  ASSERT_EQ(Run("SYS.CONFIG INR 3"), "");
  const std::string text = Store("SYStem");
  // The MULTICORE lines are CONFIG settings under another name of the group. TAPSTATE appears
  // although it was not set here, and the instance number is written in hexadecimal while the
  // chain count is decimal with a point.
  for (const char* line : {" SYSTEM.OPTION CFGCLK 2500000.\n", " SYSTEM.OPTION DTM READWRITE\n",
                           " SYSTEM.MULTICORE IRPRE 5.\n", " SYSTEM.MULTICORE TAPSTATE 7.\n", " SYSTEM.MC.INR 0x3\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The written script sets the same again.
  EMU_ResetSystemSettings();
  // IRPRE back at 0 shows that the 5 checked below comes from the script and not from the command
  // above.
  EXPECT_EQ(EMU_SystemConfig().irPre, 0);
  for (std::string line : FileLines(dir_ / "store.cmm")) {
    // A line of blanks has no first non-blank character, so npos is replaced by the full length
    // and the line becomes empty; the next step then skips it.
    line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
    // The device prefix and ENDDO only frame the script; they are left out because each command is
    // run on its own.
    if (line.empty() || line == "B::" || line == "ENDDO") continue;
    ASSERT_EQ(Run(line), "") << line;
  }
  EXPECT_EQ(EMU_SystemConfig().irPre, 5);
  EXPECT_EQ(EMU_SystemConfig().cfgClk, 2);
  EXPECT_EQ(EMU_SystemConfig().dtm, 7);
  EXPECT_EQ(EMU_SystemConfig().instanceNr, 3);
}

TEST_F(SystemTest, LockOnAnswersEveryMessageWith123) {
  Use(kEmuModeFirstController);
  ASSERT_EQ(Run("SYStem.LOCK ON"), "");
  ASSERT_EQ(target_.Sent(17).size(), 0u);  // the first-controller messages go to the memory image
  EXPECT_TRUE(EMU_System().systemLock);
  // The answer 123 must not depend on the message code, so several codes are tried, each in a new
  // message.
  for (std::uint8_t code : {2, 10, 11, 44}) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(code);
    EXPECT_EQ(EMU_ExecuteMessage(m, EMU_LengthWord(16, 160), 16), 123) << int(code);
  }
  ASSERT_EQ(Run("SYStem.LOCK OFF"), "");
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(10);
  EXPECT_NE(EMU_ExecuteMessage(m, EMU_LengthWord(16, 160), 16), 123);
}

TEST_F(SystemTest, LockSendsMessage17OnlyWhenItChanges) {
  ASSERT_EQ(Run("SYS.LOCK ON"), "");
  ASSERT_EQ(Run("SYS.LOCK ON"), "");
  ASSERT_EQ(Run("SYS.LOCK OFF"), "");
  const auto sent = target_.Sent(17);
  // Three commands give two messages, since the second ON changes nothing. The sub code carries
  // the new state, first 1 and then 0.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].sub, 1);
  EXPECT_EQ(sent[1].sub, 0);
  // Every mode change clears the lock.
  ASSERT_EQ(Run("SYS.LOCK ON"), "");
  EMU_ChangeSystemMode(kSysUp);
  EXPECT_FALSE(EMU_System().systemLock);
}

TEST_F(SystemTest, OptionsAndAccessModes) {
  ASSERT_EQ(Run("SYS.O IMASKASM ON"), "");
  EXPECT_EQ(Value("SYSTEM.IMASKASM()"), 1u);
  EXPECT_EQ(Run("SYS.O TPE OFF"), "##cbf_lockcomm");  // until the settings reply unlocks it
  EXPECT_EQ(Run("SYS.O EXCADDR 0x100"), "##cbf_invcomm");  // simulator only
  EXPECT_EQ(Run("SYS.MemAccess CPU"), "##cbf_invcomm");
  ASSERT_EQ(Run("SYS.CpuAccess Enable"), "");
  EXPECT_TRUE(EMU_SystemConfig().stopAllowed);
  EXPECT_EQ(Value("SYSTEM.ACCESS.DENIED()"), 0u);
  ASSERT_EQ(Run("SYS.CpuAccess Denied"), "");
  EXPECT_EQ(Value("SYSTEM.ACCESS.DENIED()"), 1u);
  ASSERT_EQ(Run("SYS.O E Big"), "");
  EXPECT_EQ(EMU_IsLittleEndian(), 0);
  ASSERT_EQ(Run("SYS.O Endianess Little"), "");
  EXPECT_EQ(EMU_IsLittleEndian(), 1);

  // From here on the simulator is selected, and MemAccess CPU and EXCADDR, both refused above, are
  // accepted.
  Use(kEmuModeSimulator);
  ASSERT_EQ(Run("SYS.MemAccess CPU"), "");
  ASSERT_EQ(Run("SYS.O EXCADDR"), "");
  EXPECT_EQ(EMU_SystemConfig().excAddr, 0x20u);
  ASSERT_EQ(Run("SYS.O SIMMMU 0x1234"), "");
  // The value is not kept as given: from 0x1234, bit 12 is gone and bit 31 is set.
  EXPECT_EQ(EMU_SystemConfig().simMmu, 0x80000234u);
}

TEST_F(SystemTest, ModesTheBackEndCannotServeAreLocked) {
  for (const char* mode : {"NoDebug", "Go", "Attach", "StandBy"})
    EXPECT_EQ(Run(std::string("SYS.Mode ") + mode), "##cbf_lockcomm") << mode;
  Use(kEmuModeGdb);
  EXPECT_EQ(Run("SYS.Mode Go"), "##cbf_lockcomm");
  EXPECT_EQ(Run("SYS.Mode Attach"), "");
  EXPECT_EQ(EMU_System().systemState, kSysUp);
  EXPECT_EQ(Value("SYSTEM.MODE()"), static_cast<std::uint64_t>(kSysUp));
  EXPECT_EQ(Value("SYSTEM.UP()"), 1u);
}

TEST_F(SystemTest, UpAndDownOnTheGdbBackEndConnectAndDisconnect) {
  Use(kEmuModeGdb);
  ASSERT_EQ(Run("SYS.PORT tcp:127.0.0.1:1234"), "");
  EMU_SystemDown();
  // The record is cleared after going down, so only the messages of Up are counted.
  target_.sent.clear();
  ASSERT_EQ(Run("SYStem.Up"), "");
  auto modes = target_.Sent(1);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].sub, 4);  // connect
  EXPECT_EQ(EMU_System().systemState, kSysUp);
  target_.sent.clear();
  ASSERT_EQ(Run("SYStem.Down"), "");
  modes = target_.Sent(1);
  // Down may send more than one message 1; the last of them has to be the disconnect.
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.back().sub, 0);  // disconnect
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  EXPECT_EQ(Value("SYSTEM.UP()"), 0u);
}

TEST_F(SystemTest, AFailingConnectLeavesTheSystemDown) {
  Use(kEmuModeGdb);
  EMU_SystemDown();
  // The recording target now answers message 1 with status 40, which makes the connect fail. The
  // result of Run is not checked, because this test is about the state that remains.
  target_.status[1] = 40;
  Run("SYS.Up");
  EXPECT_EQ(EMU_System().systemState, kSysDown);
}

TEST_F(SystemTest, StandByWhileUpOnlyChangesTheMode) {
  Use(0x2);
  EMU_System().systemState = kSysUp;
  target_.sent.clear();
  ASSERT_EQ(Run("SYS.Mode StandBy"), "");
  EXPECT_EQ(EMU_System().systemState, kSysUpFromStandBy);
  EXPECT_TRUE(target_.sent.empty());
}

TEST_F(SystemTest, UpFromStandByBringsTheSystemUpAndIsStoredAsSuch) {
  Use(kEmuModeGdb);
  EMU_SystemDown();
  target_.sent.clear();
  ASSERT_EQ(Run("SYStem.Mode UP(StandBy)"), "");
  EXPECT_EQ(EMU_System().systemState, kSysUpFromStandBy);
  EXPECT_TRUE(EMU_SystemConfig().standBy);
  auto modes = target_.Sent(1);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].sub, 4);  // connected as for Up
  EXPECT_EQ(Value("SYSTEM.MODE()"), static_cast<std::uint64_t>(kSysUpFromStandBy));
  // The script must name UP(StandBy) and not plain UP, or running it would bring back a different
  // mode.
  EXPECT_NE(Store("SYStem").find(" SYSTEM.MODE UP(StandBy)\n"), std::string::npos);
  // Already up: only the mode changes.
  ASSERT_EQ(Run("SYS.Mode Up"), "");
  target_.sent.clear();
  ASSERT_EQ(Run("SYS.M UP(StandBy)"), "");
  EXPECT_EQ(EMU_System().systemState, kSysUpFromStandBy);
  EXPECT_TRUE(target_.Sent(1).empty());
  // A connection that fails leaves the system down, not in StandBy.
  EMU_SystemDown();
  target_.status[1] = 40;
  Run("SYS.M UP(StandBy)");
  EXPECT_EQ(EMU_System().systemState, kSysDown);
}

// Sends one line of the module-bus driver's configuration section; the
// refusal text, empty when the line was taken.
std::string TorvixSetting(const char* line) {
  // Four bytes more than the text: two for the length, one for the opcode and one for the closing
  // zero. The length field counts opcode, text and zero but not itself, hence strlen + 2.
  std::vector<std::uint8_t> request(std::strlen(line) + 4);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(std::strlen(line) + 2));
  request[2] = kDrvOpConfig;
  std::memcpy(request.data() + 3, line, std::strlen(line) + 1);
  std::vector<std::uint8_t> reply(256);
  std::uint32_t state = 0;
  DRV_TorvixDriver(request, reply, state);
  const std::size_t n = DrvReplyLength(reply);
  // Two bytes precede the text in the reply, so a reply of two bytes or fewer carries no refusal.
  return n > 2 ? std::string(reinterpret_cast<const char*>(DrvReplyData(reply)) + 2) : std::string();
}

TEST_F(SystemTest, UseMaskAndCoreCountComeFromTheModuleBusConfiguration) {
  // Without the settings every position is used and no core count is set.
  EXPECT_EQ(Value("SYSTEM.USEMASK()"), 0xFFFFFFFFu);
  EXPECT_EQ(Value("SYSTEM.USECORE()"), 0u);
  std::uint8_t record[kSettingsRecordSize];
  // Building the record brings the flags checked after it up to date, which is why it is called
  // again before each such check. The bytes themselves are not looked at here.
  EMU_BuildSettingsRecord(record);
  EXPECT_FALSE(EMU_SystemConfig().multiInstance);

  EXPECT_EQ(TorvixSetting("USE=1101"), "");
  EXPECT_EQ(TorvixSetting("core=2"), "");
  // "1101" sets bits 0, 1 and 3, so the mask is 1 + 2 + 8 = 0xB.
  EXPECT_EQ(Value("SYSTEM.USEMASK()"), 0xBu);  // digit i is bit i
  EXPECT_EQ(Value("SYSTEM.USECORE()"), 2u);
  // A configured core count: several instances, this core a slave on chip 2.
  EMU_ResetSystemSettings();
  EXPECT_EQ(EMU_SystemConfig().slave, 1);
  EXPECT_EQ(EMU_SystemConfig().chipNumber, 2u);
  EMU_BuildSettingsRecord(record);
  EXPECT_TRUE(EMU_SystemConfig().multiInstance);
  EXPECT_FALSE(EMU_SystemConfig().sharedPort);
  // Having several instances does not by itself mean a shared port; here it takes TriState as
  // well.
  ASSERT_EQ(Run("SYS.CONFIG TriState ON"), "");
  EMU_BuildSettingsRecord(record);
  EXPECT_TRUE(EMU_SystemConfig().sharedPort);

  struct Case {
    const char* line;
    bool refused;
  };
  for (const Case& c : {Case{"USE=12", true}, Case{"USE=", true}, Case{"CORE=x", true}, Case{"CORE=1000", true},
                        Case{"OTHER=1", true}})
    EXPECT_EQ(!TorvixSetting(c.line).empty(), c.refused) << c.line;
  EXPECT_EQ(Value("SYSTEM.USEMASK()"), 0xBu);
  EXPECT_EQ(Value("SYSTEM.USECORE()"), 2u);
}

TEST_F(SystemTest, NtimesccSwitchesTheTimeOutsOffAndLengthensTheLink) {
  ASSERT_TRUE(EMU_MessageTimeoutEnabled());
  EXPECT_EQ(DRV_LinkTimeouts().timeoutMs, kLinkDefaultTimeoutMs);
  ASSERT_EQ(Run("NTIMESCC"), "");
  EXPECT_FALSE(EMU_MessageTimeoutEnabled());
  // The link time-out is long but still finite: 1000000 ms are a thousand seconds.
  EXPECT_EQ(DRV_LinkTimeouts().timeoutMs, 1000000u);
  EXPECT_EQ(DRV_LinkTimeouts().retries, 4);
}

TEST_F(SystemTest, WaitingForTargetResetEndsAfterThirtySeconds) {
  Use(kEmuModeNoController);
  EMU_SystemDown();
  // Status 47 as the answer to message 1 keeps the mode change waiting and asking again. The time
  // is taken from the fake clock, so the thirty seconds cost no real waiting; the upper bound
  // leaves up to two seconds for the last steps.
  target_.status[1] = 47;
  const std::uint64_t before = FakeClock::NowUs();
  EMU_ChangeSystemMode(kSysUp);
  const std::uint64_t waited = FakeClock::NowUs() - before;
  EXPECT_GE(waited, 30000000u);
  EXPECT_LT(waited, 32000000u);
  EXPECT_GT(target_.Sent(1).size(), 10u);
}

TEST_F(SystemTest, SettingsRecordCarriesTheSettings) {
  ASSERT_EQ(Run("SYS.JC 2000000."), "");
  ASSERT_EQ(Run("SYS.CONFIG IRPRE 3."), "");
  ASSERT_EQ(Run("SYS.CONFIG TAPState 12."), "");
  // Selecting a CPU resets the settings, so the clock given above is lost and the record shows
  // 1000000. The same commands are repeated below, after the selection, which is the order in
  // which they last.
  ASSERT_EQ(Run("SYS.CPU NiosIIF"), "");
  std::uint8_t r[kSettingsRecordSize];
  ASSERT_EQ(EMU_BuildSettingsRecord(r), 48);
  EXPECT_EQ(LoadU16LE(r), 3);
  EXPECT_EQ(r[2], kMemAccessDenied);
  EXPECT_EQ(LoadU32LE(r + 8), 1000000u);  // the CPU selection reset the settings
  ASSERT_EQ(Run("SYS.JC 2000000."), "");
  ASSERT_EQ(Run("SYS.CONFIG IRPRE 3."), "");
  ASSERT_EQ(Run("SYS.CONFIG TAPState 12."), "");
  EMU_BuildSettingsRecord(r);
  EXPECT_EQ(LoadU32LE(r + 8), 2000000u);
  EXPECT_EQ(r[13], 3);
  EXPECT_EQ(LoadU32LE(r + 20), 3u);
  EXPECT_EQ(r[37], 12);
  EXPECT_EQ(static_cast<std::int32_t>(LoadU32LE(r + 44)), -1);
  // The reply: clock, byte order, trace port lock.
  std::uint8_t reply[16] = {};
  StoreU32LE(reply + 8, 4000000);
  reply[12] = 1;
  // Byte 15 decides on the TPE option: 0 opens it, and 240 below locks it again.
  reply[15] = 0;
  // The reply takes precedence over the command: 2000000 was asked for, and 4000000 is what the
  // settings hold afterwards.
  EMU_TakeSettingsReply(reply, sizeof reply);
  EXPECT_EQ(EMU_SystemConfig().jtagClock, 4000000u);
  EXPECT_EQ(Run("SYS.O TPE ON"), "");
  reply[15] = 240;
  EMU_TakeSettingsReply(reply, sizeof reply);
  EXPECT_EQ(Run("SYS.O TPE OFF"), "##cbf_lockcomm");
}

TEST_F(SystemTest, ConfigValuesAreRangeChecked) {
  // In radix 16 the points matter: "255." is 255 and "16." is 16, whereas "16" would be 22.
  CBF_SetRadixMode(16);
  struct Case {
    const char* line;
    const char* key;
  };
  for (const Case& c : {Case{"SYS.CONFIG TAPState 16.", "##cbf_valtoolarge"}, Case{"SYS.CONFIG TCKLevel 2", "##cbf_valtoolarge"},
                        Case{"SYS.CONFIG CORE 0", "##cbf_valtoosmall"}, Case{"SYS.CONFIG CORE 255.", "##cbf_valtoolarge"},
                        Case{"SYS.CONFIG ETBIRPRE 1", "##cbf_invcomm"}, Case{"SYS.CONFIG ListCORE", "##cbf_lockcomm"}})
    EXPECT_EQ(Run(c.line), c.key) << c.line;
  ASSERT_EQ(Run("SYS.CONFIG CORE 3"), "");
  EXPECT_EQ(EMU_SystemConfig().coreNumber, 3u);
  EXPECT_EQ(EMU_SystemConfig().chipNumber, 1u);
}

TEST_F(SystemTest, ChainCountsWithoutPointWarnInTheHexRadix) {
  CBF_SetRadixMode(16);
  struct Case {
    const char* line;
    std::int32_t value;
    bool warned;
  };
  // In this radix "10" reads as 16, which may not be what was meant, so it is taken with a
  // warning. 9 is the same in both radixes, and a point or 0x leaves no doubt.
  for (const Case& c : {Case{"SYS.CONFIG IRPRE 10", 16, true}, Case{"SYS.CONFIG IRPRE 9", 9, false},
                        Case{"SYS.CONFIG IRPRE 10.", 10, false}, Case{"SYS.MC IRPOST 0x20", 0x20, false}}) {
    ASSERT_EQ(Run(c.line), "") << c.line;
    const std::int32_t value = std::string(c.line).find("IRPOST") != std::string::npos ? EMU_SystemConfig().irPost
                                                                                       : EMU_SystemConfig().irPre;
    EXPECT_EQ(value, c.value) << c.line;
    // The command succeeds with or without the warning, so only the message text can tell the two
    // apart.
    EXPECT_EQ(MessageText().find("hexadecimal") != std::string::npos, c.warned) << c.line;
  }
}

// ---- CPU selection and images ----------------------------------------------------------------------------

TEST_F(SystemTest, CpuSelectionAndItsFunctions) {
  ASSERT_EQ(Run("SYS.CPU NiosIIE"), "");
  EXPECT_EQ(Text("CPU()"), "NiosIIE");
  EXPECT_EQ(Text("STATE.PROCESSOR()"), "NiosIIE");
  EXPECT_EQ(EMU_GetCpuName(), "nios");
  struct Case {
    const char* cpu;
    const char* patterns;
    bool match;
  };
  // The comma belongs to the pattern list, so the list is quoted to reach CPUIS as a single
  // argument. "*" also matches nothing, which lets NiosII fit NiosII*, whereas "?" needs one
  // character more.
  for (const Case& c : {Case{"NiosII", "NiosII*", true}, Case{"NiosIIF", "NiosII*", true},
                        Case{"NiosIIE", "\"NiosIIE,NiosIIF\"", true}, Case{"NiosIIF", "\"NiosIIE,NiosIIF\"", true},
                        Case{"NiosIIS", "\"NiosIIE,NiosIIF\"", false}, Case{"NiosII", "NiosII?", false}}) {
    ASSERT_EQ(Run(std::string("SYS.CPU ") + c.cpu), "");
    EXPECT_EQ(Value(std::string("CPUIS(") + c.patterns + ")"), c.match ? 1u : 0u) << c.cpu << " " << c.patterns;
  }
  EXPECT_EQ(EMU_CpuList(), "NiosII,NiosIIE,NiosIIS,NiosIIF");
  EXPECT_EQ(Run("SYS.CPU NiosIII"), "##cbf_invcomm");
}

TEST_F(SystemTest, SystemResetGoesBackToNiosIIButGlobalResetKeepsTheCpu) {
  ASSERT_EQ(Run("SYS.CPU NiosIIS"), "");
  ASSERT_EQ(Run("RESet"), "");
  EXPECT_EQ(Text("CPU()"), "NiosIIS");
  ASSERT_EQ(Run("SYS.RESet"), "");
  EXPECT_EQ(Text("CPU()"), "NiosII");
}

TEST_F(SystemTest, NextCpuWalksTheTableAndReportsTheEnd) {
  // The walk starts at the first entry of the table and not behind the CPU in use: the first call
  // gives NiosII.
  for (const char* cpu : {"NiosII", "NiosIIE", "NiosIIS", "NiosIIF"}) {
    ASSERT_EQ(Run("SYS.NEXTCPU"), "");
    EXPECT_EQ(Text("CPU()"), cpu);
    EXPECT_EQ(ZEV_FoundFlag(), 1);
  }
  ASSERT_EQ(Run("SYS.NEXTCPU"), "");
  // Behind the last entry the CPU stays as it is, and only the found flag tells a script that the
  // walk is over.
  EXPECT_EQ(Text("CPU()"), "NiosIIF");
  EXPECT_EQ(ZEV_FoundFlag(), 0);
}

// Returns the image buffer even when the parser refuses the text, so a caller that cares has to
// pass `refusal`, which is empty on success. The default capacity of 0x20000 leaves room for the
// record at 0x10000.
std::vector<std::uint8_t> Hex(const std::string& text, std::string* refusal = nullptr, std::size_t capacity = 0x20000) {
  std::vector<std::uint8_t> image;
  const std::string r = EMU_ParseIntelHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), capacity, image);
  if (refusal) *refusal = r;
  return image;
}

TEST_F(SystemTest, IntelHexImages) {
  std::string refusal;
  // Four bytes at 0x0010, then type 4 moves the base to 0x10000.
  auto image = Hex(":0400100001020304E2\r\n:020000040001F9\n:02000000AABB99\n:00000001FF\n", &refusal);
  EXPECT_EQ(refusal, "");
  // The size is the highest address written plus one, 0x10000 + 2; the gap between the two records
  // is part of the image.
  ASSERT_EQ(image.size(), 0x10002u);
  EXPECT_EQ(image[0x10], 1);
  EXPECT_EQ(image[0x13], 4);
  EXPECT_EQ(image[0x10000], 0xAA);
  EXPECT_EQ(image[0x10001], 0xBB);
  // Comment lines and the end character.
  image = Hex(" comment\n$ also\n:0100000055AA\n\x1A:garbage", &refusal);
  EXPECT_EQ(refusal, "");
  // The character 0x1A ends the file, so ":garbage" behind it is not parsed and causes no refusal.
  EXPECT_EQ(image, std::vector<std::uint8_t>{0x55});
  struct Case {
    const char* text;
    const char* refusal;
  };
  // 04 00 10 00 01 02 03 04 add up to 0x1E, so E2 completes 0x100 and E3 is one too many. The
  // first row differs from the sound record only in its lower-case digits, and the second ends
  // before its data is complete.
  for (const Case& c : {Case{":0400100001020304e2\n", "!!illegal file"}, Case{":04001000010203\n", "!!illegal file"},
                        Case{"X\n", "!!illegal file"}, Case{":0400100001020304E3\n", "!!wrong checksum"}}) {
    Hex(c.text, &refusal);
    EXPECT_EQ(refusal, c.refusal) << c.text;
  }
  // Data beyond the image buffer.
  Hex(":0400100001020304E2\n", &refusal, 0x12);
  EXPECT_EQ(refusal, "!!illegal file");
  // Empty data records, also into an image without room.
  for (std::size_t capacity : {std::size_t{0}, std::size_t{4}}) {
    // A data record with count 0 stores nothing, so it fits even where the capacity is 0.
    image = Hex(":0000000000\n:00000001FF\n", &refusal, capacity);
    EXPECT_EQ(refusal, "") << capacity;
    EXPECT_TRUE(image.empty()) << capacity;
  }
}

TEST_F(SystemTest, PloadSendsTheImageInBlocksEveryTime) {
  // 0x1800 bytes: two blocks and the closing empty one.
  std::string text;
  for (std::uint32_t a = 0; a < 0x1800; a += 16) {
    std::uint8_t rec[20] = {16, static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a), 0};
    std::uint32_t sum = 16 + (a >> 8) + (a & 0xFF);
    for (int i = 0; i < 16; ++i) {
      rec[4 + i] = static_cast<std::uint8_t>(a + i);
      sum += rec[4 + i];
    }
    char line[64];
    int n = std::snprintf(line, sizeof line, ":");
    for (int i = 0; i < 20; ++i) n += std::snprintf(line + n, sizeof line - n, "%02X", rec[i]);
    // The checksum brings the sum of all bytes to a multiple of 256. The outer mask matters when
    // the low byte of the sum is already 0: 0x100 - 0 has to be written as 00, not as 100.
    std::snprintf(line + n, sizeof line - n, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  const std::string path = dir_ / "image.hex";
  std::ofstream(path) << text;
  ASSERT_EQ(Run("SYS.PLOAD " + path), "");
  auto blocks = target_.Sent(12);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].w16, 0u);
  EXPECT_EQ(blocks[0].w24, 4096u);
  EXPECT_EQ(blocks[1].w16, 4096u);
  EXPECT_EQ(blocks[1].w24, 0x800u);
  EXPECT_EQ(blocks[2].w16, 0x1800u);
  EXPECT_EQ(blocks[2].w24, 0u);
  ASSERT_EQ(Run("SYS.PLOAD " + path), "");
  EXPECT_EQ(target_.Sent(12).size(), 6u);
  // After a mode change the image that was sent is not sent again.
  EXPECT_EQ(EMU_DownloadPendingImage(7), 7);
  EXPECT_EQ(target_.Sent(12).size(), 6u);
  // A file with one damaged record among sound ones loads nothing.
  std::ofstream(path) << ":0400100001020304E2\n:0400100001020304E3\n:0400200001020304D2\n";
  EXPECT_EQ(Run("SYS.PLOAD " + path), "!!wrong checksum");
  // The count is still 6, so the sound first record was not sent before the damaged second one was
  // found.
  EXPECT_EQ(target_.Sent(12).size(), 6u);
}

// ---- VCO ------------------------------------------------------------------------------------------------

TEST_F(SystemTest, AloadHandsTheImageToTheAnalyzerLoader) {
  // 0x1010 bytes: one full block, a short one and the end marker.
  std::string text;
  for (std::uint32_t a = 0; a < 0x1000; a += 16) text += ihextest::Row(a, static_cast<std::uint8_t>(a));
  text += ihextest::Row(0x1000, 0xA0);
  const std::string path = dir_ / "analyzer.hex";
  std::ofstream(path) << text;
  // Without an analyzer the checked image has nowhere to go.
  ASSERT_EQ(Run("SYS.ALOAD " + path), "");
  EXPECT_NE(Key(), "#met_hwerr");
  EXPECT_TRUE(target_.Sent(12).empty());
  // The image goes to the analyzer's units over their link channel, not
  // to the debug messages; without the module bus every block is refused
  // with a warning and the download goes on (the blocks themselves are
  // checked against the emulated analyzer in the trace tests).
  ANA_Hardware().present = true;
  ASSERT_EQ(Run("SYS.ALOAD " + path), "");
  EXPECT_EQ(Key(), "#met_hwerr");
  EXPECT_TRUE(target_.Sent(12).empty());
  // ALOAD leaves the interface image alone.
  EXPECT_TRUE(EMU_PendingImage().empty());
  // A damaged file loads nothing.
  std::ofstream(path) << ":0400100001020304e2\n";
  EXPECT_EQ(Run("SYS.ALOAD " + path), "!!illegal file");
  EXPECT_TRUE(target_.Sent(12).empty());
}

// A DETECT reply: a skipped pair, the tree marker 1, then device entries
// (type 1: five words, a word, two flags, the name) and the two words of
// types 2 and 3.
std::vector<std::uint8_t> DetectReply(int devices) {
  // The skipped pair takes eight bytes; the marker follows as a four-byte word, low byte first.
  std::vector<std::uint8_t> r = {0, 0, 0, 0, 0x55, 0, 0, 0, 1, 0, 0, 0};
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (int d = 0; d < devices; ++d) {
    const std::string name = "EP4CE22-" + std::to_string(d);
    r.push_back(1);
    // The length includes the type and length bytes themselves: 2, then 24 for six words, 2 flags,
    // and the name with its zero, which is 38 for "EP4CE22-0".
    r.push_back(static_cast<std::uint8_t>(2 + 24 + 2 + name.size() + 1));
    u32(0x020F30DDu + static_cast<std::uint32_t>(d));
    for (int w = 1; w < 6; ++w) u32(static_cast<std::uint32_t>(w));
    r.push_back(1);
    r.push_back(0);
    r.insert(r.end(), name.begin(), name.end());
    r.push_back(0);
  }
  r.insert(r.end(), {2, 6});
  u32(7);
  r.insert(r.end(), {3, 6});
  u32(9);
  r.push_back(0);
  return r;
}

TEST_F(SystemTest, DetectKeepsTheDevicesOfTheReplyTree) {
  Use(0x20);  // the second controller carries the shared-resource requests
  int devices = 2;
  // `devices` is captured by reference, so setting it to 23 later changes the next reply. `c`
  // below likewise refers to the live configuration and shows the result of the second command.
  target_.onMessage = [&devices](EmuMessage& m) {
    if (m.Code() != 1 || m.Sub() != 12) return;
    const std::vector<std::uint8_t> reply = DetectReply(devices);
    std::memcpy(m.Payload(), reply.data(), reply.size());
    m.SetReplyLength(static_cast<std::uint16_t>(reply.size()));
  };
  ASSERT_EQ(Run("SYStem.DETECT IDCode"), "");
  const EmuSystemConfig& c = EMU_SystemConfig();
  ASSERT_FALSE(target_.Sent(1).empty());
  EXPECT_EQ(target_.Sent(1).back().w144, 2u);
  ASSERT_EQ(c.detected.size(), 2u);
  EXPECT_EQ(c.detected[1].words[0], 0x020F30DEu);
  EXPECT_EQ(c.detected[1].words[4], 4u);
  EXPECT_EQ(c.detected[1].word, 5u);
  EXPECT_EQ(c.detected[1].flags[0], 1);
  EXPECT_EQ(c.detected[1].name, "EP4CE22-1");
  EXPECT_EQ(c.idCodes, (std::vector<std::uint32_t>{0x020F30DDu, 0x020F30DEu}));
  EXPECT_EQ(c.detectExtra[0], 7u);
  EXPECT_EQ(c.detectExtra[1], 9u);
  EXPECT_EQ(EMU_System().systemState, kSysDown);  // DETECT leaves the system down
  // At most 20 records are kept; DaisyChain leaves the IDCODE list alone.
  devices = 23;
  ASSERT_EQ(Run("SYStem.DETECT DaisyChain"), "");
  EXPECT_EQ(c.detected.size(), 20u);
  EXPECT_EQ(c.idCodes.size(), 2u);
}

TEST_F(SystemTest, VcoFrequencyWithTheHardwareLimits) {
  EMU_SelectMessageEntry(0x40);  // the back-end with a clock generator
  EMU_InitVco();
  struct Case {
    const char* line;
    const char* key;
    std::uint32_t hz;
  };
  // A plain number gets its unit from its size: 25 and 100 are taken as MHz, 300 as kHz and
  // 25000000 as Hz. M and K state the unit outright. The two refused rows at the end leave the
  // 300000 of the row before them.
  for (const Case& c : {Case{"VCO.Frequency 25", "", 25000000}, Case{"VCO.Frequency 300", "", 300000},
                        Case{"VCO.F 25000000", "", 25000000}, Case{"VCO.F 100", "", 100000000},
                        Case{"VCO.F 25M", "", 25000000}, Case{"VCO.F 300K", "", 300000},
                        Case{"VCO.F 200000000", "##cbf_valtoolarge", 300000},
                        Case{"VCO.F 100K", "##cbf_valtoosmall", 300000}}) {
    EXPECT_EQ(Run(c.line), c.key) << c.line;
    EXPECT_EQ(EMU_Vco().frequency, c.hz) << c.line;
  }
  EXPECT_EQ(Value("VCO()"), 300000u);
  ASSERT_EQ(Run("VCO.Down"), "");
  EXPECT_EQ(EMU_Vco().frequency, 300000u);  // would not stay above 0
  ASSERT_EQ(Run("VCO.Up 2M"), "");
  // Up adds its value to the present frequency: 300000 + 2000000 = 2300000.
  EXPECT_EQ(EMU_Vco().frequency, 2300000u);
  ASSERT_EQ(Run("VCO.RESet"), "");
  EXPECT_EQ(EMU_Vco().frequency, 10000000u);
  EXPECT_EQ(Run("VCO.Ratio 2"), "##cbf_invcomm");  // simulator only
  EXPECT_EQ(Store("VCO"), " B::\n \n VCO.FREQUENCY 10000000.\n \n ENDDO\n");
}

TEST_F(SystemTest, TheClockGeneratorKeepsWhatTheHardwareSet) {
  EMU_SelectMessageEntry(0x40);
  EMU_InitVco();
  // The generator rounds to its own steps and answers what it set.
  target_.onMessage = [](EmuMessage& m) {
    if (m.Code() != 7) return;
    const std::uint32_t asked = m.Word(kEmuPayload);
    // A request of 0, which RESet sends, is answered with 12000000. Any other is rounded down to a
    // multiple of 1000, so 25000123 comes back as 25000000, and the command has to keep that
    // answer.
    m.SetWord(kEmuPayload, asked == 0 ? 12000000u : asked / 1000 * 1000);
    m.SetReplyLength(4);
  };
  ASSERT_EQ(Run("VCO.F 25000123."), "");
  auto sent = target_.Sent(7);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].w144, 25000123u);
  EXPECT_EQ(EMU_Vco().frequency, 25000000u);
  ASSERT_EQ(Run("VCO.RESet"), "");
  EXPECT_EQ(target_.Sent(7).back().w144, 0u);
  EXPECT_EQ(EMU_Vco().frequency, 12000000u);
  // A refused setting abandons the command and keeps the frequency.
  target_.status[7] = 40;
  EXPECT_NE(Run("VCO.F 30M"), "");
  EXPECT_EQ(EMU_Vco().frequency, 12000000u);
}

TEST_F(SystemTest, VcoIsLockedWithoutAClockGenerator) {
  EMU_InitVco();
  EXPECT_EQ(Run("VCO.F 25"), "##cbf_lockcomm");
  Use(kEmuModeSimulator);
  ASSERT_EQ(Run("VCO.Ratio"), "");
  EXPECT_EQ(EMU_Vco().ratio, 1u);
  EXPECT_EQ(Run("VCO.Ratio 0"), "##cbf_valtoosmall");
  EXPECT_EQ(Run("VCO.Ratio 257."), "##cbf_valtoolarge");
  ASSERT_EQ(Run("VCO.Ratio 4"), "");
  ASSERT_EQ(Run("VCO.BusFrequency 1M"), "");
  // The frequency follows from the bus frequency and the ratio: 1 MHz times 4.
  EXPECT_EQ(EMU_Vco().frequency, 4000000u);
}

// ---- Run-time counter ----------------------------------------------------------------------------------

TEST_F(SystemTest, HostTimedRunsAreCorrectedByTheTick) {
  // Host time counts 12800000 units to the millisecond, and one tick is 163840 units, or 12.8
  // microseconds. The tick wraps after 65536 counts, which is 65536 * 163840 = 10737418240 units
  // or about 839 ms.
  constexpr std::uint64_t kMs = 12800000;
  // 1000 ms, 12800 ticks: one wrap.
  EXPECT_EQ(EMU_HostRunTime(0, 1000 * kMs, 20000, 7200, true), 10737418240ll + 12800ll * 163840);
  // 845 ms, 50000 ticks: the wrap count drops from 1 to 0.
  EXPECT_EQ(EMU_HostRunTime(0, 845 * kMs, 50000, 0, true), 50000ll * 163840);
  // Without the tick the host time stands.
  EXPECT_EQ(EMU_HostRunTime(5, 105, 0, 0, false), 100);
}

TEST_F(SystemTest, RunTimePointsFollowTheHostClock) {
  EMU_UpdateRunTime(31);
  EMU_RecordStartTime();
  FakeClock::AdvanceMs(10);
  EMU_RecordStopTime(0);
  const std::int64_t actual = EMU_GetRunTime();
  EXPECT_EQ(EMU_RunTimeOfLastRun(), 10 * 12800000ll);
  // Time points are held negated, so a later moment is the smaller number: the stop lies at the
  // start minus 10 ms.
  EXPECT_EQ(actual, EMU_RunTimePoints().lastStart - 10 * 12800000ll);
}

// ---- Monitor events --------------------------------------------------------------------------------------

std::vector<std::uint8_t> Record(std::uint8_t type, const std::vector<std::uint8_t>& fields) {
  // The length byte counts the type and the fields but not itself, so a whole record is one byte
  // longer than it says.
  std::vector<std::uint8_t> r{static_cast<std::uint8_t>(fields.size() + 1), type};
  r.insert(r.end(), fields.begin(), fields.end());
  return r;
}

// Each word becomes four bytes, low byte first. The optional text follows with its closing zero
// included.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words, const char* text = nullptr) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  if (text) out.insert(out.end(), text, text + std::strlen(text) + 1);
  return out;
}

TEST_F(SystemTest, MonitorEventsAreDecodedWithinTheReply) {
  std::vector<std::uint8_t> reply;
  for (const auto& r : {Record(5, Words({0, 12})), Record(8, Words({}, "mon1")), Record(7, Words({}, "hello")),
                        Record(1, Words({7, 3, 0x1000, 0x200}, "app"))})
    reply.insert(reply.end(), r.begin(), r.end());
  EMU_HandleMonitorEvents(reply.data(), reply.size());
  const EmuMonitorState& m = EMU_Monitor();
  // A record of type 5 gives the return value first and the process second, so {0, 12} means that
  // process 12 ended with 0.
  EXPECT_EQ(m.endedProcess, 12);
  EXPECT_EQ(m.name, "mon1");
  EXPECT_EQ(m.currentProcess, 7);
  EXPECT_EQ(m.autoloadAddresses, std::vector<std::uint32_t>{0x1000});
  ASSERT_EQ(m.messages.size(), 2u);
  EXPECT_EQ(m.messages[0], "Monitor: Process 12 died, return value 0");
  EXPECT_EQ(m.messages[1], "Monitor: hello");
  // A record that claims more than the reply holds is read only as far as
  // the reply goes.
  std::vector<std::uint8_t> cut = Record(7, Words({}, "long text"));
  cut[0] = 200;
  EMU_HandleMonitorEvents(cut.data(), cut.size());
  // Each call starts a new list of messages: one is left here, not three.
  ASSERT_EQ(EMU_Monitor().messages.size(), 1u);
  EXPECT_EQ(EMU_Monitor().messages[0], "Monitor: long text");
  std::vector<std::uint8_t> shortFields = Record(5, {1, 2, 3});
  EMU_HandleMonitorEvents(shortFields.data(), shortFields.size());
  // Three bytes are less than a word, so no process number is read. The result is -1 and not the
  // 12 of the first reply.
  EXPECT_EQ(EMU_Monitor().endedProcess, -1);
}


TEST_F(SystemTest, SettingsGoToTheSharedResourceBackEndAndItsReplyIsTaken) {
  Use(0x20);
  target_.sent.clear();
  target_.onMessage = [](EmuMessage& m) {
    if (m.Code() == 1 && m.Sub() == 0xFF) {
      // The hardware settles on another clock.
      StoreU32LE(m.Payload() + 8, 3000000);
    }
  };
  ASSERT_EQ(Run("SYS.JC 2000000."), "");
  const auto sent = target_.Sent(1);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().sub, 0xFF);
  EXPECT_EQ(sent.back().lengthWord & 0xFFFF, 192u);
  EXPECT_EQ(sent.back().w144 & 0xFFFF, 0u);  // CPU number
  // RunTarget answers without a reply length: nothing is taken.
  EXPECT_EQ(EMU_SystemConfig().jtagClock, 2000000u);
}

TEST_F(SystemTest, ResetTargetWithoutAResetMessageBringsTheSystemUp) {
  EMU_SystemDown();
  ASSERT_EQ(Run("SYS.RESetTarget"), "");
  EXPECT_EQ(EMU_System().systemState, kSysUp);
  Use(kEmuModeGdb);
  EMU_System().systemState = kSysUp;
  target_.sent.clear();
  ASSERT_EQ(Run("SYS.RESetTarget"), "");
  // On this back-end the target reset is a message of its own, number 19, and an error status on
  // it makes the command fail.
  EXPECT_EQ(target_.Sent(19).size(), 1u);
  target_.status[19] = 40;
  EXPECT_NE(Run("SYS.RESetTarget"), "");
}

TEST_F(SystemTest, PowerAndResetLinesRunTheirEvents) {
  EmuTargetStatus& t = EMU_TargetStatus();
  EMU_HardwareStatus().powerReported = true;
  t.stateBits = 2;
  EMU_MonitorTargetPower();  // the first report is only remembered
  EXPECT_TRUE(EMU_SystemConfig().powerOn);
  t.stateBits = 0;
  EMU_MonitorTargetPower();
  EXPECT_FALSE(EMU_SystemConfig().powerOn);
  t.resetWord = 3;
  EMU_MonitorTargetPower();
  // The configuration keeps both bits as they were reported, while the status word loses bit 1 and
  // goes from 3 to 1.
  EXPECT_EQ(EMU_SystemConfig().resetLines, 3u);
  EXPECT_EQ(t.resetWord, 1u);  // bit 1 is cleared every time
}


TEST_F(SystemTest, ConnectionKindsGiveTheirModeFlags) {
  struct Case {
    int kind;
    std::uint32_t flags;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0x100}, Case{2, 0x3}, Case{4, 0x10}, Case{7, 0x2000}, Case{8, 0x4},
                        Case{17, 0x800000}, Case{21, 0x8000000}, Case{22, 0}})
    EXPECT_EQ(EMU_ConnectionKindFlags(c.kind), c.flags) << c.kind;
}


// A controller that answers the run-time counter message: the counter now
// and at the last start.
std::uint64_t g_counterNow = 0;
std::uint64_t g_counterAtStart = 0;
// Answers with status 1 and an empty reply, except for code 4, which gets the two 64-bit counters
// as sixteen bytes, each with its low half first. The counters are globals because a back-end is
// registered as a plain function.
int CounterController(EmuMessage& m, std::uint32_t, std::int32_t) {
  m.SetStatus(1);
  m.SetReplyLength(0);
  if (m.Code() == 4) {
    StoreU32LE(m.Payload(), static_cast<std::uint32_t>(g_counterNow));
    StoreU32LE(m.Payload() + 4, static_cast<std::uint32_t>(g_counterNow >> 32));
    StoreU32LE(m.Payload() + 8, static_cast<std::uint32_t>(g_counterAtStart));
    StoreU32LE(m.Payload() + 12, static_cast<std::uint32_t>(g_counterAtStart >> 32));
    m.SetReplyLength(16);
  }
  return 16;
}

TEST_F(SystemTest, TheControllerCountsTheRunTimeInTheQueueModes) {
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, &CounterController);
  EMU_SelectMessageEntry(0x20);
  g_counterNow = 5000;
  g_counterAtStart = 1000;
  // The points are negated counter values: 5000 now gives -5000, the start at 1000 gives -1000,
  // and the last run is 5000 - 1000 = 4000.
  EXPECT_EQ(EMU_UpdateRunTime(1), -5000);
  const RunTimePoints& p = EMU_RunTimePoints();
  EXPECT_EQ(p.lastStart, -1000);
  EXPECT_EQ(p.zero, -5000);
  EXPECT_EQ(EMU_RunTimeOfLastRun(), 4000);
  g_counterNow = 9000;
  EMU_UpdateRunTime(2);
  // Mask 2 sets refA alone; the zero point keeps the value that mask 1 gave it.
  EXPECT_EQ(p.refA, -9000);
  EXPECT_EQ(p.zero, -5000);
  // The mask 8 alone clears the last start and the actual point without asking.
  EMU_UpdateRunTime(8);
  EXPECT_FALSE(RunTimePointSet(p.lastStart));
  EXPECT_FALSE(RunTimePointSet(p.actual));
}


TEST_F(SystemTest, TheSystemPopupChecksTheModeAndLocksWhatTheBackEndCannotDo) {
  EMU_System().systemState = kSysUp;
  EmuPopupList list;
  ASSERT_EQ(EMU_SystemPopup(1, &list), 1);
  ASSERT_EQ(list.entries.size(), 5u);
  EXPECT_EQ(list.title, "System");
  EXPECT_EQ(list.entries[3].label, "Up");
  // 44 is 12 + 32: the added bit marks the mode the system is in, and the entry for Down lacks it.
  EXPECT_EQ(list.entries[3].flags, 44u);
  EXPECT_EQ(list.entries[0].flags, 12u);
  EXPECT_TRUE(list.entries[1].flags & kCmdLocked);  // NoDebug
  EXPECT_TRUE(list.entries[2].flags & kCmdLocked);  // Attach
  Use(kEmuModeGdb);
  ASSERT_EQ(EMU_SystemPopup(1, &list), 1);
  // The same list is filled anew by the second call, so the lock on Attach from the first one is
  // gone.
  EXPECT_FALSE(list.entries[2].flags & kCmdLocked);
  target_.sent.clear();
  // Selecting the entry carries out the mode change itself, down to the disconnect sent to the
  // target.
  list.entries[0].select(0);  // Down
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  EXPECT_EQ(target_.Sent(1).back().sub, 0);
}

}  // namespace
