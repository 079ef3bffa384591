// The instruction statistic file.
#include "trace/stat/istatfile.h"

#include <cstring>
#include <new>

#include "core/cbf.h"
#include "core/filecmd.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/winstatus.h"

namespace {

constexpr std::size_t kWriteBatch = 1u << 18;
constexpr std::uint32_t kFileTooLarge = 1024;  // the file layer's "file too large"
constexpr std::size_t kReadChunk = 1u << 22;
// The longest record SAVE can make: 256 entries of a flag byte and three
// numbers of 10 bytes.
constexpr std::size_t kRecordBuild = kIstatRecordHeadBytes + kIstatPageBytes * (1 + 3 * kIstatNumberMax);

void Store32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Magic {
  char bytes[kIstatFileMagicBytes];
  Magic() {
    std::memset(bytes, ' ', 27);
    std::memcpy(bytes, "korvane istat data", 18);
    bytes[27] = 0x1A;
    std::memset(bytes + 28, 0, 4);
  }
};
const Magic kMagic;

void Head(std::vector<std::uint8_t>& out, bool spaceWords) {
  out.insert(out.end(), kMagic.bytes, kMagic.bytes + kIstatFileMagicBytes);
  std::uint8_t header[16] = {};
  Store32(header, spaceWords ? 1 : 0);
  out.insert(out.end(), header, header + 16);
}

// One LEB128 number at p (before end); false when it runs past end, takes
// more than 10 bytes or does not fit 64 bits.
inline bool GetLeb128(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& value) {
  if (p < end && *p < 0x80) {  // the common case: one byte
    value = *p++;
    return true;
  }
  std::uint64_t v = 0;
  for (unsigned shift = 0; shift < 7 * kIstatNumberMax; shift += 7) {
    if (p == end) return false;
    const std::uint8_t b = *p++;
    // The tenth byte holds bit 63 only.
    if (shift == 63 && (b & 0x7E)) return false;
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      value = v;
      return true;
    }
  }
  return false;
}

// Fills a page from the entries of a record; false when they do not end
// exactly at end.
bool FillPage(IstatPage& page, bool fresh, const std::uint8_t* p, const std::uint8_t* end) {
  for (std::uint32_t low = 0; low < kIstatPageBytes; ++low) {
    if (p == end) return false;
    const std::uint8_t f = *p++;
    page.flags[low] = f;
    IstatCounts c{0, 0, 0};
    if (f != 0) {
      if (!GetLeb128(p, end, c.execCount) || !GetLeb128(p, end, c.notExecCount) || !GetLeb128(p, end, c.timeSum))
        return false;
    }
    if ((low & 3) == 0) {
      page.word[low >> 2] = c;
    } else if (!c.Zero() || (!fresh && page.other)) {
      page.Counts(low) = c;
    }
  }
  return p == end;
}

struct SaveContext {
  const IstatTable* table;
  bool interrupted = false;
};

void Flush(BufferedFile* file, std::vector<std::uint8_t>& buffer) {
  if (!buffer.empty() &&
      FILE_Write(file, buffer.data(), static_cast<long>(buffer.size())) != static_cast<long>(buffer.size()))
    WIN_Error(FILE_LastErrorKey());
  buffer.clear();
}

bool WriteBody(void* context, BufferedFile* file) {
  auto& c = *static_cast<SaveContext*>(context);
  std::vector<std::uint8_t> buffer;
  buffer.reserve(kWriteBatch + kRecordBuild);
  const bool spaceWords = c.table->MultiSpace();
  Head(buffer, spaceWords);
  const bool complete = c.table->ForEachPage([&](std::uint32_t space, std::uint32_t address, const IstatPage& page) {
    if (ISTAT_AppendRecord(buffer, spaceWords, space, address, page) > kIstatRecordMax) {
      // Counts of 2^63 and more: LOAD would refuse the record.
      FILE_ReportError(kFileTooLarge, kFileErrorMask, "");
      WIN_Error(FILE_LastErrorKey());
    }
    if (buffer.size() >= kWriteBatch) {
      Flush(file, buffer);
      // A user break is polled once per batch of records (the break check
      // reads the clock).
      if (WIN_CheckBreak()) return false;
    }
    return true;
  });
  if (!complete) {
    c.interrupted = true;
    return false;
  }
  Flush(file, buffer);
  return true;
}

}  // namespace

const char* ISTAT_FileMagic() { return kMagic.bytes; }

std::size_t ISTAT_PutLeb128(std::uint8_t* out, std::uint64_t value) {
  std::size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(value);
  return n;
}

std::size_t ISTAT_AppendRecord(std::vector<std::uint8_t>& out, bool spaceWords, std::uint32_t space,
                               std::uint32_t pageAddress, const IstatPage& page) {
  const std::size_t start = out.size();
  out.resize(start + kRecordBuild);
  std::uint8_t* const head = out.data() + start;
  std::uint8_t* p = head + kIstatRecordHeadBytes;
  for (std::uint32_t low = 0; low < kIstatPageBytes; ++low) {
    const std::uint8_t f = page.flags[low];
    *p++ = f;
    if (f == 0) continue;
    const IstatCounts* c = page.FindCounts(low);
    if (!c) {
      p[0] = p[1] = p[2] = 0;
      p += 3;
      continue;
    }
    p += ISTAT_PutLeb128(p, c->execCount);
    p += ISTAT_PutLeb128(p, c->notExecCount);
    p += ISTAT_PutLeb128(p, c->timeSum);
  }
  const auto length = static_cast<std::size_t>(p - head);
  Store32(head, static_cast<std::uint32_t>(length));
  Store32(head + 4, pageAddress);
  Store32(head + 8, 0);
  Store32(head + 12, spaceWords ? (space & 0xFFFF) : 0);
  out.resize(start + length);
  return length;
}

std::vector<std::uint8_t> ISTAT_FileBytes(const IstatTable& table) {
  std::vector<std::uint8_t> out;
  Head(out, table.MultiSpace());
  table.ForEachPage([&](std::uint32_t space, std::uint32_t address, const IstatPage& page) {
    ISTAT_AppendRecord(out, table.MultiSpace(), space, address, page);
    return true;
  });
  return out;
}

IstatFileStatus ISTAT_ParseFile(std::span<const std::uint8_t> bytes, IstatTable& out) {
  // The magic compares as a zero-terminated text.
  if (bytes.size() < kIstatFileMagicBytes ||
      std::strncmp(reinterpret_cast<const char*>(bytes.data()), kMagic.bytes, kIstatFileMagicBytes) != 0)
    return IstatFileStatus::WrongMagic;
  if (bytes.size() < kIstatFileHeadBytes) return IstatFileStatus::Damaged;
  std::size_t at = kIstatFileHeadBytes;
  try {
    while (at < bytes.size()) {
      const std::size_t left = bytes.size() - at;
      if (left < 4) return IstatFileStatus::Damaged;
      const std::uint32_t length = Load32(&bytes[at]);
      if (length < kIstatRecordHeadBytes || length > kIstatRecordMax || length > left) return IstatFileStatus::Damaged;
      const std::uint8_t* record = &bytes[at];
      const std::uint32_t address = Load32(record + 4);
      const std::uint32_t space = Load32(record + 12);
      if ((address & 0xFF) != 0 || (space & 0xFFFF0000u) != 0) return IstatFileStatus::Damaged;
      bool fresh = false;
      IstatPage* page = out.PageForOverwrite(space, address, &fresh);
      const bool filled = FillPage(*page, fresh, record + kIstatRecordHeadBytes, record + length);
      if (!filled) return IstatFileStatus::Damaged;
      at += length;
    }
  } catch (const std::bad_alloc&) {
    return IstatFileStatus::OutOfMemory;
  }
  return IstatFileStatus::Ok;
}

int ISTAT_SaveFile(const std::string& path) {
  ISTAT_Open();
  SaveContext c{ISTAT_Table()};
  COM_WriteThroughTemp(path, &WriteBody, &c);
  if (c.interrupted) {
    WIN_ErrInterrupted();
    return 0;
  }
  return 1;
}

int ISTAT_LoadFile(const std::string& path) {
  BufferedFile* file = FILE_Open(path.c_str(), kFileRead);
  if (file == nullptr) WIN_Error(FILE_LastErrorKey());
  std::vector<std::uint8_t> bytes;
  try {
    for (;;) {
      const std::size_t had = bytes.size();
      bytes.resize(had + kReadChunk);
      const long n = FILE_Read(file, bytes.data() + had, static_cast<long>(kReadChunk));
      if (n < 0) {
        file->mode &= ~kFileErrorMask;
        FILE_Close(file);
        WIN_Error(FILE_LastErrorKey());
      }
      bytes.resize(had + static_cast<std::size_t>(n));
      if (n == 0) break;
    }
  } catch (const std::bad_alloc&) {
    FILE_Close(file);
    WIN_ErrMemory();
  }
  if (FILE_Close(file) == -1) WIN_Error(FILE_LastErrorKey());
  IstatTable loaded(ISTAT_TargetHasSpaces());
  switch (ISTAT_ParseFile(bytes, loaded)) {
    case IstatFileStatus::Ok: break;
    case IstatFileStatus::WrongMagic: WIN_Error("#ana_invmagic");
    case IstatFileStatus::Damaged:
      FILE_ReportError(kFileErrEof, kFileErrorMask, path.c_str());
      WIN_Error(FILE_LastErrorKey());
    case IstatFileStatus::OutOfMemory: WIN_ErrMemory();
  }
  ISTAT_Replace(std::move(loaded));
  return 1;
}

int ISTAT_CmdSave(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kIstatFileKind | kCbfFileDefaultKvn);
  CBF_EndOfArgs();
  return ISTAT_SaveFile(path);
}

int ISTAT_CmdLoad(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kIstatFileKind | kCbfFileDefaultKvn);
  CBF_EndOfArgs();
  return ISTAT_LoadFile(path);
}
