// The analyzer's settings: their defaults and reset, the STOre block that
// writes them back as commands, the trace-depth rules, the analyzer's hooks
// in the run control, and the record tracking that other windows follow.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/address.h"
#include "core/host/softfloat.h"

struct TraceObject;

struct AnalyzerSettings {
  int traceType = 0;            // 0 BUSTRACE, 1 CLOCKTRACE, 2 FLOWTRACE
  std::uint8_t slave = 1;
  std::uint8_t prestore = 0;    // PRESTORE = POSTSTORE
  std::uint8_t postTrace = 0;   // PRETRACE = POSTTRACE
  std::uint8_t htMode = 0;      // 0 OFF, 1 TRACE, 2 PRESTORE, 3 SELECTIVE
  std::uint8_t prePost = 0, masterBreak = 0, slaveBreak = 0, htDiagnosis = 0;
  bool accessVm = false;        // ACCESS VM:
  int accessMode = 0;           // 0 no class, 1 other class, 2 absolute, 3 class E
  bool accessIsE = false;
  std::int32_t delay = 0;       // trigger delay in records
  bool delaySet = false;        // the delay was given by the user
  std::uint8_t autoArm = 1;
  std::uint8_t autoInit = 0;
  std::uint8_t selfArm = 0;     // 0 off, 1 on, 2 on and handled
  std::uint8_t autoStart = 0;
  std::uint8_t termination = 0;
  std::uint8_t pc = 0;
  std::uint8_t slaveRecordMask = 2;
  // Thresholds: data and clock inputs (not set: the soft-float marker), or
  // the automatic modes (1 VCC, 2 CLOCK).
  SoftFloat dataThreshold;
  SoftFloat clockThreshold;
  int thresholdAuto = 0;
  // Clocks in Hz, and what they give.
  std::uint64_t coreClock = 0;
  std::uint64_t traceClock = 0;
  std::int32_t traceClockDivider = 0;  // positive: core / divider, negative: core x -divider
  std::int32_t traceClockDelay = 0;
  std::int64_t clockPeriod = 0;        // time units
  std::uint32_t tickLength = 0;        // 1/65536 time units
  std::uint64_t tickLengthCores = 0;
  bool traceClockValid = false;
  std::int64_t tracePeriod = 0;
  bool configFlag = false;      // FILE/LOAD /Config
  // Time tracking with a peer instance.
  bool xtrack = false;
  std::string xtrackPeer;
  // The depth values of the prestore rules and of calibration runs.
  std::int32_t fullDepth = 0;
  std::int32_t halfDepth = 0;
  std::int32_t savedDepth = 0;
  std::int32_t savedDelay = 0;
  // Run hooks.
  bool runStart = false;
  bool armOnGo = false;
  std::uint32_t pendingStop = 0;
  bool pollRequest = false;
  bool rearmPending = false;
  int refreshCounters[4] = {};
  // The chart and context-tracking values handed over by other windows.
  std::int64_t chartFirst = 0, chartSecond = 0;
  bool chartValid = false;
  TraceObject* ctsObject = nullptr;
  std::uint32_t ctsFirst = 0;
  std::int32_t ctsSecond = 0;
  bool ctsValid = false;
  // Record tracking.
  std::int32_t trackRecord = static_cast<std::int32_t>(0x80000000u);
  std::int64_t trackTime = static_cast<std::int64_t>(0x8000000000000000ull);
  // The position the displays track (0xFFFF800000000000: none).
  std::int64_t trackPosition = static_cast<std::int64_t>(0xFFFF800000000000ull);
  // The saved access class and AutoArm of an input calibration.
  std::int32_t savedAccess = 0;
  std::uint8_t savedAutoArm = 0;
  bool calibration = false;  // a calibration run holds the analyzer
  bool firstResetDone = false;
  std::uint32_t refreshMarks = 0;  // advanced whenever the analyzer displays must refresh
};
AnalyzerSettings& ANA_Settings();

// Marks the analyzer displays for refresh.
void ANA_MarkDisplays();

// Depth rules.
void ANA_SetTraceDepth(std::int32_t records);
void ANA_SetDefaultDepth();
void ANA_SaveDepthForCalibration();
void ANA_RestoreDepthAfterCalibration();
// The limit of SIZE.
std::int32_t ANA_SizeLimit();

// Restores every default and re-initialises the analyzer.
void ANA_ResetSettings();
// The STOre block of the analyzer (nothing without an analyzer).
int ANA_StoreSettings(std::uintptr_t value);
// The statistics settings' STOre lines, written by the statistics when
// they are there (null: none).
using AnaStatisticsStoreFn = void (*)();
void ANA_SetStatisticsStoreHook(AnaStatisticsStoreFn hook);
// The reset of the statistics settings, called by ANA_ResetSettings (null: none).
using AnaStatisticsResetFn = void (*)();
void ANA_SetStatisticsResetHook(AnaStatisticsResetFn hook);

// The reset of all analyzer back-ends, in this order.  Each back-end
// registers its reset once at start-up (null removes it); the level is 0,
// or 1 for a reset with self test.
enum class AnaBackend : int { Port, Integrator, SystemTrace, Jaxtel, Pod, Pulse, Probe, Count };
using AnaBackendResetFn = void (*)(int level);
void ANA_RegisterBackendReset(AnaBackend backend, AnaBackendResetFn reset);
void EMU_ResetAnalyzers(int level);

// Run hooks.
int ANA_OnGoArmCheck();
void ANA_OnGoArm(int a, int b);
void ANA_OnGoInit();
void ANA_HookTargetStopped(int flag);
void ANA_HookPoll();
// The analyzer's part of a start of the target (AutoInit, AutoArm, the note
// that the target runs): the start notice of the trace methods and the Go of
// run control both come here, and the second of them finds the start taken.
// hold 1: run control switches the trace-enable control itself.
void ANA_RunStart(int hold);
void ANA_SelfArmBeforeDisplay();
void ANA_SelfArmRelease();

// The access class settings.
void ANA_UpdateAccessMode();
void ANA_AccessForCalibration();
void ANA_RestoreAccess();

void ANA_SetChartWindow(std::int64_t first, std::int64_t second);
// The displays' tracking point (a time of live data), their tracking window
// (the visible time range of the chart that set it, which ZoomTrack windows
// follow) and their tracked trace position.
void ANA_SetTrackingTime(std::int64_t time);
void ANA_SetTrackWindow(std::int64_t first, std::int64_t last);
void ANA_SetTrackPosition(std::int64_t position);
void ANA_SetCtsTarget(TraceObject* object, std::uint32_t first, std::int32_t second);

// Record tracking.
void ANA_TrackRecord(TraceObject* object, std::int32_t record);
// Makes the record the displays' cursor: the object's wanted record, its
// time (in the time base of live data) the tracking point, and (but for
// port and pattern records, which carry no address) its program position
// the tracked program address.
void ANA_SetCursorRecord(TraceObject* object, std::int32_t record);
struct TraceRecord;
// A record's addresses as the tracked data and program addresses; its
// program position alone (the prestore word, the address of a fetch, or
// the flow address of a record that carries one) as the program address.
void ANA_TrackRecordAddresses(TraceObject* object, const TraceRecord& record);
void ANA_TrackRecordProgram(TraceObject* object, const TraceRecord& record);
// Time tracking: sends a time mark ('T' reference, 'Z' zero time) to the peer.
void ANA_SendTimeMark(char code, std::int64_t time);
// The reference hook of the time tracking (registered with the method).
void ANA_ReferenceChanged(std::int64_t reference);
