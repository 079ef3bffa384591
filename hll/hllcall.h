// Calls of target functions from expressions.
//
// A call builds the callee's frame in target memory and registers as the
// program's calling convention wants it, plants a return slot that holds a
// branch to itself, runs the target until it stands at that slot, reads the
// result and puts the registers back.  Run control belongs to the layers
// above the evaluator: their owner hands the services in at start-up
// (HLL_SetCallHooks); without them calls are refused with "#hll_fcnoni".
//
// The convention is the NIOS II one of GCC: the argument words form one
// block, the first 16 bytes of it go into r4-r7 and the rest lies on the
// stack from the stack pointer up; an aggregate result wider than 8 bytes
// is returned in memory whose address is the hidden first argument, every
// other result comes back in r2 (and r3).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/host/address.h"

struct HllValue;
struct SymbolRecord;
struct TypeRecord;

struct HllCallHooks {
  // Makes the register cache hold the target's own registers (leaves a
  // view of a caller frame or of a task).
  void (*useOwnRegisters)() = nullptr;
  // Reloads the register cache from the target.
  void (*reloadRegisters)() = nullptr;
  // Sets a temporary program breakpoint at the address and starts the
  // target; raises (to the command trap) what the start raises.
  void (*runToAddress)(const AddressValue& address) = nullptr;
  // Waits up to ms milliseconds: non-zero while the target still runs.
  int (*waitForStop)(std::uint32_t ms) = nullptr;
  // Non-zero when the user asked to break.
  int (*checkBreak)() = nullptr;
  // Writes the register set (kHllSavedRegisterWords words, the layout of
  // the register cache) back to the target, reloads the cache and tells
  // the views; 1 when done.
  int (*writeBackRegisters)(const std::uint32_t* words) = nullptr;
  // Stops the target when it runs and waits for the stop; 1 when it
  // stands (a subroutine call that ends while its routine runs).
  int (*stopTarget)() = nullptr;
  // The processor's stack grows towards higher addresses.
  bool stackGrowsUp = false;
};
// Installs the services; answers the ones it replaces.
HllCallHooks HLL_SetCallHooks(const HllCallHooks& hooks);
const HllCallHooks& HLL_CallHooks();

// The return instruction: the NIOS II branch to itself, in target order.
inline constexpr std::array<std::uint8_t, 4> kHllReturnWord = {0x06, 0xFF, 0x3F, 0x00};
// Waits for the called function: at most this many of this long.
inline constexpr int kHllCallWaits = 12;
inline constexpr std::uint32_t kHllCallWaitMs = 1000;

// The words of a saved register set (the layout of the register cache).
inline constexpr int kHllSavedRegisterWords = 112;

// The registers of a call, saved by the evaluation walk before the
// arguments are evaluated (string arguments may lower the stack pointer
// meanwhile).  The innermost living scope is the one a call restores; a
// call outside every scope saves the registers itself.
class HllCallScope {
 public:
  HllCallScope();
  ~HllCallScope();
  HllCallScope(const HllCallScope&) = delete;
  HllCallScope& operator=(const HllCallScope&) = delete;

  // Places a string argument below the stack bound: the bound moves down by
  // (length + 4) rounded down to a word; answers the address.
  AddressValue PlaceString(std::uint32_t length);
  // Sets the stack pointer to the bound when strings were placed (at once,
  // so that a call in a later argument keeps below them).
  void CommitStack();
  const std::uint32_t* saved() const { return saved_.data(); }

 private:
  std::array<std::uint32_t, kHllSavedRegisterWords> saved_{};
  std::uint32_t bound_ = 0;
  bool moved_ = false;
  HllCallScope* outer_ = nullptr;
};

// The types of the function's parameters: its leading locals flagged as
// parameters, in their order (the loaders' "return" variable passed over);
// empty for no function or one without parameters.
std::vector<TypeRecord*> HLL_ParameterTypes(const SymbolRecord* function);
// The parameters of a function in their order: its leading own locals
// flagged as parameters.
std::vector<const SymbolRecord*> HLL_FunctionParameters(const SymbolRecord* function);

// ---- Subroutine calls of target code ----------------------------------------------------------
// A series of calls of one routine of target code outside any expression
// (a measuring kernel, for example).  The routine gets up to four argument
// words in r4-r7, the stack pointer it is given and the return slot as its
// return address; the run ends at the slot.  The call saves the registers
// when it begins and keeps the original bytes of every range of target
// memory it writes (the return slot, whatever its owner writes through
// Write, the ranges named by Preserve); when it ends, however it ends (an
// error, a user break, a time-out), it stops the target if it still runs
// and puts memory and registers back.  Addresses are taken as they are
// given (their access classes resolved).
enum class HllRunEnd {
  Returned,          // stopped at the return slot
  StoppedElsewhere,  // stopped anywhere else (a breakpoint, an exception)
  TimedOut,          // still running after the waits: stopped
  Interrupted,       // the user asked to break: stopped
  NotStarted,        // the start failed (its error is shown)
};

class HllSubroutineCall {
 public:
  HllSubroutineCall();
  ~HllSubroutineCall();
  HllSubroutineCall(const HllSubroutineCall&) = delete;
  HllSubroutineCall& operator=(const HllSubroutineCall&) = delete;

  // Plants the return word (4 bytes in target order) at the slot; 1 or the
  // status of the failed access.
  int PlantReturn(const AddressValue& slot, const std::array<std::uint8_t, 4>& word);
  // Keeps the bytes of the range to be put back at the end; 1 or the status.
  int Preserve(const AddressValue& start, std::uint32_t length);
  // Writes target memory, its first write of a range keeping what was
  // there; 1 or the status.
  int Write(const AddressValue& start, const std::uint8_t* bytes, std::uint32_t length);
  // Sets the call's registers (PC at the entry) and runs the routine,
  // waiting at most waits times waitMs milliseconds.
  HllRunEnd Call(const AddressValue& entry, const std::vector<std::uint32_t>& arguments, std::uint32_t stackPointer,
                 int waits, std::uint32_t waitMs);
  // Stops the target, then puts memory (the latest write first) and the
  // registers back; 1 when everything went back.  Called by the destructor
  // too; a second call does nothing.
  int Restore();

 private:
  struct Kept {
    AddressValue start;
    std::vector<std::uint8_t> bytes;
  };
  std::array<std::uint32_t, kHllSavedRegisterWords> saved_{};
  std::vector<Kept> kept_;
  AddressValue slot_{};
  bool planted_ = false;
  bool changedRegisters_ = false;
  bool restored_ = false;
};

// HLL_CallFunction (hll/hlleval.h) is the call itself.
// The argument as the call passes it: cast to its promoted type.
HllValue* HLL_PromoteArgument(HllValue* value);
