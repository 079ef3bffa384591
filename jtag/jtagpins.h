// The JTAG player's frame: the status codes of both executors, the exit-code
// texts, the result record that scripts read after a run, the run
// parameters an executor receives, and the pin driver through which every
// TCK clock of a play goes.
//
// The pin driver has no hardware access of its own: it collects pin states
// (one JtagShiftEntry byte per clock) in a buffer of 15360 entries and hands
// them to the shift service of the hardware layer (EMU_BusHooks().jtagShift),
// in pieces that fit one message.  Until the hardware layer has installed its
// hooks the driver does nothing and reads TDO as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Status codes ------------------------------------------------------------------
// What every handler and instruction of both executors returns; the first
// status other than Success ends a play.
enum class JtagPlayerStatus : int {
  Success = 0,
  OutOfMemory = 1,
  FileAccess = 2,
  Syntax = 3,
  UnexpectedEnd = 4,
  Undefined = 5,
  Redefined = 6,
  Overflow = 7,
  DivideByZero = 8,
  CrcMismatch = 9,
  Internal = 10,
  Bounds = 11,
  TypeMismatch = 12,
  AssignConstant = 13,
  NextUnexpected = 14,
  PopUnexpected = 15,
  ReturnUnexpected = 16,
  IllegalName = 17,
  VectorSignal = 18,
  Cancelled = 19,
  StackOverflow = 20,
  IllegalOpcode = 21,
  Phase = 22,
  Scope = 23,
  ActionNotFound = 24,
};

// The text of a status ("success" ... "action not found"); codes of 25 and
// above, and negative ones, give "Fatal Error".
const char* JTAG_StatusText(int status);
inline const char* JTAG_StatusText(JtagPlayerStatus status) { return JTAG_StatusText(static_cast<int>(status)); }

// The text of an exit code: format version 2 (STAPL) has its own table,
// every other version the Jam 1 table; "Unknown exit code" outside them.
const char* JTAG_ExitCodeText(int formatVersion, int exitCode);

// ---- Result of the last run ------------------------------------------------------------
struct JtagExportEntry {
  std::string key;
  std::int32_t value = 0;
};

struct JtagPlayerResult {
  std::int32_t exitCode = -1;  // -1 before any run and after a failed one
  std::vector<JtagExportEntry> exports;
};
// The record that lives as long as the system runs.
JtagPlayerResult& JTAG_Result();

// ---- Run parameters and the executor contract ------------------------------------------
// The /D list: up to 10 texts NAME=value of at most 99 characters each.
inline constexpr std::size_t kJtagInitListMax = 10;
inline constexpr std::size_t kJtagInitSlot = 100;

struct JtagRunParams {
  const std::uint8_t* image = nullptr;  // the file, followed by 16 bytes of 0xFF
  std::size_t length = 0;               // without the 16 extra bytes
  std::uint8_t* workspace = nullptr;    // /M: tables come from here; null without
  std::size_t workspaceSize = 0;
  const char* action = nullptr;  // /A, or null
  std::vector<std::string> initList;
  bool reset = true;  // off with /R
  // Statements (instructions) after which the run ends with Cancelled; 0
  // for no limit.  Only the fuzz targets set it.
  std::uint64_t stepLimit = 0;
};

struct JtagRunResult {
  JtagPlayerStatus status = JtagPlayerStatus::Success;
  long errorPosition = 0;  // line (text) or code offset (byte code)
  std::int32_t exitCode = 0;
  int formatVersion = 0;  // 0/1 Jam 1 text, 2 STAPL text; 1 or 2 byte code
};

// Runs a whole program; the CRC check returns 9 on a mismatch.
using JtagExecuteFn = JtagRunResult (*)(const JtagRunParams& params);
using JtagCheckCrcFn = int (*)(const std::uint8_t* image, std::size_t length);
struct JtagExecutor {
  JtagExecuteFn execute = nullptr;
  JtagCheckCrcFn checkCrc = nullptr;
};

// ---- Pin driver -------------------------------------------------------------------------
// One entry per TCK clock.
inline constexpr std::uint8_t kJtagEntryTdo = 0x01;
inline constexpr std::uint8_t kJtagEntryTms = 0x02;
inline constexpr std::uint8_t kJtagEntryTdi = 0x04;
inline constexpr std::size_t kJtagShiftBatch = 15360;

// Where the pin states go: out -2 is the debug interface's JTAG port, any
// other value a port of the module bus; the other three words only reach
// the begin/end service.  Kept from command to command.
struct JtagPinPorts {
  std::int32_t out = 0;
  std::int32_t in = 0;
  std::int32_t tms = 0;
  std::int32_t tck = 0;
};
JtagPinPorts& JTAG_Ports();

// One clock; the TDO bit when read is set (the buffer is flushed first and
// the clock goes alone with read-back), else 0.
int JTAG_ShiftBit(int tms, int tdi, bool read);
// count clocks in a shift state (TMS 1 on the last), then one clock with
// TMS 0 and TDI 0.  TDI bit i is bit i % 8 of byte i / 8; with a capture
// buffer TDO of clock i goes to the same bit of it, read back in batches.
void JTAG_ShiftBlock(const std::uint8_t* tdi, std::uint8_t* capture, std::size_t count);
// Flushes the buffer, then sleeps (microseconds up to 20000, else
// milliseconds).
void JTAG_Delay(std::uint32_t microseconds);
// Hands the buffered entries to the shift service without read-back.
void JTAG_Flush();
// Empties the buffer and calls the begin service (when installed).
void JTAG_BeginPlay();
// Flushes and calls the end service (when installed).
void JTAG_EndPlay();

void JTAG_AddExport(std::string_view key, std::int32_t value);
// A PRINT text: leading BEL characters make the rest a fatal message.
void JTAG_PrintText(std::string_view text);

// Where PRINT texts go; the default shows them on the message line (or as
// a fatal message).  Tests and the fuzz targets replace it.
using JtagPrintSink = void (*)(std::string_view text, bool fatal);
void JTAG_SetPrintSink(JtagPrintSink sink);

// The number of calls of the shift service and of clocks handed to it since
// the start of the program (the benchmarks read them).
struct JtagPinCounters {
  std::uint64_t calls = 0;
  std::uint64_t clocks = 0;
  std::uint64_t fullBatches = 0;
};
JtagPinCounters& JTAG_PinCounters();
