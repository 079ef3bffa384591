// Saving trace files (SAVE), the output writer shared with EXPORT and
// JOINFILE, and the record packers that turn a TraceRecord into the stored
// record of its object's format.
//
// SAVE writes a range of the current trace object in the trace file format
// (trace/core/tracefile.h): magic, header, blocks of 512 stored records (raw
// or packed, trace/core/tracepack.h) with their block index, and a flow
// section when the object has flow trace.  The whole file may go through a
// gzip stream (/ZIP) or the LZW container (/PACK).  JOINFILE runs the same
// writer over two objects in turn.
//
// Every file is written beside its final name and takes that name only when
// it was written and closed without error; a user break keeps what was
// written so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trace/core/traceobj.h"

struct BufferedFile;
struct CommandEntry;

// ---- Record packers ----------------------------------------------------------------------
// Largest stored record a packer writes.
inline constexpr std::size_t kTraceStoredRecordMax = 256;
// Writes the stored form of a record into out (kTraceStoredRecordMax bytes)
// and returns its size.
using TraceRecordPacker = std::size_t (*)(const TraceObject* object, const TraceRecord& record, std::uint8_t* out);
// The packer of the analyzer formats (0, 1, 2, 3, 4, 5, 7 and the general
// layout): the inverse of ANA_UnpackStoredRecord.  The stored size is the
// object's recordSize when it has one, else the size of the format.
std::size_t ANA_PackAnalyzerRecord(const TraceObject* object, const TraceRecord& record, std::uint8_t* out);
// The packers of kinds with a format of their own (onchip, integrator,
// Jaxtel, Wexlantor) are registered by their methods; the others use the
// analyzer packer.
void ANA_RegisterRecordPacker(TraceKind kind, TraceRecordPacker packer);
TraceRecordPacker ANA_RecordPackerOf(TraceKind kind);
// The magic of a kind's trace files (32 bytes).
const char* ANA_SaveMagicOf(TraceKind kind);

// ---- Services of the flow reconstruction and the back-ends ---------------------------------
// One entry of the flow expansion of a record, in execution order.
struct TraceFlowEntry {
  bool instruction = false;        // an executed instruction (else the bus cycle)
  std::uint32_t flags = 0;
  std::uint8_t length = 0;         // instruction bytes
  std::int64_t time = 0;
  std::uint32_t address = 0;       // logical address of the instruction
  std::uint8_t bytes[8] = {};
};
struct TraceSaveServices {
  // Appends the stored flow record of record n of the object (read with its
  // flow part) to the buffer; the bytes appended.
  std::size_t (*appendFlowRecord)(std::vector<std::uint8_t>& buffer, TraceObject* object, std::int32_t n,
                                  const TraceRecord& record) = nullptr;
  // Packs a flow block; the packed length, or -1.
  long (*packFlow)(std::span<std::uint8_t> out, std::span<const std::uint8_t> in, bool extended) = nullptr;
  // Expands one flow-trace record into executed instructions (mode 3);
  // 0 on success.
  int (*expandFlowRecords)(TraceObject* object, std::int32_t record, std::vector<TraceFlowEntry>& out) = nullptr;
  // The port analyzer's channel map (2112 bytes); false when it has none.
  bool (*channelMap)(const TraceObject* object, std::uint8_t* out) = nullptr;
  // The analyzer's JOZ unit is present.
  bool (*jozPresent)() = nullptr;
  // The port analyzer's mode code and its second channel-map flag, and the
  // analyzer hardware feature bits (header byte 5 of export files).
  int (*portModeCode)() = nullptr;
  bool (*portSecondMapFlag)() = nullptr;
  std::uint32_t (*hardwareFeatures)() = nullptr;
};
void ANA_RegisterSaveServices(const TraceSaveServices& services);
const TraceSaveServices& ANA_SaveServices();

// What the files of a back-end kind carry besides their records (the
// integrator and the Jaxtel probe): the 8-byte header extension (their
// setting words; zeros for a kind without one) and the settings block at
// the end of the file (a new one for a source, the loaded file's own for a
// file object).  Each back-end registers its own kind once.
struct TraceFileSettings {
  void (*headerExtension)(const TraceObject* object, std::uint8_t* out) = nullptr;
  void (*storeBlock)(class TraceFileWriter& writer, TraceObject* object) = nullptr;
};
void ANA_RegisterFileSettings(TraceKind kind, const TraceFileSettings& settings);
const TraceFileSettings& ANA_FileSettingsOf(TraceKind kind);

// ---- The output writer ----------------------------------------------------------------------
enum class TraceWholePacking { None, Gzip, Lzw };

// Writes the content of a file, through a running gzip stream or LZW
// container when one was started.  Write errors end the packer and raise the
// file layer's error; a writer that is destroyed with a packer running ends
// it first.
class TraceFileWriter {
 public:
  TraceFileWriter(BufferedFile* file, TraceWholePacking packing);
  ~TraceFileWriter();
  TraceFileWriter(const TraceFileWriter&) = delete;
  TraceFileWriter& operator=(const TraceFileWriter&) = delete;
  // Starts the packer; the first content byte is needed by the LZW packer.
  void Begin(std::uint8_t firstByte);
  // ANA_WriteFileBlock: the content bytes, through the packer.
  void Write(const void* data, std::size_t n);
  // Ends the packer and writes its rest; for LZW then the container head
  // with the content length ("!!File too large for PACK" from 4 GiB on).
  void Finish();
  // Ends a running packer without completing the container (user break,
  // errors).
  void Abandon();
  std::uint64_t ContentLength() const { return content_; }
  // The file written (a settings block's lines are collected beside it).
  BufferedFile* File() const { return file_; }

 private:
  void Raw(const std::uint8_t* p, std::size_t n);
  BufferedFile* file_;
  TraceWholePacking packing_;
  bool running_ = false;
  bool skipFirst_ = false;
  std::uint64_t content_ = 0;
  std::vector<std::uint8_t> out_;
};
void ANA_WriteFileBlock(TraceFileWriter& writer, const void* data, std::size_t n);

// Writes a file beside its final name through the writer callback and puts
// it in place (keeping a backup of the old file) when the callback returns;
// an error removes the partial file and raises.  The callback returns false
// after a user break: the partial file is kept and "interrupted" shown; the
// result is then 0, else 1.
using TraceFileBody = bool (*)(void* context, BufferedFile* file);
int ANA_WriteTraceOutput(const std::string& path, TraceFileBody body, void* context);

// ---- The trace file writer --------------------------------------------------------------------
// One run of records of a trace file: records first..last of an object,
// their times moved by timeShift; flowBreak marks the first record as a
// discontinuity of the flow.
struct TraceSavePart {
  TraceObject* object = nullptr;
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int64_t timeShift = 0;
  bool flowBreak = false;
};
struct TraceSaveJob {
  std::vector<TraceSavePart> parts;  // the header comes from the first part's object
  bool blockPacking = true;
  std::int32_t last = -1;            // header: last record number
  std::int32_t ref = TRACE_UNSET;    // header: REF record
  bool headerExtension = true;       // false: the 8 bytes after the header stay zero
  const char* status = "Saving Trace Data...";
  const char* flowStatus = "Saving Flow Data...";
};
// Writes the trace file content of the job; false after a user break.
bool ANA_WriteTraceContent(TraceFileWriter& writer, const TraceSaveJob& job);

// SAVE: the handler and its option table.
int ANA_CmdSave(std::uintptr_t value);
extern CommandEntry ANA_SaveOptions[];
// Saves a range of an object into a file (the command's work after its
// arguments were read); 1, or 0 after a user break.
int ANA_SaveTraceFile(TraceObject* object, const char* path, std::int32_t first, std::int32_t last,
                      bool blockPacking, TraceWholePacking packing);

// The rows of SAVE, EXPORT and JOINFILE for the analyzer's command group
// (a nested row of the group's table).
extern CommandEntry ANA_FileCommandRows[];
