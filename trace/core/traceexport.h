// Trace export (EXPORT): the records of the current trace object as a file
// for other tools:
//   - the export-data file: magic, a header like the one of saved trace
//     files, 8 zero bytes, then one ExportRecord per record (32 bytes, or 20
//     with /RAW), optionally as one gzip stream (/ZIP);
//   - a VHDL or Verilog test bench that drives the chosen channels with the
//     recorded values and delays;
//   - a channel dump (/RAW with items): a text header naming the channels,
//     then one binary row per record.
//
// ExportRecord (normal form, little-endian):
//   0 flags, 4 low byte of the lane mask, 5 0, 6 width, 7 0,
//   8 address word of the logical address, 12 address word of the flow
//   target, 16 data bytes 0-7, 24 time in ns since the trace zero time.
// Raw form: the first three format words, then the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/items/listitem.h"

struct CommandEntry;
struct TraceFlowEntry;

inline constexpr std::size_t kExportRecordSize = 32;
inline constexpr std::size_t kExportRawRecordSize = 20;
inline constexpr int kExportMaxItems = 800;

// The time of an export record: floor((timestamp - zero) / 64) x 5 ns, the
// difference taken as unsigned 64 bits.
std::uint64_t ANA_ExportTime(std::int64_t timestamp, std::int64_t zeroTime);
// One record as an ExportRecord (out: 32 bytes); the length written (32, or
// 20 in raw form).
std::size_t ANA_PackExportRecord(const TraceRecord& record, std::uint8_t* out, bool raw);
// The 32-byte record of an executed instruction of a flow expansion.
void ANA_ExportInstructionRecord(const TraceFlowEntry& entry, std::uint8_t* out);
// An item name as a signal name: leading blanks skipped, "." to "_", the
// rest upper case; the name ends at its padding.  The length written (out
// holds at least 17 bytes).
std::size_t ANA_ExportSignalName(const ListItem& item, char* out);
// The magic of a kind's export-data files (32 bytes).
const char* ANA_ExportMagicOf(TraceKind kind);

// The outputs, for a range of an object (the command's work after its
// arguments were read).  1, or 0 after a user break (what was written stays).
int ANA_ExportData(TraceObject* object, const char* path, std::int32_t first, std::int32_t last, bool raw,
                   bool zip);
enum class ExportBench { Vhdl, Verilog };
int ANA_ExportBench(TraceObject* object, const char* path, std::int32_t first, std::int32_t last,
                    const ListItem* items, int count, ExportBench language);
int ANA_ExportChannelDump(TraceObject* object, const char* path, std::int32_t first, std::int32_t last,
                          const ListItem* items, int count);

// EXPORT: the handler and its option table.
int ANA_CmdExport(std::uintptr_t value);
extern CommandEntry ANA_ExportOptions[];
