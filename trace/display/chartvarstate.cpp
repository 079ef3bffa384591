// The analysis behind the VarState chart: the variable-state analysis of
// the trace (every data access books its value into the entry of the
// variable accessed and appends a snapshot of all values), run in slices,
// turned into the chart's objects (one per variable of the command) and
// blocks (one per snapshot in which the value of one of them changes).
//
// A variable of the command is an HLL expression (an lvalue: its address,
// size and type) or an address range (no type: only its changes are
// drawn).  The expressions are evaluated again whenever the analysis
// starts, so that a chart follows reloaded symbols.  A typed variable takes
// its bytes from the value area of the entry that holds its address; a
// range changes with the value areas of the entries inside it.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "hll/hll.h"
#include "hll/hllvalue.h"
#include "symbols/symrec.h"
#include "trace/display/chartwin.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statevent.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statvarstate.h"

namespace {

// The kind word of the variable-state analysis.
constexpr std::uint32_t kVarStateStatistic = 9;
// Names end three columns before the end of the 25 columns of the name column.
constexpr std::int32_t kChartNameRoom = 22;
// The flags of a variable item: decode values given.
constexpr std::uint32_t kVarDecodeGiven = 0x4;
// Address forms of a range variable: an address or an address range.
constexpr std::uint32_t kRangeForms = 0x100 | 0x200 | kAdrData;
// A variable that never held a known value is valid from no record.
constexpr std::int32_t kNeverValid = 0x7FFFFFFF;

// The HLL context of an expression, released with it.
class ExpressionContext {
 public:
  explicit ExpressionContext(const std::string& text) {
    const std::size_t n = std::min(text.size(), sizeof context_.text - 1);
    std::memcpy(context_.text, text.data(), n);
    HllContext* saved = HLL_CurrentContext;
    HLL_CurrentContext = &context_;
    ready_ = HLL_ExprContextInit() != 0;
    HLL_CurrentContext = saved;
  }
  ~ExpressionContext() {
    if (!ready_) return;
    HllContext* saved = HLL_CurrentContext;
    HLL_CurrentContext = &context_;
    HLL_ExprContextFree();
    HLL_CurrentContext = saved;
  }
  ExpressionContext(const ExpressionContext&) = delete;
  ExpressionContext& operator=(const ExpressionContext&) = delete;

  // The lvalue of the expression: its address, size and type; false when
  // it names no object in target memory.
  bool Evaluate(AddressValue* address, std::int32_t* size, TypeRecord** type) {
    if (!ready_) return false;
    HllContext* saved = HLL_CurrentContext;
    HLL_CurrentContext = &context_;
    bool ok = false;
    try {
      ok = HLL_Try([&] {
        HLL_ExprEval();
        const HllValue* value = HLL_CurrentContext->result;
        *size = HLL_ExprGetAddressRange(address);
        *type = value ? value->type : nullptr;
      });
    } catch (...) {
      ok = false;
    }
    HLL_CurrentContext = saved;
    return ok && *size > 0;
  }

 private:
  HllContext context_;
  bool ready_ = false;
};

}  // namespace

// What the chart keeps of its analysis besides the window's blocks and
// objects: the engine's context, the contexts of the expressions (their
// types live there), the values the blocks point at and the values of the
// last block.
struct ChartVarStateAnalysis {
  std::shared_ptr<StatContext> context;
  std::vector<std::unique_ptr<ExpressionContext>> expressions;
  std::deque<std::vector<std::uint64_t>> values;  // one row per block
  std::vector<std::uint64_t> last;
  std::vector<std::uint8_t> known;
  const StatEvent* lastEvent = nullptr;
};

namespace {

// The bytes of a value area word in memory order.
void AreaBytes(std::uint64_t word, std::uint8_t bytes[8]) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// The object of one variable of the command.
TraceAnalysisObject MakeObject(ChartVarStateAnalysis& a, const std::string& text, const ChartAnalysisSetup& setup) {
  TraceAnalysisObject o;
  o.name = text.size() > static_cast<std::size_t>(kChartNameRoom)
               ? "\x1d" + text.substr(text.size() - static_cast<std::size_t>(kChartNameRoom - 1))
               : text;
  o.partLengths[1] = static_cast<std::int32_t>(o.name.size());
  o.visible = true;
  TraceVarItem& v = o.var;
  v.validFrom = kNeverValid;
  if (setup.fillFlags & kChartDecode) {
    v.flags |= kVarDecodeGiven;
    std::copy_n(setup.decodeCycles.begin(), kChartDecodeValues, v.decode);
  }
  v.flags |= static_cast<std::uint32_t>(setup.fillFlags & kChartFill);
  auto expression = std::make_unique<ExpressionContext>(text);
  AddressValue address{};
  std::int32_t size = 0;
  TypeRecord* type = nullptr;
  if (expression->Evaluate(&address, &size, &type)) {
    v.address = address;
    v.size = static_cast<std::uint32_t>(size);
    if (size == 1 || size == 2 || size == 4 || size == 8) v.width = static_cast<std::uint32_t>(size);
    v.type = v.width != 0 ? type : nullptr;
    if (!v.type) v.width = 0;
    a.expressions.push_back(std::move(expression));
  } else if (const int kind = CBF_EvaluateAddressText(text.c_str(), kRangeForms); kind == 0x100 || kind == 0x200) {
    v.address = EMU_ResultAddress(0);
    const AddressValue end = kind == 0x200 ? EMU_ResultAddress(1) : v.address;
    v.size = end.offset >= v.address.offset ? end.offset - v.address.offset + 1 : 1;
  } else {
    return o;  // nothing to chart: the row stays empty
  }
  o.hasRange = true;
  o.address = v.address;
  return o;
}

// The value of a variable in a snapshot of `count` entries: a typed
// variable the bytes of the entry that holds its address, a range the sum
// of the counts of the entries inside it; kAnalysisNoValue when none.
// A typed variable is known from the first snapshot in which its bytes
// differ from the pattern of no value, or its entry stands for it alone
// (the entry was made by a write to it); it stays known (*known).
std::uint64_t VariableValue(const StatContext& c, const TraceVarItem& v, const std::int64_t* words, std::int32_t count,
                            bool* known) {
  if (v.size == 0) return kAnalysisNoValue;
  const std::uint32_t first = v.address.offset, last = first + v.size - 1;
  if (v.width == 0) {
    std::uint64_t sum = 0;
    bool any = false;
    for (std::int32_t i = 0; i < count; ++i) {
      const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
      if (!e || e->endAddress < first || e->address > last) continue;
      const auto word = static_cast<std::uint64_t>(words[i]);
      if (word == kStatNoValue) continue;
      sum += word;
      any = true;
    }
    return any ? sum : kAnalysisNoValue;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (!e || first < e->address || first > e->endAddress) continue;
    const std::uint32_t offset = first - e->address;
    if (!e->info || offset + v.width > 8) return kAnalysisNoValue;
    std::uint8_t bytes[8], none[8];
    AreaBytes(static_cast<std::uint64_t>(words[i]), bytes);
    AreaBytes(kStatNoValue, none);
    const bool alone = e->address == first && e->endAddress == last;
    if (!*known && !alone && std::memcmp(bytes + offset, none + offset, v.width) == 0) return kAnalysisNoValue;
    *known = true;
    std::uint64_t value = 0;
    std::memcpy(&value, bytes + offset, v.width);
    return value;
  }
  return kAnalysisNoValue;
}

// The blocks of the snapshots appended since the last call.
void TakeBlocks(ChartWindowState& s, ChartVarStateAnalysis& a) {
  const StatContext& c = *a.context;
  const TraceObject* object = s.Object();
  auto& objects = s.analysis.objects;
  auto& blocks = s.analysis.blocks;
  const std::size_t n = objects.size();
  std::vector<std::uint64_t> now(n);
  const StatEvent* e = a.lastEvent ? a.lastEvent->next : c.eventHead;
  for (; e; e = e->next) {
    a.lastEvent = e;
    const std::int32_t count = std::min<std::int32_t>(e->entry, c.entryCount);
    bool changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      bool known = a.known[i] != 0;
      now[i] = VariableValue(c, objects[i].var, e->Values(), count, &known);
      a.known[i] = known ? 1 : 0;
      changed = changed || now[i] != a.last[i];
    }
    if (!changed) continue;
    const auto record = static_cast<std::int32_t>(e->position >> 16);
    for (std::size_t i = 0; i < n; ++i)
      if (now[i] != kAnalysisNoValue && objects[i].var.validFrom == kNeverValid) objects[i].var.validFrom = record;
    TraceAnalysisBlock b;
    b.time = CHART_EventTime(s, *e, object, blocks.empty() ? 0 : blocks.back().time);
    if (!blocks.empty() && b.time < blocks.back().time) b.time = blocks.back().time;
    b.position = e->position;
    if (n > 0) b.SetValues(a.values.emplace_back(now).data(), static_cast<std::int32_t>(n));
    blocks.push_back(b);
    a.last = now;
  }
  TRACE_LinkBlocks(s.analysis);
}

}  // namespace

bool CHART_IsVarStateKind(std::uint32_t statKind) { return ChartStatKind(statKind) == kChartStatVarState; }

int CHART_StartVarState(ChartWindowState& s) {
  auto a = std::make_shared<ChartVarStateAnalysis>();
  a->context = std::make_shared<StatContext>();
  StatContext& c = *a->context;
  const ChartAnalysisSetup& setup = s.analysisSetup;
  STAT_InitContext(c, s.traceSlot, kVarStateStatistic, nullptr, 0, -1, -1, 0);
  c.littleEndianTarget = EMU_IsLittleEndian() != 0 ? 1 : 0;
  if (!setup.filterA.empty() && setup.filterA.front().flags != 0) c.filterItems = setup.filterA;
  if (c.state == kStatStateNoMemory || STAT_ResetAnalysis(c, 1) != 0) return 1;
  s.analysis.blocks.clear();
  s.analysis.objects.clear();
  s.analysis.rowToObject.clear();
  for (const std::string& text : setup.variables) {
    s.analysis.rowToObject.push_back(static_cast<std::int32_t>(s.analysis.objects.size()));
    s.analysis.objects.push_back(MakeObject(*a, text, setup));
  }
  a->last.assign(s.analysis.objects.size(), kAnalysisNoValue);
  a->known.assign(s.analysis.objects.size(), 0);
  s.analysis.coreCount = 1;
  s.analysis.multiCore = false;
  s.analysis.running = true;
  s.varState = std::move(a);
  return 0;
}

int CHART_VarStateSlice(ChartWindowState& s) {
  ChartVarStateAnalysis* a = s.varState.get();
  if (!a || !a->context || !s.analysis.running) return 0;
  StatContext& c = *a->context;
  const int r = STAT_RunVarState(s.Object(), c);
  TakeBlocks(s, *a);
  s.analysis.overflow = c.state == kStatStateFull ? 1 : 0;
  s.analysis.analysedRecord = c.resumeRecord;
  if (r == kStatSliceAgain) return r;
  s.analysis.running = false;
  return 0;
}
