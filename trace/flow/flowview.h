// Decoding of compressed trace: the flow cache, the per-record decoders and
// the derived views that show their results as trace records.
//
// Some trace sources record a compressed stream instead of bus cycles: the
// on-chip trace of the processor records program-flow frames (a 4-bit frame
// type and a 32-bit payload per record), a system-trace port records 4-bit
// samples that carry the messages of the XTIv2, SDTI or STP protocols.  Such
// a source is read through a derived view (a TraceObject whose parent is the
// source).  Decoding is sequential, so the view keeps a flow cache: its
// records are split into blocks of 2^n records (at least 512), the decoder
// state is saved at the end of every block, and the decoded cells of up to
// 256 blocks are kept.  A read of record r asks the cache for the block of r;
// a block not yet decoded is decoded from the nearest block whose saved state
// can be trusted (ANA_GenerateFlow).
//
// Stored flow records: SAVE and JOINFILE write the flow part of every record
// of a flow object into the flow section of the trace file (ANA_PackRecord),
// in blocks of up to 512 records compressed with a dictionary-and-delta
// scheme (ANA_CompressFlowBlock); LOAD unpacks them again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/host/address.h"
#include "trace/core/traceobj.h"

// ---- Cells and decoder state -------------------------------------------------------------

// One decoded record: 52 bytes, thirteen 32-bit words.  The fill operation
// of the view writes words 0 and 1 from the source record; the decoder
// writes the rest and ORs its marks into word 0.
struct FlowCell {
  std::uint32_t flags = 0;        // 0: bits 0-7 frame control byte (program flow); decoder marks
  std::uint32_t raw = 0;          // 4: frame payload, or the port sample (16 or more: no data)
  std::uint32_t runAddress = 0;   // 8: start of the run owned here; STP: master and channel word
  std::uint32_t runAccess = 0;    // 12: its access word
  std::uint16_t runBytes = 0;     // 16: byte length of the run
  std::uint16_t secondCount = 0;  // 18
  std::uint32_t taken = 0;        // 20: branch-taken mask of the run
  std::uint32_t timeLow = 0;      // 24: protocol timestamp (system trace)
  std::uint32_t timeHigh = 0;     // 28
  std::uint32_t dataHigh = 0;     // 32: STP: high word of 64-bit data
  std::uint8_t width = 0;         // 36: access width; system trace: kind << 4 | payload size
  std::uint8_t pad37[3] = {};
  std::uint32_t dataAddress = 0;  // 40: data or message address
  std::uint32_t dataAccess = 0;   // 44: its access word
  std::uint32_t dataValue = 0;    // 48: data value or message payload (low word)
};
static_assert(sizeof(FlowCell) == 52);

// Marks of cell word 0 shared by the decoders and the view readers.
inline constexpr std::uint32_t kCellRun = 0x80000000u;          // owns a valid instruction run
inline constexpr std::uint32_t kCellTarget = 0x40000000u;       // program flow: target given; STP: overflow
inline constexpr std::uint32_t kCellError = 0x20000000u;        // decoding error here
inline constexpr std::uint32_t kCellMatchable = 0x10000000u;    // run split by the data assignment
inline constexpr std::uint32_t kCellException = 0x08000000u;
inline constexpr std::uint32_t kCellWrite = 0x04000000u;
inline constexpr std::uint32_t kCellDataAddress = 0x02000000u;
inline constexpr std::uint32_t kCellDataValue = 0x01000000u;
inline constexpr std::uint32_t kCellAssigned = 0x00800000u;
inline constexpr std::uint32_t kCellSync = 0x00400000u;
inline constexpr std::uint32_t kCellReturn = 0x00200000u;
inline constexpr std::uint32_t kCellDecoded = 0x00100000u;
inline constexpr std::uint32_t kCellTrap = 0x00000008u;         // with kCellException

// The decoder state saved at each block boundary: 18 words.  Word 0 the mode
// word (synchronised bit per decoder), word 1 the unresolved-context word
// (cleared by the cache before each call; a nonzero value makes the block's
// result provisional), word 2 the next record (relative to the view's first
// record), words 16 and 17 the 64-bit protocol timestamp of the system-trace
// decoders; the others per decoder.
struct FlowDecoderState {
  std::array<std::uint32_t, 18> word{};
};
static_assert(sizeof(FlowDecoderState) == 72);

// Decodes the records from state->word[2] up to limit (the first record of
// the next block) and leaves the state at the first element boundary at or
// after it; the number of decoding errors (bit 30: a trace gap was met), or
// -1 when decoding is impossible now.
using FlowDecodeFn = std::int32_t (*)(TraceObject* view, FlowDecoderState* state, std::int32_t limit);
// Completes the initial state of a decoding that begins at a record without
// a saved state before it; the start record.
using FlowStateInitFn = std::int32_t (*)(TraceObject* view, FlowDecoderState* state, std::int32_t start);
// Fills words 0 and 1 of the cells of records first..end-1 (relative to the
// parent's first record) from the parent.
using FlowFillFn = void (*)(TraceObject* parent, FlowCell* cells, std::int32_t first, std::int32_t end);

// ---- The flow cache of a view ------------------------------------------------------------

struct FlowCacheEntry;

// One per block of the view.
struct FlowBlockDesc {
  std::uint8_t anchored = 0;    // the saved state descends from a decoding that began at record 0
  std::uint8_t saved = 0;       // the state at the end of the block is saved
  std::uint8_t spare = 0;
  std::uint32_t startWord = 0;  // word 0 of the state at the block's start when last decoded
  FlowCacheEntry* entry = nullptr;
  FlowDecoderState* state = nullptr;  // the state at the end of the block
  std::uint8_t* mark = nullptr;
};

// Entry status values.
inline constexpr std::uint8_t kFlowEntryOpen = 0;      // cells present, not final
inline constexpr std::uint8_t kFlowEntryFinal = 1;
inline constexpr std::uint8_t kFlowEntryDepends = 2;   // final but depending on the next block
inline constexpr std::uint8_t kFlowEntryDecoding = 3;

struct FlowCacheEntry {
  std::uint8_t status = kFlowEntryOpen;
  std::uint8_t locks = 0;       // an entry with locks is never evicted
  std::uint8_t valid = 0;       // the cells were handed to the decoder (not only filled)
  std::int32_t block = -1;      // first record of the block held, -1 none
  std::uint32_t age = 0;
  FlowCell* cells = nullptr;    // block size cells
};

// Entries: 0-3 the small cache (read mask 0x2000), 4-255 general, 256 spare.
inline constexpr int kFlowCacheEntries = 256;
inline constexpr int kFlowSmallEntries = 4;
inline constexpr int kFlowSpareEntry = 256;

// The flow cache of one view (TraceObject::flowCells).
struct FlowViewCache {
  std::int32_t recordCount = 0;    // records of the view
  int shift = 9;                   // block size 2^shift
  std::int32_t blockSize = 512;
  std::int32_t blockMask = 511;
  std::int32_t capacity = 0;       // records allocated for
  std::vector<FlowBlockDesc> blocks;
  std::vector<FlowDecoderState> states;
  std::vector<std::uint8_t> marks;
  std::array<FlowCacheEntry, kFlowCacheEntries + 1> entries{};
  std::vector<FlowCell> cells;     // (kFlowCacheEntries + 1) x blockSize
  std::int32_t lowBlock = 0;       // range of blocks that ever got cells
  std::int32_t highBlock = -1;
  std::uint32_t age = 0;
  std::uint32_t errors = 0;        // accumulated decoding errors; bit 30 a gap was met
  std::uint32_t errors2 = 0;
  std::int64_t deadline = 0;       // ms, 0 none
  std::uint32_t flags = 0;         // read mask of the current generator call
  FlowFillFn fill = nullptr;
  std::int32_t overlap = 0;        // 0, or 100 records
  std::uint8_t settings = 0;       // copied from the parent by the state callback
  std::uint64_t blocksDecoded = 0; // decoder calls made (for tests and benches)
};

// The view's cache, null before its state callback allocated one.
FlowViewCache* ANA_FlowCacheOf(TraceObject* view);
// The error figures of an object as its readers see them: those of its
// root (flow errors of the reconstruction, FIFO overflows of the stream)
// with the decoding errors and FIFO overflows that the flow caches of the
// object and of the views between it and the root counted.
TraceErrorFigures ANA_ObjectErrorFigures(const TraceObject* object);

// Read mask bits of flow reads.
inline constexpr std::uint32_t kFlowReadTimed = 0x100;   // time-limited (100 ms)
inline constexpr std::uint32_t kFlowReadQuiet = 0x800;   // no error report
inline constexpr std::uint32_t kFlowReadSmall = 0x2000;  // the small block cache
// Results of flow reads.
inline constexpr int kFlowReadLater = 0x200;       // the time budget is spent: read again later
inline constexpr int kFlowReadImpossible = 0x600;  // decoding impossible now (the pending error says why)

// The cells of the block that holds the record (relative to the view's first
// record), loading and filling the block when absent; *count the valid cells
// from the block's first record.  Null and 0 at or beyond the record count.
// "!!fatal flowcache locks" when every candidate entry is locked.
FlowCell* ANA_GetFlowBlock(TraceObject* view, std::int32_t record, std::int32_t* count);
// Decodes until the block of the record is final; 0, 0x200 or 0x600.
int ANA_GenerateFlow(TraceObject* view, std::int32_t record, std::uint32_t mask, FlowStateInitFn init,
                     FlowDecodeFn decode, FlowFillFn fill);
// Forgets all decoded cells and saved states.
void ANA_ResetFlowCache(TraceObject* view);
// 1, or -1 ("FATAL ERROR: out of memory" shown).
int ANA_AllocFlowCache(TraceObject* view, std::int32_t capacity);
// The flow code-line pool and the flow expansion buffer; 1 or -1.
int ANA_EnsureFlowPools();
// The views' state callbacks.
int ANA_FlowViewState(TraceObject* view, const void* argument);
int ANA_FlowViewStateLarge(TraceObject* view, const void* argument);
int ANA_SystemTraceViewState(TraceObject* view, const void* argument);
// State refresh of the ART method's flow.
int ANA_UpdateArtFlowCache(TraceObject* view, const void* argument);
// The state initialiser and fill operation of the program-flow view.
std::int32_t ANA_InitFlowFramesState(TraceObject* view, FlowDecoderState* state, std::int32_t start);
void ANA_FillCellsFromSource(TraceObject* parent, FlowCell* cells, std::int32_t first, std::int32_t end);
void ANA_FillCellsFromRecords(TraceObject* parent, FlowCell* cells, std::int32_t first, std::int32_t end);
// FLOWSTART (0) and FLOWPROCESS (1) on the current method's flow view; 0
// when nothing was done.
int ANA_FlowProcess(int processAll);
// The FLOWSTART address (offset all ones: none) and the secondary start.
AddressValue& ANA_FlowStartAddress();
std::uint32_t& ANA_FlowSecondaryStart();

// ---- Record utilities --------------------------------------------------------------------

// Writes the seven-character bus-cycle mnemonic of bits 8-13 of the record's
// cycle word (its cycle flags) into cell (no terminator).
void ANA_CycleMnemonic(char* cell, const TraceRecord& record);
// The cells of the block of record r (cells[r & blockMask] is the record's
// cell) and *count the valid cells from the block's first record; null and 0
// when the block is absent or r lies at or beyond the record count.  The
// second form answers only blocks whose cells are decoded or being decoded.
FlowCell* ANA_FlowBlockBase(TraceObject* view, std::int32_t record, std::int32_t* count);
FlowCell* ANA_FlowBlockBaseValid(TraceObject* view, std::int32_t record, std::int32_t* count);
// Fill operation of the system-trace views: word 0 = 0, word 1 = the port
// sample of the record (read with mask 8).
void ANA_CollectRecordByte(TraceObject* parent, FlowCell* cells, std::int32_t first, std::int32_t end);
// State initialisers of the system-trace views (XTIv2/SDTI, STP).
std::int32_t ANA_InitXtiState(TraceObject* view, FlowDecoderState* state, std::int32_t start);
std::int32_t ANA_InitStpState(TraceObject* view, FlowDecoderState* state, std::int32_t start);
// Bytes of the FLOWPROCESS work buffer.
std::size_t ANA_FlowProcessBufferSize();

// ---- View readers ------------------------------------------------------------------------

int ANA_ReadFlowFramesView(TraceObject* view, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ANA_ReadSystemTraceView(TraceObject* view, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ANA_ReadParentRecord(TraceObject* view, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ANA_ReadNoRecord(TraceObject* view, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// Hands the data accesses of the cells firstData..end-1 to the loads and
// stores of the run owned by cell owner (kinds: bit 0 reads, bit 1 writes).
int ANA_AssignDataToRuns(TraceObject* view, std::int32_t owner, std::int32_t end, std::int32_t firstData,
                         std::int32_t expected, std::uint32_t kinds);
// 0x2000000 read, 0x6000000 write, or 0 for a raw frame kind (0-7) at a cell.
std::uint32_t ANA_DataAccessKind(TraceObject* view, std::uint32_t kind, std::int32_t cell);

// ---- Decoders ----------------------------------------------------------------------------

std::int32_t ANA_DecodeFlowFrames(TraceObject* view, FlowDecoderState* state, std::int32_t limit);
std::int32_t ANA_DecodeXtiStream(TraceObject* view, FlowDecoderState* state, std::int32_t limit);
std::int32_t ANA_DecodeStpStream(TraceObject* view, FlowDecoderState* state, std::int32_t limit);

// Settings of the system-trace back-end that the decoders read.  Decode
// modes: AUTO -1, DIAG 0, RAW 1, XTIv2 2, SDTI 3, STP 4, SWV/ITM 5, CSITM 6,
// CSETM 7; AUTO takes the detected mode, RAW without a detection.
struct SystraceSettings {
  int decodeMode = -1;
  int detectedMode = -1;              // -1 nothing detected
  int sampleWidth = 4;                // 4, 2 or 1 port bits per record: the effective port size
  std::uint32_t traceClock = 0;       // Hz of the port clock (the group's TraceCLOCK), 0 not set
  std::int64_t stpTimeDivisor = 1;
};
SystraceSettings& SYSTRACE_Settings();
// The effective decode mode (AUTO resolved).
int SYSTRACE_DecodeMode();
int SYSTRACE_SampleWidth();
// Trace time units per port clock (0 without a trace clock): from the
// system-trace group's TraceCLOCK.
std::int64_t SYSTRACE_ClockPeriod();
std::int64_t WX_StpTimeDivisor();

// ---- Stored flow records -----------------------------------------------------------------

// The stored form of one record (form 2) at out; its length.  The flow bytes
// end at limit (SAVE passes 65536); the stored record stays below 65536 bytes.
std::size_t ANA_PackRecord(TraceObject* object, std::uint8_t* out, std::int32_t record, const TraceRecord& r,
                           std::size_t limit, bool extended);
// Largest stored record ANA_PackRecord writes.
inline constexpr std::size_t kFlowStoredRecordMax = 65535;
// Unpacks a stored record of the given length over the record; the stored
// length (2 for an empty record).
std::size_t ANA_UnpackRecord(TraceRecord& r, const std::uint8_t* stored, std::size_t length, bool extended);
std::size_t ANA_UnpackRecordVariant(TraceRecord& r, const std::uint8_t* stored, std::size_t length);
// Compresses count consecutive stored records; the compressed length.  out
// must hold ANA_CompressBound of the input length and count.
std::size_t ANA_CompressFlowBlock(std::uint8_t* out, const std::uint8_t* records, std::int32_t count, bool extended);
std::size_t ANA_CompressBound(std::size_t length, std::int32_t count);
// Decompresses a stream into exactly expected bytes of stored records;
// anything else raises "!!fatal flow decompression error".
void ANA_DecompressFlowBlock(std::uint8_t* out, std::size_t expected, const std::uint8_t* stream,
                             std::size_t streamLength, bool extended);
// Registers the stored-flow services with the trace core's save and load
// slots; part of FLOW_RegisterCacheServices.
void FLOW_RegisterStoreServices();
