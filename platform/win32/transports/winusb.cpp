// The Windows USB device access: search, locks and pipes.
#include "platform/win32/transports/winusb.h"

#include <setupapi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/host/platform.h"
#include "drivers/link.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winrecords.h"

namespace {

constexpr std::uint32_t kUsbMutexWaitMs = 5000;
constexpr std::uint32_t kUsbAbandonedWaitMs = 500;
constexpr std::uint16_t kPipelineThreshold = 64;
constexpr std::uint16_t kHighSpeedThreshold = 512;
constexpr std::size_t kIdentificationRoom = 256;
constexpr int kBoxDevice = 1;
constexpr std::size_t kNameRoom = 34;  // 32 characters
// A frame written without waiting is followed by a pause on its write of
// 1 ms per KB above this length.
constexpr std::size_t kLongFrame = 2000;
// A repair waits this long for a write still running.
constexpr std::uint32_t kRepairWaitMs = 100;

// An overlapped transfer's record and, for a write left running, its bytes:
// both stay until the transfer has ended.
struct Pending {
  OVERLAPPED o{};
  std::vector<std::uint8_t> bytes;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// ---- The real calls ----

class RealUsbApi final : public Win32UsbApi {
 public:
  bool Interfaces(const GUID& interfaceClass, std::vector<std::string>& paths) override {
    if (!Bind()) return false;
    HDEVINFO set = getClassDevs_(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return true;
    for (DWORD i = 0;; ++i) {
      SP_DEVICE_INTERFACE_DATA data{};
      data.cbSize = sizeof data;
      if (!enumInterfaces_(set, nullptr, &interfaceClass, i, &data)) break;
      DWORD size = 0;
      getDetail_(set, &data, nullptr, 0, &size, nullptr);
      std::vector<std::uint8_t> room(std::max<DWORD>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)));
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(room.data());
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      std::string path;
      if (getDetail_(set, &data, detail, size, nullptr, nullptr)) path = detail->DevicePath;
      paths.push_back(path.size() < kUsbDevicePathRoom ? path : std::string());
    }
    destroyList_(set);
    return true;
  }
  HANDLE Open(const std::string& path, bool shared) override {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  }
  void Close(HANDLE handle) override {
    if (handle == INVALID_HANDLE_VALUE) return;
    // Closing ends a write still running: its record and bytes stay.
    if (write_ && write_->handle == handle) abandoned_.push_back(std::move(write_));
    CloseHandle(handle);
  }
  long Transfer(HANDLE handle, bool write, std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs) override {
    auto pending = std::make_unique<Pending>();
    OVERLAPPED* o = &pending->o;
    o->hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!o->hEvent) return kUsbFailed;
    DWORD done = 0;
    const DWORD n = static_cast<DWORD>(length);
    BOOL ok = write ? WriteFile(handle, data, n, &done, o) : ReadFile(handle, data, n, &done, o);
    long result = kUsbFailed;
    if (ok || GetLastError() == ERROR_IO_PENDING) {
      if (WaitForSingleObject(o->hEvent, timeoutMs) == WAIT_OBJECT_0) {
        if (GetOverlappedResult(handle, o, &done, FALSE)) result = static_cast<long>(done);
      } else {
        result = Cancel(handle, write, pending);
        if (result == kUsbNotEnded) return result;
      }
    }
    CloseHandle(o->hEvent);
    return result;
  }
  bool BeginWrite(HANDLE handle, const std::uint8_t* data, std::size_t length) override {
    auto pending = std::make_unique<Pending>();
    pending->o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!pending->o.hEvent) return false;
    pending->bytes.assign(data, data + length);
    pending->handle = handle;
    DWORD done = 0;
    if (WriteFile(handle, pending->bytes.data(), static_cast<DWORD>(length), &done, &pending->o) ||
        GetLastError() == ERROR_IO_PENDING) {
      write_ = std::move(pending);
      return true;
    }
    CloseHandle(pending->o.hEvent);
    return false;
  }
  long EndWrite(HANDLE handle, std::uint32_t timeoutMs, bool cancel) override {
    if (!write_) return kUsbFailed;
    DWORD done = 0;
    long result = kUsbFailed;
    if (WaitForSingleObject(write_->o.hEvent, timeoutMs) == WAIT_OBJECT_0) {
      if (GetOverlappedResult(handle, &write_->o, &done, FALSE)) result = static_cast<long>(done);
    } else if (!cancel) {
      return kUsbTimedOut;
    } else {
      result = Cancel(handle, true, write_);
      if (result == kUsbNotEnded) return result;
    }
    CloseHandle(write_->o.hEvent);
    write_.reset();
    return result;
  }
  bool Win2000OrLater() override { return WIN32_Display().isWin2000OrLater; }
  bool XpOrLater() override { return WIN32_Display().isXpOrLater; }
  long Control(HANDLE handle, DWORD code, const void* in, std::size_t inLength, void* out,
               std::size_t outLength) override {
    OVERLAPPED o{};
    o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!o.hEvent) return -1;
    DWORD got = 0;
    BOOL ok = DeviceIoControl(handle, code, const_cast<void*>(in), static_cast<DWORD>(inLength), out,
                              static_cast<DWORD>(outLength), &got, &o);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(handle, &o, &got, TRUE);
    CloseHandle(o.hEvent);
    return ok ? static_cast<long>(got) : -1;
  }

 private:
  // SetupAPI is bound when first needed.
  bool Bind() {
    if (getClassDevs_) return true;
    if (!library_) library_ = LoadLibraryA("setupapi.dll");
    if (!library_) return false;
    getClassDevs_ = Entry<decltype(getClassDevs_)>("SetupDiGetClassDevsA");
    getDetail_ = Entry<decltype(getDetail_)>("SetupDiGetDeviceInterfaceDetailA");
    destroyList_ = Entry<decltype(destroyList_)>("SetupDiDestroyDeviceInfoList");
    enumInterfaces_ = Entry<decltype(enumInterfaces_)>("SetupDiEnumDeviceInterfaces");
    if (getClassDevs_ && getDetail_ && destroyList_ && enumInterfaces_) return true;
    getClassDevs_ = nullptr;
    return false;
  }
  template <typename F>
  F Entry(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library_, name)));
  }
  // Cancels a transfer that did not end in time: its result once it has
  // stopped (the bytes when it ended just before the cancel), or
  // kUsbNotEnded when the cancel did not take (the record is kept then).
  long Cancel(HANDLE handle, bool write, std::unique_ptr<Pending>& pending) {
    DWORD done = 0;
    OVERLAPPED* o = &pending->o;
    if (!CancelIo(handle)) {
      WIN32_ConsolePrint(write ? "CancelIo write failed" : "CancelIo read failed");
      // The transfer may still end into its record: that stays.
      if (WaitForSingleObject(o->hEvent, kCancelWaitMs) != WAIT_OBJECT_0) {
        abandoned_.push_back(std::move(pending));
        return kUsbNotEnded;
      }
      return GetOverlappedResult(handle, o, &done, FALSE) ? static_cast<long>(done) : kUsbTimedOut;
    }
    if (GetOverlappedResult(handle, o, &done, TRUE)) return static_cast<long>(done);
    return GetLastError() == ERROR_OPERATION_ABORTED ? kUsbTimedOut : kUsbFailed;
  }
  static constexpr DWORD kCancelWaitMs = 100;
  std::unique_ptr<Pending> write_;
  std::vector<std::unique_ptr<Pending>> abandoned_;
  HMODULE library_ = nullptr;
  HDEVINFO(WINAPI* getClassDevs_)(const GUID*, PCSTR, HWND, DWORD) = nullptr;
  BOOL(WINAPI* getDetail_)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, PDWORD,
                           PSP_DEVINFO_DATA) = nullptr;
  BOOL(WINAPI* destroyList_)(HDEVINFO) = nullptr;
  BOOL(WINAPI* enumInterfaces_)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD, PSP_DEVICE_INTERFACE_DATA) = nullptr;
};

RealUsbApi g_realApi;
Win32UsbApi* g_api = &g_realApi;

// ---- Locks ----

HANDLE CreateNamedMutex(const std::string& name, bool* existed) {
  HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
  *existed = h && GetLastError() == ERROR_ALREADY_EXISTS;
  return h;
}

// Waits for the mutex, once more after an abandoned wait.
bool Take(HANDLE mutex, std::uint32_t ms, std::uint32_t abandonedMs) {
  DWORD r = WaitForSingleObject(mutex, ms);
  if (r == WAIT_ABANDONED) r = WaitForSingleObject(mutex, abandonedMs);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

// ---- The system ----

class WinUsbSystem final : public LinkUsbSystem {
 public:
  int FindBox(const LinkUsbSearch& search, std::uint16_t* threshold, std::string& error) override {
    const LinkHostSettings s = LINK_HostSettings();
    if (!locked_ && !Lock(search, s, error)) return -1;
    // The pipes (again after a repair): the read pipe from the box, the
    // write pipe to it.
    const bool shared = s.unitMask != 0 || s.coreNumber != 0;
    ClosePipes();
    readPipe_ = g_api->Open(path_ + "\\PIPE00", shared);
    writePipe_ = g_api->Open(path_ + "\\PIPE01", shared);
    if (readPipe_ == INVALID_HANDLE_VALUE || writePipe_ == INVALID_HANDLE_VALUE) {
      ClosePipes();
      error = "KORVANE not connected";
      return -1;
    }
    *threshold = highSpeed_ ? kHighSpeedThreshold : kPipelineThreshold;
    return kBoxDevice;
  }
  bool List(const std::string&, std::vector<UsbDirEntry>&) override { return false; }
  int Open(const std::string&, bool) override { return -1; }
  long Read(int, std::uint8_t*, std::size_t) override { return -1; }
  void Close(int) override { ClosePipes(); }
  int SetConfiguration(int, unsigned) override { return 0; }
  // In multicore use the first mutex is the claim of the shared box.
  int ClaimInterface(int, unsigned) override {
    if (!firstMutex_ || claimed_) return 0;
    claimed_ = Take(firstMutex_, 1, 0);
    return claimed_ ? 0 : -1;
  }
  int ReleaseInterface(int, unsigned) override {
    if (firstMutex_ && claimed_) ReleaseMutex(firstMutex_);
    claimed_ = false;
    return 0;
  }
  long Control(int, std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
               std::uint8_t* data, std::uint16_t length, std::uint32_t) override {
    const std::array<std::uint8_t, 8> setup{requestType, request, static_cast<std::uint8_t>(value),
                                            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(index),
                                            static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(length),
                                            static_cast<std::uint8_t>(length >> 8)};
    const long n = g_api->Control(writePipe_, kUsbSetupPacketCode, setup.data(), setup.size(), data, length);
    return n < 0 ? kUsbFailed : n;
  }
  long Bulk(int, std::uint8_t endpoint, std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs) override {
    const bool write = endpoint == kUsbEndpointOut;
    if (write) EndWrite(timeoutMs);
    return Ended(g_api->Transfer(write ? writePipe_ : readPipe_, write, data, length, timeoutMs));
  }
  // A frame is waited for when the box asks for it (the wait-for-write
  // flag) or when it is longer than the pipeline threshold on a system
  // older than Windows XP; otherwise it is left running, and a long one is
  // given a pause of 1 ms per KB above 2000 bytes.
  long WriteFrame(int, const std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs) override {
    EndWrite(timeoutMs);
    const std::size_t threshold = highSpeed_ ? kHighSpeedThreshold : kPipelineThreshold;
    if (waitForWrite_ || (length > threshold && !g_api->XpOrLater()))
      return Ended(g_api->Transfer(writePipe_, true, const_cast<std::uint8_t*>(data), length, timeoutMs));
    if (!g_api->BeginWrite(writePipe_, data, length)) return kUsbFailed;
    writing_ = true;
    if (length > kLongFrame && g_api->EndWrite(writePipe_, static_cast<std::uint32_t>((length - kLongFrame) / 1024),
                                                false) != kUsbTimedOut)
      writing_ = false;
    return static_cast<long>(length);
  }
  // The texts of the box's driver, or the program's own names for it.
  void Identify() override {
    std::array<std::uint8_t, kIdentificationRoom> area{};
    const long n = g_api->Control(writePipe_, kUsbIdentificationCode, nullptr, 0, area.data(), area.size());
    std::size_t at = 0;
    std::vector<std::string> texts;
    while (n > 0 && texts.size() < 2 && at < static_cast<std::size_t>(n)) {
      const auto* text = reinterpret_cast<const char*>(area.data() + at);
      const std::size_t len = strnlen(text, static_cast<std::size_t>(n) - at);
      texts.emplace_back(text, len);
      at += len + 1;
    }
    if (texts.size() < 2) texts = {"kvnusb.sys", "USB"};
    for (const std::string& t : texts) LINK_AddVersionText(t);
  }
  // Every transfer ends or is cancelled at its time-out; one whose cancel
  // did not take makes the repair reopen the pipes.
  // A write left running is waited for briefly and cancelled.  Before
  // Windows 2000 the pipes are always reopened.
  bool FinishPending() override {
    if (writing_) {
      writing_ = false;
      if (g_api->EndWrite(writePipe_, kRepairWaitMs, true) == kUsbNotEnded) notEnded_ = true;
    }
    const bool ended = !notEnded_;
    notEnded_ = false;
    return ended && g_api->Win2000OrLater();
  }
  bool CanPipeline() override { return g_api->Win2000OrLater(); }
  // The stream: one read outstanding at a time, taken in the order given.
  bool SubmitRead(int, int slot, std::uint8_t, std::uint8_t* buffer, std::size_t length) override {
    stream_.push_back({slot, buffer, length});
    return true;
  }
  bool Reap(int, int* slot, long* length) override {
    if (stream_.empty()) return false;
    const StreamRead r = stream_.front();
    stream_.erase(stream_.begin());
    const long n = Ended(g_api->Transfer(readPipe_, false, r.buffer, r.length, kStreamWaitMs));
    if (n == kUsbTimedOut) return false;
    *slot = r.slot;
    *length = n;
    return true;
  }
  void Discard(int, int slot) override {
    std::erase_if(stream_, [slot](const StreamRead& r) { return r.slot == slot; });
  }
  void End() override {
    ClosePipes();
    highSpeed_ = false;
    if (!locked_) return;
    ReleaseMutex(usbMutex_);
    if (multicoreMutex_) ReleaseMutex(multicoreMutex_);
    ReleaseInterface(0, 0);
    ReleaseMutex(deviceMutex_);
    for (HANDLE* h : {&usbMutex_, &multicoreMutex_, &deviceMutex_, &firstMutex_})
      if (*h) CloseHandle(*h), *h = nullptr;
    locked_ = false;
  }

  // A high-speed box takes replies of 512 bytes per piece; the multicore
  // lock of the start is given back.
  // The box's answer decides whether frames are waited for: always on a
  // high-speed box, else when NOPIPE asks for it.
  void SpeedKnown(bool answered, bool highSpeed, std::uint16_t* threshold) override {
    highSpeed_ = highSpeed;
    if (answered) waitForWrite_ = highSpeed || LINK_HostSettings().noPipe;
    if (highSpeed) *threshold = kHighSpeedThreshold;
    if (multicoreMutex_) {
      ReleaseMutex(multicoreMutex_);
      CloseHandle(multicoreMutex_);
      multicoreMutex_ = nullptr;
    }
  }

  void Forget() {
    ClosePipes();
    locked_ = false;
    waitForWrite_ = false;
    warned_ = false;
    highSpeed_ = false;
    path_.clear();
    deviceMutex_ = firstMutex_ = usbMutex_ = multicoreMutex_ = nullptr;
  }

 private:
  static constexpr std::uint32_t kStreamWaitMs = 500;
  struct StreamRead {
    int slot;
    std::uint8_t* buffer;
    std::size_t length;
  };

  // The write left running, waited for at most the time (and cancelled
  // then) before the next one.
  void EndWrite(std::uint32_t timeoutMs) {
    if (!writing_) return;
    writing_ = false;
    if (g_api->EndWrite(writePipe_, timeoutMs, true) == kUsbNotEnded) notEnded_ = true;
  }

  long Ended(long n) {
    if (n != kUsbNotEnded) return n;
    notEnded_ = true;
    return kUsbFailed;
  }

  void ClosePipes() {
    writing_ = false;
    g_api->Close(readPipe_);
    g_api->Close(writePipe_);
    readPipe_ = writePipe_ = INVALID_HANDLE_VALUE;
    stream_.clear();
  }

  // The position of the box taken among the interfaces of the class, or -1.
  int Search(const GUID& interfaceClass, const std::string& node, std::uint32_t unit) {
    std::vector<std::string> paths;
    if (!g_api->Interfaces(interfaceClass, paths)) return -1;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (paths[i].empty()) continue;
      const std::string name = WIN32_UsbReadName(paths[i]);
      if (node.empty() ? i == unit : name == node) {
        path_ = paths[i];
        name_ = name;
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  bool Lock(const LinkUsbSearch& search, const LinkHostSettings& s, std::string& error) {
    int position = Search(kUsbBoxClass, search.node, s.unitNumber);
    if (position < 0) {
      position = Search(kUsbBoxObsoleteClass, "", s.unitNumber);
      if (position < 0) {
        error = "KORVANE not connected";
        return false;
      }
      // A box reached only through the obsolete driver still connects.
      if (!warned_) WIN32_ConsolePrint(WIN32_UsbObsoleteDriverWarning(s.unitNumber));
      warned_ = true;
    }
    if (name_.empty()) name_ = std::to_string(position);
    const bool multicore = s.unitMask != 0 || s.coreNumber != 0;
    bool existed = false;
    int instance = 0;
    deviceMutex_ = CreateNamedMutex(WIN32_UsbMutexName(name_, 0), &existed);
    if (!deviceMutex_) {
      error = "CANNOT ACCESS MUTEX";
      return false;
    }
    if (multicore) {
      firstMutex_ = deviceMutex_;
      while (existed) {
        ++instance;
        deviceMutex_ = CreateNamedMutex(WIN32_UsbMutexName(name_, instance), &existed);
        if (!deviceMutex_) {
          error = "CANNOT ACCESS MUTEX";
          return false;
        }
      }
    }
    if (!Take(deviceMutex_, s.lockTimeoutMs, 0)) {
      // Another program holds the box.
      OS_ConfigError("TORVIX not released.");
      WIN32_FatalEnd(2);
    }
    char name[120];
    std::snprintf(name, sizeof name, "korvane-icd-kez-usb-%s-mutex", name_.c_str());
    usbMutex_ = CreateNamedMutex(name, &existed);
    if (!usbMutex_ || !Take(usbMutex_, kUsbMutexWaitMs, kUsbAbandonedWaitMs)) {
      error = usbMutex_ ? "KORVANE already in use by USB" : "CANNOT ACCESS MUTEX";
      ReleaseMutex(deviceMutex_);
      return false;
    }
    if (multicore) {
      std::snprintf(name, sizeof name, "korvane-icd-kez-usb-%s-%08x-%u-mutex", name_.c_str(), s.unitMask,
                    s.coreNumber);
      multicoreMutex_ = CreateNamedMutex(name, &existed);
      if (!multicoreMutex_ || !Take(multicoreMutex_, kUsbAbandonedWaitMs, kUsbAbandonedWaitMs)) {
        error = multicoreMutex_ ? "KORVANE already in use by USB" : "CANNOT ACCESS MUTEX";
        ReleaseMutex(usbMutex_);
        ReleaseMutex(deviceMutex_);
        return false;
      }
    }
    locked_ = true;
    // Until the box's speed is known every frame is waited for.
    waitForWrite_ = true;
    return true;
  }

  bool locked_ = false;
  bool warned_ = false;
  bool claimed_ = false;
  bool highSpeed_ = false;
  bool notEnded_ = false;
  bool waitForWrite_ = false;
  bool writing_ = false;  // a frame's write left running
  std::string path_ = "NOTFOUND";
  std::string name_;
  HANDLE readPipe_ = INVALID_HANDLE_VALUE;
  HANDLE writePipe_ = INVALID_HANDLE_VALUE;
  HANDLE deviceMutex_ = nullptr;
  HANDLE firstMutex_ = nullptr;
  HANDLE usbMutex_ = nullptr;
  HANDLE multicoreMutex_ = nullptr;
  std::vector<StreamRead> stream_;
};

WinUsbSystem g_winUsb;

struct Registration {
  Registration() { LINK_SetUsbSystem(&g_winUsb); }
} g_registration;

}  // namespace

void WIN32_SetUsbApi(Win32UsbApi* api) {
  g_winUsb.Forget();
  g_api = api ? api : &g_realApi;
}

std::string WIN32_UsbReadName(const std::string& devicePath) {
  HANDLE h = g_api->Open(devicePath, true);
  if (h == INVALID_HANDLE_VALUE) return "";
  // GET_DESCRIPTOR of string 17, language 0x0409, 66 bytes.
  const std::uint8_t setup[8] = {0x80, 0x06, 0x11, 0x03, 0x09, 0x04, 0x42, 0x00};
  std::uint8_t answer[66] = {};
  const long n = g_api->Control(h, kUsbSetupPacketCode, setup, sizeof setup, answer, sizeof answer);
  g_api->Close(h);
  if (n < 2 || answer[1] != 3 || answer[0] != n) return "";
  if (n >= 4 && answer[2] == 0xFF && answer[4] == 0xFF) return "";
  std::string name;
  for (long i = 2; i + 1 < n && name.size() < kNameRoom - 2; i += 2) name.push_back(static_cast<char>(answer[i]));
  return name;
}

std::string WIN32_UsbMutexName(const std::string& deviceName, int instance) {
  char name[120];
  if (instance == 0) std::snprintf(name, sizeof name, "korvane-icd-kez-0-%s-mutex", deviceName.c_str());
  else std::snprintf(name, sizeof name, "korvane-icd-kez-0-%s-%d-mutex", deviceName.c_str(), instance);
  return name;
}

std::string WIN32_UsbObsoleteDriverWarning(std::uint32_t unitNumber) {
  char tail[96];
  std::snprintf(tail, sizeof tail, "\n\nFALLBACK: connecting TORVIX USB device NUMBER=%u via obsolete driver",
                unitNumber + 1);
  return std::string("WARNING: Found active TORVIX USB device using obsolete driver.\n"
                     "Please update the driver for your Quennholt TORVIX USB Controller.\n\n"
                     "NOTE: Different USB ports may use different driver versions!\n"
                     "The current host drivers are on the maker's download page for host drivers.") +
         tail;
}
