// The call-stack tracker of the function nesting analysis: per processor
// core, the open calls of the program flow being walked and what the last
// instruction announced for the next one.  Every per-core block of a
// StatContext holds one; the reset of an analysis resets them all.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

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

// One cached answer of NEST_IsTaskCounted.
struct NestTaskAnswer {
  std::uint32_t task = 0;
  std::uint8_t counted = 0;
};
inline constexpr int kNestTaskAnswers = 1024;

// The stack of one task: its key (compared as a pointer), its depth and its
// levels.
struct NestTaskStack {
  const void* taskKey = nullptr;
  std::int32_t depth = 0;
  std::array<NestLevel, kNestLevels> levels{};
};

inline constexpr std::uint32_t kNestFirstStacks = 32;
inline constexpr std::uint32_t kNestStackLimit = 1024;

// The task stacks of one tracker.  Without a current stack the tracker
// uses its own levels (the default stack), also for every task beyond the
// 1024th.
struct NestStackTable {
  std::vector<NestTaskStack> stacks;  // stackCapacity places reserved
  std::uint32_t stackCapacity = kNestFirstStacks;
  std::uint32_t stackCount = 0;
  NestTaskStack* currentStack = nullptr;
  std::int32_t defaultDepth = 0;  // the depth of the default stack while a task stack is current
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
  // Set once a return has closed the level below it as well (a function
  // entered by a jump): the depth then no longer tells the calls open
  // since the trace began, and a return with no open level leaves none.
  std::uint8_t closedBelow = 0;
  // The instruction that set pendingCheck.
  std::int64_t savedTime = 0;
  TracePosition savedPosition = 0;
  AddressValue savedAddress{};
  // The answers of the task awareness about which tasks are counted.
  std::array<NestTaskAnswer, kNestTaskAnswers> taskAnswers{};
  int taskAnswerCount = 0;
  // The stacks of the tasks (STAT_SelectTaskStack): every task switched to
  // keeps its own levels.
  NestStackTable taskStacks;

  NestTracker() = default;
  // The level pointers point into the tracker itself.
  NestTracker(const NestTracker&) = delete;
  NestTracker& operator=(const NestTracker&) = delete;
};

// Depth 0, every state byte 0, the task stacks dropped, the stack pointer
// at the root level of the tracker's own levels and the root level cleared.
void STAT_TrackerReset(NestTracker& tracker);
// An interrupt entry seen in the trace: the next level pushed is an
// interrupt entry of the first kind, or of the second when secondKind is
// set.  The pending mode is kept for that level and cleared with the
// pending check.
void STAT_TrackerInterruptEntry(NestTracker& tracker, int secondKind);

// ---- Following the program flow -------------------------------------------------------------

// Nesting event bits of NEST_TrackInstruction (0: nothing happened).
inline constexpr std::uint16_t kNestEntry = 0x0010;           // a level was pushed
inline constexpr std::uint16_t kNestExit = 0x0020;            // levels were popped
inline constexpr std::uint16_t kNestInterrupt = 0x0040;       // interrupt entry, first kind
inline constexpr std::uint16_t kNestExceptionReturn = 0x0080; // exit by a return from an exception
inline constexpr std::uint16_t kNestByJump = 0x0100;          // the entry was reached by a jump
inline constexpr std::uint16_t kNestInterrupt2 = 0x0800;      // interrupt entry, second kind
inline constexpr std::uint16_t kNestCleanup = 0x1000;         // unwound to the function of the instruction
inline constexpr std::uint16_t kNestCleanupEntry = 0x3000;    // ... which is entered again
inline constexpr std::uint16_t kNestInterruptExit = 0x4000;   // unwound to the innermost interrupt level

// Flags of the caller.
inline constexpr std::uint32_t kNestNotExecuted = 0x2;  // the class bits are ignored
inline constexpr std::uint32_t kNestAdjustment = 0x8;   // only moves the expected return on

// The function of a level that a marker opened.
const SymbolRecord* NEST_MarkerFunction();

// The function that holds an address: its function record, else a code
// symbol whose size covers the address (a function known from the symbol
// table alone, such as a library routine without debug information); null
// when there is none.
const SymbolRecord* NEST_FunctionAt(const AddressValue& address);

// One executed instruction, in execution order: address and length, the
// class bits and branch target its decode gave (DIS_CacheLookup).  Returns
// the nesting event bits.  Call NEST_CheckPendingReturn first.
std::uint16_t NEST_TrackInstruction(NestTracker& tracker, TracePosition position, std::int64_t time,
                                    const AddressValue& address, std::uint32_t length, std::uint32_t flags,
                                    std::uint32_t classBits, std::uint32_t target);

// Decides at the next instruction whether the instruction that the tracker
// remembered (savedPosition, savedTime, savedAddress) was a return: 1 when
// it was, and the levels it closed are popped; the caller then books an
// exit at the remembered place before it tracks the new instruction.
// With flags 0x8 the check waits for the next instruction.
int NEST_CheckPendingReturn(NestTracker& tracker, const AddressValue& address, std::uint32_t flags);

// Whether the task variants count a task: the root task always; any other
// is asked of the task awareness once (TASK_ExtQueryTask) and its answer
// kept, up to 1024 of them; further tasks not yet asked count without
// being kept.
bool NEST_IsTaskCounted(NestTracker& tracker, std::uint32_t task);
