// Trace files (".ad") and the file-backed record reader.
//
// A trace file holds, in its unpacked content (little-endian):
//   0    32  magic: 30 characters naming the data, then 0x1A 0x00
//   32   24  header (TraceFileHeader); integrator and Jaxtel files put the
//            zero time of their object (16 bytes) before it
//   +24   8  every kind but the analyzer: a header extension
//   56       record data (64 with the extension, 80 with the zero time as
//            well): blocks of 512 stored records, raw, or packed with
//            a block index of ceil(count / 512) + 1 32-bit offsets behind them
//   ...      with a flow section: flow blocks, flow index, a 16-byte trailer
//            and the magic again
// A whole file may be packed in the LZW container ("KVN" 0x00) or as gzip.
//
// Everything the reader takes from a file (record size, count, block and
// flow offsets) is checked against the length of the file, or of the
// unpacked content, before anything is allocated or read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/core/tracepack.h"

struct BufferedFile;
struct UnpackBound;

inline constexpr std::size_t kTraceMagicSize = 32;
inline constexpr std::size_t kTraceHeaderSize = 24;
inline constexpr std::uint32_t kTraceZeroTimeBlockSize = 16;    // integrator and Jaxtel files, before the header
inline constexpr std::uint32_t kTraceHeaderExtensionSize = 8;   // every kind but the analyzer, after the header
inline constexpr std::size_t kTraceFlowTrailerSize = 48;
inline constexpr std::uint32_t kTraceDataOffset = kTraceMagicSize + kTraceHeaderSize;
inline constexpr std::size_t kTraceChannelMapSize = 2112;
inline constexpr int kTraceCacheSlots = 256;
inline constexpr int kTraceScanSlots = 4;                  // slots of a sequential scan (mask 0x2000)
inline constexpr std::uint64_t kTraceMaxPackedBlock = 0x1000000;
inline constexpr std::uint8_t kTraceArchitecture = 0;      // the architecture id this system writes

// The magic of analyzer files and of every kind without a magic of its own.
inline constexpr char kTraceAnalyzerMagic[] = "korvane analyzer data         \x1a";
static_assert(sizeof kTraceAnalyzerMagic == kTraceMagicSize);

// The 24 bytes after the magic.
struct TraceFileHeader {
  std::uint8_t flags = 0;         // bit 0 flow section, bits 1-2 block packing, bit 4 flow variant
  std::uint8_t architecture = kTraceArchitecture;
  std::uint8_t timestamps = 0;
  std::uint8_t extraWord = 0;
  std::uint8_t joz = 0;
  std::uint8_t channelMap = 0;
  std::uint8_t recordFormat = 0;
  std::uint8_t backEnd = 0;
  std::uint32_t sizeWord = 0;     // bits 0-7 the stored record size, bits 8-31 the options
  std::uint32_t count = 0;
  std::int32_t last = -1;
  std::int32_t ref = static_cast<std::int32_t>(0x80000000u);

  static TraceFileHeader Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
  bool HasFlow() const { return flags & 1; }
  unsigned Packing() const { return (flags >> 1) & 3u; }
  bool FlowVariant() const { return flags & 0x10; }
  unsigned RecordSize() const { return sizeWord & 0xFFu; }
  std::uint32_t Options() const { return sizeWord >> 8; }
};

// The flow services of the flow reconstruction, registered by it at start-up:
// the unpacker of packed flow blocks (the unpacked length or -1) and the
// unpackers of one flow record into a record (the older form when the file
// has the flow-variant bit).
struct TraceFlowServices {
  long (*unpackFlow)(std::span<std::uint8_t> out, std::span<const std::uint8_t> packed, bool extended) = nullptr;
  void (*unpackRecord)(const std::uint8_t* flowRecord, std::size_t length, TraceRecord* record, bool variant) = nullptr;
};
void ANA_RegisterFlowServices(const TraceFlowServices& services);
const TraceFlowServices& ANA_FlowServices();

// One slot of the block cache.
struct TraceBlockSlot {
  std::int32_t block = -1;
  bool valid = false;
  std::uint8_t* records = nullptr;  // 512 stored records
  std::int32_t first = 0;           // record offset of the block: block x 512
  std::int32_t count = 0;
};

// One slot of the flow cache.
struct TraceFlowSlot {
  std::int32_t block = -1;
  bool valid = false;
  std::vector<std::uint8_t> buffer;
  std::int32_t first = 0;
  std::int32_t count = 0;
  std::array<const std::uint8_t*, kTraceBlockRecords> records{};  // null after the last
};

// The file behind a FILE or LOAD object: its layout and its caches.
struct TraceFileState {
  BufferedFile* file = nullptr;
  bool ownsFile = true;           // false while an object's file cell holds the file
  std::uint64_t length = 0;       // of the (unpacked) content
  TraceFileHeader header;
  std::uint32_t dataOffset = kTraceDataOffset;
  std::uint64_t flowOffset = 0;
  std::uint32_t recordSize = 0;
  std::uint8_t packing = 0;
  bool hasFlow = false;
  bool flowSampled = false;
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int32_t recordCount = 0;
  std::vector<std::uint64_t> blockIndex;  // widened offsets relative to dataOffset
  std::vector<std::uint64_t> flowIndex;   // widened offsets relative to flowOffset
  std::vector<TraceBlockSlot> blockCache;
  std::vector<std::uint8_t> blockBuffers;  // the slots' records in one piece
  int lastSlot = -1;
  std::vector<TraceFlowSlot> flowCache;
  int lastFlowSlot = -1;
  std::vector<std::uint8_t> zeroRecord;
  std::int32_t users = 0;  // statistic contexts that read through the block cache

  TraceFileState() = default;
  TraceFileState(const TraceFileState&) = delete;
  TraceFileState& operator=(const TraceFileState&) = delete;
  ~TraceFileState();
};

// Widens 32-bit file offsets to 64 bits: each offset smaller than its
// predecessor adds 1 to the high word.
std::vector<std::uint64_t> ANA_WidenOffsets(std::span<const std::uint8_t> words);

// Reads the magic and header of the content of an open file (already
// unpacked), checks the layout against the content's length, reads the block
// index and the flow index and allocates the caches.  The expected magic
// (32 bytes) is compared; a wrong magic or layout raises "#ana_invmagic" and
// leaves the state closed (the file is not taken over).  On success the state
// owns the file.
void ANA_OpenTraceContent(TraceFileState& state, BufferedFile* file, const char* magic);
// The steps of opening: the flow trailer with the flow index, the block
// index (0, or -1 for a layout that does not fit the content), the caches.
int ANA_ReadFlowTrailer(TraceFileState& state, const char* magic);
int ANA_ReadBlockIndex(TraceFileState& state);
void ANA_AllocBlockCache(TraceFileState& state);
void ANA_AllocFlowCache(TraceFileState& state);
// Closes the file and frees the caches, the indexes and the shared scratch
// buffer.
void ANA_CloseTraceContent(TraceFileState& state);

// The length the content of a trace file declares in its header (magic,
// header, record count and size, block packing, flow section): the bound
// under which whole-file containers are unpacked.  Files of the layout SAVE
// writes declare it; the content of a file with raw records and no flow
// section has exactly the length of its head and records.  Other files are
// not bounded by it.
const UnpackBound& ANA_TraceContentBound();

// Unpacks a whole-file container into a temporary file: LZW ("KVN" 0x00) or
// gzip, within ANA_TraceContentBound.  The packed file is closed in any case;
// null after the error was shown.  `unchecked` (when given) is set for an LZW
// container without check block.
BufferedFile* ANA_UnpackToTempFile(BufferedFile* packed, bool* unchecked = nullptr);
BufferedFile* ANA_UnzipToTemp(BufferedFile* packed);
// Opens a trace file by name, unpacking a whole-file container into a
// temporary file; the open content, or null after an unpacking error was
// shown.  A file that cannot be opened raises the file layer's error.  For an
// LZW container without check block `unchecked` is set; without it, the
// notice that the file has no check sum is shown here.
BufferedFile* ANA_OpenTraceFileContent(const char* name, bool* unchecked = nullptr);
// Reads every block (and flow block) of an open content: each must unpack to
// exactly the records it holds; raises "#ana_invmagic" for one that does not.
// The check of a file whose container carries no check sum.
void ANA_VerifyTraceContent(TraceFileState& state);

// Fills a slot with a block.  A packed block or flow block over 16 MiB, or
// one that does not unpack into its records, leaves the slot invalid and
// raises "!!Fatal decompression error" ("!!Fatal flow decompression error").
void ANA_LoadBlock(TraceFileState& state, int slot, std::int32_t block);
void ANA_LoadFlowBlock(TraceFileState& state, int slot, std::int32_t block);

// The stored record n of the file (record numbers first .. last), read through
// the block cache; records outside the data read as an all-zero record.
const std::uint8_t* ANA_FileStoredRecord(TraceFileState& state, std::int32_t n, std::uint32_t mask);
// The flow record of record n and its length, or null.
const std::uint8_t* ANA_FileFlowRecord(TraceFileState& state, std::int32_t n, std::uint32_t mask,
                                       std::size_t* length);
// Unpacks the stored flow record of record n over the record, when the file
// has one and the flow services are registered.
void ANA_UnpackFileFlow(TraceFileState& state, std::int32_t n, std::uint32_t mask, TraceRecord* record);

// ---- File-backed trace objects ------------------------------------------------------------

// The reader state of a FILE or LOAD object (TraceObject::fileCache), with
// the name of the file it was loaded from.
struct TraceFileCache : TraceFileState {
  std::string sourceName;
};

// Loads a trace file into a FILE or LOAD object: unpacks a whole-file
// container, checks magic and layout, and only then lets the object go of
// what it held and fills it from the header.  1 when loaded (or an empty
// name only closed the object), -1 when unpacking failed; a wrong magic or
// layout raises "#ana_invmagic".  A load that fails leaves the object as it
// was.
int ANA_LoadTraceFileInto(TraceObject* object, const char* name, const char* magic);
// The port analyzer's reader of the channel map that a file of port
// channels carries before its records (1056 sample bits, 0xFFFF for an
// unrecorded channel): it gives the object the map it reads the channels
// through.  Registered by the port analyzer at start-up.
using TraceChannelMapLoader = void (*)(TraceObject* object, const std::uint16_t* map);
void ANA_RegisterChannelMapLoader(TraceChannelMapLoader loader);
// The TraceStateFn of FILE and LOAD objects: -1 without a file, else 1.
int ANA_FileState(TraceObject* object, const void* argument);
// The TraceReadFn of FILE and LOAD objects.
int ANA_FileReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// The same with the unpacker of one record format only.
int ANA_FileReadFormat7(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ANA_FileReadFormat5(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ANA_FileReadFormat4(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ANA_FileReadFormat1(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// Unpacks a stored record of the object's record format into a record.
void ANA_UnpackStoredRecord(const TraceObject* object, unsigned format, const std::uint8_t* stored, TraceRecord* out);

// ---- The analyzer's files ---------------------------------------------------------------------
// The analyzer's FILE and LOAD objects (made from the analyzer source).
TraceObject& ANA_FileObject();
TraceObject& ANA_LoadObject();
// Loads an analyzer trace file into the analyzer's FILE object (loadFlag 1)
// or LOAD object (the analyzer then shows the file: bit 0x10 of its state).
// Result -1 when unpacking failed, else 1; errors abandon the command.  A
// load that fails leaves both objects and what the analyzer shows as they
// were.
int ANA_ReadTraceFile(const char* name, int configFlag, int loadFlag);
// Closes the LOAD object's file; the analyzer shows its own recording again.
void ANA_CloseLoadedFile();
// The loader of a trace method whose files the analyzer's reader hands on:
// on the simulator, with the analyzer reached through "Trace", a file with
// the method's magic is closed again and loaded by the method (name and
// loadFlag as given to ANA_ReadTraceFile); its result is the reader's.
using TraceFileHandOverFn = int (*)(const char* name, int loadFlag);
void ANA_RegisterFileHandOver(const char (&magic)[kTraceMagicSize], TraceFileHandOverFn load);
