// kvnview-win's host services: the host driver's shell commands through
// the command interpreter, the simulator's shared block, and the HostVOJ
// driver with its multicore link against a test-built server program
// (fake_vojtcpipserver.exe, next to this program).
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/platform.h"
#include "drivers/cfg.h"
#include "drivers/drvhost.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/map.h"
#include "platform/win32/multicore/hostvoj.h"
#include "platform/win32/multicore/tcplink.h"
#include "platform/win32/services/winshared.h"
#include "tests/support/fake_controller.h"
#include "tests/win32/win_program.h"

namespace {

std::vector<std::uint8_t> Request(std::uint8_t op, const std::vector<std::uint8_t>& args) {
  std::vector<std::uint8_t> r(3 + args.size());
  StoreU16LE(r.data(), static_cast<std::uint16_t>(1 + args.size()));
  r[2] = op;
  std::memcpy(r.data() + 3, args.data(), args.size());
  return r;
}

std::vector<std::uint8_t> TextArgs(const std::string& text, int mode = -1) {
  std::vector<std::uint8_t> a;
  if (mode >= 0) a.push_back(static_cast<std::uint8_t>(mode));
  a.insert(a.end(), text.begin(), text.end());
  a.push_back(0);
  return a;
}

struct Reply {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(8192);
  std::size_t Length() const { return LoadU16LE(bytes.data()); }
  const std::uint8_t* Data() const { return bytes.data() + 2; }
  std::string Text(std::size_t at) const { return reinterpret_cast<const char*>(Data() + at); }
};

using Driver = void (*)(DrvRecord, DrvRecord, std::uint32_t&);

Reply Call(Driver driver, std::vector<std::uint8_t> request) {
  Reply reply;
  std::uint32_t state = 0;
  driver(request, reply.bytes, state);
  return reply;
}

std::string TempDir() {
  char path[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, path);
  return path;
}

std::string ProgramDir() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p = path;
  return p.substr(0, p.find_last_of("\\/") + 1);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Waits for a condition, at most the milliseconds.
template <typename F>
bool WaitFor(F done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
  return true;
}

// ---- Shell commands ----

// Reads the captured output with mode-0 requests to its end.
std::string ReadCaptured(int* pieces) {
  std::string out;
  *pieces = 0;
  for (;;) {
    const Reply r = Call(&DRV_HostDriver, Request(5, {0}));
    if (r.Length() <= 1) break;
    EXPECT_LE(r.Length(), 4097u);
    out.append(reinterpret_cast<const char*>(r.Data() + 1), r.Length() - 1);
    ++*pieces;
  }
  return out;
}

class HostShell : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableA("COMSPEC", "C:\\windows\\system32\\cmd.exe");
    ASSERT_TRUE(CFG_SetDirectory(CfgDir::Temp, TempDir()));
  }
  void Start() { Call(&DRV_HostDriver, Request(0, {})); }
  Reply Run(int mode, const std::string& command) { return Call(&DRV_HostDriver, Request(5, TextArgs(command, mode))); }
};

TEST_F(HostShell, CapabilityNamesWindows) {
  const Reply r = Call(&DRV_HostDriver, Request(3, {}));
  ASSERT_EQ(r.Length(), 88u);
  EXPECT_EQ(r.Text(3), "Windows");
  EXPECT_EQ(r.Data()[64], 2);
}

TEST_F(HostShell, CapturedOutputReadsBackInPiecesAndIsRemoved) {
  Start();
  // A file of 300 lines written with CR LF, typed by the interpreter.
  const std::string source = TempDir() + "kvn_shell_source.txt";
  std::string expected;
  {
    std::ofstream f(source, std::ios::binary);
    for (int i = 0; i < 300; ++i) {
      const std::string line = "line " + std::to_string(i) + " of the captured output";
      f << line << "\r\n";
      expected += line + "\n";
    }
  }
  const Reply r = Run(2, "type " + source);
  ASSERT_EQ(r.Length(), 8u);
  EXPECT_EQ(LoadU32LE(r.Data()), 1u);
  EXPECT_EQ(LoadU32LE(r.Data() + 4), 0u);
  EXPECT_TRUE(HOST_CaptureOpen());
  int pieces = 0;
  EXPECT_EQ(ReadCaptured(&pieces), expected);
  EXPECT_GE(pieces, 2);
  EXPECT_FALSE(HOST_CaptureOpen());
  EXPECT_FALSE(Exists(TempDir() + CFG_InstanceId() + "90000"));
  // Mode 2 answers the command's exit code.
  EXPECT_EQ(LoadU32LE(Run(2, "exit 4").Data() + 4), 4u);
  DeleteFileA(source.c_str());
}

TEST_F(HostShell, ShellSettingWinsOverComspec) {
  // "SHELL=" names the interpreter; the environment's is not consulted.
  SetEnvironmentVariableA("COMSPEC", "C:\\no\\such\\shell.exe");
  Call(&DRV_HostDriver, Request(2, TextArgs("SHELL=C:\\windows\\system32\\cmd.exe")));
  Start();
  const Reply r = Run(2, "echo through the setting");
  EXPECT_EQ(LoadU32LE(r.Data() + 4), 0u);
  int pieces = 0;
  EXPECT_EQ(ReadCaptured(&pieces), "through the setting \n");
  Call(&DRV_HostDriver, Request(2, TextArgs("SHELL=")));
}

TEST_F(HostShell, NonWaitingModesAnswerBeforeTheCommandEnds) {
  Start();
  const std::string flag = TempDir() + "kvn_shell_go.txt";
  const std::string done = TempDir() + "kvn_shell_done.txt";
  DeleteFileA(flag.c_str());
  DeleteFileA(done.c_str());
  // The command ends only after the flag file appears, which this test
  // makes after the answer came.
  const std::string wait = "for /l %i in (1,1,3000) do @if exist " + flag + " (echo done>" + done + "& exit)";
  for (int mode : {3, 1}) {
    const Reply r = Run(mode, mode == 3 ? wait : "cmd /c \"" + wait + "\"");
    ASSERT_EQ(r.Length(), 8u) << mode;
    EXPECT_EQ(LoadU32LE(r.Data() + 4), 0u) << mode;
    EXPECT_FALSE(Exists(done)) << mode;
    std::ofstream(flag) << "go";
    EXPECT_TRUE(WaitFor([&] { return Exists(done); }, 60000)) << mode;
    DeleteFileA(flag.c_str());
    WaitFor([&] { return DeleteFileA(done.c_str()) != 0; }, 5000);
  }
}

TEST_F(HostShell, UnstartableAndOversizeCommandsGiveMinusOne) {
  Start();
  EXPECT_EQ(static_cast<std::int32_t>(LoadU32LE(Run(1, "C:\\no\\such\\program.exe").Data() + 4)), -1);
  // Never cut into another command.
  const std::string longCommand = "echo " + std::string(9000, 'x');
  EXPECT_EQ(static_cast<std::int32_t>(LoadU32LE(Run(2, longCommand).Data() + 4)), -1);
  // An empty mode-2 command starts nothing.
  EXPECT_EQ(LoadU32LE(Run(2, "").Data() + 4), 0u);
  int pieces = 0;
  ReadCaptured(&pieces);
}

// ---- Simulator shared block ----

TEST(Win32SimShared, SecondInstanceGetsTheExistingBlockAndWakesByEvent) {
  // Another instance made the block first, with 8000 bytes.
  HANDLE other = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8000, "korvane-sim-shared-memory");
  ASSERT_NE(other, nullptr);
  auto* view = static_cast<std::uint8_t*>(MapViewOfFile(other, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  StoreU32LE(view, 8000);
  StoreU32LE(view + 4, 3);
  std::uint8_t* block = WIN32_SimSharedCreate(20000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(LoadU32LE(block), 8000u);
  EXPECT_EQ(LoadU32LE(block + 4), 3u);
  EXPECT_EQ(WIN32_SimSharedMappedSize(), 8000u);
  EXPECT_EQ(WIN32_SimSharedCreate(100), block);

  EXPECT_EQ(WIN32_SimSharedLock(), 1);
  WIN32_SimSharedUnlock();

  // No pulse: 0 after about a second.
  const DWORD before = GetTickCount();
  EXPECT_EQ(WIN32_SimSharedWait(5), 0);
  EXPECT_GE(GetTickCount() - before, 900u);
  // A pulse from another thread while this one waits.
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, "korvane-sim-shared-event-5");
  ASSERT_NE(event, nullptr);
  CloseHandle(event);
  std::thread pulser([] {
    for (int i = 0; i < 200; ++i) {
      WIN32_SimSharedSignal(5);
      Sleep(5);
    }
  });
  EXPECT_EQ(WIN32_SimSharedWait(5), 1);
  pulser.join();

  // The simulator reaches the block through the registered operations.
  WIN32_RegisterSimShared();
  std::uint32_t mapped = 0;
  EXPECT_EQ(SIMUL_SharedBlockOpen(7192, &mapped), block);
  EXPECT_EQ(mapped, 8000u);
  EXPECT_EQ(SIMUL_SharedBlockLock(), 0);
  SIMUL_SharedBlockUnlock();
  OS_SetSharedBlockHooks(nullptr);
  WIN32_SimSharedRelease();
  UnmapViewOfFile(view);
  CloseHandle(other);
}

// ---- HostVOJ ----

std::uint16_t TestPort(int n) { return static_cast<std::uint16_t>(31000 + (GetCurrentProcessId() % 2000) * 16 + n); }

std::string FakeServer() { return ProgramDir() + "fake_vojtcpipserver.exe"; }

// A server started by the test for one run of it.
struct Server {
  PROCESS_INFORMATION process{};
  Server(const std::string& mode, std::uint16_t port, const std::string& log = "") {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string line = "\"" + FakeServer() + "\" " + mode + " " + std::to_string(port) + " " + log;
    EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // Listening: a connection is taken.
    EXPECT_TRUE(WaitFor(
        [&] {
          SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(port);
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          const bool ok = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
          closesocket(s);
          return ok;
        },
        20000));
  }
  ~Server() {
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
};

struct WinsockUp {
  WinsockUp() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  ~WinsockUp() { WSACleanup(); }
};

class HostVoj : public ::testing::Test {
 protected:
  void SetUp() override { HOSTVOJ_SetDefaults(); }
  void TearDown() override { HOSTVOJ_Stop(); }
  Reply Config(const std::string& line) { return Call(&HOSTVOJ_Driver, Request(2, TextArgs(line))); }
  Reply Start() { return Call(&HOSTVOJ_Driver, Request(0, {})); }
  WinsockUp winsock;
};

// A read message of count bytes at address.
EmuMessage ReadMessage(std::uint32_t address, std::uint32_t count) {
  EmuMessage m{};
  m.SetCode(10);
  m.SetWord(kEmuParam0, address);
  m.SetWord(kEmuParam2, count);
  return m;
}

// The server's memory where nothing wrote it: the box emulator's target.
std::uint8_t ServerByte(std::uint32_t a) { return FakeController::TargetPattern(a); }

TEST_F(HostVoj, ConfigurationLines) {
  struct Row {
    const char* line;
    bool syntaxError;
    std::uint16_t port;
    std::uint32_t core;
  };
  const Row rows[] = {
      {"PORT=0x7531", false, 30001, 0}, {"PORT=abc", true, 30001, 0}, {"PORT=0", true, 30001, 0},
      {"PORT=70000", true, 30001, 0},   {"CORE=2", false, 30001, 2},  {"CORE=0", true, 30001, 2},
  };
  for (const Row& r : rows) {
    const Reply reply = Config(r.line);
    EXPECT_EQ(reply.Length(), r.syntaxError ? 32u : 0u) << r.line;
    if (r.syntaxError) {
      EXPECT_EQ(reply.Text(2), "syntax error") << r.line;
    }
    EXPECT_EQ(HOSTVOJ_Settings().port, r.port) << r.line;
    EXPECT_EQ(HOSTVOJ_Settings().core, r.core) << r.line;
  }
  EXPECT_EQ(HOSTVOJ_Settings().node, "127.0.0.1");
  Config("NODE=10.1.2.3");
  EXPECT_EQ(HOSTVOJ_Settings().node, "10.1.2.3");
  // Longer than the field: refused, the setting kept.
  EXPECT_EQ(Config("NODE=" + std::string(80, '1')).Length(), 32u);
  EXPECT_EQ(HOSTVOJ_Settings().node, "10.1.2.3");
  // Core 2 only connects; cores 0 and 1 start the server with the library
  // and the port.
  EXPECT_EQ(HOSTVOJ_ServerCommandLine(), "");
  Config("CORE=1");
  Config("SERVER=C:\\fw\\vojtcpipserver.exe");
  Config("LIB=C:\\cpu\\hostvoj.dll");
  EXPECT_EQ(HOSTVOJ_ServerCommandLine(), "C:\\fw\\vojtcpipserver.exe C:\\cpu\\hostvoj.dll 30001");
}

TEST_F(HostVoj, DefaultsNameTheFirmwareDirectories) {
  ASSERT_TRUE(CFG_SetDirectory(CfgDir::Firmware, "C:\\fcc\\"));
  ASSERT_TRUE(CFG_SetDirectory(CfgDir::CpuFirmware, "C:\\fcccpu\\"));
  HOSTVOJ_SetDefaults();
  EXPECT_EQ(HOSTVOJ_ServerCommandLine(), CFG_Directory(CfgDir::Firmware) + "vojtcpipserver.exe " +
                                             CFG_Directory(CfgDir::CpuFirmware) + "hostvoj.dll 30000");
  EXPECT_EQ(CFG_Directory(CfgDir::Firmware).rfind("C:\\fcc", 0), 0u);
}

TEST_F(HostVoj, WithoutConnectionMessagesEndWith153) {
  EmuMessage m = ReadMessage(0, 16);
  EXPECT_EQ(HOSTVOJ_ExecuteMessage(m, EMU_LengthWord(144, 160), 0), 16);
  EXPECT_EQ(m.Status(), 153);
  // Stopping a driver that never started does nothing.
  EXPECT_EQ(Call(&HOSTVOJ_Driver, Request(1, {})).Length(), 0u);
}

TEST_F(HostVoj, NoListenerFailsTheStartWithItsText) {
  const std::uint16_t port = TestPort(0);
  Config("CORE=2");
  Config("PORT=" + std::to_string(port));
  const Reply r = Start();
  ASSERT_GT(r.Length(), 0u);
  EXPECT_NE(r.Text(0).find("ERROR: Could not connect to 127.0.0.1:" + std::to_string(port) + "!"), std::string::npos)
      << r.Text(0);
  EXPECT_FALSE(HOSTVOJ_Connected());
}

TEST_F(HostVoj, StartsTheServerReadsItsMemoryAndClosesWithCommand7) {
  const std::uint16_t port = TestPort(1);
  const std::string log = TempDir() + "kvn_voj_log_" + std::to_string(port) + ".txt";
  DeleteFileA(log.c_str());
  // The server is started by the driver: "SERVER LIB PORT"; the fake's
  // library word chooses its behaviour, its third word the log.
  Config("SERVER=" + FakeServer());
  Config("LIB=normal " + std::to_string(port) + " " + log + " ignored");
  Config("PORT=" + std::to_string(port));
  // "%s %s %d": the fake sees "normal <port> <log> ignored <port>".
  const Reply r = Start();
  ASSERT_EQ(r.Length(), 0u) << r.Text(0);
  ASSERT_TRUE(HOSTVOJ_Connected());

  for (const auto& [address, count] : {std::pair<std::uint32_t, std::uint32_t>{0x1000, 256}, {0x23456, 15360}}) {
    EmuMessage m = ReadMessage(address, count);
    const int size = HOSTVOJ_ExecuteMessage(m, EMU_LengthWord(144, 0), 0);
    EXPECT_EQ(size, static_cast<int>(144 + count));
    EXPECT_EQ(m.Status(), 1);
    bool same = true;
    for (std::uint32_t i = 0; i < count && same; ++i) same = m.Payload()[i] == ServerByte(address + i);
    EXPECT_TRUE(same) << address;
  }
  Call(&HOSTVOJ_Driver, Request(1, {}));
  EXPECT_FALSE(HOSTVOJ_Connected());
  std::string seen;
  EXPECT_TRUE(WaitFor(
      [&] {
        std::ifstream f(log);
        std::stringstream s;
        s << f.rdbuf();
        seen = s.str();
        return seen.find("\n7\n") != std::string::npos;
      },
      10000))
      << seen;
  // A server just started gets the version check first, then the messages.
  EXPECT_EQ(seen, std::to_string(TCPPLUG::kFrameVersionRequest) + "\n3\n3\n7\n");
}

TEST_F(HostVoj, CheckFailuresFailTheStart) {
  struct Row {
    const char* mode;
    const char* text;
    const char* commands;  // what the server received, one a line
  };
  const std::string version = std::to_string(TCPPLUG::kFrameVersionRequest);
  const Row rows[] = {
      {"badversion", "ERROR: CheckVersion: Korvane executable does not match to Simulation Server executable.",
       "10\nversion\n"},
      // A second try after the first wrong answer, then the failure.
      {"badcheck", "ERROR: Connection check failed!", "10\n10\n"},
  };
  int n = 2;
  for (const Row& row : rows) {
    const std::uint16_t port = TestPort(n++);
    const std::string log = TempDir() + "kvn_voj_check_" + std::to_string(port) + ".txt";
    DeleteFileA(log.c_str());
    {
      Server server(row.mode, port, log);
      Config("CORE=2");
      Config("PORT=" + std::to_string(port));
      const Reply r = Start();
      EXPECT_NE(r.Text(0).find(row.text), std::string::npos) << row.mode << ": " << r.Text(0);
      EXPECT_FALSE(HOSTVOJ_Connected());
    }
    std::string expected = row.commands;
    if (const std::size_t at = expected.find("version"); at != std::string::npos) expected.replace(at, 7, version);
    std::ifstream f(log);
    std::stringstream seen;
    seen << f.rdbuf();
    // The server writes each line before it answers.
    EXPECT_EQ(seen.str(), expected) << row.mode;
    DeleteFileA(log.c_str());
  }
}

TEST_F(HostVoj, OversizeAnswersFailWith147) {
  int n = 4;
  for (const char* mode : {"oversize", "huge"}) {
    const std::uint16_t port = TestPort(n++);
    Server server(mode, port);
    Config("CORE=2");
    Config("PORT=" + std::to_string(port));
    ASSERT_EQ(Start().Length(), 0u) << mode;
    EmuMessage m = ReadMessage(0, 64);
    // Room for the header and the 64 bytes: the fake answers more.
    const int size = HOSTVOJ_ExecuteMessage(m, EMU_LengthWord(144, 208), 0);
    EXPECT_EQ(m.Status(), 147) << mode;
    EXPECT_LE(size, 208) << mode;
    HOSTVOJ_Stop();
  }
}

// The system in the HostVOJ message mode, as the start-up leaves it when
// the mode flags hold it, and back in the direct-link mode at the end.
struct HostVojMode {
  std::uint8_t systemState = EMU_System().systemState;
  HostVojMode() {
    WIN32_RegisterHostVoj();
    EMU_SelectMessageTransport(kEmuModeHostVoj);
    EMU_System().systemState = kSysUp;
    MAP_Init();
  }
  ~HostVojMode() {
    EMU_SelectMessageTransport(0);
    EMU_System().systemState = systemState;
  }
};

// Target memory read as the dump window reads it, with every message carried
// to the server that the driver started: the bytes are those of the box
// emulator behind it, with what a write through the same mode put there.
TEST_F(HostVoj, DumpWindowReadsInTheHostVojModeGiveTheServersMemory) {
  const std::uint16_t port = TestPort(11);
  Config("SERVER=" + FakeServer());
  Config("LIB=normal " + std::to_string(port));
  Config("PORT=" + std::to_string(port));
  const Reply r = Start();
  ASSERT_EQ(r.Length(), 0u) << r.Text(0);
  HostVojMode mode;
  ASSERT_EQ(EMU_RegisteredBackEnd(EmuBackEnd::HostVoj), &HOSTVOJ_ExecuteMessage);
  ASSERT_TRUE(EMU_QueueMode());

  // The emulator's memory, kept here as the server keeps it.
  FakeController memory;
  std::mt19937 random(157);
  std::vector<std::uint8_t> bytes(5000);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  const AddressValue written{0x12345, kAccessSD};
  ASSERT_EQ(EMU_WriteMemory(&written, static_cast<std::uint32_t>(bytes.size()), 1, bytes.data(), 0), 1);
  std::copy(bytes.begin(), bytes.end(), memory.target.begin() + written.offset);

  struct Range {
    std::uint32_t offset, count;
    int width;
    std::uint32_t block;  // the bytes of one read: the dump window's 4096, or all at once
  };
  const Range ranges[] = {
      {0x1000, 256, 4, 4096},
      // The written bytes and their neighbours, over two of the window's reads.
      {0x12340, 5016, 1, 4096},
      // Past the end of the emulator's own memory, in one read that takes
      // more than one message.
      {0x1FFF00, 40000, 4, 40000},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE(range.offset);
    std::vector<std::uint8_t> got(range.count, 0xEE);
    std::vector<std::uint8_t> status(range.count, 0);
    for (std::uint32_t done = 0; done < range.count;) {
      const std::uint32_t n = std::min(range.block, range.count - done);
      const AddressValue at{range.offset + done, kAccessSD};
      EmuMessage* m = EMU_BuildReadMessage(&at, n, range.width, 0);
      ASSERT_FALSE(EMU_IsDummyMessage(m));
      ASSERT_EQ(EMU_ReadMemoryStatusMap(&at, n, m, got.data() + done, status.data() + done), 1);
      done += n;
    }
    std::uint32_t differs = range.count;
    for (std::uint32_t i = 0; i < range.count && differs == range.count; ++i)
      if (got[i] != memory.TargetAt(range.offset + i) || status[i] != 1) differs = i;
    EXPECT_EQ(differs, range.count) << "first difference at 0x" << std::hex << range.offset + differs;
  }
}

// kvnview-win with the driver selected by its name in slot 8
// ("HPERLINK=HostVOJ") and its lines in that section: the start connects to
// the running server and checks it, and the end of the program stops the
// driver, which sends command 7; a start that fails shows its text as the
// configuration's error and ends the program.
TEST(HostVojProgram, TheProgramStartsAndStopsTheLinkOrReportsWhyNot) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  struct Case {
    const char* server;  // its mode, none: nothing listens
    const char* setting;
    int exitCode;
    const char* text;  // of the configuration's error box
  };
  const Case cases[] = {
      {"normal", "", 0, nullptr},
      {nullptr, "", 2, "Could not connect to 127.0.0.1:%d!"},
      {"badversion", "", 2, "CheckVersion: Korvane executable does not match to Simulation Server executable."},
      {"badcheck", "", 2, "Connection check failed!"},
      {"normal", "PORT=abc\n", 2, "PORT=abc"},
  };
  int n = 6;
  for (const Case& c : cases) {
    const std::uint16_t port = TestPort(n++);
    SCOPED_TRACE(std::string(c.server ? c.server : "no server") + " " + c.setting);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string dir = std::string(temp) + "kvn_hostvoj_" + std::to_string(port);
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string log = dir + "\\server.log";
    DeleteFileA(log.c_str());
    std::unique_ptr<Server> server;
    if (c.server) server = std::make_unique<Server>(c.server, port, log);
    std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\n"
                                     "HPERLINK=HostVOJ\nCORE=2\nPORT=" << port << "\n" << c.setting;
    std::ofstream(dir + "\\kvn.cmm") << "QUIT 0\n";
    {
      wintest::WinProgram run("-c cfg.kvn", dir);
      ASSERT_TRUE(run.Started());
      EXPECT_EQ(run.Wait(), c.exitCode) << run.Output();
      if (c.text) {
        char text[200];
        std::snprintf(text, sizeof text, c.text, port);
        ASSERT_FALSE(run.Boxes().empty());
        EXPECT_NE(run.Boxes()[0].text.find(text), std::string::npos) << run.Boxes()[0].text;
      } else {
        EXPECT_TRUE(run.Boxes().empty()) << run.Boxes()[0].text;
      }
    }
    if (c.server && c.exitCode == 0) {
      // The server was running: the connection check, the version check,
      // and at the end command 7.
      std::string seen;
      EXPECT_TRUE(WaitFor(
          [&] {
            std::ifstream f(log);
            std::stringstream s;
            s << f.rdbuf();
            seen = s.str();
            return seen.find("\n7\n") != std::string::npos;
          },
          10000))
          << seen;
      EXPECT_EQ(seen, "10\n" + std::to_string(TCPPLUG::kFrameVersionRequest) + "\n7\n");
    }
    server.reset();
    for (const char* name : {"cfg.kvn", "kvn.cmm", "server.log"}) DeleteFileA((dir + "\\" + name).c_str());
    RemoveDirectoryA(dir.c_str());
  }
}

}  // namespace
