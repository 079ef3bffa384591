/*
 * Answers questions about target code from two caches, so that repeated lookups of the same code
 * need no new target read. Both fill through ReadLine, which counts the read and leaves a failure
 * in EMU_PendingError. The raw cache must first be set up by TRACE_InitLookupCache, while the
 * decoded one allocates itself on first use in FindLine, through which the decoded lookups pass.
 * The stored-flow readers instead step through bytes held in a record, using global cursors that
 * restart when done is 0. The prefetch filter at the end works on record flags alone and touches
 * neither cache.
 */
#include "trace/flow/flowcache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/host/bytes.h"
#include "cpu/dis.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emupending.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "trace/flow/flowtypes.h"

namespace {

constexpr std::uint32_t kLineBytes = 128;
constexpr std::uint32_t kLineMask = kLineBytes - 1;
constexpr std::uint32_t kWordsPerLine = kLineBytes / 4;

std::uint64_t g_reads = 0;

// Reads a line of code from target memory for the record's access class,
// resolved to the program space.
int ReadLine(std::uint32_t lineAddress, AccessWord access, std::uint8_t* out) {
  AddressValue a{lineAddress, ANA_MakeAddress(access)};
  EMU_ResolveProgramAccess(&a);
  // Counted before the outcome is known, so failed reads are included in ANA_CodeCacheReads.
  ++g_reads;
  const int result = EMU_ReadMemoryForDisplay(a, out, kLineBytes);
  // Only 1 means success. FindLine keeps the same result as the line's kind, so the error can be
  // raised again later without another read.
  if (result != 1) EMU_PendingError() = result;
  return result;
}

// ---- Code lookup cache ----------------------------------------------------------------------

constexpr std::size_t kSets = 128;
constexpr std::size_t kWays = 4;
// No real line can match this marker: the lookup cache compares it with offset >> 7, at most
// 0x1ffffff, and the code-line cache with a line address whose low seven bits are clear.
constexpr std::uint32_t kEmptyLine = 0xffffffffu;

struct LookupEntry {
  std::uint32_t line = kEmptyLine;
  std::uint32_t space = 0;
  std::uint32_t age = 0;
  std::uint8_t bytes[kLineBytes] = {};
};

struct LookupCache {
  std::unique_ptr<std::array<LookupEntry, kSets * kWays>> entries;
  std::uint32_t counter = 0;
  // Points into entries and is set by TRACE_ClearLookupCache, so it is non-null whenever entries
  // exists. TRACE_LookupCacheFetch relies on that and dereferences it unchecked.
  LookupEntry* recent = nullptr;
};

LookupCache& Lookup() {
  static LookupCache cache;
  return cache;
}

// ---- Flow code-line cache -------------------------------------------------------------------

constexpr std::uint32_t kTableSize = 10007;
constexpr std::uint32_t kProbeStep = 17;
constexpr int kProbeLimit = 100;

struct CodeLine {
  std::uint32_t address = kEmptyLine;
  std::uint16_t space = 0;
  // Value of CodeLines::counter when the line was loaded. A later hit does not renew it, so
  // replacement goes by load order.
  std::int32_t age = 0;
  // Result of ReadLine: 1 when the arrays below are decoded, else the error code. For a failed
  // read the arrays are not refilled, so they must not be used unless this is 1.
  std::int32_t kind = 0;
  std::uint32_t target[kWordsPerLine] = {};
  std::uint32_t opcode[kWordsPerLine] = {};
  std::uint16_t cls[kWordsPerLine] = {};
  std::uint8_t access[kWordsPerLine] = {};
  std::uint8_t flowBits[kWordsPerLine] = {};
  std::uint8_t sequential[kWordsPerLine] = {};  // see CodeLineWords::sequential
  std::uint8_t quiet[kWordsPerLine] = {};       // see CodeLineWords::quiet
};

// The pool holds one line per table slot, so lines are never freed one by one.
struct CodeLines {
  // Sized once in Ensure and not resized afterwards, because table, recent and the pointers given
  // out by ANA_LookupCodeLine all point into it.
  std::vector<CodeLine> pool;
  std::vector<CodeLine*> table;
  std::size_t nextFree = 0;
  CodeLine* recent = nullptr;
  std::int32_t counter = 0;
  void Ensure() {
    if (table.empty()) {
      pool.resize(kTableSize);
      table.assign(kTableSize, nullptr);
    }
  }
};

CodeLines& Lines() {
  static CodeLines lines;
  return lines;
}

// A failed read that only says the target cannot be accessed now: not cached.
bool TransientFailure() {
  switch (EMU_PendingError()) {
    case 4: case 6: case 13: case 22: case 37: case 114: break;
    default: return false;
  }
  // Both conditions count as inaccessible, but code of class kAccessVM is exempt: its failure does
  // not depend on the target's state and may be cached.
  const bool inaccessible = EMU_RunState() != 0 || EMU_System().systemState <= 4;
  const bool fromImage = (static_cast<std::uint32_t>(ANA_AccessClass()) & 0xfffffu) == kAccessVM;
  return inaccessible && !fromImage;
}

std::uint16_t ClassOf(const DecodedInstruction& d, std::uint32_t opcode) {
  // Tested first, so an undecodable word carries no other class bit, whatever its flow flags say.
  if (d.flags & kDisFlagUndefined) return kCodeUndecodable;
  const std::uint32_t f = d.flags & 0xf;
  if (f == 0) return kCodeSequential;
  std::uint16_t c = kCodeChangeOfFlow;
  if (f & (kDisFlagBranch | kDisFlagCondIndirect)) c |= kCodeConditional;
  if (f & (kDisFlagIndirect | kDisFlagCondIndirect)) {
    c |= kCodeIndirect;
    if (opcode == 0x3a683b00u) c |= kCodeTrap;
  }
  return c;
}

// Fills the per-word arrays of a line whose address is already set, since the decoder needs each
// word's own address.
void DecodeLine(CodeLine& line, const std::uint8_t* bytes) {
  for (std::uint32_t i = 0; i < kWordsPerLine; ++i) {
    const std::uint8_t* p = bytes + 4 * i;
    const std::uint32_t opcode = LoadU32BE(p);
    DecodedInstruction d;
    DIS_DecodeOpcode(AddressValue{line.address + 4 * i, kCodeTargetAccess}, p, 2 | kDisRequestNoText, d);
    line.opcode[i] = opcode;
    line.cls[i] = ClassOf(d, opcode);
    line.target[i] = (d.flags & 3) ? d.target : 0;
    line.flowBits[i] = static_cast<std::uint8_t>(d.flags & 0xf);
    const DisAccess& acc = d.accesses[0];
    // The access byte has the size in the low seven bits and the write mark in bit 7: a 4-byte
    // write gives 0x84, a 4-byte read 0x04. Only the first access of the instruction is
    // considered.
    line.access[i] = acc.kind == 0 ? 0
                                   : static_cast<std::uint8_t>((acc.width & 0x7f) | (acc.kind & kDisAccessWrite ? 0x80 : 0));
  }
  std::uint8_t run = 0, quiet = 0;
  // Runs backwards so that each word's count is its successor's plus one. If word 29 is a branch
  // and words 30 and 31 are sequential, sequential[31] is 1, [30] is 2 and [29] is 0. An
  // undecodable word without a data access ends the sequential run but still counts as quiet.
  for (std::uint32_t i = kWordsPerLine; i-- > 0;) {
    run = line.cls[i] == kCodeSequential ? static_cast<std::uint8_t>(run + 1) : 0;
    line.sequential[i] = run;
    const bool still = !(line.cls[i] & kCodeChangeOfFlow) && (line.access[i] & 0x7f) == 0;
    quiet = still ? static_cast<std::uint8_t>(quiet + 1) : 0;
    line.quiet[i] = quiet;
  }
}

// The line that holds the address, or null (EMU_PendingError says why).
const CodeLine* FindLine(const AddressValue& address) {
  CodeLines& c = Lines();
  c.Ensure();
  const std::uint32_t lineAddress = address.offset & ~kLineMask;
  const auto space = static_cast<std::uint16_t>(address.access);
  CodeLine* line = c.recent;
  if (!line || line->address != lineAddress || line->space != space) {
    ++c.counter;
    const std::uint32_t home = (lineAddress >> 2) % kTableSize;
    std::uint32_t slot = home;
    std::uint32_t oldest = home;
    line = nullptr;
    bool empty = false;
    for (int probe = 0; probe < kProbeLimit; ++probe) {
      CodeLine* at = c.table[slot];
      // A free slot ends the search: the line is then loaded here and nothing is evicted.
      if (!at) {
        empty = true;
        break;
      }
      if (at->address == lineAddress && at->space == space) {
        line = at;
        break;
      }
      if (at->age < c.table[oldest]->age) oldest = slot;
      if (probe + 1 < kProbeLimit) slot = (slot + kProbeStep) % kTableSize;
    }
    if (!line) {
      std::uint8_t bytes[kLineBytes];
      const int kind = ReadLine(lineAddress, address.access, bytes);
      // Returns before the table or recent is touched, so the next lookup of this line tries the
      // read again. Other failures go on and are cached with their kind.
      if (kind != 1 && TransientFailure()) return nullptr;
      if (empty) {
        if (c.nextFree >= c.pool.size()) return nullptr;  // cannot happen: one line per slot
        line = &c.pool[c.nextFree++];
        c.table[slot] = line;
      } else {
        slot = oldest;
        line = c.table[slot];
      }
      line->address = lineAddress;
      line->space = space;
      line->age = c.counter;
      line->kind = kind;
      if (kind == 1) DecodeLine(*line, bytes);
    }
    c.recent = line;
    // Brings the line to its home slot, so that the next lookup of it can succeed on the first
    // probe. The line that stood there takes the vacated slot.
    if (slot != home) std::swap(c.table[slot], c.table[home]);
  }
  // Also reached for a cached failure, where no read has just set the pending error, so it is
  // restored from the line.
  if (line->kind != 1) {
    EMU_PendingError() = line->kind;
    return nullptr;
  }
  return line;
}

// ---- Stored flow cursors --------------------------------------------------------------------

struct StoredCursor {
  const std::uint8_t* at = nullptr;
  const std::uint8_t* end = nullptr;
  void Start(const TraceRecord& record) {
    at = record.flowRest;
    end = at ? at + record.flowRestLength : nullptr;
  }
  // Bytes not yet consumed; 0 when the record has no stored part.
  std::size_t Left() const { return at ? static_cast<std::size_t>(end - at) : 0; }
};

// Separate cursors let byte and item reading proceed independently. Each has just one position, so
// starting another record loses the place in the previous one, and with a nonzero done the record
// argument is not looked at.
StoredCursor g_byteCursor;
StoredCursor g_itemCursor;

}  // namespace

// ---- Code lookup cache ------------------------------------------------------------------------

void TRACE_InitLookupCache() {
  LookupCache& c = Lookup();
  if (!c.entries) c.entries = std::make_unique<std::array<LookupEntry, kSets * kWays>>();
  TRACE_ClearLookupCache();
}

void TRACE_ClearLookupCache() {
  LookupCache& c = Lookup();
  if (!c.entries) return;
  // The space and bytes can stay, since an entry with the empty line number never matches.
  for (LookupEntry& e : *c.entries) {
    e.line = kEmptyLine;
    e.age = 0;
  }
  c.counter = 0;
  c.recent = &c.entries->front();
}

bool TRACE_LookupCachePresent() { return static_cast<bool>(Lookup().entries); }

bool TRACE_LookupCacheFetch(TraceRecord& record) {
  LookupCache& c = Lookup();
  if (!c.entries) return false;
  const AddressValue& a = FLOW_CycleAddress(record);
  const std::uint32_t offset = a.offset & kLineMask;
  if (offset > kLineBytes - 4) return false;  // the four bytes would pass the end of the line
  const std::uint32_t line = a.offset >> 7;
  const std::uint32_t space = a.access & 0xfffffu;
  LookupEntry* hit = nullptr;
  if (c.recent->line == line && c.recent->space == space) {
    hit = c.recent;
  } else {
    // Address 0x1234 has offset 0x34 and line number 36, so its set is the four entries from 144
    // to 147.
    LookupEntry* set = &(*c.entries)[(line & (kSets - 1)) * kWays];
    LookupEntry* victim = set;
    for (std::size_t w = 0; w < kWays; ++w) {
      if (set[w].line == line && set[w].space == space) {
        hit = &set[w];
        break;
      }
      // Empty ways have age 0 and used ones at least 1, so an empty way is taken before any used
      // one.
      if (set[w].age < victim->age) victim = &set[w];
    }
    if (!hit) {
      // Read into a local buffer first, so that a failed read leaves the victim's old contents
      // valid.
      std::uint8_t bytes[kLineBytes];
      if (ReadLine(a.offset & ~kLineMask, a.access, bytes) != 1) return false;
      std::memcpy(victim->bytes, bytes, kLineBytes);
      victim->line = line;
      victim->space = space;
      victim->age = 0;
      hit = victim;
    }
  }
  c.recent = hit;
  // The counter grows first, so that a used way is never as old as an
  // empty one.
  hit->age = ++c.counter;
  std::memcpy(record.data, hit->bytes + offset, 4);
  record.laneMask &= 0x7fffffffu;
  return true;
}

// ---- Flow code-line cache ---------------------------------------------------------------------

void ANA_ResetCodeLines() {
  CodeLines& c = Lines();
  // The pool keeps its memory and its lines are handed out afresh from the start, so pointers from
  // an earlier ANA_LookupCodeLine must not be used after this.
  std::fill(c.table.begin(), c.table.end(), nullptr);
  c.nextFree = 0;
  c.recent = nullptr;
  c.counter = 0;
}

int ANA_LookupCodeWord(const AddressValue& address, CodeWord* out) {
  const CodeLine* line = FindLine(address);
  if (!line) return -1;
  // The two low address bits drop out: 0x1234 and 0x1236 both give word 13.
  const std::uint32_t i = (address.offset >> 2) & (kWordsPerLine - 1);
  if (out) *out = CodeWord{line->cls[i], line->opcode[i], line->target[i], line->access[i], line->flowBits[i]};
  return line->cls[i];
}

bool ANA_LookupCodeLine(const AddressValue& address, CodeLineWords* out) {
  static_assert(kLineBytes == kCodeLineBytes);
  const CodeLine* line = FindLine(address);
  if (!line) return false;
  *out = CodeLineWords{line->address, line->cls, line->target, line->access, line->sequential,
                       line->quiet};
  return true;
}

int ANA_LookupCode(const AddressValue* address, AddressValue* target, std::uint8_t* access) {
  CodeWord w;
  if (ANA_LookupCodeWord(*address, &w) < 0) return -1;
  if (access) *access = w.access;
  // For sequential code the caller's target is left as it was. Other classes store it even when
  // the decoder gave none, and then its offset is 0.
  if (!(w.cls & kCodeSequential) && target) *target = AddressValue{w.target, kCodeTargetAccess};
  return w.cls;
}

std::uint64_t ANA_CodeCacheReads() { return g_reads; }

// Judges the error pending at the moment of the call, so ask right after the failed lookup, before
// another read replaces it.
bool ANA_CodeReadDeferred() { return TransientFailure(); }

// ---- Stored flow and record utilities ---------------------------------------------------------

int ANA_NextStoredByte(AddressValue* address, std::uint8_t* out, const TraceRecord& record, std::uint32_t done) {
  if (done == 0) g_byteCursor.Start(record);
  if (g_byteCursor.Left() < 1) return -1;
  *out = *g_byteCursor.at++;
  address->offset += 1;
  return 1;
}

int ANA_NextStoredItem(AddressValue* address, std::uint8_t* out, const TraceRecord& record, std::uint32_t done) {
  StoredCursor& c = g_itemCursor;
  if (done == 0) c.Start(record);
  if (c.Left() < 1) return -1;
  const std::uint8_t h = c.at[0];
  // A length nibble of 0 stands for 16 bytes, the one size that four bits cannot hold.
  const std::size_t length = (h & 0xf) ? (h & 0xf) : kStoredItemMax;
  // Header 0x24 means 4 opcode bytes and a 4-byte address, 9 bytes with the header. An item that
  // is cut short is refused before out, the address or the cursor changes.
  const std::size_t need = 1 + length + ((h & 0x20) ? 4 : 0);
  if (c.Left() < need) return -1;
  std::memcpy(out, c.at + 1, length);
  if (h & 0x20) {
    // The stored little-endian address replaces the running one; without it the address just moves
    // past the opcode bytes.
    address->offset = LoadU32LE(c.at + 1 + length);
  } else {
    address->offset += static_cast<std::uint32_t>(length);
  }
  c.at += need;
  int result = static_cast<int>(length);
  if (h & 0x10) result |= 0x1000;
  if (h & 0x20) result |= 0x2000;
  if (h & 0x80) result |= 0x4000;
  if (h & 0x40) result |= 0x200;
  return result;
}

int ANA_CopyInstruction(TraceObject* object, const TraceRecord& record, std::span<std::uint8_t> out) {
  if (FLOW_HoldsStoredFlow(object, record)) {
    const std::size_t count = std::min<std::size_t>(FLOW_ExecutedBytes(record), out.size());
    AddressValue a = FLOW_Address(record);
    // Starting at n = 0 restarts the shared byte cursor, so this call disturbs any
    // ANA_NextStoredByte sequence in progress.
    for (std::size_t n = 0; n < count; ++n)
      if (ANA_NextStoredByte(&a, &out[n], record, static_cast<std::uint32_t>(n)) < 0) return -1;
    return static_cast<int>(count);
  }
  CodeWord w;
  if (out.size() < 4 || ANA_LookupCodeWord(FLOW_Address(record), &w) < 0) return -1;
  StoreU32BE(out.data(), w.opcode);
  return w.flowBits ? 4 | 0x200 : 4;
}

void TRACE_SetRecordLanes(TraceRecord& record, const std::uint8_t* bytes, int n) {
  n = std::clamp(n, 0, 8);
  record.width = static_cast<std::uint8_t>(n);
  record.laneMask = (1u << n) - 1;
  // Copies 8 bytes whatever n is, so the source must have 8 readable bytes. It may overlap the
  // record's own lanes.
  std::memmove(record.data, bytes, 8);
}

int& ANA_PrefetchDirection() {
  static int direction = 0;
  return direction;
}

namespace {

constexpr int kRing = 16;

struct FetchRing {
  std::uint32_t addresses[kRing];
  int next = 0;
  FetchRing() { std::fill(std::begin(addresses), std::end(addresses), 0xffffffffu); }
  void Put(std::uint32_t a) {
    addresses[next] = a;
    next = (next + 1) % kRing;
  }
  bool Recent(std::uint32_t a) const {
    // Looks at the last four fetches only; adding kRing keeps the index from going negative when
    // next is below k.
    for (int k = 1; k <= 4; ++k)
      if (addresses[(next - k + kRing) % kRing] == a) return true;
    return false;
  }
};

// A record of the same flags as r at the expected address follows within 4
// bus records and 4 bytes.
bool StreamResumes(const TraceRecord* r, const TraceRecord* end, std::uint32_t expected) {
  int records = 0;
  std::uint32_t bytes = 0;
  for (const TraceRecord* q = r + 1; q < end && records < 4 && bytes < 4; ++q) {
    // Records that are neither data nor fetch are skipped without using up either limit.
    if (!(q->flags & (kFlowData | kFlowFetch))) continue;
    ++records;
    if (q->flags == r->flags && FLOW_CycleAddress(*q).offset == expected) return true;
    // Added after the comparison, so one non-matching 4-byte record ends the search, while 1-byte
    // records allow four tries.
    bytes += q->width;
  }
  return false;
}

}  // namespace

void TRACE_FilterPrefetch(TraceRecord* first, std::int32_t count) {
  if (!first || count <= 1) return;
  FetchRing ring;
  std::uint32_t expected = 0xffffffffu;
  const bool reverse = ANA_PrefetchDirection() != 0;
  TraceRecord* end = first + count;
  for (TraceRecord* r = first; r + 1 < end; ++r) {
    const std::uint32_t address = FLOW_CycleAddress(*r).offset;
    if (!reverse && (r->flags & 0x2043) == 0x2001) {
      // Stays a data read only if it breaks the address order, the stream resumes right after it
      // and no recent fetch had its address. With 0x100 expected, a read at 0x200 followed by a
      // record with equal flags at 0x100 is such a case.
      bool fetch = address == expected || !StreamResumes(r, end, expected) || ring.Recent(address);
      if (fetch) r->flags = (r->flags & ~kFlowAmbiguous) | kFlowFetch;
    } else if (reverse && (r->flags & 0x2043) == 0x2002) {
      if (address != expected && StreamResumes(r, end, expected) && !ring.Recent(address))
        r->flags = (r->flags & ~0x2002u) | kFlowData;
    }
    // Tests the flags after the rewrite: a read just turned into a fetch moves the expected
    // address on, while a fetch just turned into data leaves it where the stream will resume.
    if (r->flags & kFlowFetch) {
      ring.Put(address);
      expected = address + r->width;
    }
  }
}
