// The Zarnhollow probe module: the back-end's state byte, the set-up that
// the P.* commands change, the channel configuration derived from it
// (PROBE_UpdateConfig), the configuration block that carries both to the
// module, the status reply, the messages, the recording and the probe's
// trace files.  The module sits on the Torvix module bus of the debug box
// (type 0x50 in the box's inventory) and is reached through link channel
// 24 with its slot word.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/items/itemops.h"
#include "trace/methods/triggerdelay.h"

struct EmuMessage;

// ---- State byte ------------------------------------------------------------------------------
inline constexpr std::uint8_t kProbeOff = 0;       // stopped: the sample memory can be read
inline constexpr std::uint8_t kProbeArm = 1;       // recording
inline constexpr std::uint8_t kProbeBreak = 2;     // stopped by P.Break
inline constexpr std::uint8_t kProbeTrigger = 3;   // triggered, recording runs out
inline constexpr std::uint8_t kProbeDisable = 4;   // the default after the initialisation
inline constexpr std::uint8_t kProbeAbsent = 5;    // no module: commands and hooks return at once
inline constexpr std::uint8_t kProbeLoaded = 0x10; // added while a loaded file replaces the recording

// ---- Channels --------------------------------------------------------------------------------
// 0 to 63 direct inputs, 32 to 1055 the SOC inputs reached through the
// multiplexer (group g = channels 32 + 32g to 63 + 32g).
inline constexpr int kProbeChannelCount = 1056;
inline constexpr int kProbeDirectChannels = 64;
inline constexpr int kProbeSocDirectChannels = 32;
inline constexpr int kProbeLanes = 32;
inline constexpr int kProbeMaxSelected = 256;
inline constexpr int kProbeMaxSync = 64;
// Clock-select codes above the channel numbers.
inline constexpr std::int32_t kProbeClockTrigger = 0x10000;
inline constexpr std::int32_t kProbeClockAsync = 0x10001;
inline constexpr std::int32_t kProbeClockBusA = 0x10002;
inline constexpr std::int32_t kProbeClockClock = 0x10003;

// One entry per channel: the recording lane in bits 16-23, the byte of the
// 8-byte sample in bits 8-15, the bit mask within that byte in bits 0-7;
// -1 for a channel that is not recorded.
using ProbeChannelMap = std::array<std::int32_t, kProbeChannelCount>;
inline constexpr std::int32_t kProbeUnmapped = -1;
inline constexpr std::int32_t PROBE_MapEntry(int lane, int byte, int mask) {
  return (lane << 16) | (byte << 8) | mask;
}
inline constexpr int PROBE_EntryLane(std::int32_t entry) { return (entry >> 16) & 0xFF; }
inline constexpr int PROBE_EntryByte(std::int32_t entry) { return (entry >> 8) & 0xFF; }
inline constexpr int PROBE_EntryMask(std::int32_t entry) { return entry & 0xFF; }

// ---- Set-up ----------------------------------------------------------------------------------
enum class ProbeClockMode : std::uint8_t { Fix = 0, Transient = 1, Mux = 2 };
enum class ProbeSpeed : std::uint8_t { Mhz50 = 0, Mhz100 = 1, Mhz200 = 2, Mhz400 = 3 };
enum class ProbeAsyncMode : std::uint8_t {
  Data = 0, Clock = 1, Sync = 2, Longer = 3, Shorter = 4, GlitchPlus = 5, GlitchMinus = 6, Glitch = 7
};
enum class ProbeCondition : std::int32_t { Low = 0, High = 1, Falling = 2, Rising = 3 };
enum class ProbeEdge : std::uint8_t { None = 0, Rising = 1, Falling = 2, Both = 3 };
// The trigger sources (P.TSelect) and outputs (P.TOut), in their table order.
enum class ProbeTriggerSource : int { Tsync, Async, BusA, Pattern, Program };
enum class ProbeTriggerOut : int { A, B, C, D, E, F, BusA };
inline constexpr int kProbeTriggerSources = 5;
inline constexpr int kProbeTriggerOuts = 7;
// Output values: 0 off, 1 on (positive), 2 negative.
inline constexpr std::uint8_t kProbeOutOff = 0;
inline constexpr std::uint8_t kProbeOutOn = 1;
inline constexpr std::uint8_t kProbeOutNegative = 2;

// TPREDELAY and TDELAY: 0 to 100 a percentage of the size, -1 a time,
// -2 DEFAULT.
inline constexpr std::int32_t kProbeDelayTime = kTriggerDelayTime;
inline constexpr std::int32_t kProbeDelayDefault = kTriggerDelayDefault;
using ProbeDelay = TriggerDelay;

struct ProbeSyncEntry {
  std::int32_t channel = -1;
  ProbeCondition condition = ProbeCondition::Low;
};

// A pattern of the ASYNC unit: 8 significant bits, a mask bit 1 = don't
// care; polarity 0 "+", 1 "-".
struct ProbeAsyncPattern {
  std::int32_t value = 0;
  std::int32_t mask = 255;
  std::uint8_t polarity = 0;
};

// The SOC mode code: high nibble 4/2/1 = lane width 32/16/8, low nibble m,
// 2^m multiplexer steps.
inline constexpr std::uint8_t kProbeSocDefault = 0x41;  // 2X32

// The user settings; the initialisers are the defaults of PROBE_Init.
// Times are counts of 1/12.8 ns.
struct ProbeSetup {
  std::int32_t rate = 100000000;           // Hz
  std::int64_t samplePeriod = 128;         // 12800000000 / rate
  ProbeClockMode clockMode = ProbeClockMode::Transient;  // requested
  ProbeSpeed speed = ProbeSpeed::Mhz100;
  std::uint8_t socMode = kProbeSocDefault;
  std::uint8_t stack = 0;                  // FIFO 0, STACK 1
  std::int32_t size = 65535;               // records used: maximum records - 1
  std::uint8_t autoArm = 1;
  std::uint8_t selfArm = 0;                // 0 off, 1 on, 2 paused by a reading display
  std::uint8_t autoInit = 1;               // shown only
  std::array<std::uint8_t, kProbeTriggerSources> triggerSelect{1, 0, 0, 0, 0};
  std::array<std::uint8_t, kProbeTriggerOuts> triggerOut{1, 1, 1, 1, 0, 0, 0};
  ProbeDelay preDelay;
  ProbeDelay delay;
  std::int64_t triggerWidth = 0;           // at most 64000
  std::int32_t triggerCount = 0;
  ProbeAsyncMode asyncMode = ProbeAsyncMode::Data;
  std::int64_t asyncTime = 0;
  ProbeAsyncPattern asyncData{0, 255, 0};
  ProbeAsyncPattern asyncClock{0, 255, 1};
  std::array<ProbeEdge, 4> syncClock{};    // SCLK0 to SCLK3
  ProbeEdge wordEdge = ProbeEdge::None;
  std::uint8_t wordValue = 0;
  std::uint8_t wordMask = 15;              // mask bit 1 = don't care
  std::vector<std::int32_t> selected;      // the select list, at most 256 (no -1 terminator)
  std::vector<ProbeSyncEntry> sync;        // the trigger-sync list, at most 64
  std::int32_t clockSelect = -1;           // -1 none, a channel, or kProbeClock*

  std::uint8_t& source(ProbeTriggerSource s) { return triggerSelect[static_cast<int>(s)]; }
  std::uint8_t source(ProbeTriggerSource s) const { return triggerSelect[static_cast<int>(s)]; }
  std::uint8_t& out(ProbeTriggerOut o) { return triggerOut[static_cast<int>(o)]; }
  std::uint8_t out(ProbeTriggerOut o) const { return triggerOut[static_cast<int>(o)]; }
};

// What PROBE_UpdateConfig derives from the set-up (and the detection).
struct ProbeConfig {
  // Detection.
  std::int32_t slot = -1;              // select word on the module bus, -1 no module
  std::int32_t maxRecords = 65536;     // 65536, 131072 or 262144
  bool large = false;
  bool soc = false;
  bool largeMemoryBit = false;
  bool offline = false;                // made present without hardware (a loaded file)
  // Speed and clock.
  ProbeClockMode clockMode = ProbeClockMode::Transient;  // in force
  bool base50 = false;                 // 50-MHz base (speed mode 0)
  bool pack200 = false;                // two samples per record
  bool pack400 = false;                // four samples per record
  int shift = 0;                       // sample shift: 0, 1 or 2
  std::int64_t tick = 128;             // time of one stored record: 256 or 128
  int channels = 64;                   // 32 on SOC modules
  std::uint8_t formatByte = 6;         // 38 in MUX clock mode
  std::int64_t capacity = 65535;       // size << shift
  // Channels.
  ProbeChannelMap map{};               // the live map
  ProbeChannelMap objectMap{};         // the map handed to the trace object after a read-out
  std::array<std::int32_t, kProbeLanes> laneList{};   // SOC input on each multiplexed lane
  std::array<std::int32_t, kProbeLanes> groupList{};  // multiplexer groups in use (index - 1)
  int muxCount = 0;
  int muxDepth = 0;                    // 2^m, 0 when not SOC
  int muxM = 0;
  int laneWidth = 0;                   // 32, 16 or 8; 0 when not SOC
  // Channel masks (bit n = channel n, bits 32-63 the multiplexed lanes on SOC).
  std::uint64_t syncDontCare = ~0ull;
  std::uint64_t syncPolarity = 0;      // 1 = HIGH or RISING
  std::uint64_t syncEdge = 0;          // 1 = FALLING or RISING
  std::uint64_t transient = ~0ull;
  std::uint64_t syncKind = 0;          // channels of kind Sync
  std::uint32_t mergeMask = 0;         // sub-sample merge mask
  // Clock-select.
  std::int32_t clockHardware = -1;     // -1 none, a lane, or 64 to 67
  std::uint8_t clockSelectMode = 1;    // 1, or 10 for CLOCK and a double-width line
  std::string clockName = " ";
  // Texts of the state window.
  std::string selectedNames;
  std::string muxableNames;
  std::string clockChoices;
  std::string syncText;
  std::string syncChoices;
  // The 50-MHz base of the previous block (byte 9 of the block).
  bool lastBlockBase50 = false;
  bool selfTestRunning = false;

  ProbeConfig() {
    map.fill(kProbeUnmapped);
    objectMap.fill(kProbeUnmapped);
    laneList.fill(-1);
    groupList.fill(-1);
  }
};

// The pulse generator's settings (the block carries the polarity).
struct ProbePulseSetup {
  std::uint8_t polarity = 1;           // 0 "+", 1 "-", 2 SYM
  std::int64_t width = 12800;          // 1 us
  std::int64_t period = 0;
  std::uint8_t periodic = 0;
  std::uint8_t busA = 0;
};

ProbeSetup& PROBE_Setup();
ProbeConfig& PROBE_Config();
ProbePulseSetup& PROBE_PulseSetup();
// The state byte (with kProbeLoaded while a loaded file is shown).
std::uint8_t& PROBE_StateByte();
inline bool PROBE_Present() { return PROBE_StateByte() != kProbeAbsent; }

// ---- Messages ----------------------------------------------------------------------------------
inline constexpr std::uint8_t kProbeMsgMemorySize = 1;
inline constexpr std::uint8_t kProbeMsgModuleType = 2;
inline constexpr std::uint8_t kProbeMsgReadMemory = 10;
inline constexpr std::uint8_t kProbeMsgWriteMemory = 11;
inline constexpr std::uint8_t kProbeMsgPldLoad = 12;
inline constexpr std::uint8_t kProbeMsgSetup = 20;
inline constexpr std::uint8_t kProbeMsgStatus = 21;
inline constexpr std::uint8_t kProbeMsgCounters = 22;
inline constexpr std::uint8_t kProbeMsgTriggerRam = 40;
inline constexpr std::uint8_t kProbeMsgProgramData = 41;
inline constexpr std::uint8_t kProbeMsgControl = 50;
inline constexpr std::uint8_t kProbeMsgReadModule = 56;
inline constexpr std::uint8_t kProbeMsgWriteModule = 57;
inline constexpr std::uint8_t kProbeMsgPulse = 70;
inline constexpr std::uint8_t kProbeMsgSinglePulse = 71;
inline constexpr std::uint8_t kProbeModuleType = 0x50;
// Sub-codes of the control message.
inline constexpr int kProbeControlStop = 0;
inline constexpr int kProbeControlArm = 1;
inline constexpr int kProbeControlTrigger = 2;
inline constexpr int kProbeControlBreak = 3;
inline constexpr int kProbeControlInit = 4;
// Request flags of the status message.
inline constexpr int kProbeStatusState = 1;
inline constexpr int kProbeStatusCounters = 2;
inline constexpr int kProbeStatusMasks = 4;
inline constexpr int kProbeStatusProgram = 8;
inline constexpr int kProbeStatusFull = 15;
inline constexpr std::size_t kProbeMessageHeader = 144;
inline constexpr std::size_t kProbeTriggerRamBytes = 4096;
inline constexpr std::size_t kProbeProgramDataBytes = 2064;
inline constexpr std::size_t kProbePldChunk = 4096;

// ---- Configuration block ---------------------------------------------------------------------
// The payload of messages 20 and 50: 262 bytes and depth x (m + 1) bytes of
// multiplexer steps (at most 32 x 6).
inline constexpr std::size_t kProbeBlockFixed = 262;
inline constexpr std::size_t kProbeBlockMax = kProbeBlockFixed + 32 * 6;
struct ProbeConfigBlock {
  std::array<std::uint8_t, kProbeBlockMax> bytes{};
  std::size_t length = kProbeBlockFixed;
};
// Builds the block from the set-up and the configuration; the fixed clock
// mode writes the effective rate back into the set-up.
ProbeConfigBlock PROBE_BuildConfigBlock();
// An 8-byte channel mask in the lane layout of the packing mode, and back.
std::uint64_t PROBE_SpreadMask(std::uint64_t mask);
std::uint64_t PROBE_FoldMask(std::uint64_t mask);

// ---- Status reply ------------------------------------------------------------------------------
inline constexpr std::size_t kProbeStatusBytes = 72;
struct ProbeStatus {
  std::uint8_t state = 0;              // 2 break, 3 triggered, 1 armed, 0 stopped
  std::array<std::uint8_t, 2> activityFlags{};
  std::int32_t recordCounter = 0;      // records written since the start (24 bits)
  bool full = false;
  std::uint64_t activity = 0;          // input activity per lane
  std::uint64_t levels = 0;            // input levels per lane
  std::int32_t eventCounter = -1;      // -1: none (0xFFFFFF)
  std::uint32_t delayCounter = 0x80000000u;     // tens of ticks; bit 31 = not running
  std::uint32_t preDelayCounter = 0x80000000u;
  std::int64_t timestamp = 0;          // units of 100 ns
  std::uint8_t pipeline = 0;
  std::uint8_t programLevel = 0;
  std::array<std::uint32_t, 6> counters{};
};
// Decodes a status payload of the given length; false when it is shorter
// than the fields the request flags ask for.
bool PROBE_DecodeStatus(const std::uint8_t* payload, std::size_t length, int flags, ProbeStatus& out);
const ProbeStatus& PROBE_LastStatus();

// ---- Packed upload -----------------------------------------------------------------------------
// Unpacks the column-wise packed reply of message 10 into rows of
// rowBytes bytes (n rows); false when a control byte would run past the
// column or the input ends early.
bool PROBE_UnpackColumns(const std::uint8_t* in, std::size_t length, int rowBytes, int rows,
                         std::uint8_t* out);

// ---- Messages to the module ------------------------------------------------------------------
// Sends a message through link channel 24 with the module's slot word; the
// status byte (255 without a link or module slot).
int PROBE_Send(EmuMessage& message, std::uint32_t length);
int PROBE_SendControl(int subCode);
int PROBE_SendSetup(int modeFlag);
// State in the low 32 bits, record count in the high 32 bits; rawCount the
// record counter before it was limited to the size.
std::int64_t PROBE_ReadStatus(std::int32_t* count, std::int32_t* rawCount, int flags);
int PROBE_Detect(int level);
int PROBE_LoadPld(const std::uint8_t* image, std::size_t length);
void PROBE_SelfTest(int full);
int PROBE_LoadPldFile(const char* path);
int PROBE_DownloadTriggerRam(const std::uint8_t* image);
int PROBE_ProgramCounters(const std::int32_t* values);
int PROBE_WriteProgramData(const std::uint8_t* image);
void PROBE_ReadModuleMemory(std::uint32_t address, std::uint8_t* destination, std::size_t length);
int PROBE_WriteModuleMemory(std::uint32_t address, const std::uint8_t* source, std::size_t length);
std::string PROBE_HardwareListLine();
// The version line of the loaded PLD image for the software list: the
// image's version text and "   Zarnhollow"; empty before an image was read.
std::string PROBE_VersionLine();

// ---- Configuration -----------------------------------------------------------------------------
void PROBE_Init(int selftestLevel);
void PROBE_InitOffline();
void PROBE_UpdateConfig();
void PROBE_SetSampleRate(std::int32_t rate);
void PROBE_SetSize(std::int32_t records);
int PROBE_ModeFlags(std::uint8_t* soc, std::uint8_t* base100, std::uint8_t* pack200, std::uint8_t* pack400);
int PROBE_IsArmed();
// The group marker of a channel in the lists of the state window.
std::string PROBE_GroupMarker(std::int32_t channel);

// ---- Recording -----------------------------------------------------------------------------------
void PROBE_Arm();
void PROBE_Stop();
void PROBE_InitRecording();
void PROBE_Disable();
void PROBE_Break();
void PROBE_Trigger();
void PROBE_SnapShot();
int PROBE_AutoArmAtGo(int previous);
int PROBE_StopAtBreak(int previous);
void PROBE_AutoInitHook();
void PROBE_SelfArmPoll();
void PROBE_SelfArmPause();
void PROBE_SelfArmResume();
void PROBE_StatusPoll();
void PROBE_ActivityTick();
void PROBE_ClearActivity();
// The 8 rows of 10 characters of the activity history.
const std::array<std::array<char, 10>, 8>& PROBE_ActivityRows();
// Level 0 to 200, trigger mark, state out (3 when nothing is shown).
void PROBE_FillLevel(int* level, int* triggerMark, int* state);
// The current input levels as a record (format byte 70) in the first slot,
// the input activity in the second's words at 64 and 68: 0, else 1 (a
// read-out runs, MUX clock mode).
int PROBE_ReadInputs(TraceRecordSlot* slots);

// ---- Trace objects ---------------------------------------------------------------------------------
TraceSource& PROBE_Source();
TraceObject& PROBE_FileObject();
TraceObject& PROBE_LoadObject();
// The LOAD object while a loaded file is shown, else the source.
TraceObject* PROBE_CurrentObject();
int PROBE_GetState(TraceObject* object, const void* progress);
int PROBE_ReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);

// ---- Trace files -------------------------------------------------------------------------------
inline constexpr std::size_t kProbeFileHeader = 2192;
inline constexpr std::size_t kProbeFileRecord = 17;
enum class ProbeFilePacking { Plain, Lzw, Gzip };
// P.SAVE's work after its arguments: 1 done, 0 interrupted or failed.
int PROBE_SaveFile(const char* path, std::int32_t first, std::int32_t last, ProbeFilePacking packing);
// P.LOAD (fileObject false) and P.FILE (true); an empty name only closes
// the object; -1 a failed unpack.
int PROBE_LoadFile(const char* path, bool runSetup, bool fileObject);
void PROBE_LeaveFileMode();
int PROBE_ReadFileRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);

// Told at every initialisation whether a module is present (the command
// group, its STOre rows and the compiler's table follow it).
void PROBE_SetPresenceHook(void (*hook)(bool present, bool large));

// The command group's part of the trace method (the "Trace" dispatch, the
// state window's groups and refresh); the method is registered again.
struct CommandEntry;
void PROBE_SetGroupHooks(int (*groupHandler)(std::uintptr_t), CommandEntry* groupTable, bool* viaTrace,
                         void (*refresh)(), std::uint32_t stateGroups);

// Registration of the back-end's hooks (trace method, run control, the
// general reset, the file loader; once at start-up).
void PROBE_RegisterBackend();
