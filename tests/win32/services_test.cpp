// The Windows OS services: clock, programs, error codes, version record and
// raw handles on a real file.
#include <gtest/gtest.h>
#include <windows.h>

#include <winioctl.h>

#include <cstdint>
#include <string>

#include "drivers/drvfile.h"
#include "platform/win32/services/winservices.h"

namespace {

TEST(Win32Clock, CountsMicrosecondsAndFallsBackToTicks) {
  std::uint32_t high = 0;
  const std::uint32_t first = WIN32_GetTimeUs(&high);
  Sleep(20);
  const std::uint32_t second = WIN32_GetTimeUs(&high);
  EXPECT_GE(second - first, 15000u);

  // Without the performance counter: the tick count in microseconds (32
  // bits), the high half 0.
  WIN32_SetPerformanceCounterUsable(false);
  high = 7;
  const DWORD before = GetTickCount();
  const std::uint32_t ticks = WIN32_GetTimeUs(&high);
  const DWORD after = GetTickCount();
  WIN32_SetPerformanceCounterUsable(true);
  EXPECT_EQ(high, 0u);
  bool found = false;
  for (DWORD t = before; t <= after && !found; ++t) found = ticks == static_cast<std::uint32_t>(t * 1000u);
  EXPECT_TRUE(found) << ticks;
}

TEST(Win32Programs, RunWithAndWithoutWaiting) {
  EXPECT_EQ(WIN32_RunProgram("cmd /c exit 3", true), 3);
  EXPECT_EQ(WIN32_RunProgram("no-such-program-here.exe", true), -1);
  EXPECT_EQ(WIN32_RunProgram("no-such-program-here.exe", false), -1);
  EXPECT_EQ(WIN32_RunProgram("cmd /c exit 5", false), 0);
}

TEST(Win32Errors, MapToFileCodes) {
  struct Row {
    DWORD error;
    std::uint16_t code;
  };
  const Row rows[] = {
      {ERROR_FILE_NOT_FOUND, 32}, {ERROR_PATH_NOT_FOUND, 32}, {ERROR_INVALID_DRIVE, 32}, {ERROR_BAD_NETPATH, 32},
      {ERROR_DEV_NOT_EXIST, 32},  {ERROR_BAD_NET_NAME, 32},   {ERROR_OPEN_FAILED, 32},   {ERROR_TOO_MANY_OPEN_FILES, 512},
      {ERROR_ACCESS_DENIED, 4},   {ERROR_INVALID_ACCESS, 4},  {ERROR_BAD_FORMAT, 16},    {ERROR_PIPE_BUSY, 2},
      {ERROR_NO_DATA, 1},         {ERROR_SHARING_VIOLATION, 8}, {ERROR_DISK_FULL, 8},
  };
  for (const Row& r : rows) {
    SetLastError(r.error);
    EXPECT_EQ(WIN32_MapLastError(), r.code) << r.error;
    EXPECT_EQ(WIN32_LastFileError(), r.code);
  }
}

TEST(Win32Services, VersionProgramPathAndTemporaryDirectory) {
  std::array<std::uint8_t, 16> reply{};
  WIN32_OsVersionRecord(DrvRecord(reply));
  EXPECT_EQ(reply[0], 5);
  EXPECT_EQ(reply[2], VER_PLATFORM_WIN32_NT);
  EXPECT_GE(reply[3], 5) << "major version";
  char path[256] = {};
  const int n = WIN32_GetProgramPath(path);
  EXPECT_GT(n, 0);
  EXPECT_NE(std::string(path).find("test_win32"), std::string::npos) << path;
  char temp[256] = {};
  EXPECT_GT(WIN32_GetTempPath(temp), 0);
  EXPECT_EQ(temp[std::strlen(temp) - 1], '\\');
}

TEST(Win32HardwareAddress, SkipsPseudoAddresses) {
  struct Row {
    std::uint8_t bytes[6];
    bool usable;
  };
  const Row rows[] = {
      {{'D', 'E', 'S', 'T', 0, 7}, false},
      {{0x20, 0x41, ' ', 'R', 'A', 'S'}, false},
      {{0, 0, 0, 0, 0, 0}, false},
      {{0x00, 0x1B, 0x21, 0x3A, 0x4C, 0x5D}, true},
      {{'D', 'E', 'S', 'X', 0, 0}, true},
  };
  for (const Row& r : rows) EXPECT_EQ(WIN32_UsableEthernetAddress(r.bytes), r.usable);
  // Whatever the host has: two zero bytes lead a found address.
  std::uint8_t address[8] = {1, 1};
  if (WIN32_GetHardwareAddress(address)) {
    EXPECT_EQ(address[0], 0);
    EXPECT_EQ(address[1], 0);
    EXPECT_TRUE(WIN32_UsableEthernetAddress(address + 2));
  }
}

TEST(Win32RawHandles, SeekPastFourGigabytesOnASparseFile) {
  char dir[256] = {};
  WIN32_GetTempPath(dir);
  const std::string path = std::string(dir) + "kvn_sparse.bin";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD ignored = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  const auto h = reinterpret_cast<std::uintptr_t>(file);
  const std::int64_t beyond = (std::int64_t{1} << 32) + 4096;
  EXPECT_EQ(WIN32_FileSeek(h, beyond), beyond);
  EXPECT_EQ(WIN32_FileWrite(h, "tail", 4), 4);
  EXPECT_EQ(WIN32_FileSeek(h, beyond), beyond);
  char back[4] = {};
  EXPECT_EQ(WIN32_FileRead(h, back, 4), 4);
  EXPECT_EQ(std::string(back, 4), "tail");
  EXPECT_EQ(WIN32_FileRead(h, back, 4), 0) << "at the end";
  CloseHandle(file);
  DeleteFileA(path.c_str());
  // A closed handle: the negated code.
  EXPECT_LT(WIN32_FileSeek(h, 10), 0);
  EXPECT_LT(WIN32_FileRead(h, back, 4), 0);
}

}  // namespace
