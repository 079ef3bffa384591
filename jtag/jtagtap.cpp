// The TAP engine: state tables, walks, scans with pads, waits.
#include "jtag/jtagtap.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

struct StateRow {
  const char* name;
  TapState next1;  // TMS 1
  TapState next0;  // TMS 0
  // Bit t: the TMS of the first step toward state t.  Every target is
  // reached in at most 8 clocks, though not always by the shortest path.
  std::uint16_t path;
};

using S = TapState;
constexpr std::array<StateRow, kTapStateCount> kStates = {{
    {"RESET", S::Reset, S::Idle, 0x0001},
    {"IDLE", S::DrSelect, S::Idle, 0xFFFD},
    {"DRSELECT", S::IrSelect, S::DrCapture, 0xFE01},
    {"DRCAPTURE", S::DrExit1, S::DrShift, 0xFFE7},
    {"DRSHIFT", S::DrExit1, S::DrShift, 0xFFEF},
    {"DREXIT1", S::DrUpdate, S::DrPause, 0xFF0F},
    {"DRPAUSE", S::DrExit2, S::DrPause, 0xFFBF},
    {"DREXIT2", S::DrUpdate, S::DrShift, 0xFFFF},
    {"DRUPDATE", S::DrSelect, S::Idle, 0xFEFD},
    {"IRSELECT", S::Reset, S::IrCapture, 0x0001},
    {"IRCAPTURE", S::IrExit1, S::IrShift, 0xF3FF},
    {"IRSHIFT", S::IrExit1, S::IrShift, 0xF7FF},
    {"IREXIT1", S::IrUpdate, S::IrPause, 0x87FF},
    {"IRPAUSE", S::IrExit2, S::IrPause, 0xDFFF},
    {"IREXIT2", S::IrUpdate, S::IrShift, 0xFFFF},
    {"IRUPDATE", S::DrSelect, S::Idle, 0x7FFD},
}};

bool Known(TapState s) { return static_cast<int>(s) >= 0 && static_cast<int>(s) < kTapStateCount; }
const StateRow& StateRowOf(TapState s) { return kStates[static_cast<std::size_t>(s)]; }

void Clock(TapEngine& e, int tms) {
  JTAG_ShiftBit(tms, 0, false);
  if (Known(e.state)) e.state = tms ? StateRowOf(e.state).next1 : StateRowOf(e.state).next0;
}

// Binds a fixed area of the workspace, or leaves an empty heap block.
void Bind(TapBits& bits, std::uint8_t* area, std::size_t capacity) {
  bits = TapBits{};
  if (area) {
    bits.fixed = area;
    bits.capacity = capacity;
  }
}

// Room for count bits: with a workspace the area's capacity, else a block
// that grows.  False when there is none.
bool Reserve(TapBits& bits, std::size_t count) {
  if (count <= bits.capacity) return true;
  if (bits.fixed) return false;
  const std::size_t bytes = (count + 7) / 8;
  bits.heap.assign(bytes, 0);
  bits.capacity = bytes * 8;
  return true;
}

JtagPlayerStatus SetPad(TapBits& pad, long count, std::size_t start, const std::uint8_t* source) {
  if (count < 0) return JtagPlayerStatus::Success;
  const std::size_t n = static_cast<std::size_t>(count);
  if (!Reserve(pad, n)) return JtagPlayerStatus::OutOfMemory;
  std::uint8_t* bits = pad.data();
  for (std::size_t i = 0; i < n; ++i) JTAG_PutBit(bits, i, source ? JTAG_GetBit(source, start + i) : true);
  pad.count = n;
  return JtagPlayerStatus::Success;
}

// The TMS values that lead from a start state into the shift state.
struct ScanEntry {
  std::array<std::uint8_t, 6> tms;
  std::size_t count;
};
constexpr ScanEntry kFromIdleDr{{1, 0, 0}, 3};
constexpr ScanEntry kFromPauseDr{{1, 1, 1, 0, 0}, 5};
constexpr ScanEntry kFromIdleIr{{1, 1, 0, 0}, 4};
constexpr ScanEntry kFromDrPauseIr{{1, 1, 1, 1, 0, 0}, 6};
constexpr ScanEntry kFromIrPauseIrText{{1, 0}, 2};

const ScanEntry& EntryFor(const TapEngine& e, bool ir, TapState start) {
  if (start == S::Idle) return ir ? kFromIdleIr : kFromIdleDr;
  if (!ir) return kFromPauseDr;
  if (start == S::IrPause && e.flavor == TapFlavor::Text) return kFromIrPauseIrText;
  return kFromDrPauseIr;
}

JtagPlayerStatus ScanRegister(TapEngine& e, bool ir, std::size_t count, const std::uint8_t* data, std::size_t dataStart,
                      std::uint8_t* capture, std::size_t captureStart) {
  if (static_cast<int>(e.state) < -1 || static_cast<int>(e.state) >= kTapStateCount)
    return JtagPlayerStatus::Internal;
  TapState start = S::Idle;
  if (static_cast<int>(e.state) >= static_cast<int>(S::DrSelect) &&
      static_cast<int>(e.state) <= static_cast<int>(S::DrUpdate))
    start = S::DrPause;
  else if (static_cast<int>(e.state) >= static_cast<int>(S::IrSelect))
    start = S::IrPause;
  if (e.state != start) {
    const JtagPlayerStatus s = JTAG_GotoState(e, start);
    if (s != JtagPlayerStatus::Success) return s;
  }
  const TapBits& pre = ir ? e.irPre : e.drPre;
  const TapBits& post = ir ? e.irPost : e.drPost;
  TapBits& buffer = ir ? e.irScan : e.drScan;
  const std::size_t total = pre.count + count + post.count;
  if (!Reserve(buffer, total)) return JtagPlayerStatus::OutOfMemory;
  std::uint8_t* bits = buffer.data();
  for (std::size_t i = 0; i < pre.count; ++i) JTAG_PutBit(bits, i, JTAG_GetBit(pre.data(), i));
  for (std::size_t i = 0; i < count; ++i)
    JTAG_PutBit(bits, pre.count + i, data ? JTAG_GetBit(data, dataStart + i) : false);
  for (std::size_t i = 0; i < post.count; ++i) JTAG_PutBit(bits, pre.count + count + i, JTAG_GetBit(post.data(), i));

  const ScanEntry& entry = EntryFor(e, ir, start);
  for (std::size_t i = 0; i < entry.count; ++i) JTAG_ShiftBit(entry.tms[i], 0, false);
  if (e.flavor == TapFlavor::ByteCode) {
    JTAG_ShiftBlock(bits, capture ? bits : nullptr, total);
  } else {
    for (std::size_t i = 0; i < total; ++i) {
      const int tdo = JTAG_ShiftBit(i + 1 == total, JTAG_GetBit(bits, i), capture != nullptr);
      if (capture) JTAG_PutBit(bits, i, tdo != 0);
    }
    JTAG_ShiftBit(0, 0, false);
  }
  e.state = ir ? S::IrPause : S::DrPause;
  const TapState stop = ir ? e.irStop : e.drStop;
  JtagPlayerStatus status = JtagPlayerStatus::Success;
  if (stop != e.state) status = JTAG_GotoState(e, stop);
  if (capture && status == JtagPlayerStatus::Success)
    for (std::size_t i = 0; i < count; ++i) JTAG_PutBit(capture, captureStart + i, JTAG_GetBit(bits, pre.count + i));
  return status;
}

}  // namespace

TapState JTAG_NextState(TapState state, int tms) {
  if (!Known(state)) return TapState::Unknown;
  return tms ? StateRowOf(state).next1 : StateRowOf(state).next0;
}

int JTAG_PathTms(TapState state, TapState target) {
  if (!Known(state) || !Known(target)) return 1;
  return (StateRowOf(state).path >> static_cast<int>(target)) & 1;
}

const char* JTAG_StateName(TapState state) { return Known(state) ? StateRowOf(state).name : ""; }

TapState JTAG_StateByName(std::string_view name) {
  for (std::size_t i = 0; i < kStates.size(); ++i)
    if (name == kStates[i].name) return static_cast<TapState>(i);
  return TapState::Unknown;
}

void JTAG_InitEngine(TapEngine& engine, TapFlavor flavor, std::uint8_t* areas) {
  engine.flavor = flavor;
  engine.state = S::Unknown;
  engine.irStop = S::Idle;
  engine.drStop = S::Idle;
  engine.workspace = areas != nullptr;
  if (areas) std::memset(areas, 0, kTapWorkspaceBytes);
  Bind(engine.drPre, areas ? areas + 0 : nullptr, kTapDrPadCapacity);
  Bind(engine.drPost, areas ? areas + 128 : nullptr, kTapDrPadCapacity);
  Bind(engine.irPre, areas ? areas + 256 : nullptr, kTapIrPadCapacity);
  Bind(engine.irPost, areas ? areas + 288 : nullptr, kTapIrPadCapacity);
  Bind(engine.drScan, areas ? areas + 320 : nullptr, kTapDrScanCapacity);
  Bind(engine.irScan, areas ? areas + 576 : nullptr, kTapIrScanCapacity);
}

void JTAG_CloseEngine(TapEngine& engine, bool reset) {
  if (reset && Known(engine.state)) JTAG_ResetToIdle(engine);
  for (TapBits* b : {&engine.drPre, &engine.drPost, &engine.irPre, &engine.irPost, &engine.drScan, &engine.irScan})
    if (!b->fixed) *b = TapBits{};
}

void JTAG_ResetToIdle(TapEngine& engine) {
  for (int i = 0; i < 5; ++i) JTAG_ShiftBit(1, 0, false);
  JTAG_ShiftBit(0, 0, false);
  engine.state = S::Idle;
}

JtagPlayerStatus JTAG_GotoState(TapEngine& engine, TapState target) {
  if (!Known(target)) return JtagPlayerStatus::Internal;
  if (engine.state == S::Unknown) JTAG_ResetToIdle(engine);
  if (!Known(engine.state)) return JtagPlayerStatus::Internal;
  if (target != engine.state) {
    for (int i = 0; i < 9 && engine.state != target; ++i) Clock(engine, JTAG_PathTms(engine.state, target));
  } else {
    switch (target) {
      case S::Idle:
      case S::DrShift:
      case S::DrPause:
      case S::IrShift:
      case S::IrPause: Clock(engine, 0); break;
      case S::Reset: Clock(engine, 1); break;
      default: break;
    }
  }
  return engine.state == target ? JtagPlayerStatus::Success : JtagPlayerStatus::Internal;
}

JtagPlayerStatus JTAG_SetDrStop(TapEngine& engine, TapState state) {
  engine.drStop = state;
  return JtagPlayerStatus::Success;
}

JtagPlayerStatus JTAG_SetIrStop(TapEngine& engine, TapState state) {
  engine.irStop = state;
  return JtagPlayerStatus::Success;
}

JtagPlayerStatus JTAG_SetDrPreamble(TapEngine& engine, long count, std::size_t start, const std::uint8_t* bits) {
  return SetPad(engine.drPre, count, start, bits);
}
JtagPlayerStatus JTAG_SetDrPostamble(TapEngine& engine, long count, std::size_t start, const std::uint8_t* bits) {
  return SetPad(engine.drPost, count, start, bits);
}
JtagPlayerStatus JTAG_SetIrPreamble(TapEngine& engine, long count, std::size_t start, const std::uint8_t* bits) {
  return SetPad(engine.irPre, count, start, bits);
}
JtagPlayerStatus JTAG_SetIrPostamble(TapEngine& engine, long count, std::size_t start, const std::uint8_t* bits) {
  return SetPad(engine.irPost, count, start, bits);
}

JtagPlayerStatus JTAG_DrScan(TapEngine& engine, std::size_t count, const std::uint8_t* data, std::size_t dataStart,
                             std::uint8_t* capture, std::size_t captureStart) {
  return ScanRegister(engine, false, count, data, dataStart, capture, captureStart);
}

JtagPlayerStatus JTAG_IrScan(TapEngine& engine, std::size_t count, const std::uint8_t* data, std::size_t dataStart,
                             std::uint8_t* capture, std::size_t captureStart) {
  return ScanRegister(engine, true, count, data, dataStart, capture, captureStart);
}

JtagPlayerStatus JTAG_WaitCycles(TapEngine& engine, std::uint32_t count, TapState state) {
  if (state != engine.state) {
    const JtagPlayerStatus s = JTAG_GotoState(engine, state);
    if (s != JtagPlayerStatus::Success) return s;
  }
  const int tms = state == S::Reset ? 1 : 0;
  for (std::uint32_t i = 0; i < count; ++i) JTAG_ShiftBit(tms, 0, false);
  return JtagPlayerStatus::Success;
}

JtagPlayerStatus JTAG_WaitMicroseconds(TapEngine& engine, std::uint32_t microseconds, TapState state) {
  if (Known(engine.state) && state != engine.state) {
    const JtagPlayerStatus s = JTAG_GotoState(engine, state);
    if (s != JtagPlayerStatus::Success) return s;
  }
  JTAG_Delay(microseconds);
  return JtagPlayerStatus::Success;
}
