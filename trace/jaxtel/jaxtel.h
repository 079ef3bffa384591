// The Jaxtel logic-analyzer probe: 17 digital channels sampled every 5 ns
// into a memory of 0x80000 or 0x100000 records, a trigger unit (trigger
// channel, TSYNC pattern, delays, pulse width, event count, trigger bus) and,
// on some probes, analog voltage and current channels.
//
// The back-end keeps the probe's set-up, sends it in the 68-byte
// configuration block of message 101, reads the 66-byte status of message
// 102, follows the recording's states on the hooks of run control and
// uploads the memory in blocks of 1024 records (message 100), whose nine byte
// lanes come run-length coded.  The trace source "JX" (kind 11) reads the
// records through its read callback.  The commands of the group JX/JAXTEL and
// the STOre writer are in jaxtelcmd.cpp.
#pragma once

#include <array>
#include <string>
#include <cstdint>
#include <span>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/items/listitem.h"
#include "trace/methods/triggerdelay.h"

// State bytes; kJxLoaded is added while a loaded trace file is shown.
inline constexpr std::uint8_t kJxOff = 0;
inline constexpr std::uint8_t kJxArm = 1;
inline constexpr std::uint8_t kJxBreak = 2;
inline constexpr std::uint8_t kJxTrigger = 3;
inline constexpr std::uint8_t kJxDisable = 4;
inline constexpr std::uint8_t kJxAbsent = 5;
inline constexpr std::uint8_t kJxLoaded = 0x10;

// Probe commands (the sub-code of message 101; 0x80 is added with auto-arm).
inline constexpr int kJxCmdStop = 0;
inline constexpr int kJxCmdArmFromHook = 1;
inline constexpr int kJxCmdTrigger = 2;
inline constexpr int kJxCmdBreak = 3;
inline constexpr int kJxCmdInit = 4;
inline constexpr int kJxCmdArm = 5;
inline constexpr int kJxCmdConfig = 32;

inline constexpr std::uint8_t kJxMsgUpload = 100;
inline constexpr std::uint8_t kJxMsgControl = 101;
inline constexpr std::uint8_t kJxMsgStatus = 102;

inline constexpr int kJxChannels = 17;
inline constexpr std::int32_t kJxChannelBase = 0x30000;
inline constexpr std::size_t kJxConfigSize = 68;
inline constexpr std::size_t kJxStatusSize = 66;
inline constexpr std::int32_t kJxBlockRecords = 1024;
inline constexpr std::size_t kJxLanes = 9;
inline constexpr std::int32_t kJxSmallMemory = 0x80000;
inline constexpr std::int32_t kJxLargeMemory = 0x100000;
inline constexpr std::int64_t kJxSamplePeriod = 64;     // 5 ns in units of 1/12.8 ns
inline constexpr std::int64_t kJxResetPeriod = 12800;   // the period before the first set-up
inline constexpr std::uint8_t kJxAnalogId = 0xAA;

// A delay: DEFAULT, a time, or a percentage of the size.
inline constexpr std::int32_t kJxDelayDefault = kTriggerDelayDefault;
inline constexpr std::int32_t kJxDelayTime = kTriggerDelayTime;
using JaxtelDelay = TriggerDelay;

// A TSYNC entry: level 0 LOW, 1 HIGH, 2 FALLING, 3 RISING.
struct JaxtelSync {
  std::int32_t channel = 0;  // channel code (0x30000 + bit)
  int level = 0;
  bool operator==(const JaxtelSync&) const = default;
};

struct JaxtelSetup {
  bool present = false;
  bool offline = false;
  std::uint8_t state = kJxAbsent;
  std::uint8_t mode = 0;      // 0 FIFO, 1 STACK
  std::uint8_t autoArm = 1;
  std::uint8_t autoInit = 0;
  std::uint8_t selfArm = 0;   // 0 off, 1 on, 2 on but held
  std::int32_t size = kJxSmallMemory;
  std::int32_t maxRecords = kJxSmallMemory;
  std::int64_t samplePeriod = kJxResetPeriod;
  std::int32_t triggerChannel = -1;
  bool triggerEdge = false;
  std::vector<JaxtelSync> tsync;
  JaxtelDelay preDelay, delay;
  std::int64_t width = 0;
  std::int32_t count = 0;
  std::uint8_t tselectTsync = 1;
  std::uint8_t tselectBusA = 0;
  std::uint8_t toutBusA = 0;
  std::uint8_t analogId = 0;
  bool analogOn = false;
  // From the POD set-up of the probe's pod (the analog front end).
  std::uint32_t podLevel = 0;
  std::uint32_t analogRates = 0;
  std::uint32_t analogModes = 0;
  std::uint32_t analogEnabled = 0;  // bit j: analog channel j (0 to 6) enabled
  // Derived by the set-up.
  std::uint32_t enableMask = 0x1FFFF;
  std::uint32_t tsyncMask = 0;
  std::uint64_t tsyncLevels = 0;
  std::uint64_t analogInterval = 0;
};
JaxtelSetup& ANAPROBE_Setup();

// What a status reply reports.
struct JaxtelStatus {
  std::int32_t count = 0;
  bool triggered = false;
  std::uint8_t state = 0;
  std::uint8_t activity = 0;  // sticky until the activity strip moves
  bool analogPresent = false;
  std::int32_t counted = 0;
  std::int32_t delayDone = 0;
  std::int32_t preDelayDone = 0;
  std::uint64_t triggerSample = 0;
};

// ---- Pure parts (no messages) ----------------------------------------------------------
// Delay in records of the configuration block.
std::uint32_t ANAPROBE_DelayRecords(const JaxtelDelay& d, const JaxtelSetup& s);
// The derived masks and the analog sampling interval from the settings.
void ANAPROBE_Derive(JaxtelSetup& s);
// The 68-byte configuration block of the settings.
std::array<std::uint8_t, kJxConfigSize> ANAPROBE_ConfigBlock(const JaxtelSetup& s);
// Unpacks the run-length coded lanes of one block into 1024 records of nine
// bytes; false when the codes end early or would run past the block.
bool ANAPROBE_UnpackBlock(std::span<const std::uint8_t> coded, std::span<std::uint8_t> records);
// The record range of a stopped recording: the trigger position t of the
// status (the negated delay records done) against the count.
void ANAPROBE_RecordRange(std::int32_t count, std::int32_t t, int mode, std::int32_t* first, std::int32_t* last);

// ---- Objects and states ------------------------------------------------------------------
TraceSource& ANAPROBE_Source();
TraceObject& ANAPROBE_FileObject();
TraceObject& ANAPROBE_LoadObject();
const JaxtelStatus& ANAPROBE_LastStatus();

void ANAPROBE_Reset(int level);
void ANAPROBE_ResetOffline();
void ANAPROBE_ApplySetup();
void ANAPROBE_Off();
void ANAPROBE_Disable();
void ANAPROBE_Init();
void ANAPROBE_Arm(int fromHook);
void ANAPROBE_Break();
void ANAPROBE_Trigger();
void ANAPROBE_SnapShot();
void ANAPROBE_AutoArmAtGo();
void ANAPROBE_AutoStopAtBreak();
void ANAPROBE_AutoInitAtInit();
void ANAPROBE_SelfArmPoll();
void ANAPROBE_SelfArmHold();
void ANAPROBE_SelfArmRelease();
void ANAPROBE_UpdateState(int status);
// The state poll of the source: 1 when the record range changed.
int ANAPROBE_GetState(TraceObject* object, const void* argument);
int ANAPROBE_ReadStatus(std::int32_t* count, bool* triggered);
int ANAPROBE_ReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ANAPROBE_ReadLiveSample(TraceRecord* out);
void ANAPROBE_SendCommand(int code);
// The activity strip: three lanes of ten characters.
using JaxtelActivityLane = std::array<char, 10>;
const std::array<JaxtelActivityLane, 3>& ANAPROBE_ActivityLanes();
void ANAPROBE_ClearActivity();
void ANAPROBE_StepActivity();
// Steps the strip when 500 ms have passed since its last step.
void ANAPROBE_UpdateActivity();
// Record cells after a state poll.
std::int32_t ANAPROBE_FirstRecord();
std::int32_t ANAPROBE_LastRecord();
std::int32_t ANAPROBE_RefRecord();
std::int32_t ANAPROBE_TrackRecord();
// The remaining trigger count and delays that the last status gave.
std::int32_t ANAPROBE_RemainingCount();
JaxtelDelay ANAPROBE_RemainingDelay();
JaxtelDelay ANAPROBE_RemainingPreDelay();

// ---- Analog channels -------------------------------------------------------------------------
// With the analog part: the analog channels (V0 to V3, I0 to I2, P0 to P2),
// and those of the energy analysis (the powers); the list ends with null.
int ANAPROBE_AnalogChannels(const ListItem** destination);
int ANAPROBE_EnergyChannels(const ListItem** destination);
// The value of an analog channel in a record: the channels' 16-bit sample
// carries a 12-bit value and the 3-bit tag of the channel it belongs to (a
// power: that of its current); -1 for a sample of another channel.
std::int64_t ANAPROBE_AnalogValue(const TraceRecord& record, const ListItem& item, TraceObject* object);
// The list column of an analog channel: the value in its unit.
void ANAPROBE_ShowAnalog(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t recordNumber,
                         std::int64_t time);
void ANAPROBE_RegisterAnalog();
// Writes the analog front end (message 101, sub-code 48): the address, the
// bytes; the status (other than 1 reported).
int ANAPROBE_AnalogSend(std::uint32_t address, std::span<const std::uint8_t> data);
// Programs the analog front end for a selection of channels 0 to 7 (0: the
// active channels of the POD set-up).
int ANAPROBE_SelectAnalog(std::uint8_t channels);
// The raw 12-bit levels of the analog channels 0 to 7 of a sample group
// (-1 for a channel not enabled); 0 when no live sample could be read.
int ANAPROBE_ReadAnalogLevels(int group, std::array<std::int32_t, 8>& values);

// ---- Trace files ("korvane jaxtel data": 11-byte records of a 64-bit time,
// channels 0 to 15 and the further channel byte) ---------------------------------------------------
std::size_t ANAPROBE_PackRecord(const TraceObject* object, const TraceRecord& record, std::uint8_t* out);
int ANAPROBE_ReadStoredRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// LOAD (the LOAD object: the probe then shows the file) and FILE; an empty
// name only closes the object; runSetup (CONFIG) runs the settings block at
// the end of the file.  Errors abandon the command.
int ANAPROBE_LoadFile(TraceObject* object, const char* path, bool runSetup);
void ANAPROBE_RegisterFiles();

// ---- Script functions ------------------------------------------------------------------------
// "JAXTEL", "JAXTEL.TRACK.RECORD", "JAXTEL.RECORDS", "JAXTEL.MAXSIZE",
// "JAXTEL.REF", "JAXTEL.STATE" (the last three after a state poll),
// "JAXTEL.ANALOG" and "JAXTEL.GET".
void ANAPROBE_FnPresent(void* result, const void* const* arguments);
void ANAPROBE_FnTrackRecord(void* result, const void* const* arguments);
void ANAPROBE_FnRecords(void* result, const void* const* arguments);
void ANAPROBE_FnMaxSize(void* result, const void* const* arguments);
void ANAPROBE_FnRef(void* result, const void* const* arguments);
void ANAPROBE_FnState(void* result, const void* const* arguments);
void ANAPROBE_FnAnalog(void* result, const void* const* arguments);
// "JAXTEL.GET" (channel name): the channel in the live sample, a bit or the
// value of a multi-bit channel.
void ANAPROBE_FnGet(void* result, const void* const* arguments);

// ---- The timing display's functions (channels by their bit) ----------------------------------------
// The trigger of the timing display's channel menu: the channel alone at a
// level (0 LOW, 1 HIGH, 2 FALLING, 3 RISING; another level: no pattern),
// through the command line "JX.TSYNC.SIMPLE <name> <level>".
std::string ANAPROBE_TimingTsyncCommand(std::int32_t channel, int level);
int ANAPROBE_TimingTsync(std::int32_t channel, int level);
// "JX.CSEL <name>": the channel becomes the trigger channel.
int ANAPROBE_TimingCsel(std::int32_t channel);
// The level of a single channel in the TSYNC pattern (0 to 3), else 5.
int ANAPROBE_TsyncLevelOf(const ListItem& item);
// 1 when the channel is the trigger channel.
int ANAPROBE_IsTriggerChannel(std::int32_t channel);

// ---- The state window (jaxtelwin.cpp) ------------------------------------------------------------
// STATE: entered directly the probe's window, reached through "Trace" the
// trace core's (with the group's value).
int ANAPROBE_StateWindow(bool viaTrace, std::uintptr_t value);
// The trigger sections are unfolded.
bool& ANAPROBE_StateAdvanced();
// The command of the TSYNC lists: the chosen names (a comma list) get the
// level (0 to 3), or leave the pattern with -1.
std::string ANAPROBE_TsyncDialogCommand(const std::string& choice, int level);

// ---- Commands and STOre (jaxtelcmd.cpp) --------------------------------------------------
void ANAPROBE_StoreSetup();
void ANAPROBE_SetCommandsPresent(bool present);
// Registers the method hooks, the reset, the STOre writer and the commands.
void ANAPROBE_Register();
