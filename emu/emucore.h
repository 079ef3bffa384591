// The core state that the debugger keeps beside target addresses
// (core/host/address.h): the default program and data classes, the target byte
// order, the track addresses, the stop reason, the change bits that drive
// window updates, the data-format word of data commands and the register
// image of the current core.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "cpu/cputarget.h"  // the register image and its validity words

// The classes that generic accesses take (SP and SD after initialisation).
inline constexpr AccessWord kAccessSP = 0x11000000u;
inline constexpr AccessWord kAccessSD = 0x21000000u;
inline constexpr AccessWord kAccessUP = 0x11010000u;
inline constexpr AccessWord kAccessUD = 0x21010000u;
inline constexpr AccessWord kAccessGeneric = 0x00100000u;  // bit 20: class not yet fixed
inline constexpr AccessWord kAccessVM = 0x000E0000u;
inline constexpr AccessWord kAccessUSR = 0x000F0000u;
inline constexpr AccessWord kAccessDBG = 0x000C0000u;

// Change bits of EmuUpdateFlags.
inline constexpr std::uint32_t kUpdMemory = 0x1;
inline constexpr std::uint32_t kUpdRan = 0x2;
inline constexpr std::uint32_t kUpdRegisters = 0x4;
inline constexpr std::uint32_t kUpdTrace = 0x20;
inline constexpr std::uint32_t kUpdBreakpoints = 0x80;
inline constexpr std::uint32_t kUpdRunning1 = 0x200;
inline constexpr std::uint32_t kUpdRunning2 = 0x800;

struct TrackAddress {
  AddressValue address;
  int valid = 0;  // counted down once per main-loop step
};

struct StopReason {
  std::int32_t breakpointStop = 0;  // 0 none, 1 at breakpoint, 2 after breakpoint
  std::int32_t accessStop = 0;      // 0 none, 1 read/write breakpoint, 2 inexact match
  std::uint32_t breakpointWord0 = 0;
  std::uint32_t breakpointWord1 = 0;
  const char* text = nullptr;       // replaces the standard state text
};

struct EmuCoreState {
  AccessWord programAccessDefault = kAccessSP;  // EMU_ProgramAccessDefault
  AccessWord dataAccessDefault = kAccessSD;     // EMU_DataAccessDefault
  std::uint8_t targetLittleEndian = 1;  // 1 little endian (the host's order), 0 big endian
  std::uint8_t registerWidth = 4;       // bytes of a processor register (4 for NIOS II)
  TrackAddress trackProgram;
  TrackAddress trackData;
  StopReason stopReason;
  std::uint32_t softwareRunState = 0;   // EMU_SoftwareRunState
  std::uint32_t updateFlags = 0xFFFFFFFFu;  // EmuUpdateFlags
  std::uint32_t pendingUpdateFlags = 1;
  std::uint32_t dataFormatWord = 0;     // DataFormatWord
  std::uint32_t valueByteOrder = 1;     // 0 big endian, 1 little endian
  std::uint32_t disListRefresh = 16;    // the disassembly list's refresh value
  bool stateLineCacheValid = false;
  bool targetWritten = false;           // target memory was written since the mark was read
  EmuRegisterImage registerImage;
};

EmuCoreState& EMU_CoreState();

// 1 when the target is little endian, 0 when it is big endian.
int EMU_IsLittleEndian();
// The width of a register of the current core in bytes.
int EMU_RegisterWidth();

EmuRegisterImage& EMU_RegisterImage();

// ---- Access classes ------------------------------------------------------------
// The five-character prefix of an access word ("   P:", " EDBG:" ...).
const char* EMU_AccessClassPrefix(AccessWord access);
// The prefix without its leading blanks; returns its length (no terminator).
int EMU_FormatClassPrefix(char* buffer, AccessWord access);
// Fixes a generic class for a data access; the new word, or 0 when the class
// was fixed already.
AccessWord EMU_ResolveDataAccess(AddressValue* address);
AccessWord EMU_ResolveDataAccessDump(AddressValue* address);
// Fixes a generic class for a program access; the class bits applied, or the
// unchanged word when the class was fixed already.
AccessWord EMU_ResolveProgramAccess(AddressValue* address);

// ---- Core state operations --------------------------------------------------------
void EMU_SetTrackProgramAddress(const AddressValue* address);
void EMU_SetTrackDataAddress(const AddressValue* address);
void EMU_ClearStopReason();
void EMU_MarkRunning();
void EMU_MarkStateChanged();
// Everything changed, as at start-up (another program was loaded): every view
// reads and places itself anew.
void EMU_MarkAllChanged();
void EMU_InvalidateStateLineCache();
// The per-step work of the debugger's idle hook on this state: the change
// bits take the pending word, the track addresses age by one step.
void EMU_CoreIdleStep();
std::uint32_t EMU_UpdateFlags();
void EMU_SetPendingUpdateFlags(std::uint32_t bits);

// Hooks that do nothing in this build (a processor-specific build acts here).
void EMU_NoOp(AddressValue* address);
void EMU_AddressRangeHook(AddressValue* start, AddressValue* end);
void EMU_NoOpResultHook();

// ---- Access address and value decoding --------------------------------------------
// P: the translated address; Q: the address for the access (E bit for
// emulation memory).
void EMU_TranslateForAccess(AddressValue* address, AddressValue* translated, AddressValue* access);
// A value of 1 to 8 bytes in the given byte order (size codes 0-4, 6, 8).
std::uint64_t EMU_DecodeTargetValue(const std::uint8_t* bytes, int size, int littleEndian);

// ---- Data-format keywords and script functions -------------------------------------
struct CommandEntry;
extern CommandEntry EMU_FormatTable[];       // "%Byte" ... "%Float"
extern CommandEntry EMU_FloatFormatTable[];  // the float formats
void EMU_FuncStateRun(void* result, const void* const* arguments);
void EMU_FuncStateReset(void* result, const void* const* arguments);
void EMU_FuncStatePower(void* result, const void* const* arguments);
void EMU_FuncStateHalt(void* result, const void* const* arguments);
// The status block words the script functions read (filled by the status poll).
struct EmuTargetStatus {
  std::uint32_t resetWord = 0;  // bit 0: held in reset
  std::uint32_t stateBits = 0;  // bit 1: target power
  std::uint8_t haltFlag = 1;
};
EmuTargetStatus& EMU_TargetStatus();
