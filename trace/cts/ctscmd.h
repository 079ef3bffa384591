// Context tracking: the CTS command group, its on/off options, CTS.Mode,
// CTS.RESet, CTS.CAPTURE, the cache chart and the Register option of
// CTS.EXPORT.
//
// The options decide which sources the context tracking trusts; an analysis
// takes them over when it is opened, so a change counts from the next
// CTS.PROCESS.  The rows of the group that other parts of the tracking own
// (the state window, TAKEOVER, EXPORT ...) stay locked until their handlers
// come; the position commands (GOTO, PROCESS ...) are trace/ctsrun.h.
#pragma once

#include <cstdint>

struct CommandEntry;
struct TraceObject;

// The CTS options, one byte each (1 on).
struct CtsOptions {
  std::uint8_t useSim = 1;
  std::uint8_t useVm = 0;
  std::uint8_t useConst = 1;
  std::uint8_t useMemory = 1;
  std::uint8_t useRegister = 1;
  std::uint8_t useCache = 1;
  std::uint8_t useReadCycle = 1;
  std::uint8_t useWriteCycle = 1;
  std::uint8_t selectiveTrace = 0;
  std::uint8_t incremental = 1;
  std::uint8_t mode = 0;  // CTS mode: 0 Full, 1 Memory, 2 CACHE
  std::uint32_t exportSelection = 0;   // CTS.EXPORT: CORE 1, CACHE 2, BUS 4, Register 8
  std::int32_t exportRegister = -1;
  std::uint8_t fileFlag = 0;           // FILE: work on the loaded trace file
};
CtsOptions& CTS_Options();

inline constexpr std::uint8_t kCtsModeFull = 0;
inline constexpr std::uint8_t kCtsModeMemory = 1;
inline constexpr std::uint8_t kCtsModeCache = 2;

// The defaults of every option and of the cache model; run at start-up,
// by the system reset and by CTS.RESet.
void CTS_Reset();
// Applies the exclusions of the options after one of them was set.
void CTS_ApplyOptionExclusions(const std::uint8_t* changed);

// Whether the target offers cache capture (the UseCACHE row is locked
// without it): the built-in simulator does.
bool CTS_CacheCaptureAvailable();

// The CTS group and its handlers.
extern CommandEntry CTS_CommandTable[];
int CTS_CmdGroup(std::uintptr_t value);
int CTS_CmdUseOption(std::uintptr_t option);
int CTS_CmdMode(std::uintptr_t value);
int CTS_CmdModeValue(std::uintptr_t value);
int CTS_CmdReset(std::uintptr_t value);
int CTS_CmdCapture(std::uintptr_t value);
// CTS.CACHE.CHART [unit] and CTS.PROfileChart.CACHE [unit]: the trace chart
// window in cache mode for a cache, STALLS, a bus, MIPS or a
// branch-prediction unit (IC when none is given; no TLBs).
int CTS_CmdCacheChart(std::uintptr_t value);
// The Register option of CTS.EXPORT: adds the flag (0x8) to the export
// selection and stores the number of the register named after it;
// "##cbf_serror" when no register is named.
int CTS_OptRegister(std::uintptr_t flag);

// Puts the CTS group into the command tables (the top-level CTS command and
// the CTS rows of the trace groups).
void CTS_RegisterCommands();

// The script functions that read the settings back: CTS.OPTION(name) with
// the long name of an option row ("USESIM" ...), CTS.MODE(),
// CTS.CACHE.SETS(unit), .WAYS, .WIDTH, .ENTRIES and .MODE with a unit
// keyword ("DC", "ITLB" ...), CTS.CACHE.BUSES() and CTS.CACHE.BUS(bus,
// field) with field START, END, SIDES, WIDTH, CLOCK or a cycle kind
// (UNKNOWN, READ, READSEQ, READLINE, WRITE, WRITESEQ, WRITELINE,
// WRITEHALF).  A name that does not exist answers -1.
void CTS_FnOption(void* result, const void* const* arguments);
void CTS_FnMode(void* result, const void* const* arguments);
void CTS_FnCacheSets(void* result, const void* const* arguments);
void CTS_FnCacheWays(void* result, const void* const* arguments);
void CTS_FnCacheWidth(void* result, const void* const* arguments);
void CTS_FnCacheEntries(void* result, const void* const* arguments);
void CTS_FnCacheMode(void* result, const void* const* arguments);
void CTS_FnCacheBuses(void* result, const void* const* arguments);
void CTS_FnCacheBus(void* result, const void* const* arguments);
