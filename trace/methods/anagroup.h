// The Analyzer command group: the group entry, its table with the mode
// sub-tables, the set-up and run commands, the rules that show, hide and
// lock rows by the analyzer hardware present, the analyzer state window,
// the analyzer's script functions and its row in the trace-method table.
#pragma once

#include <cstdint>
#include <string>

#include "trace/core/traceobj.h"

struct CommandEntry;

extern CommandEntry ANA_CommandTable[];
extern CommandEntry ANA_ModeTable[];
extern CommandEntry ANA_HtModeTable[];

// The group entry's handler: value non-zero when typed as Analyzer.<command>,
// (the Trace group dispatches with its own flag set).
int ANA_CmdGroup(std::uintptr_t value);
// Brings the rows' flags up to date with the hardware present.
void ANA_UpdateAnalyzerCommands();
// The element groups of the analyzer's state window.
std::uint32_t ANA_StateGroups();
// Whether the group was last reached through "Trace".
bool ANA_ViaTrace();

// Handlers of the rows.
int ANA_CmdState(std::uintptr_t value);
int ANA_CmdMode(std::uintptr_t value);
int ANA_CmdModeHt(std::uintptr_t value);
int ANA_CmdLoad(std::uintptr_t value);
int ANA_CmdSize(std::uintptr_t value);
int ANA_CmdTDelay(std::uintptr_t value);
int ANA_CmdLevel(std::uintptr_t value);
int ANA_CmdArm(std::uintptr_t value);
int ANA_CmdOff(std::uintptr_t value);
int ANA_CmdInit(std::uintptr_t value);
int ANA_CmdSnapshot(std::uintptr_t value);
int ANA_CmdDisable(std::uintptr_t value);
int ANA_CmdReset(std::uintptr_t value);
// The settings commands.
int ANA_CmdSample(std::uintptr_t value);
int ANA_CmdTermination(std::uintptr_t value);
int ANA_CmdOnOffSetting(std::uintptr_t value);
int ANA_CmdThreshold(std::uintptr_t value);
int ANA_CmdThresholdAuto(std::uintptr_t value);
int ANA_CmdClock(std::uintptr_t value);
int ANA_CmdClockDelay(std::uintptr_t value);
int ANA_CmdAccess(std::uintptr_t value);
int ANA_CmdFlowStart(std::uintptr_t value);
int ANA_CmdXTrack(std::uintptr_t value);
int ANA_CmdPc(std::uintptr_t value);
// The option "TIMEGAP" of joining files.
// The clock derivation after a CLOCK command.
void ANA_DeriveClocks();

// The analyzer state window (Analyzer.STATE typed directly).
int ANA_OpenStateWindow();
// The fill bar of the state window: bar (0 to 200) and the wrap marker (0 none).
struct AnaFillBar {
  int bar = 0;
  int marker = 0;
  std::int64_t records = 0;
  bool shown = false;
};
AnaFillBar ANA_FillBar(TraceObject* object);
// The trigger text of the state window: "BREAK" after a break on models
// that report it; while armed the trigger program's level (empty while the
// trigger program gives no information).
std::string ANA_TriggerText();

// Registers the method, the group row and the store writer (at start-up).
void ANA_RegisterMethod();

// Script functions.
void ANA_FnState(void* result, const void* const* arguments);
void ANA_FnMode(void* result, const void* const* arguments);
void ANA_FnModeFlow(void* result, const void* const* arguments);
void ANA_FnRecords(void* result, const void* const* arguments);
void ANA_FnRecordOffset(void* result, const void* const* arguments);
void ANA_FnRecordAddress(void* result, const void* const* arguments);
void ANA_FnRecordData(void* result, const void* const* arguments);
void ANA_FnRecordTime(void* result, const void* const* arguments);
void ANA_FnSize(void* result, const void* const* arguments);
void ANA_FnRef(void* result, const void* const* arguments);
void ANA_FnPc(void* result, const void* const* arguments);
void ANA_FnPortAnalyzer(void* result, const void* const* arguments);
void ANA_FnConfig(void* result, const void* const* arguments);
void ANA_FnConfigWez(void* result, const void* const* arguments);
void ANA_FnConfigJoz(void* result, const void* const* arguments);
void ANA_FnConfigVuk5(void* result, const void* const* arguments);
void ANA_FnConfigXik(void* result, const void* const* arguments);
void ANA_FnConfigZq480(void* result, const void* const* arguments);
void ANA_FnConfigJq480(void* result, const void* const* arguments);
