// Configuration file and environment.
#include <fstream>
#include <string>
#include <vector>

#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "drivers/drvhost.h"
#include "drivers/drvfile.h"
#include "drivers/rem.h"
#include "emu/emukez.h"
#include "tests/drivers/drv_helpers.h"

namespace {

using namespace drvtest;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class CfgTest : public DrvTest {
 protected:
  void SetUp() override {
    DrvTest::SetUp();
    RegisterPrinters();
    // The configuration reads these; none of the caller's may leak in.
    for (const char* name : {"KVNCONFIG", "KVNSYS", "KVNSYSFCC", "KVNSYSFCCCPU", "KVNTMP", "TEMP", "TMP",
                             "KVNHELP", "KVNID", "KVNCFGTEST"})
      env_.emplace_back(std::make_unique<ScopedEnv>(name, nullptr));
  }
  void TearDown() override {
    env_.clear();
    DrvTest::TearDown();
  }
  // Writes the configuration and reads it as "-c <file>" would.
  int Read(const std::string& text, std::vector<std::string> extraArgs = {}) {
    std::string path = dir_ / "test.kvn";
    WriteFile(path, text);
    std::vector<std::string> args{"/opt/kvn/bin/kvnview"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    CFG_SetProgramArguments(args, path);
    return ExitCodeOf([] { CFG_ReadConfigFile(); });
  }
  // The settings (operation 2) that the recording driver of a slot received.
  static std::vector<std::string> Settings(int slot) {
    std::vector<std::string> lines;
    for (const drvtest::Call& c : Calls())
      if (c.slot == slot && c.op == kDrvOpConfig) lines.emplace_back(reinterpret_cast<const char*>(c.request.data() + 3));
    return lines;
  }
  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// ---- Finding the file ------------------------------------------------------------

TEST_F(CfgTest, NamedFileThatDoesNotExistIsFatalEvenWithADefaultFile) {
  WriteFile(dir_ / "config.kvn", "OS=\n");
  ScopedCwd cwd(dir_.path());
  CFG_SetProgramArguments({"kvnview"}, "nosuch.kvn");
  EXPECT_EQ(ExitCodeOf([] { CFG_ReadConfigFile(); }), 2);
  EXPECT_EQ(Console(), (std::vector<std::string>{"nosuch.kvn not found", "CONFIG: nosuch.kvn"}));
}

TEST_F(CfgTest, KvnconfigIsCutAtTheCommaButShownWhole) {
  WriteFile(dir_ / "a.kvn", "BOGUS\n");
  ScopedCwd cwd(dir_.path());
  ScopedEnv env("KVNCONFIG", "a.kvn,x.cmm");
  CFG_SetProgramArguments({"kvnview"}, "");
  EXPECT_EQ(ExitCodeOf([] { CFG_ReadConfigFile(); }), 2);
  // The line comes from a.kvn, so that file was opened.
  EXPECT_EQ(Console(), (std::vector<std::string>{"BOGUS (illegal command)", "CONFIG: a.kvn,x.cmm"}));
}

TEST_F(CfgTest, OptionWinsOverKvnconfig) {
  WriteFile(dir_ / "opt.kvn", "OS=\n");
  ScopedCwd cwd(dir_.path());
  ScopedEnv env("KVNCONFIG", "missing.kvn");
  CFG_SetProgramArguments({"kvnview"}, "opt.kvn");
  EXPECT_EQ(ExitCodeOf([] { CFG_ReadConfigFile(); }), -1);
  EXPECT_EQ(CFG_ConfigFileName(), "opt.kvn");
}

TEST_F(CfgTest, DefaultFileInTheCurrentThenTheSystemDirectory) {
  TempDir sys;
  ScopedEnv env("KVNSYS", sys.path().c_str());
  ScopedCwd cwd(dir_.path());
  CFG_SetProgramArguments({"kvnview"}, "");

  // Neither: the last path tried is reported.
  EXPECT_EQ(ExitCodeOf([] { CFG_ReadConfigFile(); }), 2);
  ASSERT_EQ(Console().size(), 2u);
  EXPECT_EQ(Console()[0], sys.path() + "/config.kvn not found");

  WriteFile(sys / "config.kvn", "OS=\n");
  EXPECT_EQ(ExitCodeOf([] { CFG_ReadConfigFile(); }), -1);
  EXPECT_EQ(CFG_ConfigFileName(), sys.path() + "/config.kvn");

  WriteFile(dir_ / "config.kvn", "OS=\n");
  EXPECT_EQ(ExitCodeOf([] { CFG_ReadConfigFile(); }), -1);
  EXPECT_EQ(CFG_ConfigFileName(), "config.kvn");
}

// ---- Lines -----------------------------------------------------------------------------

TEST_F(CfgTest, ReadLineAppliesCommentsSubstitutionAndTrimming) {
  ScopedEnv var("KVNCFGTEST", "value");
  CFG_SetProgramArguments({"prog", "\"quoted arg\"", "two"}, "");
  struct Case {
    std::string raw;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"text ; comment", "text"},
      {"A=${1}", "A=quoted arg"},
      {"A=${2}!", "A=two!"},
      {"A=${5}.", "A=."},  // beyond the arguments: nothing
      {"A=${0}", "A=prog"},
      {"P=${KVNCFGTEST}/tail", "P=value/tail"},
      {"P=${KVNCFGUNSET}/tail", "P=/tail"},
      {"P=${KVNCFGTEST", "P=${KVNCFGTEST"},  // no "}": stays as written
      {"trailing \t \r", "trailing"},
      {"", ""},
      {"   ;only blanks before the comment", ""},
  };
  for (const Case& c : cases) {
    std::string path = dir_ / "line.txt";
    WriteFile(path, c.raw + "\n");
    CfgFile f(std::fopen(path.c_str(), "r"));
    char buffer[kCfgLineSize];
    ASSERT_NE(CFG_ReadLine(buffer, sizeof buffer, f.get()), nullptr) << c.raw;
    EXPECT_EQ(std::string(buffer), c.expected) << c.raw;
  }
}

TEST_F(CfgTest, ReadLineSkipsCommentLinesAndEndsAtEndOfFile) {
  std::string path = dir_ / "lines.txt";
  WriteFile(path, ";first\n;second\nthird\nlast without newline");
  CfgFile f(std::fopen(path.c_str(), "r"));
  char buffer[kCfgLineSize];
  ASSERT_NE(CFG_ReadLine(buffer, sizeof buffer, f.get()), nullptr);
  EXPECT_STREQ(buffer, "third");
  ASSERT_NE(CFG_ReadLine(buffer, sizeof buffer, f.get()), nullptr);
  EXPECT_STREQ(buffer, "last without newline");
  EXPECT_EQ(CFG_ReadLine(buffer, sizeof buffer, f.get()), nullptr);
}

TEST_F(CfgTest, LongLinesAreCutAndSelfReferencesStop) {
  std::string longValue(400, 'v');
  ScopedEnv big("KVNCFGTEST", longValue.c_str());
  ScopedEnv self("KVNCFGSELF", "a${KVNCFGSELF}");
  std::string path = dir_ / "long.txt";
  WriteFile(path, "X=${KVNCFGTEST}\n" + std::string(600, 'w') + "\nNEXT\nS=${KVNCFGSELF}\n");
  CfgFile f(std::fopen(path.c_str(), "r"));
  char buffer[kCfgLineSize + 16];
  std::fill(std::begin(buffer), std::end(buffer), 'Z');
  ASSERT_NE(CFG_ReadLine(buffer, kCfgLineSize, f.get()), nullptr);
  EXPECT_EQ(std::string(buffer), "X=" + std::string(247, 'v'));
  EXPECT_EQ(buffer[kCfgLineSize], 'Z');  // nothing written past the buffer
  ASSERT_NE(CFG_ReadLine(buffer, kCfgLineSize, f.get()), nullptr);
  EXPECT_EQ(std::string(buffer), std::string(249, 'w'));
  // The rest of the long line is dropped, not read as a line of its own.
  ASSERT_NE(CFG_ReadLine(buffer, kCfgLineSize, f.get()), nullptr);
  EXPECT_STREQ(buffer, "NEXT");
  ASSERT_NE(CFG_ReadLine(buffer, kCfgLineSize, f.get()), nullptr);
  std::string s = buffer;
  EXPECT_EQ(s.rfind("S=a", 0), 0u);
  EXPECT_LE(s.size(), kCfgLineSize - 1);
}

// ---- Sections -----------------------------------------------------------------------------

TEST_F(CfgTest, SectionLinesGoToTheirDriverUntilAnEmptyLine) {
  DRV_SetSlot(kSlotHost, &RecordingDriver, "operating system");
  DRV_SetSlot(kSlotFile, &RecordingDriver, "file system");
  EXPECT_EQ(Read("; configuration\n"
                 "OS=\n"
                 "ONE\n"
                 "; a comment line does not end the section\n"
                 "TWO ; with a comment\n"
                 "\n"
                 "FILE=\n"
                 "THREE\n"
                 "OS=\n"),  // no empty line before: a setting of the file driver
            -1);
  EXPECT_EQ(Settings(kSlotHost), (std::vector<std::string>{"ONE", "TWO"}));
  EXPECT_EQ(Settings(kSlotFile), (std::vector<std::string>{"THREE", "OS="}));
  // The setting record: length n+2, operation 2, the text and its zero.
  EXPECT_EQ(Calls()[0].request, Cat({5, 0, 2}, Text("ONE")));
}

TEST_F(CfgTest, SlotValuesSelectDrivers) {
  EXPECT_EQ(Read("SCREEN=OFF\n\nPRINTER=PS\nspool=x\n\nFILE=REMOTE\n\nKEY=NETASSIST\n\nLINK=ANYTHING\nignored\n"), -1);
  EXPECT_EQ(DRV_SlotEntry(kSlotScreen), &DRV_NullDriver);
  EXPECT_TRUE(DRV_ScreenOff());
  EXPECT_EQ(DRV_SlotEntry(10), &PrinterPs);
  EXPECT_EQ(DRV_SlotEntry(kSlotFile), &DRV_RemoteForward);
  EXPECT_NE(DRV_SlotEntry(kSlotKeyboard), &DRV_NetAssistDriver);  // the keyboard keeps its driver
  EXPECT_EQ(DRV_SlotEntry(15), &DRV_NullDriver);
}

TEST_F(CfgTest, ChannelSectionsTakeFreeSlotsWithTheirChannelNumbers) {
  EXPECT_EQ(Read("RCL=NETASSIST\n\nRCL=NETASSIST\n\nIC=NETASSIST\n\nGDB=NETASSIST\n"), -1);
  EXPECT_EQ(DRV_RclChannelCount(), 2);
  EXPECT_STREQ(DRV_SlotName(10), "RCL");
  EXPECT_EQ(DRV_SlotState(10), 0u);
  EXPECT_STREQ(DRV_SlotName(11), "RCL");
  EXPECT_EQ(DRV_SlotState(11), 1u);
  EXPECT_EQ(DRV_ChannelSlot(kChannelInterCom), 12);
  EXPECT_STREQ(DRV_SlotName(12), "InterCom");
  EXPECT_EQ(DRV_SlotState(12), 10u);
  EXPECT_EQ(DRV_ChannelSlot(kChannelGdb), 13);
  EXPECT_EQ(DRV_SlotState(13), 11u);
  EXPECT_EQ(DRV_SlotEntry(13), &DRV_NetAssistDriver);
  EXPECT_EQ(DRV_SlotEntry(kSlotHost), &DRV_HostDriver);  // no REMOTE section
}

TEST_F(CfgTest, RemoteSectionRoutesHostAndFilesToTheRemoteEnd) {
  EXPECT_EQ(Read("REMOTE=NETASSIST\nPORT=20001\n"), -1);
  EXPECT_EQ(DRV_ChannelSlot(kChannelRemote), 10);
  EXPECT_EQ(DRV_SlotState(10), 8u);
  EXPECT_EQ(DRV_SlotEntry(kSlotHost), &DRV_RemoteHostDriver);
  EXPECT_EQ(DRV_SlotEntry(kSlotFile), &DRV_RemoteFileDriver);
}

TEST_F(CfgTest, ConfigurationErrorsEndWithExitTwoAndTheConfigLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"SCREEN=REMOTE\n", "redirection of i/o not possible"},
      {"KEY=REMOTE\n", "redirection of i/o not possible"},
      {"OS=\nFOO\n", "FOO (error:syntax error)"},
      {"FILE=\nFOO=1\n", "FOO=1 (error:syntax error)"},
      {"  OS=\n", "  OS= (illegal command)"},
      {"WHATEVER\n", "WHATEVER (illegal command)"},
      {"PRINTER=\n", "PRINTER= (no such driver)"},
      {"PRINTER= PS\n", "PRINTER= PS (no such driver)"},  // a value beginning with a blank is no value
      {"PRINTER=XYZ\n", "FATAL ERROR selecting device-driver XYZ"},
      {"OS=RS232\n", "FATAL ERROR selecting device-driver RS232"},
      {"GDB=\n", "GDB= (no such driver)"},
      {"KEZ=XYZ\n", "KEZ=XYZ (illegal command)"},
  };
  for (const Case& c : cases) {
    KVN_ResetAll();
    OS_SetConsoleHook(&CaptureConsole);
    OS_SetExitHook(&ThrowingExit);
    Console().clear();
    EXPECT_EQ(Read(c.text), 2) << c.text;
    ASSERT_EQ(Console().size(), 2u) << c.text;
    EXPECT_EQ(Console()[0], c.message) << c.text;
    EXPECT_EQ(Console()[1], "CONFIG: " + (dir_ / "test.kvn")) << c.text;
  }
}

TEST_F(CfgTest, PrinterWithoutAFreeSlotIsAConfigurationError) {
  std::string text;
  for (int i = 0; i < 7; ++i) text += "PRINTER=RAW\n\n";
  EXPECT_EQ(Read(text), 2);
  ASSERT_EQ(Console().size(), 2u);
  EXPECT_EQ(Console()[0], "PRINTER=RAW (no free driver slot)");
  for (int slot = 10; slot < kDrvSlots; ++slot) EXPECT_EQ(DRV_SlotEntry(slot), &PrinterRaw);
}

TEST_F(CfgTest, DriverErrorTextIsCutAtTheReplyLength) {
  DRV_SetSlot(kSlotHost, &RecordingDriver, "operating system");
  Answer(kSlotHost, kDrvOpConfig) = {0, 0, 'b', 'a', 'd', 'X', 'Y'};
  Answer(kSlotHost, kDrvOpConfig).resize(5);  // the length ends the text, no zero
  EXPECT_EQ(Read("OS=\nLINE\n"), 2);
  EXPECT_EQ(Console()[0], "LINE (error:bad)");
}

TEST_F(CfgTest, IncludeReadsTheFileThenContinuesOutsideASection) {
  TempDir sys;
  ScopedEnv env("KVNSYS", sys.path().c_str());
  WriteFile(sys / "inc.kvn", "FILE=\nINCLUDED\n");
  DRV_SetSlot(kSlotHost, &RecordingDriver, "operating system");
  DRV_SetSlot(kSlotFile, &RecordingDriver, "file system");
  EXPECT_EQ(Read("$INCLUDE inc.kvn\nOS=\nAFTER\n"), -1);
  EXPECT_EQ(Settings(kSlotFile), (std::vector<std::string>{"INCLUDED"}));
  EXPECT_EQ(Settings(kSlotHost), (std::vector<std::string>{"AFTER"}));
}

TEST_F(CfgTest, MissingIncludeNamesTheSystemPathWithoutConfigLine) {
  TempDir sys;
  ScopedEnv env("KVNSYS", sys.path().c_str());
  EXPECT_EQ(Read("$INCLUDE none.kvn\n"), 2);
  EXPECT_EQ(Console(), (std::vector<std::string>{sys.path() + "/none.kvn not found"}));
}

TEST_F(CfgTest, SelfIncludeStopsInsteadOfRecursingForEver) {
  std::string path = dir_ / "test.kvn";
  EXPECT_EQ(Read("$INCLUDE " + path + "\n"), 2);
  ASSERT_EQ(Console().size(), 2u);
  EXPECT_EQ(Console()[0], "$INCLUDE " + path + " (nested too deeply)");
}

TEST_F(CfgTest, ProgramArgumentsReachTheLines) {
  DRV_SetSlot(kSlotHost, &RecordingDriver, "operating system");
  EXPECT_EQ(Read("OS=\nARG=${1}\nNONE=${5}\n", {"\"first\"", "second"}), -1);
  EXPECT_EQ(Settings(kSlotHost), (std::vector<std::string>{"ARG=first", "NONE="}));
}

TEST_F(CfgTest, KezLineSelectsTheSystemMode) {
  EXPECT_EQ(Read("KEZ=gdb localhost:2345\n"), -1);
  EXPECT_EQ(DRV_SlotEntry(kSlotTorvix), &DRV_NullDriver);
  EXPECT_EQ(EMU_KezMode(), KezMode::Gdb);
  EXPECT_EQ(EMU_GdbConnectionText(), "localhost:2345");
}

TEST_F(CfgTest, KezModeWords) {
  struct Case {
    const char* value;
    int result;
  };
  const Case cases[] = {
      {"ICD", 0},  {"icdx", 0}, {"SIMULATOR", 1}, {"+SIM", 0}, {"GDB host:1", 1}, {"+GDB host:1", 0},
      {"DEBUG", 0}, {"PASSIVE", 0}, {"FLASH", 0},  {"XYZ", 2},  {"SI", 2},          {"+", 2},
  };
  for (const Case& c : cases) {
    KVN_ResetAll();
    EXPECT_EQ(EMU_ParseKezMode(c.value), c.result) << c.value;
  }
  KVN_ResetAll();
  EMU_ParseKezMode("+GDB tcp:127.0.0.1:1234 extra");
  EXPECT_EQ(EMU_GdbConnectionText(), "tcp:127.0.0.1:1234 extra");
  EXPECT_TRUE(EMU_KezKeepsModuleBus());
}

// ---- Environment and directories -----------------------------------------------------------

TEST_F(CfgTest, EnvironmentFillsTheDirectoriesAndInstanceId) {
  ScopedEnv sys("KVNSYS", "/opt/kvn");
  ScopedEnv fcc("KVNSYSFCC", "~~/fcc");
  ScopedEnv tmp("TMP", "/var/tmp");
  ScopedEnv help("KVNHELP", "~/help/");
  ScopedEnv id("KVNID", std::string(50, 'i').c_str());
  CFG_SetProgramArguments({"/opt/kvn/bin/kvnview"}, "");
  CFG_ReadEnvironment();
  EXPECT_EQ(CFG_Directory(CfgDir::System), "/opt/kvn/");
  EXPECT_EQ(CFG_Directory(CfgDir::Firmware), "/opt/kvn/fcc/");
  EXPECT_EQ(CFG_Directory(CfgDir::CpuFirmware), "");
  EXPECT_EQ(CFG_Directory(CfgDir::Temp), "/var/tmp/");
  EXPECT_EQ(CFG_Directory(CfgDir::Help), "/opt/kvn/bin/help/");
  EXPECT_EQ(CFG_Directory(CfgDir::Program), "/opt/kvn/bin/");
  EXPECT_EQ(CFG_ProgramPath(), "/opt/kvn/bin/kvnview");
  EXPECT_EQ(CFG_InstanceId(), std::string(39, 'i'));
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(CFG_Directory(CfgDir::Current), cwd == "/" ? "/" : cwd + "/");
}

TEST_F(CfgTest, TemporaryDirectoryFallsBackInOrder) {
  CFG_SetProgramArguments({"kvnview"}, "");
  CFG_ReadEnvironment();
  EXPECT_EQ(CFG_Directory(CfgDir::Temp), "/tmp/");
  EXPECT_EQ(CFG_InstanceId(), "kvn");
  {
    ScopedEnv tmp("TMP", "/b");
    ScopedEnv temp("TEMP", "/a");
    CFG_ReadEnvironment();
    EXPECT_EQ(CFG_Directory(CfgDir::Temp), "/a/");
    ScopedEnv kvnTmp("KVNTMP", "/k");
    CFG_ReadEnvironment();
    EXPECT_EQ(CFG_Directory(CfgDir::Temp), "/k/");
  }
}

TEST_F(CfgTest, OverlongEnvironmentDirectoriesAreFatal) {
  std::string tooLong(199, 'd');  // with the "/" it reaches 200
  for (const char* name : {"KVNSYS", "KVNSYSFCC", "KVNSYSFCCCPU", "KVNTMP", "KVNHELP"}) {
    Console().clear();
    ScopedEnv env(name, tooLong.c_str());
    CFG_SetProgramArguments({"kvnview"}, "");
    EXPECT_EQ(ExitCodeOf([] { CFG_ReadEnvironment(); }), 2) << name;
    EXPECT_EQ(Console(), (std::vector<std::string>{std::string(name) + " too long"}));
  }
  ScopedEnv fits("KVNSYS", std::string(198, 'd').c_str());
  EXPECT_EQ(ExitCodeOf([] { CFG_ReadEnvironment(); }), -1);
}

TEST_F(CfgTest, SetDirectoryExpandsPrefixes) {
  CFG_SetProgramArguments({"/p/bin/kvnview"}, "");
  {
    ScopedEnv sys("KVNSYS", "/sys");
    CFG_ReadEnvironment();
  }
  std::string cur = CFG_Directory(CfgDir::Current);
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"~~/fw", "/sys/fw/"}, {"~~\\fw", "/sys/fw/"}, {"~/x", "/p/bin/x/"}, {"~\\x/", "/p/bin/x/"},
      {"./y", cur + "y/"},   {"/abs", "/abs/"},      {"rel/", "rel/"},     {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(CFG_SetDirectory(CfgDir::Help, c.text)) << c.text;
    EXPECT_EQ(CFG_Directory(CfgDir::Help), c.expected) << c.text;
  }
  EXPECT_FALSE(CFG_SetDirectory(CfgDir::Help, std::string(200, 'z')));
  EXPECT_EQ(CFG_Directory(CfgDir::Help), "");  // unchanged by the refusal
}

TEST_F(CfgTest, ParseNumber) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  const Case cases[] = {{"", 0}, {"17", 17}, {"0x1F", 31}, {"0XfF", 255}, {"12a", 0}, {"0x", 0}, {"-3", 0}, {"0xG", 0}};
  for (const Case& c : cases) EXPECT_EQ(CFG_ParseNumber(c.text), c.value) << c.text;
}

TEST_F(CfgTest, ConfigOptionIsTakenFromTheArguments) {
  struct Case {
    std::vector<std::string> argv;
    std::string name;
    std::vector<std::string> rest;
  };
  const std::vector<Case> cases = {
      {{"kv", "-c", "a.kvn", "x", "y"}, "a.kvn", {"kv", "x", "y"}},
      {{"kv", "-cb.kvn", "x"}, "b.kvn", {"kv", "x"}},
      {{"kv", "-c"}, "", {"kv"}},
      {{"kv", "x", "-c", "a"}, "", {"kv", "x", "-c", "a"}},
      {{"kv"}, "", {"kv"}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    std::vector<std::string> copy = c.argv;
    for (std::string& s : copy) argv.push_back(s.data());
    EXPECT_EQ(CFG_TakeProgramArguments(static_cast<int>(argv.size()), argv.data()), c.name);
    EXPECT_EQ(CFG_ProgramArguments(), c.rest);
  }
}

}  // namespace
