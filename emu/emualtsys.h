// The alternate SYStem set of the in-circuit emulator back-end (mode flag
// 0x40): a smaller SYStem group with its own modes (alone or emulation,
// internal or external clock), options, settings record and state window,
// the mode change, apply, reset and target-reset paths of that back-end,
// and the emulation-memory messages that the memory mapper uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;

// The alternate modes (values of the system state after the change).
inline constexpr int kAltDown = 0;
inline constexpr int kAltGoKind = 2;     // SYStem.Mode Go: state 9, target running
inline constexpr int kAltAloneInt = 6;
inline constexpr int kAltAloneExt = 7;
inline constexpr int kAltEmulInt = 8;
inline constexpr int kAltEmulExt = 9;
inline constexpr int kAltDownKind = 10;  // SYStem.Down
inline constexpr int kAltUpKind = 11;    // SYStem.Up: the last mode chosen
inline constexpr int kAltResetDown = 256;

inline constexpr std::int64_t kAltDefaultTimeReq = 12800000;  // 1 ms in 1/12.8 ns
inline constexpr std::size_t kAltSettingsRecordSize = 40;

struct EmuAltSystem {
  bool active = false;        // the SYStem command uses the alternate table
  int lastMode = 0;           // the last mode other than Down that was chosen
  std::uint8_t memAccess = 0;
  bool autoAccess = true;     // option AA
  std::int64_t timeReq = kAltDefaultTimeReq;
  std::uint32_t clock = 1000000;
  std::uint32_t scratchAddress = 0xFFF000;
  std::uint8_t cpuNumber = 0;
  std::uint8_t configByte = 0;
  int stateLayout = -1;       // the state window's layout, -1 unset
  bool downRunning = false;   // re-entry guard of EMU_AltSystemDown
};
EmuAltSystem& EMU_AltSystem();

extern CommandEntry EMU_AltSystemTable[];
extern CommandEntry EMU_AltModeTable[];
extern CommandEntry EMU_AltOptionTable[];

// The 40-byte settings record of message 1 (at payload offset 0).
void EMU_BuildAltSettingsRecord(std::uint8_t* record);

int EMU_AltCmdMode(std::uintptr_t kind);
void EMU_AltChangeMode(int kind);
void EMU_AltSystemDown();
void EMU_AltApplySettings();
void EMU_AltReset(int mode);
void EMU_AltResetTarget();
// The keyword of the current alternate mode ("EmulExt" ...).
std::string EMU_AltModeName();

// ---- Emulation memory and the memory mapper -----------------------------------------------------
// One 16-byte record of the emulation-memory reply (message 25).
struct EmuEmulationRam {
  std::uint32_t size = 0;     // word 0
  std::uint32_t word4 = 0;
  std::uint8_t byte10 = 0, byte11 = 0;
  std::uint32_t word12 = 0;
};
// The sum of word 0 of all records (0 when the message fails or answers none).
std::uint64_t EMU_EmulationRamSize();
// The list lines of the emulation memory, columns separated by '\t' where
// the window draws its column separators; 1, or the failing status minus 1.
int EMU_ListEmulationRam(std::vector<std::string>& lines);
// Message 21: the range and value go out and come back from the reply.
int EMU_MapperAccess(int kind, std::uint32_t& start, std::uint32_t& value, std::uint32_t& end);
int EMU_SetMapperMode(int flags, std::uint8_t value, std::uint8_t extra);

// MAP.RAMSIZE()
void EMU_FnRamSize(void* result, const void* const* args);
