// The file-system driver of kvnview-win (slot 3): the requests of the core's
// file layer carried out with Win32 calls, replies in the records of the
// POSIX driver.
#include "platform/win32/services/winfile.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "drivers/cfg.h"
#include "drivers/drvfile.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/services/winfsrecord.h"
#include "platform/win32/services/winservices.h"

namespace {

constexpr std::size_t kCapabilitySize = 81;
constexpr std::size_t kListingMark = 3839;  // a listing reply stops growing at this
constexpr std::size_t kSearchMax = 512;
constexpr std::size_t kPieceMax = 16384;
constexpr int kPipeSlots = 9;
constexpr DWORD kPipeBuffer = 16384;
constexpr DWORD kPipeTimeoutMs = 10000;

struct PipeSlot {
  bool inUse = false;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  OVERLAPPED read{};
  OVERLAPPED write{};
};

struct FileDriverState {
  std::uint8_t lineEnd = 1;
  HANDLE search = INVALID_HANDLE_VALUE;
  bool entryPending = false;
  WIN32_FIND_DATAA entry{};
  std::array<PipeSlot, kPipeSlots> pipes{};
  std::span<std::uint8_t> direct;
  bool directSet = false;
};
FileDriverState g;

HANDLE HandleOf(std::uint32_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }
std::uint32_t ValueOf(HANDLE handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// ---- Replies ----

// Status and n data bytes after it; null when they do not fit.
std::uint8_t* Answer(DrvRecord reply, std::uint16_t status, std::size_t n) {
  if (!DrvReplySet(reply, 2 + n)) {
    DrvReplySet(reply, 2) ? StoreU16LE(DrvReplyData(reply), kFileOther) : DrvReplyEmpty(reply);
    return nullptr;
  }
  std::uint8_t* d = DrvReplyData(reply);
  StoreU16LE(d, status);
  return d + 2;
}

void Status(DrvRecord reply, std::uint16_t status) { Answer(reply, status, 0); }
void Failure(DrvRecord reply) { Status(reply, WIN32_MapLastError()); }

void Text(DrvRecord reply, std::string_view text) {
  if (std::uint8_t* d = Answer(reply, kFileOk, text.size() + 1)) {
    std::memcpy(d, text.data(), text.size());
    d[text.size()] = 0;
  }
}

void Capabilities(DrvRecord reply) {
  if (!DrvReplySet(reply, kCapabilitySize)) return;
  std::uint8_t* d = DrvReplyData(reply);
  std::memset(d, 0, kCapabilitySize);
  d[0] = 0x03;
  d[1] = 0x17;
  d[2] = 0x30;
  std::memcpy(d + 3, "NT FILE SYSTEM", 14);
  d[64] = g.lineEnd;
  d[65] = '\\';
  d[66] = 0x80;
  d[67] = 0x50;
  d[68] = 0;
  d[69] = 0x50;
  d[70] = 2;
}

void ConfigLine(std::string_view line, DrvRecord reply) {
  if (line.substr(0, 4) == "DIAG") {
    WIN32_OpenDiagLog();
  } else if (line == "EOL=LF") {
    g.lineEnd = 1;
  } else if (line == "EOL=CR") {
    g.lineEnd = 3;
  } else {
    constexpr char kSyntax[] = "syntax error";
    if (DrvReplySet(reply, 32)) {
      std::uint8_t* d = DrvReplyData(reply);
      std::memset(d, 0, 32);
      std::memcpy(d + 2, kSyntax, sizeof kSyntax);
    }
    return;
  }
  DrvReplyEmpty(reply);
}

// ---- Files ----

std::uint32_t Stamp32(const FILETIME& t) { return t.dwLowDateTime + t.dwHighDateTime; }
std::uint64_t Stamp64(const FILETIME& t) {
  return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

bool SizeOf(HANDLE file, std::uint64_t* size) {
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  *size = static_cast<std::uint64_t>(high) << 32 | low;
  return true;
}

// The size and the time of the last write of an open file.
bool SizeAndWritten(HANDLE file, std::uint64_t* size, FILETIME* written) {
  return SizeOf(file, size) && GetFileTime(file, nullptr, nullptr, written);
}

void Open(const Win32FsRequest& q, DrvRecord reply, bool wide) {
  const std::uint16_t access = q.mode & kFsModeAccess;
  if (access == 0) return Status(reply, kFileMode);
  DWORD desired = 0;
  DWORD share = 0;
  if (access == 0x0100) {
    desired = GENERIC_READ;
    share = FILE_SHARE_READ;
  } else if (access == 0x0200) {
    desired = GENERIC_WRITE;
  } else {
    desired = GENERIC_READ | GENERIC_WRITE;
  }
  if (q.mode & kFsModeShared) share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD disposition = OPEN_EXISTING;
  if ((q.mode & (kFsModeNew | kFsModeCreate)) == (kFsModeNew | kFsModeCreate)) {
    disposition = CREATE_NEW;
  } else if (q.mode & kFsModeCreate) {
    disposition = (q.mode & kFsModeTruncate) ? CREATE_ALWAYS : OPEN_ALWAYS;
  } else if (q.mode & kFsModeTruncate) {
    disposition = TRUNCATE_EXISTING;
  }
  DWORD attributes = FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (q.mode & kFsModeTemporary) attributes |= FILE_ATTRIBUTE_TEMPORARY;
  const std::string path(q.path);
  HANDLE file = CreateFileA(path.c_str(), desired, share, nullptr, disposition, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure(reply);
  if (q.mode & kFsModeHandleOnly) {
    if (std::uint8_t* d = Answer(reply, kFileOk, 4)) StoreU32LE(d, ValueOf(file));
    return;
  }
  std::uint64_t size = 0;
  FILETIME written{};
  if (!SizeAndWritten(file, &size, &written)) {
    Failure(reply);
    CloseHandle(file);
    return;
  }
  std::uint8_t* d = Answer(reply, kFileOk, wide ? 20 : 12);
  if (!d) return;
  StoreU32LE(d, ValueOf(file));
  if (wide) {
    StoreU64LE(d + 4, size);
    StoreU64LE(d + 12, Stamp64(written));
  } else {
    StoreU32LE(d + 4, static_cast<std::uint32_t>(size));
    StoreU32LE(d + 8, Stamp32(written));
  }
}

void Close(const Win32FsRequest& q, DrvRecord reply, bool wide) {
  HANDLE file = HandleOf(q.handle);
  if (q.mode & 0x10) {
    if (!CloseHandle(file)) return Failure(reply);
    return Status(reply, kFileOk);
  }
  FlushFileBuffers(file);
  FILETIME written{};
  std::uint64_t size = 0;
  if (!GetFileTime(file, nullptr, nullptr, &written)) return Failure(reply);
  // Closing leaves the last-write time as it was.
  SetFileTime(file, nullptr, nullptr, &written);
  if (!SizeAndWritten(file, &size, &written)) return Failure(reply);
  if (!CloseHandle(file)) return Failure(reply);
  std::uint8_t* d = Answer(reply, kFileOk, wide ? 20 : 12);
  if (!d) return;
  StoreU32LE(d, 0xFFFFFFFFu);
  if (wide) {
    StoreU64LE(d + 4, size);
    StoreU64LE(d + 12, Stamp64(written));
  } else {
    StoreU32LE(d + 4, static_cast<std::uint32_t>(size));
    StoreU32LE(d + 8, Stamp32(written));
  }
}

// Seeks to the position unless it says "where the file stands".
bool SeekTo(HANDLE file, std::uint64_t position) {
  if (position == kFsNoSeek) return true;
  LONG high = static_cast<LONG>(position >> 32);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return low == static_cast<DWORD>(position & 0xFFFFFFFFu) &&
         (low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR);
}

void Read(const Win32FsRequest& q, DrvRecord reply) {
  HANDLE file = HandleOf(q.handle);
  if (!SeekTo(file, q.position)) return Failure(reply);
  const bool direct = q.op == 26 && g.directSet && g.direct.size() >= q.count;
  std::uint8_t* into = nullptr;
  if (direct) {
    into = g.direct.data();
  } else {
    if (DrvReplyRoom(reply) < 2 + static_cast<std::size_t>(q.count)) return Status(reply, kFileOther);
    into = DrvReplyData(reply) + 2;
  }
  DWORD got = 0;
  if (!ReadFile(file, into, q.count, &got, nullptr)) return Failure(reply);
  if (got == 0) return Status(reply, kFileEof);
  // Data read into the transfer area is not copied into the reply.
  if (direct) return Status(reply, kFileOk);
  DrvReplySet(reply, 2 + got);
  StoreU16LE(DrvReplyData(reply), kFileOk);
}

void Write(const Win32FsRequest& q, DrvRecord reply) {
  HANDLE file = HandleOf(q.handle);
  if (!SeekTo(file, q.position)) return Failure(reply);
  std::span<const std::uint8_t> from = q.data;
  if (q.op == 27 && g.directSet && g.direct.size() >= q.count) {
    from = g.direct.first(q.count);
  } else if (!q.dataInRecord) {
    return Status(reply, kFileInvalid);  // the data came neither way
  }
  DWORD put = 0;
  if (!WriteFile(file, from.data(), static_cast<DWORD>(from.size()), &put, nullptr) || put != from.size())
    return Failure(reply);
  Status(reply, kFileOk);
}

void WriteBlock(const Win32FsRequest& q, DrvRecord reply) {
  HANDLE file = HandleOf(q.handle);
  if (!SeekTo(file, q.position)) return Failure(reply);
  const std::int32_t total = static_cast<std::int32_t>(q.count);
  if (total <= 0) return Status(reply, kFileOk);
  std::size_t left = static_cast<std::size_t>(total);
  while (left > 0) {
    const std::size_t piece = std::min({left, kPieceMax, q.data.size()});
    if (piece == 0) return Status(reply, kFileInvalid);
    DWORD put = 0;
    if (!WriteFile(file, q.data.data(), static_cast<DWORD>(piece), &put, nullptr) || put != piece)
      return Failure(reply);
    left -= piece;
  }
  Status(reply, kFileOk);
}

// ---- File information ----

void LocalTime(const FILETIME& t, SYSTEMTIME* local) {
  SYSTEMTIME utc{};
  FileTimeToSystemTime(&t, &utc);
  if (WIN32_Display().isNtFamily || WIN32_Display().majorVersion == 0) {
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, local);
    return;
  }
  TIME_ZONE_INFORMATION zone{};
  const DWORD which = GetTimeZoneInformation(&zone);
  const LONG bias = zone.Bias + (which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
  ULARGE_INTEGER v{};
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  v.QuadPart -= static_cast<ULONGLONG>(static_cast<LONGLONG>(bias) * 60 * 10000000LL);
  FILETIME shifted{v.LowPart, v.HighPart};
  FileTimeToSystemTime(&shifted, local);
}

void FileInfo(const Win32FsRequest& q, DrvRecord reply, bool wide) {
  const std::string path(q.path);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failure(reply);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    std::uint8_t* d = Answer(reply, kFileOk, wide ? 20 : 12);
    if (!d) return;
    std::memset(d, 0, wide ? 20 : 12);
    StoreU32LE(d, 1);
    return;
  }
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure(reply);
  std::uint64_t size = 0;
  FILETIME written{};
  if (!SizeAndWritten(file, &size, &written)) {
    Failure(reply);
    CloseHandle(file);
    return;
  }
  SYSTEMTIME local{};
  LocalTime(written, &local);
  char date[32] = {};
  char time[32] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &local, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &local, nullptr, time, sizeof time);
  const std::string text = std::string(date) + " " + time;
  const std::size_t fields = wide ? 20 : 12;  // after the status: kind, size, stamp
  std::uint8_t* d = Answer(reply, kFileOk, fields + 18 + text.size() + 1);
  if (!d) {
    CloseHandle(file);
    return;
  }
  std::uint32_t kind = 2;
  if (attributes & FILE_ATTRIBUTE_READONLY) kind |= 4;
  StoreU32LE(d, kind);
  if (wide) {
    StoreU64LE(d + 4, size);
    StoreU64LE(d + 12, Stamp64(written));
  } else {
    StoreU32LE(d + 4, static_cast<std::uint32_t>(size));
    StoreU32LE(d + 8, Stamp32(written));
  }
  const std::uint16_t parts[9] = {local.wSecond, local.wMinute, local.wHour, local.wDay,
                                  static_cast<std::uint16_t>(local.wMonth - 1), local.wYear, local.wDayOfWeek, 0,
                                  local.wMilliseconds};
  std::uint8_t* at = d + fields;
  for (std::uint16_t v : parts) {
    StoreU16LE(at, v);
    at += 2;
  }
  std::memcpy(at, text.c_str(), text.size() + 1);
  if (!CloseHandle(file)) Failure(reply);
}

// ---- Directories ----

void CloseSearch() {
  if (g.search != INVALID_HANDLE_VALUE) FindClose(g.search);
  g.search = INVALID_HANDLE_VALUE;
  g.entryPending = false;
}

void OpenListing(const Win32FsRequest& q, DrvRecord reply) {
  CloseSearch();
  std::string search(q.path);
  if (search.empty() || search.back() != '\\') search += '\\';
  search += q.second.empty() ? std::string("*.*") : std::string(q.second);
  if (search.size() >= kSearchMax) return Status(reply, kFileOther);
  g.search = FindFirstFileA(search.c_str(), &g.entry);
  if (g.search != INVALID_HANDLE_VALUE) {
    g.entryPending = true;
    return Status(reply, kFileOk);
  }
  const DWORD error = GetLastError();
  // A directory that does not exist lists nothing.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Status(reply, kFileOk);
  Status(reply, kFileOther);
}

void ReadListing(const Win32FsRequest& q, DrvRecord reply) {
  std::size_t length = 4;  // status and count
  std::uint16_t count = 0;
  std::uint8_t* d = DrvReplyData(reply);
  if (DrvReplyRoom(reply) < length) return Status(reply, kFileOther);
  while (count < q.count && g.search != INVALID_HANDLE_VALUE && g.entryPending) {
    const std::size_t name = std::strlen(g.entry.cFileName);
    const std::size_t entry = name + 3;
    if (length + entry > DrvReplyRoom(reply)) break;
    std::uint8_t kind = 0;
    if (g.entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) kind |= 1;
    if (g.entry.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) kind |= 2;
    d[length] = static_cast<std::uint8_t>(entry);
    d[length + 1] = kind;
    std::memcpy(d + length + 2, g.entry.cFileName, name + 1);
    length += entry;
    ++count;
    g.entryPending = FindNextFileA(g.search, &g.entry) != 0;
    if (length >= kListingMark) break;
  }
  DrvReplySet(reply, length);
  StoreU16LE(d, kFileOk);
  StoreU16LE(d + 2, count);
}

void PathCall(const Win32FsRequest& q, DrvRecord reply, BOOL (*call)(const std::string&)) {
  if (!call(std::string(q.path))) return Failure(reply);
  Status(reply, kFileOk);
}

// ---- Shortcuts ----

void ResolveLink(const Win32FsRequest& q, DrvRecord reply) {
  std::string path(q.path.substr(0, MAX_PATH - 5));
  const auto endsInLnk = [&path] {
    return path.size() >= 4 && _stricmp(path.c_str() + path.size() - 4, ".lnk") == 0;
  };
  if (path.size() > 4 && !endsInLnk()) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return Status(reply, kFileOk);
    path += ".lnk";
  }
  IShellLinkA* link = nullptr;
  IPersistFile* file = nullptr;
  bool ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                       reinterpret_cast<void**>(&link)));
  ok = ok && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
  wchar_t wide[MAX_PATH] = {};
  ok = ok && MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) > 0;
  ok = ok && SUCCEEDED(file->Load(wide, STGM_READ));
  ok = ok && SUCCEEDED(link->Resolve(WIN32_Display().frame, SLR_NO_UI | SLR_ANY_MATCH));
  char target[MAX_PATH] = {};
  WIN32_FIND_DATAA found{};
  ok = ok && SUCCEEDED(link->GetPath(target, MAX_PATH, &found, SLGP_SHORTPATH));
  char description[MAX_PATH] = {};
  if (ok) link->GetDescription(description, MAX_PATH);
  if (file) file->Release();
  if (link) link->Release();
  if (!ok) return Failure(reply);
  Text(reply, target);
}

// ---- Pipes ----

PipeSlot* PipeOf(std::uint32_t number) {
  if (number < 1 || number > kPipeSlots) return nullptr;
  PipeSlot& slot = g.pipes[number - 1];
  return slot.inUse ? &slot : nullptr;
}

void OpenPipe(const Win32FsRequest& q, DrvRecord reply) {
  const std::uint16_t access = q.mode & kFsModeAccess;
  if (access == 0) return Status(reply, kFileMode);
  int free = -1;
  for (int i = 0; i < kPipeSlots && free < 0; ++i)
    if (!g.pipes[static_cast<std::size_t>(i)].inUse) free = i;
  if (free < 0) return Status(reply, kFileTooMany);
  const std::string name(q.path);
  HANDLE pipe;
  if (q.mode & kFsModeCreate) {
    const DWORD mode = access == 0x0100 ? PIPE_ACCESS_INBOUND : (access == 0x0200 ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_DUPLEX);
    pipe = CreateNamedPipeA(name.c_str(), mode | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, kPipeTimeoutMs, nullptr);
  } else {
    const DWORD desired = access == 0x0100 ? GENERIC_READ : (access == 0x0200 ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE);
    pipe = CreateFileA(name.c_str(), desired, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  }
  if (pipe == INVALID_HANDLE_VALUE) return Failure(reply);
  PipeSlot& slot = g.pipes[static_cast<std::size_t>(free)];
  slot = PipeSlot{};
  slot.inUse = true;
  slot.pipe = pipe;
  slot.read.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  slot.write.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (std::uint8_t* d = Answer(reply, kFileOk, 4)) StoreU32LE(d, static_cast<std::uint32_t>(free + 1));
}

void ClosePipe(const Win32FsRequest& q, DrvRecord reply) {
  PipeSlot* slot = PipeOf(q.handle);
  if (!slot) return Status(reply, kFileNotFound);
  slot->inUse = false;
  if (!CloseHandle(slot->pipe)) return Failure(reply);
  CloseHandle(slot->read.hEvent);
  CloseHandle(slot->write.hEvent);
  *slot = PipeSlot{};
  Status(reply, kFileOk);
}

void ReadPipe(const Win32FsRequest& q, DrvRecord reply) {
  PipeSlot* slot = PipeOf(q.handle);
  if (!slot) return Status(reply, kFileNotFound);
  DWORD available = 0;
  if (!PeekNamedPipe(slot->pipe, nullptr, 0, nullptr, &available, nullptr)) return Failure(reply);
  if (available == 0) return Status(reply, kFileOk);
  if (DrvReplyRoom(reply) < 2 + static_cast<std::size_t>(q.count)) return Status(reply, kFileOther);
  std::uint8_t* into = DrvReplyData(reply) + 2;
  DWORD got = 0;
  if (!ReadFile(slot->pipe, into, q.count, &got, &slot->read)) {
    const DWORD error = GetLastError();
    if (error == ERROR_NO_DATA) return Status(reply, kFileOk);
    if (error != ERROR_IO_PENDING || !GetOverlappedResult(slot->pipe, &slot->read, &got, TRUE))
      return Failure(reply);
  } else {
    GetOverlappedResult(slot->pipe, &slot->read, &got, TRUE);
  }
  DrvReplySet(reply, 2 + got);
  StoreU16LE(DrvReplyData(reply), kFileOk);
}

void WritePipe(const Win32FsRequest& q, DrvRecord reply) {
  PipeSlot* slot = PipeOf(q.handle);
  if (!slot) return Status(reply, kFileNotFound);
  DWORD put = 0;
  if (!WriteFile(slot->pipe, q.data.data(), static_cast<DWORD>(q.data.size()), &put, &slot->write)) {
    if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(slot->pipe, &slot->write, &put, TRUE))
      return Failure(reply);
  } else {
    GetOverlappedResult(slot->pipe, &slot->write, &put, TRUE);
  }
  Status(reply, put < q.data.size() ? kFileEof : kFileOk);
}

// ---- Settings ----

void CurrentDirectory(DrvRecord reply) {
  char path[260] = {};
  const DWORD n = GetCurrentDirectoryA(259, path);
  if (n == 0 || n > 258) return Failure(reply);
  Text(reply, path);
}

void HomeDirectory(DrvRecord reply) {
  const char* home = std::getenv("HOME");
  if (!home) return Status(reply, kFileOther);
  Text(reply, home);
}

void Setting(std::uint8_t op, DrvRecord reply) {
  switch (op) {
    case 49: return Text(reply, CFG_Directory(CfgDir::System));
    case 50: return Text(reply, CFG_Directory(CfgDir::Temp));
    case 57: return Text(reply, CFG_InstanceId());
    case 59: return Text(reply, CFG_ConfigFileName());
    case 60: return Text(reply, CFG_Directory(CfgDir::Help));
    case 61: return Text(reply, CFG_Directory(CfgDir::Firmware));
    case 62: return Text(reply, CFG_Directory(CfgDir::CpuFirmware));
    case 63: return Text(reply, CFG_ProgramPath());
    default: return;
  }
}

void Unknown(DrvRecord reply) {
  if (DrvReplySet(reply, 2)) StoreU16LE(DrvReplyData(reply), kFileUnknownOp);
}

void Dispatch(DrvRecord request, DrvRecord reply) {
  const std::optional<Win32FsRequest> decoded = WIN32_DecodeFsRequest(request);
  if (!decoded) {
    // A request whose arguments run past what arrived.
    if (DrvRequestLength(request) >= 1) return Unknown(reply);
    return DrvReplyEmpty(reply);
  }
  const Win32FsRequest& q = *decoded;
  switch (q.op) {
    case 0: return DrvReplyEmpty(reply);
    case 1:
      WIN32_CloseDiagLog();
      return DrvReplyEmpty(reply);
    case 2: return ConfigLine(q.path, reply);
    case 3: return Capabilities(reply);
    case 16: return Open(q, reply, false);
    case 24: return Open(q, reply, true);
    case 17: return Close(q, reply, false);
    case 25: return Close(q, reply, true);
    case 18:
    case 26: return Read(q, reply);
    case 19:
    case 27: return Write(q, reply);
    case 20: return PathCall(q, reply, [](const std::string& p) { return DeleteFileA(p.c_str()); });
    case 21: {
      if (!MoveFileA(std::string(q.path).c_str(), std::string(q.second).c_str())) return Failure(reply);
      return Status(reply, kFileOk);
    }
    case 22: return WriteBlock(q, reply);
    case 23:
      FlushFileBuffers(HandleOf(q.handle));
      return Status(reply, kFileOk);
    case 48: return CurrentDirectory(reply);
    case 49:
    case 50:
    case 57:
    case 59:
    case 60:
    case 61:
    case 62:
    case 63: return Setting(q.op, reply);
    case 51: return OpenListing(q, reply);
    case 52:
      CloseSearch();
      return Status(reply, kFileOk);
    case 53: return ReadListing(q, reply);
    case 54:
      return PathCall(q, reply, [](const std::string& p) { return SetCurrentDirectoryA(p.empty() ? "\\" : p.c_str()); });
    case 55: return PathCall(q, reply, [](const std::string& p) { return CreateDirectoryA(p.c_str(), nullptr); });
    case 56: return PathCall(q, reply, [](const std::string& p) { return RemoveDirectoryA(p.c_str()); });
    case 58: return HomeDirectory(reply);
    case 64: return FileInfo(q, reply, false);
    case 65: return ResolveLink(q, reply);
    case 66: return FileInfo(q, reply, true);
    case 80: return OpenPipe(q, reply);
    case 81: return ClosePipe(q, reply);
    case 82: return ReadPipe(q, reply);
    case 83: return WritePipe(q, reply);
    default: return Unknown(reply);
  }
}

}  // namespace

void WIN32_FileSystemDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  if (DrvRequestLength(request) < 1) {
    DrvReplyEmpty(reply);
  } else {
    Dispatch(request, reply);
  }
  // The direct window serves one request only.
  g.direct = {};
  g.directSet = false;
}

void DRV_FileSystemDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  WIN32_FileSystemDriver(request, reply, state);
}

void DRV_FileSetDirectData(std::span<std::uint8_t> buffer) {
  g.direct = buffer;
  g.directSet = true;
}

long DRV_FileReadDirect(int handle, void* buffer, std::size_t count) {
  return WIN32_FileRead(reinterpret_cast<std::uintptr_t>(HandleOf(static_cast<std::uint32_t>(handle))), buffer, count);
}

long DRV_FileWriteDirect(int handle, const void* data, std::size_t count) {
  return WIN32_FileWrite(reinterpret_cast<std::uintptr_t>(HandleOf(static_cast<std::uint32_t>(handle))), data, count);
}

long long DRV_FileSeekDirect(int handle, std::int64_t position) {
  return WIN32_FileSeek(reinterpret_cast<std::uintptr_t>(HandleOf(static_cast<std::uint32_t>(handle))), position);
}
