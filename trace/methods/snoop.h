// The SNOOP trace method: up to 16 target memory locations, the data of the
// debug communications channel or the program counter, sampled at a fixed
// rate while the target runs, either by the host (through ordinary memory,
// DCC and PC-sampling requests) or by the debug hardware.  Each sample is
// one trace record with a timestamp (trace source "SNOOPer", kind 2).
//
// The state byte: 0 OFF, 1 Arm (recording), 2 break (recording ended),
// 3 trigger (triggered, recording until TDELAY runs out), 4 DISable; bit
// 0x10 while a file loaded with SNOOP.LOAD replaces the live data.
//
// SNOOP files (also written and read by the logger): a 32-byte magic, a
// 32-byte header and 32-byte records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/host/address.h"

struct CommandEntry;
struct TraceObject;
struct TraceRecord;
struct TraceSource;

inline constexpr std::uint32_t kSnoopMaxSize = 262144;
inline constexpr std::uint32_t kSnoopMaxRate = 1000000;
inline constexpr std::size_t kSnoopMaxSelection = 16;
inline constexpr std::uint32_t kSnoopSpareSamples = 1023;  // the rest of the last hardware block

// State values.
inline constexpr std::uint8_t kSnoopOff = 0;
inline constexpr std::uint8_t kSnoopArm = 1;
inline constexpr std::uint8_t kSnoopBreak = 2;
inline constexpr std::uint8_t kSnoopTrigger = 3;
inline constexpr std::uint8_t kSnoopDisable = 4;
inline constexpr std::uint8_t kSnoopLoaded = 0x10;

// Source modes (the codes the hardware gets).
inline constexpr std::uint8_t kSnoopMemory = 0;
inline constexpr std::uint8_t kSnoopDcc = 1;
inline constexpr std::uint8_t kSnoopPc = 3;
inline constexpr std::uint8_t kSnoopPcMmu = 6;

// The sampler's run status.
inline constexpr std::uint8_t kSnoopRunStopped = 0;     // STACK ring full
inline constexpr std::uint8_t kSnoopRunSampling = 1;
inline constexpr std::uint8_t kSnoopRunDelayOver = 2;   // stopped after the trigger delay
inline constexpr std::uint8_t kSnoopRunTriggered = 3;
inline constexpr std::uint8_t kSnoopRunNothing = 4;     // no selection or SIZE 0

// ---- Files ------------------------------------------------------------------------------
inline constexpr std::size_t kSnoopFileHeaderSize = 64;
inline constexpr std::uint32_t kSnoopRecordSize = 32;
inline constexpr char kSnoopFileMagic[] = "korvane snoop data            \x1a";
inline constexpr char kSnoopExportMagic[] = "korvane snoop export data     \x1a";
static_assert(sizeof kSnoopFileMagic == 32 && sizeof kSnoopExportMagic == 32);

// The 64-byte header of a SNOOP (or logger) file.
void SNOOP_PutFileHeader(std::uint8_t* head, const char* magic, std::uint32_t count, std::int32_t last,
                         std::int32_t ref);
// A record as SAVE writes it (32 bytes).
void SNOOP_PackFileRecord(const TraceRecord& record, std::uint8_t* out);
// A record as EXPORT writes it: the time in ns since the trace zero time.
void SNOOP_PackExportRecord(const TraceRecord& record, std::uint8_t* out);
// A saved record back into a trace record (the fields a SAVE keeps).
void SNOOP_UnpackFileRecord(const std::uint8_t* in, TraceRecord& record);

// ---- The trace method -------------------------------------------------------------------
void SNOOP_RegisterMethod();
void SNOOP_Reset();
void SNOOP_Init();
void SNOOP_Arm();
void SNOOP_Off();
void SNOOP_Rearm();
// code -1 the configuration, 0 off, 1 arm, 4 disable, 5 init.
void SNOOP_SendState(int code);
void SNOOP_SetRate(std::uint32_t rate);
void SNOOP_SetBufferSize(std::uint32_t size);
// Count of records and the sampler state (hardware or host).
int SNOOP_ReadStatus(std::uint32_t* count, std::int32_t* triggerRecord);
int SNOOP_Refresh(TraceObject* object, const void* argument);
int SNOOP_ReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int SNOOP_ReadFileRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
void SNOOP_CloseFile();
// One pass of the host sampler over the selection.
void SNOOP_SamplePass();
// One PC sample; 1 when one was taken.
int SNOOP_SamplePc(AddressValue* address);
// Hooks of run control.
void SNOOP_NotifyStart();
void SNOOP_NotifyRunStateChange();
void SNOOP_NotifyStop();
void SNOOP_Poll();
// Self-arm steps of the trace displays.
void SNOOP_DisplayHold();
void SNOOP_DisplayRelease();
int SNOOP_Store(std::uintptr_t value);
int SNOOP_CmdGroup(std::uintptr_t table);
extern CommandEntry* const SNOOP_CommandTable;

// Decodes one reply of the hardware's sample fetch: 128 samples of 16
// bytes sent as 16 byte planes in a run-length code.  Fills out (2048
// bytes); false when the code runs past the input or the planes.
bool SNOOP_DecodeSampleBlock(const std::uint8_t* in, std::size_t length, std::uint8_t* out);

// The selection dialog: the command line of "Ok" (add false) and "Add"
// (add true) for the edited text, and the history list the text goes to
// (-1 none).
std::string SNOOP_SelectDialogCommand(const std::string& edited, bool hll, bool add);
int SNOOP_SelectHistoryList(const std::string& edited, bool hll);

// ---- Script functions -------------------------------------------------------------------
void SNOOP_FnRecords(void* result, const void* const* arguments);
void SNOOP_FnRef(void* result, const void* const* arguments);
void SNOOP_FnState(void* result, const void* const* arguments);

// ---- For the windows and tests --------------------------------------------------------------
TraceSource& SNOOP_Source();
TraceObject& SNOOP_FileObject();
TraceObject& SNOOP_LoadObject();
std::uint8_t SNOOP_State();
std::uint8_t SNOOP_RunStatus();
std::uint32_t SNOOP_Size();
std::uint32_t SNOOP_Rate();
std::uint32_t SNOOP_TriggerDelay();
std::size_t SNOOP_SelectionCount();
const std::string& SNOOP_SelectionText();
const std::string& SNOOP_TriggerValueText();
std::uint8_t SNOOP_SourceMode();
bool SNOOP_HardwareSampling();
bool SNOOP_PcDisplay();
