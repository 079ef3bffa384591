// The streaming analyzer (the Wexlantor module): a trace module that records
// the target's system-trace port, four 4-bit samples per 32-bit trace word,
// into its own memory as a FIFO or a STACK, or streams the words to the host
// in PIPE mode (trace/stream/systracepipe.h).
//
// This header holds the module's state and set-up, the recording control
// (states, run-control hooks, control items of message 106, status of
// message 107), the trace words and their records (memory blocks of message
// 105, the PipeSAVE file read as a trace), the trace files, the command
// group with its state window, the STOre writer and the script functions.
//
// The user decode mode and the effective port width live in the system-trace
// settings of the decoders (SYSTRACE_Settings(), trace/flow/flowview.h):
// decodeMode is the user's setting, detectedMode what AUTO resolves to and
// sampleWidth the effective port size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/host/softfloat.h"
#include "trace/core/traceobj.h"

struct CommandEntry;

// ---- States ------------------------------------------------------------------------------
// The state byte; kWexlantorFileView is added while a loaded trace file
// replaces the recording.
using WexlantorState = std::uint8_t;
inline constexpr WexlantorState kWexlantorOff = 0;
inline constexpr WexlantorState kWexlantorArm = 1;
inline constexpr WexlantorState kWexlantorBreak = 2;
inline constexpr WexlantorState kWexlantorTrigger = 3;
inline constexpr WexlantorState kWexlantorDisable = 4;
inline constexpr WexlantorState kWexlantorAbsent = 5;
inline constexpr WexlantorState kWexlantorFileView = 0x10;

// ---- Modes -------------------------------------------------------------------------------
inline constexpr std::uint8_t kWexlantorFifo = 0;
inline constexpr std::uint8_t kWexlantorStack = 1;
inline constexpr std::uint8_t kWexlantorPipe = 3;

// Decode modes (the user setting and the effective one).
inline constexpr int kDecodeAuto = -1;
inline constexpr int kDecodeDiag = 0;
inline constexpr int kDecodeRaw = 1;
inline constexpr int kDecodeXti = 2;
inline constexpr int kDecodeSdti = 3;
inline constexpr int kDecodeStp = 4;
inline constexpr int kDecodeSwv = 5;  // also ITM
inline constexpr int kDecodeCsItm = 6;
inline constexpr int kDecodeCsEtm = 7;

// ---- Messages ----------------------------------------------------------------------------
inline constexpr std::uint8_t kWexlantorMsgMemory = 105;   // 0x69: one block of the memory
inline constexpr std::uint8_t kWexlantorMsgControl = 106;  // 0x6A: a control item
inline constexpr std::uint8_t kWexlantorMsgStatus = 107;   // 0x6B: status (0), geometry (2)
inline constexpr std::uint8_t kWexlantorStatusSub = 0;
inline constexpr std::uint8_t kWexlantorGeometrySub = 2;
inline constexpr std::size_t kWexlantorStatusLength = 16;

// Selectors of the control items (the sub-code of message 106).
enum class WexlantorControl : std::uint8_t {
  Stop = 0,
  Arm = 1,
  Init = 4,
  Disable = 5,
  Config = 32,
  Threshold = 33,
  UartRate = 34,
  UartBreak = 35,
  FpgaData = 36,
  ClockDetectStart = 37,
  ClockDetectResult = 38,
  ExportClock = 39,
  PortVariant = 41,
};
inline constexpr std::size_t kWexlantorConfigLength = 12;

// Memory blocks of message 105: 2048 words.
inline constexpr std::int32_t kWexlantorBlockWords = 2048;
inline constexpr int kWexlantorBlockShift = 11;
// The memory of the built-in simulator's system mode.
inline constexpr std::uint32_t kWexlantorSimulatorWords = 0x100000;
// Chunks of the FPGA load.
inline constexpr std::size_t kWexlantorFpgaChunk = 0x4000;

// ---- Trace words -----------------------------------------------------------------------
// Bit 31 set: a time word (time base in bits 0-29).  Else a data word: four
// samples in bits 0-15, the number of valid samples minus 1 in bits 16-17
// and the fine time in bits 18-29.
inline constexpr std::uint32_t kTraceWordTime = 0x80000000u;
inline constexpr std::uint32_t kTraceWordBaseMask = 0x3FFFFFFFu;
inline constexpr bool SYSTRACE_IsTimeWord(std::uint32_t word) { return (word & kTraceWordTime) != 0; }
inline constexpr std::uint32_t SYSTRACE_TimeBase(std::uint32_t word) { return word & kTraceWordBaseMask; }
inline constexpr std::uint32_t SYSTRACE_FineTime(std::uint32_t word) { return (word >> 18) & 0xFFF; }
inline constexpr int SYSTRACE_SampleCount(std::uint32_t word) { return static_cast<int>((word >> 16) & 3) + 1; }
// Sample k of a word: 0-15, or 255 for a time word or a sample beyond the
// word's count.
inline constexpr std::uint8_t kNoSample = 255;
inline constexpr std::uint8_t SYSTRACE_Sample(std::uint32_t word, int k) {
  if (SYSTRACE_IsTimeWord(word) || k >= SYSTRACE_SampleCount(word)) return kNoSample;
  return static_cast<std::uint8_t>((word >> (4 * k)) & 0xF);
}
// Times: base x 2^20 + fine x 2^8, in units of 1/12.8 ns.
inline constexpr int kTimeBaseShift = 20;
inline constexpr int kFineTimeShift = 8;
inline constexpr std::int64_t kWexlantorUnitsPerSecond = 12800000000LL;

// ---- Trace files -------------------------------------------------------------------------
inline constexpr char kWexlantorFileMagic[33] = "korvane wexlantor data        \x1a";  // and a 0 byte
inline constexpr std::size_t kWexlantorMagicSize = 32;
inline constexpr std::size_t kWexlantorStoredRecordSize = 12;
inline constexpr std::size_t kWexlantorFileDataOffset = 64;
// The page cache of a PipeSAVE file read as a trace: 8 pages of 1024 words.
inline constexpr int kFilePages = 8;
inline constexpr std::size_t kFilePageBytes = 4096;
inline constexpr std::uint32_t kFilePageTag = 0x80000000u;
inline constexpr std::size_t kPipeSaveHeadSize = 48;

// ---- The set-up ------------------------------------------------------------------------
// Every field is also a command of the group.  The initialisers are the
// defaults; the reset applies its own (see SYSTRACE_Reset).
struct WexlantorSetup {
  bool present = false;         // module found: groups and STOre item enabled
  bool autoArm = true;          // arm at go, stop at break
  bool autoInit = false;        // initialise before each automatic arm
  bool selfArm = false;         // re-arm whenever the recording has ended
  std::uint8_t mode = kWexlantorFifo;
  std::int32_t size = 0;        // records to record; a multiple of 8 memory words
  std::int32_t portSize = 4;    // user setting: 1, 2 or 4
  std::int32_t portBigEndian = 0;  // user setting: 0 little, 1 big
  SoftFloat threshold{};        // volts; class kThresholdNotSet when given without value
  std::uint32_t uartRate = 0;
  std::int32_t traceClock = 0;   // Hz, 0 not set
  std::int32_t exportClock = -1; // Hz, -1 not set
  bool diag = false;             // one raw word per record
  std::int32_t warpBlocks = 0;   // 8192-byte blocks per WARP request; 0 WARP off
};
inline constexpr std::int8_t kThresholdNotSet = static_cast<std::int8_t>(0xFD);

// The configuration derived from the user's decode settings
// (SYSTRACE_ApplyDecodeConfig).  The effective decode mode is
// SYSTRACE_DecodeMode() and the effective port size
// SYSTRACE_Settings().sampleWidth; the byte order and the class flags that
// the trace display reads are here.
struct WexlantorDecodeConfig {
  bool bigEndian = false;
  bool csEtm = false;      // mode 7
  bool itmClass = false;   // modes 5 and 6
  bool coreSight = false;  // modes 5 to 7
  bool stp = false;        // mode 4
};

// The lane count of the trace core: entries of sampleOffset.
inline constexpr int kWexlantorLanes = 4;

// The recording: geometry, counters after each status read, time offsets.
struct WexlantorRecording {
  WexlantorState state = kWexlantorAbsent;
  std::uint32_t memoryWords = 0;
  int wordShift = 2;              // samples per word as a shift; 0 in diag mode
  std::int32_t maxRecords = 0;    // memoryWords << wordShift
  std::uint32_t portVariant = 0;  // reported with the memory size
  std::int32_t recordCount = 0;
  std::int32_t firstRecord = 0;   // -recordCount
  std::int32_t lastRecord = -1;
  std::int32_t writePosition = 0;
  std::int32_t pendingRecords = 0;  // PIPE: records waiting in the module
  bool dataFlowing = false;         // PIPE: the module reports data
  bool dataChanged = false;         // set by every arm and initialise
  std::int32_t trackRecord = TRACE_UNSET;
  std::int32_t triggerRecord = TRACE_UNSET;
  std::int64_t cycleTime = 0;
  std::array<std::int64_t, kWexlantorLanes> sampleOffset{};
};

WexlantorSetup& SYSTRACE_Setup();
WexlantorRecording& SYSTRACE_Recording();
WexlantorDecodeConfig& SYSTRACE_DecodeConfig();
// The state byte, and whether the module is present.
WexlantorState SYSTRACE_State();
bool SYSTRACE_Present();
// The effective decode mode (AUTO resolved).
int SYSTRACE_EffectiveMode();
// The processor supports the Serial Wire Viewer.
bool SYSTRACE_HasSerialWireViewer();

// ---- Messages to the module ------------------------------------------------------------
// Sends one control item (message 106); nothing when the module is absent or
// in the simulator's system mode.  Returns 1; a failed status is reported.
int SYSTRACE_SendControl(WexlantorControl selector);
// Message 106 with the given selector, parameter words and payload; the
// status (1 done).  reply/replyLength take a reply payload when not null.
int SYSTRACE_ControlMessage(std::uint8_t selector, const std::array<std::uint32_t, 4>& parameters,
                            const std::uint8_t* payload, std::size_t length, std::uint8_t* reply = nullptr,
                            std::size_t replyLength = 0);
// Message 107 sub-code 0: the state (see Algorithms of the status read), or
// 0 with every output 0 when nothing is asked.  Outputs in records.
int SYSTRACE_ReadStatus(std::int32_t* count, std::int32_t* writePosition, std::int32_t* pending);
// Message 107 sub-code 2: the memory size in words (0 when the reply is short)
// and the port variant.
std::uint32_t SYSTRACE_ReadGeometry(std::uint32_t* portVariant);
// Message 105: fetches the block that holds a word into the host image.
void SYSTRACE_ReadMemoryBlock(std::int32_t word);

// ---- Recording control -----------------------------------------------------------------
void SYSTRACE_Reset(int full);
void SYSTRACE_EnableAndReset();
void SYSTRACE_Arm(int fromHook);
void SYSTRACE_Off(int fromHook);
void SYSTRACE_Init(int fromHook);
void SYSTRACE_Disable();
void SYSTRACE_AutoArmAtGo();
void SYSTRACE_AutoStopAtBreak();
void SYSTRACE_AutoInitAtInit();
void SYSTRACE_SelfArmPoll();
// The analyzer bits of a status reply of the message layer.
void SYSTRACE_UpdateState(int status);
int SYSTRACE_GetState(TraceObject* object, const void* argument);
void SYSTRACE_RefreshConfig();
void SYSTRACE_SetTraceClock(std::int32_t hz);
void SYSTRACE_ApplyDecodeConfig();
int SYSTRACE_DiagCallback(std::uint32_t code, std::uint32_t argument);
// Registers the method's hooks, its record packer and the command rows
// (once at start-up).
void SYSTRACE_Register();

// ---- Records -------------------------------------------------------------------------------
// The host image of the trace memory (memoryWords words) and one "loaded"
// byte per block of 2048 words.
struct WexlantorMemoryImage {
  std::vector<std::uint32_t> words;
  std::vector<std::uint8_t> loaded;
};
WexlantorMemoryImage& SYSTRACE_MemoryImage();

// Makes the objects (again: the reset); the first access makes them too.
void SYSTRACE_MakeObjects();
TraceSource& SYSTRACE_Source();      // the live source "Wexlantor"
TraceSource& SYSTRACE_PipeSource();  // the PipeSAVE file read as a trace
TraceObject& SYSTRACE_FileObject();
TraceObject& SYSTRACE_LoadObject();
// The object the trace commands work on: the LOAD object in the file view,
// else the system-trace view over the PipeSAVE source while a PipeSAVE file
// is loaded, else the one over the live source.
TraceObject* SYSTRACE_CurrentObject();
// Points the trace core's slots at the streaming analyzer's cells.
void SYSTRACE_SelectObjects();
// The page cache of the PipeSAVE reader (allocated once).
void SYSTRACE_AllocPageCache();
bool SYSTRACE_PipeLoaded();

int SYSTRACE_ReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int SYSTRACE_ReadFileRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int SYSTRACE_ReadStoredRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// The stored-record writer of SAVE: a 12-byte record; its size.
std::size_t SYSTRACE_PackRecord(const TraceObject* object, const TraceRecord& record, std::uint8_t* stored);
void SYSTRACE_InvalidateCache();
void SYSTRACE_ProtocolChannels(const TraceRecord& record, std::uint32_t* out);

// ---- Files ---------------------------------------------------------------------------------
// LOAD (load 1) and FILE (load 0); an empty name only empties the object.
int SYSTRACE_LoadFile(const char* name, bool runConfig, bool load);
int SYSTRACE_PipeLoad(const char* name);
void SYSTRACE_CloseFile();
void SYSTRACE_SetupBuffers();

// ---- Command group, state window, STOre, script functions ----------------------------------
CommandEntry* SYSTRACE_CommandTable();
// The groups WX and ST and the STOre item follow the module's presence.
void SYSTRACE_SetCommandsPresent(bool present);
int SYSTRACE_CommandGroup(std::uintptr_t value);
int SYSTRACE_StateWindow(std::uintptr_t value);
// The fill gauge (0 to 200) and the write-position mark (0 none); false
// while greyed.
bool SYSTRACE_FillGauge(int* bar, int* mark);
void SYSTRACE_StoreSetup();
// The STOre item's row handler (SYSTRACE_StoreSetup, result 1).
int SYSTRACE_StoreRow(std::uintptr_t value);
void SYSTRACE_FnPresent(void* result, const void* const* arguments);
void SYSTRACE_FnTrackRecord(void* result, const void* const* arguments);
