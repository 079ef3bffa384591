// The PROtocol group of the trace methods: channel binding and sample
// reading for the protocol engine, and the commands that load a decoder and
// then run the generic list, chart, drawing, statistic, search or export.
#include "trace/display/protofront.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "trace/analyzer/protoengine.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/items/channels.h"
#include "trace/items/itemops.h"
#include "trace/items/itemparse.h"
#include "trace/methods/anagroup.h"
#include "trace/tracecore.h"
#include "window/win.h"

namespace {

// Items that one input may parse: one channel, or more that are refused.
constexpr int kBindSlots = 8;
// The raw sample bytes of a record without bound inputs: from byte 64.
constexpr std::size_t kRawSampleOffset = 64;
// Read masks of the sample reader: the Wexlantor's records need their
// address part for its level routine.
constexpr std::uint32_t kSampleReadMask = 0xE;
constexpr std::uint32_t kSampleReadMaskWexlantor = 0xF;
// Record flags of the mapped channel formats whose glitch mask is kept in
// the record after the sample.
constexpr std::uint8_t kFormatGlitchInNext = 0x40;
constexpr std::uint8_t kFormatGlitchHere = 0x80;

constexpr int kExportFileKind = 0;

// ---- The bound channels ----------------------------------------------------------------------

const ListItem* BoundChannel(const ProtoAnalysisState& state, int i) {
  return static_cast<const ListItem*>(state.channel[static_cast<std::size_t>(i)]);
}

// Whether the record's mapped format keeps the glitch mask in the record
// after it (the channel levels then look at the next slot).
bool GlitchInNext(const TraceRecord& record) {
  const std::uint8_t format = record.objectFlags;
  const int low = format & 0x0F;
  return (low == 1 || low == 6) && (format & kFormatGlitchInNext) && !(format & kFormatGlitchHere);
}

// ---- The protocol list's line source ---------------------------------------------------------------

// The set-up of a protocol list, decoded over the whole trace of the
// window's slot whenever its data change.
struct ProtocolListSource {
  ProtoAnalysisState setup{};
  TraceProtocolSource source;
  TraceObject* const* slot = nullptr;
  // Index positions of the walkers: the next entry forward (indexCount:
  // none), the next one backward (-1: none).
  std::int32_t forward = 0;
  std::int32_t backward = -1;
  bool failed = false;       // the last decode failed: no events

  ~ProtocolListSource() { PROTO_Unload(setup); }

  bool Decoded() {
    TraceObject* object = slot ? *slot : nullptr;
    if (!object || !object->firstCell || !object->lastCell) return false;
    const std::int32_t first = object->First();
    const std::int32_t last = object->Last();
    const std::uint32_t key = PROTO_DataKeyOf(*object);
    if (object != setup.traceObject || key != setup.dataKey) {
      // Another object may have the same generation and records: its data
      // are decoded anew all the same.
      if (object != setup.traceObject) setup.dataKey = 0;
      const std::int64_t span = std::int64_t{last} - first + 17;
      failed = PROTO_AllocBuffers(setup, object, key, span, first, last) < 0;
    }
    return !failed;
  }

  static ProtocolListSource& Of(void* engine) { return *static_cast<ProtocolListSource*>(engine); }

  static void Position(void* engine, std::int32_t record, std::int32_t selector) {
    ProtocolListSource& o = Of(engine);
    o.source.selector = selector;
    if (!o.Decoded()) return;
    o.forward = PROTO_ForwardPosition(o.setup, record);
    o.backward = PROTO_FindIndexEntry(o.setup, record, 0, true);
  }

  // One event of the record at the cursor: the walkers of the engine move
  // the record themselves when none is left; the line builder steps the
  // records on its own.
  static std::int32_t Walk(void* engine, std::int32_t* record, std::int32_t selector, TraceProtocolEvent* event,
                           bool forward) {
    ProtocolListSource& o = Of(engine);
    if (o.failed || o.setup.indexCount <= 0) return 0;
    std::int32_t at = *record;
    int stage = 0;
    std::int32_t number = 0;
    std::int64_t time = kTraceTimeUnset;
    if (!forward && o.backward < 0) return 0;
    const int rows = forward ? PROTO_NextEvent(o.setup, o.forward, at, selector, &stage, &number, &time)
                             : PROTO_PrevEvent(o.setup, o.backward, at, selector, &stage, &number, &time);
    if (rows <= 0) return 0;
    event->record = *record;
    event->time = time;
    event->words[0] = static_cast<std::uint32_t>(number);
    event->words[1] = static_cast<std::uint32_t>(stage);
    return rows;
  }
  static std::int32_t Next(void* engine, std::int32_t* record, std::int32_t selector, TraceProtocolEvent* event) {
    return Walk(engine, record, selector, event, true);
  }
  static std::int32_t Previous(void* engine, std::int32_t* record, std::int32_t selector,
                               TraceProtocolEvent* event) {
    return Walk(engine, record, selector, event, false);
  }

  // The rows of an event (its number and stage as the walkers gave them),
  // drawn by the decoder in its stage's colour at the output position.
  static void DrawEvent(void* engine, std::uint32_t number, std::uint32_t stage, int firstLine, int rows) {
    ProtocolListSource& o = Of(engine);
    if (o.failed) return;
    PROTO_DrawEvent(o.setup, static_cast<std::int32_t>(number), static_cast<int>(stage), firstLine, rows);
  }
};

// ---- Export ---------------------------------------------------------------------------------------

CommandEntry g_exportOptions[] = {
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(TRACE_SelectOptions), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

ProtoDisconfigLoadFn g_disconfigLoad = nullptr;

// Sets the row's handler and value and unlocks it.
void HangOn(CommandEntry* table, const char* name, CommandHandler handler, std::uintptr_t value) {
  if (CommandEntry* row = CBF_FindByName(table, name)) {
    row->handler = handler;
    row->value = value;
    row->flags &= ~kCmdLocked;
  }
}

void Load(std::int32_t mode) { PROTO_Load(&PROTO_BindChannel, &PROTO_ReadSample, mode); }

}  // namespace

// ---- The callbacks of the engine ------------------------------------------------------------------

std::int32_t PROTO_BindChannel(ProtoAnalysisState* state, const char* prompt, std::uint32_t kind) {
  if (!state) return 0;
  if (state->channelCount < 0 || state->channelCount >= static_cast<std::int32_t>(kProtoMaxChannels))
    CBF_Error("##cbf_nomorearg");
  const bool optional = (kind & PROTO_ARG_OPTIONAL) != 0;
  // One item list up to the next ",": a single channel name.
  std::vector<ListItem> parsed(kBindSlots + 2);
  const std::size_t start = (CBF_SkipBlanks(), CBF_ParseCursor());
  const int count = ANA_ParseItemsWithLabel(prompt, true, kUseBitValue, parsed.data(), kBindSlots);
  const void* bound = nullptr;
  if (count != 0 || !optional) {
    if (count != 1) {
      CBF_SetParseCursor(start);
      CBF_Error("##cbf_serror");
    }
    // The descriptor belongs to the set-up: it lives as long as the
    // decoder does, whatever happens to the name tables meanwhile.
    void* block = PROTO_AllocBlock(state, sizeof(ListItem));
    if (!block) WIN_ErrMemory();
    bound = new (block) ListItem(parsed[0]);
  }
  state->channel[static_cast<std::size_t>(state->channelCount)] = bound;
  return ++state->channelCount;
}

std::int32_t PROTO_ReadSample(ProtoAnalysisState* state, std::int64_t sample, std::int64_t* time,
                              std::uint32_t* values) {
  if (!state || !state->traceObject || !state->traceObject->readFn) return -1;
  TraceObject* object = state->traceObject;
  const bool wexlantor = object->kind == TraceKind::Wexlantor;
  const std::int64_t number = std::int64_t{state->firstRecord} + sample;
  if (number < INT32_MIN || number > INT32_MAX) return -1;
  const auto record = static_cast<std::int32_t>(number);
  // The record with an empty slot on either side: the channel levels of
  // some formats look at the record after.
  TraceRecordSlot slots[3];
  for (TraceRecordSlot& s : slots) TRACE_ClearRecord(s.record);
  TraceRecord& r = slots[1].record;
  const std::uint32_t mask = wexlantor ? kSampleReadMaskWexlantor : kSampleReadMask;
  if (const int rc = object->readFn(object, record, &r, mask); rc != 0) return rc;
  if (time) *time = r.timestamp;
  if (!values) return 0;
  if (state->channelCount > 0) {
    if (GlitchInNext(r) && object->lastCell && record < object->Last())
      object->readFn(object, record + 1, &slots[2].record, mask);
    const int n = std::min<int>(state->channelCount, static_cast<int>(kProtoMaxChannels));
    for (int i = 0; i < n; ++i)
      if (const ListItem* channel = BoundChannel(*state, i))
        values[i] = static_cast<std::uint32_t>(NAME_GetChannelBit(r, *channel, object));
    return 0;
  }
  // Without bound inputs the decoder reads the record's raw sample bytes;
  // the Wexlantor's own level routine is not part of this system, so its
  // records give the levels nothing.
  if (wexlantor) return 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r) + kRawSampleOffset;
  for (int i = 0; i < PROTO_RAW_VALUES; ++i) values[i] = bytes[i];
  return 0;
}

std::uint32_t PROTO_DataKeyOf(const TraceObject& object) {
  const std::int32_t first = object.firstCell ? object.First() : 0;
  const std::int32_t last = object.lastCell ? object.Last() : 0;
  return (static_cast<std::uint32_t>(object.generation) * 2654435761u ^ static_cast<std::uint32_t>(last) * 40503u ^
          static_cast<std::uint32_t>(first)) |
         1u;
}

// ---- The events of a chart or statistic ------------------------------------------------------------

TraceProtocolEvents::TraceProtocolEvents() { PROTO_ResetState(setup_); }

TraceProtocolEvents::~TraceProtocolEvents() { PROTO_Unload(setup_); }

int TraceProtocolEvents::Prepare(TraceObject* object) {
  if (!object || !object->firstCell || !object->lastCell) return 0;
  const std::int32_t first = object->First();
  const std::int32_t last = object->Last();
  // Another trace may come with the same key: it is decoded all the same.
  if (object != setup_.traceObject) setup_.dataKey = 0;
  const int r =
      PROTO_AllocBuffers(setup_, object, PROTO_DataKeyOf(*object), std::int64_t{last} - first + 17, first, last);
  if (r != 0) {
    failed_ = r < 0;
    names_.Bind(failed_ ? nullptr : &setup_);
  }
  return r;
}

// ---- The protocol list's line source -------------------------------------------------------------

std::shared_ptr<TraceProtocolSource> TRACE_MakeProtocolSource(ProtoAnalysisState&& setup, TraceObject* const* slot) {
  auto owner = std::make_shared<ProtocolListSource>();
  owner->setup = std::move(setup);
  owner->slot = slot;
  TraceProtocolSource& s = owner->source;
  s.engine = owner.get();
  s.selector = owner->setup.displayedLevel;
  s.elementCount = 0;
  s.position = &ProtocolListSource::Position;
  s.previous = &ProtocolListSource::Previous;
  s.next = &ProtocolListSource::Next;
  s.drawEvent = &ProtocolListSource::DrawEvent;
  // The source shares the owner's life.
  return std::shared_ptr<TraceProtocolSource>(owner, &owner->source);
}

ProtoAnalysisState* TRACE_ProtocolSetupOf(const TraceProtocolSource& source) {
  if (source.position != &ProtocolListSource::Position || !source.engine) return nullptr;
  return &ProtocolListSource::Of(source.engine).setup;
}

void TRACE_ProtocolMoreLess(TraceProtocolSource& source, bool less) {
  ProtoAnalysisState* setup = TRACE_ProtocolSetupOf(source);
  if (!setup) return;
  PROTO_StepStage(*setup, !less);
  source.selector = setup->displayedLevel;
}

// ---- Commands -------------------------------------------------------------------------------------

CommandEntry TRACE_ProtocolTable[] = {
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, &TRACE_ListProtocol, "emu:a.proto.l"},
    {kCmdSubCommand, "C", "CHART", "  Chart  ", 0, &TRACE_ChartProtocol, "emu:a.proto.c"},
    {kCmdSubCommand, "D", "DRAW", "  Draw   ", 0, &TRACE_DrawProtocol, "emu:a.proto.d"},
    {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, &TRACE_StatisticProtocol, "emu:a.proto.stat"},
    {kCmdSubCommand, "F", "FIND", "  Find   ", 0, &TRACE_FindProtocol, "emu:a.proto.f"},
    {kCmdSubCommand, "EXPORT", nullptr, " EXPORT  ", 0, &TRACE_ExportProtocol, "emu:a.proto.export"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int TRACE_ProtocolCommands(std::uintptr_t value) { return CBF_SubCommand(value); }

int TRACE_ListProtocol(std::uintptr_t) {
  Load(PROTO_MODE_LIST);
  // The window's source takes the set-up over; when the window cannot be
  // made (or its arguments are refused) the set-up goes with the source.
  ProtoAnalysisState setup{};
  PROTO_ResetState(setup);
  TraceSlot slot = TRACE_CurrentSlot;
  std::shared_ptr<TraceProtocolSource> source = TRACE_MakeProtocolSource(std::move(setup), slot);
  WindowRecord* w = TRACE_OpenListWindow(TraceListKind::Protocol, nullptr, 0);
  if (!w) return 1;
  if (TraceWindowState* s = TRACE_ListState(*w)) {
    // The source follows the window's slot (re-read at every decode).
    auto& owner = ProtocolListSource::Of(source->engine);
    owner.slot = s->slot;
    s->protocol = std::move(source);
    s->drawn = false;
    w->redraw |= kRedrawFull;
  }
  return 1;
}

int TRACE_ChartProtocol(std::uintptr_t) {
  Load(PROTO_MODE_CHART);
  return CHART_ProtocolChart(0);
}

int TRACE_DrawProtocol(std::uintptr_t) {
  Load(PROTO_MODE_DRAW);
  return CHART_ProtocolDraw(0);
}

int TRACE_StatisticProtocol(std::uintptr_t) {
  Load(PROTO_MODE_CHART);
  return STAT_CmdNamedStatistic(std::make_shared<TraceProtocolEvents>());
}

int TRACE_FindProtocol(std::uintptr_t) {
  Load(PROTO_MODE_FIND);
  TRACE_CmdProtocolFind();
  return 1;
}

int TRACE_ExportProtocol(std::uintptr_t) {
  Load(PROTO_MODE_EXPORT);
  ProtoAnalysisState setup{};
  PROTO_ResetState(setup);
  // The set-up is unloaded whatever ends the command.
  struct Unloader {
    ProtoAnalysisState& s;
    ~Unloader() { PROTO_Unload(s); }
  } unloader{setup};

  char path[kPathBuffer] = {};
  CBF_FileArg(path, kExportFileKind | kCbfFileRequired);
  TraceObject* object = TRACE_Current();
  if (!object) WIN_Error("#ana_notload");
  std::int32_t first = TRACE_UNSET;
  std::int32_t last = TRACE_UNSET;
  ANA_GetRangeArg(object, kProtoRangeFlags, &first, &last);
  ANA_UpdateCommandFlags(g_exportOptions, 1);
  CBF_Options(g_exportOptions);
  CBF_EndOfArgs();
  object = TRACE_Current();
  if (!object) WIN_Error("#ana_notload");
  ANA_CheckLoaded(object);

  // The whole trace is decoded; a range limits what is written.
  const std::int32_t traceFirst = object->First();
  const std::int32_t traceLast = object->Last();
  const std::uint32_t key = static_cast<std::uint32_t>(object->generation) | 0x80000000u;
  if (PROTO_AllocBuffers(setup, object, key, std::int64_t{traceLast} - traceFirst + 17, traceFirst, traceLast) < 0)
    return 1;
  // No range: every event; a single record: from it to the end.
  const bool all = first == TRACE_UNSET && last == TRACE_UNSET;
  const std::int32_t from = first == TRACE_UNSET ? traceFirst : first;
  const std::int32_t to = last == TRACE_UNSET ? traceLast : last;
  PROTO_ExportRecords(setup, from, to, path, all);
  return 1;
}

void TRACE_RegisterProtocolCommands() {
  for (CommandEntry* table : {TRACE_GenericCommands, ANA_CommandTable})
    HangOn(table, "PROTOCOL", &TRACE_ProtocolCommands, CBF_TableValue(TRACE_ProtocolTable));
  CBF_NoteTableChange();
}

// ---- DISCONFIG LOAD -------------------------------------------------------------------------------

void PROTO_SetDisconfigLoad(ProtoDisconfigLoadFn load) { g_disconfigLoad = load; }

int PROTO_CmdDisconfigLoad(std::uintptr_t) {
  Load(PROTO_MODE_BUSCYCLE);
  if (g_disconfigLoad) return g_disconfigLoad(PROTO_State());
  return 1;
}

CommandEntry PROTO_DisconfigLoadRows[] = {
    {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &PROTO_CmdDisconfigLoad, "emu:i.dc.load"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
