// The SYStem command group: the settings that describe how the debugger
// reaches the target (system mode, access modes, JTAG clock, processor
// options, polling, lock of the debug port, position in the JTAG chain),
// their defaults, the settings record sent to the debug hardware, the STOre
// writer, the script functions, the CONFIG/DETECT/RESet commands and the
// change of the system mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/emusys.h"  // EMU_SystemDown, EMU_HandleTargetReset, EMU_FillMessageHeader

struct CommandEntry;
struct EmuMessage;

// SYStem.MemAccess values.
inline constexpr std::uint8_t kMemAccessCpu = 2;
inline constexpr std::uint8_t kMemAccessDenied = 3;

// SYStem.POLLING values.
inline constexpr std::uint8_t kPollingDefault = 0;
inline constexpr std::uint8_t kPollingFast = 1;
inline constexpr std::uint8_t kPollingContinuous = 2;
inline constexpr std::uint8_t kPollingOff = 4;
inline constexpr std::uint8_t kPollingSlow = 8;

inline constexpr std::uint32_t kJtagClockMin = 1000;
inline constexpr std::uint32_t kJtagClockMax = 100000000;
inline constexpr std::size_t kSettingsRecordSize = 48;

// A device found by SYStem.DETECT.
struct EmuDetectedDevice {
  std::uint32_t words[5] = {};
  std::uint32_t word = 0;
  std::uint8_t flags[2] = {};
  std::string name;  // at most 100 characters
};

// A core of the ListCORE list.
struct EmuListedCore {
  std::string simulation, core, instance;  // each at most 256 characters
};

struct EmuSystemConfig {
  // SYStem settings.
  std::uint8_t memAccess = kMemAccessDenied;
  std::uint32_t jtagClock = 1000000;
  std::uint8_t polling = kPollingDefault;
  std::uint8_t icFlush = 1, dcFlush = 1, btm = 1, dtm = 0, sync = 0, cfgClk = 0;
  std::uint8_t dbgAll = 0, fss = 0, toff = 0, tracePortEna = 1, mmuSpaces = 0;
  bool tracePortLocked = true;
  std::uint8_t endianess = 2;  // 0 Little, 1 Big, 2 AUTO
  std::uint8_t mulDiv = 3;
  std::uint32_t excAddr = 0x20, fexcAddr = 0;
  std::uint32_t simMmu = 0;
  std::int64_t ivrCode = -1;
  bool simTranslate = true;  // the built-in simulator may translate (else it interprets)
  std::string port, gdiConfig, mdiConfig, mcdConfig;
  bool portGiven = false;
  bool portGivenShown[2] = {false, false};  // the two marks of the state window
  std::uint8_t debugCable = 1;
  bool standBy = false;
  // SYStem.CONFIG values.
  std::int32_t irPre = 0, irPost = 0, drPre = 0, drPost = 0;
  std::int32_t etbIrPre = 0, etbIrPost = 0, etbDrPre = 0, etbDrPost = 0;
  std::int32_t dmaIrPre = 0, dmaIrPost = 0, dmaDrPre = 0, dmaDrPost = 0;
  std::uint8_t triState = 0, slave = 0, tapState = 7, tckLevel = 0;
  std::uint32_t coreNumber = 1, chipNumber = 1;
  std::string coreName;
  std::uint8_t stm = 0, connector = 0;
  std::int32_t instanceNr = -1;
  // Derived flags.
  bool stopAllowed = false;
  bool slowJtag = false;
  bool noByteSwap = true;
  bool sharedPort = false;
  bool multiInstance = false;
  std::uint8_t synchStartMode = 0;  // 0 none, 2 hardware-synchronised start
  bool softwareOnlyBreakpoints = false;
  std::uint32_t onchipCapabilities = 0;
  int stateLayout = 7;
  bool mapperHeader = false;
  // The last DETECT and ListCORE answers.
  std::vector<EmuDetectedDevice> detected;
  std::vector<std::uint32_t> idCodes;
  std::uint32_t detectExtra[2] = {};
  std::vector<EmuListedCore> cores;
  // Remembered target state of the power monitor.
  bool powerKnown = false;
  bool powerOn = false;
  std::uint32_t resetLines = 0;
  bool triggerFlag = false;
  bool downRunning = false;  // re-entry guard of EMU_SystemDown
};
EmuSystemConfig& EMU_SystemConfig();

// The debugger's root rows of this module: SYStem, VCO and SYnch.
extern CommandEntry EMU_SystemRootRows[];
extern CommandEntry EMU_SystemTable[];
extern CommandEntry EMU_SystemOptionTable[];
extern CommandEntry EMU_SystemModeTable[];
extern CommandEntry EMU_SystemConfigTable[];

// The keyword of a value in a table; a keyword of the table as the SYStem
// commands take it (after a "." as the next word of the command, else as
// the next argument).
std::string EMU_KeywordOfValue(const CommandEntry* table, std::uint32_t value);
int EMU_SystemKeyword(CommandEntry* table);

// ---- Settings -----------------------------------------------------------------------------------
void EMU_ResetSystemSettings();
void EMU_ApplySystemSettings();
int EMU_BuildSettingsRecord(std::uint8_t* record);
void EMU_TakeSettingsReply(const std::uint8_t* record, std::size_t length);
int EMU_SendPollingSettings();
// The event counter's clock selection that the polling settings carry
// (message bytes 30 and 35): the counter input and that input limited to 2.
// Written by the counter before it sends the polling settings.
struct EmuCounterClock {
  std::uint8_t input = 0;
  std::uint8_t limited = 0;
};
EmuCounterClock& EMU_CounterClock();
// Set while a memory benchmark runs: the polling settings ask for the
// run-time polling then.
void EMU_SetBenchmarkRunning(bool running);
bool EMU_BenchmarkRunning();
int EMU_SendConnectionSettings(int value);
int EMU_SetupBreakpointHooks(int value);
// The keyword of the current system mode ("Down", "Up" ...).
std::string EMU_SystemModeName();
// Locks the system modes that the back-end cannot serve (CPU setup).
void EMU_LockSystemModes();

// ---- Mode changes ---------------------------------------------------------------------------------
void EMU_ChangeSystemMode(int kind);
int EMU_CmdSystemMode(std::uintptr_t mode);
void EMU_AttachSteps();

// ---- CONFIG, DETECT, RESet -----------------------------------------------------------------------
void EMU_ApplyConfigChange();
void EMU_ResetSystem(int mode);
void EMU_ResetTarget();
void EMU_SendSystemReset();
void EMU_MonitorTargetPower();
// The popup of the state line's system field: kind 1 fills the list with
// Down, NoDebug, Attach and Up; kind 4 opens the SYStem window.
struct EmuPopupList;
int EMU_SystemPopup(int kind, EmuPopupList* list);
int EMU_DetectChain(int kind);

// ---- Windows (emu/emusysdlg.cpp) -----------------------------------------------------------------
// The SYStem dialog and the CONFIG dialog.
void EMU_OpenSystemWindow();
void EMU_OpenConfigWindow();

// ---- The link configuration ---------------------------------------------------------------------------
// USE= (mask of module positions, all ones without it) and CORE= (number of
// cores, 0 without it) of the module-bus driver's configuration.
std::uint32_t EMU_ConfiguredUseMask();
int EMU_ConfiguredCoreCount();

// ---- STOre and functions ---------------------------------------------------------------------------
int EMU_StoreSystemSettings(std::uintptr_t value);
void EMU_FnSystemMode(void* result, const void* const* args);
void EMU_FnSystemUp(void* result, const void* const* args);
void EMU_FnSystemUseMask(void* result, const void* const* args);
void EMU_FnSystemUseCore(void* result, const void* const* args);
void EMU_FnSystemMmu(void* result, const void* const* args);
void EMU_FnSystemAccessDenied(void* result, const void* const* args);
void EMU_FnSystemTraceInt(void* result, const void* const* args);
void EMU_FnSystemTraceExt(void* result, const void* const* args);

// ---- The connection keyword of the configuration --------------------------------------------------
// The mode flags of a connection kind (1 to 21; 0 for others).
std::uint32_t EMU_ConnectionKindFlags(int kind);
