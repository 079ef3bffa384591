// File-system driver (slot 3, "file system").
#include "drivers/drvfile.h"

#include <cerrno>

// The Windows build has the Windows layer's driver in slot 3 and its raw
// handle access; both share the status words and the error mapping below.
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "core/host/state.h"
#include "drivers/cfg.h"
#include "core/host/os.h"

namespace {

constexpr std::size_t kListingMark = 3838;  // a listing reply stops growing past this
constexpr std::size_t kWriteBlockPiece = 16384;
constexpr std::size_t kLinkMax = 4096;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

struct FileState {
  bool noFstat = false;
  std::unique_ptr<DIR, DirCloser> listing;
  std::string listingPath;  // the listed directory followed by "/"
  std::string pattern;
  std::span<std::uint8_t> direct;  // the caller's window for the next 26 or 27
  bool directSet = false;
};

FileState g;

void Reset() { g = FileState{}; }
KvnResetRegistration g_reset(&Reset);

// ---- Replies -----------------------------------------------------------------------

// The status word followed by n data bytes; returns the data after the
// status, or null (and a status-only reply of 16 when even that fits) when
// the reply record cannot hold them.
std::uint8_t* Answer(DrvRecord reply, std::uint16_t status, std::size_t n) {
  if (DrvReplySet(reply, 2 + n)) {
    StoreU16LE(DrvReplyData(reply), status);
    return DrvReplyData(reply) + 2;
  }
  if (DrvReplySet(reply, 2)) {
    StoreU16LE(DrvReplyData(reply), kFileInvalid);
  } else {
    DrvReplyEmpty(reply);
  }
  return nullptr;
}

void Status(DrvRecord reply, std::uint16_t status) { Answer(reply, status, 0); }
void Error(DrvRecord reply) { Status(reply, DRV_FileErrorCode(errno)); }

void Text(DrvRecord reply, const std::string& text) {
  if (std::uint8_t* d = Answer(reply, kFileOk, text.size() + 1)) std::memcpy(d, text.c_str(), text.size() + 1);
}

void SyntaxError(DrvRecord reply) {
  if (!DrvReplySet(reply, 32)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::memset(DrvReplyData(reply), 0, 32);
  std::memcpy(DrvReplyData(reply) + 2, "syntax error", 12);
}

void Capabilities(DrvRecord reply) {
  if (!DrvReplySet(reply, 81)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, 81);
  d[0] = 0x03;
  d[1] = 0x17;
  d[2] = 0x30;
  std::memcpy(d + 3, "UNIX FILE SYSTEM", 17);
  d[65] = '/';
  d[66] = 0x80;
  d[67] = 0x1C;
  d[68] = 0x00;
  d[69] = 0x1C;
}

// ---- Requests ---------------------------------------------------------------------

// The arguments of a request (the bytes after the operation byte that the
// length counts).
struct Args {
  const std::uint8_t* p;
  std::size_t n;
  DrvRecord request;
  bool Has(std::size_t bytes) const { return n >= bytes; }
  std::uint16_t U16(std::size_t at) const { return LoadU16LE(p + at); }
  std::uint32_t U32(std::size_t at) const { return LoadU32LE(p + at); }
  std::uint64_t U64(std::size_t at) const { return LoadU64LE(p + at); }
  // A zero-terminated text at an argument offset, or null.
  const char* Text(std::size_t at) const { return DrvRequestText(request, 3 + at); }
};

constexpr std::uint16_t kPrivateOpen = 0x0800;

int OpenFlags(std::uint16_t flags, bool* valid) {
  int access = (flags >> 8) & 3;
  *valid = access != 0;
  int oflags = access == 1 ? O_RDONLY : access == 2 ? O_WRONLY : O_RDWR;
  if (flags & 0x0400) {
    oflags |= O_CREAT;
    if (flags & 0x2000) oflags |= O_EXCL;
  }
  if (flags & 0x1000) oflags |= O_TRUNC;
  if (flags & kPrivateOpen) oflags |= O_NOFOLLOW;
  return oflags | O_CLOEXEC;
}

// A private file (flag 0x0800): opened without following a symbolic link,
// created with owner-only permissions, and refused unless it is a regular
// file of this user that no one else may write.
bool PrivateFileOk(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool StatOf(int fd, const char* path, struct stat* st) {
  if (g.noFstat) return path ? stat(path, st) == 0 : (std::memset(st, 0, sizeof *st), true);
  return fstat(fd, st) == 0;
}

void Open(const Args& a, DrvRecord reply, bool wide) {
  const char* path = a.Has(2) ? a.Text(2) : nullptr;
  if (!path) return Status(reply, kFileInvalid);
  std::uint16_t flags = a.U16(0);
  bool valid;
  int oflags = OpenFlags(flags, &valid);
  if (!valid) return Status(reply, kFileMode);
  const bool privateFile = (flags & kPrivateOpen) != 0;
  int fd = open(path, oflags, privateFile ? 0600 : 0666);
  if (fd < 0) return Error(reply);
  if (privateFile && !PrivateFileOk(fd)) {
    close(fd);
    return Status(reply, kFileAccess);
  }
  if (flags & 0x0010) {
    if (std::uint8_t* d = Answer(reply, kFileOk, 4)) StoreU32LE(d, static_cast<std::uint32_t>(fd));
    else close(fd);
    return;
  }
  struct stat st {};
  if (!StatOf(fd, path, &st)) {
    int error = errno;
    close(fd);  // the caller gets no handle to close
    return Status(reply, DRV_FileErrorCode(error));
  }
  if (!wide && static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFFu) {
    close(fd);
    return Status(reply, kFileTooLarge);
  }
  std::uint8_t* d = Answer(reply, kFileOk, wide ? 20 : 12);
  if (!d) {
    close(fd);
    return;
  }
  StoreU32LE(d, static_cast<std::uint32_t>(fd));
  if (wide) {
    StoreU64LE(d + 4, static_cast<std::uint64_t>(st.st_size));
    StoreU32LE(d + 12, static_cast<std::uint32_t>(st.st_mtime));
    StoreU32LE(d + 16, 0);
  } else {
    StoreU32LE(d + 4, static_cast<std::uint32_t>(st.st_size));
    StoreU32LE(d + 8, static_cast<std::uint32_t>(st.st_mtime));
  }
}

void Close(const Args& a, DrvRecord reply, bool wide) {
  if (!a.Has(6)) return Status(reply, kFileInvalid);
  std::uint16_t flags = a.U16(0);
  int fd = static_cast<int>(a.U32(2));
  struct stat st {};
  bool info = !(flags & 0x0010);
  if (info) {
    if (g.noFstat) {
      st.st_size = 0;
      st.st_mtime = 0;
    } else if (fstat(fd, &st) != 0) {
      return Error(reply);
    }
    if (!wide && static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFFu) return Status(reply, kFileTooLarge);
  }
  if (close(fd) != 0) return Error(reply);
  if (!info) return Status(reply, kFileOk);
  std::uint8_t* d = Answer(reply, kFileOk, wide ? 20 : 12);
  if (!d) return;
  StoreU32LE(d, 0xFFFFFFFFu);
  if (wide) {
    StoreU64LE(d + 4, static_cast<std::uint64_t>(st.st_size));
    StoreU32LE(d + 12, static_cast<std::uint32_t>(st.st_mtime));
    StoreU32LE(d + 16, 0);
  } else {
    StoreU32LE(d + 4, static_cast<std::uint32_t>(st.st_size));
    StoreU32LE(d + 8, static_cast<std::uint32_t>(st.st_mtime));
  }
}

// Seeks unless the position is all ones; 0 or a status word.
std::uint16_t SeekTo(int fd, std::uint64_t position, bool allOnes) {
  if (allOnes) return kFileOk;
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return kFileInvalid;
  off_t at = lseek(fd, static_cast<off_t>(position), SEEK_SET);
  if (at < 0) return DRV_FileErrorCode(errno);
  if (static_cast<std::uint64_t>(at) != position) return kFileOther;
  return kFileOk;
}

ssize_t ReadRetry(int fd, void* buffer, std::size_t count) {
  ssize_t n;
  do {
    n = read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t WriteRetry(int fd, const void* data, std::size_t count) {
  ssize_t n;
  do {
    n = write(fd, data, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

void ReadAt(const Args& a, DrvRecord reply, bool wide) {
  std::size_t countAt = wide ? 12 : 8;
  if (!a.Has(countAt + 2)) return Status(reply, kFileInvalid);
  int fd = static_cast<int>(a.U32(0));
  std::uint64_t position = wide ? a.U64(4) : a.U32(4);
  bool allOnes = wide ? position == ~std::uint64_t{0} : position == 0xFFFFFFFFu;
  std::size_t count = a.U16(countAt);
  bool direct = wide && g.directSet;
  if (direct ? count > g.direct.size() : count + 2 > DrvReplyRoom(reply)) return Status(reply, kFileInvalid);
  if (std::uint16_t s = SeekTo(fd, position, allOnes)) return Status(reply, s);
  std::uint8_t* target = direct ? g.direct.data() : DrvReplyData(reply) + 2;
  ssize_t n = ReadRetry(fd, target, count);
  if (n < 0) return Error(reply);
  if (n == 0) return Status(reply, kFileEof);
  Answer(reply, kFileOk, direct ? 0 : static_cast<std::size_t>(n));
}

void WriteAt(const Args& a, DrvRecord reply, bool wide) {
  std::size_t countAt = wide ? 12 : 8;
  if (!a.Has(countAt + 2)) return Status(reply, kFileInvalid);
  int fd = static_cast<int>(a.U32(0));
  std::uint64_t position = wide ? a.U64(4) : a.U32(4);
  bool allOnes = wide ? position == ~std::uint64_t{0} : position == 0xFFFFFFFFu;
  std::size_t count = a.U16(countAt);
  bool direct = wide && g.directSet;
  const std::uint8_t* source;
  if (direct) {
    if (count > g.direct.size()) return Status(reply, kFileInvalid);
    source = g.direct.data();
  } else {
    if (count > a.n - (countAt + 2)) return Status(reply, kFileInvalid);
    source = a.p + countAt + 2;
  }
  if (std::uint16_t s = SeekTo(fd, position, allOnes)) return Status(reply, s);
  // A write that the host takes in part goes on with the rest, so that the
  // cause of its end (a full disk) is what is reported; one that takes
  // nothing more is short, reported as the host's illegal-seek error.
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = WriteRetry(fd, source + done, count - done);
    if (n < 0) return Error(reply);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  Status(reply, done != count ? kFileOther : kFileOk);
}

void WriteBlock(const Args& a, DrvRecord reply) {
  // descriptor (0), position (4), 32-bit count (8), the data after the count
  if (!a.Has(12)) return Status(reply, kFileInvalid);
  int fd = static_cast<int>(a.U32(0));
  std::uint32_t position = a.U32(4);
  std::size_t count = a.U32(8);
  if (count > a.n - 12) return Status(reply, kFileInvalid);
  if (std::uint16_t s = SeekTo(fd, position, position == 0xFFFFFFFFu)) return Status(reply, s);
  const std::uint8_t* data = a.p + 12;
  for (std::size_t done = 0; done < count;) {
    std::size_t piece = std::min(kWriteBlockPiece, count - done);
    ssize_t n = WriteRetry(fd, data + done, piece);
    if (n < 0) return Error(reply);
    if (static_cast<std::size_t>(n) != piece) return Status(reply, kFileOther);
    done += piece;
  }
  Status(reply, kFileOk);
}

// "?" matches any one character; "*" skips name characters up to the next
// occurrence of the pattern character after it (to the end when the "*"
// ends the pattern), without trying later occurrences.
bool MatchPattern(const char* p, const char* n) {
  while (*p) {
    if (*p == '*') {
      ++p;
      if (!*p) return true;
      while (*n && *n != *p) ++n;
      if (!*n) return false;
      continue;
    }
    if (!*n) return false;
    if (*p != '?' && *p != *n) return false;
    ++p;
    ++n;
  }
  return *n == '\0';
}

void OpenListing(const Args& a, DrvRecord reply) {
  const char* path = a.Text(0);
  if (!path) return Status(reply, kFileInvalid);
  std::size_t after = std::strlen(path) + 1;
  const char* pattern = a.n > after ? a.Text(after) : nullptr;
  g.listing.reset();
  g.listing.reset(opendir(path));
  if (!g.listing) return Error(reply);
  g.listingPath = std::string(path) + "/";
  g.pattern = pattern ? pattern : "";
  Status(reply, kFileOk);
}

void ReadListing(const Args& a, DrvRecord reply) {
  if (!a.Has(2)) return Status(reply, kFileInvalid);
  if (!g.listing) return Status(reply, kFileOther);
  std::size_t maximum = a.U16(0);
  std::size_t room = DrvReplyRoom(reply);
  if (room < 4) return Status(reply, kFileInvalid);
  std::uint8_t* d = DrvReplyData(reply);
  std::size_t at = 4;  // status and count come first
  std::uint16_t count = 0;
  DIR* dir = g.listing.get();
  while (count < maximum && at <= kListingMark) {
    long before = telldir(dir);
    dirent* entry = readdir(dir);
    if (!entry) break;
    std::size_t len = std::strlen(entry->d_name);
    if (len + 3 > 0xFF) continue;  // the size byte cannot describe it
    if (!g.pattern.empty() && !MatchPattern(g.pattern.c_str(), entry->d_name)) continue;
    if (at + len + 3 > room) {
      seekdir(dir, before);  // the next read returns it
      break;
    }
    struct stat st {};
    std::string full = g.listingPath + entry->d_name;
    bool isDir = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    d[at] = static_cast<std::uint8_t>(len + 3);
    d[at + 1] = isDir ? 1 : 0;
    std::memcpy(d + at + 2, entry->d_name, len + 1);
    at += len + 3;
    ++count;
  }
  StoreU16LE(d, kFileOk);
  StoreU16LE(d + 2, count);
  DrvReplySet(reply, at);
}

void FileInfo(const Args& a, DrvRecord reply, bool wide) {
  const char* path = a.Text(0);
  if (!path) return Status(reply, kFileInvalid);
  struct stat st {};
  if (stat(path, &st) != 0) return Error(reply);
  if (!wide && static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFFu) return Status(reply, kFileTooLarge);
  std::size_t fields = wide ? 20 : 12;
  std::uint8_t* d = Answer(reply, kFileOk, fields + 18 + 27);
  if (!d) return;
  std::memset(d, 0, fields + 18 + 27);
  StoreU32LE(d, S_ISDIR(st.st_mode) ? 1 : 0);
  if (wide) {
    StoreU64LE(d + 4, static_cast<std::uint64_t>(st.st_size));
    StoreU32LE(d + 12, static_cast<std::uint32_t>(st.st_mtime));
  } else {
    StoreU32LE(d + 4, static_cast<std::uint32_t>(st.st_size));
    StoreU32LE(d + 8, static_cast<std::uint32_t>(st.st_mtime));
  }
  std::time_t mtime = st.st_mtime;
  std::tm t{};
  localtime_r(&mtime, &t);
  const int parts[9] = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
  for (int i = 0; i < 9; ++i) StoreU16LE(d + fields + 2 * i, static_cast<std::uint16_t>(parts[i]));
  OS_FormatDateText(reinterpret_cast<char*>(d + fields + 18), 27, t);
}

void ReadLink(const Args& a, DrvRecord reply) {
  const char* path = a.Text(0);
  if (!path) return Status(reply, kFileInvalid);
  std::array<char, kLinkMax + 1> target{};
  ssize_t n = readlink(path, target.data(), kLinkMax);
  if (n < 0) return Error(reply);
  target[static_cast<std::size_t>(n)] = '\0';
  Text(reply, std::string(target.data(), static_cast<std::size_t>(n)));
}

void Rename(const Args& a, DrvRecord reply) {
  const char* from = a.Text(0);
  const char* to = from ? a.Text(std::strlen(from) + 1) : nullptr;
  if (!from || !to) return Status(reply, kFileInvalid);
  // Never replaces an existing file.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return Status(reply, kFileOk);
  if (errno != EINVAL && errno != ENOSYS) return Error(reply);
  // A file system without the atomic form: link the new name, drop the old.
  if (link(from, to) != 0) return Error(reply);
  if (unlink(from) != 0) {
    int error = errno;
    unlink(to);
    return Status(reply, DRV_FileErrorCode(error));
  }
  Status(reply, kFileOk);
}

void OpenPipe(const Args& a, DrvRecord reply) {
  const char* path = a.Has(2) ? a.Text(2) : nullptr;
  if (!path) return Status(reply, kFileInvalid);
  std::uint16_t flags = a.U16(0);
  int access = (flags >> 8) & 3;
  if (access == 0) return Status(reply, kFileMode);
  if ((flags & 0x0400) && mkfifo(path, 0666) != 0) return Error(reply);
  int oflags = (access == 1 ? O_RDONLY : access == 2 ? O_WRONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path, oflags);
  if (fd < 0) return Error(reply);
  if (access == 2) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (std::uint8_t* d = Answer(reply, kFileOk, 4)) StoreU32LE(d, static_cast<std::uint32_t>(fd));
  else close(fd);
}

void PipeRead(const Args& a, DrvRecord reply) {
  if (!a.Has(10)) return Status(reply, kFileInvalid);
  int fd = static_cast<int>(a.U32(0));
  std::size_t count = a.U16(8);
  if (count + 2 > DrvReplyRoom(reply)) return Status(reply, kFileInvalid);
  ssize_t n = ReadRetry(fd, DrvReplyData(reply) + 2, count);
  if (n < 0) return Error(reply);
  Answer(reply, kFileOk, static_cast<std::size_t>(n));
}

void PipeWrite(const Args& a, DrvRecord reply) {
  if (!a.Has(10)) return Status(reply, kFileInvalid);
  int fd = static_cast<int>(a.U32(0));
  std::size_t count = a.U16(8);
  if (count > a.n - 10) return Status(reply, kFileInvalid);
  ssize_t n = WriteRetry(fd, a.p + 10, count);
  if (n < 0) return Error(reply);
  Status(reply, static_cast<std::size_t>(n) < count ? kFileEof : kFileOk);
}

void PathOp(const Args& a, DrvRecord reply, int (*op)(const char*)) {
  const char* path = a.Text(0);
  if (!path) return Status(reply, kFileInvalid);
  if (op(path) != 0) return Error(reply);
  Status(reply, kFileOk);
}

void Dispatch(DrvRecord request, DrvRecord reply) {
  int length = DrvRequestLength(request);
  if (length < 1) return DrvReplyEmpty(reply);
  Args a{request.data() + 3, static_cast<std::size_t>(length) - 1, request};
  switch (request[2]) {
    case 0:
      return DrvReplyEmpty(reply);
    case 1:
      g.listing.reset();
      return DrvReplyEmpty(reply);
    case 2: {
      const char* line = a.Text(0);
      if (line && std::strcmp(line, "NOFSTAT") == 0) {
        g.noFstat = true;
        return DrvReplyEmpty(reply);
      }
      return SyntaxError(reply);
    }
    case 3: return Capabilities(reply);
    case 16: return Open(a, reply, false);
    case 17: return Close(a, reply, false);
    case 18: return ReadAt(a, reply, false);
    case 19: return WriteAt(a, reply, false);
    case 20: return PathOp(a, reply, [](const char* p) { return unlink(p); });
    case 21: return Rename(a, reply);
    case 22: return WriteBlock(a, reply);
    case 23: return Status(reply, kFileOk);
    case 24: return Open(a, reply, true);
    case 25: return Close(a, reply, true);
    case 26: return ReadAt(a, reply, true);
    case 27: return WriteAt(a, reply, true);
    case 48: {
      std::array<char, 4096> cwd{};
      if (!getcwd(cwd.data(), cwd.size())) return Error(reply);
      return Text(reply, cwd.data());
    }
    case 49: return Text(reply, CFG_Directory(CfgDir::System));
    case 50: return Text(reply, CFG_Directory(CfgDir::Temp));
    case 51: return OpenListing(a, reply);
    case 52:
      if (!g.listing) return Status(reply, kFileOther);
      g.listing.reset();
      return Status(reply, kFileOk);
    case 53: return ReadListing(a, reply);
    case 54: return PathOp(a, reply, [](const char* p) { return chdir(p); });
    case 55: return PathOp(a, reply, [](const char* p) { return mkdir(p, 0755); });
    case 56: return PathOp(a, reply, [](const char* p) { return rmdir(p); });
    case 57: return Text(reply, CFG_InstanceId());
    case 58: {
      const char* home = std::getenv("HOME");
      if (!home) return Status(reply, kFileOther);
      return Text(reply, home);
    }
    case 59: return Text(reply, CFG_ConfigFileName());
    case 60: return Text(reply, CFG_Directory(CfgDir::Help));
    case 61: return Text(reply, CFG_Directory(CfgDir::Firmware));
    case 62: return Text(reply, CFG_Directory(CfgDir::CpuFirmware));
    case 63: return Text(reply, CFG_ProgramPath());
    case 64: return FileInfo(a, reply, false);
    case 65: return ReadLink(a, reply);
    case 66: return FileInfo(a, reply, true);
    case 80: return OpenPipe(a, reply);
    case 81: {
      if (!a.Has(6)) return Status(reply, kFileInvalid);
      if (close(static_cast<int>(a.U32(2))) != 0) return Error(reply);
      return Status(reply, kFileOk);
    }
    case 82: return PipeRead(a, reply);
    case 83: return PipeWrite(a, reply);
    default: return Status(reply, kFileUnknownOp);
  }
}

}  // namespace

void DRV_FileSystemDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  Dispatch(request, reply);
  // The direct window serves one request only.
  g.direct = {};
  g.directSet = false;
}

#endif

std::uint16_t DRV_FileErrorCode(int error) {
  switch (error) {
    case 0: return kFileOk;
    case EPERM:
    case EACCES: return kFileAccess;
    case ENOENT:
    case ENODEV:
    case EBADF: return kFileNotFound;
    case EEXIST: return kFileExists;
    case ENOTDIR: return kFileNotDir;
    case EISDIR: return kFileIsDir;
    case EINVAL: return kFileInvalid;
    case EMFILE:
    case ENFILE:
    case EMLINK: return kFileTooMany;
#ifdef ETXTBSY
    case ETXTBSY: return kFileBusy;
#endif
    case EFBIG: return kFileTooLarge;
#ifdef EDQUOT
    case EDQUOT:
#endif
    case ENOSPC: return kFileNoSpace;
    case EROFS: return kFileReadOnlyFs;
    default: return kFileOther;
  }
}

#ifndef _WIN32
void DRV_FileSetDirectData(std::span<std::uint8_t> buffer) {
  g.direct = buffer;
  g.directSet = true;
}

long DRV_FileReadDirect(int handle, void* buffer, std::size_t count) {
  ssize_t n = ReadRetry(handle, buffer, count);
  return n < 0 ? -static_cast<long>(DRV_FileErrorCode(errno)) : static_cast<long>(n);
}

long DRV_FileWriteDirect(int handle, const void* data, std::size_t count) {
  ssize_t n = WriteRetry(handle, data, count);
  return n < 0 ? -static_cast<long>(DRV_FileErrorCode(errno)) : static_cast<long>(n);
}

long long DRV_FileSeekDirect(int handle, std::int64_t position) {
  off_t at = lseek(handle, static_cast<off_t>(position), SEEK_SET);
  return at < 0 ? -static_cast<long long>(DRV_FileErrorCode(errno)) : static_cast<long long>(at);
}
#endif
