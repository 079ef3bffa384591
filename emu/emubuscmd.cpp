// The bus access and bus test commands of the DIAG table: bus addresses
// with their cycle prefix, BUSSET, BUSGET, BUSSAVE, BUSTEST and the
// recording commands BUSBEGIN, BUSREPEAT and BUSEND.
//
// The recording list, the entries' data, the shared read buffer and the
// message line have fixed sizes; a command that would need more of them is
// refused with "##cbf_valtoolarge" before it records or reads anything.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "core/zevfunc.h"
#include "emu/emubus.h"
#include "window/scr.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kBlock = 4096;
constexpr std::size_t kRecordEntries = 100;
constexpr std::size_t kRecordData = 40;
constexpr std::size_t kSharedData = 1024;
constexpr std::size_t kShownBytes = 28;
constexpr std::size_t kPatternBytes = 4349;  // 4096 bytes from any start below 253
constexpr std::uint32_t kPatternPeriod = 253;

enum class RecordKind : std::uint32_t { End = 0, Set = 1, Fill = 2, Get = 3 };

struct BusRecordEntry {
  RecordKind kind = RecordKind::End;
  BusAddress address;
  BusAddress end;
  std::uint32_t length = 0;
  std::uint32_t width = 1;
  std::array<std::uint8_t, kRecordData> data{};
};

struct CmdState {
  // The recording list: allocated by the first BUSBEGIN, freed by BUSEND.
  std::unique_ptr<std::array<BusRecordEntry, kRecordEntries>> list;
  std::size_t count = 0;
  std::array<std::uint8_t, kSharedData> data{};
  BusArgument argument;
};
CmdState g_cmd;
void CmdReset() { g_cmd = CmdState{}; }
KvnResetRegistration g_cmdReset(CmdReset);

struct CycleName {
  const char* name;
  BusCycle cycle;
};
constexpr CycleName kCycleNames[] = {
    {"FI", BusCycle::FI}, {"FM", BusCycle::FM}, {"FC", BusCycle::FC}, {"EE", BusCycle::EE}, {"PB", BusCycle::PB},
    {"FD", BusCycle::FD}, {"FR", BusCycle::FR}, {"FT", BusCycle::FT}, {"FB", BusCycle::FB}, {"PA", BusCycle::PA},
    {"TR", BusCycle::TR}, {"PS", BusCycle::PS}, {"PP", BusCycle::PP}};

bool Recording() { return g_cmd.list != nullptr; }

BusRecordEntry& AppendEntry(RecordKind kind, std::uint32_t length) {
  if (g_cmd.count >= kRecordEntries || length > kRecordData) CBF_Error("##cbf_valtoolarge");
  BusRecordEntry& e = (*g_cmd.list)[g_cmd.count++];
  e = BusRecordEntry{};
  e.kind = kind;
  e.length = length;
  return e;
}

// ---- Showing bytes ---------------------------------------------------------------------------------

// The prefix and the bytes as "12 34 " on the message line (and in its log).
void PrintBytes(const std::string& prefix, const std::uint8_t* bytes, std::size_t count) {
  std::string line = prefix;
  char hex[4];
  for (std::size_t i = 0; i < count && i < kShownBytes; ++i) {
    std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
    line += hex;
  }
  WIN_Info(line);
}

// ---- BUSTEST ------------------------------------------------------------------------------------------

struct TestState {
  int pattern = 0;  // 0 Toggle, 1 Prime, 2 RANDOM, 3 PRANDOM
  std::int64_t repeat = 1;
  int width = 1;
  bool readOnly = false;
  bool writeOnly = false;
  bool noBreak = false;
  bool failed = false;
  std::uint64_t generator = 0;
};
TestState g_test;

int SetPattern(std::uintptr_t v) {
  g_test.pattern = static_cast<int>(v);
  return 1;
}
int SetRepeat(std::uintptr_t) {
  const int type = CBF_ValueArg(" <repeat> ");
  g_test.repeat = type == static_cast<int>(kParEmpty) ? -1 : static_cast<std::int64_t>(CBF_ArgResult().value);
  return 1;
}
int SetReadOnly(std::uintptr_t) {
  g_test.readOnly = true;
  return 1;
}
int SetWriteOnly(std::uintptr_t) {
  g_test.writeOnly = true;
  return 1;
}
int SetNoBreak(std::uintptr_t) {
  g_test.noBreak = true;
  if (g_test.repeat == 1) g_test.repeat = -1;
  return 1;
}
int SetTestWidth(std::uintptr_t v) {
  g_test.width = static_cast<int>(v);
  return 1;
}

CommandEntry g_testOptions[] = {
    {kCmdOption, "T", "TOGGLE", "Toggle", 0, &SetPattern, nullptr},
    {kCmdOption, "P", "PRIME", "Prime", 1, &SetPattern, nullptr},
    {kCmdOption, "RANDOM", nullptr, "RANDOM", 2, &SetPattern, nullptr},
    {kCmdOption, "PRANDOM", nullptr, "PRANDOM", 3, &SetPattern, nullptr},
    {kCmdOption, "R", "REPEAT", "Repeat", 0, &SetRepeat, nullptr},
    {kCmdOption, "RO", "READONLY", "ReadOnly", 0, &SetReadOnly, nullptr},
    {kCmdOption, "WO", "WRITEONLY", "WriteOnly", 0, &SetWriteOnly, nullptr},
    {kCmdOption, "NB", "NOBREAK", "NoBreak", 0, &SetNoBreak, nullptr},
    {kCmdOption, "B", "BYTE", "Byte", 1, &SetTestWidth, nullptr},
    {kCmdOption, "W", "WORD", "Word", 2, &SetTestWidth, nullptr},
    {kCmdOption, "L", "LONG", "Long", 4, &SetTestWidth, nullptr},
    {kCmdOption, "Q", "QUAD", "Quad", 8, &SetTestWidth, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const std::array<std::uint8_t, kPatternBytes>& PatternBuffer() {
  static const std::array<std::uint8_t, kPatternBytes> buffer = [] {
    std::array<std::uint8_t, kPatternBytes> b{};
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i % kPatternPeriod);
    return b;
  }();
  return buffer;
}

// One block of test data: the pattern from the phase, or 1024 generator
// values (least significant byte first) for the random patterns.
void TestBlock(std::uint8_t* block, std::uint32_t& phase) {
  if (g_test.pattern < 2) {
    std::memcpy(block, PatternBuffer().data() + phase, kBlock);
    phase = (phase + kBlock % kPatternPeriod) % kPatternPeriod;
    return;
  }
  for (std::uint32_t i = 0; i < kBlock; i += 4) StoreU32LE(block + i, BUS_TestRandom(g_test.generator));
}

// The blocks of a pass: for every range from its start, blocks of at most
// 4096 bytes with their test data (the generator seeded anew, the pattern
// phase from the pass's start phase); block(address, data, length) false,
// or a break, ends the walk (false).
template <typename Block>
bool WalkTestBlocks(const std::vector<BusRange>& ranges, BusCycle cycle, std::uint64_t seed, std::uint32_t startPhase,
                    Block block) {
  std::array<std::uint8_t, kBlock> data;
  BUS_TestSeed(g_test.generator, seed);
  for (const BusRange& r : ranges) {
    std::uint32_t phase = startPhase;
    for (std::uint64_t at = r.first; at <= r.last; at += kBlock) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlock, r.last - at + 1));
      TestBlock(data.data(), phase);
      if (!block(BusAddress{static_cast<std::uint32_t>(at), cycle}, data.data(), n)) return false;
      if (WIN_CheckBreak()) {
        WIN_ErrInterrupted();
        return false;
      }
    }
  }
  return true;
}

// One pass over every range: false when the test ends (a failure reported,
// or a break).
bool TestPass(const std::vector<BusRange>& ranges, BusCycle cycle, std::uint64_t seed, std::uint32_t passNumber) {
  const std::uint32_t startPhase = passNumber % kPatternPeriod;
  const auto write = [](BusAddress at, const std::uint8_t* data, std::uint32_t n) {
    BUS_Write(at, data, n, g_test.width);
    return true;
  };
  if (!g_test.readOnly && !WalkTestBlocks(ranges, cycle, seed, startPhase, write)) return false;
  if (g_test.writeOnly) return true;
  std::array<std::uint8_t, kBlock> got;
  return WalkTestBlocks(ranges, cycle, seed, startPhase, [&](BusAddress at, const std::uint8_t* expected, std::uint32_t n) {
    got.fill(0);
    BUS_Read(at, got.data(), n, g_test.width);
    for (std::uint32_t i = 0; i < n && !g_test.noBreak; ++i) {
      if (got[i] == expected[i]) continue;
      g_test.failed = true;
      ZEV_FoundFlag() = 1;
      char text[40];
      std::snprintf(text, sizeof text, "fail %02x/%02x at ", expected[i], got[i]);
      WIN_Info(std::string(text) + BUS_AddressText(BusAddress{at.offset + i, cycle}));
      return false;
    }
    return true;
  });
}

}  // namespace

// ---- Generator, addresses and dispatch -----------------------------------------------------------

void BUS_TestSeed(std::uint64_t& state, std::uint64_t seed) { state = seed & 0xFFFFFFFFu; }

std::uint32_t BUS_TestRandom(std::uint64_t& state) {
  state = state * 0x5DEECE66Dull + 0xB0000ull;
  return static_cast<std::uint32_t>(state >> 32);
}

std::string BUS_AddressText(BusAddress address) {
  char text[24];
  std::snprintf(text, sizeof text, "%s0%08x", BUS_CyclePrefix(address.cycle), address.offset);
  return text;
}

int BUS_FormatAddress(char* text, std::size_t capacity, BusAddress address) {
  if (!text || capacity == 0) return 0;
  const int n = std::snprintf(text, capacity, "%s0x%x", BUS_CyclePrefix(address.cycle), address.offset);
  return std::min(n, static_cast<int>(capacity) - 1);
}

void BUS_PrintAddress(BusAddress address) { WIN_PutString(BUS_AddressText(address).c_str()); }

int BUS_Read(BusAddress address, std::uint8_t* buffer, std::uint32_t length, int width) {
  BusFamily family;
  int kind = 0;
  if (length == 0 || !BUS_FamilyOf(address.cycle, &family, &kind)) return 1;
  const BusAccessTable& t = EMU_BusAccess();
  switch (family) {
    case BusFamily::A: return t.readA ? t.readA(address.offset, kind, buffer, length, width) : 1;
    case BusFamily::EE: return t.readEE ? t.readEE(address.offset, buffer, length) : 1;
    case BusFamily::P: return t.readP ? t.readP(address.offset, kind, buffer, length, width) : 1;
    case BusFamily::T: return t.readT ? t.readT(address.offset, kind, buffer, length, width) : 1;
    case BusFamily::F: return t.readF ? t.readF(address.offset, kind, buffer, length, width) : 1;
    case BusFamily::Count: break;
  }
  return 1;
}

int BUS_Write(BusAddress address, const std::uint8_t* buffer, std::uint32_t length, int width) {
  BusFamily family;
  int kind = 0;
  if (length == 0 || !BUS_FamilyOf(address.cycle, &family, &kind)) return 1;
  const BusAccessTable& t = EMU_BusAccess();
  switch (family) {
    case BusFamily::A: return t.writeA ? t.writeA(address.offset, kind, buffer, length, width) : 1;
    case BusFamily::EE:
      // The box's EEPROM is written only while DIAG has enabled it.
      return t.writeEE && DIAG_EeWriteEnabled() ? t.writeEE(address.offset, buffer, length) : 1;
    case BusFamily::P: return t.writeP ? t.writeP(address.offset, kind, buffer, length, width) : 1;
    case BusFamily::T: return t.writeT ? t.writeT(address.offset, kind, buffer, length, width) : 1;
    case BusFamily::F: return t.writeF ? t.writeF(address.offset, kind, buffer, length, width) : 1;
    case BusFamily::Count: break;
  }
  return 1;
}

void BUS_Fill(BusAddress start, std::uint32_t endOffset, std::uint32_t dataLength, int width,
              const std::uint8_t* data) {
  if (dataLength == 0 || endOffset < start.offset) return;
  WIN_Service();
  std::array<std::uint8_t, kBlock> block;
  std::uint64_t remaining = static_cast<std::uint64_t>(endOffset) - start.offset + 1;
  const bool unit = dataLength == 1 || dataLength == 2 || dataLength == 4 || dataLength == 8;
  BusAddress at = start;
  while (remaining > 0) {
    auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, kBlock));
    if (dataLength < n) n -= n % dataLength;
    for (std::uint32_t i = 0; i < n; ++i) block[i] = data[i % dataLength];
    int w = width;
    if (!unit || (dataLength > 1 && (at.offset % dataLength != 0 || n % dataLength != 0))) w = 1;
    BUS_Write(at, block.data(), n, w);
    at.offset += n;
    remaining -= n;
    if (remaining > 0 && WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return;
    }
  }
}

// ---- Bus address arguments ---------------------------------------------------------------------------

BusArgKind BUS_ParseAddress(int flags) {
  BusArgument& a = g_cmd.argument;
  a = BusArgument{};
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  const std::size_t start = CBF_ParseCursor();
  std::size_t end = start;
  while (text[end] != '\0' && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
  if (text[end] == ':' && end > start) {
    const std::size_t length = end - start;
    bool known = false;
    if (length <= 4) {
      std::string prefix(text + start, length);
      for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (const CycleName& n : kCycleNames) {
        if (prefix == n.name) {
          a.cycle = n.cycle;
          known = true;
        }
      }
    }
    if (!known) CBF_ErrorAtArg("##wrong_cycle");
    CBF_SetParseCursor(end + 1);
  }
  std::uint32_t rangeFlags = 0x80 | 0x0C | kParEmpty | kParString;
  if (flags & kBusArgSingleRange) rangeFlags |= 0x2000;
  const std::uint32_t type = static_cast<std::uint32_t>(CBF_RangeArg(rangeFlags));
  const ParserResult& r = PAR_Result();
  switch (type) {
    case kParEmpty:
      a.kind = BusArgKind::Absent;
      break;
    case kParString:
      a.kind = BusArgKind::String;
      break;
    case kParRange: {
      a.kind = BusArgKind::Range;
      const int n = std::min(r.Count(), kParRangeMax);
      for (int k = 0; k + 1 < n; k += 2) {
        const std::uint64_t first = r.Elem(k) & 0xFFFFFFFFu;
        const std::uint64_t last = r.Elem(k + 1) & 0xFFFFFFFFu;
        if (last < first) CBF_ErrorAtArg("##cbf_serror");
        a.ranges.push_back(BusRange{first, last});
      }
      if (a.ranges.empty()) CBF_ErrorAtArg("##cbf_serror");
      break;
    }
    default:
      a.kind = BusArgKind::Single;
      a.address = BusAddress{static_cast<std::uint32_t>(r.I()), a.cycle};
      break;
  }
  if (a.kind == BusArgKind::Range) a.address = BusAddress{static_cast<std::uint32_t>(a.ranges[0].first), a.cycle};
  return a.kind;
}

const BusArgument& BUS_Argument() { return g_cmd.argument; }

// ---- Commands ----------------------------------------------------------------------------------------------

int BUS_CmdSet(std::uintptr_t) {
  const BusArgKind kind = BUS_ParseAddress(0);
  const BusArgument a = g_cmd.argument;
  const auto length = static_cast<std::uint32_t>(CBF_ParseValueList(0));
  std::vector<std::uint8_t> data(CBF_ValueListData(), CBF_ValueListData() + length);
  const int width = std::max(1, CBF_ValueListWidth());
  CBF_EndOfArgs();
  if (kind != BusArgKind::Single && kind != BusArgKind::Range) WIN_Error("#notimp");
  if (!CBF_Executing() || length == 0) return 1;
  if (kind == BusArgKind::Single) {
    if (Recording()) {
      BusRecordEntry& e = AppendEntry(RecordKind::Set, length);
      e.address = a.address;
      e.width = static_cast<std::uint32_t>(width);
      std::memcpy(e.data.data(), data.data(), length);
    } else {
      BUS_Write(a.address, data.data(), length, width);
    }
    return 1;
  }
  if (Recording() && (g_cmd.count + a.ranges.size() > kRecordEntries || length > kRecordData))
    CBF_Error("##cbf_valtoolarge");
  for (const BusRange& r : a.ranges) {
    const BusAddress from{static_cast<std::uint32_t>(r.first), a.cycle};
    if (Recording()) {
      BusRecordEntry& e = AppendEntry(RecordKind::Fill, length);
      e.address = from;
      e.end = BusAddress{static_cast<std::uint32_t>(r.last), a.cycle};
      e.width = static_cast<std::uint32_t>(width);
      std::memcpy(e.data.data(), data.data(), length);
    } else {
      BUS_Fill(from, static_cast<std::uint32_t>(r.last), length, width, data.data());
    }
  }
  return 1;
}

int BUS_CmdGet(std::uintptr_t) {
  const BusArgKind kind = BUS_ParseAddress(0);
  const BusArgument a = g_cmd.argument;
  CBF_EndOfArgs();
  if (kind != BusArgKind::Single && kind != BusArgKind::Range) WIN_Error("#notimp");
  if (!CBF_Executing()) return 1;
  if (kind == BusArgKind::Single) {
    if (Recording()) {
      BusRecordEntry& e = AppendEntry(RecordKind::Get, 1);
      e.address = a.address;
      return 1;
    }
    std::uint8_t byte = 0;
    BUS_Read(a.address, &byte, 1, 1);
    PrintBytes(BUS_AddressText(a.address) + ": ", &byte, 1);
    return 1;
  }
  // Every range must fit into what it is read into and shown on.
  const std::uint64_t room = Recording() ? kRecordData : kShownBytes;
  if (Recording() && g_cmd.count + a.ranges.size() > kRecordEntries) CBF_Error("##cbf_valtoolarge");
  for (const BusRange& r : a.ranges)
    if (r.last - r.first + 1 > room) CBF_Error("##cbf_valtoolarge");
  for (const BusRange& r : a.ranges) {
    const BusAddress from{static_cast<std::uint32_t>(r.first), a.cycle};
    const auto length = static_cast<std::uint32_t>(r.last - r.first + 1);
    if (Recording()) {
      BusRecordEntry& e = AppendEntry(RecordKind::Get, length);
      e.address = from;
      continue;
    }
    g_cmd.data.fill(0);
    BUS_Read(from, g_cmd.data.data(), length, 1);
    PrintBytes(BUS_AddressText(from) + ": ", g_cmd.data.data(), length);
  }
  return 1;
}

int BUS_CmdBegin(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  if (!g_cmd.list) g_cmd.list = std::make_unique<std::array<BusRecordEntry, kRecordEntries>>();
  g_cmd.count = 0;
  return 1;
}

int BUS_CmdEnd(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  g_cmd.list.reset();
  g_cmd.count = 0;
  return 1;
}

int BUS_CmdRepeat(std::uintptr_t) {
  const int type = CBF_ValueArg(" <count> ");
  const std::uint64_t count = type == static_cast<int>(kParEmpty) ? 1 : CBF_ArgResult().value;
  CBF_EndOfArgs();
  if (!g_cmd.list) WIN_Error("#bus_notdef");
  if (!CBF_Executing()) return 1;
  auto& list = *g_cmd.list;
  for (std::uint64_t pass = 0; pass < count; ++pass) {
    for (std::size_t i = 0; i < g_cmd.count; ++i) {
      BusRecordEntry& e = list[i];
      switch (e.kind) {
        case RecordKind::Set: BUS_Write(e.address, e.data.data(), e.length, static_cast<int>(e.width)); break;
        case RecordKind::Fill:
          BUS_Fill(e.address, e.end.offset, e.length, static_cast<int>(e.width), e.data.data());
          break;
        case RecordKind::Get: BUS_Read(e.address, e.data.data(), e.length, 1); break;
        case RecordKind::End: break;
      }
    }
    if (pass + 1 < count && WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      break;
    }
  }
  for (std::size_t i = 0; i < g_cmd.count; ++i) {
    const BusRecordEntry& e = list[i];
    switch (e.kind) {
      case RecordKind::Set: PrintBytes("SET: ", e.data.data(), e.length); break;
      case RecordKind::Fill: PrintBytes("FILL:", e.data.data(), 1); break;
      case RecordKind::Get: PrintBytes("GET: ", e.data.data(), e.length); break;
      case RecordKind::End: break;
    }
  }
  return 1;
}

int BUS_CmdSave(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileRequired);
  const BusArgKind kind = BUS_ParseAddress(kBusArgSingleRange);
  const BusArgument a = g_cmd.argument;
  CBF_EndOfArgs();
  if (kind != BusArgKind::Range) WIN_Error("#notimp");
  if (!CBF_Executing()) return 1;
  BufferedFile* f = FILE_Open(path, kFileWrite | kFileCreate | kFileStartEmpty);
  if (!f) WIN_Error(FILE_LastErrorKey());
  std::array<std::uint8_t, kBlock> block;
  const BusRange r = a.ranges[0];
  bool failed = false;
  for (std::uint64_t at = r.first; at <= r.last; at += kBlock) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlock, r.last - at + 1));
    block.fill(0);
    BUS_Read(BusAddress{static_cast<std::uint32_t>(at), a.cycle}, block.data(), n, 1);
    if (FILE_Write(f, block.data(), n) != static_cast<long>(n)) {
      failed = true;
      break;
    }
    if (at + n <= r.last && WIN_CheckBreak()) {
      FILE_Close(f);
      WIN_ErrInterrupted();
      return 1;
    }
  }
  FILE_Close(f);
  if (failed) WIN_Error(FILE_LastErrorKey());
  return 1;
}

int BUS_CmdTest(std::uintptr_t) {
  g_test = TestState{};
  const BusArgKind kind = BUS_ParseAddress(0);
  const BusArgument a = g_cmd.argument;
  CBF_Options(g_testOptions);
  CBF_EndOfArgs();
  ZEV_FoundFlag() = 0;
  if (kind != BusArgKind::Range) WIN_Error("#notimp");
  const auto width = static_cast<std::uint64_t>(g_test.width);
  for (const BusRange& r : a.ranges)
    if (r.first % width != 0 || (r.last + 1) % width != 0) CBF_ErrorAtArg("##cbf_serror");
  if (!CBF_Executing()) return 1;
  WIN_SetProgress(-1, "Testing...");
  g_test.failed = false;
  std::uint32_t passNumber = 0;
  bool going = true;
  for (std::int64_t left = g_test.repeat; going && left-- != 0;) {
    const std::uint64_t seed = g_test.pattern == 3 ? 1 : MATH_Random();
    going = TestPass(a.ranges, a.cycle, seed, passNumber);
    if (!g_test.readOnly) ++passNumber;
  }
  WIN_SetProgress(-1, nullptr);
  if (going && !g_test.noBreak) WIN_Info("test passed.");
  return 1;
}

// The BUS window is in emu/emubuswin.cpp.

// ---- Script functions -------------------------------------------------------------------------------------

namespace {

void FnData(void* result, const void* const* args) {
  std::uint64_t item, index;
  std::memcpy(&item, args[0], sizeof item);
  std::memcpy(&index, args[1], sizeof index);
  std::uint64_t value = ~0ull;
  const auto signedIndex = static_cast<std::int64_t>(index);
  if (g_cmd.list && item < g_cmd.count) {
    const BusRecordEntry& e = (*g_cmd.list)[item];
    if (signedIndex >= 0 && index < e.length && index < kRecordData) value = e.data[index];
  }
  std::memcpy(result, &value, sizeof value);
}

// One read of the family: the bytes as a number, the first the least
// significant; 0 in a preview and without the operation.
template <BusCycle Cycle, int Width>
void FnRead(void* result, const void* const* args) {
  std::uint64_t offset;
  std::memcpy(&offset, args[0], sizeof offset);
  std::uint64_t value = 0;
  if (CBF_ExecutionMode() != kCbfPreview) {
    std::uint8_t bytes[4] = {};
    BUS_Read(BusAddress{static_cast<std::uint32_t>(offset), Cycle}, bytes, Width, Width);
    for (int i = Width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  }
  std::memcpy(result, &value, sizeof value);
}

struct FunctionRow {
  const char* name;
  ScriptFunctionHandler handler;
};
constexpr FunctionRow kFunctions[] = {
    {"BUS_DATA", &FnData},
    {"BUS_FIREAD", &FnRead<BusCycle::FI, 1>},
    {"BUS_FMREAD", &FnRead<BusCycle::FM, 1>},
    {"BUS_FCREAD", &FnRead<BusCycle::FC, 1>},
    {"BUS_EEREAD", &FnRead<BusCycle::EE, 1>},
    {"BUS_PBREAD", &FnRead<BusCycle::PB, 1>},
    {"BUS_PAREAD", &FnRead<BusCycle::PA, 1>},
    {"BUS_FDREAD", &FnRead<BusCycle::FD, 1>},
    {"BUS_FRREAD", &FnRead<BusCycle::FR, 1>},
    {"BUS_FTREAD", &FnRead<BusCycle::FT, 1>},
    {"BUS_FBREAD", &FnRead<BusCycle::FB, 1>},
    {"BUS_FDWORD", &FnRead<BusCycle::FD, 2>},
    {"BUS_FRWORD", &FnRead<BusCycle::FR, 2>},
    {"BUS_FTWORD", &FnRead<BusCycle::FT, 2>},
    {"BUS_FBWORD", &FnRead<BusCycle::FB, 2>},
    {"BUS_FDDWORD", &FnRead<BusCycle::FD, 4>},
    {"BUS_FRDWORD", &FnRead<BusCycle::FR, 4>},
    {"BUS_FTDWORD", &FnRead<BusCycle::FT, 4>},
    {"BUS_FBDWORD", &FnRead<BusCycle::FB, 4>},
};

}  // namespace

void BUS_ProvideScriptFunctions() {
  for (const FunctionRow& f : kFunctions) ZEV_ProvideCommonFunction(f.name, f.handler);
}
