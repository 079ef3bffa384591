// Name and class tables and per-record functions of the built-in JTAG, USB
// and I2C protocol decoders.
#include <cstring>

#include "trace/items/proto.h"

namespace {

// ---- JTAG ----------------------------------------------------------------------------------
constexpr std::array<const char*, kTapStates> kTapStateNames = {
    "Exit2-DR",      "Exit1-DR",  "Shift-DR",   "Pause-DR",         // 0-3
    "Select-IR-Scan", "Update-DR", "Capture-DR", "Select-DR-Scan",  // 4-7
    "Exit2-IR",      "Exit1-IR",  "Shift-IR",   "Pause-IR",         // 8-11
    "Run-Test/Idle", "Update-IR", "Capture-IR", "Test-Logic-Reset", // 12-15
};

// The TAP controller's state diagram: the next state by state code, for TMS
// low and TMS high.
using enum TapStateCode;
// The row number is the state code, so rows must stay in the order of the name table. From
// Shift-DR, five clocks with TMS high pass Exit1-DR, Update-DR, Select-DR-Scan and Select-IR-Scan
// and end in Test-Logic-Reset.
constexpr std::array<std::array<TapStateCode, 2>, kTapStates> kTapNext = {{
    {ShiftDr, UpdateDr},         // Exit2-DR
    {PauseDr, UpdateDr},         // Exit1-DR
    {ShiftDr, Exit1Dr},          // Shift-DR
    {PauseDr, Exit2Dr},          // Pause-DR
    {CaptureIr, TestLogicReset}, // Select-IR-Scan
    {RunTestIdle, SelectDrScan}, // Update-DR
    {ShiftDr, Exit1Dr},          // Capture-DR
    {CaptureDr, SelectIrScan},   // Select-DR-Scan
    {ShiftIr, UpdateIr},         // Exit2-IR
    {PauseIr, UpdateIr},         // Exit1-IR
    {ShiftIr, Exit1Ir},          // Shift-IR
    {PauseIr, Exit2Ir},          // Pause-IR
    {RunTestIdle, SelectDrScan}, // Run-Test/Idle
    {RunTestIdle, SelectDrScan}, // Update-IR
    {ShiftIr, Exit1Ir},          // Capture-IR
    {RunTestIdle, TestLogicReset},  // Test-Logic-Reset
}};

const std::uint8_t* Bytes(const void* record) { return static_cast<const std::uint8_t*>(record); }

// Configuration word i of a built-in decoder's block; null context: none.
bool ConfigWord(const void* context, std::size_t i, std::int32_t* word) {
  // When this returns false the caller's word is untouched. The block's length is not known here,
  // so the caller must pass an index that lies inside it; word 1 starts at byte 4. Copying the
  // bytes avoids any alignment demand on the block.
  if (!context) return false;
  std::memcpy(word, static_cast<const std::uint8_t*>(context) + i * sizeof(std::int32_t), sizeof *word);
  return true;
}

// ---- USB -----------------------------------------------------------------------------------
struct UsbPid {
  std::uint8_t pid;
  const char* name;
  UsbPacketClass cls;
};
constexpr std::array<UsbPid, 10> kUsbPids = {{
    {0xA5, "sof", UsbPacketClass::Sof},
    {0x2D, "#setup", UsbPacketClass::Setup},
    {0x3C, "#pre", UsbPacketClass::Pre},
    {0x69, "#in", UsbPacketClass::In},
    {0xE1, "#out", UsbPacketClass::Out},
    {0xD2, "#ack", UsbPacketClass::Ack},
    {0x5A, "#nak", UsbPacketClass::Nak},
    {0x1E, "#stall", UsbPacketClass::Stall},
    {0x4B, "#data1", UsbPacketClass::Data1},
    {0xC3, "#data0", UsbPacketClass::Data0},
}};
constexpr const char* kUsbOtherName = "#other";

// The whole byte must match: 0xA5 is found, 0xA4 is not. The result points into the constant table
// and stays valid.
const UsbPid* FindPid(std::uint8_t pid) {
  for (const UsbPid& p : kUsbPids)
    if (p.pid == pid) return &p;
  return nullptr;
}

// The line event of a record by its flags and index, in the order of the
// tests: bus reset, gap, end of packet, other flags, SYNC.  None for a
// packet byte.
UsbPacketClass UsbLineEvent(const std::uint8_t* r) {
  const std::uint8_t flags = r[kUsbFlagsOffset];
  if (flags & kUsbFlagBusReset) return UsbPacketClass::BusReset;
  if (flags & kUsbFlagGap) return UsbPacketClass::Gap;
  if (flags & kUsbFlagEndOfPacket) return UsbPacketClass::EndOfPacket;
  // Any flag bit without a test of its own above ends up here.
  if (flags) return UsbPacketClass::Errors;
  // Index 0 is tested last, so a result of None also guarantees an index of at least 1, which
  // UsbPidRecord relies on.
  if (r[kUsbIndexOffset] == 0) return UsbPacketClass::Sync;
  return UsbPacketClass::None;
}

// Null tells PROTO_UsbPacketName that the record is a packet byte and needs its PID looked up.
const char* UsbLineEventName(UsbPacketClass c) {
  switch (c) {
    case UsbPacketClass::BusReset: return "busreset";
    case UsbPacketClass::Gap: return "gap";
    case UsbPacketClass::EndOfPacket: return "eop";
    case UsbPacketClass::Errors: return "errors";
    case UsbPacketClass::Sync: return "sync";
    default: return nullptr;
  }
}

// The PID record of the packet that a record of byte index >= 1 belongs to:
// the record index - 1 records before it.  Null when that record does not
// lie in the level-1 records of the state (a PID byte itself is always found).
const std::uint8_t* UsbPidRecord(const ProtoAnalysisState* state, const std::uint8_t* r) {
  // The PID byte has index 1, so a record of index 4 lies 3 records after it. Index 0 would wrap
  // around to a huge distance and must be sorted out by the caller.
  const std::size_t back = static_cast<std::size_t>(r[kUsbIndexOffset]) - 1;
  if (back == 0) return r;
  if (!state || !state->levelRecords[1] || state->levelCount[1] <= 0) return nullptr;
  // The record may lie outside the level-1 array, and ordering pointers into different arrays has
  // no specified result, so the addresses are compared as integers.
  const auto base = reinterpret_cast<std::uintptr_t>(state->levelRecords[1]);
  const auto at = reinterpret_cast<std::uintptr_t>(r);
  const std::uintptr_t end = base + static_cast<std::uintptr_t>(state->levelCount[1]) * kUsbRecordSize;
  if (at < base || at >= end || (at - base) % kUsbRecordSize != 0) return nullptr;
  // The packet started before the first record held: at array position 2 with byte index 5, the
  // PID would be 4 records back.
  if ((at - base) / kUsbRecordSize < back) return nullptr;
  return r - back * kUsbRecordSize;
}

}  // namespace

// ---- JTAG ----------------------------------------------------------------------------------
const char* PROTO_TapStateName(int code) { return kTapStateNames[static_cast<std::size_t>(code) & 0x0F]; }

// The unsigned comparison also catches negative codes; a code outside the table comes back
// unchanged. TMS counts as high for any nonzero value.
int PROTO_JtagNextState(int code, int tms) {
  if (static_cast<unsigned>(code) >= static_cast<unsigned>(kTapStates)) return code;
  return static_cast<int>(kTapNext[static_cast<std::size_t>(code)][tms != 0 ? 1 : 0]);
}

const char* PROTO_JtagStateName(ProtoAnalysisState*, const void* record, void*) {
  return PROTO_TapStateName(Bytes(record)[kJtagStateOffset]);
}

// Only the record's state is cut to 4 bits. The wanted code, word 1 of the configuration, is
// compared in full, so a value above 15 never matches.
std::int32_t PROTO_JtagMatchState(ProtoAnalysisState*, const void* record, void* context) {
  std::int32_t find = 0;
  if (!ConfigWord(context, 1, &find)) return 0;
  return (Bytes(record)[kJtagStateOffset] & 0x0F) == find ? 1 : 0;
}

// ---- USB -----------------------------------------------------------------------------------
const std::array<const char*, kUsbPacketClasses> kUsbPacketClassKeywords = {
    "BUSRESET", "GAP",   "SYNC", "EOP",  "ERRORS", "SOF",    "#SETUP", "#PRE",
    "#IN",      "#OUT",  "#ACK", "#NAK", "#STALL", "#DATA1", "#DATA0", "#OTHER",
};

const char* PROTO_UsbPidName(std::uint8_t pid) {
  const UsbPid* p = FindPid(pid);
  return p ? p->name : kUsbOtherName;
}

UsbPacketClass PROTO_UsbPidClass(std::uint8_t pid) {
  const UsbPid* p = FindPid(pid);
  return p ? p->cls : UsbPacketClass::Other;
}

// Packet bytes after the PID give None, so a search by class hits a packet at its PID record and
// not again at each data byte.
UsbPacketClass PROTO_UsbRecordClass(const std::uint8_t* record) {
  const UsbPacketClass event = UsbLineEvent(record);
  if (event != UsbPacketClass::None) return event;
  if (record[kUsbIndexOffset] == 1) return PROTO_UsbPidClass(record[kUsbValueOffset]);
  return UsbPacketClass::None;
}

// In contrast to the class, the name is given for every byte of a packet, by going back to its
// PID. If the PID record cannot be reached, the name is the one for other packets.
const char* PROTO_UsbPacketName(ProtoAnalysisState* state, const void* record, void*) {
  const std::uint8_t* r = Bytes(record);
  if (const char* event = UsbLineEventName(UsbLineEvent(r))) return event;
  const std::uint8_t* pid = UsbPidRecord(state, r);
  return pid ? PROTO_UsbPidName(pid[kUsbValueOffset]) : kUsbOtherName;
}

std::int32_t PROTO_UsbMatchPacket(ProtoAnalysisState*, const void* record, void* context) {
  std::int32_t find = 0;
  if (!ConfigWord(context, 0, &find)) return 0;
  const UsbPacketClass c = PROTO_UsbRecordClass(Bytes(record));
  // None is excluded first, so a configured value equal to its code finds nothing.
  return c != UsbPacketClass::None && static_cast<std::int32_t>(c) == find ? 1 : 0;
}

// Configuration words 1 to 3 hold the byte indexes to pick out. With 2, 5 and 7, a record of index
// 5 stores its value in values[1] and returns 2, the bit of that slot. The other entries are not
// written, so the caller must go by the returned bits. A null array still yields the bit.
std::uint32_t PROTO_UsbByteValues(ProtoAnalysisState*, const void* record, void* context,
                                  std::uint32_t values[3]) {
  const std::uint8_t* r = Bytes(record);
  if (r[kUsbFlagsOffset] != 0) return 0;
  for (std::size_t slot = 0; slot < 3; ++slot) {
    std::int32_t position = 0;
    if (!ConfigWord(context, slot + 1, &position)) return 0;
    // The first slot with the position wins; a later slot set to the same position gets no value.
    if (position == r[kUsbIndexOffset]) {
      if (values) values[slot] = r[kUsbValueOffset];
      return 1U << slot;
    }
  }
  return 0;
}

// ---- I2C -----------------------------------------------------------------------------------
std::int32_t PROTO_I2cMatchByte(ProtoAnalysisState*, const void* record, void* context) {
  std::int32_t search = 0;
  if (!ConfigWord(context, 0, &search)) return 0;
  const std::uint8_t* r = Bytes(record);
  const std::uint8_t kind = r[kI2cKindOffset];
  // Only data bytes, acknowledged or not, can match; records of other kinds are turned away before
  // their value is read.
  if (kind != kI2cDataAck && kind != kI2cDataNoAck) return 0;
  std::uint32_t value = 0;
  std::memcpy(&value, r + kI2cValueOffset, sizeof value);
  // Both sides are cut to 8 bits, so searching for 0x1A0 finds the same bytes as 0xA0.
  return (value & 0xFF) == (static_cast<std::uint32_t>(search) & 0xFF) ? 1 : 0;
}
