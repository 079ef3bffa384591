// The call-stack tracker of the function nesting analysis: per processor
// core, the open calls of the program flow being walked and what the last
// instruction announced for the next one.  Every per-core block of a
// StatContext holds one; the reset of an analysis resets them all.
#pragma once

#include <array>
#include <cstdint>

#include "core/host/address.h"
#include "trace/bookmark.h"

struct SymbolRecord;

// Levels of a tracker: level 0 is the root, 1..199 the open calls.
inline constexpr int kNestLevels = 200;

// One level of open calls.
struct NestLevel {
  // The address after the last call made from this level (-1: none yet).
  std::uint32_t expectedReturn = 0;
  // The function of the level (a placeholder for a level opened by a marker).
  const SymbolRecord* function = nullptr;
  // 0 high-level code, >0 open internal calls in assembler code, -1
  // assembler code entered by a jump.
  std::int8_t asmState = 0;
  std::uint8_t savedMode = 0;  // the pending mode restored when the level closes
  std::uint8_t enteredByJump = 0;
  std::uint8_t interruptEntry = 0;
};

struct NestTracker {
  // The tracker's own levels; `levels` is the array in use (these, or a
  // task's) and `top` its innermost open level.
  std::array<NestLevel, kNestLevels> ownLevels{};
  NestLevel* levels = ownLevels.data();
  NestLevel* top = ownLevels.data();
  std::int32_t depth = 0;
  // What the previous instruction announced: 0 nothing, 1 the next function
  // start is reached by a jump, 5 a jump left a function in assembler code.
  std::uint8_t pendingMode = 0;
  std::uint8_t jumpToOwnStart = 0;
  // 0 none, 1 a jump into the middle of another function, 2 a possible
  // return from assembler code: decided at the next instruction.
  std::uint8_t pendingCheck = 0;
  std::uint8_t interruptPending = 0;  // 1 or 2: the next entry is an interrupt entry of that kind
  std::uint8_t modeToSave = 0;
  std::uint8_t markerDepth = 0;  // kernel markers, 0..100
  std::uint8_t previousClass = 0;
  // The instruction that set pendingCheck.
  std::int64_t savedTime = 0;
  TracePosition savedPosition = 0;
  AddressValue savedAddress{};

  NestTracker() = default;
  // The level pointers point into the tracker itself.
  NestTracker(const NestTracker&) = delete;
  NestTracker& operator=(const NestTracker&) = delete;
};

// Depth 0, every state byte 0, the stack pointer at the root level of the
// levels in use and the root level cleared.
void STAT_TrackerReset(NestTracker& tracker);
// An interrupt entry seen in the trace: the next level pushed is an
// interrupt entry of the first kind, or of the second when secondKind is
// set.  The pending mode is kept for that level and cleared with the
// pending check.
void STAT_TrackerInterruptEntry(NestTracker& tracker, int secondKind);
