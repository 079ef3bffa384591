// The memory-image formats: "Binary" (the raw bytes of a range, also packed
// as gzip), "PureHex" (the same bytes as hexadecimal digit pairs) and "DAB"
// (address and length records).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "symbols/load.h"

namespace {

// Loads and saves memory images in three encodings, one block per call of a step function. The
// descriptors at the end of the file tie each format to its reset, option parsers and steps; a
// step returns 1 to be called again and 0 when it is done. Progress between calls lives in g_bin,
// and so do the option values, so Reset() has to run before the options are parsed. Loaded bytes
// pass through range clipping to LOAD_WriteBlock, while saved bytes come from the job's readBlock
// and end in WriteRaw().
constexpr std::size_t kZipBuffer = 81920;
// Gaps are filled in pieces of this size, so one small zero buffer serves a gap of whatever
// length.
constexpr std::uint32_t kGapPiece = 4096;
constexpr int kSaveSpace = 7;

// Both ends are inclusive: 0x100 to 0x1FF is 0x100 bytes, which is why DabSave() adds 1 to the
// difference.
struct Range {
  AddressValue start;
  AddressValue end;
};

struct BinaryState {
  // Address of the next input byte before clipping. Binary and PureHex count it up from 0; DAB
  // sets it from each record header.
  std::uint32_t loadCursor = 0;
  std::uint32_t skip = 0;
  // In the load steps 0 marks the first call, which sizes the block. DAB loading then alternates
  // between 1 (a record header is due) and 2 (record data follows). DAB saving uses 0 until the
  // record count is written, 1 while a record header is due and 2 for data.
  int state = 0;
  // Reset() takes the order from the target, which DabSave() then writes; DabLoad() replaces it
  // with the order found in the file.
  bool littleEndian = true;
  std::uint32_t dabCount = 0;
  // Bytes of the current DAB record still to be read. 64 bits hold the full range of the 32-bit
  // length field without a sign problem.
  std::int64_t dabLeft = 0;
  bool compress = false;
  bool zipStarted = false;
  std::vector<std::uint8_t> zipBuffer;
  std::vector<Range> ranges;  // DAB save
  std::size_t rangeIndex = 0;
  std::vector<std::uint8_t> block;
};
BinaryState g_bin;
void BinaryStateReset() { g_bin = BinaryState{}; }
KvnResetRegistration g_binReset(BinaryStateReset);

LoadJob& Job() { return LOAD_CurrentJob(); }

void Reset() {
  g_bin = BinaryState{};
  g_bin.littleEndian = EMU_IsLittleEndian() != 0;
  Job().cursor = 0;
}

int SetSkip(std::uintptr_t) {
  // An empty argument leaves the skip at 0, its value after Reset().
  if (CBF_StdValueArg() != static_cast<int>(kParEmpty)) {
    g_bin.skip = static_cast<std::uint32_t>(CBF_ArgResult().value);
    LOAD_WriteState().asyncWrites = false;
  }
  return 1;
}
// Serves both UNZIP on load and ZIP on save. The two cannot mix because Reset() clears the flag
// for each direction.
int SetCompress(std::uintptr_t) {
  g_bin.compress = true;
  return 1;
}

// ParseLoad() changes rows 2 and 3 by index, so a row added or moved here must be followed there.
// The zero row ends the table.
CommandEntry g_loadOptions[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdOption, "OFFSET", "SKIP", "  SKIP   ", 0, &SetSkip, nullptr},
    {kCmdOption, "UNZIP", nullptr, "  UNZIP  ", 0, &SetCompress, nullptr},
    {kCmdNested, nullptr, nullptr, "  other  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_saveOptions[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdOption, "ZIP", nullptr, "   ZIP   ", 0, &SetCompress, nullptr},
    {kCmdNested, nullptr, nullptr, "  other  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The "other" row of a table leads to the table, or is disabled without one.
void SetOther(CommandEntry& row, CommandEntry* table) {
  row.value = CBF_TableValue(table);
  row.flags = table ? kCmdNested : (kCmdNested | kCmdDisabled);
}

void ParseLoad(bool unzip) {
  Job().parseAddressArgs(7);
  LoadSettings& s = LOAD_Settings();
  // A range start other than 0 doubles as the load offset, so that cursor 0 falls on the start of
  // the range.
  if (s.rangeStart.offset != 0) s.offset = s.rangeStart;
  // PureHex shares this table but has no unpacking step, so its UNZIP row is disabled.
  g_loadOptions[2].flags = unzip ? kCmdOption : (kCmdOption | kCmdDisabled);
  SetOther(g_loadOptions[3], Job().loadOptions);
  CBF_Options(g_loadOptions);
}
void ParseBinaryLoad() { ParseLoad(true); }
void ParsePureHexLoad() { ParseLoad(false); }
void ParseBinarySave() {
  Job().parseAddressArgs(7);
  SetOther(g_saveOptions[2], Job().loadOptions);
  CBF_Options(g_saveOptions);
}
void ParseAddressOnly() { Job().parseAddressArgs(7); }

// The range list of DAB save: its first range becomes the current one.
void ParseDabSave() {
  const int kind = CBF_GetAddressArgument(0x100200u | kAdrEmpty);
  g_bin.ranges.clear();
  if (kind == static_cast<int>(kParAddressRange)) {
    const int n = PAR_Result().Count();
    // Addresses come in pairs, start then end: four results give ranges (0,1) and (2,3), and an
    // unpaired last one is ignored.
    for (int k = 0; k + 1 < n; k += 2) {
      Range r{EMU_ResultAddress(k), EMU_ResultAddress(k + 1)};
      EMU_ResolveProgramAccess(&r.start);
      EMU_ResolveProgramAccess(&r.end);
      if (r.end.offset < r.start.offset) CBF_ErrValueTooSmall();
      g_bin.ranges.push_back(r);
    }
  }
  g_bin.rangeIndex = 0;
  // The save step reads the range from the settings, not from the list, so the first entry is
  // copied there. DabSave() does the same for the later ones.
  if (!g_bin.ranges.empty()) {
    LoadSettings& s = LOAD_Settings();
    s.rangeStart = g_bin.ranges[0].start;
    s.rangeEnd = g_bin.ranges[0].end;
    Job().cursor = s.rangeStart.offset;
  }
}

int PrepareOne() { return 1; }

// ---- Loading --------------------------------------------------------------------------------------

// Clips and writes a block at the load cursor; 0 once a block lies wholly
// beyond the range end.
int WriteAtCursor(const std::uint8_t* data, std::uint32_t length) {
  std::uint32_t address = g_bin.loadCursor;
  std::uint32_t n = length;
  const std::uint8_t* p = data;
  const int kept = LOAD_ClipToRange(&address, &n, &p);
  // The cursor moves by the full length even when clipping shortens or drops the block; otherwise
  // the following blocks would land too low.
  g_bin.loadCursor += length;
  if (kept) {
    if (LOAD_WriteBlock(AddressValue{address, LOAD_Settings().offset.access}, n, p) < 0) LOAD_Throw();
    return 1;
  }
  if (!LOAD_RangeGiven()) return 1;
  // A block before the range start is passed over; one past its end ends the load.
  const std::uint32_t first = g_bin.loadCursor - length + LOAD_Settings().offset.offset;
  return first < LOAD_Settings().rangeStart.offset ? 1 : 0;
}

// Replaces the job's file with an unpacked temporary copy, so the load step reads packed and plain
// images alike. The job then holds the temporary file; the packed one is closed here.
void Unpack() {
  BufferedFile* temp = FILE_CreateTempFile(nullptr, kFileRead | kFileWrite | kFileCreate | kFileStartEmpty |
                                                        kFileTemporary | kFileDeferredClose);
  if (!temp) {
    WIN_ShowError(FILE_LastErrorKey());
    LOAD_Throw();
  }
  // If unpacking fails, the job keeps its own file and just the temporary one is closed before the
  // error is raised.
  if (FILE_SetPosition(Job().file, 0) < 0 || ZIP_GunzipFile(Job().file, temp) != 0) {
    FILE_Close(temp);
    LOAD_Error("#load_invmagic");
  }
  FILE_Close(Job().file);
  Job().file = temp;
  if (FILE_SetPosition(temp, 0) < 0) LOAD_IOError();
}

int BinaryLoad() {
  LoadJob& job = Job();
  if (g_bin.state == 0) {
    g_bin.state = 1;
    if (g_bin.compress) Unpack();
    // This runs after Unpack(), so the skip counts unpacked bytes. The cursor stays 0: with SKIP
    // 0x100 the byte at file offset 0x100 is the first one loaded. The file position is a signed
    // 32-bit value, hence the limit.
    if (g_bin.skip && FILE_SetPosition(job.file, static_cast<std::int32_t>(std::min<std::uint32_t>(g_bin.skip, 0x7FFFFFFF))) < 0)
      LOAD_IOError();
    LOAD_SetProgressTotal(FILE_GetLength64(job.file) - static_cast<std::uint64_t>(FILE_Tell64(job.file)));
    g_bin.block.resize(job.blockSize);
  }
  const long n = FILE_Read(job.file, g_bin.block.data(), static_cast<long>(job.blockSize));
  if (n < 0) LOAD_IOError();
  if (n == 0) return 0;
  return WriteAtCursor(g_bin.block.data(), static_cast<std::uint32_t>(n));
}

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The next byte of the job's file: -1 at the end, a read error raises.
int NextByte(BufferedFile* f) {
  // The buffer is refilled when it is used up; a refill that brings no bytes counts as the end of
  // the file.
  if (f->cursor == f->end) {
    const int r = FILE_FillBuffer(f, kFileRead);
    if (r < 0) LOAD_IOError();
    if (r == 0 || f->cursor == f->end) return -1;
  }
  return *f->cursor++;
}

int PureHexLoad() {
  LoadJob& job = Job();
  if (g_bin.state == 0) {
    g_bin.state = 1;
    // Two digits make one byte. Line breaks and spaces are counted too, so the total is an upper
    // estimate.
    LOAD_SetProgressTotal((FILE_GetLength64(job.file) - static_cast<std::uint64_t>(FILE_Tell64(job.file))) / 2);
    g_bin.block.resize(job.blockSize);
  }
  std::uint32_t n = 0;
  int high = -1;
  bool atEnd = false;
  // The loop ends on a full block just after a low digit, so no half byte has to be carried into
  // the next call. A single digit left at the end of the file is dropped.
  while (n < job.blockSize) {
    const int c = NextByte(job.file);
    if (c < 0) {
      atEnd = true;
      break;
    }
    if (c == '\r' || c == '\n' || c == ' ') continue;
    const int v = HexValue(c);
    if (v < 0) LOAD_ErrorWrongChar(c);
    if (high < 0) {
      high = v;
    } else {
      g_bin.block[n++] = static_cast<std::uint8_t>(high << 4 | v);
      high = -1;
    }
  }
  std::uint32_t from = 0;
  // The skip counts decoded bytes and may span blocks: with a skip of 5000 and blocks of 4096, the
  // first call drops 4096 bytes and the second 904.
  if (g_bin.skip) {
    from = std::min(g_bin.skip, n);
    g_bin.skip -= from;
  }
  if (from < n) WriteAtCursor(g_bin.block.data() + from, n - from);
  return atEnd ? 0 : 1;
}

std::uint32_t Word(const std::uint8_t* p, bool little) {
  // The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would
  // not fit an int. Bytes 12 34 56 78 (hex) give 0x78563412 in little and 0x12345678 in big order.
  return little ? static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24
                : static_cast<std::uint32_t>(p[3] | p[2] << 8 | p[1] << 16) | static_cast<std::uint32_t>(p[0]) << 24;
}
void PutWord(std::uint8_t* p, std::uint32_t v, bool little) {
  // Step i stores bits 8*i and up, at p[i] for little and p[3 - i] for big order, which is the
  // reverse of Word().
  for (int i = 0; i < 4; ++i) p[little ? i : 3 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int DabLoad() {
  LoadJob& job = Job();
  if (g_bin.state == 0) {
    g_bin.state = 1;
    std::uint8_t head[4] = {};
    const long n = FILE_Read(job.file, head, 4);
    if (n < 0) LOAD_IOError();
    if (n < 4) LOAD_ErrorWrongChar(0);
    // The byte order follows from the record count, which has to be below 65536: 02 00 00 00 is
    // little-endian 2, 00 00 00 02 is big-endian 2. Bytes in both halves are an error, and a count
    // of 0 reads as big-endian.
    if (head[0] != 0 || head[1] != 0) {
      if (head[2] != 0 || head[3] != 0) LOAD_ErrorWrongChar(0);
      g_bin.littleEndian = true;
    } else {
      g_bin.littleEndian = false;
    }
    g_bin.dabCount = Word(head, g_bin.littleEndian);
    LOAD_SetProgressTotal(FILE_GetLength64(job.file) - static_cast<std::uint64_t>(FILE_Tell64(job.file)));
    g_bin.block.resize(job.blockSize);
  }
  if (g_bin.state == 1) {
    if (g_bin.dabCount == 0) return 0;
    --g_bin.dabCount;
    std::uint8_t head[8] = {};
    const long n = FILE_Read(job.file, head, 8);
    if (n < 0) LOAD_IOError();
    if (n < 8) LOAD_ErrorWrongChar(0);
    g_bin.loadCursor = Word(head, g_bin.littleEndian);
    g_bin.dabLeft = Word(head + 4, g_bin.littleEndian);
    g_bin.state = 2;
  }
  // The record is finished, or had length 0; the next call reads another header.
  if (g_bin.dabLeft <= 0) {
    g_bin.state = 1;
    return 1;
  }
  const long want = static_cast<long>(std::min<std::int64_t>(g_bin.dabLeft, job.blockSize));
  const long n = FILE_Read(job.file, g_bin.block.data(), want);
  if (n < 0) LOAD_IOError();
  if (n == 0) LOAD_ErrorWrongChar(0);
  std::uint32_t address = g_bin.loadCursor;
  std::uint32_t length = static_cast<std::uint32_t>(n);
  const std::uint8_t* p = g_bin.block.data();
  // WriteAtCursor() is not used because a record beyond the range must not end the load: a later
  // record may lie inside it.
  if (LOAD_ClipToRange(&address, &length, &p) &&
      LOAD_WriteBlock(AddressValue{address, LOAD_Settings().offset.access}, length, p) < 0)
    LOAD_Throw();
  g_bin.loadCursor += static_cast<std::uint32_t>(n);
  g_bin.dabLeft -= n;
  return 1;
}

// ---- Saving -----------------------------------------------------------------------------------------

void WriteRaw(const std::uint8_t* data, std::size_t n) {
  if (n && FILE_Write(Job().file, data, static_cast<long>(n)) < 0) LOAD_IOError();
}

// One write step of the Binary writer: packed when /ZIP was given.
void WriteStep(const std::uint8_t* data, std::uint32_t n) {
  if (!g_bin.compress) {
    WriteRaw(data, n);
    return;
  }
  // The gzip header is written with the first data, so a save that finds no data leaves the file
  // without one.
  if (!g_bin.zipStarted) {
    g_bin.zipBuffer.resize(kZipBuffer);
    const long h = ZIP_DeflateBegin(g_bin.zipBuffer, 6);
    if (h <= 0) WIN_ErrMemory();
    g_bin.zipStarted = true;
    WriteRaw(g_bin.zipBuffer.data(), static_cast<std::size_t>(h));
  }
  const long out = ZIP_DeflateChunk(data, g_bin.zipBuffer, n);
  if (out < 0) WIN_ErrMemory();
  WriteRaw(g_bin.zipBuffer.data(), static_cast<std::size_t>(out));
}

void WriteHexLines(const std::uint8_t* data, std::uint32_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char line[64 * 2 + 2];
  for (std::uint32_t done = 0; done < n;) {
    // A line holds up to 64 bytes, 128 digits plus CR and LF. Each call starts a new line, so a
    // block or gap piece of 100 bytes gives lines of 64 and 36.
    const std::uint32_t k = std::min<std::uint32_t>(64, n - done);
    for (std::uint32_t i = 0; i < k; ++i) {
      line[2 * i] = kDigits[data[done + i] >> 4];
      line[2 * i + 1] = kDigits[data[done + i] & 15];
    }
    line[2 * k] = '\r';
    line[2 * k + 1] = '\n';
    WriteRaw(reinterpret_cast<const std::uint8_t*>(line), 2 * k + 2);
    done += k;
  }
}

// Reads one block of memory and passes it to the given writer, filling unreadable or skipped
// addresses so that file positions keep matching addresses.
template <typename Write>
int SaveBlock(Write write) {
  LoadJob& job = Job();
  g_bin.block.resize(job.blockSize);
  AddressValue at;
  std::uint32_t n = job.blockSize;
  const int r = job.readBlock(kSaveSpace, &at, g_bin.block.data(), &n);
  if (r < 0) LOAD_Throw();
  if (r == 0) return 0;
  if (n == 0) return 1;
  static const std::vector<std::uint8_t> zeros(kGapPiece, 0);
  // With the cursor at 0x1000 and the next data at 0x2800, zeros go out as 4096 and then 2048
  // bytes. They pass through the writer, so they are packed or turned into digits like data.
  while (at.offset > job.cursor) {
    const std::uint32_t gap = std::min(kGapPiece, at.offset - job.cursor);
    write(zeros.data(), gap);
    job.cursor += gap;
  }
  write(g_bin.block.data(), n);
  job.cursor = at.offset + n;
  return 1;
}

int BinarySave() {
  const int r = SaveBlock(&WriteStep);
  // Once no data is left, the packer's remaining output and the end of the stream are written;
  // zipStarted tells whether a stream was opened at all.
  if (r == 0 && g_bin.compress && g_bin.zipStarted) {
    const long out = ZIP_DeflateEnd(g_bin.zipBuffer);
    g_bin.zipStarted = false;
    if (out < 0) WIN_ErrMemory();
    WriteRaw(g_bin.zipBuffer.data(), static_cast<std::size_t>(out));
  }
  return r;
}

int PureHexSave() { return SaveBlock(&WriteHexLines); }

int DabSave() {
  LoadJob& job = Job();
  LoadSettings& s = LOAD_Settings();
  if (g_bin.state == 0) {
    std::uint64_t total = 0;
    for (const Range& r : g_bin.ranges) total += r.end.offset - r.start.offset;
    LOAD_SetProgressTotal(total);
  }
  const std::uint64_t rangeLength = static_cast<std::uint64_t>(s.rangeEnd.offset) - s.rangeStart.offset + 1;
  g_bin.block.resize(job.blockSize);
  AddressValue at;
  std::uint32_t n = job.blockSize;
  const int r = job.readBlock(kSaveSpace, &at, g_bin.block.data(), &n);
  if (r < 0) LOAD_Throw();
  if (r == 0) {
    // The current range is exhausted. State 1 makes the next data block start with a header for
    // the new range, and the reader is restarted on it.
    ++g_bin.rangeIndex;
    if (g_bin.rangeIndex >= g_bin.ranges.size()) return 0;
    g_bin.state = 1;
    s.rangeStart = g_bin.ranges[g_bin.rangeIndex].start;
    s.rangeEnd = g_bin.ranges[g_bin.rangeIndex].end;
    LOAD_RestartSaveRange();
    return 1;
  }
  if (n == 0) return 1;
  std::uint8_t head[8];
  if (g_bin.state == 0) {
    g_bin.state = 1;
    PutWord(head, static_cast<std::uint32_t>(g_bin.ranges.size()), g_bin.littleEndian);
    WriteRaw(head, 4);
  }
  // In state 0 the count was just written and control falls through to here, so the count, the
  // first record header and the data go out in one call.
  if (g_bin.state == 1) {
    g_bin.state = 2;
    PutWord(head, at.offset, g_bin.littleEndian);
    PutWord(head + 4, static_cast<std::uint32_t>(rangeLength), g_bin.littleEndian);
    WriteRaw(head, 8);
  }
  WriteRaw(g_bin.block.data(), n);
  job.cursor = at.offset + n;
  return 1;
}

}  // namespace

// The first five entries serve loading, the last five saving. Reset() stands in both halves
// because g_bin is shared by the two directions.
const LoadFormatDescriptor LOAD_BinaryFormat{&Reset,         &ParseBinaryLoad,     &PrepareOne, &BinaryLoad,
                                             &LOAD_DoneHook, &Reset,               &ParseBinarySave,
                                             &LOAD_DefaultPrepare, &BinarySave, &LOAD_DoneHook, "Binary"};
const LoadFormatDescriptor LOAD_PureHexFormat{&Reset,         &ParsePureHexLoad,    &PrepareOne, &PureHexLoad,
                                              &LOAD_DoneHook, &Reset,               &ParseAddressOnly,
                                              &LOAD_DefaultPrepare, &PureHexSave, &LOAD_DoneHook, "PureHex"};
const LoadFormatDescriptor LOAD_DabFormat{&Reset,         &ParseAddressOnly,    &PrepareOne, &DabLoad,
                                          &LOAD_DoneHook, &Reset,               &ParseDabSave,
                                          &LOAD_DefaultPrepare, &DabSave, &LOAD_DoneHook, "DAB"};
