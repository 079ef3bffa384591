// System state of the debugger that the message and memory layers read:
// the SYStem mode and settings, the run state, the status-poll schedule,
// the target-reset handling, core dumps and spot accesses.
//
// Minimal for now: the SYStem commands, the bring-up, the status polling,
// the core dump and the run-control messages fill these in later; until then
// the settings keep their reset values (system down, target stopped) and the
// operations do the least their callers need.
#pragma once

#include <cstdint>

struct EmuMessage;

// EmuSystemState values.
inline constexpr std::uint8_t kSysDown = 0;
inline constexpr std::uint8_t kSysStandBy = 1;
inline constexpr std::uint8_t kSysNoDebug = 2;
inline constexpr std::uint8_t kSysUp = 11;
inline constexpr std::uint8_t kSysUpFromStandBy = 12;
inline constexpr std::uint8_t kSysGo = 17;
inline constexpr std::uint8_t kSysAttach = 18;

// SYStem.CpuAccess values.
inline constexpr std::uint8_t kCpuAccessDenied = 0;
inline constexpr std::uint8_t kCpuAccessEnable = 1;
inline constexpr std::uint8_t kCpuAccessNonstop = 2;

struct EmuSystemSettings {
  std::uint8_t systemState = kSysDown;  // EmuSystemState
  std::uint8_t runState = 0;            // EmuRunState: 0 stopped, 1 running, 2 synch run, 3 armed
  bool systemLock = false;              // SYStem.LOCK
  std::uint8_t cpuAccess = kCpuAccessDenied;
  bool memAccessDenied = true;          // SYStem.MemAccess Denied
  bool dualPort = false;                // derived: back-end dual-port and MemAccess not Denied
  bool plannerDualPort = false;         // the breakpoint planner's copy of it
  bool autoAccess = false;              // AUTOACCESS of the alternate SYStem set
  bool debOption = false;               // connection option DEB
  bool controllerBooted = false;
  bool messageDiagnostics = false;      // hidden SYStem option DIAG
  bool targetResetArmed = false;
  bool mapperWriteThrough = false;
  std::uint8_t lastStateBits = 0;       // state bits of the last status block (bit 3: GDB stop)
  std::uint8_t currentCore = 0;
  std::uint8_t boxWordLow = 0;          // low byte of the module-bus driver's box word
  // Header bytes 8-143 are cleared for every new message (the module-bus
  // driver may switch this off); callers rely on a cleared header.
  bool clearHeader = true;
  std::uint8_t boxInterfaceType = 0;
  std::int32_t firstControllerParameter = -1;
  // The forced poll: none, once (pollDueAt 0), or every opportunity until
  // pollDueAt (ms).
  std::uint32_t pollDueAt = 0;
  bool pollDue = false;
  std::uint8_t spotMarker = 0;          // 2 while a spot access runs, 1 after a resumed stop
  std::uint32_t spotDeadline = 0;
  int lastCoreDumpReason = 0;
  bool boxFlag = false;                 // the module-bus driver's box flag (core dump, command 219)
  int spotStops = 0;                    // spot stops made (and restarts owed)
};

EmuSystemSettings& EMU_System();

// The dual-port access flag from the back-end's capability and MemAccess.
void EMU_ApplyAccessSettings();
// Whether the back-end can access memory while the target runs.
bool EMU_CanAccessWhileRunning();

// Forces status polls: delay 0 polls once at the next opportunity, any
// other delay polls at every opportunity until that time has passed.
void EMU_SchedulePoll(std::uint32_t delayMs);

void EMU_SystemDown();
int EMU_HandleTargetReset(int mode);
void EMU_SaveCoreDump(int reason);
// The common header of run-control and status messages: the option bytes
// 28-31; returns the header length (40).
int EMU_FillMessageHeader(EmuMessage* message);

// The register set of the current core, as far as the message layer
// touches it on target state changes.
void EMU_ClearRegisterBlockWritten();
void EMU_ResetRegisterSet();
void EMU_SetRegisterCacheValid(bool valid);
void EMU_ClearFpuValidity();
