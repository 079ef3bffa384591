// The instruction statistic file.
#include "trace/stat/istatfile.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/cbf.h"
#include "core/filecmd.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "trace/stat/statfilehead.h"

namespace {

constexpr std::size_t kWriteBatch = 1u << 18;
constexpr std::uint32_t kFileTooLarge = 1024;  // the file layer's "file too large"
constexpr std::size_t kReadChunk = 1u << 22;

constexpr char kMagic[kIstatFileMagicBytes] = "korvane istat data         \x1a";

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
    if (f != 0 && end - p >= 3 && (p[0] | p[1] | p[2]) == 0 && (low & 3) != 0) {
      // The common entry of an instruction's further bytes: no counts.
      p += 3;
      if (!fresh && page.other) page.Counts(low) = IstatCounts{0, 0, 0};
      continue;
    }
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

bool WriteBody(void* context, BufferedFile* file) {
  auto& c = *static_cast<SaveContext*>(context);
  // The batch: records are built in place and written together.
  const auto batch = std::make_unique_for_overwrite<std::uint8_t[]>(kWriteBatch + kIstatRecordBuild + 4);
  std::size_t used = 0;
  const auto flush = [&] {
    if (used != 0 && FILE_Write(file, batch.get(), static_cast<long>(used)) != static_cast<long>(used))
      WIN_Error(FILE_LastErrorKey());
    used = 0;
  };
  const bool spaceWords = c.table->MultiSpace();
  std::vector<std::uint8_t> head;
  STAT_AppendFileHead(head, kMagic, spaceWords);
  std::memcpy(batch.get(), head.data(), head.size());
  used = head.size();
  const bool complete = c.table->ForEachPage([&](std::uint32_t space, std::uint32_t address, const IstatPage& page) {
    const std::size_t length = ISTAT_EncodeRecord(batch.get() + used, spaceWords, space, address, page);
    if (length > kIstatRecordMax) {
      // Counts of 2^63 and more: LOAD would refuse the record.
      FILE_ReportError(kFileTooLarge, kFileErrorMask, "");
      WIN_Error(FILE_LastErrorKey());
    }
    used += length;
    if (used >= kWriteBatch) {
      flush();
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
  flush();
  return true;
}

}  // namespace

const char* ISTAT_FileMagic() { return kMagic; }

std::size_t ISTAT_PutLeb128(std::uint8_t* out, std::uint64_t value) {
  std::size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(value);
  return n;
}

namespace {

inline std::uint8_t* PutNumber(std::uint8_t* p, std::uint64_t v) {
  if (v < 0x80) {
    *p = static_cast<std::uint8_t>(v);
    return p + 1;
  }
  if (v < 0x4000) {
    p[0] = static_cast<std::uint8_t>(v | 0x80);
    p[1] = static_cast<std::uint8_t>(v >> 7);
    return p + 2;
  }
  return p + ISTAT_PutLeb128(p, v);
}

// An entry without counts: its flag byte, and three zero numbers when the
// flags are not 0 (written as one word; the room allows it).
inline std::uint8_t* PutBare(std::uint8_t* p, std::uint8_t f) {
  const std::uint32_t word = f;
  std::memcpy(p, &word, 4);
  return p + (f ? 4 : 1);
}

}  // namespace

std::size_t ISTAT_EncodeRecord(std::uint8_t* out, bool spaceWords, std::uint32_t space, std::uint32_t pageAddress,
                               const IstatPage& page) {
  std::uint8_t* p = out + kIstatRecordHeadBytes;
  const IstatCounts* other = page.other.get();
  for (std::uint32_t low = 0; low < kIstatPageBytes; low += 4) {
    // The word's first byte, with the counts kept for it.
    const std::uint8_t f = page.flags[low];
    const IstatCounts& c = page.word[low >> 2];
    if (f == 0 || c.Zero()) {
      p = PutBare(p, f);
    } else {
      *p++ = f;
      p = PutNumber(p, c.execCount);
      p = PutNumber(p, c.notExecCount);
      p = PutNumber(p, c.timeSum);
    }
    if (!other) {
      // No counts on the other bytes (the common page); most often they
      // are the further bytes of an executed instruction (flags 0x01).
      if (page.flags[low + 1] == 0x01 && page.flags[low + 2] == 0x01 && page.flags[low + 3] == 0x01) {
        static constexpr std::uint8_t kFurther[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::memcpy(p, kFurther, 12);
        p += 12;
        continue;
      }
      p = PutBare(p, page.flags[low + 1]);
      p = PutBare(p, page.flags[low + 2]);
      p = PutBare(p, page.flags[low + 3]);
      continue;
    }
    for (std::uint32_t k = 1; k < 4; ++k) {
      const std::uint8_t g = page.flags[low + k];
      const IstatCounts* d = other ? &other[IstatPage::OtherIndex(low + k)] : nullptr;
      if (g == 0 || !d || d->Zero()) {
        p = PutBare(p, g);
      } else {
        *p++ = g;
        p = PutNumber(p, d->execCount);
        p = PutNumber(p, d->notExecCount);
        p = PutNumber(p, d->timeSum);
      }
    }
  }
  const auto length = static_cast<std::size_t>(p - out);
  StoreU32LE(out, static_cast<std::uint32_t>(length));
  StoreU32LE(out + 4, pageAddress);
  StoreU32LE(out + 8, 0);
  StoreU32LE(out + 12, spaceWords ? (space & 0xFFFF) : 0);
  return length;
}

std::size_t ISTAT_AppendRecord(std::vector<std::uint8_t>& out, bool spaceWords, std::uint32_t space,
                               std::uint32_t pageAddress, const IstatPage& page) {
  std::uint8_t record[kIstatRecordBuild + 4];
  const std::size_t length = ISTAT_EncodeRecord(record, spaceWords, space, pageAddress, page);
  out.insert(out.end(), record, record + length);
  return length;
}

std::vector<std::uint8_t> ISTAT_FileBytes(const IstatTable& table) {
  std::vector<std::uint8_t> out;
  STAT_AppendFileHead(out, kMagic, table.MultiSpace());
  table.ForEachPage([&](std::uint32_t space, std::uint32_t address, const IstatPage& page) {
    ISTAT_AppendRecord(out, table.MultiSpace(), space, address, page);
    return true;
  });
  return out;
}

namespace {

// The whole records at the start of data into the table; *used the bytes
// they took.  A record cut by the end of data is left for the next call
// unless atEnd (then the file is damaged).
IstatFileStatus ParseRecords(const std::uint8_t* data, std::size_t size, bool atEnd, IstatTable& out,
                             std::size_t* used) {
  std::size_t at = 0;
  *used = 0;
  try {
    while (at < size) {
      const std::size_t left = size - at;
      if (left < 4) break;
      const std::uint32_t length = LoadU32LE(data + at);
      if (length < kIstatRecordHeadBytes || length > kIstatRecordMax) return IstatFileStatus::Damaged;
      if (length > left) break;
      const std::uint8_t* record = data + at;
      const std::uint32_t address = LoadU32LE(record + 4);
      const std::uint32_t space = LoadU32LE(record + 12);
      if ((address & 0xFF) != 0 || (space & 0xFFFF0000u) != 0) return IstatFileStatus::Damaged;
      bool fresh = false;
      IstatPage* page = out.PageForOverwrite(space, address, &fresh);
      if (!FillPage(*page, fresh, record + kIstatRecordHeadBytes, record + length)) return IstatFileStatus::Damaged;
      at += length;
    }
  } catch (const std::bad_alloc&) {
    return IstatFileStatus::OutOfMemory;
  }
  *used = at;
  return atEnd && at != size ? IstatFileStatus::Damaged : IstatFileStatus::Ok;
}

// The magic and the header at the start of a file.
IstatFileStatus ParseHead(const std::uint8_t* data, std::size_t size) {
  // The magic compares as a zero-terminated text.
  if (!STAT_FileMagicMatches(data, size, kMagic)) return IstatFileStatus::WrongMagic;
  return size < kIstatFileHeadBytes ? IstatFileStatus::Damaged : IstatFileStatus::Ok;
}

}  // namespace

IstatFileStatus ISTAT_ParseFile(std::span<const std::uint8_t> bytes, IstatTable& out) {
  if (const IstatFileStatus head = ParseHead(bytes.data(), bytes.size()); head != IstatFileStatus::Ok) return head;
  std::size_t used = 0;
  return ParseRecords(bytes.data() + kIstatFileHeadBytes, bytes.size() - kIstatFileHeadBytes, true, out, &used);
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
  BufferedFile* file = FILE_Open(path.c_str(), kFileRead | kFileUnbuffered);
  if (file == nullptr) WIN_Error(FILE_LastErrorKey());
  // The file is read in chunks; each chunk's whole records go into the new
  // table, a cut one moves to the front for the next chunk.
  IstatTable loaded(ISTAT_TargetHasSpaces());
  IstatFileStatus status = IstatFileStatus::Ok;
  bool readError = false;
  try {
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReadChunk + kIstatRecordMax);
    std::size_t have = 0;
    bool head = true;
    for (;;) {
      const long n = FILE_Read(file, buffer.get() + have, static_cast<long>(kReadChunk));
      if (n < 0) {
        readError = true;
        break;
      }
      have += static_cast<std::size_t>(n);
      const bool atEnd = n == 0;
      std::size_t from = 0;
      if (head) {
        if (have < kIstatFileHeadBytes && !atEnd) continue;
        status = ParseHead(buffer.get(), have);
        if (status != IstatFileStatus::Ok) break;
        head = false;
        from = kIstatFileHeadBytes;
      }
      std::size_t used = 0;
      status = ParseRecords(buffer.get() + from, have - from, atEnd, loaded, &used);
      if (status != IstatFileStatus::Ok || atEnd) break;
      have -= from + used;
      std::memmove(buffer.get(), buffer.get() + from + used, have);
    }
  } catch (const std::bad_alloc&) {
    status = IstatFileStatus::OutOfMemory;
  }
  if (readError) file->mode &= ~kFileErrorMask;
  const bool closed = FILE_Close(file) != -1;
  if (readError || !closed) WIN_Error(FILE_LastErrorKey());
  switch (status) {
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
