// The parallel-port adapter: open, lock, transfer, the kernel driver's
// service entry and driver file, close.
#include "platform/win32/transports/winparport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/host/bytes.h"
#include "core/host/drvslot.h"
#include "core/host/platform.h"
#include "drivers/cfg.h"
#include "platform/win32/display/winconsole.h"

namespace {

constexpr std::size_t kErrorLength = 40;
constexpr int kIdentificationChannel = 255;
constexpr std::size_t kIdentificationRoom = 256;
constexpr std::size_t kVersionBlock = 1024;

// ---- The real calls ----

using ThunkEntry = DWORD(WINAPI*)(DWORD word, DWORD channel, void* buffer, DWORD length);

class RealParportApi final : public Win32ParportApi {
 public:
  bool NtFamily() override {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExA(&v);
#pragma GCC diagnostic pop
    return v.dwPlatformId == VER_PLATFORM_WIN32_NT;
  }
  int MajorVersion() override {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExA(&v);
#pragma GCC diagnostic pop
    return static_cast<int>(v.dwMajorVersion);
  }
  HANDLE OpenDevice(const std::string& path) override {
    return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  long Control(HANDLE device, DWORD code, std::uint8_t* buffer, std::size_t inLength, std::size_t outLength) override {
    DWORD got = 0;
    if (!DeviceIoControl(device, code, inLength ? buffer : nullptr, static_cast<DWORD>(inLength), buffer,
                         static_cast<DWORD>(outLength), &got, nullptr))
      return -1;
    return static_cast<long>(got);
  }
  void CloseDevice(HANDLE device) override { CloseHandle(device); }
  bool LoadThunk(const char* library, bool* noEntry, std::string* fileName) override {
    *noEntry = false;
    library_ = LoadLibraryA(library);
    if (!library_) return false;
    entry_ = reinterpret_cast<ThunkEntry>(reinterpret_cast<void*>(GetProcAddress(library_, "KEZ_Driver")));
    if (!entry_) {
      *noEntry = true;
      return false;
    }
    char name[257] = {};
    GetModuleFileNameA(library_, name, 256);
    *fileName = name;
    return true;
  }
  long Thunk(std::uint32_t word, int channel, std::uint8_t* buffer, std::size_t length) override {
    return entry_ ? static_cast<long>(entry_(word, static_cast<DWORD>(channel), buffer, static_cast<DWORD>(length)))
                  : kParportFailed;
  }
  void FreeThunk() override {
    if (library_) FreeLibrary(library_);
    library_ = nullptr;
    entry_ = nullptr;
  }

 private:
  HMODULE library_ = nullptr;
  ThunkEntry entry_ = nullptr;
};

RealParportApi g_realApi;
Win32ParportApi* g_api = &g_realApi;

struct AdapterState {
  bool open = false;
  bool kernel = false;
  HANDLE device = INVALID_HANDLE_VALUE;
  std::uint32_t deviceWord = 0;
  int selected = -1;
  DWORD lastError = 0;
  std::uint32_t base = 0, extended = 0;
  int driverVersion = -1;
  HANDLE firstMutex = nullptr;
  HANDLE mutex = nullptr;
  int instance = 0;
  std::string mutexName;
  LinkHostSettings settings;
  std::vector<std::string> versionTexts;
};
AdapterState g;

void Fail(std::span<std::uint8_t> reply, const std::string& text) {
  // A text longer than the record's 40 bytes lengthens it.
  const std::size_t n = std::min(std::max(kErrorLength, text.size() + 1), DrvReplyRoom(reply));
  if (!DrvReplySet(reply, n)) return;
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, n);
  std::memcpy(d, text.data(), std::min(text.size(), n ? n - 1 : 0));
}

[[noreturn]] void Fatal(const std::string& text) {
  OS_ConfigError(text.c_str());
  WIN32_FatalEnd(2);
}

// The identification in the area: two texts, or 0xFF, three bytes, the
// base and extended-register addresses, then the two texts.
void TakeIdentification(const std::uint8_t* area, std::size_t n) {
  std::size_t at = 0;
  if (n >= 12 && area[0] == 0xFF) {
    g.driverVersion = LoadU16LE(area + 1);
    g.base = LoadU32LE(area + 4);
    g.extended = LoadU32LE(area + 8);
    at = 12;
  }
  for (int i = 0; i < 2 && at < n; ++i) {
    const auto* text = reinterpret_cast<const char*>(area + at);
    const std::size_t len = strnlen(text, n - at);
    g.versionTexts.emplace_back(text, len);
    at += len + 1;
  }
}

DWORD ReadDword(HKEY key, const char* name, bool* present) {
  DWORD value = 0, size = sizeof value, type = 0;
  *present = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS;
  return *present ? value : 0;
}

void OpenThunk(std::span<std::uint8_t> reply, const LinkHostSettings& s) {
  if (s.coreNumber != 0) return Fail(reply, "Single unit multicore debug not possible with this interface");
  bool noEntry = false;
  std::string fileName;
  const bool family95 = g_api->MajorVersion() >= 4;
  if (!g_api->LoadThunk(family95 ? "KEZ9532.DLL" : "KEZ3232.DLL", &noEntry, &fileName))
    return Fail(reply, noEntry ? "CANNOT ACCESS THUNKING PROC" : "CANNOT ACCESS THUNKING DLL");
  // From here on the close frees the library.
  g.open = true;
  g.versionTexts = {fileName, "Apr 23 2009   Thunk"};
  if (s.portAddress % 4 != 0) return Fail(reply, "ILLEGAL I/O ADDRESS");
  if (!WIN32_ParportDeviceWord(s.portAddress, s.connectionKind, s.portNumber, &g.deviceWord))
    Fatal("FATAL: KEZ_ParDriverInit called with invalid KezAddressType.");
  if (!family95) {
    // The older library has no identification to ask.
    g.versionTexts.insert(g.versionTexts.end(), {"kez3216.dll", "Torvix"});
    DrvReplyEmpty(reply);
    return;
  }
  std::vector<std::uint8_t> area(kIdentificationRoom, 0);
  const long n = g_api->Thunk(g.deviceWord, kIdentificationChannel, area.data(), 0);
  if (n < 20) g.versionTexts.insert(g.versionTexts.end(), {"kez9516.dll", "Torvix"});
  else TakeIdentification(area.data(), std::min<std::size_t>(static_cast<std::size_t>(n), area.size()));
  DrvReplyEmpty(reply);
}

void OpenKernel(std::span<std::uint8_t> reply, const LinkHostSettings& s) {
  const std::string path = WIN32_ParportServiceKey(s.deviceName);
  HKEY service = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &service) != ERROR_SUCCESS)
    WIN32_RegisterKernelDriver(0);
  HKEY parameters = nullptr;
  const LSTATUS opened = RegOpenKeyExA(service, "Parameters", 0, KEY_READ, &parameters);
  RegCloseKey(service);
  if (opened != ERROR_SUCCESS) {
    char text[400];
    std::snprintf(text, sizeof text, "Cannot read keys in Registry. Please login as Administrator.\n(Tree=HKLM\\%s)",
                  path.c_str());
    Fatal(text);
  }
  bool present = false;
  bool differs = false;
  const DWORD address = ReadDword(parameters, "IoPortAddress", &present);
  differs |= present && address != s.portAddress;
  const DWORD number = ReadDword(parameters, "IoPortNumber", &present);
  differs |= present && number != static_cast<DWORD>(s.portNumber);
  // A missing type reads as kind 0.
  differs |= ReadDword(parameters, "IoPortType", &present) != static_cast<DWORD>(s.connectionKind);
  const DWORD temporary = ReadDword(parameters, "Temporary", &present);
  RegCloseKey(parameters);
  if (differs) WIN32_RegisterKernelDriver(0);
  if (present) {
    if (temporary != 0) WIN32_RegisterKernelDriver(1);
    Fatal("Please reboot Windows to make changes in configuration effective.");
  }
  g.device = g_api->OpenDevice("\\\\.\\" + s.deviceName);
  if (g.device == INVALID_HANDLE_VALUE) return Fail(reply, "CANNOT ACCESS TORVIX DEVICE");
  std::vector<std::uint8_t> area(kIdentificationRoom, 0);
  const long n = g_api->Control(g.device, WIN32_ParportControlCode(kIdentificationChannel), area.data(), 0, area.size());
  if (n < 0) g.versionTexts = {"drvkeznt.sys", "Torvix"};
  else TakeIdentification(area.data(), static_cast<std::size_t>(n));
  g.kernel = true;
  g.open = true;
  DrvReplyEmpty(reply);
}

bool Select(int device, std::span<std::uint8_t> buffer) {
  std::uint8_t record[kParportSelectionSize] = {};
  record[8] = 2;
  StoreU16LE(record + 16, static_cast<std::uint16_t>(device));
  long n = 0;
  if (g.kernel) {
    std::vector<std::uint8_t> io(kParportOutputSize, 0);
    std::memcpy(io.data(), record, sizeof record);
    n = g_api->Control(g.device, WIN32_ParportControlCode(0), io.data(), sizeof record, io.size());
  } else {
    n = g_api->Thunk(g.deviceWord, 0, record, sizeof record);
  }
  if (n < 0) {
    g.lastError = GetLastError();
    if (buffer.size() > 12) buffer[12] = 0xFF;
    return false;
  }
  g.selected = device;
  return true;
}

int OpenEntry(std::span<std::uint8_t> reply, const LinkHostSettings& settings) {
  WIN32_ParportOpen(reply, settings);
  if (DrvReplyLength(reply) != 0) return -1;
  for (const std::string& text : g.versionTexts) LINK_AddVersionText(text);
  return WIN32_ParportLockDevice(reply) == 0 ? 0 : -1;
}

// The first mutex of multi-instance use, around the exchanges of the link.
bool TakeShared(std::uint32_t timeoutMs) {
  if (!g.firstMutex) return true;
  const DWORD r = WaitForSingleObject(g.firstMutex, timeoutMs);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void ReleaseShared() {
  if (!g.firstMutex) return;
  ReleaseMutex(g.firstMutex);
  // Another instance may select another device before this one's next
  // transfer.
  g.selected = -1;
}

const LinkAdapterTransport kTransport{&OpenEntry,          &WIN32_ParportTransfer, &WIN32_ParportClose,
                                      &WIN32_ParportCheckDriver, &TakeShared,      &ReleaseShared};

struct Registration {
  Registration() { LINK_SetAdapterTransport(&kTransport); }
} g_registration;

HANDLE CreateNamedMutex(const std::string& name, bool* existed) {
  HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
  *existed = h && GetLastError() == ERROR_ALREADY_EXISTS;
  return h;
}

}  // namespace

void WIN32_SetParportApi(Win32ParportApi* api) { g_api = api ? api : &g_realApi; }

bool WIN32_ParportDeviceWord(std::uint32_t address, int kind, int portNumber, std::uint32_t* word) {
  std::uint32_t w = 0;
  switch (kind) {
    case 0:
    case 4: w = address; break;
    case 1: w = (address | 0x4000) * 2; break;
    case 2: w = (address | 0x6000) * 2; break;
    case 3: w = (address | 0x5000) * 2; break;
    case 5: w = (address | 0x5400) * 2; break;
    default: return false;
  }
  if (address & 0xFC00) w = (w & 0x7FF) | (address << 16);
  if (portNumber != 0) w = (w & 0xF800) | (static_cast<std::uint32_t>(portNumber) << 16);
  *word = w;
  return true;
}

std::string WIN32_ParportMutexName(std::uint32_t address, std::uint32_t unit, int instance) {
  char name[96];
  if (instance == 0) std::snprintf(name, sizeof name, "korvane-icd-kez-%u-%u-mutex", address, unit);
  else std::snprintf(name, sizeof name, "korvane-icd-kez-%u-%u-%d-mutex", address, unit, instance);
  return name;
}

std::string WIN32_ParportServiceKey(const std::string& deviceName) {
  return "System\\CurrentControlSet\\Services\\" + deviceName;
}

Win32DriverVersion WIN32_FindDriverVersion(std::span<const std::uint8_t> file) {
  static constexpr std::uint8_t kTag[4] = {'x', 'V', '4', 0x12};
  for (std::size_t block = 0; block < file.size(); block += kVersionBlock) {
    const std::size_t n = std::min(kVersionBlock, file.size() - block);
    for (std::size_t at = 0; at + 4 <= n; at += 4) {
      if (std::memcmp(file.data() + block + at, kTag, 4) != 0) continue;
      // The version must lie inside the block.
      if (at > 1012 || at + 6 > n) return {false, 0, "Cannot locate version identifier in drvkeznt.sys file."};
      const std::uint16_t version = LoadU16LE(file.data() + block + at + 4);
      if (version != kParportDriverVersion)
        return {false, version, "Version of drvkeznt.sys file does not match to executable file."};
      return {true, version, ""};
    }
  }
  return {false, 0, "Cannot find version identifier in drvkeznt.sys file."};
}

void WIN32_ParportOpen(std::span<std::uint8_t> reply, const LinkHostSettings& settings) {
  g = AdapterState{};
  g.settings = settings;
  g.base = settings.portAddress;
  g.extended = settings.portAddress + 0x400;
  if (g_api->NtFamily()) OpenKernel(reply, settings);
  else OpenThunk(reply, settings);
}

int WIN32_ParportLockDevice(std::span<std::uint8_t> reply) {
  const LinkHostSettings& s = g.settings;
  bool existed = false;
  g.instance = 0;
  g.mutexName = WIN32_ParportMutexName(s.portAddress, s.unitNumber, 0);
  g.mutex = CreateNamedMutex(g.mutexName, &existed);
  if (!g.mutex) {
    Fail(reply, "CANNOT ACCESS MUTEX");
    return 1;
  }
  if (!s.multiInstance) {
    if (existed) {
      CloseHandle(g.mutex);
      g.mutex = nullptr;
      Fail(reply, "KORVANE already in use");
      return 1;
    }
    return 0;
  }
  g.firstMutex = g.mutex;
  while (existed) {
    ++g.instance;
    g.mutexName = WIN32_ParportMutexName(s.portAddress, s.unitNumber, g.instance);
    if (g.mutex != g.firstMutex) CloseHandle(g.mutex);
    g.mutex = CreateNamedMutex(g.mutexName, &existed);
    if (!g.mutex) {
      Fail(reply, "CANNOT ACCESS MUTEX");
      return 1;
    }
  }
  return 0;
}

int WIN32_ParportTransfer(int device, int channel, std::span<std::uint8_t> buffer, std::size_t length) {
  if (!g.open) return kParportFailed;
  length = std::min(length, buffer.size());
  if (device == -1 && channel != 0 && channel != 19 && channel != 20 && channel != 22)
    OS_ConfigError("wrong torvix device selection");  // and the transfer goes on
  if (device != -1 && device != g.selected) Select(device, buffer);
  if (!g.kernel) return static_cast<int>(g_api->Thunk(g.deviceWord, channel, buffer.data(), length));
  // The driver answers into the same buffer; one smaller than its output
  // size is passed through a full-size copy, so that nothing is written
  // past the caller's.
  std::vector<std::uint8_t> io(kParportOutputSize, 0);
  std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length), io.begin());
  const long n = g_api->Control(g.device, WIN32_ParportControlCode(channel), io.data(), length, io.size());
  if (n < 0) {
    g.lastError = GetLastError();
    if (buffer.size() > 12) buffer[12] = 0xFF;
    return kParportFailed;
  }
  const std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size());
  std::copy(io.begin(), io.begin() + static_cast<std::ptrdiff_t>(got), buffer.begin());
  return static_cast<int>(got);
}

void WIN32_ParportClose(std::span<std::uint8_t> reply) {
  if (g.kernel && g.device != INVALID_HANDLE_VALUE) g_api->CloseDevice(g.device);
  if (!g.kernel && g.open) g_api->FreeThunk();
  if (g.mutex && g.mutex != g.firstMutex) CloseHandle(g.mutex);
  if (g.firstMutex) CloseHandle(g.firstMutex);
  g = AdapterState{};
  DrvReplyEmpty(reply);
}

int Win32ParportApi::MajorVersion() { return 5; }

int WIN32_ParportDriverVersion() { return g.driverVersion; }

void WIN32_ParportCheckDriver() {
  if (g.open && g.driverVersion >= 0 && g.driverVersion != kParportDriverVersion) WIN32_RegisterKernelDriver(2);
}

int WIN32_ParportInstance() { return g.instance; }
std::string WIN32_ParportInstanceMutex() { return g.mutexName; }

void WIN32_RegisterKernelDriver(int mode) {
  if (mode < 0 || mode > 2) Fatal("FATAL: KEZ_ParDriverInstallDriver called with invalid parameter.");
  if (mode == 2 && !g.kernel && g.open)
    Fatal("Version of kez*.dll files does not match program version.\n"
          "Make sure that new .dll files are in KORVANE system directory.");
  const LinkHostSettings& s = g.settings;
  const std::string path = WIN32_ParportServiceKey(s.deviceName);
  const std::string parametersPath = path + "\\Parameters";
  auto failed = [](const std::string& key) {
    char text[400];
    std::snprintf(text, sizeof text, "Cannot set keys in Registry. Please login as Administrator.\n(Tree=HKLM\\%s)",
                  key.c_str());
    Fatal(text);
  };
  char keyClass[] = "REG_DWORD 0x00000001";
  HKEY service = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, keyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &service, &disposition) != ERROR_SUCCESS)
    failed(path);
  auto put = [&](HKEY key, const char* name, DWORD value, const std::string& where) {
    if (RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) != ERROR_SUCCESS)
      failed(where);
  };
  if (disposition == REG_CREATED_NEW_KEY) {
    put(service, "Type", 1, path);
    put(service, "Start", 2, path);
    static constexpr char kGroup[] = "Extended Base";
    if (RegSetValueExA(service, "Group", 0, REG_SZ, reinterpret_cast<const BYTE*>(kGroup), sizeof kGroup) !=
        ERROR_SUCCESS)
      failed(path);
    put(service, "ErrorControl", 1, path);
  }
  HKEY parameters = nullptr;
  if (RegCreateKeyExA(service, "Parameters", 0, keyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &parameters, &disposition) != ERROR_SUCCESS)
    failed(parametersPath);
  put(parameters, "Temporary", 1, parametersPath);
  if (s.portNumber != 0) {
    put(parameters, "IoPortNumber", static_cast<DWORD>(s.portNumber), parametersPath);
    RegDeleteValueA(parameters, "IoPortAddress");
  } else {
    put(parameters, "IoPortAddress", s.portAddress, parametersPath);
    RegDeleteValueA(parameters, "IoPortNumber");
  }
  put(parameters, "IoPortType", static_cast<DWORD>(s.connectionKind), parametersPath);
  if (mode != 0) {
    // The driver file, its version checked first.
    const char* root = std::getenv("SystemRoot");
    if (!root) Fatal("Cannot determine SystemRoot directory.\nYou can try to copy drvkeznt.sys manually.");
    const std::string target = std::string(root) + "\\system32\\drivers\\drvkeznt.sys";
    const std::string source = CFG_Directory(CfgDir::System) + "drvkeznt.sys";
    std::ifstream in(source, std::ios::binary);
    if (!in) Fatal("Cannot copy drvkeznt.sys device driver.\nFile is not in KORVANE system directory.");
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Fatal("Cannot read drvkeznt.sys device driver.");
    in.close();
    const Win32DriverVersion v = WIN32_FindDriverVersion(file);
    if (!v.found) Fatal(v.failure);
    if (!CopyFileA(source.c_str(), target.c_str(), FALSE) && !CopyFileA("drvkeznt.sys", target.c_str(), FALSE))
      Fatal("Cannot copy drvkeznt.sys device driver.\n"
            "File is either not in KORVANE system directory or write to SystemRoot failed.\n"
            "Retry with Administrator rights.");
  }
  put(parameters, "Temporary", 0, parametersPath);
  RegCloseKey(parameters);
  RegCloseKey(service);
  Fatal(mode == 2 ? "Device driver drvkeznt.sys updated.\nPlease reboot Windows."
                  : "Registry modified according to configuration file.\nPlease reboot Windows.");
}
