// Context tracking: small services that other parts of the tracking and
// other subsystems call: the random generator of the replacement model, the
// set-up of cache model blocks, the invalidation of the CTS results, the
// options that connect CTS to memory windows and exports, the cache column
// of trace lists, the TLB entries of the MMU views and the hooks of the
// engine and the displays.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/host/address.h"

struct CtsCacheConfig;
struct CtsContext;
struct CtsModelBlock;
struct CtsModelInterface;
struct MarksColumn;
struct SymDisplaySettings;
struct TlbView;

// drand48 on a 48-bit state kept in bits 16-63: s := s * 0x5DEECE66D +
// 0xB0000 (mod 2^64); the result is the upper 32 bits of the new state.
std::uint32_t CTS_NextRandom(std::uint64_t& state);

// The bytes of a cache model block before its tag words: the descriptor
// (152 bytes on a 64-bit host) and the 24-byte policy record (which holds
// the random state of the replacement).
inline constexpr std::uint32_t kCtsCacheBlockHead = 176;

// A cache model block is its descriptor followed in memory by its table
// area (blockSize bytes in all): the policy record, the tag words (one per
// line), the per-set words (16-bit), the line states (one byte per line) and
// for replacement LRU the LRU stamps.  Points the five table pointers at the
// areas, makes the block the current context's and counts it.
void CTS_SetUpModelBlock(CtsCacheConfig& block);
// The data block of the L1 architecture UnifiedSplit: takes the table
// pointers of the instruction block, then owner and counts as above.
void CTS_ShareModelTables(CtsCacheConfig& dataBlock, const CtsCacheConfig& instructionBlock);
// Both count the block in the model-block counters of CTS_MemoryUsage.

// Drops the CTS results when they are valid: the views that showed them
// take the target's state again.  Nothing happens when they are not.
void CTS_DropResults();
// How often CTS_DropResults found results to drop.
std::uint32_t CTS_DropCount();
// CTS_Invalidate (trace/ctsrun.h) is CTS_DropResults and the redraw of the
// status line and the windows.

// The instruction simulator restarts the discovery of the start registers:
// the replay pool of the current analysis is reset (when it has one), the
// memory tree and the model blocks of the current context are dropped and
// its state part starts afresh.
void CTS_ResetMemoryTree();
// The completion of the start state after the last preparation pass is
// CTS_CompleteStartState (trace/cts/ctsstart.h).
// The state part of a context starts afresh: no model blocks, no interval
// lists, cleared counters, fetch state and bus statistics.
void CTS_InitContextState(CtsContext& context);

// Option handlers of the CTS commands: FILE after PROCESS, GOTO, SKIP, ON and
// OFF, and the kinds CORE (1), CACHE (2) and BUS (4) of CTS.EXPORT.
int CTS_OptFile(std::uintptr_t value);
int CTS_OptExportKind(std::uintptr_t value);

// The CTS access column of Data.dump and Data.List (option CTS): headed
// "    access", each line's text from CTS_DescribeAccess (trace/cts/ctsmem.h)
// and the breakpoint flags of the bytes for the mark mask.  The column is
// laid out from the start.
const MarksColumn* CTS_AccessColumn();
int CTS_OptDataCtsColumn(std::uintptr_t value);
// The per-byte flags of the access column: the breakpoint flag words of the
// bytes (EMU_GetBreakpointFlagArray), mode as there.
int CTS_GetBreakpointFlags(const AddressValue* address, std::uint32_t* buffer, std::uint32_t count, int flags);

// One side of the cache column of a trace list line (prefix "I:" or "D:"):
// access 254 eight blanks, 255 the prefix and "?       ", else the write
// policy and the counts.  Appended to out.
void CTS_PrintCacheAccess(std::string& out, const char* prefix, int access, int unknown, int first, int second,
                          int third, int single);
// Both sides from the twelve figure bytes of a node, instruction side first.
void CTS_PrintCacheColumns(std::string& out, const std::uint8_t* figures);

// ---- TLB views ----------------------------------------------------------------------------------
// A TLB model block: its descriptor (CtsTlbConfig, trace/cts/ctscache.h)
// with the counters in the first 96 bytes, then one entry per TLB entry.
inline constexpr std::uint32_t kCtsTlbBlockHead = 96;
struct CtsTlbModelEntry {
  std::uint32_t tag = 0;       // low byte: the address-space number
  std::uint32_t physical = 0;
  std::uint32_t mask = 0;
  std::uint8_t state = 0;      // bit 7 known, bit 0 valid, bit 1 global
  std::uint8_t reserved = 0;
  std::uint16_t rank = 0;      // LRU replacement: 0 the entry of its set used last
};
static_assert(sizeof(CtsTlbModelEntry) == 16);
inline constexpr std::uint8_t kCtsTlbKnown = 0x80;
// The access words of the ranges of a TLB entry filled from the model.
inline constexpr AccessWord kCtsTlbVirtualAccess = 0x3F100000;
inline constexpr AccessWord kCtsTlbPhysicalAccess = 0x7F100000;

// The entries of a TLB model block (as many as its descriptor has).
CtsTlbModelEntry* CTS_TlbModelEntries(CtsModelBlock* block);

// Fills entry index of one of the four MMU TLB views (ITLB, DTLB, TLB0,
// TLB1 by the view's kind) from the TLB model block of the current context:
// the view is marked as filled by CTS and the entry cleared; a model entry
// in a known state makes it valid with its state bits, space number and
// ranges.  1; without an analysis emulator error 10, reported and returned.
int CTS_FillTlbViewEntry(TlbView& view, int index);

// ---- Engine and display hooks ---------------------------------------------------------------------
// The analysis steps without the instruction simulator: only the program
// counter moves, and it is known.
void CTS_StepWithoutSimulation(std::uint32_t address, CtsModelInterface& registers);
// The register record of the start snapshot of the CTS trace object
// (ANA_TakeStartSnapshot) into the register image, the first 65 registers
// known; false (nothing changed) when there is no such snapshot.
bool CTS_LoadRegisterSnapshot(CtsModelInterface& registers);
// The symbol display settings that the background processing uses, copied
// from the current ones when a trace list window is made.
void CTS_CopySymbolSettings();
const SymDisplaySettings& CTS_BackgroundSymbolSettings();

// Connects CTS to the layers below it at start-up: the instruction
// simulator's re-base of the start registers resets the memory tree, and
// its address checks report their mismatches (CTS_ReportMismatch).
void CTS_RegisterServices();
