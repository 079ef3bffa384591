// The NIOS II side of the breakpoints: the on-chip comparators of the debug
// module, the software-only hook of back-ends that set breakpoints
// themselves (GDB), the comparators of the built-in simulator, the break
// instruction and the debug configuration that gives the comparator counts.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "emu/emubreak.h"

// The NIOS II break instruction ("break 30"), written in the target's byte order.
inline constexpr std::uint32_t kNiosBreakInstruction = 0x003DA03Au;

// The comparator block of the debug module: five groups of 16 words (only
// words 0-7 used): instruction addresses, data addresses, data values,
// instruction controls, data controls.
inline constexpr std::size_t kNiosComparatorBlock = 320;
inline constexpr int kNiosMaxComparators = 8;

// Hooks (list of plan entries, phase 0 plan / 1 apply / 2 take out, mode word).
int EMU_PlanOnchipComparators(BreakpointTable& list, int phase, int* mode);
int EMU_PlanSoftwareOnly(BreakpointTable& list, int phase, int* mode);
int EMU_PlanSimulatorComparators(BreakpointTable& list, int phase, int* mode);

// The breakpoint instruction's value as written by EMU_PatchBreakpointCode.
std::uint32_t EMU_BreakCodeValue(const BreakpointEntry& entry);

// The comparator counts from the debug configuration (register-context
// words 65-72): byte 3 of word 67 instruction, byte 2 data comparators.
int EMU_InstructionComparatorCount();
int EMU_DataComparatorCount();
// Reads the debug configuration into the register context (message 65/3);
// 1, or the status minus 1.
int EMU_ReadDebugConfiguration();
// The two MMU page sizes of the debug configuration (0 without an MMU).
std::uint32_t EMU_MmuSizeValue(int which);
// The next plan sends the comparator block whatever was sent before.
void EMU_ForceComparatorUpdate();
// The processor layer's step of every attach: the flash copies are
// forgotten, the next plan sends the comparator block and the debug
// configuration is read again.
void EMU_AttachProcessorLayer();
// The count of comparators sent last time (-1 unknown).
int EMU_ComparatorsSent();

// The on-chip trace option CONVert: a data range that needs more
// comparators than there are may be narrowed to its start.  Set by
// TRONCHIP.CONVert and the resets of TRONCHIP.
bool EMU_OnchipConvert();
void EMU_SetOnchipConvert(bool on);

// The simulator's comparators: 1 on a hit of an access (address of the last
// byte, value, length, type mask).
int EMU_SimulatorBreakpointHit(std::uint32_t address, std::uint64_t value, std::uint32_t length,
                               std::uint32_t typeMask);
// The address of the last simulator comparator hit (TRIGGER.OFFSET).
AddressValue EMU_TriggerOffset();
// The kind (kBpRead, kBpWrite) of the access that a comparator of the
// simulator stopped at since this was asked last, 0 none; the address of
// the access.
std::uint32_t EMU_TakeSimulatorDataHit(AddressValue* address);
// The software-only hook's request count (0 after phase 2).
int EMU_SoftwareRequestCount();

// ---- Steps from flash ------------------------------------------------------------------------------------
// Executes the instruction at the PC from a copy in the flash work area
// ("#flash_notset" without one): a control transfer is evaluated by the
// instruction simulator and a no-operation instruction copied instead; the
// PC is set to the copy.  Returns 1.
int EMU_StepFromFlashCopy();
// After the step: back to the address to continue at, the area's bytes restored.
void EMU_UndoFlashCopy();
void EMU_ForgetFlashCopies();
// The PC that the copy at an offset of the work area came from.
std::uint32_t EMU_FlashCopyOrigin(std::uint32_t offset);

// ---- Address selectors of the analyzer preprocessor (emu/emuselect.cpp) ----------------------------
struct AddressSelector {
  std::uint32_t start = 0;            // 0: no lower bound
  std::uint32_t end = 0xFFFFFFFFu;    // all ones: no upper bound
  std::uint32_t kind = 0;             // 32 ... 512 (with 'X' also 1024, 2048, 4096)
  std::uint32_t access = 0;           // bits 0x18 direction, bit 0 cycle class 1
  std::uint8_t flags = 0;             // 0x20: the selector matches outside its ranges
};
struct SelectorTables {
  std::array<std::uint8_t, 512> high{};       // address bits 21-31, four blocks of 128
  std::array<std::uint8_t, 4096> middle{};    // address bits 11-20, four blocks of 1024
  std::array<std::uint8_t, 2048> low{};       // byte lanes per address bits 3-10, four blocks of 256 words
  std::array<std::uint8_t, 2048> selectors{}; // selector bits per range results, direction and class
  int slotsUsed = 0;
};
// 1, or -2 for too many selectors, range slots or kinds.  The tables go to
// the analyzer that takes them (its sender, below).
int EMU_CompileAddressSelectors(const std::vector<AddressSelector>& selectors, char kindLetter);
// The analyzer back-end that takes the compiled tables registers its sender
// (the integrator's); without one the tables are only kept.
using SelectorTablesSender = int (*)(const SelectorTables& tables);
void EMU_SetSelectorTablesSender(SelectorTablesSender sender);
const SelectorTables& EMU_SelectorTables();
// The index (0-7) of the first selector kind with a bit of the mask, -1 none.
int EMU_SelectorIndexOfKind(std::uint32_t mask);

// ---- Comparator value conversion (emu/emubpterm.cpp) ---------------------------------------------
// The smallest mask 2^k - 1 covering the bits in which p and q differ;
// exact when p XOR q equals it.
std::uint64_t EMU_RangeMask(std::uint64_t p, std::uint64_t q, bool* exact);
// Results: 1 converted, 2 widened in place (convert again), -8 not convertible.
int EMU_ConvertTerm(BreakpointDataCondition& record, std::size_t term, bool allow, int laneBits, int busBits,
                    std::uint32_t address, std::uint64_t* value, std::uint32_t* laneMask);
int EMU_ConvertTermToBounds(const BreakpointDataCondition& record, std::size_t term, int laneBits, int busBits,
                            std::uint32_t address, std::uint64_t* lower, std::uint64_t* upper,
                            std::uint32_t* laneMask, int* flags);
BreakpointTable& EMU_GroupOnchipByType(std::uint32_t typeMask);
int EMU_OnchipValueMask(int index, bool allow, int laneBits, int busBits, std::uint32_t address,
                        std::uint64_t* value, std::uint32_t* laneMask);
int EMU_ComparatorValueMask(int index, bool allow, int laneBits, int busBits, std::uint32_t address,
                            std::uint64_t* value, std::uint32_t* laneMask);
int EMU_OnchipBounds(int index, int laneBits, int busBits, std::uint32_t address, std::uint64_t* lower,
                     std::uint64_t* upper, std::uint32_t* laneMask, int* flags);
int EMU_ComparatorBounds(int index, int laneBits, int busBits, std::uint32_t address, std::uint32_t* lower,
                         std::uint32_t* upper, std::uint32_t* laneMask, int* flags);
int EMU_OnchipConditionWidth(int index);
int EMU_OnchipSingleValue(int index);
int EMU_OnchipNegateOutside(int index);
int EMU_OnchipMakeValueMask(int index);
