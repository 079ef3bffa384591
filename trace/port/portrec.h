// The port analyzer's recording: its states and the operations that change
// them, the hooks of run control (go, stop, poll, hardware state), the
// status message (102), the record range of the live trace object "Port",
// the upload of the module's memory in compressed blocks (message 100) and
// the read callback that turns memory records into trace records.  On the
// built-in simulator the simulator's port recorder (PORT_RecorderLayer)
// takes the module's place.
//
// It also holds the trace files of the port analyzer (SAVE, LOAD, FILE;
// trace/port/portformat.h gives the format), the channel maps the trace
// core reads, the live sample of GET and the script functions.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "trace/core/traceobj.h"
#include "trace/items/itemops.h"

// State bytes of the port analyzer; kPortLoaded is added while a loaded
// trace file is shown.
inline constexpr std::uint8_t kPortOff = 0;
inline constexpr std::uint8_t kPortArm = 1;
inline constexpr std::uint8_t kPortBreak = 2;
inline constexpr std::uint8_t kPortTrigger = 3;
inline constexpr std::uint8_t kPortDisable = 4;
inline constexpr std::uint8_t kPortAbsent = 5;
inline constexpr std::uint8_t kPortSlave = 6;
inline constexpr std::uint8_t kPortLoaded = 0x10;

// Operations of the control message (101) besides the whole set-up (255).
inline constexpr int kPortOpSlave = 0;
inline constexpr int kPortOpOff = 1;
inline constexpr int kPortOpArm = 2;
inline constexpr int kPortOpTrigger = 3;
inline constexpr int kPortOpBreak = 4;
inline constexpr int kPortOpInit = 5;

// Message codes of the module.
inline constexpr std::uint8_t kPortMsgUpload = 100;
inline constexpr std::uint8_t kPortMsgControl = 101;
inline constexpr std::uint8_t kPortMsgStatus = 102;

// What every status message reports (the sticky bits are OR-ed in).
struct PortStatus {
  std::int32_t written = 0;        // records written
  bool wrapped = false;            // the memory wrapped: the count is the size
  std::uint8_t kind = 0;           // 1 off, 2 armed, 3 triggered, 4 stopped
  std::uint8_t statusBits = 0;     // sticky
  std::uint8_t activity = 0;       // sticky activity bits
  std::uint32_t levels[2] = {};    // direct channels, multiplexer bits
  std::uint64_t changes = 0;       // sticky change bits of 64 inputs
  std::int32_t triggerCount = 0;   // trigger count reached
  std::int32_t delayPercent = 0;   // delay in effect
  std::int64_t delayTime = 0;
  std::int32_t stopPosition = 0;
  std::int32_t depth = 0;
  std::int32_t triggerPosition = -1;
};

// ---- Trace objects -------------------------------------------------------------------------
TraceSource& PORT_Source();
TraceObject& PORT_FileObject();
TraceObject& PORT_LoadObject();
// The object the PORT commands work on: the LOAD object while a loaded file
// is shown, else the live object.
TraceObject* PORT_CurrentObject();

// The port analyzer exists: a port-analyzer module (code 7) in the module
// list, or the built-in simulator.
bool PORT_Exists();
bool PORT_OnSimulator();
// The state byte (with kPortLoaded while a loaded file is shown).
std::uint8_t PORT_State();

// ---- States ----------------------------------------------------------------------------------
void PORT_Reset();
void PORT_Off();
void PORT_Init();
void PORT_Arm();
void PORT_Trigger();
void PORT_Break();
void PORT_Slave();
void PORT_SnapShot();
// The command handlers of OFF, ARM, TRIGGER, BREAK, INIT, SNAPSHOT (TEST)
// and SLAVE: the end of the arguments, then the operation.
int PORT_CmdOff(std::uintptr_t value);
int PORT_CmdArm(std::uintptr_t value);
int PORT_CmdTrigger(std::uintptr_t value);
int PORT_CmdBreak(std::uintptr_t value);
int PORT_CmdInit(std::uintptr_t value);
int PORT_CmdSnapShot(std::uintptr_t value);
int PORT_CmdSlave(std::uintptr_t value);
// RESet: the reset of the set-up and of the main analyzer.
int PORT_CmdReset(std::uintptr_t value);

// ---- Run control -------------------------------------------------------------------------------
void PORT_OnGo();
void PORT_OnStop();
int PORT_Poll();
// The message layer's status poll reports the module's state kind.
void PORT_OnHardwareState(int kind);

// ---- Status and records ------------------------------------------------------------------------
// Message 102: the hardware state kind, or 0 when the message failed (the
// status then stays as it was).  count and triggerPosition may be null.
int PORT_ReadStatus(std::int32_t* count, std::int32_t* triggerPosition);
const PortStatus& PORT_LastStatus();
// The live object's state and read callbacks.
int PORT_UpdateRecords(TraceObject* object, const void* argument);
int PORT_ReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// Loads the group of 1024 memory records that holds a memory index.
void PORT_FetchBlocks(std::int32_t index);
// The configured map into the active map (multiplexer bits in MUX mode).
void PORT_CopyChannelMap();
// The live levels as a record in the first slot (refused in MUX rate mode:
// 0); the sticky change bits, which the read clears, go to the channel
// area of the second slot, where the record's format reads them.
int PORT_ReadLiveSample(std::span<TraceRecordSlot, 2> slots);

// ---- Activity display ----------------------------------------------------------------------------
inline constexpr int kPortActivityRows = 8;
inline constexpr int kPortActivityCells = 10;
using PortActivityRow = std::array<char, kPortActivityCells>;
const std::array<PortActivityRow, kPortActivityRows>& PORT_ActivityRows();
void PORT_ClearActivity();
// One step of the display (every 500 ms while polled).
void PORT_StepActivity();

// ---- Fill state ----------------------------------------------------------------------------------
// The fill bar in half-percent steps (0 to 200) and the trigger mark (0
// none); false while the fill state is not shown (SLAVE, before the first
// reset, a loaded file shown).
bool PORT_FillState(int* bar, int* triggerMark, std::int32_t* records);

// ---- Trace files ---------------------------------------------------------------------------------
int PORT_CmdSave(std::uintptr_t value);
int PORT_CmdLoad(std::uintptr_t value);
int PORT_CmdFile(std::uintptr_t value);
// SAVE's work after its arguments: 1, 0 after a user break (no file left).
int PORT_SaveFile(const char* path, std::int32_t first, std::int32_t last, bool pack);
// LOAD and FILE with a file name (empty: the object is only emptied).
int PORT_LoadFile(TraceObject* object, const char* path);
int PORT_ReadFileRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
void PORT_CloseLoadedFile();
// The sample bits of the active map (0xFFFF unrecorded, all 0 without an
// active map); the bytes written (2112).
int PORT_GetChannelMap(std::uint16_t* out);
// Gives an object of the generic trace files the map buffer of loaded files
// and fills it from a file's map.
void PORT_SetChannelMap(TraceObject* object, const std::uint16_t* map);

// ---- Script functions ----------------------------------------------------------------------------
void PORT_FnState(void* result, const void* const* arguments);
void PORT_FnRecords(void* result, const void* const* arguments);
void PORT_FnRef(void* result, const void* const* arguments);
void PORT_FnTrackRecord(void* result, const void* const* arguments);
void PORT_FnGet(void* result, const void* const* arguments);

// Registers the trace method, the save services and the file loaders
// (once at start-up).
void PORT_RegisterRecording();
