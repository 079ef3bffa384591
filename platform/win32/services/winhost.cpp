// The Windows forms of the host services that the core reaches by their
// platform names: the library loader, the start of programs and their
// waits, the console input and the shell commands of the host driver.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <nb30.h>
#include <snmp.h>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "core/host/platform.h"
#include "drivers/drvhost.h"
#include "platform/win32/services/winservices.h"

namespace {

std::string g_libraryError;

// The system's text of the last error, its one insert the file or symbol
// name (at most 512 characters, the line ends removed).
void KeepLibraryError(const char* argument) {
  const DWORD error = GetLastError();
  char text[513] = {};
  DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(argument)};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, error, 0, text,
                           sizeof text - 1, reinterpret_cast<va_list*>(arguments));
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) < ' ') text[--n] = '\0';
  g_libraryError = n ? std::string(text, n) : std::string(argument) + ": error " + std::to_string(error);
}

// A command line of the words, each quoted when it holds a blank.
std::string CommandLineOf(const std::string& program, const std::vector<std::string>& args) {
  std::string line = "\"" + program + "\"";
  for (std::size_t i = 1; i < args.size(); ++i) {
    line += ' ';
    if (args[i].find_first_of(" \t") != std::string::npos) {
      line += "\"" + args[i] + "\"";
    } else {
      line += args[i];
    }
  }
  return line;
}

}  // namespace

// ---- Shared libraries ----

void* OS_LibraryOpen(const char* fileName) {
  if (!fileName || !*fileName) {
    g_libraryError = "no library file name";
    return nullptr;
  }
  HMODULE library = LoadLibraryA(fileName);
  if (!library) KeepLibraryError(fileName);
  return reinterpret_cast<void*>(library);
}

void* OS_LibrarySymbol(void* library, const char* name) {
  if (!library || !name) {
    g_libraryError = "no library";
    return nullptr;
  }
  FARPROC entry = GetProcAddress(static_cast<HMODULE>(library), name);
  if (!entry) KeepLibraryError(name);
  return reinterpret_cast<void*>(entry);
}

int OS_LibraryClose(void* library) {
  if (!library) return -1;
  if (FreeLibrary(static_cast<HMODULE>(library))) return 0;
  KeepLibraryError("FreeLibrary");
  return -1;
}

std::string OS_LibraryError() { return g_libraryError; }

// ---- Programs ----

// A GUI program has no console whose input could end.
bool OS_ConsoleInputEnded() { return true; }

long OS_StartProgram(const std::vector<std::string>& programs, const std::vector<std::string>& args) {
  for (const std::string& program : programs) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string line = CommandLineOf(program, args);
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                       &startup, &process)) {
      CloseHandle(process.hThread);
      // The process handle stands for the program until it is waited for.
      return static_cast<long>(reinterpret_cast<std::uintptr_t>(process.hProcess));
    }
  }
  return 0;
}

int OS_WaitProgram(long pid) {
  HANDLE process = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(pid));
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  const BOOL ok = GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return ok ? static_cast<int>(code) : -1;
}

int OS_ProgramEnded(long pid, int* waitStatus) {
  HANDLE process = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(pid));
  const DWORD r = WaitForSingleObject(process, 0);
  if (r == WAIT_TIMEOUT) return 0;
  if (r != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (waitStatus) *waitStatus = static_cast<int>(code);
  return 1;
}

// The host driver's shell commands and the printers' spool commands are
// command lines; those that are not waited for start as the user's own.
int HOST_RunCommandLine(const char* commandLine, bool wait) {
  return wait ? WIN32_RunProgram(commandLine, true) : WIN32_RunCommand(commandLine);
}

// ---- Host hardware address ----

namespace {

// The SNMP extension agent's interface table ("ifType" and "ifPhysAddress").
using OidCopy = SNMPAPI(SNMP_FUNC_TYPE*)(AsnObjectIdentifier*, AsnObjectIdentifier*);
using OidCompare = SNMPAPI(SNMP_FUNC_TYPE*)(AsnObjectIdentifier*, AsnObjectIdentifier*, UINT);
using BindFree = void(SNMP_FUNC_TYPE*)(SnmpVarBind*);

struct Library {
  HMODULE module;
  explicit Library(const char* name) : module(LoadLibraryA(name)) {}
  ~Library() {
    if (module) FreeLibrary(module);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <typename T>
  T Entry(const char* name) const {
    return module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
  }
};

// The first Ethernet address of the interface table; false when none.
bool AddressBySnmp(std::uint8_t* buffer) {
  const Library api("snmpapi.dll");
  const Library mib("inetmib1.dll");
  const auto copy = api.Entry<OidCopy>("SnmpUtilOidCpy");
  const auto compare = api.Entry<OidCompare>("SnmpUtilOidNCmp");
  const auto release = api.Entry<BindFree>("SnmpUtilVarBindFree");
  const auto init = mib.Entry<PFNSNMPEXTENSIONINIT>("SnmpExtensionInit");
  const auto query = mib.Entry<PFNSNMPEXTENSIONQUERY>("SnmpExtensionQuery");
  const auto trap = mib.Entry<PFNSNMPEXTENSIONTRAP>("SnmpExtensionTrap");
  if (!copy || !compare || !release || !init || !query || !trap) return false;
  HANDLE event = nullptr;
  AsnObjectIdentifier region{};
  init(GetTickCount(), &event, &region);
  UINT countIds[] = {1, 3, 6, 1, 2, 1, 2, 1};
  UINT typeIds[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 3};
  UINT addressIds[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 6};
  AsnObjectIdentifier countOid{8, countIds};
  AsnObjectIdentifier typeOid{10, typeIds};
  AsnObjectIdentifier addressOid{10, addressIds};
  SnmpVarBind binds[2] = {};
  SnmpVarBindList list{binds, 1};
  AsnInteger32 status = 0;
  AsnInteger32 index = 0;
  copy(&binds[0].name, &countOid);
  query(SNMP_PDU_GETNEXT, &list, &status, &index);
  release(&binds[0]);
  binds[0] = SnmpVarBind{};
  list.len = 2;
  copy(&binds[0].name, &typeOid);
  copy(&binds[1].name, &addressOid);
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    if (!query(SNMP_PDU_GETNEXT, &list, &status, &index) || status != SNMP_ERRORSTATUS_NOERROR) break;
    if (compare(&binds[0].name, &typeOid, typeOid.idLength) != 0) break;
    if (compare(&binds[1].name, &addressOid, addressOid.idLength) != 0) break;
    const AsnOctetString& a = binds[1].value.asnValue.address;
    if (binds[0].value.asnValue.number != 6 || a.length < 6 || !a.stream) continue;
    if (!WIN32_UsableEthernetAddress(a.stream)) continue;
    buffer[0] = buffer[1] = 0;
    std::memcpy(buffer + 2, a.stream, 6);
    found = true;
  }
  release(&binds[0]);
  release(&binds[1]);
  return found;
}

// The first LAN adapter that NetBIOS reports with an address.
bool AddressByNetbios(std::uint8_t* buffer) {
  LANA_ENUM adapters{};
  NCB ncb{};
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&adapters);
  ncb.ncb_length = sizeof adapters;
  if (Netbios(&ncb) != NRC_GOODRET) return false;
  for (int i = 0; i < adapters.length; ++i) {
    ncb = NCB{};
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = adapters.lana[i];
    Netbios(&ncb);
    struct {
      ADAPTER_STATUS status;
      NAME_BUFFER names[30];
    } answer{};
    ncb = NCB{};
    ncb.ncb_command = NCBASTAT;
    ncb.ncb_lana_num = adapters.lana[i];
    std::memcpy(ncb.ncb_callname, "*               ", NCBNAMSZ);
    ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&answer);
    ncb.ncb_length = sizeof answer;
    if (Netbios(&ncb) != NRC_GOODRET) continue;
    const UCHAR* a = answer.status.adapter_address;
    if (!(a[0] | a[1] | a[2] | a[3] | a[4] | a[5])) continue;
    buffer[0] = buffer[1] = 0;
    std::memcpy(buffer + 2, a, 6);
    return true;
  }
  return false;
}

}  // namespace

bool WIN32_UsableEthernetAddress(const std::uint8_t* a) {
  static constexpr std::uint8_t kDest[] = {'D', 'E', 'S', 'T', 0};
  if (std::memcmp(a, kDest, sizeof kDest) == 0) return false;   // a dial-up pseudo address
  if (a[2] == ' ' && a[3] == 'R' && a[4] == 'A' && a[5] == 'S') return false;
  return (a[0] | a[1] | a[2] | a[3] | a[4] | a[5]) != 0;
}

int WIN32_GetHardwareAddress(std::uint8_t* buffer) {
  if (AddressBySnmp(buffer)) return 1;
  return AddressByNetbios(buffer) ? 1 : 0;
}

int OS_HostHardwareAddress(std::uint8_t* buffer) { return WIN32_GetHardwareAddress(buffer); }

std::string OS_HostProgramPath() {
  char path[256] = {};
  WIN32_GetProgramPath(path);
  return path;
}

std::string OS_HostTempPath() {
  char path[256] = {};
  WIN32_GetTempPath(path);
  return path;
}
