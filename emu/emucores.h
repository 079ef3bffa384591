// Core selection: which core (or hardware thread) of the target the
// commands, registers and messages address, the CORE and FPU command
// groups, the CORE, CORENUMBER, FPU and FPUCR functions and the "Cores"
// popup of the state line's core field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;

struct CoreSelection {
  std::int32_t currentCore = 0;
  std::int32_t coreCount = 1;
  bool multicore = false;       // the state line shows the core field
  std::uint8_t threadMask = 0;  // CORE.ADD and CORE.ReMove
};
CoreSelection& EMU_CoreSelection();

// Makes another core current with all consequences; 0 at once when it is.
int EMU_SelectCore(int core);
// The light form used by the status polling.
void EMU_SetCurrentCore(int core);
void EMU_ResetCores();
// The core count (SYStem); with several cores the CORE group is usable.
void EMU_SetCoreCount(int count);

// The popup of the core field: kind 1 the list, kind 4 the second action.
struct EmuPopupEntry {
  std::uint32_t flags = 0;  // 12 plain, 44 the current entry, 0 the end
  std::string label;
  int value = 0;
  void (*select)(int value) = nullptr;
};
struct EmuPopupList {
  int kind = 19;
  std::string title;
  std::vector<EmuPopupEntry> entries;
};
// Fills the list for kind 1; kind 4 runs "CORE.List".  0 when nothing was built.
int EMU_CorePopup(int kind, EmuPopupList* list);
void EMU_CorePopupSelect(int index);

// ---- Commands and functions ----------------------------------------------------------------
extern CommandEntry EMU_CoreTable[];
extern CommandEntry EMU_FpuTable[];
// The root rows CORE, THREAD and FPU (nested into the debugger's root table).
extern CommandEntry EMU_CoreRootRows[];
void EMU_FnCore(void* result, const void* const* args);
void EMU_FnCoreNumber(void* result, const void* const* args);
void EMU_FnFpu(void* result, const void* const* args);
void EMU_FnFpuCr(void* result, const void* const* args);
