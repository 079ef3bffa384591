// Context tracking: the timing of the instructions in cache mode.  The
// trace time of each instruction becomes core cycles; a jump of more than
// 999 cycles (or backwards) is booked once as a gap rather than as the
// instruction's own delta; each simulator step books its own cycles as
// work and its stall clocks; and the cache figures of the instruction are
// taken for the CTS lists.
//
// The cycles of a step follow the simulated core: one clock for the
// instruction, and the stall clocks of its timed accesses.  Where the stall
// clocks come from is set by the cycle base of CTS.CACHE.CYcles:
//   Core           the wait states of the simulator's memory map (MAP.WAIT,
//                  port widths), the fetch on the instruction side and the
//                  loads and stores on the data side, counted as the
//                  simulator counts them (an instruction's own clock is one
//                  of the clocks of its first timed access: its fetch, else
//                  its load or store); on a target other than the built-in
//                  simulator no access waits;
//   Bus,           the clocks the cache model's transfers took on the
//   NonSequential  defined buses (CTS.CACHE.DefineBus), a bus clock for a
//                  core cycle: those of the fetch step on the instruction
//                  side, those of the execution on the data side.
// So with the default settings and no wait states every instruction takes
// one cycle, and the work of a replayed range is the simulator's cycle
// count over it.  The stalls include the fetch stalls (2 per double fetch),
// which take no work cycle of their own.
#pragma once

#include <array>
#include <cstdint>

struct CtsContextCounters;
struct NiosSimState;

inline constexpr std::int64_t kCtsLargestDelta = 999;

struct CtsTimingState {
  std::int64_t previous = 0;   // the cycle value of the last instruction
  bool previousValid = false;
  bool restart = false;        // the next delta is booked as a gap (after CTS_ResetTiming)
  std::int64_t pendingGap = 0; // the gap booked with the next step
  std::int64_t smallDelta = 0; // the cycles of this instruction
  bool gap = false;
};
CtsTimingState& CTS_Timing();
// Forgets the last cycle value: the next instruction starts afresh.
void CTS_ResetTiming();
// The trace time of an instruction in core cycles: cycles := time * 65536 /
// scale (the core clock period, 16.16; 0: no conversion, nothing changes
// but the small delta and the gap, which become 0).
void CTS_TimeToCycles(std::int64_t time, std::uint64_t scale);
// Takes up the cycle value of the last instruction of a restored
// checkpoint (0: none), so that a replay books the deltas and gaps that the
// pass which made the checkpoint booked.
void CTS_ResumeTiming(std::uint64_t cycles);
// Books the pending gap into the counters (gaps and idles) and the cycle
// value as the last instruction's; after a timed step (below) also its
// cycles as work, its stall words into stalls and istalls, and its fetch
// stalls into stalls.
void CTS_BookTiming(CtsContextCounters& counters);

// The simulator's stall words of one step: the stall clocks of the data
// side and of the instruction side, beyond the instruction's own clock.
struct CtsStepStalls {
  std::uint32_t data = 0;
  std::uint32_t instruction = 0;
};
// Before the fetch step of an instruction in cache mode: notes the fetch
// stalls and bus clocks of the counters the step starts from.
void CTS_BeginStepTiming(const CtsContextCounters& counters);
// Right before the simulator executes the instruction at address: clears
// the stall words, books the fetch of the instruction and has the
// simulator's loads and stores of the step timed (its memory callbacks are
// wrapped).
void CTS_ClearStepStalls(NiosSimState& state, std::uint32_t address);
// After the simulator step: the memory callbacks as they were; the step is
// booked by the next CTS_BookTiming.
void CTS_EndStepStalls(NiosSimState& state);
// The stall clocks of a timed access of the simulated core at a bus
// address (the instruction's own clock not taken off): 0 for plain RAM,
// which the instruction's clock covers; else the wait of its memory-map
// entry, once per piece of its port width.  0 off the simulator.
std::uint32_t CTS_SimulatorAccessClocks(std::uint32_t address, std::uint32_t size, bool write);

// The 17 cache figures of an instruction: byte 0 the state word of the
// instruction cache after the fetch, bytes 1 to 5 the differences of its
// unknown, hits, misses, nawrites + trashes and reads + writes counts over
// the instruction; byte 6 the state of the data cache (254 without a data
// access), bytes 7 to 11 its differences; bytes 12, 13, 15 and 16 the
// differences of work, the counter after work, fstalls and stalls; byte 14
// the difference of istalls, so that the list shows stalls - istalls -
// fstalls as the views' mstalls.  Differences are cut to a byte.
inline constexpr int kCtsCacheFigures = 17;
using CtsCacheFigureBytes = std::array<std::uint8_t, kCtsCacheFigures>;
// The figures since the last step snapshot (CTS_SnapshotStepCounters).
CtsCacheFigureBytes CTS_TakeCacheFigures(bool dataAccess);
