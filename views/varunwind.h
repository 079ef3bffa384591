// The stack unwinder of the NIOS II target: from the register set of a
// frame to the register set of its caller, by the frame rules of the debug
// information or, where there are none, by analysing the prologue of the
// function.  Register.Up, Go.Up, the backtrace windows and the evaluator's
// search for the frame of an outer function sit on top of it.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "symbols/symrec.h"

struct RegisterSnapshot;
struct SymbolRecord;

// Words of a frame's register set besides those of the register context.
// The registers of the Java virtual machine in a frame (words 96-105):
// LP, FP, SP, IP (the frame PC of a VM frame), CP, MB, CB, the data access
// word of VM data, the access word of IP, and the in-VM word (0 not in the
// VM, 1 in it, 2 the byte-code step is a machine step).
inline constexpr int kFrameWordVmLp = 96;
inline constexpr int kFrameWordVmFp = 97;
inline constexpr int kFrameWordVmSp = 98;
inline constexpr int kFrameWordVmPc = 99;
inline constexpr int kFrameWordVmCp = 100;
inline constexpr int kFrameWordVmMb = 101;
inline constexpr int kFrameWordVmCb = 102;
inline constexpr int kFrameWordVmData = 103;
inline constexpr int kFrameWordVmAccess = 104;
inline constexpr int kFrameWordVm = 105;
inline constexpr int kFrameWordValidMask = 111;  // bit n: register n is known

// At most this many frames are walked; one more gives "#emu_noframe".
inline constexpr int kFrameLevelMax = 200;

// The frame layout of a function: the words of its information record.
inline constexpr int kLayoutSaved = kFunctionInfoSaved;          // r16-r31 stored by the prologue
inline constexpr int kLayoutClobbered = kFunctionInfoClobbered;  // registers lost in the caller's frame
inline constexpr int kLayoutFlags = kFunctionInfoFlags;
inline constexpr int kLayoutWord = kFunctionInfoLayout;  // low half: lowest slot from sp; high half: frame size
inline constexpr std::uint32_t kLayoutNoFrame = 0x0080;
inline constexpr std::uint32_t kLayoutAlien = kFunctionFlagAlien;
inline constexpr std::uint32_t kLayoutAnalysed = 0x4000;

// Instructions that the prologue analysis looks at, at most.
inline constexpr int kPrologueMaxInstructions = 50;

// The function whose range holds the address; with the assembler-frames
// setting on, else the nearest code symbol at most 0xFFFF bytes below it.
const SymbolRecord* VAR_FindFunctionAt(const AddressValue& address);

// The frame layout of the function, analysed on first use (a symbol that is
// not a function, or one without a record, gets a shared scratch record).
FunctionInfoRecord* VAR_AnalyzePrologue(const SymbolRecord* function);
// The analysis of 32-bit instruction words from the function's start: the
// layout words it finds (saved mask, layout word); count words.  decodeStop,
// when given, tells whether another instruction ends the analysis (a
// control transfer).
struct PrologueResult {
  std::uint32_t savedMask = 0;
  std::uint32_t layout = 0;
  int examined = 0;
};
PrologueResult VAR_ScanPrologue(const std::uint32_t* words, int count, bool (*decodeStop)(int index, std::uint32_t word,
                                                                                        void* context),
                                void* context);
// The scan of code words read from start, a control transfer (as the
// disassembler decodes it) ending it.
PrologueResult VAR_AnalyzeCode(const std::uint32_t* words, int count, const AddressValue& start);
// Clears the analysed mark of every function (sYmbol.FRAME.RELOAD).
void VAR_ForgetPrologues();

// One frame: the snapshot becomes its caller's register set, marked as a
// caller's frame (kRegWordCallerFrame).  1 done (also at the end of the
// stack: frame PC 0), -1 when the function has no layout, else the status
// of a failed target read.  saveAddresses, when given, receives at index n
// the address from which register n was restored.
int VAR_UnwindOneFrame(const SymbolRecord* function, RegisterSnapshot* snapshot, std::uint32_t* saveAddresses);
int VAR_UnwindOneFrameVm(const SymbolRecord* function, RegisterSnapshot* snapshot, std::uint32_t* saveAddresses,
                         int level);

// The frame PC of a snapshot and its program access word (the VM's for a
// frame of the VM).
AddressValue VAR_FramePc(const RegisterSnapshot& snapshot);
// The address at which the frame's function, blocks, variables and lines
// are looked up: the frame PC, and in a caller's frame (a return address)
// the address before it, in the call.
AddressValue VAR_FrameLookupPc(const RegisterSnapshot& snapshot);
// The function of the frame: the one that holds its lookup address.
const SymbolRecord* VAR_FrameFunction(const RegisterSnapshot& snapshot);
// The number of inlined copies that hold the frame's lookup address: each
// is a frame of its own before the function's (kRegWordInlineLevel tells
// which of them a register set shows).
std::uint32_t VAR_InlinedFrameCount(const RegisterSnapshot& snapshot);
// The canonical frame address of the snapshot's frame (the caller's stack
// pointer at the call), stored in its frame-pointer word 82: by the frame
// rules, else by the prologue's frame size.
void VAR_SetFrameBase(RegisterSnapshot* snapshot);
// A copy of the current registers with every register known.
void VAR_CurrentSnapshot(RegisterSnapshot* snapshot);

// Register.Up n: the current register set unwound in place by n frames
// from the innermost one, an inlined copy counting as a frame (it moves
// only the set's inline level); the register views' frame level counts
// them.
int VAR_RegisterUp(int n);
