// The ONCHIP trace method: the trace buffer built into the processor.
//
// The processor writes 8-byte trace records into a ring of its on-chip trace
// memory while it runs.  The method arms and stops recording through the
// trace-control word of the debug hardware, reads the fill state of the
// ring with a status message (write position and wrap flag) and reads the
// records on demand, 128 at a time, as memory of the on-chip trace access
// class.  Records are delivered as TraceRecords of record format 9.  The
// ring depth comes from the processor's trace configuration byte (2 to the
// n records, at most 65536).  Onchip files are written by the common SAVE
// with this method's converter and read back by the method's own loader.
//
// States: 0 OFF, 1 Arm, 4 DISable, 5 not available (the processor has no
// on-chip trace; the group "O" is then refused as locked); bit 0x10 while a
// file loaded by ONCHIP.LOAD replaces the live data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trace/core/traceobj.h"

struct CommandEntry;

inline constexpr std::uint8_t kOnchipOff = 0;
inline constexpr std::uint8_t kOnchipArm = 1;
inline constexpr std::uint8_t kOnchipDisable = 4;
inline constexpr std::uint8_t kOnchipNone = 5;
inline constexpr std::uint8_t kOnchipLoaded = 0x10;
inline constexpr std::int32_t kOnchipMaxDepth = 0x10000;
inline constexpr std::uint32_t kOnchipAccess = 0x000C0000;  // the on-chip trace memory
inline constexpr std::size_t kOnchipFileRecordSize = 48;
// Option bit of the flow view: its stored flow is written as instruction
// items (with the branch information).
inline constexpr std::uint32_t kOnchipFlowItems = 0x1000;
inline constexpr char kOnchipFileMagic[] = "korvane onchip data           \x1a";

extern CommandEntry* const ONCHIP_CommandTable;
int ONCHIP_CmdGroup(std::uintptr_t value);

// Registers the method, its command group, STOre writer and converter.
void ONCHIP_RegisterMethod();

// (Re)builds the method when the on-chip trace features changed (force:
// always), as the reset does.
void ONCHIP_Setup(bool force);
void ONCHIP_Reset();
// Reads the ring depth from the processor's configuration byte.
void ONCHIP_ReadDepth();
void ONCHIP_Off(bool quiet);
void ONCHIP_Init(bool quiet);
void ONCHIP_Arm(bool quiet);
void ONCHIP_Rearm(bool quiet);
void ONCHIP_Poll();
// The fill state: the state byte (5 for depth 0), -1 when the status could
// not be read; *count takes the records in the ring.
int ONCHIP_ReadStatus(std::int64_t* count);
// The source's state and read callbacks.
int ONCHIP_Refresh(TraceObject* object, const void* argument);
int ONCHIP_ReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// The converter of SAVE and JOINFILE (48-byte onchip file record) and the
// reader of record format 9 of the FILE and LOAD objects.
std::size_t ONCHIP_ToFileRecord(const TraceObject* object, const TraceRecord& record, std::uint8_t* out);
int ONCHIP_ReadFileRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// Marks the method file-only and resets it (an onchip file met elsewhere).
void ONCHIP_DisableForFile();
// An onchip file handed on by the analyzer's reader: the method becomes
// file-only, is selected and loads the file (ONCHIP_Load's result).
int ONCHIP_LoadHandedOver(const char* path, int toFile);
// ONCHIP.LOAD (toFile false) and ONCHIP.FILE (true) of a file name.
int ONCHIP_Load(const char* path, bool toFile);
void ONCHIP_CloseFile();
int ONCHIP_StoreSettings(std::uintptr_t value);

std::uint8_t ONCHIP_State();
std::int32_t ONCHIP_Depth();
TraceSource& ONCHIP_Source();
TraceObject& ONCHIP_FileObject();
TraceObject& ONCHIP_LoadObject();
// The current ONCHIP object (LOAD object, flow view or source).
TraceObject* ONCHIP_Current();
// The object of the program flow: the LOAD object when the loaded file has
// a flow section of its own, else the flow view.
TraceObject* ONCHIP_FlowObject();

// Script functions O.RECORDS, O.REF (ONCHIP.REF), O.STATE, O.TRACK.RECORD.
void ONCHIP_FnRecords(void* result, const void* const* arguments);
void ONCHIP_FnRef(void* result, const void* const* arguments);
void ONCHIP_FnState(void* result, const void* const* arguments);
void ONCHIP_FnTrackRecord(void* result, const void* const* arguments);
