// The parallel-port adapter of kvnview-win through its calls: a scripted
// adapter stands behind the kernel device and the thunking library; the
// service entry goes into the registry of the wine prefix.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/transports/winparport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Call {
  DWORD code;  // control code, or the channel on the thunking path
  Bytes input;
};

class ScriptedAdapter final : public Win32ParportApi {
 public:
  bool nt = true;
  std::vector<Call> calls;
  bool NtFamily() override { return nt; }
  HANDLE OpenDevice(const std::string& path) override {
    opened = path;
    return reinterpret_cast<HANDLE>(0x200);
  }
  long Control(HANDLE, DWORD code, std::uint8_t* buffer, std::size_t inLength, std::size_t outLength) override {
    // Every transfer offers the driver's full output size; the
    // identification the 256 bytes of its area.
    EXPECT_EQ(outLength, code == WIN32_ParportControlCode(255) ? 256u : kParportOutputSize);
    calls.push_back({code, Bytes(buffer, buffer + inLength)});
    if (code == WIN32_ParportControlCode(255)) return -1;  // no identification
    if (inLength > 12) buffer[12] = 1;  // done
    return static_cast<long>(inLength);
  }
  void CloseDevice(HANDLE) override {}
  bool LoadThunk(const char*, bool* noEntry, std::string* fileName) override {
    *noEntry = false;
    *fileName = "C:\\kvn\\KEZ9532.DLL";
    return true;
  }
  long Thunk(std::uint32_t, int channel, std::uint8_t* buffer, std::size_t length) override {
    calls.push_back({static_cast<DWORD>(channel), Bytes(buffer, buffer + length)});
    return static_cast<long>(length);
  }
  void FreeThunk() override {}
  std::string opened;
};

std::vector<std::string> g_boxes;
int RecordBox(Win32BoxKind, const std::string& text) {
  g_boxes.push_back(text);
  std::fprintf(stderr, "box: %s\n", text.c_str());
  return 1;
}

DWORD ReadValue(HKEY key, const char* name, bool* present) {
  DWORD v = 0, size = sizeof v;
  *present = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS;
  return v;
}

class Parport : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    WIN32_SetBoxHook(&RecordBox);
    WIN32_SetParportApi(&api_);
    settings_.portAddress = 0x378;
    settings_.connectionKind = 3;
    settings_.deviceName = "DrvKezLinkTest";  // the same in a death test's child
    settings_.lockTimeoutMs = 500;
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, WIN32_ParportServiceKey(settings_.deviceName).c_str());
  }
  void TearDown() override {
    Bytes reply(8);
    WIN32_ParportClose(reply);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, WIN32_ParportServiceKey(settings_.deviceName).c_str());
    WIN32_SetParportApi(nullptr);
    WIN32_SetBoxHook(nullptr);
  }
  // The service entry as a registration leaves it, with the values given.
  void WriteEntry(std::initializer_list<std::pair<const char*, DWORD>> values) {
    HKEY key = nullptr;
    const std::string path = WIN32_ParportServiceKey(settings_.deviceName) + "\\Parameters";
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, value] : values)
      RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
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
  ScriptedAdapter api_;
  LinkHostSettings settings_;
};

TEST_F(Parport, ThunkingDeviceWordsAndAddresses) {
  struct Case {
    std::uint32_t address;
    int kind, port;
    bool valid;
    std::uint32_t word;
  };
  for (const Case& c : {Case{0x378, 0, 0, true, 0x378}, Case{0x378, 1, 0, true, 0x86F0},
                        Case{0x378, 2, 0, true, 0xC6F0}, Case{0x378, 3, 0, true, 0xA6F0},
                        Case{0x378, 5, 0, true, 0xAEF0}, Case{0x378, 6, 0, false, 0},
                        Case{0x378, 3, 2, true, 0x2A000}, Case{0x778, 0, 0, true, 0x07780778}}) {
    std::uint32_t word = 0;
    EXPECT_EQ(WIN32_ParportDeviceWord(c.address, c.kind, c.port, &word), c.valid) << c.kind;
    if (c.valid) {
      EXPECT_EQ(word, c.word) << std::hex << c.address << " kind " << c.kind << " port " << c.port;
    }
  }
  api_.nt = false;
  settings_.portAddress = 0x379;
  EXPECT_EQ(Open(), "ILLEGAL I/O ADDRESS");
  settings_.portAddress = 0x378;
  settings_.coreNumber = 2;
  EXPECT_EQ(Open(), "Single unit multicore debug not possible with this interface");
}

TEST_F(Parport, TheSelectionRecordGoesOncePerDevice) {
  WriteEntry({{"IoPortAddress", 0x378}, {"IoPortType", 3}});
  ASSERT_EQ(Open(), "");
  EXPECT_EQ(api_.opened, "\\\\.\\" + settings_.deviceName);
  api_.calls.clear();
  Bytes buffer(300, 0);
  for (int device : {5, 5, 6}) EXPECT_EQ(WIN32_ParportTransfer(device, 2, buffer, 200), 200);
  const DWORD select = WIN32_ParportControlCode(0), channel2 = WIN32_ParportControlCode(2);
  ASSERT_EQ(api_.calls.size(), 5u);
  const std::vector<DWORD> codes = {select, channel2, channel2, select, channel2};
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(api_.calls[i].code, codes[i]) << i;
  Bytes record(18, 0);
  record[8] = 2;
  record[16] = 5;
  EXPECT_EQ(api_.calls[0].input, record);
  record[16] = 6;
  EXPECT_EQ(api_.calls[3].input, record);
  EXPECT_EQ(buffer[12], 1);
  // No device on a channel that wants one: the warning, and the transfer.
  EXPECT_EQ(WIN32_ParportTransfer(-1, 3, buffer, 20), 20);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].rfind("wrong torvix device selection", 0), 0u) << g_boxes[0];
  EXPECT_EQ(api_.calls.back().code, WIN32_ParportControlCode(3));
}

TEST_F(Parport, ASecondInstanceIsRefusedUnlessMultiInstanceUse) {
  WriteEntry({{"IoPortAddress", 0x378}, {"IoPortType", 3}});
  settings_.unitNumber = 7;  // a unit no other test takes
  // The other instance holds the adapter's mutex.
  HANDLE other = CreateMutexA(nullptr, FALSE, WIN32_ParportMutexName(0x378, 7, 0).c_str());
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(Open(), "");
  EXPECT_EQ(Lock(), "KORVANE already in use");
  settings_.multiInstance = true;
  ASSERT_EQ(Open(), "");
  EXPECT_EQ(Lock(), "");
  EXPECT_EQ(WIN32_ParportInstance(), 1);
  EXPECT_EQ(WIN32_ParportInstanceMutex(), "korvane-icd-kez-888-7-1-mutex");
  CloseHandle(other);
}

TEST_F(Parport, AMissingServiceEntryIsWrittenAndTheProgramEnds) {
  EXPECT_EXIT({ Open(); }, ::testing::ExitedWithCode(2),
              "box: Registry modified according to configuration file");
  HKEY service = nullptr, parameters = nullptr;
  const std::string path = WIN32_ParportServiceKey(settings_.deviceName);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &service), ERROR_SUCCESS);
  bool present = false;
  EXPECT_EQ(ReadValue(service, "Type", &present), 1u);
  EXPECT_EQ(ReadValue(service, "Start", &present), 2u);
  EXPECT_EQ(ReadValue(service, "ErrorControl", &present), 1u);
  char group[32] = {};
  DWORD size = sizeof group, type = 0;
  EXPECT_EQ(RegQueryValueExA(service, "Group", nullptr, &type, reinterpret_cast<BYTE*>(group), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_STREQ(group, "Extended Base");
  ASSERT_EQ(RegOpenKeyExA(service, "Parameters", 0, KEY_READ, &parameters), ERROR_SUCCESS);
  EXPECT_EQ(ReadValue(parameters, "Temporary", &present), 0u);
  EXPECT_TRUE(present);
  EXPECT_EQ(ReadValue(parameters, "IoPortAddress", &present), 0x378u);
  EXPECT_EQ(ReadValue(parameters, "IoPortType", &present), 3u);
  ReadValue(parameters, "IoPortNumber", &present);
  EXPECT_FALSE(present);
  RegCloseKey(parameters);
  RegCloseKey(service);
}

TEST_F(Parport, AnEntryNotYetInEffectOrCutShortEndsTheStart) {
  // As a registration leaves it: the next start asks for the reboot.
  WriteEntry({{"IoPortAddress", 0x378}, {"IoPortType", 3}, {"Temporary", 0}});
  EXPECT_EXIT({ Open(); }, ::testing::ExitedWithCode(2), "box: Please reboot Windows to make changes");
}

TEST_F(Parport, AMissingPortTypeReadsAsKindZero) {
  WriteEntry({{"IoPortAddress", 0x378}});
  settings_.connectionKind = 0;
  EXPECT_EQ(Open(), "");
  EXPECT_EQ(api_.opened, "\\\\.\\" + settings_.deviceName);
  // Any other kind differs from the entry: it is written again.
  Bytes reply(8);
  WIN32_ParportClose(reply);
  settings_.connectionKind = 3;
  EXPECT_EXIT({ Open(); }, ::testing::ExitedWithCode(2), "box: Registry modified");
}

TEST(ParportDriverFile, TheVersionTagMustLieWithinItsBlock) {
  struct Case {
    std::size_t at;
    std::uint16_t version;
    bool found;
    std::string failure;
  };
  for (const Case& c : {Case{8, 0x0123, true, ""}, Case{1012, 0x0123, true, ""},
                        Case{1016, 0x0123, false, "Cannot locate version identifier in drvkeznt.sys file."},
                        Case{1024 + 4, 0x0123, true, ""},
                        Case{40, 0x0122, false, "Version of drvkeznt.sys file does not match to executable file."},
                        Case{0, 0, false, "Cannot find version identifier in drvkeznt.sys file."}}) {
    SCOPED_TRACE(c.at);
    Bytes file(3000, 0x11);
    if (c.version) {
      const std::uint8_t tag[] = {'x', 'V', '4', 0x12, static_cast<std::uint8_t>(c.version),
                                  static_cast<std::uint8_t>(c.version >> 8)};
      std::memcpy(&file[c.at], tag, sizeof tag);
    }
    const Win32DriverVersion v = WIN32_FindDriverVersion(file);
    EXPECT_EQ(v.found, c.found);
    EXPECT_EQ(v.failure, c.failure);
  }
}

}  // namespace
