// The stack frames of the halted program for the user and the evaluator:
// the Var.Frame backtrace window, the Var.Local window, the registers of
// caller frames and the frame of an outer call of a function.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct RegisterSnapshot;
struct SymbolRecord;
struct VarFrameContext;
struct InlinedFrame;
struct WindowRecord;

// Hands the evaluator the registers of caller frames and its frame finder,
// enters Var.Frame and Var.Local and the prologue reset of
// sYmbol.FRAME.RELOAD; called once at start-up.
void VAR_InstallFrameProvider();

// Mode bits of Var.Frame: arguments, locals (always with arguments), the
// source line of the call.
inline constexpr std::uint32_t kFrameModeArgs = 1;
inline constexpr std::uint32_t kFrameModeLocals = 2;
inline constexpr std::uint32_t kFrameModeCaller = 4;

// The frame of the function that owns the variable, walked from the
// snapshot (see HllFrameFinder): 1 placed (*out or *outRegister);
// kHllFrameNoLocation when the nearest frame of the function has no place
// for it at its PC (the variable is not available there, even if an outer
// call of a recursive function has one); 0 none; -1 the walk failed.
int VAR_FindFrameOfFunction(const SymbolRecord* variable, const RegisterSnapshot* snapshot, AddressValue* out,
                            std::int32_t* outRegister);
// Whether the location word of a variable can be read in the frame: a plain
// register by its valid bit (r0-r31; others by bit 0 of the mask), a
// location program in any frame, register pieces in the innermost one.
bool VAR_IsLocationValidInFrame(const RegisterSnapshot& snapshot, std::uint32_t location);
// The local variable (the entry of its location list) that lives in the
// register at the PC: a local of the function there whose blocks hold the
// PC; null when none does.
const SymbolRecord* VAR_LocalInRegisterAt(const AddressValue& pc, std::uint32_t reg);

// The function line of a frame: name, "(" parameters ")" and, with the
// locals bit, one line per local visible at the frame's lookup address.
// The values are read in the frame of the context when one is given (a
// frame of the current registers), else in the snapshot's registers.
// With an inlined copy of the function's, the line of that copy: its
// function's name and its own parameters and locals; else the function's
// own, without those of the copies inlined into it.
void VAR_PrintFrameFunction(const SymbolRecord* function, const RegisterSnapshot& snapshot, std::uint32_t mode,
                            const VarFrameContext* frame = nullptr, const InlinedFrame* inlined = nullptr);

int VAR_FrameCommand(std::uintptr_t value);
int VAR_LocalCommand(std::uintptr_t value);
int VAR_DrawFrameWindow(WindowRecord& window);
int VAR_DrawLocalWindow(WindowRecord& window);
int VAR_FrameWindowEvent(WindowRecord& window, int code);
// The mode word of a Var.Frame window (0 for other windows).
std::uint32_t VAR_FrameMode(WindowRecord& window);
