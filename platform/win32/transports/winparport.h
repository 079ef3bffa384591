// The parallel-port adapter of kvnview-win (the TorvixLPT adapter or the
// TorvixCard plug-in card): reached through the kernel driver DrvKezNt on
// the NT family, through the thunking library's KEZ_Driver elsewhere.  The
// link without a host connection carries each request through
// WIN32_ParportTransfer.
//
// Every call that reaches the adapter goes through Win32ParportApi: the
// real one opens the kernel device and calls DeviceIoControl, or binds the
// thunking library; the tests install a scripted adapter.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "drivers/link.h"

inline constexpr std::size_t kParportSelectionSize = 18;
inline constexpr DWORD kParportOutputSize = 16544;
inline constexpr std::uint16_t kParportDriverVersion = 0x0123;
inline constexpr int kParportFailed = 14;

class Win32ParportApi {
 public:
  virtual ~Win32ParportApi() = default;
  // Whether the system is of the NT family (the kernel driver's path).
  virtual bool NtFamily() = 0;
  // The major version of the system: below 4 the older thunking library
  // serves, which is not asked for its identification.
  virtual int MajorVersion();
  // Kernel driver: the device handle or INVALID_HANDLE_VALUE; the transfer
  // (bytes returned, or -1 with the system error); the close.
  virtual HANDLE OpenDevice(const std::string& path) = 0;
  virtual long Control(HANDLE device, DWORD code, std::uint8_t* buffer, std::size_t inLength, std::size_t outLength) = 0;
  virtual void CloseDevice(HANDLE device) = 0;
  // Thunking library: bound by name (false when missing: *noEntry tells
  // that the library is there but lacks KEZ_Driver); its file name; the
  // entry; the unload.
  virtual bool LoadThunk(const char* library, bool* noEntry, std::string* fileName) = 0;
  virtual long Thunk(std::uint32_t deviceWord, int channel, std::uint8_t* buffer, std::size_t length) = 0;
  virtual void FreeThunk() = 0;
};
void WIN32_SetParportApi(Win32ParportApi* api);  // null: the real calls

// The kernel driver's control code of a link channel.
constexpr DWORD WIN32_ParportControlCode(int channel) { return 0x9C406480u + 4u * static_cast<DWORD>(channel); }
// The thunking library's device word; false for a kind without one.
bool WIN32_ParportDeviceWord(std::uint32_t address, int kind, int portNumber, std::uint32_t* word);
// The mutex of the adapter (instance 0) and of a further instance.
std::string WIN32_ParportMutexName(std::uint32_t address, std::uint32_t unit, int instance);
// The service key of the kernel driver below HKEY_LOCAL_MACHINE.
std::string WIN32_ParportServiceKey(const std::string& deviceName);

// The version tag of a driver file: the version, or the failure text.
struct Win32DriverVersion {
  bool found = false;
  std::uint16_t version = 0;
  std::string failure;
};
Win32DriverVersion WIN32_FindDriverVersion(std::span<const std::uint8_t> file);

// The operations: open and lock answer a driver reply record (length 0, or
// 40 with the text); the transfer the reply bytes or 14.
void WIN32_ParportOpen(std::span<std::uint8_t> reply, const LinkHostSettings& settings);
int WIN32_ParportLockDevice(std::span<std::uint8_t> reply);
int WIN32_ParportTransfer(int device, int channel, std::span<std::uint8_t> buffer, std::size_t length);
void WIN32_ParportClose(std::span<std::uint8_t> reply);
// The version word of the adapter driver's identification (bytes 1 and 2
// of its long form, low byte first), or -1 when it gave none.
int WIN32_ParportDriverVersion();
// After the adapter detection: a driver of another version than the
// program's is registered again (which ends the program).
void WIN32_ParportCheckDriver();
// The instance number the lock gave and the name of its mutex.
int WIN32_ParportInstance();
std::string WIN32_ParportInstanceMutex();
// Writes the service entry and ends the program (mode 0 registry only, 1
// with the driver file, 2 with the file and an update report).
[[noreturn]] void WIN32_RegisterKernelDriver(int mode);
