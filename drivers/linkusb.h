// The USB link transport's calls of the USB device file system.
//
// The transport reaches the box only through the installed LinkUsbSystem:
// the kernel's usbfs by default, the Windows driver's pipes in kvnview-win,
// a scripted device in the tests.  Devices
// are numbers the system hands out on Open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The debug box on the bus: its vendor ID and the directories searched for
// its device file, the current place first.
inline constexpr std::uint16_t kUsbBoxVendorId = 0x4B56;
inline constexpr const char* kUsbDeviceDirectory = "/dev/bus/usb";
inline constexpr const char* kUsbOldDeviceDirectory = "/proc/bus/usb";

inline constexpr std::uint8_t kUsbEndpointOut = 0x06;
inline constexpr std::uint8_t kUsbEndpointIn = 0x85;
inline constexpr unsigned kUsbInterface = 0;

// Results of transfers besides the byte count.
inline constexpr long kUsbFailed = -1;
inline constexpr long kUsbTimedOut = -2;

enum class UsbEntryKind : std::uint8_t { CharDevice, Regular, Directory, Other };
struct UsbDirEntry {
  std::string name;
  UsbEntryKind kind = UsbEntryKind::Other;
};

// What the device search is given: the node name wanted (empty: the first
// box) and the time-out of its short control transfers.
struct LinkUsbSearch {
  const std::string& node;
  std::uint32_t shortMs = 0;
};

class LinkUsbSystem {
 public:
  virtual ~LinkUsbSystem() = default;
  // Finds and opens the box: a device number, with the pipeline threshold
  // of the box (0: none), or -1 with the text of the failure.  By default
  // the usbfs device directories are searched through List, Open, Read and
  // Control.
  virtual int FindBox(const LinkUsbSearch& search, std::uint16_t* threshold, std::string& error);
  // The entries of a directory (any order); false when it cannot be read.
  virtual bool List(const std::string& directory, std::vector<UsbDirEntry>& entries) = 0;
  // A device number, or -1.
  virtual int Open(const std::string& path, bool readWrite) = 0;
  virtual long Read(int device, std::uint8_t* data, std::size_t n) = 0;
  virtual void Close(int device) = 0;
  // Each 0 on success.
  virtual int SetConfiguration(int device, unsigned configuration) = 0;
  virtual int ClaimInterface(int device, unsigned interface) = 0;
  virtual int ReleaseInterface(int device, unsigned interface) = 0;
  // The bytes transferred, kUsbFailed or kUsbTimedOut.
  virtual long Control(int device, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                       std::uint16_t index, std::uint8_t* data, std::uint16_t length, std::uint32_t timeoutMs) = 0;
  virtual long Bulk(int device, std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                    std::uint32_t timeoutMs) = 0;
  // One frame to the box: the bytes written, kUsbFailed or kUsbTimedOut.
  // By default it goes out in pieces through Bulk, each waited for; a
  // system may leave the write running and answer the whole length.
  virtual long WriteFrame(int device, const std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs);
  // Asynchronous bulk reads, one per slot: submit, take a completed one
  // without waiting (false when none has completed; *length is kUsbFailed
  // for a failed read) and cancel.
  virtual bool SubmitRead(int device, int slot, std::uint8_t endpoint, std::uint8_t* buffer, std::size_t length) = 0;
  virtual bool Reap(int device, int* slot, long* length) = 0;
  virtual void Discard(int device, int slot) = 0;
  // The end of the connection, after the last device is closed: the locks
  // a system took for the box are given back.
  virtual void End() {}
  // The speed answer after the boot, whether or not it was valid (answered:
  // the box gave one): a system may take a larger pipeline threshold for a
  // high-speed box and give back the locks it held for the start.
  virtual void SpeedKnown(bool /*answered*/, bool /*highSpeed*/, std::uint16_t* /*threshold*/) {}
  // Whether replies may be outstanding on a high-speed box (the link's
  // pipeline depth is 0 otherwise).
  virtual bool CanPipeline() { return true; }
  // Whether every transfer begun has ended (or was cancelled), so that the
  // repair can drain the box through the open pipes instead of reopening
  // the device.  By default the device is reopened.
  virtual bool FinishPending() { return false; }
  // After the connection is made: the system may add the texts of its
  // driver to the link's version list.
  virtual void Identify() {}
};

// The system of the program: the kernel's usbfs (none on Windows).
LinkUsbSystem& LINK_DefaultUsbSystem();
// Installs the system the transport uses (null: the default).
void LINK_SetUsbSystem(LinkUsbSystem* system);
LinkUsbSystem& LINK_UsbSystem();
