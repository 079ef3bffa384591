// Code caches and record utilities of the flow engine.
//
// Two caches keep the target reads of the flow engine few.  The code lookup
// cache holds raw 128-byte lines of code in 128 sets of 4 ways (the least
// recently used way is evicted) for bus fetch records whose opcode bytes
// were not recorded.  The flow code-line cache holds 128-byte lines in
// decoded form (per instruction word: opcode, class, target, access size),
// hashed over 10007 slots; failed reads are cached by kind.  Both touch
// target memory once per line.  Target code is assumed not to change while
// a trace is analysed: both are cleared whenever the records change.
//
// All code handled here is NIOS II code: 4-byte instructions at addresses
// divisible by 4, 32 of them in a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/host/address.h"
#include "trace/core/traceobj.h"

// ---- Code lookup cache -------------------------------------------------------------------
// Allocates the cache once and clears it.
void TRACE_InitLookupCache();
// Marks all entries empty, resets the use counter and the most recent entry.
void TRACE_ClearLookupCache();
// The cache exists.
bool TRACE_LookupCachePresent();
// Takes the four opcode bytes at the fetch record's address from the cache
// into lanes 0 to 3 and clears bit 31 of its lane mask.  False (the record
// unchanged) when there is no cache, the read failed or the four bytes would
// pass the end of their line.
bool TRACE_LookupCacheFetch(TraceRecord& record);

// ---- Flow code-line cache ----------------------------------------------------------------
// Class bits of a decoded instruction word.
inline constexpr std::uint16_t kCodeSequential = 0x01;
inline constexpr std::uint16_t kCodeConditional = 0x02;
inline constexpr std::uint16_t kCodeIndirect = 0x04;
inline constexpr std::uint16_t kCodeChangeOfFlow = 0x08;
inline constexpr std::uint16_t kCodeTrap = 0x10;
inline constexpr std::uint16_t kCodeUndecodable = 0x20;
// The access word of a decoded branch target ("P:").
inline constexpr AccessWord kCodeTargetAccess = 0x11100000;

// One decoded instruction word of a code line.
struct CodeWord {
  std::uint16_t cls = 0;
  std::uint32_t opcode = 0;  // memory order, first byte most significant
  std::uint32_t target = 0;
  std::uint8_t access = 0;   // data-access size in bits 0-6, bit 7 write
  std::uint8_t flowBits = 0;
};

// Empties the flow code-line cache.
void ANA_ResetCodeLines();
// The class word of the instruction at the address, or -1 (EMU_PendingError
// says why) when its line cannot be had.  When the class has bit 0 clear and
// target is given, the target is stored with the access word 0x11100000.
int ANA_LookupCode(const AddressValue* address, AddressValue* target, std::uint8_t* access);
// The decoded words of one code line, for walks that step through it
// without a lookup per word: valid until the next lookup of another line.
inline constexpr std::uint32_t kCodeLineBytes = 128;
struct CodeLineWords {
  std::uint32_t base = 0;                // the line's first address
  const std::uint16_t* cls = nullptr;    // kCodeLineBytes / 4 class words
  const std::uint32_t* target = nullptr;  // and branch targets
  const std::uint8_t* access = nullptr;   // and data-access bytes (as CodeWord::access)
  // Per word: how many words from it on to the end of the line have the
  // class kCodeSequential alone (0 at any other class).
  const std::uint8_t* sequential = nullptr;
  // Per word: how many words from it on to the end of the line have neither
  // a change of flow nor a data access.
  const std::uint8_t* quiet = nullptr;
};
// The line that holds the address, or false (EMU_PendingError says why).
bool ANA_LookupCodeLine(const AddressValue& address, CodeLineWords* out);
// Whether the failed read that EMU_PendingError names only says that the
// code cannot be read now (the target runs or the system is down, and the
// code is not taken from the loaded image): such a line is not cached, and
// the flow decoders give up instead of marking an error.
bool ANA_CodeReadDeferred();
// The same, giving the whole decoded word (opcode included).
int ANA_LookupCodeWord(const AddressValue& address, CodeWord* out);
// Target reads made by both caches since the start (for tests and benches).
std::uint64_t ANA_CodeCacheReads();

// ---- Stored flow and record utilities ----------------------------------------------------
// The stored flow part of a record is read as far as its length
// (TraceRecord::flowRestLength); buffers that hold the stored flow of an
// ordinary record are made this large.
inline constexpr std::size_t kStoredFlowMax = 256;
// Largest stored instruction item (opcode bytes).
inline constexpr std::size_t kStoredItemMax = 16;

// Copies the opcode of the record's first executed instruction (stored bytes
// when the object holds stored flow, else from the flow code-line cache)
// into out; its length with flag 0x200 for a change of flow, or -1.  Never
// writes past out.
int ANA_CopyInstruction(TraceObject* object, const TraceRecord& record, std::span<std::uint8_t> out);
// One stored flow byte into *out (the cursor starts at the record's stored
// flow part when done is 0); 1, the address advanced by 1; -1 when the part
// is missing or used up.
int ANA_NextStoredByte(AddressValue* address, std::uint8_t* out, const TraceRecord& record, std::uint32_t done);
// One stored instruction item: its opcode bytes into out (kStoredItemMax
// bytes), the address moved on; the length with the flags 0x1000, 0x2000,
// 0x4000 and 0x200 of its header, or -1.
int ANA_NextStoredItem(AddressValue* address, std::uint8_t* out, const TraceRecord& record, std::uint32_t done);
// Sets the record's byte count to n (at most 8), its lane mask to
// (1 << n) - 1 and copies the 8 bytes into its lanes.
void TRACE_SetRecordLanes(TraceRecord& record, const std::uint8_t* bytes, int n);
// The direction of the prefetch filter, set by an analyzer back-end: 0
// ambiguous reads may become fetches, else ambiguous fetches may become
// data reads.
int& ANA_PrefetchDirection();
// Rewrites the cycle flags of ambiguous records (flag 0x2000) of an array;
// the last record is never changed.
void TRACE_FilterPrefetch(TraceRecord* first, std::int32_t count);
