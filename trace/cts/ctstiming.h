// Context tracking: the timing of the instructions in cache mode.  The
// trace time of each instruction becomes core cycles; a jump of more than
// 999 cycles (or backwards) is booked once as a gap rather than as the
// instruction's own delta; and the cache figures of the instruction are
// taken for the CTS lists.
#pragma once

#include <array>
#include <cstdint>

struct CtsContextCounters;

inline constexpr std::int64_t kCtsLargestDelta = 999;

struct CtsTimingState {
  std::int64_t previous = 0;   // the cycle value of the last instruction
  bool previousValid = false;
  bool restart = false;        // the next delta is booked as a gap (after a restore)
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
// Books the pending gap into the counters (gaps and idles) and the cycle
// value as the last instruction's.
void CTS_BookTiming(CtsContextCounters& counters);

// The 17 cache figures of an instruction: byte 0 the state word of the
// instruction cache after the fetch, bytes 1 to 5 the differences of its
// unknown, hits, misses, nawrites + trashes and reads + writes counts over
// the instruction; byte 6 the state of the data cache (254 without a data
// access), bytes 7 to 11 its differences; bytes 12, 13, 15 and 16 the
// differences of work, the counter after work, fstalls and stalls; byte 14
// stays 0.  Differences are cut to a byte.
inline constexpr int kCtsCacheFigures = 17;
using CtsCacheFigureBytes = std::array<std::uint8_t, kCtsCacheFigures>;
// The figures since the last step snapshot (CTS_SnapshotStepCounters).
CtsCacheFigureBytes CTS_TakeCacheFigures(bool dataAccess);
