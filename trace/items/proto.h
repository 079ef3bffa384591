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

struct ProtoAnalysisState;

// ---- Functions that a decoder registers -----------------------------------------------
// Level decoder: fills its level's record buffer (capacity in records) from
// the records or samples of the level below; returns the number of records
// written, -1 when the buffer was too small, another negative value on failure.
using ProtoDecoderFn = std::int32_t (*)(ProtoAnalysisState* state, void* buffer, std::int32_t capacity,
                                        const void* below, std::int32_t belowCount, void* context);
// Writes one record's line of the protocol list.
using ProtoFormatterFn = void (*)(ProtoAnalysisState* state, const void* record, void* context);
// The name of one record (STATISTIC).
using ProtoNameFn = const char* (*)(ProtoAnalysisState* state, const void* record, void* context);
// Fills up to three values of one record (DRAW); returns the bit mask of the
// values filled.
using ProtoValueFn = std::uint32_t (*)(ProtoAnalysisState* state, const void* record, void* context,
                                       std::uint32_t values[3]);
// Nonzero when the record matches (FIND).
using ProtoMatchFn = std::int32_t (*)(ProtoAnalysisState* state, const void* record, void* context);
// Writes one record's line to the export file (EXPORT).
using ProtoExportFn = void (*)(ProtoAnalysisState* state, const void* record, void* context);

// ---- The service table ---------------------------------------------------------------------
// Slots 1, 2 and 4 to 9 are the engine's services; slot 6 is the sample
// accessor that the caller of the load hands over.
struct ProtoServiceTable {
  void* zero;                                                                     // 0
  void* (*allocate)(ProtoAnalysisState* state, std::uint32_t length);             // 1
  void (*release)(ProtoAnalysisState* state, void* block);                        // 2
  void (*setDefaultLevel)(ProtoAnalysisState* state, std::int32_t level);         // 3
  std::int32_t (*readArgument)(ProtoAnalysisState* state, void* result, const char* text,
                               std::uint32_t kind);                               // 4
  std::int32_t (*breakCheck)(ProtoAnalysisState* state);                          // 5
  std::int32_t (*sample)(ProtoAnalysisState* state, std::int64_t number, std::uint64_t* time,
                         std::uint32_t* channels);                                // 6
  void (*print)(ProtoAnalysisState* state, const char* text);                     // 7
  void (*printFormatted)(ProtoAnalysisState* state, const char* format, ...);     // 8
  void (*output)(ProtoAnalysisState* state, std::int32_t code);                   // 9
  void (*setLevelDecoder)(ProtoAnalysisState* state, ProtoDecoderFn fn, void* context,
                          std::uint32_t recordSize, std::int32_t level);          // 10
  void (*setLevelFormatter)(ProtoAnalysisState* state, ProtoFormatterFn fn, void* context,
                            std::int32_t level);                                  // 11
  void (*setNameFunction)(ProtoAnalysisState* state, ProtoNameFn fn, void* context,
                          std::int32_t level);                                    // 12
  void (*setValueFunction)(ProtoAnalysisState* state, ProtoValueFn fn, void* context, std::int32_t level,
                           std::int32_t count, std::int32_t isSigned, std::uint32_t maximum);  // 13
  void (*setMatchFunction)(ProtoAnalysisState* state, ProtoMatchFn fn, void* context,
                           std::int32_t level);                                   // 14
  void (*setExportFunction)(ProtoAnalysisState* state, ProtoExportFn fn, void* context,
                            std::int32_t level);                                  // 15
};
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

// The protocol-analysis state block.  The engine that runs the decoders
// keeps its own fields beside the registrations.
struct ProtoAnalysisState {
  ProtoServiceTable services;

  // Per-level tables, indexed by level 1 to 15.
  std::array<std::uint32_t, kProtoLevels> recordSize;
  std::array<ProtoDecoderFn, kProtoLevels> decoder;
  std::array<void*, kProtoLevels> decoderContext;
  std::array<ProtoFormatterFn, kProtoLevels> formatter;
  std::array<void*, kProtoLevels> formatterContext;

  std::int32_t displayedLevel;  // the level the protocol list shows
  ProtoRegistration<ProtoNameFn> name;
  ProtoValueRegistration value;
  ProtoRegistration<ProtoMatchFn> match;
  ProtoRegistration<ProtoExportFn> exporter;

  // The records of each level as the engine holds them: the buffer (records
  // of recordSize bytes back to back) and the number of records in it.
  // Per-record functions that look at neighbour records stay inside it.
  std::array<const void*, kProtoLevels> levelRecords;
  std::array<std::int32_t, kProtoLevels> levelCount;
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
