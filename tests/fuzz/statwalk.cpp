// A stream of trace records as a trace object delivers them, walked to the
// end by the item statistics: the code statistic (by symbol, by line or
// over an address list) on traces without and with program flow, Var,
// DatasYmbol and DistriB.  Nothing of the records is trusted: times may be
// unset or run backwards, flags words may be anything (error records, pure
// flow records), addresses and data lanes are wild, and the read callback
// answers errors.  The walk must end in a state of the context, never in a
// crash.
//
// Input: byte 0 the statistic (bits 0-2: 0 symbols, 1 lines, 2 address
// list, 3 Var, 4 DatasYmbol, 5 DistriB, 6 a kind word taken from byte 2;
// bit 3 ALL, bit 4 BEFORE, bit 5 a clock that cuts the walk into many
// slices, bit 6 a trace with program flow (its flow records expanded into
// the executed instructions when bit 1 of byte 2 is set: see below), bit 7
// records of several cores split by core); byte 1: bits 0-4 the number of
// DistriB items (at most 20) or address list elements, bits 5-7 the name
// limit; byte 2 the kind word (1 the statistic, 10 with time slots, else
// the byte itself with bit 6 of byte 0); byte 3 the filter (0 none, else
// one of a few Filter texts parsed as the STATistic commands parse them);
// then records of 24 bytes each:
//   0     time form: bits 0-1 (0 later by the delta, 1 unset, 2 earlier by
//         the delta, 3 the delta in the high word), bit 2 the first read of
//         the record fails with the error in bits 3-7 (0 taken as 1)
//   1     item width of the DistriB items read from this record
//   2-3   time delta
//   4-7   flags word
//   8-11  address
//   12-15 access word
//   16    byte-lane mask (sign-extended: negative is no data)
//   17    width
//   18-23 data bytes
// On a trace with program flow data byte 1 is also the record's core.  With
// the flow records expanded, every record is also a stored flow record: it
// begins at its address, runs data byte 0 code bytes, and its stored flow
// items are the input bytes from the record on.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/tracefile.h"
#include "trace/flow/flowtypes.h"
#include "trace/items/itemparse.h"
#include "trace/items/listitem.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statprogram.h"

namespace {

constexpr std::size_t kHead = 4;
constexpr std::size_t kRecordBytes = 24;
constexpr std::size_t kMaxRecords = 4096;
constexpr int kMaxSteps = 100000;

struct Stream {
  std::vector<TraceRecord> records;
  std::vector<int> failures;  // error of the first read, 0 none
  std::vector<std::uint8_t> read;
};

Stream* g_stream = nullptr;

int ReadRecord(TraceObject*, std::int32_t record, TraceRecord* out, std::uint32_t) {
  Stream& s = *g_stream;
  if (record < 0 || static_cast<std::size_t>(record) >= s.records.size()) return 1;
  const auto i = static_cast<std::size_t>(record);
  if (s.failures[i] != 0 && !s.read[i]) {
    s.read[i] = 1;
    return s.failures[i];
  }
  *out = s.records[i];
  return 0;
}

// A clock that runs 40 ms on at every reading: a slice ends after a few
// hundred records.
std::uint64_t g_fakeUs = 0;
std::uint64_t TickingUs() { return g_fakeUs += 40000; }
std::uint64_t WallUs() { return 0; }
void NoSleep(std::uint64_t us) { g_fakeUs += us; }
const OsClockHooks kTicking{&TickingUs, &WallUs, &NoSleep};

struct ClockGuard {
  explicit ClockGuard(bool ticking) {
    if (ticking) OS_SetClockHooks(&kTicking);
  }
  ~ClockGuard() { OS_SetClockHooks(nullptr); }
};

// The DistriB items read parts of the record: its address, its data words,
// its flags, and its time.
std::int64_t AddressItem(const TraceRecord& r, const traceitems::ListItem&, TraceObject*) { return r.address; }
std::int64_t DataItem(const TraceRecord& r, const traceitems::ListItem&, TraceObject*) {
  return static_cast<std::int64_t>(r.dataCopy[0]) | (static_cast<std::int64_t>(r.dataCopy[1]) << 32);
}
std::int64_t FlagsItem(const TraceRecord& r, const traceitems::ListItem&, TraceObject*) { return r.flags; }
std::int64_t TimeItem(const TraceRecord& r, const traceitems::ListItem&, TraceObject*) {
  return std::int64_t{r.timestamp};
}
constexpr ItemValueFn kItemValues[] = {&AddressItem, &DataItem, &FlagsItem, &TimeItem};

// A few functions with sizes and one label without, loaded once.
void LoadSymbols() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  SYM_Init();
  SYM_NewFunction(AddressValue{0x1000, 0}, 0x10FF, "first");
  SYM_NewFunction(AddressValue{0x1100, 0}, 0x11FF, "second");
  SYM_NewFunction(AddressValue{0x2000, 0}, 0x2003, "tiny");
  SYM_NewFunction(AddressValue{0xFFFFFF00u, 0}, 0xFFFFFFFFu, "top");
  SYM_NewLabel(AddressValue{0x3000, 0}, 0x2FFF, "lone");
  SYM_NewLabel(AddressValue{0x3100, 0}, 0x30FF, "after");
  SYMLOAD_CommitChanges();
}

// The Filter texts, parsed once as the option parser does; a text that
// does not parse leaves its filter empty.
const std::vector<std::vector<traceitems::ListItem>>& Filters() {
  static const std::vector<std::vector<traceitems::ListItem>> filters = [] {
    static const char* const kTexts[] = {"Address 0x1000--0x10FF", "CYcle Write", "CYcle ReaD",
                                         "Data 0x5",                "Address 0x2000", "Data 0x100--0x1FF"};
    std::vector<std::vector<traceitems::ListItem>> out;
    const int mode = CBF_ExecutionMode();
    CBF_SetExecutionMode(kCbfExecute);
    for (const char* text : kTexts) {
      std::vector<traceitems::ListItem> items(kCbfLineMax + 2);
      int used = -1;
      fuzz::Guarded([&] {
        CBF_SetParseText(text);
        used = ANA_ParseListItems(kItemArgsNone, kUseCondition, items.data(), static_cast<int>(kCbfLineMax));
      });
      items.resize(used > 0 ? static_cast<std::size_t>(used) + 1 : 0);
      out.push_back(std::move(items));
    }
    CBF_SetExecutionMode(mode);
    return out;
  }();
  return filters;
}

std::uint32_t Word(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHead) return 0;
  static bool started = false;
  if (!started) {
    fuzz::StartDebugger();
    started = true;
  }
  LoadSymbols();
  const std::uint8_t mode = data[0];
  const std::uint8_t shape = data[1];

  Stream stream;
  std::vector<std::uint8_t> itemWidths;
  std::int64_t time = 0;
  for (std::size_t at = kHead; at + kRecordBytes <= size && stream.records.size() < kMaxRecords;
       at += kRecordBytes) {
    const std::uint8_t* p = data + at;
    const std::int64_t delta = static_cast<std::int64_t>(p[2] | p[3] << 8);
    TraceRecord r;
    TRACE_ClearRecord(r);
    switch (p[0] & 3) {
      case 0: time += delta; break;
      case 1: break;
      case 2: time -= delta; break;
      default: time += delta * 0x100000000LL; break;
    }
    // Times stay within a range that no sum of intervals can overflow.
    if (time > (std::int64_t{1} << 60) || time < -(std::int64_t{1} << 60)) time = 0;
    r.timestamp = (p[0] & 3) == 1 ? kTraceTimeUnset : time;
    r.flags = Word(p + 4);
    r.address = Word(p + 8);
    r.addressValue = AddressValue{r.address, Word(p + 12)};
    r.laneMask = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(p[16])));
    r.width = p[17];
    std::memcpy(r.data, p + 18, 6);
    r.dataCopy[0] = Word(p + 18);
    r.dataCopy[1] = static_cast<std::uint32_t>(p[22] | p[23] << 8);
    if (mode & 0x40) r.formatDigits[0] = p[19];  // the core
    if ((mode & 0x40) && (data[2] & 2)) {
      FLOW_SetAddress(r, r.addressValue);
      r.logicalAddress = r.addressValue;
      FLOW_SetExecutedBytes(r, p[18]);
      r.flowRest = p;
      r.flowRestLength = static_cast<std::uint32_t>(size - at);
    }
    stream.records.push_back(r);
    stream.failures.push_back((p[0] & 4) ? ((p[0] >> 3) ? (p[0] >> 3) : 1) : 0);
    itemWidths.push_back(p[1]);
  }
  if (stream.records.empty()) return 0;
  stream.read.assign(stream.records.size(), 0);
  g_stream = &stream;

  TraceObject object;
  ANA_InitObject(&object);
  object.readFn = &ReadRecord;
  object.hasTimestamps = 1;
  object.viewFlags = (mode & 0x40) ? 0x4 : 0;
  if ((mode & 0x40) && (data[2] & 2)) {
    object.options |= kTraceOptionExpandFlow;
    object.hasFlow = 1;
  }
  object.hardwareVariant = (mode & 0x80) ? kTraceVariantMultiCore : 0;
  object.recordCount = static_cast<std::int32_t>(stream.records.size());
  *object.firstCell = 0;
  *object.lastCell = object.recordCount - 1;
  *object.firstTime = stream.records.front().timestamp;
  *object.lastTime = stream.records.back().timestamp;
  TraceObject* cell = &object;

  const int statistic = mode & 7;
  const std::uint32_t kindWord = statistic == 6 ? data[2] : (data[2] & 1) ? 10u : 1u;
  const int n = shape & 0x1F;

  // The items of the DistriB statistic: widths from the first records.
  std::vector<traceitems::ListItem> items(static_cast<std::size_t>(n > 20 ? 20 : n));
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::memcpy(items[i].name, i % 2 ? "  V             " : "X               ", 16);
    items[i].byteCount = i < itemWidths.size() ? itemWidths[i] % 10 : 4;
    items[i].value = kItemValues[i % 4];
  }

  {
    StatContext c;
    STAT_InitContext(c, &cell, kindWord, nullptr, 0, -1, -1, (mode & 0x80) ? 1 : 0);
    if (c.state == kStatStateRunning && STAT_ResetAnalysis(c, 1) == 0) {
      static constexpr std::uint32_t kFlags[] = {kStatItemCode | kStatItemSymbols,
                                                 kStatItemCode | kStatItemLines,
                                                 kStatItemCode | kStatItemAddressList,
                                                 kStatItemVariables,
                                                 kStatItemDataValues | kStatItemSymbols,
                                                 0x1000,
                                                 kStatItemCode | kStatItemSymbols,
                                                 kStatItemCode | kStatItemSymbols};
      c.analysisFlags = kFlags[statistic];
      if (mode & 0x08) c.analysisFlags |= kStatBookAll;
      if (mode & 0x10) c.analysisFlags |= kStatBookBefore;
      c.nameLimit = 1 + (shape >> 5) * 6;
      if (statistic == 2) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) && i < stream.records.size(); ++i)
          c.itemAddresses.push_back(stream.records[i].addressValue);
      }
      if (data[3] != 0) c.filterItems = Filters()[static_cast<std::size_t>(data[3] - 1) % Filters().size()];
      if (statistic == 5) {
        c.itemList = items.data();
        c.itemCount = static_cast<std::int32_t>(items.size());
      }
      ClockGuard clock((mode & 0x20) != 0);
      int steps = 0;
      int rc = 0;
      do {
        rc = STAT_AnalyseStep(&object, c, nullptr);
      } while (rc != 0 && ++steps < kMaxSteps);
      // Every read fails at most once: the walk ends.
      if (rc != 0) __builtin_trap();
    }
  }
  g_stream = nullptr;
  return 0;
}
