// The operations of the built-in list columns: display (print one record's
// item into the current column through the output vector), value (the item
// as a number), parse and compare (a condition read from the command line,
// tested against a record) and differs (two records compared).
//
// Time columns and the glitch and timing displays read the neighbour slots
// of a record (see trace/items/channels.h): the slot before a record is the
// record before it, the slot after it the record after it; a search that
// runs backwards keeps its records in its own order, and the "ti.Back" and
// "ti.Zero" conditions compare a record with the slot after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/items/itemops.h"

// ---- Settings the columns read ------------------------------------------------------------
struct ColumnSettings {
  bool zeroDifferenceAsNumber = false;  // "ti.Back"/"ti.Fore" print 0 instead of the zero text
  std::int64_t clockPeriod = 0;         // in 1/65536 trace time units; 0 = none set
  std::uint8_t ignoreMask = 0;          // control byte 0 bits the searches ignore
  int levelNumbers = 8;                 // level digits accepted: 8 (0..7) or 4 (0..3)
  std::vector<std::string> levelNames;  // names of the trigger levels, by number
  bool namedFlags = false;              // the variant with two named flag inputs
  std::string flagNames[2] = {"FLAG0", "FLAG1"};
};
ColumnSettings& ANA_ColumnSettings();

// Cycle names of trace kinds that name their own cycles (Integrator, Probe,
// ART, Wexlantor): the hook fills seven characters and returns true, or
// returns false to leave the record to the common names.
using CycleNameHook = bool (*)(const TraceRecord& record, const TraceObject* object, char* name);
void ANA_SetCycleNameHook(TraceKind kind, CycleNameHook hook);

// ---- Services of other subsystems ------------------------------------------------------------
// Registered at start-up by their owners; while one is missing its rule does
// not apply (no segment ranges, no groups, no variable names).
//
// The segment ranges of the target (run control): addresses in them carry
// no space id in address conditions.
using SegmentRangeTest = bool (*)(const AddressValue& address);
void ANA_SetSegmentRangeTest(SegmentRangeTest test);
// The address groups (trace display): the group number of an address (-1
// none, -2 no groups) and its name ("none" without groups; at most `size`
// - 1 characters into `name`).
struct GroupServices {
  int (*indexOfAddress)(const AddressValue& address) = nullptr;
  void (*nameOfAddress)(const AddressValue& address, char* name, std::size_t size) = nullptr;
};
void ANA_SetGroupServices(const GroupServices& services);
// The variable at an address for trace lists (variable views): prints, at
// the output cursor, the variable elements an access of accessSize bytes
// (secondSize: a second size of some formats) covers, with the values of
// the `available` data bytes in memory order; `write` marks a write.
using VariablePrinter = void (*)(const AddressValue& address, int accessSize, int secondSize, bool write,
                                 const std::uint8_t* data, int available);
void ANA_SetVariablePrinter(VariablePrinter printer);

// ---- Numbers -------------------------------------------------------------------------------
// Prints a value of byteCount bytes in the column format (low 4 bits: 0 hex,
// 1 decimal, 2 binary, 3 ASCII; 0x10 signed).  Negative values of up to 7
// bytes print nothing (no data).
void ANA_FormatNumber(std::int64_t value, int byteCount, int format);
// The bytes of the enabled lanes, highest lane first; -1 without data.
std::int64_t ANA_RecordDataValue(const TraceRecord& record);
int ANA_RecordValueAndFlag(const TraceRecord& record, std::uint32_t* value, int* flag);
// Hangs the operations of the built-in columns on the item tables (once at
// start-up; the channel columns with NAME_Install).
void ANA_InstallColumnOperations();
// Sets the width of the access-address column and of the cpu columns with
// format 0xFF (addresses with space ids are wider).
void ANA_SetAddressWidth(int width);

// ---- Cycle names ----------------------------------------------------------------------------
// The seven characters of a record's cycle name (terminated: 8 bytes).
void ANA_CycleName(const TraceRecord& record, const TraceObject* object, char* name);

// ---- Operations of the columns (by column) --------------------------------------------------
// Data
void ANA_ShowDataAny(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueDataAny(const TraceRecord&, const ListItem&, TraceObject*);
void ANA_ShowDataByte(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueDataByte(const TraceRecord&, const ListItem&, TraceObject*);
void ANA_ShowDataLane(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueDataLane(const TraceRecord&, const ListItem&, TraceObject*);
void ANA_ShowDataWord(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueDataWord(const TraceRecord&, const ListItem&, TraceObject*);
void ANA_ShowDataLong(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueDataLong(const TraceRecord&, const ListItem&, TraceObject*);
int ANA_ParseDataCondition(ListItem& condition, const ListItem& item);
int ANA_CompareData(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*, std::int32_t);
int ANA_DataDiffers(const TraceRecord&, const ListItem&, const TraceRecord& other, TraceObject*);

// Addresses
void ANA_ShowAddress(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueAddress(const TraceRecord&, const ListItem&, TraceObject*);
int ANA_CompareAddress(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*, std::int32_t);
int ANA_AddressDiffers(const TraceRecord&, const ListItem&, const TraceRecord& other, TraceObject*);
void ANA_ShowAccessAddress(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueAccessAddress(const TraceRecord&, const ListItem&, TraceObject*);
int ANA_CompareAccessAddress(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*,
                             std::int32_t);
int ANA_AccessAddressDiffers(const TraceRecord&, const ListItem&, const TraceRecord& other, TraceObject*);
void ANA_ShowFlowAddress(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueFlowAddress(const TraceRecord&, const ListItem&, TraceObject*);
int ANA_CompareFlowAddress(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*, std::int32_t);
void ANA_ShowPhysicalAddress(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
int ANA_PhysicalAddressDiffers(const TraceRecord&, const ListItem&, const TraceRecord& other, TraceObject*);
void ANA_ShowFlowLength(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
// FIFOFULL and FLOWERROR: whether the record has the item's status bit (a
// FIFO overflow marker, a decoding error); the keyword is shown when it has.
bool ANA_FlowStatusBit(const TraceRecord& record, const ListItem& item);
std::int64_t ANA_ValueFlowStatus(const TraceRecord&, const ListItem&, TraceObject*);
void ANA_ShowFlowStatus(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
// Symbols of the logical, physical, flow and data addresses.
void ANA_ShowSymbol(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowPhysicalSymbol(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowFlowSymbol(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowDataSymbol(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
// Address conditions: kinds 1 access class, 2 address, 3 range, 4 mask.
int ANA_ParseAddressCondition(ListItem& condition, const ListItem& item);
// "sYmbol" conditions: the address condition; a flow record matches when
// one of the instructions it expands to matches.
int ANA_CompareSymbol(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*, std::int32_t);
// "GROUP": the group of the logical address; conditions name a group.
void ANA_ShowGroup(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueGroup(const TraceRecord&, const ListItem&, TraceObject*);
int ANA_ParseGroupCondition(ListItem& condition, const ListItem& item);
int ANA_CompareGroup(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*, std::int32_t);
// "Var": the variable the record accessed.
void ANA_ShowVariable(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);

// Cycles
void ANA_ShowCycle(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
int ANA_ParseCycleCondition(ListItem& condition, const ListItem& item);
int ANA_CompareCycle(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*, std::int32_t);
int ANA_CycleDiffers(const TraceRecord&, const ListItem&, const TraceRecord& other, TraceObject*);

// Times (width 10 short form, 20 long form); a null record shows `time`.
void ANA_ShowTimeBack(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowTimeFore(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowTimeTrigger(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowTimeRef(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowTimeZero(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
int ANA_ParseTimeBackCondition(ListItem& condition, const ListItem& item);
int ANA_CompareTimeBack(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*, std::int32_t);
int ANA_ParseTimeZeroCondition(ListItem& condition, const ListItem& item);
int ANA_CompareTimeZero(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*, std::int32_t);
// Clock cycles of the same differences.
void ANA_ShowClocksBack(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowClocksFore(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowClocksTrigger(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowClocksRef(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowClocksZero(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
// A time difference in clock cycles (rounded to the nearest cycle).
std::int64_t ANA_TimeToClocks(std::int64_t difference, std::int64_t clockPeriod);

// Energy of the energy analysis at the record times; "ERROR" without a time.
void ANA_ShowEnergyBack(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowEnergyFore(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowEnergyTrigger(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowEnergyRef(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowEnergyZero(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowEnergyAbs(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowPower(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValuePower(const TraceRecord&, const ListItem&, TraceObject*);

// Level, flags, marks, trigger bytes
void ANA_ShowLevel(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueLevel(const TraceRecord&, const ListItem&, TraceObject*);
int ANA_ParseLevelCondition(ListItem& condition, const ListItem& item);
int ANA_CompareLevel(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*, std::int32_t);
void ANA_ShowFlagAll(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueFlagAll(const TraceRecord&, const ListItem&, TraceObject*);
void ANA_ShowFlag(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueFlag(const TraceRecord&, const ListItem&, TraceObject*);
void ANA_ShowMark(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueMark(const TraceRecord&, const ListItem&, TraceObject*);
int ANA_MarkDiffers(const TraceRecord&, const ListItem&, const TraceRecord& other, TraceObject*);
void ANA_ShowTriggerByte(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueTriggerByte(const TraceRecord&, const ListItem&, TraceObject*);

// System trace, samples and raw bytes
void ANA_ShowStmByte(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueStmByte(const TraceRecord&, const ListItem&, TraceObject*);
int ANA_ParseStmCondition(ListItem& condition, const ListItem& item);
int ANA_CompareStm(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*, std::int32_t);
int ANA_StmDiffers(const TraceRecord&, const ListItem&, const TraceRecord& other, TraceObject*);
std::int64_t ANA_ValueSample(const TraceRecord&, const ListItem&, TraceObject*);
std::int64_t ANA_ValueSpare(const TraceRecord&, const ListItem&, TraceObject*);
void ANA_ShowSpare(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowListOption(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowSampleBit(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
std::int64_t ANA_ValueSampleBit(const TraceRecord&, const ListItem&, TraceObject*);
void ANA_ShowStream(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowRawCycle(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
void ANA_ShowTracePort(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t);
