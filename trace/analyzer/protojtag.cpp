// The built-in JTAG decoder: TCK, TMS, TDI, TDO and an optional TRST.
// Stage 1 follows the TAP controller over the rising clock edges (finding
// its start state by itself unless one is given); stage 2 collects the bits
// shifted through the instruction and data registers, one record per scan.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "trace/analyzer/protobuiltin.h"

using namespace protobuiltin;

namespace {

// The parameter block: start state (-1: find it) and search state.
struct JtagParams {
  std::int32_t start;
  std::int32_t search;
};

// Channels in the order of the arguments.
enum Channel : std::size_t { kTck = 0, kTms = 1, kTdi = 2, kTdo = 3, kTrst = 4 };

// Stage 1 event (kJtagRecordSize): time, TDI, TDO, TMS, TRST-low, state.
constexpr std::size_t kTdiOffset = 8;
constexpr std::size_t kTdoOffset = 9;
// Stage 2 record: time, kind, bit count, TDI and TDO nibbles.
constexpr std::uint32_t kShiftSize = 80;
constexpr std::size_t kKindOffset = 8;
constexpr std::size_t kCountOffset = 12;
constexpr std::size_t kTdiBits = 16;
constexpr std::size_t kTdoBits = 48;
constexpr std::uint32_t kMostBits = 128;

// The start state search: edges run from each candidate, and the least
// score a candidate needs.
constexpr int kSearchEdges = 1000;
constexpr int kLeastScore = 11;

constexpr const char* kStateList =
    "Exit2-DR,Exit1-DR,Shift-DR,Pause-DR,Select-IR-scan,Update-DR,Capture-DR,Select-DR-scan,Exit2-IR,Exit1-IR,"
    "Shift-IR,Pause-IR,Run-Test/Idle,Update-IR,Capture-IR,Test-Logic-Reset";

constexpr int Code(TapStateCode c) { return static_cast<int>(c); }
bool Shifting(int state) { return state == Code(TapStateCode::ShiftDr) || state == Code(TapStateCode::ShiftIr); }

struct Pins {
  bool tck;
  bool tms;
  bool tdi;
  bool tdo;
  bool trstLow;
};

// Reads a sample; a TRST that is not bound stays high.
bool ReadPins(SampleReader& in, std::int64_t n, Pins* pins) {
  in.values[kTrst] = PROTO_LEVEL_HIGH;
  if (!in.Read(n)) return false;
  *pins = Pins{in.High(kTck), in.High(kTms), in.High(kTdi), in.High(kTdo), in.values[kTrst] == PROTO_LEVEL_LOW};
  return true;
}

// The start state found from the first edges: the candidate whose run
// reaches the shift states most often, Run-Test/Idle when none does so
// often enough.
int FindStartState(SampleReader& in, std::int32_t samples) {
  struct Step {
    bool trstLow;
    bool edge;
    bool tms;
  };
  std::vector<Step> steps;
  Pins pins{};
  bool previous = true;
  int edges = 0;
  for (std::int64_t i = 0; i < samples && edges < kSearchEdges; ++i) {
    if (!ReadPins(in, i, &pins)) break;
    const bool edge = i > 0 && pins.tck && !previous;
    previous = pins.tck;
    if (pins.trstLow) {
      steps.push_back({true, false, false});
    } else if (edge) {
      steps.push_back({false, true, pins.tms});
      ++edges;
    }
  }
  int best = Code(TapStateCode::RunTestIdle);
  int bestScore = kLeastScore - 1;
  for (int candidate = 0; candidate < kTapStates; ++candidate) {
    int state = candidate;
    int score = 0;
    for (const Step& step : steps) {
      if (step.trstLow) {
        state = Code(TapStateCode::TestLogicReset);
      } else {
        state = PROTO_JtagNextState(state, step.tms ? 1 : 0);
        if (Shifting(state)) ++score;
      }
    }
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

std::int32_t JTAG_SampleClock(ProtoAnalysisState* s, void* buffer, std::int32_t capacity, const void*,
                              std::int32_t samples, void* context) {
  const auto& p = *static_cast<const JtagParams*>(context);
  auto* events = static_cast<std::uint8_t*>(buffer);
  SampleReader in(s);
  int state = p.start >= 0 && p.start < kTapStates ? p.start : FindStartState(in, samples);
  std::int32_t count = 0;
  Pins pins{};
  bool previous = true;
  for (std::int64_t i = 0; i < samples; ++i) {
    if (count >= capacity) return PROTO_STAGE_FULL;
    if (i > 0 && BreakAt(s, i)) return PROTO_STAGE_BREAK;
    if (!ReadPins(in, i, &pins)) break;
    const bool edge = i > 0 && pins.tck && !previous;
    previous = pins.tck;
    if (pins.trstLow) {
      state = Code(TapStateCode::TestLogicReset);
    } else if (edge) {
      std::uint8_t* e = events + static_cast<std::size_t>(count++) * kJtagRecordSize;
      Put(e, 0, in.time);
      e[kTdiOffset] = pins.tdi;
      e[kTdoOffset] = pins.tdo;
      e[kJtagTmsOffset] = pins.tms;
      e[kJtagTrstOffset] = 0;
      e[kJtagStateOffset] = static_cast<std::uint8_t>(state);
      state = PROTO_JtagNextState(state, pins.tms ? 1 : 0);
    }
  }
  return count;
}

void PutBit(std::uint8_t* record, std::size_t area, std::uint32_t m, bool bit) {
  if (bit) record[area + m / 4] = static_cast<std::uint8_t>(record[area + m / 4] | (1u << (m % 4)));
}

std::int32_t JTAG_CollectShifts(ProtoAnalysisState* s, void* buffer, std::int32_t capacity, const void* below,
                                std::int32_t clocks, void*) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  const auto* in = static_cast<const std::uint8_t*>(below);
  const auto stateOf = [&](std::int32_t i) { return static_cast<int>(in[static_cast<std::size_t>(i) * kJtagRecordSize + kJtagStateOffset]); };
  const auto ends = [](int state) {
    return state == Code(TapStateCode::UpdateDr) || state == Code(TapStateCode::UpdateIr) ||
           state == Code(TapStateCode::TestLogicReset);
  };
  std::int32_t count = 0;
  std::int32_t i = 0;
  std::int64_t polled = 0;
  while (i < clocks) {
    if (BreakAt(s, ++polled)) return PROTO_STAGE_BREAK;
    const int opening = stateOf(i);
    if (opening != Code(TapStateCode::CaptureDr) && opening != Code(TapStateCode::CaptureIr) && !Shifting(opening)) {
      ++i;
      continue;
    }
    if (count >= capacity) return PROTO_STAGE_FULL;
    std::uint8_t* r = out + static_cast<std::size_t>(count++) * kShiftSize;
    std::memset(r, 0, kShiftSize);
    Put(r, 0, Get<std::int64_t>(in + static_cast<std::size_t>(i) * kJtagRecordSize, 0));
    Put<std::int32_t>(r, kKindOffset, opening);
    std::uint32_t bits = 0;
    for (; i < clocks && !ends(stateOf(i)); ++i) {
      if (!Shifting(stateOf(i))) continue;
      if (bits == kMostBits) break;
      const std::uint8_t* e = in + static_cast<std::size_t>(i) * kJtagRecordSize;
      PutBit(r, kTdiBits, bits, e[kTdiOffset] != 0);
      PutBit(r, kTdoBits, bits, e[kTdoOffset] != 0);
      ++bits;
      if (BreakAt(s, ++polled)) return PROTO_STAGE_BREAK;
    }
    Put(r, kCountOffset, bits);
  }
  return count;
}

void JTAG_ShowClock(ProtoAnalysisState* s, const void* event, void*) {
  const auto* e = static_cast<const std::uint8_t*>(event);
  s->services.printFormatted(s, "  TMS=%d TDI=%d TDO=%d%s%s", e[kJtagTmsOffset] ? 1 : 0, e[kTdiOffset] ? 1 : 0,
                             e[kTdoOffset] ? 1 : 0, e[kJtagTrstOffset] ? " TRST " : "      ",
                             PROTO_TapStateName(e[kJtagStateOffset]));
}

// The nibbles of a bit area from the highest down, "0" when there are none.
void PrintNibbles(ProtoAnalysisState* s, const std::uint8_t* r, std::size_t area, std::uint32_t count) {
  if (count == 0) {
    s->services.print(s, "0");
    return;
  }
  for (std::uint32_t k = (std::min(count, kMostBits) - 1) / 4 + 1; k-- > 0;)
    s->services.printFormatted(s, "%01x", static_cast<unsigned>(r[area + k] & 0x0F));
}

void JTAG_ShowShift(ProtoAnalysisState* s, const void* event, void*) {
  const auto* r = static_cast<const std::uint8_t*>(event);
  const std::int32_t kind = Get<std::int32_t>(r, kKindOffset);
  const std::uint32_t count = Get<std::uint32_t>(r, kCountOffset);
  const bool complete = kind == Code(TapStateCode::CaptureDr) || kind == Code(TapStateCode::CaptureIr);
  const bool ir = kind >= 8;
  const char* in = complete ? (ir ? "IR_IN (%03d)=0x" : "DR_IN (%03d)=0x") : (ir ? "..IR_I(%03d)=0x" : "..DR_I(%03d)=0x");
  const char* out =
      complete ? (ir ? "IR_OUT(%03d)=0x" : "DR_OUT(%03d)=0x") : (ir ? "..IR_O(%03d)=0x" : "..DR_O(%03d)=0x");
  s->services.printFormatted(s, in, static_cast<int>(count));
  PrintNibbles(s, r, kTdiBits, count);
  s->services.output(s, PROTO_OUT_NEWLINE);
  s->services.printFormatted(s, out, static_cast<int>(count));
  PrintNibbles(s, r, kTdoBits, count);
}

void PrintBytes(ProtoAnalysisState* s, const std::uint8_t* r, std::size_t area, std::uint32_t count) {
  for (std::uint32_t i = 0; i < (std::min(count, kMostBits) + 7) / 8; ++i) {
    const unsigned byte = (r[area + 2 * i] & 0x0Fu) | (r[area + 2 * i + 1] & 0x0Fu) << 4;
    s->services.printFormatted(s, "0x%02x, ", byte);
  }
}

void JTAG_ExportShift(ProtoAnalysisState* s, const void* event, void*) {
  const auto* r = static_cast<const std::uint8_t*>(event);
  const std::int32_t kind = Get<std::int32_t>(r, kKindOffset);
  const std::uint32_t count = Get<std::uint32_t>(r, kCountOffset);
  s->services.printFormatted(s, "\t { %d, %d, { ", kind > 7 ? 1 : 0, static_cast<int>(count));
  PrintBytes(s, r, kTdiBits, count);
  s->services.printFormatted(s, "%s", "0x00 }, {");
  PrintBytes(s, r, kTdoBits, count);
  s->services.printFormatted(s, "%s", "0x00 } },");
  s->services.output(s, PROTO_OUT_NEWLINE);
}

}  // namespace

std::int32_t JTAG_Setup(ProtoAnalysisState* s, std::int32_t mode) {
  const ProtoServiceTable& svc = s->services;
  auto* p = static_cast<JtagParams*>(svc.allocate(s, sizeof(JtagParams)));
  if (!p) return -1;
  struct ChannelArg {
    const char* prompt;
    std::uint32_t kind;
  };
  constexpr ChannelArg kChannels[] = {{" <tck> ", PROTO_ARG_CHANNEL},
                                      {" <tms> ", PROTO_ARG_CHANNEL},
                                      {" <tdi> ", PROTO_ARG_CHANNEL},
                                      {" <tdo> ", PROTO_ARG_CHANNEL},
                                      {" <trst> ", PROTO_ARG_CHANNEL | PROTO_ARG_OPTIONAL}};
  for (const ChannelArg& c : kChannels)
    if (svc.readArgument(s, nullptr, c.prompt, c.kind) == PROTO_ARG_FAILED) return 1;
  p->start = -1;
  if (svc.readArgument(s, &p->start, kStateList, PROTO_ARG_KEYWORD | PROTO_ARG_OPTIONAL) == PROTO_ARG_FAILED) return 1;
  if (mode == PROTO_MODE_FIND && svc.readArgument(s, &p->search, kStateList, PROTO_ARG_KEYWORD) == PROTO_ARG_FAILED)
    return 1;
  svc.setLevelDecoder(s, &JTAG_SampleClock, p, kJtagRecordSize, 1);
  svc.setLevelFormatter(s, &JTAG_ShowClock, p, 1);
  svc.setLevelDecoder(s, &JTAG_CollectShifts, p, kShiftSize, 2);
  svc.setLevelFormatter(s, &JTAG_ShowShift, p, 2);
  svc.setNameFunction(s, &PROTO_JtagStateName, p, 1);
  svc.setMatchFunction(s, &PROTO_JtagMatchState, p, 1);
  svc.setExportFunction(s, &JTAG_ExportShift, p, 2);
  svc.setDefaultLevel(s, 1);
  return 1;
}
