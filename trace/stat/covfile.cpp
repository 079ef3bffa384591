// The coverage file.
#include "trace/stat/covfile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/cbf.h"
#include "core/filecmd.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "trace/stat/statfilehead.h"

namespace {

// Turns the coverage table into file bytes and back. Saving walks the table's pages in order,
// makes a record of each and sends the records in batches to a temporary file. Loading reads the
// whole file into memory, checks it while filling a separate table and swaps that in only at the
// end. The record layout is known to both PageRecord and COV_ParseFile, so a change must be made
// in the two together.
constexpr std::size_t kPageRecordMax = 8 + kCovPageBytes;
// Pages between two polls of the user break.
constexpr std::uint32_t kPagesPerPoll = 1024;
constexpr std::size_t kWriteBatch = 1u << 18;
constexpr std::size_t kReadChunk = 1u << 20;

constexpr char kMagic[kCovFileMagicBytes] = "korvane coverage data         \x1a";

// Appends one page record.
void PageRecord(std::vector<std::uint8_t>& out, bool spaceWords, std::uint32_t space, std::uint32_t address,
                const CoveragePage& page) {
  std::uint8_t head[8];
  // The low byte of a page address is 0, which leaves bit 0 free as the mark: page 0x12300 is
  // written as 0x12301 when a space word follows.
  StoreU32LE(head, address | (spaceWords ? 1u : 0u));
  StoreU32LE(head + 4, space & 0xFFFF);
  out.insert(out.end(), head, head + (spaceWords ? 8 : 4));
  out.insert(out.end(), page.flags, page.flags + kCovPageBytes);
}

struct SaveContext {
  const CoverageTable* table;
  bool spaceWords;
  bool interrupted = false;
};

// Clearing keeps the buffer's capacity, so one allocation serves the whole save. An empty buffer
// writes nothing, and a short write counts as an error.
bool Flush(BufferedFile* file, std::vector<std::uint8_t>& buffer) {
  if (!buffer.empty() && FILE_Write(file, buffer.data(), static_cast<long>(buffer.size())) !=
                             static_cast<long>(buffer.size()))
    WIN_Error(FILE_LastErrorKey());
  buffer.clear();
  return true;
}

bool WriteBody(void* context, BufferedFile* file) {
  auto& c = *static_cast<SaveContext*>(context);
  std::vector<std::uint8_t> buffer;
  // A flush comes as soon as the batch size is reached, so the buffer can exceed it by less than
  // one record and does not reallocate.
  buffer.reserve(kWriteBatch + kPageRecordMax);
  STAT_AppendFileHead(buffer, kMagic, c.spaceWords);
  std::uint32_t sincePoll = 0;
  const bool complete = c.table->ForEachPage([&](std::uint32_t space, std::uint32_t address, const CoveragePage& page) {
    PageRecord(buffer, c.spaceWords, space, address, page);
    if (buffer.size() >= kWriteBatch) Flush(file, buffer);
    if (++sincePoll >= kPagesPerPoll) {
      sincePoll = 0;
      if (WIN_CheckBreak()) return false;
    }
    return true;
  });
  if (!complete) {
    // Tells COV_SaveFile that the false result came from a user break.
    c.interrupted = true;
    return false;
  }
  Flush(file, buffer);
  return true;
}

}  // namespace

const char* COV_FileMagic() { return kMagic; }

std::vector<std::uint8_t> COV_FileBytes(const CoverageTable& table, bool spaceWords) {
  std::vector<std::uint8_t> out;
  out.reserve(kCovFileHeadBytes + table.PageCount() * kPageRecordMax);
  STAT_AppendFileHead(out, kMagic, spaceWords);
  table.ForEachPage([&](std::uint32_t space, std::uint32_t address, const CoveragePage& page) {
    PageRecord(out, spaceWords, space, address, page);
    return true;
  });
  return out;
}

// Reads record after record and stops at the first one that is cut off or malformed. The pages
// before it are then already in out, so the caller must drop the table unless the result is Ok.
CovFileStatus COV_ParseFile(std::span<const std::uint8_t> bytes, CoverageTable& out, bool multiSpace) {
  // The magic compares as a zero-terminated text.
  if (!STAT_FileMagicMatches(bytes.data(), bytes.size(), kMagic)) return CovFileStatus::WrongMagic;
  if (bytes.size() < kCovFileHeadBytes) return CovFileStatus::Damaged;
  if (!out.Create(multiSpace)) return CovFileStatus::OutOfMemory;
  std::size_t at = kCovFileHeadBytes;
  while (at < bytes.size()) {
    if (bytes.size() - at < 4) return CovFileStatus::Damaged;
    const std::uint32_t word = LoadU32LE(&bytes[at]);
    at += 4;
    // Bits 1 to 7 of the page word are 0: anything else is not a page.
    if (word & 0xFE) return CovFileStatus::Damaged;
    AccessWord access = kCovProgramAccess;
    if (word & 1) {
      if (bytes.size() - at < 4) return CovFileStatus::Damaged;
      const std::uint32_t space = LoadU32LE(&bytes[at]);
      at += 4;
      if (space & 0xFFFF0000u) return CovFileStatus::Damaged;
      // The space id fills the low 16 bits, which are 0 in kCovProgramAccess: space 5 gives
      // 0x11100005.
      access |= space;
    }
    if (bytes.size() - at < kCovPageBytes) return CovFileStatus::Damaged;
    CoveragePage* page = out.GetPage(word & ~0xFFu, access);
    if (page == nullptr) return CovFileStatus::OutOfMemory;
    std::memcpy(page->flags, &bytes[at], kCovPageBytes);
    at += kCovPageBytes;
  }
  return CovFileStatus::Ok;
}

int COV_SaveFile(const std::string& path) {
  // Creating an absent table first gives it the target's space setting, which then decides whether
  // the records carry space words.
  COV_Create();
  const CoverageTable& table = COV_Table();
  SaveContext c{&table, table.MultiSpace()};
  COM_WriteThroughTemp(path, &WriteBody, &c);
  if (c.interrupted) {
    WIN_ErrInterrupted();
    return 0;
  }
  return 1;
}

int COV_LoadFile(const std::string& path) {
  BufferedFile* file = FILE_Open(path.c_str(), kFileRead);
  if (file == nullptr) WIN_Error(FILE_LastErrorKey());
  // The whole file in one block (not cleared), grown should it be longer
  // than it was when opened.
  std::size_t capacity = static_cast<std::size_t>(std::max<std::int64_t>(file->length, 0)) + 1;
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  std::size_t size = 0;
  for (;;) {
    // The extra byte in the first capacity lets a 1000-byte file be read into 1001 bytes, so the
    // final read that returns 0 still has room and no larger block is needed.
    if (size == capacity) {
      auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(2 * capacity);
      std::memcpy(larger.get(), bytes.get(), size);
      bytes = std::move(larger);
      capacity *= 2;
    }
    const long n = FILE_Read(file, bytes.get() + size, static_cast<long>(std::min(capacity - size, kReadChunk)));
    if (n < 0) {
      file->mode &= ~kFileErrorMask;
      FILE_Close(file);
      WIN_Error(FILE_LastErrorKey());
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (FILE_Close(file) == -1) WIN_Error(FILE_LastErrorKey());
  CoverageTable loaded;
  // Only Ok leaves the switch by a break. The other cases rely on their error call not returning,
  // which keeps a partly filled table away from COV_Replace.
  switch (COV_ParseFile(std::span<const std::uint8_t>(bytes.get(), size), loaded, COV_TargetHasSpaces())) {
    case CovFileStatus::Ok: break;
    case CovFileStatus::WrongMagic: WIN_Error("#ana_invmagic");
    case CovFileStatus::Damaged: FILE_ReportError(kFileErrEof, kFileErrorMask, path.c_str()); WIN_Error(FILE_LastErrorKey());
    case CovFileStatus::OutOfMemory: WIN_ErrMemory();
  }
  COV_Replace(std::move(loaded));
  return 1;
}

int COV_CmdSave(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCovFileKind | kCbfFileDefaultKvn);
  CBF_EndOfArgs();
  return COV_SaveFile(path);
}

int COV_CmdLoad(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCovFileKind | kCbfFileDefaultKvn);
  CBF_EndOfArgs();
  return COV_LoadFile(path);
}
