// The protocol-analysis engine: the load of a decoder, the services of its
// table, the decode into guarded stage buffers with the event index, and
// the lookups of the protocol displays.
#include "trace/analyzer/protoengine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/filedialog.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "simul/dllbind.h"
#include "trace/analyzer/protobuiltin.h"
#include "trace/core/traceobj.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winout.h"

// The table layout is the plug-in's binary interface.
static_assert(sizeof(ProtoServiceTable) == PROTO_SERVICE_SLOTS * sizeof(void*));
static_assert(offsetof(ProtoServiceTable, allocate) == 1 * sizeof(void*));
static_assert(offsetof(ProtoServiceTable, readArgument) == 4 * sizeof(void*));
static_assert(offsetof(ProtoServiceTable, sample) == 6 * sizeof(void*));
static_assert(offsetof(ProtoServiceTable, output) == 9 * sizeof(void*));
static_assert(offsetof(ProtoServiceTable, setExportFunction) == 15 * sizeof(void*));
static_assert(kProtoLevels == PROTO_STAGES);

namespace {

constexpr const char* kOutOfMemory = "FATAL ERROR: out of memory";
constexpr const char* kOutOfBounds = "!!out of bounds memory write by protocol analysis";
constexpr const char* kParseFailed = "!!Proctol API failed to parse";
constexpr const char* kSearching = "Searching...";
constexpr const char* kExporting = "Exporting...";

// Stage buffers: the first capacity is the sample span, an eighth of it
// when the events would take more than this, and never more than the most
// events.
constexpr std::uint64_t kLargeStageBytes = 0xFFFFF;
constexpr std::int64_t kMostFirstEvents = 0x100000;
// The index grows to twice its capacity and this many entries, with a few
// spare.
constexpr std::int32_t kIndexGrowth = 1024;
constexpr std::int32_t kIndexSpare = 32;
// Records between two screen services of the index build.
constexpr std::int32_t kServiceRecords = 4096;
// The open mode of the export file: a text file written from empty.
constexpr std::uint32_t kExportMode = 0x96200000u;
// Values the sample reader may fill: one per bound channel, or the raw
// sample bytes.
constexpr std::size_t kSampleValues = kProtoMaxChannels + PROTO_RAW_VALUES;

// Attributes of the output codes 0 to 20.
constexpr std::array<std::int32_t, 21> kCodeAttributes = {
    0,  0x1C00, 0x1400, 0x2400, 0x2800, 0x2C00, -1, -1, -1, -1,    -1,
    -1, -1,     -1,     -1,     -1,     0,      0x7E00, 0x0200, 0x7800, 0x7000};

// Where printText and printFormatted write.
enum class Route { Area, Display };

struct EngineState {
  Route route = Route::Display;
  BufferedFile* exportFile = nullptr;  // the one export file open, or null
  int displayedStage = 0;
  std::array<char, kProtoTextBuffer + 1> text{};
  std::int32_t lastEntryResult = 0;
  ProtoInterfaceFunction pendingBuiltin = nullptr;
  bool builtinChosen = false;
  // The first error raised in a service that a decoder called: kept until
  // the decoder has returned to the host, then raised again there.
  std::exception_ptr pendingError;
};
EngineState g_engine;
void EngineReset() { g_engine = EngineState{}; }
KvnResetRegistration g_engineReset(EngineReset);

// The output goes to the AREA window while it lives (load, decode).
class AreaRoute {
 public:
  AreaRoute() : saved_(g_engine.route) { g_engine.route = Route::Area; }
  ~AreaRoute() { g_engine.route = saved_; }
  AreaRoute(const AreaRoute&) = delete;
  AreaRoute& operator=(const AreaRoute&) = delete;

 private:
  Route saved_;
};

std::size_t StageIndex(int stage) { return static_cast<std::size_t>(static_cast<unsigned>(stage) & 0x0F); }

std::uint8_t* EventsOf(ProtoAnalysisState& s, std::size_t stage) {
  return s.stageBlock[stage].empty() ? nullptr : s.stageBlock[stage].data() + kProtoGuardBytes;
}

std::int64_t EventTime(const void* event) {
  std::int64_t t;
  std::memcpy(&t, event, sizeof t);
  return t;
}

void ShowOutOfMemory() { WIN_FatalError(kOutOfMemory); }

// Raises the error that a service kept while a decoder ran (the decoder has
// returned: no decoder frame lies between here and the trap).
void RaisePendingError() {
  if (!g_engine.pendingError) return;
  std::exception_ptr error = std::exchange(g_engine.pendingError, nullptr);
  std::rethrow_exception(error);
}

// The argument reader of the service table.  Errors must not unwind through
// the decoder, which may be C code without unwind tables: the first one is
// kept (and raised when the decoder returns), and this and every further
// argument read give PROTO_ARG_FAILED.
std::int32_t ServiceReadArgument(ProtoAnalysisState* setup, void* out, const char* prompt, std::uint32_t kind) {
  if (g_engine.pendingError) return PROTO_ARG_FAILED;
  try {
    return PROTO_GetArgument(setup, out, prompt, kind);
  } catch (...) {
    g_engine.pendingError = std::current_exception();
    return PROTO_ARG_FAILED;
  }
}

// ---- Output --------------------------------------------------------------------------

void WriteText(const char* text, bool lineEnd) {
  if (g_engine.route == Route::Area) {
    AREA_PrintString(0, text);
    return;
  }
  if (BufferedFile* f = g_engine.exportFile) {
    const long n = static_cast<long>(std::strlen(text));
    if (lineEnd) {
      FILE_WriteTextLine(f, text, n);
    } else {
      FILE_Write(f, text, n);
    }
    return;
  }
  WIN_PutString(text);
}

std::uint32_t BlankCell() { return WIN_Cell(' ', WIN_Cursor().attribute); }

// ---- The decoder keyword ---------------------------------------------------------------
// The set-up functions of the built-in decoders, called as a library's
// entry is.
struct BuiltinDecoder {
  const char* keyword;
  ProtoInterfaceFunction setup;
};
constexpr std::array<BuiltinDecoder, 5> kBuiltins = {{
    {"JTAG", &JTAG_Setup},
    {"CAN", &CAN_Setup},
    {"USB", &USB_Setup},
    {"I2C", &I2C_Setup},
    {"ASYNC", &ASYNC_Setup},
}};

int PROTO_SelectBuiltin(std::uintptr_t value) {
  g_engine.builtinChosen = true;
  g_engine.pendingBuiltin = value < kBuiltins.size() ? kBuiltins[value].setup : nullptr;
  return 1;
}

CommandEntry g_decoderTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "JTAG", "JTAG", "  JTAG   ", 0, &PROTO_SelectBuiltin, nullptr},
    {kCmdKeyword, "CAN", "CAN", "   CAN   ", 1, &PROTO_SelectBuiltin, nullptr},
    {kCmdKeyword, "USB", "USB", "   USB   ", 2, &PROTO_SelectBuiltin, nullptr},
    {kCmdKeyword, "I2C", "I2C", "   I2C   ", 3, &PROTO_SelectBuiltin, nullptr},
    {kCmdKeyword, "ASYNC", "ASYNC", "  ASYNC  ", 4, &PROTO_SelectBuiltin, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <file>  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// A built-in keyword at the cursor: accepted and its handler run (true), or
// the cursor left where it was (a file name follows).
bool DecoderKeyword() {
  CBF_SkipBlanks();
  CBF_Push(g_decoderTable);
  if (CBF_AtEnd()) return false;
  const std::string_view text = CBF_ParseText();
  const std::size_t start = CBF_ParseCursor();
  std::size_t end = start;
  while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
  std::string word(text.substr(start, end - start));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (CommandEntry* row = g_decoderTable; row->flags != 0; ++row) {
    if (CBF_Kind(*row) != kCmdKeyword || word != row->longName) continue;
    CBF_SetParseCursor(end);
    CBF_Accept(row);
    CBF_SkipBlanks();
    row->handler(row->value);
    return true;
  }
  return false;
}

// ---- Argument forms ----------------------------------------------------------------------

template <typename T>
T Load(const void* out, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(out) + offset, sizeof v);
  return v;
}
template <typename T>
void Store(void* out, std::size_t offset, T v) {
  std::memcpy(static_cast<std::uint8_t*>(out) + offset, &v, sizeof v);
}

template <typename T>
void CheckLimits(T value, T lower, T upper) {
  if (value < lower) CBF_ErrValueTooSmall();
  if (value > upper) CBF_ErrValueTooLarge();
}

// A missing argument: optional ones give PROTO_ARG_MISSING, mandatory ones
// are a syntax error (the fetchers are asked with the empty form allowed,
// so that this is the error of every form).
std::int32_t Missing(bool optional) {
  if (!optional) CBF_ErrSyntax();
  return PROTO_ARG_MISSING;
}

std::int32_t ValueArgument(void* out, const char* prompt, bool optional, bool limits, bool wide) {
  const auto type = static_cast<std::uint32_t>(CBF_ValueArg(prompt));
  if (type == kParEmpty) return Missing(optional);
  const std::uint64_t raw = CBF_ArgResult().value;
  if (wide) {
    const auto v = static_cast<std::int64_t>(raw);
    if (limits) CheckLimits(v, Load<std::int64_t>(out, 8), Load<std::int64_t>(out, 16));
    Store(out, 0, v);
  } else {
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    if (limits) CheckLimits(v, Load<std::int32_t>(out, 4), Load<std::int32_t>(out, 8));
    Store(out, 0, v);
  }
  return 0;
}

std::int32_t RangeFormArgument(void* out, bool optional, bool limits) {
  const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kParTime | kParEmpty));
  if (type == kParEmpty) return Missing(optional);
  const auto v = static_cast<std::int64_t>(PAR_Result().I());
  if (limits) CheckLimits(v, Load<std::int64_t>(out, 8), Load<std::int64_t>(out, 16));
  Store(out, 0, v);
  return 0;
}

std::int32_t UnsignedArgument(void* out, bool optional, bool limits) {
  const auto type =
      static_cast<std::uint32_t>(CBF_GetAddressArgument(kParHex | kParInteger | kParAddress | kAdrEmpty));
  if (type == kParEmpty) return Missing(optional);
  std::uint64_t v = type == kParAddress ? EMU_ResultAddress().offset : PAR_Result().I();
  if (v > std::numeric_limits<std::uint32_t>::max()) CBF_ErrValueTooLarge();
  const auto value = static_cast<std::uint32_t>(v);
  if (limits) CheckLimits(value, Load<std::uint32_t>(out, 4), Load<std::uint32_t>(out, 8));
  Store(out, 0, value);
  return 0;
}

std::int32_t TextArgument(void* out, bool optional) {
  const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kParString | kParEmpty));
  if (type == kParEmpty) return Missing(optional);
  const char* text = PAR_Result().S();
  const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(PROTO_TEXT_MAX - 1));
  std::memcpy(out, text, n);
  static_cast<char*>(out)[n] = '\0';
  return 0;
}

// One keyword of the comma-separated list: a table of the list in a block
// of the set-up (the parse stack refers to it while the command runs).
std::int32_t KeywordArgument(ProtoAnalysisState* setup, void* out, const char* list, bool optional) {
  std::vector<std::string> words;
  for (const char* p = list ? list : "";;) {
    const char* comma = std::strchr(p, ',');
    words.emplace_back(p, comma ? comma : p + std::strlen(p));
    if (!comma) break;
    p = comma + 1;
  }
  const std::size_t rows = words.size() + (optional ? 2 : 1);
  std::size_t size = rows * sizeof(CommandEntry);
  for (const std::string& w : words) size += 3 * (w.size() + 1);
  auto* block = static_cast<std::uint8_t*>(PROTO_AllocBlock(setup, static_cast<std::uint32_t>(size)));
  if (!block) {
    ShowOutOfMemory();
    WIN_Error(nullptr);
  }
  CommandEntry* table = reinterpret_cast<CommandEntry*>(block);
  char* names = reinterpret_cast<char*>(block + rows * sizeof(CommandEntry));
  auto copy = [&names](const std::string& text) {
    char* at = names;
    std::memcpy(at, text.c_str(), text.size() + 1);
    names += text.size() + 1;
    return at;
  };
  std::size_t row = 0;
  if (optional) {
    std::construct_at(&table[row++], CommandEntry{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"});
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string shortName;
    std::string longName;
    for (char c : words[i]) {
      const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!std::islower(static_cast<unsigned char>(c))) shortName += upper;
      longName += upper;
    }
    const char* s = copy(shortName);
    const char* l = copy(longName);
    const char* label = copy(words[i]);
    std::construct_at(&table[row++], CommandEntry{kCmdKeyword, s, l, label, i, &PROTO_KeywordNoAction, nullptr});
  }
  std::construct_at(&table[row], CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});

  CBF_SkipBlanks();
  CBF_Push(table);
  // A typed line that ends here offers the keywords.
  if (CBF_AtEnd() && CBF_ExecutionMode() == kCbfPreview) CBF_Abort();
  const std::size_t start = CBF_ParseCursor();
  const char* text = CBF_ParseText();
  const char next = start < std::strlen(text) ? text[start] : '\0';
  if (CBF_AtEnd() || next == '/' || next == ',') {
    if (!optional) CBF_ErrSyntax();
    if (next == ',') CBF_SetParseCursor(start + 1);
    CBF_Accept(&table[0]);
    CBF_SkipBlanks();
    return PROTO_ARG_MISSING;
  }
  CBF_ScanKeyword();
  CommandEntry* found = CBF_FindEntry(table);
  if (!found || CBF_Kind(*found) != kCmdKeyword) {
    CBF_SetParseCursor(start);
    if (!optional) CBF_ErrSyntax();
    return 0;
  }
  CBF_Accept(found);
  CBF_SkipBlanks();
  Store(out, 0, static_cast<std::int32_t>(found->value));
  return 0;
}

// ---- Decode ---------------------------------------------------------------------------------

// A stage buffer of capacity events with fresh guards, its events cleared;
// false when memory is exhausted (the stage then has no buffer).
bool AllocateStage(ProtoAnalysisState& s, std::size_t stage, std::int64_t capacity) {
  ProtoStageBlock& block = s.stageBlock[stage];
  block = {};
  s.levelRecords[stage] = nullptr;
  s.capacity[stage] = 0;
  if (capacity > std::numeric_limits<std::int32_t>::max()) return false;
  const std::uint64_t bytes = static_cast<std::uint64_t>(capacity) * s.recordSize[stage];
  if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kProtoGuardBytes ||
      !block.Allocate(static_cast<std::size_t>(bytes) + 2 * kProtoGuardBytes))
    return false;
  std::fill_n(block.begin(), kProtoGuardBytes, kProtoGuardFill);
  std::fill_n(block.end() - static_cast<std::ptrdiff_t>(kProtoGuardBytes), kProtoGuardBytes, kProtoGuardFill);
  s.capacity[stage] = static_cast<std::int32_t>(capacity);
  s.levelRecords[stage] = block.data() + kProtoGuardBytes;
  return true;
}

bool GuardsIntact(const ProtoAnalysisState& s, std::size_t stage) {
  const ProtoStageBlock& block = s.stageBlock[stage];
  if (block.empty()) return true;
  const auto isFill = [](std::uint8_t b) { return b == kProtoGuardFill; };
  const auto* first = block.data();
  const auto* last = block.data() + block.size() - kProtoGuardBytes;
  return std::all_of(first, first + kProtoGuardBytes, isFill) && std::all_of(last, last + kProtoGuardBytes, isFill);
}

// ---- The changes of the samples ---------------------------------------------------------------

// Channel values compared per sample (more channels are read one by one).
constexpr std::int32_t kMostChangeValues = 16;
// Samples read per block.
constexpr std::int32_t kChangeBlock = 2048;
// Changes kept at most; beyond them the samples are read one by one.
constexpr std::size_t kMostChanges = std::size_t{1} << 23;
// Steps a lookup walks on from the last change before it searches.
constexpr std::size_t kChangeWalk = 64;
// Samples read before the room for the changes of all samples is taken,
// at the rate seen so far and a quarter more.
constexpr std::int64_t kChangeSurvey = 64 * kChangeBlock;

// The samples of the decode in progress at which a value changes: sample
// 0, then every sample whose values differ from those of the sample before.
// The levels and raw bytes that the readers give fit a byte each.
struct SampleChanges {
  const ProtoAnalysisState* owner = nullptr;  // the state being decoded, or null
  bool built = false;
  bool usable = false;
  bool interrupted = false;
  bool ordered = false;    // no sample time before that of the sample before it
  std::int32_t width = 0;  // values per sample
  std::int64_t end = 0;    // the first sample that could not be read, or the sample count
  std::vector<std::int64_t> samples;
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> values;  // width per change
  std::size_t cursor = 0;            // the change after the last lookup
  std::size_t indexCursor = 0;       // the same for the index, and its last question
  std::int64_t indexSample = 0;
  std::int64_t indexTime = 0;
};
SampleChanges g_changes;

// The values that the readers fill per sample of the state.
std::int32_t ValueWidth(const ProtoAnalysisState& s) {
  return s.channelCount > 0 ? std::min<std::int32_t>(s.channelCount, static_cast<std::int32_t>(kSampleValues))
                            : PROTO_RAW_VALUES;
}

// The changes are kept for the decode of the state while it lives.
class ChangeScope {
 public:
  explicit ChangeScope(const ProtoAnalysisState& s) {
    SampleChanges& c = g_changes;
    c.samples.clear();
    c.times.clear();
    c.values.clear();
    c.owner = &s;
    c.built = c.usable = c.interrupted = c.ordered = false;
    c.cursor = c.indexCursor = 0;
    c.indexSample = c.indexTime = 0;
  }
  // The lists keep their room for the next decode (their pages are
  // touched once, not at every decode).
  ~ChangeScope() {
    SampleChanges kept;
    kept.samples = std::move(g_changes.samples);
    kept.times = std::move(g_changes.times);
    kept.values = std::move(g_changes.values);
    kept.samples.clear();
    kept.times.clear();
    kept.values.clear();
    g_changes = std::move(kept);
  }
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;
};

// Reads samples first to first + count - 1 into times and levels (width
// per sample); the number read, or -1 when a value does not fit a byte.
std::int32_t ReadBlock(ProtoAnalysisState& s, std::int64_t first, std::int32_t count, std::int64_t* times,
                       std::uint8_t* levels, std::int32_t width) {
  if (s.sampleBlockReader) return std::clamp(s.sampleBlockReader(&s, first, count, times, levels, width), 0, count);
  if (!s.services.sample) return 0;
  const auto w = static_cast<std::size_t>(width);
  std::array<std::uint32_t, kSampleValues> one{};
  for (std::int32_t k = 0; k < count; ++k) {
    std::uint8_t* at = levels + static_cast<std::size_t>(k) * w;
    std::copy_n(at, w, one.begin());
    if (s.services.sample(&s, first + k, &times[k], one.data()) != 0) return k;
    for (std::size_t i = 0; i < w; ++i) {
      if (one[i] > 0xFF) return -1;
      at[i] = static_cast<std::uint8_t>(one[i]);
    }
  }
  return count;
}

// The first of samples from to count - 1 of a block (width levels each)
// whose levels differ from previous; count when none does.  Widths that
// divide eight are compared eight bytes (8 / W samples) at a time, the
// others sample by sample with their width known.
template <std::size_t W>
std::int32_t FindChangeOf(const std::uint8_t* levels, std::int32_t from, std::int32_t count,
                          const std::uint8_t* previous) {
  std::int32_t k = from;
  if constexpr (8 % W == 0) {
    constexpr std::int32_t kPerWord = 8 / W;
    std::uint64_t pattern = 0;
    for (std::size_t at = 0; at < 8; at += W) std::memcpy(reinterpret_cast<std::uint8_t*>(&pattern) + at, previous, W);
    for (; k + kPerWord <= count; k += kPerWord) {
      std::uint64_t word;
      std::memcpy(&word, levels + static_cast<std::size_t>(k) * W, 8);
      if (word != pattern) break;
    }
  }
  for (; k < count; ++k)
    if (std::memcmp(levels + static_cast<std::size_t>(k) * W, previous, W) != 0) return k;
  return count;
}
std::int32_t FindChange(const std::uint8_t* levels, std::int32_t from, std::int32_t count,
                        const std::uint8_t* previous, std::size_t width) {
  switch (width) {
    case 1:
      return FindChangeOf<1>(levels, from, count, previous);
    case 2:
      return FindChangeOf<2>(levels, from, count, previous);
    case 3:
      return FindChangeOf<3>(levels, from, count, previous);
    case 4:
      return FindChangeOf<4>(levels, from, count, previous);
    case 5:
      return FindChangeOf<5>(levels, from, count, previous);
    default:
      break;
  }
  for (std::int32_t k = from; k < count; ++k) {
    const std::uint8_t* v = levels + static_cast<std::size_t>(k) * width;
    if (!std::equal(v, v + width, previous)) return k;
  }
  return count;
}

// Reads the samples of the decode once and keeps their changes; not usable
// when they are too many, the values too wide or too large (the samples are
// then read one by one).
void BuildChanges(ProtoAnalysisState& s) {
  SampleChanges& c = g_changes;
  c.built = true;
  c.width = ValueWidth(s);
  if (c.width > kMostChangeValues) return;
  const auto width = static_cast<std::size_t>(c.width);
  const std::int64_t count = std::int64_t{s.lastRecord} - s.firstRecord + 1;
  std::vector<std::int64_t> times(kChangeBlock);
  // Entries of channels that are not bound are never filled: they stay 0,
  // as they do for the stages' own reads.
  std::vector<std::uint8_t> levels(kChangeBlock * width, 0);
  std::vector<std::uint8_t> previous(width, 0);
  // Too many changes, or values that do not fit a byte: none are kept.
  const auto giveUp = [] {
    g_changes.samples = {};
    g_changes.times = {};
    g_changes.values = {};
  };
  c.end = count;
  bool ordered = true;
  std::int64_t lastTime = std::numeric_limits<std::int64_t>::min();
  for (std::int64_t first = 0; first < count;) {
    if (first % kProtoBreakPoll == 0 && s.services.breakCheck && s.services.breakCheck(&s) != 0) {
      c.interrupted = true;
      return;
    }
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kChangeBlock, count - first));
    const std::int32_t got = ReadBlock(s, first, n, times.data(), levels.data(), c.width);
    if (got < 0) return giveUp();
    if (got > 0) {
      // Every pair of neighbours compared, without a branch.
      bool decreases = times[0] < lastTime;
      for (std::size_t k = 1; k < static_cast<std::size_t>(got); ++k) decreases |= times[k] < times[k - 1];
      ordered = ordered && !decreases;
      lastTime = times[static_cast<std::size_t>(got - 1)];
    }
    for (std::int32_t k = first == 0 ? 0 : FindChange(levels.data(), 0, got, previous.data(), width); k < got;
         k = FindChange(levels.data(), k + 1, got, previous.data(), width)) {
      if (c.samples.size() >= kMostChanges) return giveUp();
      const std::uint8_t* v = levels.data() + static_cast<std::size_t>(k) * width;
      c.samples.push_back(first + k);
      c.times.push_back(times[static_cast<std::size_t>(k)]);
      c.values.insert(c.values.end(), v, v + width);
      std::copy_n(v, width, previous.begin());
    }
    if (got < n) {
      c.end = first + got;
      break;
    }
    first += n;
    if (first == kChangeSurvey && first < count) {
      const double rate = static_cast<double>(c.samples.size()) / static_cast<double>(first);
      const auto wanted = static_cast<std::size_t>(
          std::min(rate * 1.25 * static_cast<double>(count), static_cast<double>(kMostChanges)));
      try {
        c.samples.reserve(wanted);
        c.times.reserve(wanted);
        c.values.reserve(wanted * width);
      } catch (const std::bad_alloc&) {
        // The lists grow as they fill.
      }
    }
  }
  c.usable = true;
  c.ordered = ordered;
}

// For the index: the first changed sample's record after r whose time is
// not before the time, when the sample times never decrease (the first
// record at or after the time then lies after the change before it and
// not after this one); -1 when the changes do not tell.
std::int32_t ChangeRecordAt(const ProtoAnalysisState& s, std::int32_t r, std::int64_t time, std::int64_t* changeTime) {
  SampleChanges& c = g_changes;
  if (c.owner != &s || !c.usable || !c.ordered || s.sampleReader != s.services.sample) return -1;
  const std::int64_t sample = std::int64_t{r} - s.firstRecord;
  const std::size_t n = c.samples.size();
  std::size_t& pos = c.indexCursor;
  // The index asks for later samples and times: the walk goes on from the
  // last answer (a question before it starts again).
  if (pos > n || sample < c.indexSample || time < c.indexTime) pos = 0;
  c.indexSample = sample;
  c.indexTime = time;
  while (pos < n && (c.samples[pos] <= sample || c.times[pos] < time)) ++pos;
  if (pos == n) return -1;
  *changeTime = c.times[pos];
  return static_cast<std::int32_t>(c.samples[pos] + s.firstRecord);
}

// True when the user broke off while the samples from (exclusive) to to
// were passed (polled at every multiple of the poll interval passed).
bool BreakPassed(ProtoAnalysisState& s, std::int64_t from, std::int64_t to) {
  if (from / kProtoBreakPoll == to / kProtoBreakPoll) return false;
  return s.services.breakCheck && s.services.breakCheck(&s) != 0;
}

// The next change one sample at a time.
std::int64_t NextChangeByReads(ProtoAnalysisState& s, std::int64_t from, std::int64_t last, std::int64_t* time,
                               std::uint32_t* values) {
  const auto width = static_cast<std::ptrdiff_t>(ValueWidth(s));
  std::array<std::uint32_t, kSampleValues> one{};
  std::copy_n(values, width, one.begin());
  for (std::int64_t k = from + 1; k <= last; ++k) {
    if (k % kProtoBreakPoll == 0 && s.services.breakCheck && s.services.breakCheck(&s) != 0) return kProtoSamplesBreak;
    std::int64_t t = 0;
    if (!s.services.sample || s.services.sample(&s, k, &t, one.data()) != 0) return kProtoSamplesEnd;
    if (k == last || !std::equal(one.begin(), one.begin() + width, values)) {
      std::copy_n(one.begin(), width, values);
      *time = t;
      return k;
    }
  }
  return kProtoSamplesEnd;
}

// Grows the index (by its growth steps) until it holds entries entries;
// false when memory is exhausted.
bool GrowIndex(ProtoAnalysisState& s, std::int64_t entries) {
  if (entries <= s.indexCapacity) return true;
  std::int64_t capacity = s.indexCapacity;
  while (capacity < entries) {
    capacity = 2 * capacity + kIndexGrowth;
    if (capacity > std::numeric_limits<std::int32_t>::max() - kIndexSpare) return false;
  }
  // The room is reserved, the entries in use copied: entries are only
  // written when they are appended.
  std::vector<ProtocolIndexEntry> grown;
  try {
    grown.reserve(static_cast<std::size_t>(capacity + kIndexSpare));
  } catch (const std::bad_alloc&) {
    return false;
  }
  grown.assign(s.index.begin(), s.index.begin() + std::min<std::ptrdiff_t>(s.indexCount, std::ssize(s.index)));
  s.index.swap(grown);
  s.indexCapacity = static_cast<std::int32_t>(capacity);
  return true;
}

bool AppendIndex(ProtoAnalysisState& s, const ProtocolIndexEntry& entry) {
  if (s.indexCount >= s.indexCapacity && !GrowIndex(s, std::int64_t{s.indexCount} + 1)) return false;
  s.index.push_back(entry);
  ++s.indexCount;
  return true;
}

// The time of a record of the range (kTraceTimeUnset when it cannot be read).
std::int64_t RecordTime(ProtoAnalysisState& s, std::int32_t r, std::uint32_t* values) {
  std::int64_t t = kTraceTimeUnset;
  if (s.sampleReader) s.sampleReader(&s, static_cast<std::int64_t>(r) - s.firstRecord, &t, values);
  return t;
}

// The first record after r (up to limit) whose time is not before the
// time; -1 when the record times decrease on the way (the records are then
// walked one by one).  A galloping search: the records between two events
// take no entries, so long recordings with few events are not read record
// by record.
std::int32_t NextRecordAt(ProtoAnalysisState& s, std::int32_t r, std::int64_t rTime, std::int32_t limit,
                          std::int64_t time, std::uint32_t* values, std::int64_t* foundTime) {
  // The changes of the samples bound the search: the record of the change
  // found is the one unless the record before it is already late enough
  // (its time is then known without a read).
  std::int64_t changeTime = 0;
  if (const std::int32_t change = ChangeRecordAt(s, r, time, &changeTime); change > r && change <= limit) {
    if (change == r + 1 || RecordTime(s, change - 1, values) < time) {
      *foundTime = changeTime;
      return change;
    }
    limit = change - 1;
  }
  std::int32_t low = r;
  std::int32_t high = limit;
  std::int64_t lowTime = rTime;
  for (std::int64_t step = 1;; step *= 2) {
    const std::int64_t probe = std::int64_t{low} + step;
    if (probe >= limit) break;
    const std::int64_t t = RecordTime(s, static_cast<std::int32_t>(probe), values);
    if (t < lowTime) return -1;
    if (t >= time) {
      high = static_cast<std::int32_t>(probe);
      break;
    }
    low = static_cast<std::int32_t>(probe);
    lowTime = t;
  }
  while (high - low > 1) {
    const std::int32_t mid = low + (high - low) / 2;
    if (RecordTime(s, mid, values) >= time) {
      high = mid;
    } else {
      low = mid;
    }
  }
  return high;
}

bool BuildIndex(ProtoAnalysisState& s) {
  s.indexCount = 0;
  s.index.clear();
  // Room for every event at once (the growth steps taken together): the
  // entries are not copied from one step to the next.
  std::int64_t allEvents = 0;
  for (int stage = 1; stage <= s.stageCount; ++stage)
    allEvents += std::max(s.levelCount[static_cast<std::size_t>(stage)], 0);
  if (!GrowIndex(s, allEvents)) return false;
  std::array<std::int32_t, kProtoLevels> next{};
  std::vector<std::uint32_t> values(kSampleValues);
  std::int32_t serviced = -1;
  // The record whose time the search for it gave, and that time.
  bool known = false;
  std::int32_t knownRecord = 0;
  std::int64_t knownTime = kTraceTimeUnset;
  for (std::int32_t r = s.firstRecord; r < s.lastRecord;) {
    if (r / kServiceRecords != serviced) {
      serviced = r / kServiceRecords;
      WIN_Service();
    }
    const std::int64_t t = known && r == knownRecord ? knownTime : RecordTime(s, r, values.data());
    // The time of the next event that no record has taken yet.
    std::int64_t pending = std::numeric_limits<std::int64_t>::max();
    bool left = false;
    for (int stage = s.stageCount; stage >= 1; --stage) {
      const auto st = static_cast<std::size_t>(stage);
      const std::uint8_t* events = static_cast<const std::uint8_t*>(s.levelRecords[st]);
      std::int32_t& n = next[st];
      while (n < s.levelCount[st]) {
        const std::uint8_t* event = events + static_cast<std::size_t>(n) * s.recordSize[st];
        const std::int64_t time = EventTime(event);
        if (time > t) {
          pending = std::min(pending, time);
          left = true;
          break;
        }
        if (!AppendIndex(s, ProtocolIndexEntry{time, r, n, static_cast<std::uint8_t>(stage)})) return false;
        ++n;
      }
    }
    if (!left) break;
    // The records before the one the next event belongs to take nothing.
    knownTime = kTraceTimeUnset;
    const std::int32_t at =
        t == kTraceTimeUnset ? -1 : NextRecordAt(s, r, t, s.lastRecord, pending, values.data(), &knownTime);
    known = knownTime != kTraceTimeUnset;
    knownRecord = at;
    r = at > r ? at : r + 1;
  }
  return true;
}

// One stage run over the buffer, its events cleared first unless the
// buffer was just allocated (and so is clear); the stage's result.
std::int32_t RunStage(ProtoAnalysisState& s, std::size_t stage, bool cleared) {
  void* buffer = EventsOf(s, stage);
  if (!cleared) std::memset(buffer, 0, static_cast<std::size_t>(s.capacity[stage]) * s.recordSize[stage]);
  std::int32_t result = 0;
  if (stage == 1) {
    if (s.lastRecord < s.firstRecord) return 0;
    result = s.decoder[1](&s, buffer, s.capacity[1], nullptr, s.lastRecord - s.firstRecord + 1, s.decoderContext[1]);
  } else {
    if (s.levelCount[stage - 1] <= 0) return 0;
    result = s.decoder[stage](&s, buffer, s.capacity[stage], s.levelRecords[stage - 1], s.levelCount[stage - 1],
                              s.decoderContext[stage]);
  }
  RaisePendingError();
  return result;
}

// Forgets what the decoder registered and what its last decode left: after
// its library is closed nothing may point into it, and the blocks that the
// channel descriptors lived in are gone.
void ClearRegistrations(ProtoAnalysisState& s) {
  s.recordSize.fill(0);
  s.decoder.fill(nullptr);
  s.decoderContext.fill(nullptr);
  s.formatter.fill(nullptr);
  s.formatterContext.fill(nullptr);
  s.name = {};
  s.value = {};
  s.match = {};
  s.exporter = {};
  s.stageCount = 0;
  s.dataKey = 0;
}

// The index entry of an event, or null.
const ProtocolIndexEntry* Entry(const ProtoAnalysisState& s, std::int32_t position) {
  if (position < 0 || position >= s.indexCount) return nullptr;
  return &s.index[static_cast<std::size_t>(position)];
}

// Draws the event of an index entry and gives its stage, number and time
// where asked for.
int DrawEntry(ProtoAnalysisState& setup, const ProtocolIndexEntry& e, int* stage, std::int32_t* eventNumber,
              std::int64_t* time) {
  if (stage) *stage = e.stage;
  if (eventNumber) *eventNumber = e.event;
  if (time) *time = e.time;
  return PROTO_DrawEventToBuffer(setup, e.event, e.stage);
}

// Closes the export file when the export ends, also by an error.
class ExportFile {
 public:
  explicit ExportFile(BufferedFile* file) { g_engine.exportFile = file; }
  ~ExportFile() {
    if (g_engine.exportFile) FILE_Close(g_engine.exportFile);
    g_engine.exportFile = nullptr;
  }
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  // Closes it now: false on a close error.
  bool Close() {
    BufferedFile* f = g_engine.exportFile;
    g_engine.exportFile = nullptr;
    return FILE_Close(f) == 0;
  }
};

}  // namespace

// ---- Services --------------------------------------------------------------------------------

void* PROTO_AllocBlock(ProtoAnalysisState* setup, std::uint32_t size) {
  if (!setup) return nullptr;
  try {
    setup->blocks.emplace_back(std::max<std::uint32_t>(size, 1), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return setup->blocks.back().data();
}

void PROTO_FreeBlock(ProtoAnalysisState* setup, void* block) {
  if (!setup || !block) return;
  auto& blocks = setup->blocks;
  const auto it = std::find_if(blocks.begin(), blocks.end(), [block](const std::vector<std::uint8_t>& b) {
    return b.data() == static_cast<const std::uint8_t*>(block);
  });
  if (it != blocks.end()) blocks.erase(it);
}

std::int32_t PROTO_GetArgument(ProtoAnalysisState* setup, void* out, const char* prompt, std::uint32_t kind) {
  const bool optional = (kind & PROTO_ARG_OPTIONAL) != 0;
  const bool limits = (kind & PROTO_ARG_LIMITS) != 0;
  const std::uint32_t form = kind & ~static_cast<std::uint32_t>(PROTO_ARG_OPTIONAL | PROTO_ARG_LIMITS);
  const char* label = prompt ? prompt : "";
  switch (form) {
    case PROTO_ARG_CHANNEL:
      return setup && setup->channelParser ? setup->channelParser(setup, label, kind) : 0;
    case PROTO_ARG_VALUE:
      return ValueArgument(out, label, optional, limits, false);
    case PROTO_ARG_VALUE64:
      return ValueArgument(out, label, optional, limits, true);
    case PROTO_ARG_RANGE:
      return RangeFormArgument(out, optional, limits);
    case PROTO_ARG_UNSIGNED:
      return UnsignedArgument(out, optional, limits);
    case PROTO_ARG_KEYWORD:
      return KeywordArgument(setup, out, prompt, optional);
    case PROTO_ARG_TEXT:
      return TextArgument(out, optional);
    case PROTO_ARG_END:
      CBF_EndOfArgs();
      return 0;
    default:
      return 0;
  }
}

std::int32_t PROTO_CheckBreak(ProtoAnalysisState*) {
  if (!WIN_CheckBreak()) return 0;
  WIN_ErrInterrupted();
  return 1;
}

void PROTO_PrintText(ProtoAnalysisState*, const char* text) { WriteText(text ? text : "", true); }

void PROTO_PrintFormatted(ProtoAnalysisState*, const char* format, ...) {
  if (!format) return;
  std::array<char, PROTO_FORMAT_MAX + 1> text{};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  WriteText(text.data(), false);
}

void PROTO_OutputControl(ProtoAnalysisState* setup, std::int32_t code) {
  if (g_engine.route == Route::Area) return;
  BufferedFile* file = g_engine.exportFile;
  if (code >= 0 && code < static_cast<std::int32_t>(kCodeAttributes.size()) &&
      kCodeAttributes[static_cast<std::size_t>(code)] >= 0) {
    if (!file) WIN_SetAttribute(static_cast<std::uint32_t>(kCodeAttributes[static_cast<std::size_t>(code)]));
    return;
  }
  OutputCursor& c = WIN_Cursor();
  switch (code) {
    case PROTO_OUT_NEWLINE:
      if (file) {
        FILE_WriteTextLine(file, "", 0);
      } else {
        WIN_ClearToEol(BlankCell());
        WIN_GoTo(0, c.line + 1);
      }
      break;
    case PROTO_OUT_INDENT:
      if (!file && setup) WIN_GoTo(2 * (setup->stageCount - g_engine.displayedStage), c.line);
      break;
    case PROTO_OUT_FILL:
      if (!file) {
        WIN_ClearToEol(WIN_Cell(5, c.attribute));
        WIN_GoTo(c.lastColumn + 1, c.line);
      }
      break;
    case PROTO_OUT_NUL:
      if (file) {
        FILE_PutChar(file, 0);
      } else {
        WIN_PutChar(0);
      }
      break;
    default:
      break;
  }
}

// ---- Load, adoption, unload -------------------------------------------------------------------

std::int32_t PROTO_Load(ProtoChannelParserFn channelParser, ProtoSampleFn sampleReader, std::int32_t mode) {
  ProtoAnalysisState& load = PROTO_State();
  g_engine.exportFile = nullptr;
  load.blocks.clear();
  load.library.Close();
  PROTO_InitState(load);
  load.displayedLevel = 1;
  ProtoServiceTable& s = load.services;
  s.allocate = &PROTO_AllocBlock;
  s.release = &PROTO_FreeBlock;
  s.readArgument = &ServiceReadArgument;
  s.breakCheck = &PROTO_CheckBreak;
  s.sample = sampleReader;
  s.print = &PROTO_PrintText;
  s.printFormatted = &PROTO_PrintFormatted;
  s.output = &PROTO_OutputControl;
  load.sampleReader = sampleReader;
  load.channelParser = channelParser;

  std::int32_t result = 0;
  g_engine.pendingError = nullptr;
  {
    AreaRoute area;
    g_engine.builtinChosen = false;
    g_engine.pendingBuiltin = nullptr;
    if (DecoderKeyword()) {
      if (!g_engine.pendingBuiltin) CBF_ErrNotImplemented();
      result = g_engine.pendingBuiltin(&load, mode);
      RaisePendingError();
    } else {
      std::array<char, kPathBuffer> path{};
      CBF_FileArg(path.data(), 1);
      // A line that is only being typed loads no library (its entry would
      // run at every keystroke): the check ends after the name.
      if (CBF_ExecutionMode() == kCbfPreview) CBF_Abort();
      if (CBF_HasWildcard(path.data())) {
        result = g_engine.lastEntryResult;
      } else {
        void* library = DLL_LoadProtoPlugin(&load, mode, path.data());
        result = g_engine.lastEntryResult = DLL_ProtoInterfaceResult();
        // An error of a service that the entry called ends the command
        // with that error, whatever the entry returned; the library is
        // closed then as for a refusing entry.
        if (g_engine.pendingError) {
          if (library) DLL_Close(library);
          ClearRegistrations(load);
          RaisePendingError();
        }
        // A failing open or look-up showed the loader's text; a refusing
        // entry had its library closed.  Either ends the command, a set-up
        // that failed (a negative result) with the message of the host.
        if (!library) WIN_Error(result < 0 ? kParseFailed : nullptr);
        load.library = ProtoLibrary(library);
      }
    }
  }
  g_engine.route = Route::Display;
  if (result < 0) WIN_Error(kParseFailed);
  return result;
}

void PROTO_ResetState(ProtoAnalysisState& user) {
  ProtoAnalysisState& load = PROTO_State();
  if (&user == &load) return;
  user = std::move(load);
  load = ProtoAnalysisState{};
}

int PROTO_Unload(ProtoAnalysisState& setup) {
  setup.blocks.clear();
  for (std::size_t stage = 1; stage < kProtoLevels && setup.decoder[stage]; ++stage) {
    if (PROTO_CheckGuards(setup, static_cast<int>(stage)) < 0) return -1;
    setup.stageBlock[stage] = {};
    setup.levelRecords[stage] = nullptr;
    setup.capacity[stage] = 0;
    setup.levelCount[stage] = 0;
  }
  setup.index = {};
  setup.indexCount = 0;
  setup.indexCapacity = 0;
  const int closed = setup.library.Close();
  ClearRegistrations(setup);
  setup.channelCount = 0;
  setup.channel.fill(nullptr);
  return closed;
}

// ---- The samples of stage 1 ---------------------------------------------------------------------

std::int64_t PROTO_NextChange(ProtoAnalysisState* setup, std::int64_t from, std::int64_t last, std::int64_t* time,
                              std::uint32_t* values) {
  if (!setup || from < 0 || last <= from) return kProtoSamplesEnd;
  ProtoAnalysisState& s = *setup;
  SampleChanges& c = g_changes;
  if (c.owner != &s) return NextChangeByReads(s, from, last, time, values);
  if (!c.built) BuildChanges(s);
  if (c.interrupted) return kProtoSamplesBreak;
  if (!c.usable) return NextChangeByReads(s, from, last, time, values);
  // The first change after from: walked to from the last lookup, searched
  // when that is far or behind.
  const std::size_t n = c.samples.size();
  std::size_t pos = std::min(c.cursor, n);
  if (pos > 0 && c.samples[pos - 1] > from) pos = 0;
  for (std::size_t step = 0; pos < n && c.samples[pos] <= from; ++pos, ++step) {
    if (step == kChangeWalk) {
      pos = static_cast<std::size_t>(std::upper_bound(c.samples.begin() + static_cast<std::ptrdiff_t>(pos),
                                                      c.samples.end(), from) -
                                     c.samples.begin());
      break;
    }
  }
  c.cursor = pos;
  const std::int64_t to = pos < n ? std::min(c.samples[pos], last) : last;
  if (BreakPassed(s, from, to)) return kProtoSamplesBreak;
  if (to >= c.end) return kProtoSamplesEnd;
  if (pos < n && c.samples[pos] == to) {
    const auto width = static_cast<std::size_t>(c.width);
    std::copy_n(c.values.begin() + static_cast<std::ptrdiff_t>(pos * width), width, values);  // widened
    *time = c.times[pos];
    return to;
  }
  // No change up to last: its values are those of from; its time is read.
  std::array<std::uint32_t, kSampleValues> one{};
  std::copy_n(values, static_cast<std::size_t>(c.width), one.begin());
  if (!s.services.sample || s.services.sample(&s, to, time, one.data()) != 0) return kProtoSamplesEnd;
  return to;
}

// ---- Decode ------------------------------------------------------------------------------------

int PROTO_CheckGuards(ProtoAnalysisState& setup, int stage) {
  if (stage < 0 || stage >= kProtoLevels) return 0;
  if (GuardsIntact(setup, static_cast<std::size_t>(stage))) return 0;
  WIN_Warning(kOutOfBounds);
  return -1;
}

int PROTO_AllocBuffers(ProtoAnalysisState& setup, TraceObject* traceObject, std::uint32_t dataKey,
                       std::int64_t sampleSpan, std::int32_t firstRecord, std::int32_t lastRecord) {
  ProtoAnalysisState& s = setup;
  if (dataKey == s.dataKey) return 0;
  s.traceObject = traceObject;
  s.sampleSpan = sampleSpan;
  s.firstRecord = firstRecord;
  s.lastRecord = lastRecord;
  s.indexCount = 0;
  s.index.clear();
  // The changes read for stage 1 also serve the index.
  ChangeScope changes(s);
  if (s.decoder[1]) {
    AreaRoute area;
    std::size_t stage = 1;
    for (; stage < kProtoLevels && s.decoder[stage]; ++stage) {
      bool cleared = false;  // a buffer just allocated
      if (s.stageBlock[stage].empty()) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(sampleSpan, 0)) * s.recordSize[stage];
        std::int64_t capacity = bytes > kLargeStageBytes ? sampleSpan / 8 : sampleSpan;
        capacity = std::clamp<std::int64_t>(capacity, 0, kMostFirstEvents);
        if (!AllocateStage(s, stage, capacity)) {
          s.dataKey = dataKey;
          ShowOutOfMemory();
          return -1;
        }
        cleared = true;
      }
      std::int32_t result;
      for (;; cleared = true) {
        result = RunStage(s, stage, cleared);
        if (PROTO_CheckGuards(s, static_cast<int>(stage)) < 0) return -1;
        if (result != PROTO_STAGE_FULL) break;
        if (!AllocateStage(s, stage, 2 * static_cast<std::int64_t>(std::max(s.capacity[stage], 1)))) {
          s.dataKey = dataKey;
          ShowOutOfMemory();
          return -1;
        }
      }
      // A stage that claims more events than its buffer holds fails as
      // one that returns an error.
      if (result < 0 || result > s.capacity[stage]) {
        s.dataKey = dataKey;
        return -1;
      }
      s.levelCount[stage] = result;
    }
    s.stageCount = static_cast<std::int32_t>(stage - 1);
    s.dataKey = dataKey;
  } else {
    s.stageCount = 0;
  }
  if (!BuildIndex(s)) {
    ShowOutOfMemory();
    return -1;
  }
  return 1;
}

// ---- Lookups --------------------------------------------------------------------------------------

const void* PROTO_Event(const ProtoAnalysisState& setup, int stage, std::int32_t eventNumber) {
  if (stage < 1 || stage >= kProtoLevels) return nullptr;
  const auto st = static_cast<std::size_t>(stage);
  if (!setup.levelRecords[st] || eventNumber < 0 || eventNumber >= setup.levelCount[st]) return nullptr;
  return static_cast<const std::uint8_t*>(setup.levelRecords[st]) + static_cast<std::size_t>(eventNumber) * setup.recordSize[st];
}

std::int32_t PROTO_FindIndexEntry(const ProtoAnalysisState& setup, std::int32_t record, int, bool backward) {
  const std::int32_t n = setup.indexCount;
  if (n <= 0) return -1;
  // The index is ordered by record: both lookups are binary searches.
  const auto first = setup.index.begin();
  const auto last = first + n;
  const auto before = [](const ProtocolIndexEntry& e, std::int32_t r) { return e.record < r; };
  const auto after = [](std::int32_t r, const ProtocolIndexEntry& e) { return r < e.record; };
  if (backward) return static_cast<std::int32_t>(std::upper_bound(first, last, record, after) - first) - 1;
  // The first entry of the record; else the one after which the index
  // passes beyond it (0 for a record before all entries); -1 after all.
  const auto at = std::lower_bound(first, last, record, before);
  if (at == first) return 0;
  if (at == last) return -1;
  const auto i = static_cast<std::int32_t>(at - first);
  return at->record == record ? i : i - 1;
}

std::int32_t PROTO_ForwardPosition(const ProtoAnalysisState& setup, std::int32_t record) {
  const std::int32_t pos = PROTO_FindIndexEntry(setup, record, 0, false);
  return pos < 0 ? std::max(setup.indexCount, 0) : pos;
}

std::int32_t PROTO_FindEventByTime(const ProtoAnalysisState& setup, std::int64_t time, std::int64_t* eventTime,
                                   std::int32_t* count) {
  const int stage = static_cast<int>(StageIndex(setup.value.level));
  const std::int32_t n = stage >= 1 && setup.levelRecords[static_cast<std::size_t>(stage)]
                             ? setup.levelCount[static_cast<std::size_t>(stage)]
                             : 0;
  if (count) *count = n;
  if (n <= 0) return 0;
  const auto timeOf = [&](std::int32_t i) { return EventTime(PROTO_Event(setup, stage, i)); };
  // The last event whose time is not after the time (0 when none).
  std::int32_t low = 0;
  std::int32_t high = n - 1;
  while (low < high) {
    const std::int32_t mid = low + (high - low + 1) / 2;
    if (timeOf(mid) <= time) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  const std::int32_t d = low;
  if (eventTime) *eventTime = timeOf(d);
  if (d > 0 && d == n - 1 && time > timeOf(d)) return n;
  if (d > 0 || time >= timeOf(0)) return d;
  return -1;
}

std::uint32_t PROTO_GetChartValues(ProtoAnalysisState& setup, std::int32_t eventNumber, std::int64_t* time,
                                   std::uint64_t values[PROTO_CHART_VALUES]) {
  const ProtoValueRegistration& chart = setup.value;
  const void* event = PROTO_Event(setup, static_cast<int>(StageIndex(chart.level)), eventNumber);
  if (!chart.fn || !event) return 0;
  if (time) *time = EventTime(event);
  std::array<std::uint32_t, PROTO_CHART_VALUES> filled{};
  const std::uint32_t mask = chart.fn(&setup, event, chart.context, filled.data());
  const int items = std::clamp(chart.count, 0, PROTO_CHART_VALUES);
  for (int i = 0; i < items; ++i)
    if (mask & (1u << i)) values[i] = filled[static_cast<std::size_t>(i)];
  return mask;
}

const char* PROTO_GetListText(ProtoAnalysisState& setup, std::int32_t eventNumber, std::int64_t* time) {
  const ProtoRegistration<ProtoNameFn>& name = setup.name;
  if (!name.fn) return nullptr;
  const void* event = PROTO_Event(setup, static_cast<int>(StageIndex(name.level)), eventNumber);
  if (!event) return nullptr;
  if (time) *time = EventTime(event);
  return name.fn(&setup, event, name.context);
}

void PROTO_StepStage(ProtoAnalysisState& setup, bool up) {
  std::int32_t& selected = setup.displayedLevel;
  if (up) {
    if (selected < setup.stageCount) ++selected;
  } else if (selected > 0) {
    --selected;
  }
}

int PROTO_NextEvent(ProtoAnalysisState& setup, std::int32_t& cursor, std::int32_t& record, int minimumStage,
                    int* stage, std::int32_t* eventNumber, std::int64_t* time) {
  const std::int32_t n = setup.indexCount;
  std::int32_t pos = std::max(cursor, 0);
  while (pos < n && Entry(setup, pos)->record < record) ++pos;
  cursor = pos;
  while (pos < n && Entry(setup, pos)->record == record) {
    const ProtocolIndexEntry& e = *Entry(setup, pos);
    cursor = ++pos;
    if (e.stage >= minimumStage) {
      return DrawEntry(setup, e, stage, eventNumber, time);
    }
  }
  if (minimumStage != 0) {
    record = pos < n ? Entry(setup, pos)->record : setup.lastRecord + 1;
  } else {
    ++record;
  }
  if (time) *time = kTraceTimeUnset;
  return 0;
}

int PROTO_PrevEvent(ProtoAnalysisState& setup, std::int32_t& cursor, std::int32_t& record, int minimumStage,
                    int* stage, std::int32_t* eventNumber, std::int64_t* time) {
  std::int32_t pos = std::min(cursor, setup.indexCount - 1);
  while (pos >= 0 && Entry(setup, pos)->record > record) --pos;
  cursor = pos;
  while (pos >= 0 && Entry(setup, pos)->record == record) {
    const ProtocolIndexEntry& e = *Entry(setup, pos);
    cursor = --pos;
    if (e.stage >= minimumStage) {
      return DrawEntry(setup, e, stage, eventNumber, time);
    }
  }
  if (minimumStage != 0) {
    record = pos >= 0 ? Entry(setup, pos)->record : setup.firstRecord - 1;
  } else {
    --record;
  }
  if (time) *time = kTraceTimeUnset;
  return 0;
}

int PROTO_DrawEventToBuffer(ProtoAnalysisState& setup, std::int32_t eventNumber, int stage) {
  g_engine.displayedStage = stage;
  g_engine.text.fill('\0');
  WIN_OutputToBuffer(g_engine.text.data(), kProtoTextBuffer);
  WIN_GoTo(0, 0);
  const auto st = StageIndex(stage);
  const void* event = PROTO_Event(setup, stage, eventNumber);
  if (event && setup.formatter[st]) setup.formatter[st](&setup, event, setup.formatterContext[st]);
  return WIN_Cursor().line + 1;
}

const char* PROTO_TextBuffer() { return g_engine.text.data(); }

void PROTO_DrawEvent(ProtoAnalysisState& setup, std::int32_t eventNumber, int stage, int firstRow, int rows) {
  g_engine.displayedStage = stage;
  PROTO_OutputControl(&setup, stage);
  const auto st = StageIndex(stage);
  const void* event = PROTO_Event(setup, stage, eventNumber);
  if (event && setup.formatter[st]) setup.formatter[st](&setup, event, setup.formatterContext[st]);
  while (WIN_Cursor().line < firstRow + rows - 1) {
    WIN_ClearToEol(BlankCell());
    WIN_GoTo(0, WIN_Cursor().line + 1);
  }
  WIN_ClearToEol(BlankCell());
  PROTO_OutputControl(&setup, stage);
}

int PROTO_Search(ProtoAnalysisState& setup, std::int32_t& record, std::int32_t limitRecord, bool backward) {
  record += backward ? -1 : 1;
  const ProtoRegistration<ProtoMatchFn>& search = setup.match;
  const auto stage = static_cast<std::uint8_t>(StageIndex(search.level));
  std::int32_t pos = PROTO_FindIndexEntry(setup, record, stage, backward);
  if (pos < 0) return 0;
  const std::int32_t n = setup.indexCount;
  for (; pos >= 0 && pos < n; pos += backward ? -1 : 1) {
    const ProtocolIndexEntry& e = *Entry(setup, pos);
    if (backward ? e.record < limitRecord : e.record > limitRecord) break;
    const std::int64_t done = backward ? n - pos : pos;
    WIN_SetProgress(static_cast<int>(200 * done / n), kSearching);
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return -1;
    }
    if (e.stage != stage || (backward ? e.record > record : e.record < record) || !search.fn) continue;
    if (search.fn(&setup, PROTO_Event(setup, e.stage, e.event), search.context)) {
      record = e.record;
      return 1;
    }
  }
  return 0;
}

int PROTO_Export(ProtoAnalysisState& setup, std::int32_t fromRecord, std::int32_t toRecord, const char* fileName) {
  return PROTO_ExportRecords(setup, fromRecord, toRecord, fileName, fromRecord == toRecord);
}

int PROTO_ExportRecords(ProtoAnalysisState& setup, std::int32_t fromRecord, std::int32_t toRecord,
                        const char* fileName, bool all) {
  BufferedFile* opened = FILE_Open(fileName ? fileName : "", kExportMode);
  if (!opened) WIN_Error(FILE_LastErrorKey());
  ExportFile file(opened);
  std::int32_t pos = 0;
  if (!all) {
    pos = PROTO_FindIndexEntry(setup, fromRecord, 0, false);
    if (pos < 0) return 0;
  }
  const ProtoRegistration<ProtoExportFn>& exporter = setup.exporter;
  const auto stage = static_cast<std::uint8_t>(StageIndex(exporter.level));
  const std::int32_t n = setup.indexCount;
  for (; pos < n; ++pos) {
    const ProtocolIndexEntry& e = *Entry(setup, pos);
    if (!all && e.record > toRecord) break;
    WIN_SetProgress(static_cast<int>(200 * static_cast<std::int64_t>(pos) / n), kExporting);
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return -1;
    }
    // The entry before the range that the lookup may give is not exported.
    if (e.stage != stage || (!all && e.record < fromRecord) || !exporter.fn) continue;
    exporter.fn(&setup, PROTO_Event(setup, e.stage, e.event), exporter.context);
  }
  if (!file.Close()) WIN_ShowError(FILE_LastErrorKey());
  return 1;
}

const void* PROTO_FindRecordEvent(const ProtoAnalysisState& setup, std::int32_t record, int stage,
                                  std::int32_t& cursor) {
  const std::int32_t n = setup.indexCount;
  if (n <= 0) return nullptr;
  std::int32_t pos = cursor < 0 || cursor >= n ? n - 1 : cursor;
  const auto matches = [&](const ProtocolIndexEntry& e) { return e.record == record && e.stage == stage; };
  if (record < Entry(setup, pos)->record) {
    for (; pos >= 0 && Entry(setup, pos)->record >= record; --pos) {
      if (matches(*Entry(setup, pos))) {
        cursor = pos;
        return PROTO_Event(setup, stage, Entry(setup, pos)->event);
      }
    }
    cursor = pos + 1;
  } else {
    for (; pos < n && Entry(setup, pos)->record <= record; ++pos) {
      if (matches(*Entry(setup, pos))) {
        cursor = pos;
        return PROTO_Event(setup, stage, Entry(setup, pos)->event);
      }
    }
    cursor = pos - 1;
  }
  return nullptr;
}

void PROTO_OrEventFields(const ProtoAnalysisState& setup, int stage, std::uint32_t* word8, std::uint8_t* byte12,
                         std::uint8_t* byte14) {
  std::uint32_t w = 0;
  std::uint8_t b12 = 0;
  std::uint8_t b14 = 0;
  if (stage >= 1 && stage < kProtoLevels) {
    const std::int32_t n = setup.levelCount[static_cast<std::size_t>(stage)];
    for (std::int32_t i = 0; i < n; ++i) {
      const auto* event = static_cast<const std::uint8_t*>(PROTO_Event(setup, stage, i));
      if (!event) break;
      w |= Load<std::uint32_t>(event, 8);
      b12 |= event[12];
      b14 |= event[14];
    }
  }
  if (word8) *word8 = w;
  if (byte12) *byte12 = b12;
  if (byte14) *byte14 = b14;
}

int PROTO_DisplayedStage() { return g_engine.displayedStage; }
