// Script functions of files, directories, settings and the host: OS.DIR,
// OS.FILE and its relatives, the directory listing of OS.FIRSTFILE and
// OS.NEXTFILE, the directory settings, OS.ENV, OS.VERSION, PID and NODENAME.
//
// File names arrive as raw text (no quotes needed); double quotes around a
// name or a part of it are dropped as on the command line.  A name that
// cannot be expanded is used as typed.  The information requests never
// raise a file error: a missing file gives FALSE, 0 or the empty text.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/osenv.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/zev.h"
#include "core/zevfuncint.h"
#include "core/host/os.h"
#include "window/winhost.h"

namespace {

// File information requests report nothing (no bit of the error mask).
constexpr std::uint32_t kQuietMode = kFileRead;
// The listing of OS.FIRSTFILE raises every error but "not found".
constexpr std::uint32_t kListingMask = 0xFFDF;

constexpr std::uint8_t kHostOpNodeName = 16;
constexpr std::size_t kNodeNameMax = 256;

struct ZevOsState {
  bool listingOpen = false;  // a listing of OS.FIRSTFILE is open
};
ZevOsState g_zevOs;

void ZevOsReset() { g_zevOs = ZevOsState{}; }
KvnResetRegistration g_zevOsReset(ZevOsReset);

}  // namespace

std::string ZevRawName(std::string_view raw) {
  const std::size_t first = raw.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = raw.find_last_not_of(" \t");
  std::string name;
  for (char c : raw.substr(first, last - first + 1))
    if (c != '"') name += c;
  return name;
}

namespace {

std::string ArgName(const void* const* args) { return ZevRawName(ZevArgText(args, 0)); }

// The name expanded against the current directory, or as typed.
std::string Expanded(const std::string& name) {
  char path[kPathBuffer];
  if (name.size() > kPathMax || FILE_ExpandPathDefault(path, name.c_str())) return name;
  return path;
}

// The directory flag (0 or 1) of the name, -1 when it does not exist.
int StatOf(const std::string& name) {
  if (name.empty()) return -1;
  return FILE_Stat(name.c_str(), kQuietMode);
}

// The information of an existing file that is no directory, else null.
const FileInfo* FileInfoOf(const void* const* args) {
  return StatOf(ArgName(args)) == 0 ? &FILE_LastInfo() : nullptr;
}

void SplitExpanded(const void* const* args, std::string* directory, std::string* name) {
  char dir[kPathBuffer] = {};
  char base[kPathBuffer] = {};
  const std::string path = Expanded(ArgName(args));
  FILE_SplitPath(path.c_str(), dir, base);
  if (directory) *directory = dir;
  if (name) *name = base;
}

// ---- Directory listing --------------------------------------------------------------------

void CloseListing() {
  if (!g_zevOs.listingOpen) return;
  g_zevOs.listingOpen = false;
  FILE_CloseDirectory();
}

// Closes the listing when a read error leaves the reading early.
struct ListingGuard {
  ~ListingGuard() {
    if (armed) CloseListing();
  }
  bool armed = true;
};

// The name of the next entry, or the empty text at the end (the listing is
// then closed).
void NextEntry(void* result) {
  std::array<std::uint8_t, 2 * 4096 + 512> buffer;
  std::uint32_t bytes = 0;
  ListingGuard guard;
  const int n = FILE_ReadDirectory(&bytes, buffer.data(), 1, buffer.size());
  if (n <= 0 || bytes < 3 || buffer[0] < 3 || buffer[0] > bytes) {
    ZevResultText(result, "");
    return;  // the guard closes the listing
  }
  guard.armed = false;
  const std::size_t size = buffer[0];
  const char* name = reinterpret_cast<const char*>(buffer.data() + 2);
  std::string_view text(name, strnlen(name, size - 2));
  if (!text.empty() && static_cast<unsigned char>(text.front()) < 0x20) text.remove_prefix(1);
  ZevResultText(result, text);
}

// ---- Host requests -----------------------------------------------------------------------

// Sends a host request (slot 0) without arguments and gives back the reply
// text (up to its zero, at most limit characters).
std::string HostText(std::uint8_t op, std::size_t limit) {
  DrvRecord rec = HOST_GetRequestRecord();
  rec[2] = 0;
  rec[3] = op;
  StoreU16LE(rec.data(), 2);
  HOST_SendBuiltRequest(nullptr);
  DrvRecord reply = HOST_GetReplyRecord();
  const std::size_t n = reply.size() >= 2 ? std::min<std::size_t>(LoadU16LE(reply.data()), reply.size() - 2) : 0;
  const char* text = reinterpret_cast<const char*>(reply.data() + 2);
  return std::string(text, strnlen(text, std::min(n, limit)));
}

}  // namespace

// ---- Files and directories ------------------------------------------------------------------

void ZEV_FnOsDir(void* result, const void* const* args) { ZevResultBool(result, StatOf(ArgName(args)) == 1); }

void ZEV_FnOsFile(void* result, const void* const* args) { ZevResultBool(result, StatOf(ArgName(args)) == 0); }

void ZEV_FnOsFileSize(void* result, const void* const* args) {
  const FileInfo* info = FileInfoOf(args);
  ZevResult64(result, info ? info->length : 0);
}

void ZEV_FnOsFileDate(void* result, const void* const* args) {
  const FileInfo* info = FileInfoOf(args);
  ZevResultText(result, info ? info->dateText : std::string());
}

void ZEV_FnOsFileDate2(void* result, const void* const* args) {
  const FileInfo* info = FileInfoOf(args);
  if (!info) return ZevResultText(result, "");
  unsigned year = info->year;
  if (year < 1900) year += 1900;
  // The month of the file information counts from 0 for January.
  char text[32];
  std::snprintf(text, sizeof text, "%u/%02u/%02u", year, (info->month + 1u) % 100u, info->day % 100u);
  ZevResultText(result, text);
}

void ZEV_FnOsFileTime(void* result, const void* const* args) {
  const FileInfo* info = FileInfoOf(args);
  if (!info) return ZevResultText(result, "");
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", info->hour % 100u, info->minute % 100u, info->second % 100u);
  ZevResultText(result, text);
}

void ZEV_FnOsFilePath(void* result, const void* const* args) {
  std::string directory;
  SplitExpanded(args, &directory, nullptr);
  ZevResultText(result, directory);
}

void ZEV_FnOsFileName(void* result, const void* const* args) {
  if (ArgName(args).empty()) return ZevResultText(result, "");
  std::string name;
  SplitExpanded(args, nullptr, &name);
  ZevResultText(result, name);
}

void ZEV_FnOsFileExtension(void* result, const void* const* args) {
  const std::string path = Expanded(ArgName(args));
  const char* dot = FILE_FindExtension(path.c_str());
  ZevResultText(result, dot ? dot : "");
}

void ZEV_FnOsFileLink(void* result, const void* const* args) {
  const std::string name = ArgName(args);
  char path[kPathBuffer];
  const std::string expanded = Expanded(name);
  if (CBF_Executing() && !name.empty() && expanded.size() <= kPathMax) {
    std::memcpy(path, expanded.c_str(), expanded.size() + 1);
    if (FILE_ReadLink(path) == 1) return ZevResultText(result, path);
  }
  ZevResultText(result, name);
}

void ZEV_FnOsFirstFile(void* result, const void* const* args) {
  if (!CBF_Executing()) return ZevResultText(result, "");
  CloseListing();
  char directory[kPathBuffer] = {};
  char pattern[kPathBuffer] = {};
  const std::string path = Expanded(ArgName(args));
  FILE_SplitPath(path.c_str(), directory, pattern);
  if (FILE_OpenDirectory(directory, pattern, kListingMask) < 0) return ZevResultText(result, "");
  g_zevOs.listingOpen = true;
  NextEntry(result);
}

void ZEV_FnOsNextFile(void* result, const void* const*) {
  // Typing a line must not move the listing on.
  if (!CBF_Executing() || !g_zevOs.listingOpen) return ZevResultText(result, "");
  NextEntry(result);
}

void ZEV_FnOsTmpFile(void* result, const void* const*) {
  if (!CBF_Executing()) return ZevResultText(result, "");
  std::string name;
  FILE_MakeTempName(name);
  char path[kPathBuffer];
  ZevResultText(result, FILE_ExpandPathTemp(path, name.c_str()) ? name : std::string(path));
}

// ---- Settings ------------------------------------------------------------------------------

void ZEV_FnOsHelpDir(void* result, const void* const*) { ZevResultText(result, FILE_HelpDir()); }
void ZEV_FnOsPwd(void* result, const void* const*) { ZevResultText(result, FILE_CurrentDir()); }
void ZEV_FnOsSystemDir(void* result, const void* const*) { ZevResultText(result, FILE_SystemDir()); }
void ZEV_FnOsTempDir(void* result, const void* const*) { ZevResultText(result, FILE_TempDir()); }
void ZEV_FnOsProgramFile(void* result, const void* const*) { ZevResultText(result, FILE_ProgramFile()); }
void ZEV_FnOsConfigFile(void* result, const void* const*) { ZevResultText(result, FILE_ConfigFile()); }
void ZEV_FnOsId(void* result, const void* const*) { ZevResultText(result, FILE_InstanceId()); }

void ZEV_FnOsScriptFile(void* result, const void* const*) { ZevResultText(result, ZEV_ScriptFileName()); }
void ZEV_FnOsScriptDir(void* result, const void* const*) { ZevResultText(result, ZEV_ScriptDirectory()); }

// ---- Host ------------------------------------------------------------------------------------

void ZEV_FnOsEnv(void* result, const void* const* args) {
  if (!SYS_HostHasEnvironment()) return ZevResultText(result, "ND");
  ZevResultText(result, OS_GetEnv(ArgName(args).c_str()));
}

void ZEV_FnOsVersion(void* result, const void* const* args) {
  const std::uint64_t n = ZevArg64(args, 0);
  std::uint8_t version[5] = {};
  if (n < sizeof version) HOST_GetOsVersion(version);
  ZevResult64(result, n < sizeof version ? version[n] : 0);
}

void ZEV_FnPid(void* result, const void* const*) { ZevResult64(result, HOST_GetProcessId()); }

void ZEV_FnNodeName(void* result, const void* const*) {
  ZevResultText(result, HostText(kHostOpNodeName, kNodeNameMax));
}
