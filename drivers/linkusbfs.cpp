// The USB device access of the link on Linux: the kernel's usbfs calls
// and the search of its device directories for the box.  The transport
// itself (drivers/linkusb.cpp) reaches the device only through the
// installed LinkUsbSystem.
#include "drivers/linkusb.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>

#include "core/host/bytes.h"

namespace {

#ifdef _WIN32
// Without usbfs no device directory can be read: the start answers that no
// box was found unless the program installs its own system.
class KernelUsbSystem final : public LinkUsbSystem {
 public:
  bool List(const std::string&, std::vector<UsbDirEntry>&) override { return false; }
  int Open(const std::string&, bool) override { return -1; }
  long Read(int, std::uint8_t*, std::size_t) override { return -1; }
  void Close(int) override {}
  int SetConfiguration(int, unsigned) override { return -1; }
  int ClaimInterface(int, unsigned) override { return -1; }
  int ReleaseInterface(int, unsigned) override { return -1; }
  long Control(int, std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t, std::uint8_t*, std::uint16_t,
               std::uint32_t) override {
    return kUsbFailed;
  }
  long Bulk(int, std::uint8_t, std::uint8_t*, std::size_t, std::uint32_t) override { return kUsbFailed; }
  bool SubmitRead(int, int, std::uint8_t, std::uint8_t*, std::size_t) override { return false; }
  bool Reap(int, int*, long*) override { return false; }
  void Discard(int, int) override {}
};
#else
class KernelUsbSystem final : public LinkUsbSystem {
 public:
  bool List(const std::string& directory, std::vector<UsbDirEntry>& entries) override {
    DIR* d = opendir(directory.c_str());
    if (!d) return false;
    while (const dirent* e = readdir(d)) {
      UsbDirEntry entry;
      entry.name = e->d_name;
      struct stat s {};
      if (fstatat(dirfd(d), e->d_name, &s, 0) == 0) {
        if (S_ISCHR(s.st_mode)) entry.kind = UsbEntryKind::CharDevice;
        else if (S_ISREG(s.st_mode)) entry.kind = UsbEntryKind::Regular;
        else if (S_ISDIR(s.st_mode)) entry.kind = UsbEntryKind::Directory;
      }
      entries.push_back(std::move(entry));
    }
    closedir(d);
    return true;
  }
  int Open(const std::string& path, bool readWrite) override {
    return ::open(path.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  }
  long Read(int device, std::uint8_t* data, std::size_t n) override { return ::read(device, data, n); }
  void Close(int device) override {
    urbs_.erase(device);
    ::close(device);
  }
  int SetConfiguration(int device, unsigned configuration) override {
    unsigned int c = configuration;
    return ioctl(device, USBDEVFS_SETCONFIGURATION, &c) < 0 ? -1 : 0;
  }
  int ClaimInterface(int device, unsigned interface) override {
    unsigned int i = interface;
    return ioctl(device, USBDEVFS_CLAIMINTERFACE, &i) < 0 ? -1 : 0;
  }
  int ReleaseInterface(int device, unsigned interface) override {
    unsigned int i = interface;
    return ioctl(device, USBDEVFS_RELEASEINTERFACE, &i) < 0 ? -1 : 0;
  }
  long Control(int device, std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
               std::uint8_t* data, std::uint16_t length, std::uint32_t timeoutMs) override {
    usbdevfs_ctrltransfer t{};
    t.bRequestType = requestType;
    t.bRequest = request;
    t.wValue = value;
    t.wIndex = index;
    t.wLength = length;
    t.timeout = timeoutMs;
    t.data = data;
    return Result(ioctl(device, USBDEVFS_CONTROL, &t));
  }
  long Bulk(int device, std::uint8_t endpoint, std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs) override {
    usbdevfs_bulktransfer t{};
    t.ep = endpoint;
    t.len = static_cast<unsigned int>(length);
    t.timeout = timeoutMs;
    t.data = data;
    return Result(ioctl(device, USBDEVFS_BULK, &t));
  }
  bool SubmitRead(int device, int slot, std::uint8_t endpoint, std::uint8_t* buffer, std::size_t length) override {
    usbdevfs_urb& u = urbs_[device][static_cast<std::size_t>(slot)];
    u = usbdevfs_urb{};
    u.type = USBDEVFS_URB_TYPE_BULK;
    u.endpoint = endpoint;
    u.buffer = buffer;
    u.buffer_length = static_cast<int>(length);
    u.usercontext = reinterpret_cast<void*>(static_cast<std::intptr_t>(slot));
    return ioctl(device, USBDEVFS_SUBMITURB, &u) == 0;
  }
  bool Reap(int device, int* slot, long* length) override {
    void* done = nullptr;
    if (ioctl(device, USBDEVFS_REAPURBNDELAY, &done) != 0 || !done) return false;
    const auto* u = static_cast<const usbdevfs_urb*>(done);
    *slot = static_cast<int>(reinterpret_cast<std::intptr_t>(u->usercontext));
    *length = u->status == 0 ? u->actual_length : kUsbFailed;
    return true;
  }
  void Discard(int device, int slot) override {
    auto it = urbs_.find(device);
    if (it != urbs_.end()) ioctl(device, USBDEVFS_DISCARDURB, &it->second[static_cast<std::size_t>(slot)]);
  }

 private:
  static long Result(int r) {
    if (r >= 0) return r;
    return errno == ETIMEDOUT ? kUsbTimedOut : kUsbFailed;
  }
  std::map<int, std::array<usbdevfs_urb, 16>> urbs_;
};

#endif

// ---- Finding the device ----

struct Search {
  std::string error;  // of the last file with the box's vendor ID
  int found = -1;
  std::uint16_t threshold = 0;
  const std::string* node = nullptr;
  std::uint32_t shortMs = 0;
};

void TryFile(LinkUsbSystem& system, const std::string& path, Search& s) {
  const int ro = system.Open(path, false);
  if (ro < 0) return;
  std::uint8_t info[26] = {};
  const long n = system.Read(ro, info, sizeof info);
  system.Close(ro);
  if (n < static_cast<long>(sizeof info) || LoadU16LE(info + 8) != kUsbBoxVendorId) return;
  char text[600];
  const int device = system.Open(path, true);
  if (device < 0) {
    std::snprintf(text, sizeof text, "KORVANE could open device %s read/write", path.c_str());
    s.error = text;
    return;
  }
  const std::string& node = *s.node;
  if (!node.empty()) {
    std::uint8_t descriptor[66] = {};
    const long got = system.Control(device, 0x80, 6, 0x0311, 0x0409, descriptor, sizeof descriptor, s.shortMs);
    if (got < 2 || descriptor[0] > sizeof descriptor || descriptor[1] != 3) {
      system.Close(device);
      std::snprintf(text, sizeof text, "KORVANE could not read NodeName for device %s", path.c_str());
      s.error = text;
      return;
    }
    std::string found;
    const std::size_t length = std::min<std::size_t>(descriptor[0], static_cast<std::size_t>(got));
    for (std::size_t i = 2; i < length && found.size() < 33; i += 2) {
      const std::uint8_t c = descriptor[i];
      if (c == 0 || c == 0xFF) break;
      found.push_back(static_cast<char>(c));
    }
    if (found != node) {
      system.Close(device);
      std::snprintf(text, sizeof text, "KORVANE NODE='%s' does not match found NODE='%s'", node.c_str(), found.c_str());
      s.error = text;
      return;
    }
  }
  s.threshold = LoadU16LE(info + 24);
  s.found = device;
}

void SearchDirectory(LinkUsbSystem& system, const std::string& directory, Search& s, int depth) {
  std::vector<UsbDirEntry> entries;
  if (depth > 8 || !system.List(directory, entries)) return;
  std::sort(entries.begin(), entries.end(), [](const UsbDirEntry& a, const UsbDirEntry& b) { return a.name < b.name; });
  for (const UsbDirEntry& e : entries) {
    if (s.found >= 0) return;
    if ((e.kind == UsbEntryKind::CharDevice || e.kind == UsbEntryKind::Regular) && !e.name.empty() &&
        e.name[0] >= '0' && e.name[0] <= '9')
      TryFile(system, directory + "/" + e.name, s);
  }
  for (const UsbDirEntry& e : entries) {
    if (s.found >= 0) return;
    if (e.kind == UsbEntryKind::Directory && !e.name.empty() && e.name[0] != '.')
      SearchDirectory(system, directory + "/" + e.name, s, depth + 1);
  }
}

}  // namespace

int LinkUsbSystem::FindBox(const LinkUsbSearch& search, std::uint16_t* threshold, std::string& error) {
  Search s;
  s.node = &search.node;
  s.shortMs = search.shortMs;
  for (const char* directory : {kUsbDeviceDirectory, kUsbOldDeviceDirectory}) {
    SearchDirectory(*this, directory, s, 0);
    if (s.found >= 0) {
      *threshold = s.threshold;
      return s.found;
    }
  }
  error = s.error.empty() ? "KORVANE not connected or not accessible" : s.error;
  return -1;
}

LinkUsbSystem& LINK_DefaultUsbSystem() {
  static KernelUsbSystem kernel;
  return kernel;
}
