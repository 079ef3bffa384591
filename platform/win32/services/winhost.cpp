// The Windows forms of the host services that the core reaches by their
// platform names: the library loader, the start of programs and their
// waits, the console input and the shell commands of the host driver.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <nb30.h>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "core/host/platform.h"
#include "drivers/drvhost.h"
#include "platform/win32/services/winservices.h"

namespace {

std::string g_libraryError;

void KeepLibraryError(const char* what) {
  g_libraryError = std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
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
  if (!library) KeepLibraryError("cannot open library");
  return reinterpret_cast<void*>(library);
}

void* OS_LibrarySymbol(void* library, const char* name) {
  if (!library || !name) {
    g_libraryError = "no library";
    return nullptr;
  }
  FARPROC entry = GetProcAddress(static_cast<HMODULE>(library), name);
  if (!entry) KeepLibraryError("symbol not found");
  return reinterpret_cast<void*>(entry);
}

int OS_LibraryClose(void* library) {
  if (!library) return -1;
  if (FreeLibrary(static_cast<HMODULE>(library))) return 0;
  KeepLibraryError("cannot close library");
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

// Shell commands run as the command lines they are, waited for.
int HOST_RunShellCommand(const char* command, int) { return WIN32_RunProgram(command, true); }

// ---- Host hardware address ----

int WIN32_GetHardwareAddress(std::uint8_t* buffer) {
  LANA_ENUM adapters{};
  NCB ncb{};
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&adapters);
  ncb.ncb_length = sizeof adapters;
  if (Netbios(&ncb) != NRC_GOODRET) return 0;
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
    return 1;
  }
  return 0;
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
