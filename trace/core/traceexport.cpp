// Trace export: the export-data file, the VHDL and Verilog test benches and
// the channel dump, and the EXPORT command.
#include "trace/core/traceexport.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/items/itemparse.h"
#include "window/scr.h"

namespace {

constexpr int kTraceFileKind = 6;  // ".ad"
// Output bytes that WriteData collects before it hands them to the file writer.
constexpr std::size_t kFlushAt = 4096;
// Starting value of the remembered channel values in WriteBench; because it is not 0, a channel
// whose first value is 0 still gets an assignment.
constexpr std::uint64_t kUnwritten = 0x1234567812345678ull;

// Set by the option handlers while CBF_Options runs and read afterwards by ANA_CmdExport, which
// clears them first so that no option carries over from an earlier command.
struct ExportSwitches {
  bool raw = false;
  bool vhdl = false;
  bool verilog = false;
  bool zip = false;
};
ExportSwitches g_switches;

void Reset() { g_switches = ExportSwitches{}; }
KvnResetRegistration g_reset(&Reset);

int OptRaw(std::uintptr_t) {
  g_switches.raw = true;
  return 1;
}
int OptVhdl(std::uintptr_t) {
  g_switches.vhdl = true;
  return 1;
}
int OptVerilog(std::uintptr_t) {
  g_switches.verilog = true;
  return 1;
}
int OptZip(std::uintptr_t) {
  g_switches.zip = true;
  return 1;
}
// The value is an index into TRACE_SelectOptions, so the numbers 0 to 3 in ANA_ExportOptions
// depend on the order of that table.
int OptSelect(std::uintptr_t value) {
  return TRACE_SelectOptions[value].handler(TRACE_SelectOptions[value].value);
}

// An unset zero point counts as 0, which leaves the exported times absolute.
std::int64_t ZeroTime() { return TRACE_TimeIsUnset(TRACE_ZeroTime) ? 0 : TRACE_ZeroTime; }

bool HasFlow(const TraceObject* o) { return (o->viewFlags & kTraceViewFlowMask) != 0; }

// 512 of 2048 records show as 25 percent. A count of 0 shows 0 instead of dividing by it, and the
// result is capped at 100.
void Progress(std::int64_t done, std::int64_t count, const char* text) {
  const int percent = count > 0 ? static_cast<int>(std::min<std::int64_t>(done * 100 / count, 100)) : 0;
  WIN_SetProgress(percent, text);
}

// ---- The export-data file ------------------------------------------------------------------

struct DataBody {
  // Carries the arguments of ANA_ExportData through the untyped context pointer of
  // ANA_WriteTraceOutput to WriteData. It lives on the stack of ANA_ExportData, so the pointer
  // must not be kept beyond that call.
  TraceObject* o;
  std::int32_t first, last;
  bool raw;
  bool zip;
};

// Builds what precedes the records: the magic, for the integrator a 16-byte block with the zero
// time in its first 8 bytes, the encoded header and 8 zero bytes. A reader needs the trace kind
// from the magic to know whether the extra block follows.
std::vector<std::uint8_t> DataHead(TraceObject* o, std::int32_t first, std::int32_t last, bool raw) {
  const TraceKind kind = o->kind;
  std::vector<std::uint8_t> head(ANA_ExportMagicOf(kind), ANA_ExportMagicOf(kind) + kTraceMagicSize);
  if (kind == TraceKind::Integrator) {
    std::uint8_t block[16] = {};
    StoreU64LE(block, static_cast<std::uint64_t>(o->zeroTime ? *o->zeroTime : 0));
    head.insert(head.end(), block, block + 16);
  }
  const TraceSaveServices& sv = ANA_SaveServices();
  TraceFileHeader h;
  h.flags = HasFlow(o) ? 1 : 0;
  h.architecture = kTraceArchitecture;
  switch (kind) {
    case TraceKind::Integrator:
      h.recordFormat = 8;
      h.backEnd = o->backEndBytes[0];
      break;
    case TraceKind::Onchip:
    case TraceKind::Jaxtel:
    case TraceKind::Wexlantor:
      h.timestamps = o->hasTimestamps;
      h.recordFormat = kind == TraceKind::Onchip ? 9 : kind == TraceKind::Jaxtel ? 10 : 11;
      break;
    default: {
      h.timestamps = o->hasTimestamps;
      h.extraWord = o->hasExtraWord;
      h.joz = sv.jozPresent && sv.jozPresent() ? 1 : 0;
      // The service pointers may be null, so each is tested before its call. The map value runs
      // from 1 to 3: features 0x10 with the second-map flag set gives 1 + 1 + 1 = 3.
      if (sv.portModeCode && sv.portModeCode() == 6) {
        const std::uint32_t features = sv.hardwareFeatures ? sv.hardwareFeatures() : 0;
        h.channelMap = static_cast<std::uint8_t>(1 + ((features & 0x50) ? 1 : 0) +
                                                 (sv.portSecondMapFlag && sv.portSecondMapFlag() ? 1 : 0));
      }
      h.recordFormat = o->recordFormat;
      break;
    }
  }
  // The record size takes the low byte and the options start at bit 8, so the size has to stay
  // below 256; option bit 0x4, for example, appears as 0x400.
  h.sizeWord = static_cast<std::uint32_t>(raw ? kExportRawRecordSize : kExportRecordSize) | (o->options << 8);
  // Widened to 64 bits because the difference of two 32-bit record numbers can overflow. Trace
  // records are counted here, not file records, of which WriteData can write several for one flow
  // record.
  h.count = last >= first ? static_cast<std::uint32_t>(static_cast<std::int64_t>(last) - first + 1) : 0;
  h.last = last;
  h.ref = o->Ref();
  std::uint8_t bytes[kTraceHeaderSize];
  h.Encode(bytes);
  head.insert(head.end(), bytes, bytes + kTraceHeaderSize);
  head.insert(head.end(), 8, 0);
  return head;
}

// Collects head and records in one buffer and passes it on in blocks. On a user break the records
// gathered so far are still written and the writer is finished before false is returned.
bool WriteData(void* context, BufferedFile* file) {
  const auto* b = static_cast<const DataBody*>(context);
  TraceObject* o = b->o;
  const TraceSaveServices& sv = ANA_SaveServices();
  TraceFileWriter w(file, b->zip ? TraceWholePacking::Gzip : TraceWholePacking::None);
  std::vector<std::uint8_t> out = DataHead(o, b->first, b->last, b->raw);
  // The head stays in the buffer and goes out with the first block; Begin gets just its first
  // byte, so the head has to be built before.
  w.Begin(out.front());
  out.reserve(2 * kFlushAt + 64);
  // Expansion needs a flow view, option bit 0x4 and a registered expander; otherwise one trace
  // record gives one file record.
  const bool expand = HasFlow(o) && (o->options & 4) && sv.expandFlowRecords;
  const std::size_t size = b->raw ? kExportRawRecordSize : kExportRecordSize;
  const std::int64_t count = b->last >= b->first ? static_cast<std::int64_t>(b->last) - b->first + 1 : 0;
  std::vector<TraceFlowEntry> entries;
  TraceRecord r;
  WIN_StatusText(0, "Exporting Trace Data...");
  // A 64-bit counter, since a 32-bit one would overflow when last is the largest record number.
  for (std::int64_t n = b->first; n <= b->last; ++n) {
    // Progress and the break key are handled at record numbers divisible by 1024, which works for
    // negative numbers as well (-2048, -1024, 0).
    if ((n & 1023) == 0) {
      Progress(n - b->first, count, "Exporting Trace Data...");
      if (WIN_CheckBreak()) {
        if (!out.empty()) w.Write(out.data(), out.size());
        w.Finish();
        return false;
      }
    }
    const auto number = static_cast<std::int32_t>(n);
    o->readFn(o, number, &r, kTraceReadAll | kTraceReadSequential);
    std::uint8_t rec[kExportRecordSize];
    bool busWritten = false;
    entries.clear();
    // The expander answers 0 on success. Instruction entries become records of their own, and the
    // first other entry marks where the bus record goes; further ones are dropped. Entries of
    // instruction, other, instruction, other thus give instruction, bus, instruction.
    if (expand && (r.flags & 0x10000) && sv.expandFlowRecords(o, number, entries) == 0) {
      for (const TraceFlowEntry& e : entries) {
        if (e.instruction) {
          ANA_ExportInstructionRecord(e, rec);
          out.insert(out.end(), rec, rec + size);
        } else if (!busWritten) {
          ANA_PackExportRecord(r, rec, b->raw);
          out.insert(out.end(), rec, rec + size);
          busWritten = true;
        }
      }
    }
    // Reached with the flag unset when the record was not expanded or its entries were all
    // instructions, so each trace record puts exactly one bus record into the file.
    if (!busWritten) {
      ANA_PackExportRecord(r, rec, b->raw);
      out.insert(out.end(), rec, rec + size);
    }
    if (out.size() >= kFlushAt) {
      w.Write(out.data(), out.size());
      out.clear();
    }
  }
  if (!out.empty()) w.Write(out.data(), out.size());
  w.Finish();
  return true;
}

// ---- Channel outputs ------------------------------------------------------------------------------

// The channel items: those with a value of their own (width >= 0).
struct Channel {
  // Points into the caller's item array, which has to outlive the export.
  const ListItem* item;
  int width;  // bytes, 0 a single bit
  std::string name;
};

// Skips items without a value callback or with a negative byte count, and cuts the width at 8
// bytes, the size of the value a callback returns. The order of the items is kept and becomes the
// port or column order.
std::vector<Channel> Channels(const ListItem* items, int count) {
  std::vector<Channel> out;
  for (int i = 0; i < count && i < kExportMaxItems; ++i) {
    const ListItem& it = items[i];
    if (it.byteCount < 0 || !it.value) continue;
    char name[32];
    const std::size_t n = ANA_ExportSignalName(it, name);
    out.push_back({&it, std::min(it.byteCount, 8), std::string(name, n)});
  }
  return out;
}

// Width 2 turns -1 into 0xFFFF. A single bit keeps its whole value, as any nonzero value is
// written as 1. Width 8 is handled apart because shifting a 64-bit value by 64 is undefined.
std::uint64_t Masked(std::int64_t value, int width) {
  const auto v = static_cast<std::uint64_t>(value);
  if (width == 0) return v;
  return width >= 8 ? v : v & ((1ull << (8 * width)) - 1);
}

// Most significant bit first: value 5 with width 1 gives 00000101.
std::string Binary(std::uint64_t value, int width) {
  std::string s(static_cast<std::size_t>(width) * 8, '0');
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((value >> (s.size() - 1 - i)) & 1) s[i] = '1';
  return s;
}

// Shared by WriteBench and WriteDump; the dump does not read the language.
struct BenchBody {
  TraceObject* o;
  std::int32_t first, last;
  std::vector<Channel> channels;
  ExportBench language;
};

class LineWriter {
 public:
  explicit LineWriter(BufferedFile* f) : file_(f) {}
  // A write shorter than the text counts as a failure, for example on a full disk.
  void Line(const std::string& text) {
    if (FILE_WriteTextLine(file_, text.data(), static_cast<long>(text.size())) != static_cast<long>(text.size()))
      WIN_Error(FILE_LastErrorKey());
  }

 private:
  BufferedFile* file_;
};

// Opens the process or initial block that WriteBench fills with assignments and BenchTail closes,
// so the three have to agree on the language.
void BenchHead(LineWriter& out, const std::vector<Channel>& ch, ExportBench language) {
  if (language == ExportBench::Vhdl) {
    out.Line("library ieee, std;");
    out.Line("use std.textio.all;");
    out.Line("use ieee.std_logic_1164.all;");
    out.Line("");
    out.Line("entity testbench is");
    out.Line("\tport(");
    for (std::size_t i = 0; i < ch.size(); ++i) {
      std::string line = "\t\t" + ch[i].name;
      line += ch[i].width > 0 ? " : out std_logic_vector(" + std::to_string(ch[i].width * 8 - 1) + " downto 0)"
                              : " : out std_logic";
      // VHDL separates ports with semicolons and allows none after the last one.
      if (i + 1 < ch.size()) line += ";";
      out.Line(line);
    }
    out.Line("\t    );");
    out.Line("end testbench;");
    out.Line("");
    out.Line("architecture test of testbench is");
    out.Line("begin");
    out.Line("");
    out.Line("\tprocess");
    out.Line("\tbegin");
    return;
  }
  out.Line("`timescale 1 ns / 1 ns");
  out.Line("");
  out.Line("module testbench (");
  for (std::size_t i = 0; i < ch.size(); ++i) out.Line("\t" + ch[i].name + (i + 1 < ch.size() ? "," : ""));
  out.Line("\t);");
  out.Line("");
  // The names are declared twice because a Verilog output assigned inside an initial block also
  // has to be a reg.
  for (const char* word : {"output", "reg"}) {
    for (const Channel& c : ch)
      out.Line(std::string(word) + "\t" +
               (c.width > 0 ? "[" + std::to_string(c.width * 8 - 1) + ":0] " : std::string()) + c.name + ";");
    out.Line("");
  }
  out.Line("initial");
  out.Line("\tbegin : process_1");
  out.Line("");
}

void BenchTail(LineWriter& out, ExportBench language) {
  if (language == ExportBench::Vhdl) {
    // Without this final wait a VHDL process would start again from its beginning; a Verilog
    // initial block runs once by itself.
    out.Line("\t    wait;");
    out.Line("\tend process;");
    out.Line("");
    out.Line("end test;");
    return;
  }
  out.Line("");
  out.Line("\tend");
  out.Line("endmodule");
}

// Writes value changes, not records. A record in which no channel changed gives no output, and the
// next delay spans it: changes at 100 and 350 ns with an unchanged record at 200 ns give one delay
// of 250 ns.
bool WriteBench(void* context, BufferedFile* file) {
  auto* b = static_cast<BenchBody*>(context);
  file->mode |= kFileText;
  LineWriter out(file);
  const std::vector<Channel>& ch = b->channels;
  const bool vhdl = b->language == ExportBench::Vhdl;
  BenchHead(out, ch, b->language);
  std::vector<std::uint64_t> remembered(ch.size(), kUnwritten);
  bool havePrevious = false;
  std::int64_t previous = 0;
  const std::int64_t count = b->last >= b->first ? static_cast<std::int64_t>(b->last) - b->first + 1 : 0;
  TraceRecord r;
  for (std::int64_t n = b->first; n <= b->last; ++n) {
    b->o->readFn(b->o, static_cast<std::int32_t>(n), &r, kTraceReadAll | kTraceReadSequential);
    bool changed = false;
    for (std::size_t i = 0; i < ch.size(); ++i) {
      const Channel& c = ch[i];
      const std::uint64_t value = Masked(c.item->value(r, *c.item, b->o), c.width);
      if (value == remembered[i]) continue;
      // The delay goes out once per record, ahead of its first assignment, so that all changes of
      // the record happen at the same simulated time.
      if (!changed) {
        changed = true;
        // 1280 time units are 100 ns. The product is formed unsigned, where overflow is defined,
        // and divided signed, so records before the zero point get negative times.
        const std::int64_t ns =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(r.timestamp - ZeroTime()) * 100u) / 1280;
        // The first change has nothing to be measured from and starts the bench without a delay.
        if (havePrevious) {
          const std::string delay = std::to_string(static_cast<std::uint32_t>(ns - previous));
          out.Line(vhdl ? "\t\twait for " + delay + " ns;" : "\t#( " + delay + " );");
          out.Line("");
        }
        havePrevious = true;
        previous = ns;
      }
      std::string line;
      if (vhdl) {
        line = "\t\t" + c.name + " <= " +
               (c.width > 0 ? "\"" + Binary(value, c.width) + "\";" : std::string(value ? "'1';" : "'0';"));
      } else {
        line = "\t" + c.name + " <= " +
               (c.width > 0 ? std::to_string(c.width * 8) + "'b " + Binary(value, c.width) + ";"
                            : std::string(value ? "1'b 1;" : "1'b 0;"));
      }
      out.Line(line);
      remembered[i] = value;
    }
    Progress(n - b->first + 1, count, "Exporting Analyzer Data...");
    if (WIN_CheckBreak()) return false;
  }
  BenchTail(out, b->language);
  return true;
}

// Writes a text head with one line of offset, width and name per channel and an empty line, then
// binary rows of fixed size. Channels of width 4, 0 and 2 get offsets 8, 12 and 13, and a row has
// 15 bytes.
bool WriteDump(void* context, BufferedFile* file) {
  auto* b = static_cast<BenchBody*>(context);
  const std::vector<Channel>& ch = b->channels;
  std::string head;
  std::size_t offset = 8;
  for (const Channel& c : ch) {
    head += std::to_string(offset) + " " + std::to_string(c.width) + " " + c.name + "\n";
    offset += static_cast<std::size_t>(std::max(c.width, 1));
  }
  head += "\n";
  if (FILE_Write(file, head.data(), static_cast<long>(head.size())) != static_cast<long>(head.size()))
    WIN_Error(FILE_LastErrorKey());
  // The offset now equals the row size: 8 bytes of time plus the channels, a single bit taking a
  // whole byte. The buffer is reused, which is fine as each row overwrites it completely.
  std::vector<std::uint8_t> row(offset);
  const std::int64_t count = b->last >= b->first ? static_cast<std::int64_t>(b->last) - b->first + 1 : 0;
  TraceRecord r;
  for (std::int64_t n = b->first; n <= b->last; ++n) {
    b->o->readFn(b->o, static_cast<std::int32_t>(n), &r, kTraceReadAll | kTraceReadSequential);
    // The time is stored in trace units relative to the zero point, not converted as in
    // ANA_ExportTime.
    StoreU64LE(row.data(), static_cast<std::uint64_t>(r.timestamp - ZeroTime()));
    std::size_t at = 8;
    for (const Channel& c : ch) {
      const auto value = static_cast<std::uint64_t>(c.item->value(r, *c.item, b->o));
      const int bytes = std::max(c.width, 1);
      // Lowest byte first. Only the bytes of the channel's width are taken, so the value needs no
      // mask.
      for (int k = 0; k < bytes; ++k) row[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
      at += static_cast<std::size_t>(bytes);
    }
    if (FILE_Write(file, row.data(), static_cast<long>(row.size())) != static_cast<long>(row.size()))
      WIN_Error(FILE_LastErrorKey());
    Progress(n - b->first + 1, count, "Exporting Analyzer Data...");
    if (WIN_CheckBreak()) return false;
  }
  return true;
}

}  // namespace

// ---- Records -----------------------------------------------------------------------------------------

std::uint64_t ANA_ExportTime(std::int64_t timestamp, std::int64_t zeroTime) {
  const std::uint64_t d = static_cast<std::uint64_t>(timestamp) - static_cast<std::uint64_t>(zeroTime);
  return (d / 64) * 5;
}

// Both layouts are little-endian and end with the 8-byte time, at offset 12 in a raw record and at
// offset 24 in a full one. The buffer has to hold the returned number of bytes.
std::size_t ANA_PackExportRecord(const TraceRecord& r, std::uint8_t* out, bool raw) {
  if (raw) {
    StoreU32LE(out, r.formatWord64);
    StoreU32LE(out + 4, r.formatWord68);
    StoreU32LE(out + 8, r.formatWord72);
    StoreU64LE(out + 12, ANA_ExportTime(r.timestamp, ZeroTime()));
    return kExportRawRecordSize;
  }
  StoreU32LE(out, r.flags);
  out[4] = static_cast<std::uint8_t>(r.laneMask);
  out[5] = 0;
  out[6] = r.width;
  out[7] = 0;
  StoreU32LE(out + 8, r.logicalAddress.offset);
  StoreU32LE(out + 12, r.flowAddress[0]);
  std::memcpy(out + 16, r.data, 8);
  StoreU64LE(out + 24, ANA_ExportTime(r.timestamp, ZeroTime()));
  return kExportRecordSize;
}

// Uses the field offsets of the full record of ANA_PackExportRecord, so a change of one layout has
// to be made in the other as well.
void ANA_ExportInstructionRecord(const TraceFlowEntry& e, std::uint8_t* out) {
  const unsigned length = std::min<unsigned>(e.length, 8);
  StoreU32LE(out, e.flags);
  // One lane bit per instruction byte: length 4 gives 0x0F. The cap at 8 keeps the mask in its
  // byte and the copy below inside the data field.
  out[4] = static_cast<std::uint8_t>((1u << length) - 1);
  out[5] = 0;
  out[6] = static_cast<std::uint8_t>(length);
  out[7] = 0;
  StoreU32LE(out + 8, e.address);
  StoreU32LE(out + 12, 0);
  // Cleared first so that the bytes behind a short instruction are 0 and not left over from the
  // previous record in the caller's buffer.
  std::memset(out + 16, 0, 8);
  std::memcpy(out + 16, e.bytes, length);
  const std::uint64_t d = static_cast<std::uint64_t>(e.time) - static_cast<std::uint64_t>(ZeroTime());
  // The same unit as ANA_ExportTime in finer steps: 1280 gives 1600 / 16 = 100, while 127 gives
  // 158 / 16 = 9.
  StoreU64LE(out + 24, (d + d / 4) / 16);
}

// Trims blanks on both sides, stops at a NUL or 0x01, turns dots into underscores and raises
// letters to upper case: " d.addr " becomes D_ADDR. The buffer needs one byte more than the item's
// name field for the final NUL; the result is the length without it.
std::size_t ANA_ExportSignalName(const ListItem& item, char* out) {
  const std::size_t limit = sizeof item.name;
  std::size_t i = 0;
  while (i < limit && item.name[i] == ' ') ++i;
  std::size_t end = i;
  while (end < limit && item.name[end] != '\0' && item.name[end] != '\x01') ++end;
  while (end > i && item.name[end - 1] == ' ') --end;
  std::size_t n = 0;
  for (; i < end; ++i) {
    const char c = item.name[i];
    out[n++] = c == '.' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  out[n] = '\0';
  return n;
}

// The texts are padded with blanks to 30 characters before the 0x1a, which gives them one common
// length. DataHead copies a fixed kTraceMagicSize bytes, so a shorter text would be read past its
// end.
const char* ANA_ExportMagicOf(TraceKind kind) {
  switch (kind) {
    case TraceKind::Integrator: return "korvane integrator export data\x1a";
    case TraceKind::Onchip: return "korvane onchip export data    \x1a";
    case TraceKind::Jaxtel: return "korvane jaxtel export data    \x1a";
    case TraceKind::Wexlantor: return "korvane wexlantor export data \x1a";
    default: return "korvane analyzer export data  \x1a";
  }
}

// ---- Outputs -----------------------------------------------------------------------------------------

int ANA_ExportData(TraceObject* o, const char* path, std::int32_t first, std::int32_t last, bool raw, bool zip) {
  // Brings any reversed range to one form of empty: 10 to 3 becomes 10 to 9, for which the count
  // is 0 and the loop does not run. The file then consists of its head.
  if (last < first) last = first - 1;
  DataBody body{o, first, last, raw, zip};
  return ANA_WriteTraceOutput(path, &WriteData, &body);
}

// The channels point into items, which therefore has to stay unchanged until this returns.
int ANA_ExportBench(TraceObject* o, const char* path, std::int32_t first, std::int32_t last, const ListItem* items,
                    int count, ExportBench language) {
  if (last < first) last = first - 1;
  BenchBody body{o, first, last, Channels(items, count), language};
  return ANA_WriteTraceOutput(path, &WriteBench, &body);
}

int ANA_ExportChannelDump(TraceObject* o, const char* path, std::int32_t first, std::int32_t last,
                          const ListItem* items, int count) {
  if (last < first) last = first - 1;
  // The language merely fills the field here.
  BenchBody body{o, first, last, Channels(items, count), ExportBench::Vhdl};
  return ANA_WriteTraceOutput(path, &WriteDump, &body);
}

// ---- EXPORT ------------------------------------------------------------------------------------------

CommandEntry ANA_ExportOptions[] = {
    {kCmdOption, "FILE", nullptr, "  FILE   ", 0, &OptSelect, "emu:t.file"},
    {kCmdOption, "HT", nullptr, "   HT    ", 1, &OptSelect, "emu:t.ht"},
    {kCmdOption, "FT", "FLOWTRACE", "FlowTrace", 2, &OptSelect, "emu:t.flowtrace"},
    {kCmdOption, "BT", "BUSTRACE", "BusTrace ", 3, &OptSelect, "emu:t.bustrace"},
    {kCmdOption, "RAW", nullptr, "   RAW   ", 0, &OptRaw, "emu:a.export"},
    {kCmdOption, "VHDL", nullptr, "  VHDL   ", 0, &OptVhdl, "emu:a.export"},
    {kCmdOption, "VERILOG", nullptr, " VERILOG ", 0, &OptVerilog, "emu:a.export"},
    {kCmdOption, "ZIP", nullptr, "   ZIP   ", 0, &OptZip, "emu:a.export"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int ANA_CmdExport(std::uintptr_t) {
  // Cleared before CBF_Options, whose handlers can only set the switches.
  g_switches = ExportSwitches{};
  char path[kPathBuffer] = {};
  const int named = CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  std::vector<ListItem> items(kExportMaxItems + 2);
  int count = ANA_ParseListItems(kItemArgsRangeRecord, kUseValue, items.data(), kExportMaxItems);
  std::int32_t first = ANA_ItemParseOutputs().rangeFirst;
  std::int32_t last = ANA_ItemParseOutputs().rangeLast;
  ANA_UpdateCommandFlags(ANA_ExportOptions, 1);
  CBF_DisableKeyword(ANA_ExportOptions, "BT", 0);
  CBF_Options(ANA_ExportOptions);
  CBF_EndOfArgs();
  // The count selects the output further down, where 0 means the data file, so a test bench
  // requested without items takes the default count first.
  if (count == 0 && (g_switches.vhdl || g_switches.verilog)) count = ANA_DefaultItemCount();
  TraceObject* o = TRACE_Current();
  if (!o) WIN_Error("#ana_notload");
  ANA_CheckLoaded(o);
  // Checked after the options were parsed, so g_switches already holds them when the dialog opens.
  if (!named || !path[0]) {
    TRACE_OpenSaveDialog(1);
    return 1;
  }
  // Missing limits are filled in before clipping, so that the defaults are held to the trace as
  // well.
  ANA_DefaultRange(o, &first, &last);
  ANA_ClipRange(o, &first, &last);
  // No items give the data file, the one output that uses ZIP. With items, RAW gives the channel
  // dump and takes precedence over the languages; otherwise a test bench is written, in VHDL
  // unless VERILOG was given.
  if (count == 0) return ANA_ExportData(o, path, first, last, g_switches.raw, g_switches.zip);
  if (g_switches.raw) return ANA_ExportChannelDump(o, path, first, last, items.data(), count);
  return ANA_ExportBench(o, path, first, last, items.data(), count,
                         g_switches.verilog ? ExportBench::Verilog : ExportBench::Vhdl);
}
