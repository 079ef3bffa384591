// The internal buses of the debug box: bus addresses with their cycle
// prefix, the table of read and write operations per bus family, and the
// diagnostic and JTAG hooks of the box's hardware layer.
//
// The diagnostic commands (DIAG, the BUS commands, the diagnostic register
// view) and the JTAG commands address the box's own buses rather than
// target memory.  They go through the BusAccessTable, which the global
// reset fills (EMU_InstallBusAccess); a slot left empty is skipped (a read
// leaves its buffer as it was).
//
// The families and their sub-bus numbers:
//   A   FI 1, FM 2, FC 3     controller memory of the second controller
//   EE                       the box's EEPROM (cached 256-byte page)
//   P   PB 0, PA 1, PS 2, PP 3  the module bus, by module selector
//   T   TR 0                 the trace bus
//   F   FD 0, FR 1, FT 2, FB 3  the debug module's FPGA buses (messages 14, 15)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct EmuMessage;

// ---- Bus addresses ------------------------------------------------------------------------
// The cycle code of a bus address.  Only FI to PP reach a bus; the codes
// below FI print their prefix but read and write nothing (code 0 is the
// base-relative address of the diagnostic register view).
enum class BusCycle : std::uint32_t {
  None = 0,  // " M:"
  ME = 1,
  SE = 2,
  IO = 3,
  XE = 4,
  XQ = 5,
  XP = 6,
  XM = 7,
  FI = 8,
  FM = 9,
  FC = 10,
  EE = 11,
  PB = 12,
  FD = 13,
  FR = 14,
  FT = 15,
  FB = 16,
  PA = 17,
  TR = 18,
  PS = 19,
  PP = 20,
};
inline constexpr std::uint32_t kBusCycleFirst = 8;
inline constexpr std::uint32_t kBusCycleLast = 20;

struct BusAddress {
  std::uint32_t offset = 0;
  BusCycle cycle = BusCycle::None;
};

// The bus families of the table.
enum class BusFamily : std::uint8_t { A, EE, P, T, F, Count };

// The family and sub-bus number of a cycle code; false for the codes that
// reach no bus.
bool BUS_FamilyOf(BusCycle cycle, BusFamily* family, int* kind);
// The three-character prefix of a cycle code (" M:", "FI:" ...); "??:"
// for codes outside the table.
const char* BUS_CyclePrefix(BusCycle cycle);

// ---- The access table ------------------------------------------------------------------------
// (offset, sub-bus number, buffer, length, access width): reads fill
// length bytes.  The result is 1 or 0 on success, else the failing status
// (the message operations leave it pending as the message layer's error).
using BusReadFn = int (*)(std::uint32_t offset, int kind, std::uint8_t* buffer, std::uint32_t length, int width);
using BusWriteFn = int (*)(std::uint32_t offset, int kind, const std::uint8_t* buffer, std::uint32_t length,
                           int width);
// The EE operations take (offset, buffer, length) only.
using BusEeReadFn = int (*)(std::uint32_t offset, std::uint8_t* buffer, std::uint32_t length);
using BusEeWriteFn = int (*)(std::uint32_t offset, const std::uint8_t* buffer, std::uint32_t length);

struct BusAccessTable {
  BusReadFn readA = nullptr;
  BusWriteFn writeA = nullptr;
  BusEeReadFn readEE = nullptr;
  BusEeWriteFn writeEE = nullptr;
  BusReadFn readP = nullptr;
  BusWriteFn writeP = nullptr;
  BusReadFn readT = nullptr;
  BusWriteFn writeT = nullptr;
  BusReadFn readF = nullptr;
  BusWriteFn writeF = nullptr;
};
BusAccessTable& EMU_BusAccess();

// ---- The hooks ------------------------------------------------------------------------------
// The hardware layer's diagnostic request goes to the DIAG command through
// DIAG_SetHardwareHandler (core/host/diag.h); its result words are kept
// there (DIAG_GetValue).
//
// A JTAG shift of length bytes to a target (-2 the debug module, -1 the
// analyzer, -4 the trace pod, else a module address on the second
// controller); with readBack the bytes shifted out replace the buffer.
// 1 on success, else the failing status.
using EmuJtagShiftHookFn = int (*)(int target, std::uint32_t value, std::uint8_t* buffer, std::uint32_t length,
                                   bool readBack);
// A JTAG device operation (see EMU_JtagDeviceHook).
using EmuJtagDeviceHookFn = int (*)(int device, int action, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3);

struct EmuBusHooks {
  EmuJtagShiftHookFn jtagShift = nullptr;
  EmuJtagDeviceHookFn jtagDevice = nullptr;
};
EmuBusHooks& EMU_BusHooks();

// Fills the table's slots, the JTAG hooks and the DIAG command's hardware
// handler with the box's operations; called by the global reset.
void EMU_InstallBusAccess();

// ---- The box's operations ----------------------------------------------------------------------
// F: messages 14 (read) and 15 (write, sub-code 0) on the message queue.
int EMU_BusReadF(std::uint32_t address, int kind, std::uint8_t* buffer, std::uint32_t length, int width);
int EMU_BusWriteF(std::uint32_t address, int kind, const std::uint8_t* buffer, std::uint32_t length, int width);
// P: link codes 13 (read) and 14 (write) on link channel 0 to the module of
// the address (EMU_ModuleSelectorOf).
int EMU_BusReadP(std::uint32_t address, int kind, std::uint8_t* buffer, std::uint32_t length, int width);
int EMU_BusWriteP(std::uint32_t address, int kind, const std::uint8_t* buffer, std::uint32_t length, int width);
// A: link codes 210 (space 48 + kind) and 211 (space 32 + kind) on the
// second controller's channel.
int EMU_BusReadA(std::uint32_t address, int kind, std::uint8_t* buffer, std::uint32_t length, int width);
int EMU_BusWriteA(std::uint32_t address, int kind, const std::uint8_t* buffer, std::uint32_t length, int width);

// The module selector of a P-family address: bits 16-31 of an address above
// 0xFFFFFF; the debug module's for an address below 0x10000; else the
// position whose module type equals bits 16-23 (0xFFFF when none).
std::uint16_t EMU_ModuleSelectorOf(std::uint32_t address);
// The selector of module position i: bit 15 - i clear.
std::uint16_t EMU_ModuleSelectorAt(int position);

// The hooks of the box (installed by EMU_InstallBusAccess).  The DIAG
// request is sent only by the back-ends of the queue modes.
void EMU_DiagHook(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
int EMU_JtagShiftHook(int target, std::uint32_t value, std::uint8_t* buffer, std::uint32_t length, bool readBack);
// action -2: bring the windows up to date; -1: reconfigure the analyzer
// preprocessor (device given) or its trace depth; -4: the trace pod's
// device record; any other action is a module address on the second
// controller (device given: reconfigure it, else reboot the box).
int EMU_JtagDeviceHook(int device, int action, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3);

// ---- Dispatch by cycle code --------------------------------------------------------------------
// Codes below FI or above PP do nothing (return 1); a missing operation is
// skipped (a read leaves the buffer unchanged).
int BUS_Read(BusAddress address, std::uint8_t* buffer, std::uint32_t length, int width);
int BUS_Write(BusAddress address, const std::uint8_t* buffer, std::uint32_t length, int width);
// Writes the data repeatedly over start .. endOffset inclusive.
void BUS_Fill(BusAddress start, std::uint32_t endOffset, std::uint32_t dataLength, int width,
              const std::uint8_t* data);
// The prefix and the offset as "0x" hex; the length written (at most
// capacity - 1 characters).
int BUS_FormatAddress(char* text, std::size_t capacity, BusAddress address);
// The prefix, "0" and the offset as 8 hex digits at the output cursor.
void BUS_PrintAddress(BusAddress address);

// The prefix, "0" and the offset as 8 hex digits ("FD:000001000").
std::string BUS_AddressText(BusAddress address);

// ---- Bus address arguments ---------------------------------------------------------------------
// What BUS_ParseAddress read: a single address, ranges (each with the
// prefix's cycle), a string, or nothing.
enum class BusArgKind { Absent, Single, Range, String };
struct BusRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
struct BusArgument {
  BusArgKind kind = BusArgKind::Absent;
  BusCycle cycle = BusCycle::None;
  BusAddress address;  // the single address, or the start of the first range
  std::vector<BusRange> ranges;
};
// Flag of BUS_ParseAddress: one range only ("##cbf_simplerange" for more).
inline constexpr int kBusArgSingleRange = 1;
// Reads a bus address, a list or a range at the parse position: an optional
// cycle prefix of up to four characters and ":" ("##wrong_cycle" for a
// longer or unknown one), then the expression.  The result stays in
// BUS_Argument() until the next call.
BusArgKind BUS_ParseAddress(int flags);
const BusArgument& BUS_Argument();

// The generator of the bus test (the drand48 multiplier): the state is set
// to the seed, each step returns the upper 32 bits.
void BUS_TestSeed(std::uint64_t& state, std::uint64_t seed);
std::uint32_t BUS_TestRandom(std::uint64_t& state);

// ---- Commands (rows of the DIAG table) -------------------------------------------------------------
int BUS_CmdBus(std::uintptr_t value);
int BUS_CmdSet(std::uintptr_t value);
int BUS_CmdGet(std::uintptr_t value);
int BUS_CmdSave(std::uintptr_t value);
int BUS_CmdTest(std::uintptr_t value);
int BUS_CmdBegin(std::uintptr_t value);
int BUS_CmdRepeat(std::uintptr_t value);
int BUS_CmdEnd(std::uintptr_t value);

// Hands the BUS_DATA and BUS_xxREAD/BUS_xxWORD rows of the common
// script-function table their handlers.
void BUS_ProvideScriptFunctions();

// ---- The analyzer, for the JTAG hooks ------------------------------------------------------------
// The analyzer lives above this layer: it hands these in at start-up.
// Absent entries count as "no analyzer".
struct EmuBusAnalyzerHooks {
  bool (*present)() = nullptr;
  // The analyzer controller's generation (2: shifts go through its own
  // message channel).
  int (*generation)() = nullptr;
  // Runs a second-channel message on the analyzer controller (length sent,
  // read-back); its status.
  int (*channelMessage)(EmuMessage* message, std::uint32_t length, bool readBack) = nullptr;
  void (*reconfigurePreprocessor)() = nullptr;
  void (*reinitTraceDepth)() = nullptr;
};
void EMU_SetBusAnalyzerHooks(const EmuBusAnalyzerHooks& hooks);
const EmuBusAnalyzerHooks& EMU_BusAnalyzerHooks();
