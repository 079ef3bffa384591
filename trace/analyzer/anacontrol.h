// The analyzer hardware control: the values of the analyzer control, the
// detection and start-up of the analyzer hardware, the record access of
// the Glandover module, the stored analyzer records, the QORN record cache
// and the trace PC.
//
// The detection record is AnalyzerHardware (trace/methods/anahw.h,
// ANA_Hardware()); the values that the control keeps while it works are
// AnalyzerControl below.  The state byte, the mode and the analyzer size
// stay where the trace core keeps them (ANA_Analyzer().state, .mode,
// .depth: the "A.STATE", "A.MODE" and "A.SIZE" values); the trigger delay,
// the SLAVE, PRESTORE, PostTrace and AutoArm options stay in
// ANA_Settings() (trace/methods/anasettings.h).
//
// Every operation dispatches over the analyzer variant the detection
// found: the Glandover module (one or two units, messages through the
// analyzer link channel 17), the Ombrelquin trace unit and the QORN
// analyzer (the second message channel), and the host back-ends (the
// simulator's trace layer first).  Without an analyzer every entry returns
// at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/softfloat.h"

struct TraceObject;
struct TraceRecord;
struct EmuMessage;

// ---- Hardware flag word bits (EMU_HardwareFlags) --------------------------------------------
inline constexpr std::uint32_t kAnaFlagSimulator = 1u << 4;
inline constexpr std::uint32_t kAnaFlagQorn = 1u << 6;
inline constexpr std::uint32_t kAnaFlagGdi9 = 1u << 9;
inline constexpr std::uint32_t kAnaFlagOmbrelquin = 1u << 15;
inline constexpr std::uint32_t kAnaFlagMdi = 1u << 16;
inline constexpr std::uint32_t kAnaFlagVast = 1u << 20;
inline constexpr std::uint32_t kAnaFlagBit22 = 1u << 22;
inline constexpr std::uint32_t kAnaFlagGdi24 = 1u << 24;

// ---- Analyzer messages ---------------------------------------------------------------------
// Parameters P0, P1, P2 are the u32 at message bytes 16, 20 and 24 (kEmuParam0..2);
// the payload starts at byte 144.
inline constexpr int kAnaMsgCounterV0 = 2;
inline constexpr int kAnaMsgCounter = 3;
inline constexpr int kAnaMsgClock = 8;
inline constexpr int kAnaMsgControlBit = 9;
inline constexpr int kAnaMsgReadBlock = 11;
inline constexpr int kAnaMsgAdapterBlock = 12;
inline constexpr int kAnaMsgWriteRam = 13;
inline constexpr int kAnaMsgReadRam = 14;
inline constexpr int kAnaMsgWritePointerV0 = 15;
inline constexpr int kAnaMsgWritePointer19 = 16;
inline constexpr int kAnaMsgPreprocessorId = 17;
inline constexpr int kAnaMsgAdapterCommand = 18;
inline constexpr int kAnaMsgAdapterStatus = 19;
inline constexpr int kAnaMsgWriteStopPointer = 20;
inline constexpr int kAnaMsgTriggerDelay = 21;
inline constexpr int kAnaMsgUnitRead = 80;
inline constexpr int kAnaMsgUnitConfig = 81;
inline constexpr int kAnaMsgBufferPointers = 82;

// Sends a message that was built in a slot of EMU_NewAnalyzerMessage to
// Glandover unit 0 or 1 (the analyzer link channel 17, LINK_SendChannel17B
// for the first unit and LINK_SendChannel17 for the second) and waits for
// the reply; the status byte (1 ok).  sendLength is the offset after the
// last byte used; replyLength what the reply may hold at most.  A status
// other than 1 is reported through EMU_ReportError.  (anaunit.cpp)
int ANA_ExecuteUnit(int unit, EmuMessage* message, std::uint32_t sendLength, std::uint32_t replyLength);
// The Glandover units that take a control message: 2 with a second unit, else 1.  (anaunit.cpp)
int ANA_UnitCount();
// The mark that analyzer addresses and counts carry when the hardware
// depth exceeds 65536 records (0x20000000), else 0.  (anaunit.cpp)
std::uint32_t ANA_WideAddressMark();
// The bytes a reply really holds from byte 144 (0 when it is shorter than
// its header): readers check it before they take payload bytes.  (anaunit.cpp)
std::uint32_t ANA_ReplyPayload(const EmuMessage* message);

// ---- The values of the analyzer control -------------------------------------------------------
using AnaRecordDecoderFn = void (*)(TraceObject* object, std::int32_t record, TraceRecord* out);
// The processor's record hook: called by the readers with the object, the
// record number, the record, the neighbour reader and the mask.
using AnaNeighbourFn = void (*)(TraceObject* object, std::int32_t record, TraceRecord* out);
using AnaRecordHookFn = void (*)(TraceObject* object, std::int32_t record, TraceRecord* out,
                                 AnaNeighbourFn neighbour, std::uint32_t mask);

struct AnalyzerControl {
  // Depths in records.
  std::int32_t hardwareDepth = 0;   // what the hardware holds
  std::int32_t usableDepth = 0;     // hardware depth less one sample (not for Ombrelquin and mask 0x1100210)
  std::int32_t recordsPerSample = 2;
  std::int32_t delaySent = 0;       // trigger delay last sent, records
  std::int32_t overflowRecord = -1; // where a full Fifo wraps (-1 none)
  std::int32_t validSamples = 0;    // Glandover: samples of the last counter read
  // Milliseconds of the program clock less the time origin.
  std::int32_t armTime = 0, stopTime = 0, timeOrigin = 0;
  bool stale = false;          // set by Arm and Init, cleared once the range was re-read
  bool adapterDirty = false;   // adapter or trace-unit settings changed: the next Arm sends them
  bool targetRunning = false;
  bool halfRecords = false;    // Glandover half-record mode
  bool streamPending = false;
  // WARP block count of the OQ2 block reads: blocks requested per stream
  // burst, 0 without streaming.
  int warpBlocks = 0;
  bool memoryAccessMode = false;  // the adapter is programmed for memory access (switch 0x1101)
  int flowMode = 0;            // 2: the program-flow view is the current analyzer object ("A.MODE.FLOW")
  int preprocessorId = -1;     // -1 not reported
  int listColumns = 0;         // the analyzer's list-column selector (3 after ANA_SelectReaders)
  std::uint32_t recordFormat = 0;  // the record-format word (ANA_SetRecordFormat)
  TraceObject* current = nullptr;  // the object whose state callback is polled
  AnaRecordDecoderFn decoder = nullptr;
  AnaRecordHookFn recordHook = nullptr;  // the processor's record hook (null: none)

  // The last counter read (anacounter.cpp): write counter, write position
  // (where the hardware writes next, samples), status bits (0x100 overflow;
  // 0x18 recording state), sample count.  Per unit.
  struct Counter {
    std::uint32_t writeCounter = 0;
    std::int32_t writePosition = 0;
    std::uint32_t status = 0;
    std::int32_t samples = 0;
    std::int32_t lastWritePosition = 0;  // the sample written last (modulo the depth)
  };
  Counter counter[2];

  // Glandover time base (anaglandover.cpp): sample period in 1/12.8 ns and
  // its half, quarter and eighth; the two bases of the counter wrap.
  std::int64_t samplePeriod = 1280, periodHalf = 640, periodQuarter = 320, periodEighth = 160;
  std::int64_t baseA = 0, baseB = 0;

  // Diagnostic switches that the analyzer parts read (ANA_DiagSwitch).
  bool diagCounters = false;       // 0x1100: the counter reads print their raw values
  bool diagPodDisable = false;     // 0x1104
  bool diagMemoryAccess = false;   // 0x1101
  bool diagRawTimestamps = false;  // 0x1102
  bool diagSelective = false;      // 0x1103
  bool diagRawTrace = false;       // 0x1106
  bool diagFlowFile = false;       // 0x1110
  int diagFlowFileHead = 0;        // the head id of switch 0x1110
  bool diagThrennolux = false;     // 0x1130
  bool diagCache = false;          // 0x1132: cache and pipeline diagnostics
  bool diagNesting = false;        // 0x1133: the nesting engine prints its diagnostics
  // Compression mode of the OQ2 block reads (the sub-code of the block-read
  // message; 0 the blocks come unpacked); switch 0x1120 sets it.
  int compressionMode = 2;

  // Start-up (anadetect.cpp).
  int adapterMode = -1;            // last configured, -1 after reset
  bool firstArmDone = false;
  std::uint32_t adapterClock = 50000000;
  bool hardwareSwitched = false;   // recording is switched by the hardware (flag word & 0x808060)
  std::uint16_t gray[512] = {};    // Gray decode table: entry i = binary value of the 9-bit Gray code i

  // QORN (anaqorn.cpp).
  std::int32_t qornDepth = 0x10000;
  int qornRecordLength = 24;       // bytes per cached record as sent by the hardware
  int qornRoom = 32;               // room per cached record (40 with long records)
  bool dataTrace = false;          // the debug interface carries data trace (the record-format word)
};
AnalyzerControl& ANA_Control();

// ---- Analyzer control (anacontrol.cpp) ----------------------------------------------------------
// ANA_Arm, ANA_Off, ANA_Init, ANA_EnsureOff, ANA_UpdateState and
// ANA_ReinitTraceDepth are declared in trace/methods/anahw.h.
void ANA_OffToBreak();
void ANA_SetTriggered();
void ANA_UpdateTraceDepth(int force);
void ANA_RefreshTraceDepth();
void ANA_SyncHardwareState(int code);
void ANA_PollRiscState();
void ANA_TargetStarted();
std::intptr_t ANA_TargetStopped(std::intptr_t value);
void ANA_StopRecording(int hold);
void ANA_SelectCurrentObject();
void ANA_SelectReaders();
std::intptr_t ANA_SendTriggerDelay(std::intptr_t value);
// Trace-state callbacks of the analyzer source: -1 no stable range, 0
// unchanged, 1 read anew.
int ANA_RiscStateCallback(TraceObject* object, const void* argument);
int ANA_RiscPairStateCallback(TraceObject* object, const void* argument);
int ANA_QornStateCallback(TraceObject* object, const void* argument);
int ANA_OmbrelquinStateCallback(TraceObject* object, const void* argument);
void ANA_EmptyHook1();
void ANA_EmptyHook2();
void ANA_EmptyHook4();
// The analyzer is a Glandover path (hardware analyzer, neither QORN nor Ombrelquin).
bool ANA_IsGlandoverPath();
// The analyzer has a Glandover module.
bool ANA_HasGlandoverModule();

// ---- Counters (anacounter.cpp) --------------------------
// Reads the write counter and status of a Glandover unit (message 3; 2 for
// the older analyzer) into ANA_Control().counter[unit]; the status bits
// of the reply (byte 144) with 0x100 on overflow, or -1 when the message
// failed or its reply was short (the last values stay).
int ANA_ReadCounter(int unit);
// Reads the buffer pointers of an Ombrelquin or QORN unit (message 82):
// count and write position (-1 none) or trigger position: QORN and a
// recording Ombrelquin unit (state 1 or 3) give the write position, a
// stopped Ombrelquin unit the trigger position (0 when the reply does not
// carry it).  The status byte; 0 when the message failed (the outputs are
// left as they were).
int ANA_ReadBufferPointers(std::int32_t* count, std::int32_t* position);
// The event counters' hardware read: the time-base synchronisation with
// the box (message 11, at most once per 100 s).
void COUNT_ReadHardware();

// The counters and flags that the trigger program of an Ombrelquin or QORN
// unit declares: the trigger-program compilers fill the names (upper case)
// and declaration kinds (nonzero: declared; the compiler's token codes).
// An analyzer reset empties them.
inline constexpr int kAnaTimeCounterToken = 402;       // Ombrelquin time counter
inline constexpr int kAnaQornCounterToken304 = 304;    // QORN counter kinds
inline constexpr int kAnaQornCounterToken375 = 375;
struct AnalyzerCounterRow {
  std::string name;
  int kind = 0;
};
struct AnalyzerCounterTables {
  AnalyzerCounterRow ombrelquin[3];
  std::string flags[2];
  AnalyzerCounterRow qorn[4];
};
AnalyzerCounterTables& ANA_CounterTables();

// The buffer state of an Ombrelquin or QORN unit as message 86 last gave it.
struct AnalyzerBufferState {
  std::uint8_t state = 0;
  std::uint8_t bits = 0;  // bit 0 flag 0, bit 1 flag 1
  std::int64_t level[4] = {};
};
const AnalyzerBufferState& ANA_BufferState();
std::uint8_t ANA_GetBufferState();
std::uint8_t ANA_GetBufferStateBits();
// Reads the buffer state (message 86): the u32 that follows the levels
// into *out (the low word of level 3 is the result when out is null); on a
// failing message its status less one, -1 for a reply too short for the
// levels (the last values stay).
std::int32_t ANA_ReadBufferState(std::uint32_t* out);

// The kinds of counter values.
inline constexpr int kAnaEventCounter = 1;
inline constexpr int kAnaTimeCounter = 2;
inline constexpr int kAnaExternCounter = 3;
inline constexpr int kAnaFlag = 4;
// A declared counter or flag by name (compared in upper case; a flag only
// when no counter has the name): its kind and value, or -1.
int ANA_FindCounter(const char* name, std::int64_t* out);
// For the event-counter display: 261 for an empty name; the QORN counter's
// row with 0x200 for the kind 375, 0x100 for 304; 0 when none has the name.
std::int32_t ANA_FindQornCounter(const char* name);

// ---- Thresholds (anathreshold.cpp) -----------------------------------------------------------
// The two input thresholds (volts; the unit reports what it applied), the
// threshold mode (0 fixed levels, 1 VCC, 2 CLOCK, 3 calibrated) and the
// option byte sent with them.  The trace units that take the thresholds by
// message (the Ombrelquin unit) have the exchange flag.
struct AnalyzerThresholds {
  SoftFloat threshold1 = MATH_IntToFloat(0);
  SoftFloat threshold2 = MATH_IntToFloat(0);
  std::uint8_t mode = 1;
  std::uint8_t option = 1;
  bool exchange = false;
};
AnalyzerThresholds& ANA_Thresholds();
SoftFloat ANA_Threshold1();
// The levels of Analyzer.THreshold: mode 0 with the first level (the
// second is the first when it is 0.0); a first level of 0.0 is VCC (mode
// 1); VCC and CLOCK (mode 2) set both levels to 0.0.
void ANA_StoreThresholds(int mode, SoftFloat first, SoftFloat second);
SoftFloat ANA_MillivoltsToVolts(std::int32_t mv);
// volts x 1000 rounded to the nearest millivolt (halves away from zero).
std::int32_t ANA_VoltsToMillivolts(SoftFloat volts);
// "+1.234" for 1234 mV: sign, units, ".", three decimals; writes 6
// characters and a terminating zero, returns 6.
int ANA_FormatVoltage(char* buffer, std::int32_t mv);

// The input calibration of the trace unit (sampling points per input
// channel, eye data).  No detection step finds a unit that offers it: the
// present flag stays clear, message 87 is not sent and the eye scans only
// run their steps.
inline constexpr int kCalibrationChannels = 64;
inline constexpr int kCalibrationPoints = 256;
inline constexpr int kScanSteps = 66;
struct InputCalibration {
  bool present = false;
  std::uint64_t frequency = 0;  // Hz
  std::uint8_t status = 0;
  int points = 0;               // points per channel of a scan (1 to 159)
  int centre = 0;
  std::uint16_t step = 0;       // time per point
  std::uint16_t scale = 0;      // voltage scale
  int maxDelay = 0;
  std::int32_t delay[kCalibrationChannels] = {};
  std::vector<std::uint8_t> eye;        // channels x points of the last scan (empty: none)
  std::vector<std::uint8_t> clockScan;  // threshold steps x channels x points
  std::vector<std::uint8_t> dataScan;
};
InputCalibration& ANA_Calibration();
// The calibration exchange (message 87): kind low byte 0 query, 1 apply the
// thresholds, 2 set the delays, 3 and 4 scans; bit 8 keeps the eye data.
// A scan gives its point count, anything else the point count less 1.
std::int32_t ANA_InputCalibration(int kind);
void ANA_ReadInputCalibration();
// The eye scans over 66 threshold steps of 0.05 V with progress; a user
// break ends them early; the thresholds and mode are restored in any case.
// Flag 0x100 keeps the scan data of earlier scans.
std::int32_t ANA_ScanClockEyes(int flags);
std::int32_t ANA_ScanDataEyes(int flags);
// The sampling points of the input channels: all delays moved by delta;
// one channel's point (in the time of the steps; without calibration the
// value is given back); the sampling range of a scan (first and last time,
// 0 without a step) with what scan data exists; a channel's delay in time.
std::int32_t ANA_ShiftDelays(std::int32_t delta);
std::int32_t ANA_SetSamplePoint(int channel, std::int32_t value);
void ANA_SampleRange(std::int32_t* first, std::int32_t* last, bool* eye, bool* dataEye, bool* clockEye);
std::int32_t ANA_ChannelDelay(int channel);
// The eye pictures of the focus windows.  A channel of the list names a
// byte of the record (64 onwards) and the bit of that byte; the list ends
// with an entry of mask 0.  numbers[k] is the scan channel of list entry k.
struct AnaEyeChannel {
  int byte = 0;
  std::uint8_t mask = 0;
};
// One row per threshold step of the clock-eye scan (clock true) or of the
// data-eye scan, at time t: seen, invalid, stable and edge are arrays of
// kScanSteps records each.
void ANA_EyeRow(const AnaEyeChannel* channels, const int* numbers, std::int32_t t, TraceRecord* seen,
                TraceRecord* invalid, TraceRecord* stable, TraceRecord* edge, bool clock);
// One row of the eye data of the last calibration at time t, in four
// single records; the point index of t.
std::int32_t ANA_EyeColumn(const AnaEyeChannel* channels, const int* numbers, std::int32_t t, TraceRecord* seen,
                           TraceRecord* invalid, TraceRecord* stable, TraceRecord* edge);
// Writes the formatted voltage through the output vector.
void ANA_PutVoltage(std::int32_t mv);
// "ANALYZER.SAMPLE <item> <voltage>": how 1 the channel's sampling point
// (value + its delay) x scale, any other nonzero how the value itself; how
// nonzero runs the command, how 0 places it on the command line for editing.
int ANA_SampleCommand(const char* item, int channel, std::int32_t value, int how);

// The analyzer's script functions.
void ANA_FnCounterEvent(void* result, const void* const* arguments);
void ANA_FnCounterTime(void* result, const void* const* arguments);
void ANA_FnCounterExtern(void* result, const void* const* arguments);
void ANA_FnFlag(void* result, const void* const* arguments);
void ANA_FnTriggerA(void* result, const void* const* arguments);
void ANA_FnTriggerB(void* result, const void* const* arguments);
void ANA_FnFlowErrors(void* result, const void* const* arguments);
void ANA_FnFlowFifoFull(void* result, const void* const* arguments);
void ANA_FnThreshold(void* result, const void* const* arguments);
void ANA_FnMinusOne(void* result, const void* const* arguments);

// ---- Detection and start-up (anadetect.cpp, anaadapter.cpp) -------------------------------------
void ANA_DetectModules();
int ANA_StartAnalyzer();
int ANA_ConfigureAdapter(int value, int mode);
int ANA_LoadPreprocessorImage();
int ANA_SetControlBit(int bit, int value);
void ANA_SetWritePointer(std::uint32_t pointer);
void ANA_SetWriteAndStopPointer(std::uint32_t pointer);
std::intptr_t ANA_EnableTimeOrigin(std::intptr_t value);
void ANA_ReconfigurePreprocessor();
void ANA_AdapterOn();
void ANA_AdapterOff();
bool ANA_SelfTest(int unit);
void ANA_PrintPreprocessor();
// The diagnostic switches of the analyzer (registered with DIAG_AddCallback).
void ANA_DiagSwitch(std::uint32_t code, std::uint32_t argument);
// The report that switch 0x1131 prints (the memory usage of the context
// tracking, which registers it at start-up; null: none).
void ANA_SetMemoryReportHook(void (*report)());
// The adapter images, unpacked: 0 variant-0 normal, 1 variant-0 memory
// access, 2 module 19, 3 modules 21-23, 4 module 20, 5 preprocessor.
std::vector<std::uint8_t> ANA_AdapterImage(int which);
// "A.CONFIG.GLANDOVER" (a Glandover flag without the Ombrelquin flag) and
// "A.CONFIG.OMBRELQUIN2" (a second Ombrelquin unit), from the detection.
void ANA_FnGlandover(void* result, const void* const* args);
void ANA_FnOmbrelquin2(void* result, const void* const* args);

// ---- Glandover record access (anaglandover.cpp) -----------------------------------------------
int ANA_RiscReadSingle(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ANA_RiscReadPair(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// The 16-byte sample (null when out of range or without a cache).
const std::uint8_t* ANA_GetSample(std::int32_t sample);
bool ANA_GetPairSample(std::int32_t sample, std::uint8_t* out32);
void ANA_LoadSampleBlock(std::int32_t sample, int kind);
std::int64_t ANA_DecodeTimestamp(std::int64_t* out, const std::uint8_t* field);
void ANA_ComputeTimeBase();
void ANA_ClearSampleFlags();
// Allocates the sample cache once (sample size x (depth + 127) bytes and a
// loaded byte per 128 samples); a failed allocation leaves no cache.
void ANA_AllocSampleCache();
int ANA_AccessTraceMemory(int write, std::uint32_t address, std::uint32_t length, std::uint8_t* buffer);
// The integrator module's trace RAM, which its back-end reaches: the access
// that ANA_AccessTraceMemory hands a present integrator's accesses to.
using AnaTraceMemoryFn = int (*)(int write, std::uint32_t address, std::uint32_t length, std::uint8_t* buffer);
void ANA_SetIntegratorMemoryAccess(AnaTraceMemoryFn access);
void ANA_ReadSingleNeighbour(TraceObject* object, std::int32_t record, TraceRecord* out);
void ANA_ReadPairNeighbour(TraceObject* object, std::int32_t record, TraceRecord* out);
// The samples the trace RAM of one unit holds: the detected depth, which
// bounds every position the hardware reports before it indexes the cache.
std::int32_t ANA_SampleDepth();
// P0 of a sample-block read (message 11) that ends at the sample end: the
// read-mode field, the wide-address flag of the deep modules, the address.
std::uint32_t ANA_BlockReadAddress(std::int32_t end, std::int32_t depth);
// Builds the Gray decode table of ANA_Control() (start-up step of the
// analyzer reset): entry i is the prefix XOR of i's shifts.
void ANA_BuildGrayTable();
// A sample position wrapped into a trace RAM of depth samples (0 without depth).
std::int32_t ANA_WrapSample(std::int64_t position, std::int32_t depth);
// Record bytes 64-75 from the 16 bytes of one unit's sample (byte 74
// without the timestamp bits).
void ANA_FillSampleBytes(TraceRecord* out, const std::uint8_t* sample);
// This processor's record hook (the default of ANA_Control().recordHook):
// the NIOS II adapter records bus cycles; record bytes 64-75 of a sample
// (address, data word, control half-word: bits 0-3 byte lanes, bit 4
// program fetch, bit 5 write) become the bus record the simulator's trace
// layer gives.  A sample without byte lanes is left empty.
void ANA_NiosRecordHook(TraceObject* object, std::int32_t record, TraceRecord* out, AnaNeighbourFn neighbour,
                        std::uint32_t mask);

// ---- Trace PC (anatracepc.cpp) --------------------------------------------------------------
// ANA_GetTracePC is declared in trace/methods/anahw.h.
void ANA_ReadLastOq2Records(TraceRecord* records, int n);

// ---- Stored records and QORN (anarecords.cpp, anaqorn.cpp) ------------------------------------
std::size_t ANA_PackRecord(const TraceObject* object, std::uint8_t* out, const TraceRecord& record);
void ANA_UnpackRecordV0(const TraceObject* object, TraceRecord* record, const std::uint8_t* stored);
void ANA_UnpackRecordV1(const TraceObject* object, TraceRecord* record, const std::uint8_t* stored);
void ANA_UnpackRecordV23(const TraceObject* object, TraceRecord* record, const std::uint8_t* stored);
void ANA_UnpackRecordV4(const TraceObject* object, TraceRecord* record, const std::uint8_t* stored);
void ANA_UnpackRecordV5(const TraceObject* object, TraceRecord* record, const std::uint8_t* stored);
void ANA_UnpackRecordV7(const TraceObject* object, TraceRecord* record, const std::uint8_t* stored);
void ANA_UnpackRecordOther(const TraceObject* object, TraceRecord* record, const std::uint8_t* stored);
std::uint32_t ANA_SetRecordFormat(TraceObject* object);
int ANA_RecordAtTime(TraceObject* object, std::int64_t time, std::int32_t* out, int flags);
int ANA_QornRead(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
void ANA_QornNeighbour(TraceObject* object, std::int32_t record, TraceRecord* out);
void ANA_AllocQornCache();
void ANA_QueryQornDepth();
// The revision of the trace unit's trigger unit (its configuration query,
// reply byte 2) into the detection record; 0 when no unit answers.
void ANA_QueryTriggerRevision();
void ANA_LoadQornBlocks(std::int32_t record);
void ANA_UnpackQornEntry(TraceRecord* record, const std::uint8_t* entry);
// Clears the QORN block flags (the range was read anew).
void ANA_ClearQornFlags();
int ANA_SendConfiguration(int clear);
int ANA_BuildConfiguration(EmuMessage* message);
void ANA_MinimalDecoder(TraceObject* object, std::int32_t record, TraceRecord* out);
void ANA_DefaultRecordDecoder(TraceObject* object, std::int32_t record, TraceRecord* out);
// Decodes the run-length coded columns of one QORN block reply (payload,
// its length) into 128 entries of recordLength bytes at entries (room
// bytes apart); never writes beyond the 128 entries of a column.
void ANA_DecodeQornColumns(const std::uint8_t* payload, std::size_t length, int recordLength, int room,
                           std::uint8_t* entries);
// The analyzer variants whose stored records a trace file may hold (0 to 7,
// and 9 of the on-chip trace); files of other variants are refused.  (anarecords.cpp)
bool ANA_KnownRecordVariant(unsigned variant);
// The QORN analyzer sends 32-byte port-analyzer records: while the port
// analyzer's inputs go into the analyzer's records.  (anaqorn.cpp)
bool ANA_QornPortFormat();
