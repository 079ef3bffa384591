// The Halvermoorstead integrator: a logic-analyzer module of the debug box
// with 272 digital channels on two pod groups (pods A-F "ABCDEF", pods
// J-O "JKLMNO"), up to 16 analog slots, a trigger unit and a trace memory of
// up to 512K records.  This header holds the back-end's state byte, the
// settings that the I.* commands change, the sampling configuration that
// HSLA_ApplyConfig derives from them, the messages to the module (the
// classic interface on link channel 25, the newer one wrapped in message
// 121), the setup block and the status reply, and the operations of the
// recording state machine.
//
// The record upload, the record readers and the integrator's trace files
// live beside this in the same folder; they reach the live side only
// through what is declared here, and give the trace source its callbacks
// through HslaUploadSide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/core/traceobj.h"

struct BufferedFile;
struct EmuMessage;
struct HvExternalFunctionTable;
struct SelectorTables;

// ---- State byte ------------------------------------------------------------------------------
inline constexpr std::uint8_t kHslaOff = 0;       // stopped: the trace memory can be read
inline constexpr std::uint8_t kHslaArm = 1;       // recording, before or waiting for the trigger
inline constexpr std::uint8_t kHslaBreak = 2;     // stopped by I.Break or the module
inline constexpr std::uint8_t kHslaTrigger = 3;   // triggered, recording the post-trigger part
inline constexpr std::uint8_t kHslaDisable = 4;   // switched off: nothing is read
inline constexpr std::uint8_t kHslaAbsent = 5;    // no module
inline constexpr std::uint8_t kHslaLoaded = 0x10; // added while a file loaded with I.LOAD stands in

// The module kinds of the box's module list: the classic interface, the newer.
inline constexpr std::uint8_t kHslaModuleClassic = 82;
inline constexpr std::uint8_t kHslaModuleNewer = 83;

// ---- Channels ----------------------------------------------------------------------------------
inline constexpr int kHslaChannels = 272;      // 0-255 in the data bytes, 256-271 the extra word
inline constexpr int kHslaMaskBytes = 34;      // one bit per channel
inline constexpr int kHslaAnalogSlots = 16;
inline constexpr int kHslaPodSlots = 16;
inline constexpr int kHslaPodFlags = 8;
// Channel bits as the compiler and the name tables number them.
inline constexpr std::int32_t kHslaChannelBit = 0x10000;     // + channel: a digital channel
inline constexpr std::int32_t kHslaAnalogItemBit = 0x10100;  // + item: an analog item
inline constexpr std::int32_t kHslaWordBit = 0x20000;        // the word BUSA (count channel)

// One entry per channel: channel number << 16 | byte index << 8 | bit mask
// within that byte; -1 for a channel the sampling mode does not record.
using HslaChannelMap = std::array<std::int32_t, kHslaChannels>;
inline constexpr std::int32_t kHslaUnmapped = -1;
inline constexpr std::int32_t HSLA_MapEntry(int channel) {
  return channel << 16 | (channel >> 3) << 8 | 1 << (channel & 7);
}
inline constexpr int HSLA_EntryByte(std::int32_t entry) { return (entry >> 8) & 0xFF; }
inline constexpr int HSLA_EntryMask(std::int32_t entry) { return entry & 0xFF; }

// ---- Settings ------------------------------------------------------------------------------------
// Modes of a pod group (mode[0] ABCDEF takes all, mode[1] JKLMNO only
// 250MHZ, State and StatePLL).
inline constexpr std::uint8_t kHsla250Mhz = 0x01;
inline constexpr std::uint8_t kHsla500Mhz = 0x02;
inline constexpr std::uint8_t kHslaFixed500Mhz = 0x04;
inline constexpr std::uint8_t kHslaState = 0x08;
inline constexpr std::uint8_t kHslaStatePll = 0x10;
inline constexpr std::uint8_t kHslaStatePllBoth = 0x20;
inline constexpr std::uint8_t kHsla2Ghz = 0x40;
inline constexpr std::uint8_t kHslaStateModes = 0x38;  // State, StatePLL, StatePLLBoth
inline constexpr std::uint8_t kHslaPllModes = 0x30;    // the modes that clock through a PLL

inline constexpr std::uint8_t kHslaClockA = 0;  // CLKA / CLKJ
inline constexpr std::uint8_t kHslaClockB = 1;  // CLKB / CLKK
inline constexpr std::uint8_t kHslaFalling = 0;
inline constexpr std::uint8_t kHslaRising = 1;
inline constexpr std::uint8_t kHslaDdr = 2;     // ABCDEF only

inline constexpr std::uint8_t kHslaSamplePointNone = 12;  // no shift; steps of 250 ps, 0..36
inline constexpr std::uint8_t kHslaSamplePointMax = 36;

// Conditions of the TSYNC and DSEL lists.
inline constexpr std::int32_t kHslaLow = 0;
inline constexpr std::int32_t kHslaHigh = 1;
inline constexpr std::int32_t kHslaFallingCond = 2;
inline constexpr std::int32_t kHslaRisingCond = 3;

// TPREDELAY and TDELAY modes; N >= 0 is a share of N per mille of the size.
inline constexpr std::int32_t kHslaDelayDefault = -2;
inline constexpr std::int32_t kHslaDelayTime = -1;

inline constexpr std::int32_t kHslaMaxDepth = 0x80000;
inline constexpr std::int64_t kHslaMaxTwidth = 64000;

// The settings; the initialisers are the reset values (size follows the
// depth at the reset).  Per-side arrays: index 0 ABCDEF, 1 JKLMNO.  Times
// are counts of 1/12.8 ns.
struct HslaSettings {
  std::array<std::uint8_t, 2> mode{kHsla250Mhz, kHsla250Mhz};
  std::array<std::uint8_t, 2> clock{kHslaClockA, kHslaClockA};
  std::array<std::uint8_t, 2> edge{kHslaRising, kHslaRising};
  std::array<std::uint8_t, 2> samplePoint{kHslaSamplePointNone, kHslaSamplePointNone};
  std::int32_t size = kHslaMaxDepth;   // records to record
  std::int32_t depth = kHslaMaxDepth;  // records of the trace memory
  std::uint8_t stack = 0;              // 0 FIFO, 1 STACK
  std::uint8_t flowTrace = 0;          // 0 BusTrace, 1 FlowTrace
  std::uint8_t autoArm = 1;
  std::uint8_t autoInit = 0;
  std::uint8_t selfArm = 0;            // 0 off, 1 re-arm pending, 2 suspended by a reading display
  std::uint8_t tselTsync = 1;
  std::uint8_t tselBusA = 0;
  std::uint8_t tselProgram = 0;
  std::uint8_t toutBusA = 0;
  // Channel bits of the TSYNC condition and of I.DIALOGDSEL.SELECT, each
  // ended by -1 (the extra entry is the terminator).
  std::array<std::int32_t, kHslaChannels + 1> tsyncList{};
  std::array<std::int32_t, kHslaChannels> tsyncCond{};
  std::array<std::int32_t, kHslaChannels + 1> dselList{};
  std::array<std::int32_t, kHslaChannels> dselCond{};
  std::int32_t tpredelayMode = kHslaDelayDefault;
  std::int32_t tdelayMode = kHslaDelayDefault;
  std::int64_t tpredelayTime = 0;
  std::int64_t tdelayTime = 0;
  std::int64_t twidth = 0;
  std::uint32_t tcount = 0;
  std::int32_t cselChannel = -1;       // -1 none, a channel bit, or kHslaWordBit
  std::uint8_t countMode = 0;          // the count-mode flag of the module-bus hook
  std::array<std::uint8_t, kHslaPodFlags> podFlag{1, 1, 1, 1, 1, 1, 1, 1};
  std::array<std::uint8_t, kHslaPodSlots> threshold{};  // threshold level codes (POD commands)
  std::uint8_t testMode = 0;           // 1 while the trace RAM is accessed directly
  std::uint16_t analogPresent = 0;     // bit i: analog slot i answers
  std::array<std::uint8_t, kHslaAnalogSlots> analogEnabled{};  // 0xAA present and enabled, 0xCC wide
  std::array<std::int32_t, 2> clockMHz{};
  std::array<std::int32_t, 2> pllLow{};
  std::array<std::int32_t, 2> pllHigh{};
  std::int64_t ddrOffset = 26;         // time of the second sample of a DDR or 500 MHz record

  HslaSettings() {
    tsyncList.fill(-1);
    dselList.fill(-1);
  }
};

// Sampling modes.
inline constexpr std::uint8_t kHslaSample250 = 0;
inline constexpr std::uint8_t kHslaSample500 = 1;
inline constexpr std::uint8_t kHslaSample2G = 2;
// The live record reader that the configuration selects.
enum class HslaReader : std::uint8_t { Read250, Read500, Read2G };

inline constexpr int kHslaSubSamples = 96;   // samples of a 2 GHz record
inline constexpr std::uint8_t kHslaFormatSingle = 5;   // record format: one sample per record
inline constexpr std::uint8_t kHslaFormatMulti = 37;   // several samples per record

// What HSLA_ApplyConfig derives from the settings.
struct HslaConfig {
  std::uint8_t sampleMode = kHslaSample250;
  int samplesPerRecord = 1;
  std::int64_t samplePeriod = 12800;   // 51 after the first configuration
  std::uint8_t recordFormat = kHslaFormatSingle;
  const char* timeUnitText = "  <0.004us";
  const char* timeUnitLong = "       <0.000000004s";
  HslaReader readRecord = HslaReader::Read250;
  HslaChannelMap channelMap{};
  std::int64_t totalSamples = 0;
  std::array<std::uint8_t, kHslaMaskBytes> lowMask{};
  std::array<std::uint8_t, kHslaMaskBytes> highMask{};
  // 2 GHz: the time of sample i of a record, (i x 500000 + 39062) / 78125.
  std::array<std::int64_t, kHslaSubSamples> subSampleOffset{};
  // The TSYNC tables of the compiler: membership per channel, the don't-care
  // mask (bit clear for a TSYNC channel), bits 0 and 1 of the conditions;
  // the DSEL membership.
  std::array<std::uint8_t, kHslaChannels> tsyncMember{};
  std::array<std::uint8_t, kHslaMaskBytes> tsyncMask{};
  std::array<std::uint8_t, kHslaMaskBytes> tsyncCond0{};
  std::array<std::uint8_t, kHslaMaskBytes> tsyncCond1{};
  std::array<std::uint8_t, kHslaChannels> dselMember{};
  // Comma-separated name lists of the dialogs.
  std::string tsyncNames;
  std::string dselNames;
  std::string dialogNames;      // channels not in the TSYNC list
  std::string dselDialogNames;  // channels not in the DSEL list
  std::string busaNames;
  // The count channel (bytes 20-23 of the setup block).
  bool countSelected = false;
  std::uint16_t countCode = 0;
  std::string countName = " ";
  // The analog enable mask (bit i: analogEnabled[i] is 0xAA).
  std::uint16_t analogMask = 0;
  // Supervision limits of the PLL rows per side.
  std::array<std::int32_t, 2> limitA{};
  std::array<std::int32_t, 2> limitB{};
  // The stack mode's record offset on the classic interface.
  std::int32_t stackOffset = 0;

  HslaConfig() { channelMap.fill(kHslaUnmapped); }
};

// Module flags and run-time state that both halves of the back-end share.
struct HslaRuntime {
  std::uint8_t state = kHslaAbsent;
  bool present = false;        // a module was detected (or made present for a file)
  bool offline = false;        // made present without debug hardware (a loaded file); kept by the reset
  bool newInterface = false;   // the second generation: requests wrapped in message 121
  bool uploadNeeded = false;   // the next read of the source starts the upload
  bool uploadDone = false;     // false from the arm until the upload completed
  bool pllPending = true;      // a PLL clock selection is due before the next arm
  bool focus = false;          // the sample-point test runs (other PLL counter values)
  bool userPld = false;        // the user loaded a PLD file: the built-in image is not used
  bool programDownload = false;  // the compiler's program must be downloaded again
  std::int32_t fpgaConfig = 0;   // configuration number loaded last, 0 none
  std::uint8_t activity = 0;     // activity bits of the last status
  std::uint8_t diagMode = 0;     // 0 normal, 1 compare decompressed with raw, 2 raw only
  std::uint64_t lastPollMs = 0;
};

HslaSettings& HSLA_Settings();
HslaConfig& HSLA_Config();
HslaRuntime& HSLA_Runtime();
// The state byte (with kHslaLoaded while a loaded file is shown).
inline std::uint8_t& HSLA_StateByte() { return HSLA_Runtime().state; }
inline std::uint8_t HSLA_BaseState() { return HSLA_Runtime().state & 0x0F; }
inline bool HSLA_Present() { return HSLA_BaseState() != kHslaAbsent; }

// ---- Messages ------------------------------------------------------------------------------------
inline constexpr std::uint8_t kHslaMsgFpgaStart = 1;
inline constexpr std::uint8_t kHslaMsgTestStart = 2;   // newer interface: read depth
inline constexpr std::uint8_t kHslaMsgReadRam = 10;
inline constexpr std::uint8_t kHslaMsgWriteRam = 11;
inline constexpr std::uint8_t kHslaMsgLoadPld = 12;
inline constexpr std::uint8_t kHslaMsgControl = 20;
inline constexpr std::uint8_t kHslaMsgStatus = 21;
inline constexpr std::uint8_t kHslaMsgLevels = 22;
inline constexpr std::uint8_t kHslaMsgCounters = 23;
inline constexpr std::uint8_t kHslaMsgPll = 24;
inline constexpr std::uint8_t kHslaMsgTriggerRam = 40;
inline constexpr std::uint8_t kHslaMsgDselBank = 41;
inline constexpr std::uint8_t kHslaMsgSelectorRanges = 42;
inline constexpr std::uint8_t kHslaMsgBmuxRam = 43;
inline constexpr std::uint8_t kHslaMsgSetup = 50;
inline constexpr std::uint8_t kHslaMsgReadModule = 56;
inline constexpr std::uint8_t kHslaMsgWriteModule = 57;
inline constexpr std::uint8_t kHslaMsgWrapped = 121;   // the newer interface's envelope
inline constexpr int kHslaLinkChannel = 25;            // the classic interface's link channel
// Sub-codes of the trace-RAM read.
inline constexpr std::uint8_t kHslaReadRaw = 0;
inline constexpr std::uint8_t kHslaReadData = 2;
inline constexpr std::uint8_t kHslaReadTags = 4;
inline constexpr std::uint8_t kHslaReadPages = 2;      // newer interface: the mode byte
// Sub-codes of the PLD load.
inline constexpr std::uint8_t kHslaPldFirst = 1;
inline constexpr std::uint8_t kHslaPldMiddle = 2;
inline constexpr std::uint8_t kHslaPldLast = 4;
// The guard word of every newer-interface load request.
inline constexpr std::uint32_t kHslaLoadGuard = 0x48564C44u;
// Parts of the status request.
inline constexpr int kHslaStatusState = 1;
inline constexpr int kHslaStatusCounters = 2;
inline constexpr int kHslaStatusTrigger = 4;
inline constexpr int kHslaStatusTimes = 8;
inline constexpr int kHslaStatusAll = 15;

inline constexpr std::size_t kHslaHeader = 144;
inline constexpr std::size_t kHslaRawRecord = 38;      // a raw record of the classic interface
inline constexpr std::size_t kHslaRawRecordNewer = 20;
inline constexpr int kHslaBlockRecords = 256;          // classic read block
inline constexpr int kHslaPageRecords = 512;           // newer interface page

// Setup modes (the mode of message 50).
inline constexpr int kHslaSetupOff = 0;
inline constexpr int kHslaSetupArm = 1;
inline constexpr int kHslaSetupTrigger = 2;
inline constexpr int kHslaSetupBreak = 3;
inline constexpr int kHslaSetupPrepare = 4;
inline constexpr int kHslaSetupArmPll = 5;
inline constexpr int kHslaSetupSampleTest = 6;
inline constexpr int kHslaSetupTriggerOnGo = 16;

// ---- Setup block ---------------------------------------------------------------------------------
inline constexpr std::size_t kHslaSetupBlock = 257;
using HslaSetupBlock = std::array<std::uint8_t, kHslaSetupBlock>;
HslaSetupBlock HSLA_BuildSetupBlock();
// TPREDELAY (pre true) or TDELAY in units of ten sample periods.
std::int32_t HSLA_DelayUnits(bool pre);

// ---- Status reply --------------------------------------------------------------------------------
inline constexpr std::size_t kHslaStatusBytes = 80;
struct HslaStatus {
  int state = 0;                       // 0 stopped, 1 armed, 3 triggered, 2 break
  bool full = false;
  std::uint32_t recordCounter = 0;     // records written since arming
  std::uint8_t activity = 0;
  std::uint64_t triggerTicks = 0;      // trigger tick counter x 128 (4 ns ticks)
  std::uint16_t analogPresent = 0;
  std::int32_t tcount = -1;            // -1 none (0xFFFFFF)
  std::int32_t tpredelay = -1;         // tens of samples, negative none
  std::int32_t tdelay = -1;
  std::int64_t triggerTime = 0;        // time units; newer interface: record offset of the trigger
  std::array<std::uint64_t, 3> timeCounters{};
  std::uint8_t counterState = 0;
};
// Decodes a status payload (newer: the newer interface's layout); false
// when it is shorter than the parts asked for.
bool HSLA_DecodeStatus(const std::uint8_t* payload, std::size_t length, int what, bool newer, HslaStatus& out);
const HslaStatus& HSLA_LastStatus();

// ---- Requests ------------------------------------------------------------------------------------
// Fills the request header of code/sub-code/mode in the encoding of the
// interface generation.
void HSLA_SetRequest(EmuMessage& message, std::uint8_t code, std::uint8_t sub, std::uint8_t mode);
// Sends a request (length: header plus payload; timeout the third
// argument of the newer interface's execution); the status byte, or 0
// when the link is not usable.
int HSLA_Send(EmuMessage& message, std::uint32_t length, std::uint32_t newerArgument = 32);
bool HSLA_LinkUsable();
int HSLA_SendControl(int code);
int HSLA_SendSetup(int mode);
int HSLA_ReportReply(int status);
int HSLA_ReportPllReply(int status);
// Status request; returns the module state 0-3.
int HSLA_PollState(std::int32_t* counts, std::int32_t* total, int* full, int what);
int HSLA_ReadModuleMemory(std::uint32_t address, std::uint8_t* destination, std::size_t length);
int HSLA_WriteModuleMemory(std::uint32_t address, const std::uint8_t* source, std::size_t length);
// The debug hardware's writes of the module's flash (box addresses above
// 0xFFFFFF): the module memory at the address, in requests of what one
// carries; 1, or the status of the request that failed.
int INT_WriteFlash(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
int HSLA_WriteTriggerRam(const std::uint8_t* image);
int HSLA_WriteCounters(const std::uint8_t* payload);
int HSLA_WriteDselBank(const std::uint8_t* bank, int kind);
int HSLA_WriteSelectorRanges(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                             const std::uint8_t* d);
int HSLA_WriteBmuxRam(const std::uint8_t* image);
// The address-selector tables of the debug-hardware layer go to the module
// as its selector ranges (request 42); registered as that layer's sender.
int INT_SendPreprocessorTables(const SelectorTables& tables);
int HSLA_ChannelKind(std::int32_t bit);

// ---- State machine -------------------------------------------------------------------------------
void HSLA_Reset(int selftest);
int HSLA_ApplyConfig();
void HSLA_Prepare();
void HSLA_Arm(int fromGo);
void HSLA_Off();
void HSLA_Disable();
void HSLA_Break();
void HSLA_Trigger();
void HSLA_CheckState();
// The same follow-up at once (a state query of a command or function).
void HSLA_QueryState();
int HSLA_IsArmed();
void HSLA_GetModes(int* sampleMode, int* abcMode, int* jklMode, int* abcClock, int* jklClock);
void HSLA_SetSize(std::int32_t records);
void HSLA_CloseFile();
void HSLA_SelectMethod(int active);
void HSLA_OnGo();
int HSLA_OffIfArmed(int value);
void HSLA_RearmStep();
void HSLA_ReadHold();
void HSLA_ReadRelease();
void HSLA_SnapShot();
// Fill level 0 to 200 of the trace memory, the trigger mark and the state
// (3 when nothing is shown).
void HSLA_FillLevel(int* level, int* triggerMark, int* state);
// The groups of the trace method's state window that the integrator shows.
std::uint32_t HSLA_GetStateWindowMask();

// ---- Clocks, PLD and FPGA ------------------------------------------------------------------------
inline constexpr std::size_t kHslaPllBits = 289;
inline constexpr std::size_t kHslaPllBitsNewer = 75;
// The 12-bit sample-delay code of a sample point (0..36).
std::uint16_t HSLA_SampleDelay(int samplePoint);
// The PLL bit image of a side (payload bytes 1..; index 0 unused).
std::vector<std::uint8_t> HSLA_BuildPllImage(int side);
int HSLA_ProgramPll(int side);
void HSLA_SelectPllClocks();
int HSLA_ReadLevels(TraceRecord* record);
// Decodes a levels reply: the clocks into the settings, the levels into
// the record when one is given; false when the reply is too short.
bool HSLA_DecodeLevels(const std::uint8_t* payload, std::size_t length, TraceRecord* record);
int HSLA_ReadLevelsIfStopped(TraceRecord* record);
int HSLA_LoadFpga();
// Finds configuration `number` in an open configuration file ("fcc.kvn"):
// 1 with its offset and length, 0 after the warning of a file that does not
// hold it.
int HSLA_FindConfiguration(BufferedFile* file, int number, std::uint32_t* offset, std::uint32_t* length);
// The line of the software version list: the version text of the
// configuration file's header words (0x40-0x4F) that the last FPGA load
// read, with the module's name; empty before one.
std::string HSLA_VersionLine();
int HSLA_LoadPld(const std::uint8_t* data, std::size_t length, int target);
int HSLA_LoadPldGzip(const std::uint8_t* data, std::size_t length, int target);
int HSLA_StreamFile(std::uint32_t offset, std::uint32_t total, std::uint32_t length, const std::uint8_t* data);
int HSLA_LoadPldFile(const char* path, int target);
int HSLA_SelfTest(int full);
// The debug hardware's access to the trace RAM (its analyzer-memory
// accesses).  A read gives the bytes of the records from the byte address
// on (records of 38 bytes, 20 on the newer interface); with the top address
// bit on the classic interface they are decoded from the tag and data
// streams into the same layout.  A write sends the bytes to the record
// address (request 11) and switches the module to test mode first.  1, or the status of a failed request (a read
// then leaves the rest of the buffer zero).
int HSLA_AccessTraceMemory(int write, std::uint32_t address, std::uint32_t length, std::uint8_t* buffer);
// The first mismatch of the last self test: its byte position (record x 38
// + byte, -1 none) and the read and expected bytes (read << 8 | expected).
std::int32_t HSLA_RamTestErrorPosition();
std::uint16_t HSLA_RamTestErrorBytes();

// ---- Trace objects -------------------------------------------------------------------------------
TraceSource& HSLA_Source();
TraceObject& HSLA_FileObject();
TraceObject& HSLA_LoadObject();
// The program flow over the source's bus cycles (the current object in
// FlowTrace mode).
TraceObject& HSLA_FlowObject();
// The LOAD object while a loaded file is shown, else the flow object or
// the source.
TraceObject* HSLA_CurrentObject();
// The channel-map block shared with the trace core: the source's map, the
// loaded file's and a third of the same shape.
std::array<HslaChannelMap, 3>& HSLA_ChannelMaps();

// The upload, record and file side of the back-end.  Its registration
// fills these; the live side calls them where the recording needs them
// (a null entry does nothing: no records are readable).
struct HslaUploadSide {
  TraceStateFn upload = nullptr;           // state callback of the source
  TraceReadFn readRecord = nullptr;        // read callback of the source
  TraceReadFn readFileRecord = nullptr;    // read callback of the FILE and LOAD objects
  TraceStateFn fileState = nullptr;        // state callback of the FILE and LOAD objects
  void (*allocBuffers)() = nullptr;        // record buffers from the depth (after a reset)
  void (*resetUpload)() = nullptr;         // forgets the decoded blocks and pages
  void (*closeFile)(TraceObject* object) = nullptr;  // closes an object's file
  void (*diagnostics)(int code) = nullptr; // the diagnostic callback
};
void HSLA_SetUploadSide(const HslaUploadSide& side);
const HslaUploadSide& HSLA_UploadSide();

// The module function table handed to the timing-analyser compiler.
const HvExternalFunctionTable& HSLA_CompilerTable();
// The script functions "INTEGRATOR"/"HALVERMOORSTEAD" (a module is present)
// and "I.STATE" (the state byte after a state query).
void HSLA_FnPresent(void* result, const void* const* arguments);
void HSLA_FnState(void* result, const void* const* arguments);

// Registration of the back-end's hooks (trace method, run control, the
// analyzer reset; once at start-up).
void HSLA_RegisterBackend();
