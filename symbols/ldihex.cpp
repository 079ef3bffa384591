// The Intel HEX format: records of data (type 0), the end (1), segment
// (2) and linear (4) address bases, loaded through the shared record reader
// and written with extended-address records where the addresses need them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "emu/emucpu.h"
#include "symbols/emusym.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"

namespace {

constexpr std::uint32_t kMaxLoaderBlock = 4098;
constexpr std::uint32_t kRecordData = 32;
constexpr int kSaveSpace = 7;

struct HexState {
  std::uint32_t offset = 0;
  std::uint32_t segmentBase = 0;  // saving: the base of the last extended-address record
  std::uint32_t linearBase = 0;
  bool noCombine = false;
  std::uint32_t unit = 1;
  bool type4 = false;
  bool started = false;
  bool moduleAdded = false;
  std::vector<std::uint8_t> block;
};
HexState g_hex;
void HexReset() { g_hex = HexState{}; }
KvnResetRegistration g_hexReset(HexReset);

LoadJob& Job() { return LOAD_CurrentJob(); }

void Reset() {
  g_hex = HexState{};
  LOAD_WriteState().asyncWrites = false;
}

int SetOffset(std::uintptr_t) {
  if (CBF_StdValueArg() != static_cast<int>(kParEmpty)) g_hex.offset = static_cast<std::uint32_t>(CBF_ArgResult().value);
  return 1;
}
int SetNoCombine(std::uintptr_t) {
  g_hex.noCombine = true;
  return 1;
}
int SetUnit(std::uintptr_t unit) {
  g_hex.unit = static_cast<std::uint32_t>(unit);
  return 1;
}
int SetType4(std::uintptr_t) {
  g_hex.type4 = true;
  return 1;
}

CommandEntry g_options[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdOption, "OFFSET", nullptr, " OFFSET  ", 0, &SetOffset, nullptr},
    {kCmdOption, "NOCOMBINE", nullptr, "NOCOMBINE", 0, &SetNoCombine, nullptr},
    {kCmdOption, "ADDR16", nullptr, " ADDR16  ", 2, &SetUnit, nullptr},
    {kCmdOption, "ADDR24", nullptr, " ADDR24  ", 3, &SetUnit, nullptr},
    {kCmdOption, "ADDR32", nullptr, " ADDR32  ", 4, &SetUnit, nullptr},
    {kCmdOption, "TYPE4", nullptr, "  TYPE4  ", 0, &SetType4, nullptr},
    {kCmdNested, nullptr, nullptr, "  other  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void SetOther(CommandEntry* table) {
  g_options[7].value = CBF_TableValue(table);
  g_options[7].flags = table ? kCmdNested : (kCmdNested | kCmdDisabled);
}

void ParseLoad() {
  LOAD_ParseAddressArgs(7);
  SetOther(Job().loadOptions);
  CBF_Options(g_options);
}

void ParseSave() {
  Job().parseAddressArgs(7);
  SetOther(Job().saveOptions);
  CBF_Options(g_options);
}

// ---- Loading ------------------------------------------------------------------------------------

// The record reader reads straight from the file's buffer window.
int Refill(IntelHexSource& source) {
  BufferedFile* f = static_cast<BufferedFile*>(source.user);
  f->cursor = const_cast<std::uint8_t*>(source.cursor);
  const int r = FILE_FillBuffer(f, kFileRead);
  if (r < 0) {
    source.readError = true;
    return -1;
  }
  source.cursor = f->cursor;
  source.end = f->end;
  return r > 0 && f->cursor != f->end ? 1 : 0;
}

struct PendingBlock {
  std::uint32_t start = 0;
  std::vector<std::uint8_t> bytes;
};

void WritePending(PendingBlock& p) {
  if (p.bytes.empty()) return;
  std::uint32_t address = p.start + g_hex.offset + g_hex.segmentBase + g_hex.linearBase;
  std::uint32_t n = static_cast<std::uint32_t>(p.bytes.size());
  const std::uint8_t* data = p.bytes.data();
  if (LOAD_ClipToRange(&address, &n, &data) &&
      LOAD_WriteBlock(AddressValue{address, LOAD_Settings().offset.access}, n, data) < 0)
    LOAD_Throw();
  p.bytes.clear();
}

int IntelHexLoad() {
  LoadJob& job = Job();
  BufferedFile* f = job.file;
  const std::uint32_t deadline = OS_GetTimeMs() + job.progressInterval;
  const std::uint32_t maxBlock = std::min(job.blockSize, kMaxLoaderBlock);
  if (!g_hex.started) {
    g_hex.started = true;
    if (!g_hex.moduleAdded) {
      SYMLOAD_AddGlobalModule();
      g_hex.moduleAdded = true;
    }
    LOAD_SetSymbolTotal(FILE_GetLength64(f));
  }
  PendingBlock pending;
  pending.bytes.reserve(maxBlock);
  IntelHexSource source;
  source.cursor = f->cursor;
  source.end = f->end;
  source.refill = &Refill;
  source.user = f;
  IntelHexRecord record;
  for (;;) {
    const IntelHexResult r =
        EMU_ReadIntelHexRecord(source, record, true, static_cast<int>(std::min<std::uint32_t>(maxBlock, 255)));
    f->cursor = const_cast<std::uint8_t*>(source.cursor);
    switch (r) {
      case IntelHexResult::Record: break;
      case IntelHexResult::End:
        if (source.last == 0x1A) --f->cursor;  // stays the end for a later call
        WritePending(pending);
        return 0;
      case IntelHexResult::BadChar: LOAD_ErrorWrongChar(source.last);
      case IntelHexResult::TooLong: LOAD_ErrorWrongChar(':');
      case IntelHexResult::Truncated: LOAD_ErrEndOfFile();
      case IntelHexResult::ReadError: LOAD_IOError();
    }
    std::uint32_t address = record.address;
    if (g_hex.unit >= 2) address *= g_hex.unit;
    const std::uint32_t length = static_cast<std::uint32_t>(pending.bytes.size());
    if (record.type != 0 || length + record.count > maxBlock || address != pending.start + length ||
        address < pending.start)
      WritePending(pending);
    if (pending.bytes.empty()) pending.start = address;
    if (record.sum != 0) LOAD_WarnChecksum(record.sum, 0);
    const std::uint32_t value = record.count >= 2 ? static_cast<std::uint32_t>(record.data[0] << 8 | record.data[1]) : 0;
    switch (record.type) {
      case 0: pending.bytes.insert(pending.bytes.end(), record.data, record.data + record.count); break;
      case 2:
        g_hex.segmentBase = value << 4;
        if (g_hex.noCombine) g_hex.linearBase = 0;
        break;
      case 4:
        g_hex.linearBase = value << 16;
        if (g_hex.noCombine) g_hex.segmentBase = 0;
        break;
      default: break;
    }
    if (static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) {
      WritePending(pending);
      LOAD_State().symbolDone = FILE_Tell(f);
      return 1;
    }
  }
}

// ---- Saving --------------------------------------------------------------------------------------

void WriteText(const char* text, std::size_t n) {
  if (FILE_Write(Job().file, text, static_cast<long>(n)) < 0) LOAD_IOError();
}

void WriteRecord(int type, std::uint32_t address, const std::uint8_t* data, std::uint32_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char line[1 + 2 * (4 + kRecordData + 1) + 2];
  std::size_t p = 0;
  unsigned sum = 0;
  const auto put = [&](std::uint8_t b) {
    sum += b;
    line[p++] = kDigits[b >> 4];
    line[p++] = kDigits[b & 15];
  };
  line[p++] = ':';
  put(static_cast<std::uint8_t>(n));
  put(static_cast<std::uint8_t>(address >> 8));
  put(static_cast<std::uint8_t>(address));
  put(static_cast<std::uint8_t>(type));
  for (std::uint32_t i = 0; i < n; ++i) put(data[i]);
  const std::uint8_t check = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  line[p++] = kDigits[check >> 4];
  line[p++] = kDigits[check & 15];
  line[p++] = '\r';
  line[p++] = '\n';
  WriteText(line, p);
}

int IntelHexSave() {
  LoadJob& job = Job();
  if (!g_hex.started) {
    g_hex.started = true;
    // A range that reaches 1 MiB takes linear addresses throughout: a
    // segment record holds only 20 address bits.
    const std::uint32_t first = LOAD_Settings().rangeStart.offset + g_hex.offset;
    const std::uint32_t last = LOAD_Settings().rangeEnd.offset + g_hex.offset;
    if (last >= 0x100000u || last < first) g_hex.type4 = true;
  }
  g_hex.block.resize(job.blockSize);
  AddressValue at;
  std::uint32_t n = job.blockSize;
  const int r = job.readBlock(kSaveSpace, &at, g_hex.block.data(), &n);
  if (r < 0) LOAD_Throw();
  if (r == 0) {
    WriteText(":00000001FF\r\n\x1A", 14);
    return 0;
  }
  if (n == 0) return 1;
  job.cursor = at.offset + n;
  std::uint32_t address = at.offset + g_hex.offset;
  for (std::uint32_t done = 0; done < n;) {
    const std::uint32_t k = std::min(kRecordData, n - done);
    if (address + k - g_hex.segmentBase > 0x10000u) {
      std::uint8_t value[2];
      std::uint32_t v = 0;
      if (g_hex.type4) {
        g_hex.segmentBase = address & 0xFFFF0000u;
        v = address >> 16;
      } else {
        g_hex.segmentBase = address & ~0xFu;
        v = address >> 4;
      }
      value[0] = static_cast<std::uint8_t>(v >> 8);
      value[1] = static_cast<std::uint8_t>(v);
      WriteRecord(g_hex.type4 ? 4 : 2, 0, value, 2);
    }
    WriteRecord(0, address - g_hex.segmentBase, g_hex.block.data() + done, k);
    address += k;
    done += k;
  }
  return 1;
}

}  // namespace

const LoadFormatDescriptor LOAD_IntelHexFormat{&Reset, &ParseLoad, &LOAD_DefaultPrepare, &IntelHexLoad,
                                               &LOAD_DoneHook, &Reset, &ParseSave, &LOAD_DefaultPrepare,
                                               &IntelHexSave, &LOAD_DoneHook, "IntelHex"};
