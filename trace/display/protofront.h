// The PROtocol group of every trace method: the protocol decoders of the
// protocol engine (trace/analyzer/protoengine.h) over the recorded channels
// of a trace.
//
// The engine knows nothing of traces.  Every PROtocol command hands it two
// callbacks, PROTO_BindChannel (binds each decoder input to a channel name
// of the command line) and PROTO_ReadSample (the time and channel levels of
// a record), lets it load the decoder with its arguments (PROTO_Load), and
// then runs the generic command of the same name with the set-up the load
// left: the protocol list, chart, drawing, statistic, search or export.
//
//   Trace.PROtocol.List <decoder> <inputs and arguments> [range] [items] [/options]
//   Trace.PROtocol.Find <decoder> <inputs and arguments> [record | range] [/Back /NoFind ...]
//   Trace.PROtocol.EXPORT <decoder> <inputs and arguments> <file> [range]
//
// A decoder input takes one channel name; an optional input left out is
// written as "," and stays unbound.
#pragma once

#include <cstdint>
#include <memory>

#include "trace/items/proto.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/statnamed.h"

struct CommandEntry;
struct TraceObject;
struct TraceProtocolSource;

// The forms of the range argument of the protocol Find and EXPORT.
inline constexpr std::uint32_t kProtoRangeFlags = 0x4B08C;

// ---- The callbacks of the engine ------------------------------------------------------------
// Reads one channel name at the parse position (with the prompt on the
// softkeys) and binds it as the state's next input: with kind flag
// PROTO_ARG_OPTIONAL a "," in its place (or the end of the line) binds no
// channel; anything but exactly one channel raises "##cbf_serror".  The
// new number of bound inputs.
std::int32_t PROTO_BindChannel(ProtoAnalysisState* state, const char* prompt, std::uint32_t kind);

// Reads record firstRecord + sample of the state's trace object: its
// timestamp into time and, when values is not null, the levels of the bound
// inputs (PROTO_LEVEL_: 0, 1, 2 not sampled, 3 invalid; the entries of
// unbound inputs are left as they are), or, without bound inputs, the
// twelve bytes of the record from byte 64, one in each entry.  0, or the
// trace reader's error.
std::int32_t PROTO_ReadSample(ProtoAnalysisState* state, std::int64_t sample, std::int64_t* time,
                              std::uint32_t* values);

// The data key under which the records of a trace object are decoded: it
// changes with the data and with the records present (never 0).
std::uint32_t PROTO_DataKeyOf(const TraceObject& object);

// A decoder set-up taken out of the load area for a chart or a statistic:
// decoded over the whole trace whenever its records change, its events
// named (by their list texts) for the statistics.  Unloaded with it.
class TraceProtocolEvents final : public StatNamedEvents {
 public:
  TraceProtocolEvents();
  TraceProtocolEvents(const TraceProtocolEvents&) = delete;
  TraceProtocolEvents& operator=(const TraceProtocolEvents&) = delete;
  ~TraceProtocolEvents() override;
  // 1 decoded anew, 0 nothing to do, -1 failed (no events then).
  int Prepare(TraceObject* object) override;
  const StatNamedEventSource* Source() override { return &source_; }
  ProtoAnalysisState& Setup() { return setup_; }
  const ProtoAnalysisState& Setup() const { return setup_; }
  bool Failed() const { return failed_; }

 private:
  ProtoAnalysisState setup_{};
  StatProtocolNames names_{&setup_};
  StatNamedEventSource source_ = names_.Source();
  bool failed_ = false;
};

// ---- Command rows ---------------------------------------------------------------------------
// The rows of the PROtocol group: LIST, CHART, DRAW, STATISTIC, FIND, EXPORT.
extern CommandEntry TRACE_ProtocolTable[];
// The handler of the PROtocol row of every trace method's group.
int TRACE_ProtocolCommands(std::uintptr_t value);
// PROtocol.List: loads the decoder and opens the protocol list window
// (kind 3) whose lines come from the decoded set-up.
int TRACE_ListProtocol(std::uintptr_t value = 0);
int TRACE_ChartProtocol(std::uintptr_t value);
int TRACE_DrawProtocol(std::uintptr_t value);
int TRACE_StatisticProtocol(std::uintptr_t value);
int TRACE_FindProtocol(std::uintptr_t value);
int TRACE_ExportProtocol(std::uintptr_t value);

// Hangs the PROtocol group on the PROtocol rows of the trace core's generic
// group and of the Analyzer group and unlocks them; once at start-up.
void TRACE_RegisterProtocolCommands();

// ---- The protocol list's line source --------------------------------------------------------
// The engine-backed line source of a protocol list window: owns the set-up
// (moved out of the load area; unloaded when the last user lets it go),
// decodes the records of the window's trace on demand and walks the events.
// The window's selector follows the set-up's selected stage.
std::shared_ptr<TraceProtocolSource> TRACE_MakeProtocolSource(ProtoAnalysisState&& setup, TraceObject* const* slot);
// The set-up behind a protocol list's line source (null for another source).
ProtoAnalysisState* TRACE_ProtocolSetupOf(const TraceProtocolSource& source);
// More (less false) and Less of a protocol list: one stage up or down.
void TRACE_ProtocolMoreLess(TraceProtocolSource& source, bool less);

// ---- The integrator's DISCONFIG LOAD ------------------------------------------------------------
// The load that the integrator's DISCONFIG group runs after the protocol
// set-up in mode PROTO_MODE_BUSCYCLE; it takes the set-up out of the load
// area.  Registered by the integrator back-end; none: the set-up is all.
using ProtoDisconfigLoadFn = int (*)(ProtoAnalysisState& loadArea);
void PROTO_SetDisconfigLoad(ProtoDisconfigLoadFn load);
// DISCONFIG.LOAD <decoder> <inputs and arguments> ...: the set-up, then the
// registered load.
int PROTO_CmdDisconfigLoad(std::uintptr_t value);
// The row for the integrator's DISCONFIG group (help key "emu:i.dc.load").
extern CommandEntry PROTO_DisconfigLoadRows[];
