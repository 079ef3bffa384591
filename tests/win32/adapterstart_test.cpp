// The start of the parallel-port adapter and the lock shared between
// program instances: which thunking library a system takes, the driver
// version check after the detection, and the link's wait for the first
// mutex of multi-instance use before an exchange.  Another instance is a
// thread of this process holding the named mutex (or a death test's child),
// or, for the lock at the start, a second kvnview-win.exe.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/drvtorvix.h"
#include "drivers/linkint.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/transports/wincitrix.h"
#include "platform/win32/transports/winparport.h"
#include "tests/win32/win_program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An adapter on a system of the given version; the identification answers
// the long form with the driver version given (-1: no identification).
class VersionedAdapter final : public Win32ParportApi {
 public:
  bool nt = true;
  int major = 5;
  int driverVersion = -1;
  std::string library;
  std::vector<int> channels;  // the thunking library's channels, in order
  std::vector<DWORD> codes;   // the kernel driver's control codes, in order

  bool NtFamily() override { return nt; }
  int MajorVersion() override { return major; }
  HANDLE OpenDevice(const std::string&) override { return reinterpret_cast<HANDLE>(0x300); }
  long Control(HANDLE, DWORD code, std::uint8_t* buffer, std::size_t inLength, std::size_t) override {
    codes.push_back(code);
    if (code == WIN32_ParportControlCode(255)) return Identify(buffer);
    if (inLength > 12) buffer[12] = 1;
    return static_cast<long>(inLength);
  }
  void CloseDevice(HANDLE) override {}
  bool LoadThunk(const char* name, bool* noEntry, std::string* fileName) override {
    *noEntry = false;
    library = name;
    *fileName = std::string("C:\\kvn\\") + name;
    return true;
  }
  long Thunk(std::uint32_t, int channel, std::uint8_t* buffer, std::size_t length) override {
    channels.push_back(channel);
    if (channel == 255) return Identify(buffer);
    if (length > 12) buffer[12] = 1;
    return static_cast<long>(length);
  }
  void FreeThunk() override {}

 private:
  long Identify(std::uint8_t* area) const {
    if (driverVersion < 0) return -1;
    // 0xFF, the version word and a spare byte, base and extended address,
    // then the file name and the version text.
    Bytes a(12, 0);
    a[0] = 0xFF;
    StoreU16LE(&a[1], static_cast<std::uint16_t>(driverVersion));
    StoreU32LE(&a[4], 0x378);
    StoreU32LE(&a[8], 0x778);
    for (const char* text : {"drvkeznt.sys", "1.23 test"}) a.insert(a.end(), text, text + std::strlen(text) + 1);
    std::memcpy(area, a.data(), a.size());
    return static_cast<long>(a.size());
  }
};

int PrintBox(Win32BoxKind, const std::string& text) {
  std::fprintf(stderr, "box: %s\n", text.c_str());  // what a death test's child showed
  return 1;
}

class AdapterStart : public ::testing::Test {
 protected:
  void SetUp() override {
    WIN32_SetBoxHook(&PrintBox);
    WIN32_SetParportApi(&api_);
    settings_.portAddress = 0x278;
    settings_.connectionKind = 3;
    settings_.unitNumber = 11;  // a unit the other adapter tests do not take
    settings_.deviceName = "DrvKezStartTest";
    WriteEntry();
  }
  // The service entry as a finished registration leaves it (one cut short
  // in a death test's child is written over).
  void WriteEntry() {
    const std::string path = WIN32_ParportServiceKey(settings_.deviceName) + "\\Parameters";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD address = 0x278, kind = 3;
    RegSetValueExA(key, "IoPortAddress", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&address), sizeof address);
    RegSetValueExA(key, "IoPortType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kind), sizeof kind);
    RegDeleteValueA(key, "Temporary");
    RegCloseKey(key);
  }
  void TearDown() override {
    Bytes reply(8);
    WIN32_ParportClose(reply);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, WIN32_ParportServiceKey(settings_.deviceName).c_str());
    WIN32_SetParportApi(nullptr);
    WIN32_SetBoxHook(nullptr);
    LINK_State() = LinkState{};
  }
  std::string Open() {
    Bytes reply(64, 0);
    WIN32_ParportOpen(reply, settings_);
    return LoadU16LE(reply.data()) ? reinterpret_cast<const char*>(reply.data() + 2) : "";
  }
  std::string Lock() {
    Bytes reply(64, 0);
    return WIN32_ParportLockDevice(reply) == 0 ? "" : reinterpret_cast<const char*>(reply.data() + 2);
  }
  VersionedAdapter api_;
  LinkHostSettings settings_;
};

TEST_F(AdapterStart, TheThunkingLibraryFollowsTheSystemVersion) {
  struct Case {
    int major;
    const char* library;
    bool identified;  // the library is asked for its identification
    std::string list;  // the link's version list after the open
  };
  using namespace std::string_literals;
  const std::string thunk = "Apr 23 2009   Thunk\0"s;
  api_.nt = false;
  for (const Case& c : {Case{3, "KEZ3232.DLL", false, "C:\\kvn\\KEZ3232.DLL\0"s + thunk + "kez3216.dll\0Torvix\0"s},
                        Case{4, "KEZ9532.DLL", true, "C:\\kvn\\KEZ9532.DLL\0"s + thunk + "drvkeznt.sys\0" "1.23 test\0"s},
                        Case{6, "KEZ9532.DLL", true, "C:\\kvn\\KEZ9532.DLL\0"s + thunk + "drvkeznt.sys\0" "1.23 test\0"s}}) {
    SCOPED_TRACE(c.major);
    api_.major = c.major;
    api_.channels.clear();
    api_.driverVersion = 0x0123;
    LINK_State().versionText.clear();
    Bytes reply(64, 0);
    ASSERT_EQ(LINK_AdapterTransport()->open(reply, settings_), 0);
    const auto list = DRV_TorvixInfoBlock();
    EXPECT_EQ(std::string(list.begin(), list.end()), c.list);
    EXPECT_EQ(api_.library, c.library);
    EXPECT_EQ(api_.channels, c.identified ? std::vector<int>{255} : std::vector<int>{});
    EXPECT_EQ(WIN32_ParportDriverVersion(), c.identified ? 0x0123 : -1);
    WIN32_ParportClose(reply);
  }
}

TEST_F(AdapterStart, ADriverOfAnotherVersionIsRegisteredAgain) {
  struct Case {
    bool nt;
    int driverVersion;
    const char* ending;  // the box the program ends with; empty: it goes on
  };
  // No driver file in the system directory: on the kernel driver's path
  // the registration ends at its copy.
  for (const Case& c : {Case{true, 0x0123, ""}, Case{true, -1, ""},
                        Case{true, 0x0122, "box: Cannot copy drvkeznt.sys device driver"},
                        Case{false, 0x0123, ""},
                        Case{false, 0x0124, "box: Version of kez\\*.dll files does not match program version"}}) {
    SCOPED_TRACE(::testing::Message() << c.nt << " " << c.driverVersion);
    api_.nt = c.nt;
    api_.driverVersion = c.driverVersion;
    WriteEntry();
    ASSERT_EQ(Open(), "");
    if (*c.ending) {
      EXPECT_EXIT(WIN32_ParportCheckDriver(), ::testing::ExitedWithCode(2), c.ending);
    } else {
      WIN32_ParportCheckDriver();
    }
    Bytes reply(8);
    WIN32_ParportClose(reply);
  }
}

// The first mutex of the adapter, held by another instance until it is
// told to let go.
class OtherInstance {
 public:
  explicit OtherInstance(const std::string& name)
      : letGo_(CreateEventA(nullptr, TRUE, FALSE, nullptr)), holding_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this, name] {
      HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
      SetEvent(holding_);
      WaitForSingleObject(letGo_, INFINITE);
      ReleaseMutex(m);
      CloseHandle(m);
    });
    WaitForSingleObject(holding_, INFINITE);
  }
  void LetGo() {
    SetEvent(letGo_);
    if (thread_.joinable()) thread_.join();
  }
  ~OtherInstance() {
    LetGo();
    CloseHandle(letGo_);
    CloseHandle(holding_);
  }

 private:
  HANDLE letGo_;
  HANDLE holding_;
  std::thread thread_;
};

TEST_F(AdapterStart, TheExchangeWaitsForTheSharedLockOfTheInstances) {
  settings_.multiInstance = true;
  OtherInstance other(WIN32_ParportMutexName(0x278, 11, 0));
  ASSERT_EQ(Open(), "");
  ASSERT_EQ(Lock(), "");
  ASSERT_EQ(WIN32_ParportInstance(), 1);
  LinkState& l = LINK_State();
  l.networkSelected = false;
  l.claimRetries = 200;  // the lock time-out
  Bytes record(kLinkPayload + 16, 0);
  api_.codes.clear();
  // The other instance holds the lock: the exchange gives up unsent.
  EXPECT_EQ(LINK_Exchange(2, record, LINK_LengthWord(kLinkPayload, 0), 4), kLinkClaimFailed);
  EXPECT_EQ(record[kLinkStatusByte], kLinkStatusLinkFailure);
  EXPECT_TRUE(api_.codes.empty());
  other.LetGo();
  // Now the device is selected and the request goes; each exchange that
  // gives the lock back forgets the device, so the next selects it again.
  const DWORD select = WIN32_ParportControlCode(0), channel2 = WIN32_ParportControlCode(2);
  for (int i = 0; i < 2; ++i) {
    record[kLinkStatusByte] = 0;
    EXPECT_EQ(LINK_Exchange(2, record, LINK_LengthWord(kLinkPayload, 0), 4), static_cast<int>(kLinkPayload));
    EXPECT_EQ(record[kLinkStatusByte], kLinkStatusDone);
  }
  EXPECT_EQ(api_.codes, (std::vector<DWORD>{select, channel2, select, channel2}));
  // A request that keeps the device claimed keeps the lock and the
  // selection.
  api_.codes.clear();
  record[kLinkFlagsByte] = kLinkKeepClaimed;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(LINK_Exchange(2, record, LINK_LengthWord(kLinkPayload, 0), 4), static_cast<int>(kLinkPayload));
  EXPECT_EQ(api_.codes, (std::vector<DWORD>{select, channel2, channel2}));
  // Held by this instance now: another one cannot take it.
  std::thread probe([] {
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, WIN32_ParportMutexName(0x278, 11, 0).c_str());
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(m);
  });
  probe.join();
  record[kLinkFlagsByte] = 0;
  LINK_Exchange(2, record, LINK_LengthWord(kLinkPayload, 0), 4);
}

TEST_F(AdapterStart, ASingleInstanceExchangesWithoutASharedLock) {
  ASSERT_EQ(Open(), "");
  ASSERT_EQ(Lock(), "");
  LinkState& l = LINK_State();
  l.networkSelected = false;
  l.claimRetries = 200;
  Bytes record(kLinkPayload + 16, 0);
  api_.codes.clear();
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(LINK_Exchange(2, record, LINK_LengthWord(kLinkPayload, 0), 4), static_cast<int>(kLinkPayload));
  EXPECT_EQ(api_.codes, (std::vector<DWORD>{WIN32_ParportControlCode(0), WIN32_ParportControlCode(2),
                                            WIN32_ParportControlCode(2)}));
}

// The Citrix channel's client, as the test's "wfapi.dll" hands it the
// host's packets: the open accepted, every exchange echoed.
void EchoClient(const std::uint8_t* packet, std::size_t, std::uint8_t* answer, std::size_t* length, std::size_t* first) {
  const char command = static_cast<char>(packet[3]);
  Bytes payload{0, 0};
  if (command == 'D') {
    const std::uint32_t request = LoadU32LE(packet + 8 + 20);
    payload.assign(packet + 8 + 24, packet + 8 + 24 + request);
  }
  const Bytes whole = WIN32_CitrixPacket(static_cast<char>(command + 0x20), payload);
  std::memcpy(answer, whole.data(), whole.size());
  *length = whole.size();
  *first = 0;
}

using Responder = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t*, std::size_t*);

TEST(CitrixSharedLock, TheSecondInstanceExchangesOnlyWithTheFirstMutex) {
  HMODULE library = LoadLibraryA("wfapi.dll");
  ASSERT_NE(library, nullptr);
  reinterpret_cast<void (*)(Responder)>(reinterpret_cast<void*>(GetProcAddress(library, "KvnChannelSetResponder")))(
      &EchoClient);
  LinkHostSettings settings;
  settings.unitNumber = 5;
  settings.unitMask = 1;
  settings.lockTimeoutMs = 500;
  Bytes reply(64, 0);
  {
    OtherInstance first(WIN32_CitrixMutexName(5, 0));
    ASSERT_EQ(WIN32_CitrixOpen(reply, settings), 0);
    EXPECT_EQ(WIN32_CitrixInstance(), 1);
    LinkState& l = LINK_State();
    l = LinkState{};
    l.networkSelected = true;
    l.transport = LinkTransportKind::Citrix;
    l.packing = 0;
    l.claimRetries = 200;
    Bytes record(kLinkPayload + 16, 0);
    record[kLinkPayload] = 0x77;
    EXPECT_EQ(LINK_Exchange(2, record, LINK_LengthWord(kLinkPayload + 1, 0), 4), kLinkClaimFailed);
    EXPECT_EQ(record[kLinkStatusByte], kLinkStatusLinkFailure);
    first.LetGo();
    record[kLinkStatusByte] = 0;
    EXPECT_EQ(LINK_Exchange(2, record, LINK_LengthWord(kLinkPayload + 1, 0), 4), static_cast<int>(kLinkPayload + 1));
    EXPECT_EQ(record[kLinkPayload], 0x77);
  }
  WIN32_CitrixClose(reply, settings);
  LINK_State() = LinkState{};
  FreeLibrary(library);
}

// The adapter's kernel device as two running programs open it: a named
// pipe of this process, named by DEV=, with its service entry in the
// registry.  The programs get through the open (the driver's requests on
// the pipe fail, as on an adapter that does not answer) and take the lock.
class PipeDevice {
 public:
  explicit PipeDevice(const std::string& name) : name_(name) {
    for (int i = 0; i < 4; ++i)
      pipes_.push_back(CreateNamedPipeA(("\\\\.\\" + name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                        PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
    const std::string path = WIN32_ParportServiceKey(name) + "\\Parameters";
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      const DWORD address = 0x378, kind = 3;  // LPT1
      RegSetValueExA(key, "IoPortAddress", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&address), sizeof address);
      RegSetValueExA(key, "IoPortType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kind), sizeof kind);
      RegCloseKey(key);
    }
  }
  ~PipeDevice() {
    for (HANDLE p : pipes_) CloseHandle(p);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, WIN32_ParportServiceKey(name_).c_str());
  }
  bool Ready() const {
    for (HANDLE p : pipes_)
      if (p == INVALID_HANDLE_VALUE) return false;
    return true;
  }

 private:
  std::string name_;
  std::vector<HANDLE> pipes_;
};

bool MutexExists(const std::string& name) {
  HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  if (!m) return false;
  CloseHandle(m);
  return true;
}

// Waits, leaving the program's boxes alone, until the mutex exists.
bool WaitForMutex(const wintest::WinProgram& program, const std::string& name) {
  const ULONGLONG deadline = GetTickCount64() + 30000;
  while (GetTickCount64() < deadline && program.Running()) {
    if (MutexExists(name)) return true;
    Sleep(20);
  }
  return MutexExists(name);
}

TEST(AdapterPrograms, ASecondProgramOnTheAdapterIsRefusedUnlessInMultiInstanceUse) {
  struct Case {
    const char* use;          // the multi-instance line, if any
    const char* firstMutex;   // the lock the first program takes
    const char* secondMutex;  // the second's own lock; none: it is refused
  };
  for (const Case& c : {Case{"", "korvane-icd-kez-888-12-mutex", nullptr},
                        Case{"USE=1\n", "korvane-icd-kez-888-12-mutex", "korvane-icd-kez-888-12-1-mutex"}}) {
    SCOPED_TRACE(c.use);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string id = std::to_string(GetCurrentProcessId());
    const std::string dir = std::string(temp) + "kvn_adapters_" + id;
    CreateDirectoryA(dir.c_str(), nullptr);
    PipeDevice device("pipe\\kvnlpt-" + id);
    ASSERT_TRUE(device.Ready());
    std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nLPT1\nNUMBER=13\nDEV=pipe\\kvnlpt-"
                                     << id << "\n"
                                     << c.use;
    wintest::WinProgram first("-c cfg.kvn", dir);
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitForMutex(first, c.firstMutex)) << first.Output();
    wintest::WinProgram second("-c cfg.kvn", dir);
    ASSERT_TRUE(second.Started());
    if (c.secondMutex) {
      EXPECT_TRUE(WaitForMutex(second, c.secondMutex)) << second.Output();
      EXPECT_TRUE(first.Running());
    } else {
      EXPECT_EQ(second.Wait(), 2) << second.Output();
      // The start's failure, in the configuration error box.
      bool shown = false;
      for (const wintest::Box& b : second.Boxes())
        shown = shown || b.text.find("FATAL ERROR from TORVIX-driver: KORVANE already in use\n") != std::string::npos;
      EXPECT_TRUE(shown) << second.Output();
      EXPECT_TRUE(first.Running());
    }
    DeleteFileA((dir + "\\cfg.kvn").c_str());
  }
}

}  // namespace
