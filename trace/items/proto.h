// Protocol decoders: the protocol-analysis state with its service table,
// the registration services through which a decoder describes its levels and
// per-record functions, and the name and class tables of the built-in JTAG,
// USB and I2C decoders.
//
// Protocol analysis decodes the sampled channels of a trace in up to 15
// levels: level 1 from the samples, every further level from the records of
// the level below.  A decoder, built in or a plug-in library exporting
// "PROTO_Interface", receives a pointer to the one ProtoAnalysisState and
// calls the services of its ProtoServiceTable while it is set up.
//
// The service table is the binary interface to plug-in libraries: its
// sixteen slots keep their positions (one pointer each), and every service
// takes the state as its first argument.  The state begins with the table,
// so a pointer to the state is a pointer to the table.
//
// Everything here runs in the program's single thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// The plug-in's view: the service table, the function types, the argument
// forms, output codes and modes.
#include "sys/include/protoapi.h"

inline constexpr std::size_t kProtoServiceSlots = 16;

// Levels 1 to 15; the per-level tables have 16 entries, entry 0 unused.
inline constexpr int kProtoLevels = 16;

// A single registration: function, its context and the level as given.
template <typename Fn>
struct ProtoRegistration {
  Fn fn = nullptr;
  void* context = nullptr;
  std::int32_t level = 0;
};

struct ProtoValueRegistration {
  ProtoValueFn fn = nullptr;
  void* context = nullptr;
  std::int32_t level = 0;
  std::int32_t count = 0;
  std::int32_t isSigned = 0;
  std::uint32_t maximum = 0;
};

// One entry of the event index: an event and the trace record it belongs
// to (the first record whose time is not earlier than the event's).
struct ProtocolIndexEntry {
  std::int64_t time = 0;
  std::int32_t record = 0;
  std::int32_t event = 0;  // number within its stage
  std::uint8_t stage = 0;
};

// The decoder library of a state: closed with the state, moved with it.
class ProtoLibrary {
 public:
  ProtoLibrary() = default;
  explicit ProtoLibrary(void* handle) : handle_(handle) {}
  ProtoLibrary(ProtoLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  ProtoLibrary& operator=(ProtoLibrary&& other) noexcept;
  ProtoLibrary(const ProtoLibrary&) = delete;
  ProtoLibrary& operator=(const ProtoLibrary&) = delete;
  ~ProtoLibrary() { Close(); }
  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Closes the library: the loader's result, 0 when none was open.
  int Close();

 private:
  void* handle_ = nullptr;
};

// The memory of a stage buffer: zeroed bytes from the C allocator, whose
// fresh pages are zero without being written (a large buffer costs only
// the pages that its stage writes).  Moved, not copied.
class ProtoStageBlock {
 public:
  ProtoStageBlock() = default;
  ProtoStageBlock(const ProtoStageBlock&) = delete;
  ProtoStageBlock& operator=(const ProtoStageBlock&) = delete;
  ProtoStageBlock(ProtoStageBlock&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  ProtoStageBlock& operator=(ProtoStageBlock&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }
  ~ProtoStageBlock() { std::free(data_); }

  // n zeroed bytes in place of what it held; false (and empty) when memory
  // is exhausted.
  bool Allocate(std::size_t n) {
    std::free(data_);
    data_ = n ? static_cast<std::uint8_t*>(std::calloc(n, 1)) : nullptr;
    size_ = data_ ? n : 0;
    return n == 0 || data_ != nullptr;
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::uint8_t* begin() { return data_; }
  std::uint8_t* end() { return data_ + size_; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }

 private:
  // Owned: from std::calloc, given back with std::free.
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

inline constexpr std::size_t kProtoMaxChannels = PROTO_MAX_CHANNELS;
// Guard zone before and after the events of a stage buffer, and its fill.
inline constexpr std::size_t kProtoGuardBytes = 1024;
inline constexpr std::uint8_t kProtoGuardFill = 0x55;

struct TraceObject;

// A reader of a block of samples, beside the one-sample reader of the
// service table (the host's own, not part of the plug-in's interface):
// fills times[k] and, at levels[k * stride], what the one-sample reader
// fills for sample first + k (the channel levels, or the raw sample bytes;
// a byte each; stride is at least the values it fills); the number of
// samples read, fewer than count where the data end.
using ProtoSampleBlockFn = std::int32_t (*)(ProtoAnalysisState* state, std::int64_t first, std::int32_t count,
                                            std::int64_t* times, std::uint8_t* levels, std::int32_t stride);

// The protocol-analysis state block (the protocol set-up).  The load area
// (PROTO_State) is filled by the load; every user (a protocol list, chart or
// find, the bus-cycle decoding) moves it into its own state and owns what it
// holds from then on.  States move, they are not copied.
struct ProtoAnalysisState {
  ProtoServiceTable services;

  // Per-stage tables, indexed by stage 1 to 15: event size, stage function
  // and parameter, display function and parameter.
  std::array<std::uint32_t, kProtoLevels> recordSize;
  std::array<ProtoDecoderFn, kProtoLevels> decoder;
  std::array<void*, kProtoLevels> decoderContext;
  std::array<ProtoFormatterFn, kProtoLevels> formatter;
  std::array<void*, kProtoLevels> formatterContext;

  std::int32_t displayedLevel;  // the stage the protocol list shows; 0 every record
  ProtoRegistration<ProtoNameFn> name;         // list text
  ProtoValueRegistration value;                // chart
  ProtoRegistration<ProtoMatchFn> match;       // search
  ProtoRegistration<ProtoExportFn> exporter;   // export

  // The events of each stage as the engine holds them: the first event of
  // the stage buffer (events of recordSize bytes back to back) and the
  // number of events in it.  Per-event functions that look at neighbour
  // events stay inside it.
  std::array<const void*, kProtoLevels> levelRecords;
  std::array<std::int32_t, kProtoLevels> levelCount;

  // ---- The decoder and the engine ----
  ProtoLibrary library;  // null for a built-in decoder
  std::int32_t stageCount;  // stages run by the last decode
  // Events that each stage buffer holds, and the buffer: a guard zone, the
  // events, a guard zone.
  std::array<std::int32_t, kProtoLevels> capacity;
  std::array<ProtoStageBlock, kProtoLevels> stageBlock;
  // The event index, ordered by record; within a record the highest stage
  // first.  indexCapacity entries (and a few spare) allocated, indexCount
  // in use.
  std::vector<ProtocolIndexEntry> index;
  std::int32_t indexCount;
  std::int32_t indexCapacity;
  // The blocks allocated through the service table (freed by the unload
  // and by the next load of the load area).
  std::vector<std::vector<std::uint8_t>> blocks;
  // Channels bound by the decoder's channel arguments: descriptors made by
  // the caller's channel parser (null for a channel argument left out).
  std::int32_t channelCount;
  std::array<const void*, kProtoMaxChannels> channel;
  // What the last decode read.
  TraceObject* traceObject;
  std::uint32_t dataKey;     // data-change key of the trace object (never 0 for data)
  std::int64_t sampleSpan;   // lastRecord - firstRecord + 17
  std::int32_t firstRecord;
  std::int32_t lastRecord;
  ProtoSampleFn sampleReader;
  ProtoChannelParserFn channelParser;
  // The caller's block reader of the same samples, or null: the engine then
  // reads the samples one by one.
  ProtoSampleBlockFn sampleBlockReader;
};

// The one state block.
ProtoAnalysisState& PROTO_State();

// Clears the whole state, sets the displayed level to 1 and installs the
// registration services in slots 3 and 10 to 15.  The engine's load fills
// the other slots after it.
void PROTO_InitState(ProtoAnalysisState& state);

// ---- Registration services (slots 3, 10 to 15) --------------------------------------------
// The per-level services use the low 4 bits of the level, 1 when they are 0;
// the single registrations keep the level as given.  A second call replaces
// the earlier registration.
void PROTO_SetLevelDecoder(ProtoAnalysisState* state, ProtoDecoderFn fn, void* context, std::uint32_t recordSize,
                           std::int32_t level);
void PROTO_SetLevelFormatter(ProtoAnalysisState* state, ProtoFormatterFn fn, void* context, std::int32_t level);
void PROTO_SetNameFunction(ProtoAnalysisState* state, ProtoNameFn fn, void* context, std::int32_t level);
void PROTO_SetValueFunction(ProtoAnalysisState* state, ProtoValueFn fn, void* context, std::int32_t level,
                            std::int32_t count, std::int32_t isSigned, std::uint32_t maximum);
void PROTO_SetMatchFunction(ProtoAnalysisState* state, ProtoMatchFn fn, void* context, std::int32_t level);
void PROTO_SetExportFunction(ProtoAnalysisState* state, ProtoExportFn fn, void* context, std::int32_t level);
// Stores a level of 0 or more as the displayed level; a negative one
// changes nothing.
void PROTO_SetDefaultLevel(ProtoAnalysisState* state, std::int32_t level);
// The More (less false) and Less buttons of a protocol list: More shows the
// next decoded level, up to the highest level that has a decoder; Less the
// level below, down to 0.
void PROTO_MoreLess(ProtoAnalysisState* state, bool less);

// The value count, signedness flag and maximum of the value registration;
// null out-arguments are skipped.
void PROTO_GetValueRange(const ProtoAnalysisState* state, std::int32_t* count, std::int32_t* isSigned,
                         std::uint32_t* maximum);

// The handler of the rows of the keyword tables that the argument reader
// builds from a keyword list: the reader uses only the index of the row.
int PROTO_KeywordNoAction(std::uintptr_t value);

// ---- JTAG ----------------------------------------------------------------------------------
// The 4-bit TAP state codes of the JTAG records.
enum class TapStateCode : std::uint8_t {
  Exit2Dr = 0,
  Exit1Dr = 1,
  ShiftDr = 2,
  PauseDr = 3,
  SelectIrScan = 4,
  UpdateDr = 5,
  CaptureDr = 6,
  SelectDrScan = 7,
  Exit2Ir = 8,
  Exit1Ir = 9,
  ShiftIr = 10,
  PauseIr = 11,
  RunTestIdle = 12,
  UpdateIr = 13,
  CaptureIr = 14,
  TestLogicReset = 15,
};
inline constexpr int kTapStates = 16;

// JTAG level-1 record (16 bytes, one per rising TCK edge).
inline constexpr std::uint32_t kJtagRecordSize = 16;
inline constexpr std::size_t kJtagTmsOffset = 10;    // third signal byte: TMS level
inline constexpr std::size_t kJtagTrstOffset = 11;   // 1 while TRST is active
inline constexpr std::size_t kJtagStateOffset = 12;  // TapStateCode of the edge

// The name of a state code (low 4 bits).
const char* PROTO_TapStateName(int code);
// The state after a rising TCK edge in the given state with TMS low (0) or
// high (any other level); a code above 15 (or negative) comes back unchanged.
int PROTO_JtagNextState(int code, int tms);

// Configuration words of the built-in JTAG decoder: 0 the start state (-1:
// detect), 1 the FIND state.
const char* PROTO_JtagStateName(ProtoAnalysisState* state, const void* record, void* context);
std::int32_t PROTO_JtagMatchState(ProtoAnalysisState* state, const void* record, void* context);

// ---- USB -----------------------------------------------------------------------------------
// USB level-1 record (12 bytes, one per received byte or line event).
inline constexpr std::uint32_t kUsbRecordSize = 12;
inline constexpr std::size_t kUsbIndexOffset = 8;  // 0 SYNC, 1 PID, 2.. following bytes
inline constexpr std::size_t kUsbFlagsOffset = 9;
inline constexpr std::size_t kUsbValueOffset = 10;
inline constexpr std::uint8_t kUsbFlagBusReset = 0x20;
inline constexpr std::uint8_t kUsbFlagGap = 0x02;
inline constexpr std::uint8_t kUsbFlagEndOfPacket = 0x08;

// Classes of USB records for FIND, numbered as the keywords of the FIND list.
enum class UsbPacketClass : std::int8_t {
  None = -1,  // a byte after the PID: no class
  BusReset = 0,
  Gap = 1,
  Sync = 2,
  EndOfPacket = 3,
  Errors = 4,
  Sof = 5,
  Setup = 6,
  Pre = 7,
  In = 8,
  Out = 9,
  Ack = 10,
  Nak = 11,
  Stall = 12,
  Data1 = 13,
  Data0 = 14,
  Other = 15,
};
inline constexpr int kUsbPacketClasses = 16;
// The keywords of the FIND list, by class.
extern const std::array<const char*, kUsbPacketClasses> kUsbPacketClassKeywords;

// Name and class of a PID byte (check bits included); "#other" and class 15
// for a byte that is no packet identifier.
const char* PROTO_UsbPidName(std::uint8_t pid);
UsbPacketClass PROTO_UsbPidClass(std::uint8_t pid);
// The FIND class of one record.
UsbPacketClass PROTO_UsbRecordClass(const std::uint8_t* record);

// Configuration words of the built-in USB decoder: 0 the FIND class, 1 to 3
// the byte positions of DRAW (-1 when not given).
const char* PROTO_UsbPacketName(ProtoAnalysisState* state, const void* record, void* context);
std::int32_t PROTO_UsbMatchPacket(ProtoAnalysisState* state, const void* record, void* context);
std::uint32_t PROTO_UsbByteValues(ProtoAnalysisState* state, const void* record, void* context,
                                  std::uint32_t values[3]);

// ---- I2C -----------------------------------------------------------------------------------
// I2C level-2 record (20 bytes).
inline constexpr std::uint32_t kI2cRecordSize = 20;
inline constexpr std::size_t kI2cKindOffset = 8;
inline constexpr std::size_t kI2cValueOffset = 12;   // 32-bit byte value
inline constexpr std::size_t kI2cNumberOffset = 16;  // 32-bit byte number within the transfer
inline constexpr std::uint8_t kI2cStart = 2;
inline constexpr std::uint8_t kI2cStop = 3;
inline constexpr std::uint8_t kI2cDataAck = 13;
inline constexpr std::uint8_t kI2cDataNoAck = 15;

// Configuration word 0 of the built-in I2C decoder: the FIND search byte.
std::int32_t PROTO_I2cMatchByte(ProtoAnalysisState* state, const void* record, void* context);
