// The ROM modules of the EPROM-simulator hardware: detection and self test,
// the configuration chosen by the map computation, the system mode (module
// memory owned by the host or by the target) and the target's reset and
// NMI lines that the modules drive, with their eXception group.
//
// The debugger and the ZOV tool each keep their own line settings; the
// one line driver (ZOV_DriveLines) serves both, and the debugger's
// eXception group reaches it through the ROM-line group it registers.
#pragma once

#include <cstdint>

#include "emu/emupulse.h"

struct CommandEntry;

// Times in 1/12.8 ns: 10 ms.
inline constexpr std::int64_t kZovDefaultWidth = 128000000;

struct ZovLineState {
  RomLineSettings lines;                 // polarities and the five flags
  std::int64_t resetWidth = kZovDefaultWidth;
  std::int64_t nmiWidth = kZovDefaultWidth;
  int mode = 0;                          // 0 host access; else the target's mode (3 up)
};
// The settings of the current instance (the ZOV tool's while it is the
// current device, else the debugger's).
ZovLineState& ZOV_Lines();

// Fills the ROM-module table of the map (MAP_Modules) and tests the
// modules; the number of module halves found.  A module that fails shows
// "#zov_selffail"; the modules found stay.
int ZOV_DetectModules();
// Switches the modules between host (mode 0) and target (other modes).
void ZOV_SetSystemMode(int mode);
// Called with the new mode whenever the ZOV tool's modules are switched
// (the tool's SYStem commands, its eXception RESETPOL and RESET).
using ZovModeHook = void (*)(int mode);
void ZOV_RegisterToolModeHook(ZovModeHook hook);
// Sends the line-control byte to every module.
void ZOV_DriveLines(int mode, bool resetAsserted, bool nmiAsserted);
// Sends the configuration word to every module.
void ZOV_ConfigureModules(int mode);
enum class ZovWidth { Reset, Nmi };
void ZOV_WaitWidth(ZovWidth which);
// 1 when NMIBREAK stopped the target by an NMI pulse.
int ZOV_BreakByNmi();
// The power flag of the configured modules; a module that reports a
// failure runs the callback (with notify, outside mode 0).
int ZOV_PollModules(int notify, void (*failure)());
bool ZOV_HaveModules();

// The line-control byte of a module for the mode and the output levels.
std::uint8_t ZOV_LineControlByte(int mode, bool lowHalf16, bool resetHigh, bool nmiHigh);
// The configuration word of the module whose low half is at 1-based index
// half, for the mode.
std::uint32_t ZOV_ConfigurationWord(std::uint32_t half, int mode);

// The eXception group of the ROM lines.
extern CommandEntry ZOV_ExceptionTable[];
int ZOV_GroupException(std::uintptr_t value);
int ZOV_StoreException(std::uintptr_t value);
// RESET of the group: the defaults, then host access.
void ZOV_ResetException();
