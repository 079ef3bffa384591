// File-system operations without an open file: file information, links,
// rename and delete, directories and directory listings.  Each is one request
// to the file-system driver (slot 3); failures go through FILE_ReportError
// with the caller's mask.  Reply fields are read only as far as the reply
// length reaches.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/filereq.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/host/trap.h"

namespace {

struct FileOpsState {
  FileInfo info;
  std::uint32_t listingMask = 0;
  std::string listingPattern;  // expanded, for the listing's reports
};
FileOpsState g_ops;

void FileOpsReset() { g_ops = FileOpsState{}; }
KvnResetRegistration g_fileOpsReset(FileOpsReset);

constexpr std::uint8_t kOpDelete = 20;
constexpr std::uint8_t kOpRename = 21;
constexpr std::uint8_t kOpCurrentDir = 48;
constexpr std::uint8_t kOpOpenListing = 51;
constexpr std::uint8_t kOpCloseListing = 52;
constexpr std::uint8_t kOpReadListing = 53;
constexpr std::uint8_t kOpChangeDir = 54;
constexpr std::uint8_t kOpMakeDir = 55;
constexpr std::uint8_t kOpRemoveDir = 56;
constexpr std::uint8_t kOpReadLink = 65;
constexpr std::uint8_t kOpStat = 66;
constexpr std::size_t kListingRoom = 4096;  // a reply of entries never needs more

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Expands a name for a path operation; false (error 16 reported) when it
// cannot be expanded.
bool Expand(char* path, const char* name, std::uint32_t mask) {
  if (FILE_ExpandPathDefault(path, name ? name : "")) {
    FILE_ReportError(kFileErrSyntax, mask, name ? name : "");
    return false;
  }
  return true;
}

// One request with a path argument; 1 or -1.
int PathOperation(std::uint8_t op, const char* name, std::uint32_t mask) {
  char path[kPathBuffer];
  if (!Expand(path, name, mask)) return -1;
  FileRequest request(op);
  request.Text(path);
  const FileReplyView reply = request.Send();
  if (reply.status) {
    FILE_ReportError(reply.status, mask, name);
    return -1;
  }
  return 1;
}

std::uint16_t U16At(const FileReplyView& r, std::size_t at) { return at + 2 <= r.size ? LoadU16LE(r.data + at) : 0; }

}  // namespace

const FileInfo& FILE_LastInfo() { return g_ops.info; }
FileInfo& FILE_InfoRecord() { return g_ops.info; }

int FILE_Stat(const char* name, std::uint32_t mask) {
  char path[kPathBuffer];
  if (!Expand(path, name, mask)) return -1;
  FileRequest request(kOpStat);
  request.Text(path);
  const FileReplyView reply = request.Send();
  if (reply.status) {
    FILE_ReportError(reply.status, mask, name);
    return -1;
  }
  // The reply offsets of the layout count from the record start: data offset
  // d is record offset d + 4.
  FileInfo& info = g_ops.info;
  info = FileInfo{};
  const std::size_t n = reply.size;
  if (n >= 4) info.handle = LoadU32LE(reply.data);
  if (n >= 12) info.length = LoadU64LE(reply.data + 4);
  if (n >= 16) info.date[0] = LoadU32LE(reply.data + 12);
  if (n >= 20) info.date[1] = LoadU32LE(reply.data + 16);
  if (n + 2 >= 25) {
    info.second = U16At(reply, 20);
    info.minute = U16At(reply, 22);
    info.hour = U16At(reply, 24);
    info.day = U16At(reply, 26);
    info.month = U16At(reply, 28);
    std::uint16_t year = U16At(reply, 30);
    if (year < 100) year = static_cast<std::uint16_t>(year + (year > 50 ? 1900 : 2000));
    info.year = year;
    info.weekday = U16At(reply, 32);
    if (n > 38 && reply.data[38] != 0) {
      const char* text = reinterpret_cast<const char*>(reply.data + 38);
      info.dateText.assign(text, strnlen(text, std::min<std::size_t>(n - 38, 32)));
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "%s %u %02u:%02u:%02u %u", kMonths[info.month % 12], info.day, info.hour,
                    info.minute, info.second, info.year);
      info.dateText = text;
    }
  }
  // Bit 0 of the kind marks a directory; the Windows driver sets further
  // bits for files (2) and read-only ones (4).
  return (info.handle & 1) ? 1 : 0;
}

int FILE_ReadLink(char* path) {
  FileRequest request(kOpReadLink);
  request.Text(path);
  const FileReplyView reply = request.Send();
  if (reply.status) {
    FILE_ReportError(reply.status, 0, path);
    return 0;
  }
  const char* target = reinterpret_cast<const char*>(reply.data);
  const std::size_t len = reply.size ? strnlen(target, reply.size) : 0;
  if (len == 0 || len > kPathMax) return 0;
  std::memcpy(path, target, len);
  path[len] = '\0';
  return 1;
}

int FILE_Rename(const char* oldName, const char* newName, std::uint32_t mask) {
  char from[kPathBuffer], to[kPathBuffer];
  if (!Expand(from, oldName, mask) || !Expand(to, newName, mask)) return -1;
  FileRequest request(kOpRename);
  request.Text(from);
  request.Text(to);
  const FileReplyView reply = request.Send();
  if (reply.status) {
    FILE_ReportError(reply.status, mask, oldName);
    return -1;
  }
  return 1;
}

int FILE_Delete(const char* name, std::uint32_t mask) { return PathOperation(kOpDelete, name, mask); }

int FILE_HostDelete(const char* name) {
  char path[kPathBuffer];
  if (FILE_ExpandPathDefault(path, name ? name : "")) return -1;
  FileRequest request(kOpDelete);
  request.Text(path);
  return request.Send().status ? -1 : 1;
}

int FILE_MakeDirectory(const char* name, std::uint32_t mask) { return PathOperation(kOpMakeDir, name, mask); }
int FILE_RemoveDirectory(const char* name, std::uint32_t mask) { return PathOperation(kOpRemoveDir, name, mask); }

void FILE_ChangeDirectory(const char* name, std::uint32_t mask) {
  if (PathOperation(kOpChangeDir, name, mask) == 1) FILE_UpdateCurrentDir();
}

int FILE_OpenDirectory(const char* directory, const char* pattern, std::uint32_t mask) {
  char dir[kPathBuffer], expanded[kPathBuffer];
  if (!Expand(dir, directory, mask)) return -1;
  g_ops.listingMask = mask;
  g_ops.listingPattern = FILE_ExpandPath(expanded, pattern ? pattern : "", dir) ? dir : expanded;
  FileRequest request(kOpOpenListing);
  request.Text(dir);
  request.Text(pattern ? pattern : "");
  const FileReplyView reply = request.Send();
  if (reply.status) {
    FILE_ReportError(reply.status, mask, g_ops.listingPattern.c_str());
    return -1;
  }
  return 1;
}

int FILE_ReadDirectory(std::uint32_t* bytes, std::uint8_t* buffer, int maxEntries, std::size_t bufferSize) {
  std::size_t used = 0;
  int entries = 0;
  while (entries < maxEntries && bufferSize - used > kListingRoom) {
    FileRequest request(kOpReadListing);
    request.U16(static_cast<std::uint16_t>(std::min(maxEntries - entries, 0xFFFF)));
    const FileReplyView reply = request.Send();
    if (reply.status) {
      if (bytes) *bytes = static_cast<std::uint32_t>(used);
      FILE_ReportError(reply.status, g_ops.listingMask, g_ops.listingPattern.c_str());
      return -1;
    }
    const int count = U16At(reply, 0);
    if (count == 0) break;
    // Whole entries only, each within the reply and the caller's buffer.
    std::size_t at = 2;
    int taken = 0;
    for (; taken < count && entries < maxEntries; ++taken) {
      if (at + 3 > reply.size) break;
      const std::size_t size = reply.data[at];
      if (size < 3 || at + size > reply.size || used + size > bufferSize) break;
      std::memcpy(buffer + used, reply.data + at, size);
      buffer[used + size - 1] = '\0';
      used += size;
      at += size;
      ++entries;
    }
    if (taken < count) break;  // a malformed or oversized reply ends the listing
  }
  if (bytes) *bytes = static_cast<std::uint32_t>(used);
  if (entries == 0) {
    FILE_ReportError(kFileErrNotFound, g_ops.listingMask, g_ops.listingPattern.c_str());
    return -1;
  }
  return entries;
}

int FILE_CloseDirectory() {
  FileRequest request(kOpCloseListing);
  request.Send();
  return 0;
}

void FILE_UpdateCurrentDir() {
  FileRequest request(kOpCurrentDir);
  const FileReplyView reply = request.Send();
  std::string text;
  if (reply.status == 0) {
    const char* p = reinterpret_cast<const char*>(reply.data);
    text.assign(p, reply.size ? strnlen(p, std::min<std::size_t>(reply.size, kPathMax)) : 0);
    FILE_SetCurrentDir(text);
  } else {
    FILE_SetCurrentDir("");
    FILE_ReportError(reply.status, 0, "");
    TRAP_Warning(FILE_LastErrorKey());
  }
}
