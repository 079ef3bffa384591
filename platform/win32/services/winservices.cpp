// The Windows OS services.
#include "platform/win32/services/winservices.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "drivers/drvfile.h"

namespace {

struct ServiceState {
  LARGE_INTEGER frequency{};
  bool counterUsable = true;
  std::uint16_t lastFileError = 0;
  std::FILE* diagLog = nullptr;
};
ServiceState g;

}  // namespace

// ---- Clock and sleep ----

void WIN32_SetPerformanceCounterUsable(bool usable) {
  g.counterUsable = usable;
  g.frequency.QuadPart = 0;
}

std::uint32_t WIN32_GetTimeUs(std::uint32_t* high) {
  if (g.counterUsable && g.frequency.QuadPart == 0) QueryPerformanceFrequency(&g.frequency);
  LARGE_INTEGER counter{};
  if (g.counterUsable && g.frequency.QuadPart != 0 && QueryPerformanceCounter(&counter)) {
    // Seconds and the rest apart, so that the product cannot overflow.
    const std::uint64_t f = static_cast<std::uint64_t>(g.frequency.QuadPart);
    const std::uint64_t c = static_cast<std::uint64_t>(counter.QuadPart);
    const std::uint64_t us = c / f * 1000000u + c % f * 1000000u / f;
    if (high) *high = static_cast<std::uint32_t>(us >> 32);
    return static_cast<std::uint32_t>(us);
  }
  if (high) *high = 0;
  return GetTickCount() * 1000u;
}

int WIN32_Sleep(std::uint32_t ms) {
  Sleep(ms);
  return 0;
}

std::uint64_t OS_HostMonotonicUs() {
  std::uint32_t high = 0;
  const std::uint32_t low = WIN32_GetTimeUs(&high);
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

void OS_HostSleepUs(std::uint64_t us) { WIN32_Sleep(static_cast<std::uint32_t>((us + 999) / 1000)); }

// ---- Program path, memory, version ----

int WIN32_GetProgramPath(char* buffer) {
  const DWORD n = GetModuleFileNameA(nullptr, buffer, 256);
  if (n >= 256) buffer[255] = '\0';
  return static_cast<int>(n >= 256 ? 255 : n);
}

int WIN32_GetMemoryLoad() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  if (status.ullTotalPhys < 1000 || status.ullTotalVirtual < 1000) return 0;
  const auto load = [](std::uint64_t total, std::uint64_t available) {
    return static_cast<int>((total - available) / (total / 1000));
  };
  const int physical = load(status.ullTotalPhys, status.ullAvailPhys);
  const int virt = load(status.ullTotalVirtual, status.ullAvailVirtual);
  return physical > virt ? physical : virt;
}

int OS_PhysMemoryLoad() { return WIN32_GetMemoryLoad(); }

std::uint64_t OS_HostMemoryLimit() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  return status.ullTotalPhys < status.ullTotalVirtual ? status.ullTotalPhys : status.ullTotalVirtual;
}

DrvRecord WIN32_OsVersionRecord(DrvRecord reply) {
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = sizeof info;
  // GetVersionExA is deprecated, not gone: it answers what the program may see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
#pragma GCC diagnostic pop
  if (DrvReplySet(reply, 5)) {
    std::uint8_t* d = DrvReplyData(reply);
    d[0] = static_cast<std::uint8_t>(info.dwPlatformId);
    d[1] = static_cast<std::uint8_t>(info.dwMajorVersion);
    d[2] = static_cast<std::uint8_t>(info.dwMinorVersion);
    d[3] = static_cast<std::uint8_t>(info.wServicePackMajor);
    d[4] = static_cast<std::uint8_t>(info.wServicePackMinor);
  }
  return reply;
}

int WIN32_GetTempPath(char* buffer) {
  const DWORD n = GetTempPathA(256, buffer);
  if (n == 0 || n > 255) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<int>(n);
}

// ---- Running programs ----

int WIN32_RunProgram(const char* commandLine, bool wait) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string line = commandLine ? commandLine : "";
  DWORD creation = NORMAL_PRIORITY_CLASS;
  if (wait) {
    creation |= CREATE_NO_WINDOW;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_MINIMIZE;
  }
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, creation, nullptr, nullptr, &startup, &process))
    return -1;
  int result = 0;
  if (wait) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    result = GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

int WIN32_RunCommand(const char* commandLine) { return WIN32_RunProgram(commandLine, false); }

// ---- Error mapping and raw handles ----

std::uint16_t WIN32_MapError(std::uint32_t error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NET_NAME:
    case ERROR_OPEN_FAILED: return kFileNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kFileTooMany;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS: return kFileAccess;
    case ERROR_BAD_FORMAT: return kFileInvalid;
    case ERROR_PIPE_BUSY: return kFileBusy;
    case ERROR_NO_DATA: return kFileEof;
    default: return kFileOther;
  }
}

std::uint16_t WIN32_MapLastError() {
  const DWORD error = GetLastError();
  g.lastFileError = WIN32_MapError(error);
  if (g.diagLog) {
    std::fprintf(g.diagLog, "%08lx\n", static_cast<unsigned long>(error));
    std::fflush(g.diagLog);
  }
  return g.lastFileError;
}

std::uint16_t WIN32_LastFileError() { return g.lastFileError; }

void WIN32_OpenDiagLog() {
  WIN32_CloseDiagLog();
  g.diagLog = std::fopen("diag.kvn", "w");
}

void WIN32_CloseDiagLog() {
  if (g.diagLog) std::fclose(g.diagLog);
  g.diagLog = nullptr;
}

bool WIN32_DiagLogOpen() { return g.diagLog != nullptr; }

long WIN32_FileRead(std::uintptr_t handle, void* buffer, std::size_t count) {
  DWORD n = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, static_cast<DWORD>(count), &n, nullptr))
    return -static_cast<long>(WIN32_MapLastError());
  return static_cast<long>(n);
}

long WIN32_FileWrite(std::uintptr_t handle, const void* data, std::size_t count) {
  DWORD n = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(handle), data, static_cast<DWORD>(count), &n, nullptr))
    return -static_cast<long>(WIN32_MapLastError());
  return static_cast<long>(n);
}

long long WIN32_FileSeek(std::uintptr_t handle, std::int64_t position) {
  LONG high = static_cast<LONG>(position >> 32);
  const DWORD low = SetFilePointer(reinterpret_cast<HANDLE>(handle), static_cast<LONG>(position & 0xFFFFFFFF), &high,
                                   FILE_BEGIN);
  if (low != static_cast<DWORD>(position & 0xFFFFFFFF)) return -static_cast<long long>(WIN32_MapLastError());
  return (static_cast<long long>(high) << 32) | low;
}
