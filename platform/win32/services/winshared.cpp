// The simulator's shared block on Windows.
#include "platform/win32/services/winshared.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "core/host/platform.h"

namespace {

constexpr char kBlockName[] = "korvane-sim-shared-memory";
constexpr char kMutexName[] = "korvane-sim-shared-mutex";
constexpr int kEvents = 256;
constexpr DWORD kLockTimeoutMs = 10000;
constexpr DWORD kWaitTimeoutMs = 1000;

struct SharedState {
  std::uint8_t* block = nullptr;
  HANDLE mapping = nullptr;
  HANDLE mutex = nullptr;
  std::array<HANDLE, kEvents> events{};
  std::uint32_t mapped = 0;
};

SharedState g_shared;

void CloseEvents() {
  for (HANDLE& e : g_shared.events) {
    if (e) CloseHandle(e);
    e = nullptr;
  }
}

std::uint8_t* Open(std::uint32_t size, std::uint32_t* mapped) {
  std::uint8_t* block = WIN32_SimSharedCreate(size);
  if (mapped) *mapped = block ? g_shared.mapped : 0;
  return block;
}

int Lock() { return WIN32_SimSharedLock() == 1 ? 0 : -1; }

const OsSharedBlockHooks kHooks{&Open, &Lock, &WIN32_SimSharedUnlock, &WIN32_SimSharedSignal, &WIN32_SimSharedWait};

}  // namespace

std::uint8_t* WIN32_SimSharedCreate(std::uint32_t size) {
  if (g_shared.block) return g_shared.block;
  if (size < sizeof(std::uint32_t)) return nullptr;
  g_shared.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, kBlockName);
  if (!g_shared.mapping) return nullptr;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  void* view = MapViewOfFile(g_shared.mapping, FILE_MAP_WRITE, 0, 0, 0);
  if (!view) {
    CloseHandle(g_shared.mapping);
    g_shared.mapping = nullptr;
    return nullptr;
  }
  g_shared.block = static_cast<std::uint8_t*>(view);
  // The bytes of the existing mapping, which may be fewer or more than asked.
  MEMORY_BASIC_INFORMATION info{};
  g_shared.mapped = VirtualQuery(view, &info, sizeof info) ? static_cast<std::uint32_t>(info.RegionSize) : size;
  if (!existed) {
    std::memset(g_shared.block, 0, size);
    std::memcpy(g_shared.block, &size, sizeof size);
    g_shared.mapped = size;
  } else {
    std::uint32_t stored = 0;
    std::memcpy(&stored, g_shared.block, sizeof stored);
    if (stored < g_shared.mapped) g_shared.mapped = stored;
  }
  g_shared.mutex = CreateMutexA(nullptr, FALSE, kMutexName);
  if (!g_shared.mutex) {
    WIN32_SimSharedRelease();
    return nullptr;
  }
  for (int i = 0; i < kEvents; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "korvane-sim-shared-event-%d", i);
    g_shared.events[static_cast<std::size_t>(i)] = CreateEventA(nullptr, FALSE, FALSE, name);
    if (!g_shared.events[static_cast<std::size_t>(i)]) {
      WIN32_SimSharedRelease();
      return nullptr;
    }
  }
  return g_shared.block;
}

std::uint32_t WIN32_SimSharedMappedSize() { return g_shared.block ? g_shared.mapped : 0; }

void WIN32_SimSharedRelease() {
  if (g_shared.block) UnmapViewOfFile(g_shared.block);
  if (g_shared.mapping) CloseHandle(g_shared.mapping);
  if (g_shared.mutex) CloseHandle(g_shared.mutex);
  CloseEvents();
  g_shared.block = nullptr;
  g_shared.mapping = nullptr;
  g_shared.mutex = nullptr;
  g_shared.mapped = 0;
}

int WIN32_SimSharedLock() {
  if (!g_shared.mutex) return -1;
  const DWORD r = WaitForSingleObject(g_shared.mutex, kLockTimeoutMs);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED ? 1 : -1;
}

void WIN32_SimSharedUnlock() {
  if (g_shared.mutex) ReleaseMutex(g_shared.mutex);
}

void WIN32_SimSharedSignal(int index) {
  if (index < 0 || index >= kEvents || !g_shared.events[static_cast<std::size_t>(index)]) return;
  // Wakes one instance that waits on it, or none.
  PulseEvent(g_shared.events[static_cast<std::size_t>(index)]);
}

int WIN32_SimSharedWait(int index) {
  if (index < 0 || index >= kEvents || !g_shared.events[static_cast<std::size_t>(index)]) return 0;
  return WaitForSingleObject(g_shared.events[static_cast<std::size_t>(index)], kWaitTimeoutMs) == WAIT_OBJECT_0 ? 1 : 0;
}

void WIN32_RegisterSimShared() { OS_SetSharedBlockHooks(&kHooks); }
