// The USB device access of the link in kvnview-win: the box found among the
// devices of its driver's interface class through SetupAPI, the named
// mutexes between instances, and the driver's two bulk pipes "PIPE00" (from
// the box) and "PIPE01" (to the box) with overlapped I/O.  The frames, the
// handshake, the repair and the stream are the link's own USB transport
// (drivers/linkusb.cpp), which reaches the box through this system.
//
// Every Windows call that reaches a device goes through Win32UsbApi: the
// real one calls SetupAPI (bound at run time), CreateFileA, ReadFile,
// WriteFile and DeviceIoControl; the tests install a scripted box.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/linkusb.h"

// The interface classes of the box's driver, the current one and the
// obsolete one.
inline constexpr GUID kUsbBoxClass = {0x2F5E7ADF, 0xB990, 0x4381, {0xAB, 0x72, 0xF4, 0x72, 0xCA, 0xB2, 0xF4, 0xD9}};
inline constexpr GUID kUsbBoxObsoleteClass = {
    0x00873FDF, 0x61A8, 0x11D1, {0xAA, 0x5E, 0x00, 0xC0, 0x4F, 0xB1, 0x72, 0x8B}};
inline constexpr DWORD kUsbSetupPacketCode = 0x220010;
inline constexpr DWORD kUsbIdentificationCode = 0x2203FC;
// The device path buffer: a path that SetupAPI hands out longer than this
// skips its device.
inline constexpr std::size_t kUsbDevicePathRoom = 512;

inline constexpr long kUsbNotEnded = -3;

class Win32UsbApi {
 public:
  virtual ~Win32UsbApi() = default;
  // The device paths of the present interfaces of the class, in order; a
  // path that does not fit kUsbDevicePathRoom is an empty text (its
  // position counts, the device is skipped).  False without SetupAPI.
  virtual bool Interfaces(const GUID& interfaceClass, std::vector<std::string>& paths) = 0;
  // A handle opened for overlapped reading and writing, or
  // INVALID_HANDLE_VALUE.
  virtual HANDLE Open(const std::string& path, bool shared) = 0;
  virtual void Close(HANDLE handle) = 0;
  // A transfer waited for at most the time: the bytes moved, kUsbFailed,
  // or kUsbTimedOut (the transfer is cancelled then); kUsbNotEnded when the
  // cancel did not take.
  virtual long Transfer(HANDLE handle, bool write, std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs) = 0;
  // DeviceIoControl: the bytes returned, or -1.
  virtual long Control(HANDLE handle, DWORD code, const void* in, std::size_t inLength, void* out,
                       std::size_t outLength) = 0;
  // A write left running (one at a time): the bytes are copied and kept
  // until it has ended; false when it could not be begun.
  virtual bool BeginWrite(HANDLE handle, const std::uint8_t* data, std::size_t length) = 0;
  // Waits at most the time for the write begun: the bytes written,
  // kUsbFailed, or kUsbTimedOut while it still runs.  With cancel a write
  // still running is cancelled: kUsbTimedOut once it has stopped,
  // kUsbNotEnded when the cancel did not take.
  virtual long EndWrite(HANDLE handle, std::uint32_t timeoutMs, bool cancel) = 0;
  // The system's version: Windows 2000 or later (pending transfers are
  // finished in place by a repair, replies may be pipelined), Windows XP or
  // later (long frames need not be waited for).
  virtual bool Win2000OrLater() = 0;
  virtual bool XpOrLater() = 0;
};

// Installs the calls the system uses (null: the real ones).
void WIN32_SetUsbApi(Win32UsbApi* api);

// The box's name: string 17 of its device, at most 32 characters; empty when
// it cannot be read or begins with two 0xFF bytes.
std::string WIN32_UsbReadName(const std::string& devicePath);
// The name of the device mutex of a box and that of a further instance.
std::string WIN32_UsbMutexName(const std::string& deviceName, int instance);
// The text shown once when a box is found only through the obsolete driver.
std::string WIN32_UsbObsoleteDriverWarning(std::uint32_t unitNumber);
