// The TAP engine of the JTAG player: it follows the state of the IEEE
// 1149.1 controller of the chain, walks it by the state tables, performs IR
// and DR scans with the preamble and postamble bits of the other devices,
// waits in a state, and leaves the TAP in Run-Test/Idle at the end of a run.
// Every clock goes through the pin driver (jtag/jtagpins.h).
//
// Bit arrays: bit i is bit i % 8 of byte i / 8 (the same as bit i % 32 of
// the little-endian 32-bit word i / 32).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "jtag/jtagpins.h"

enum class TapState : int {
  Unknown = -1,
  Reset = 0,
  Idle = 1,
  DrSelect = 2,
  DrCapture = 3,
  DrShift = 4,
  DrExit1 = 5,
  DrPause = 6,
  DrExit2 = 7,
  DrUpdate = 8,
  IrSelect = 9,
  IrCapture = 10,
  IrShift = 11,
  IrExit1 = 12,
  IrPause = 13,
  IrExit2 = 14,
  IrUpdate = 15,
};
inline constexpr int kTapStateCount = 16;

// The next state of each state for TMS 1 and TMS 0.
TapState JTAG_NextState(TapState state, int tms);
// The TMS of the first step from state toward target by the path map.
int JTAG_PathTms(TapState state, TapState target);
// "RESET" ... "IRUPDATE"; "" for Unknown.
const char* JTAG_StateName(TapState state);
// The state whose name equals the text exactly, or Unknown.
TapState JTAG_StateByName(std::string_view name);

// The two executors clock a few scans differently (an IR scan from IRPAUSE,
// and the shifted bits of every scan).
enum class TapFlavor { Text, ByteCode };

// The bytes of the engine's fixed areas inside a workspace, in this order:
// DR preamble, DR postamble, IR preamble, IR postamble, DR scan buffer, IR
// scan buffer.
inline constexpr std::size_t kTapWorkspaceBytes = 640;
inline constexpr std::size_t kTapDrPadCapacity = 1024;
inline constexpr std::size_t kTapIrPadCapacity = 256;
inline constexpr std::size_t kTapDrScanCapacity = 2048;
inline constexpr std::size_t kTapIrScanCapacity = 512;

// A pad register or scan buffer: its bits in a fixed workspace area or in a
// block that only grows.
struct TapBits {
  std::size_t count = 0;     // bits in use (pads)
  std::size_t capacity = 0;  // bits of room
  std::uint8_t* fixed = nullptr;
  std::vector<std::uint8_t> heap;
  std::uint8_t* data() { return fixed ? fixed : heap.data(); }
  const std::uint8_t* data() const { return fixed ? fixed : heap.data(); }
};

struct TapEngine {
  TapFlavor flavor = TapFlavor::Text;
  TapState state = TapState::Unknown;
  TapState irStop = TapState::Idle;
  TapState drStop = TapState::Idle;
  bool workspace = false;
  TapBits drPre, drPost, irPre, irPost;
  TapBits drScan, irScan;
};

// Start values; areas (kTapWorkspaceBytes, or null) binds the fixed areas.
void JTAG_InitEngine(TapEngine& engine, TapFlavor flavor, std::uint8_t* areas);
// With reset set and a known state: five TMS 1 clocks and one TMS 0; the
// heap blocks are freed.
void JTAG_CloseEngine(TapEngine& engine, bool reset);
void JTAG_ResetToIdle(TapEngine& engine);
JtagPlayerStatus JTAG_GotoState(TapEngine& engine, TapState target);
JtagPlayerStatus JTAG_SetDrStop(TapEngine& engine, TapState state);
JtagPlayerStatus JTAG_SetIrStop(TapEngine& engine, TapState state);

// count bits from bits (start index onward), or all ones without bits.  A
// negative count leaves the register unchanged (the text executor's rule).
JtagPlayerStatus JTAG_SetDrPreamble(TapEngine& engine, long count, std::size_t start, const std::uint8_t* bits);
JtagPlayerStatus JTAG_SetDrPostamble(TapEngine& engine, long count, std::size_t start, const std::uint8_t* bits);
JtagPlayerStatus JTAG_SetIrPreamble(TapEngine& engine, long count, std::size_t start, const std::uint8_t* bits);
JtagPlayerStatus JTAG_SetIrPostamble(TapEngine& engine, long count, std::size_t start, const std::uint8_t* bits);

// Shifts count data bits (from data, dataStart onward) through the register
// with the pads around them; with capture, the bits that came out of the
// data positions go to capture from captureStart onward.
JtagPlayerStatus JTAG_DrScan(TapEngine& engine, std::size_t count, const std::uint8_t* data, std::size_t dataStart,
                             std::uint8_t* capture, std::size_t captureStart);
JtagPlayerStatus JTAG_IrScan(TapEngine& engine, std::size_t count, const std::uint8_t* data, std::size_t dataStart,
                             std::uint8_t* capture, std::size_t captureStart);

// count clocks in the state (TMS 1 in RESET, else 0).
JtagPlayerStatus JTAG_WaitCycles(TapEngine& engine, std::uint32_t count, TapState state);
// A delay in the state; an unknown state stays unknown.
JtagPlayerStatus JTAG_WaitMicroseconds(TapEngine& engine, std::uint32_t microseconds, TapState state);

// Bit helpers of the bit arrays.
inline bool JTAG_GetBit(const std::uint8_t* bits, std::size_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }
inline void JTAG_PutBit(std::uint8_t* bits, std::size_t i, bool value) {
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << (i & 7));
  if (value)
    bits[i >> 3] = static_cast<std::uint8_t>(bits[i >> 3] | mask);
  else
    bits[i >> 3] = static_cast<std::uint8_t>(bits[i >> 3] & ~mask);
}
