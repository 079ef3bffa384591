// CPU selection, CPU names and the interface images.
#include "emu/emucpu.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "emu/emucores.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusystem.h"
#include "emu/emuvco.h"
#include "flash/flash.h"
#include "trace/analyzer/anadownload.h"
#include "views/per.h"

namespace {

constexpr std::size_t kCpuListMax = 9980;
constexpr std::size_t kImageBlock = 4096;

struct CpuVariant {
  const char* description;  // the CPU name in columns 2 to 9, then the family word
};
constexpr CpuVariant kVariants[] = {
    {"  NiosII  nios"}, {"  NiosIIE nios"}, {"  NiosIIS nios"}, {"  NiosIIF nios"}};

struct CpuState {
  std::uint16_t cpu = 0;
  std::size_t nextPosition = 0;
  std::string list;
  std::vector<std::uint8_t> pending;   // the image of the last PLOAD
  std::uint32_t pendingId = 0;         // generation of the pending image
  std::uint32_t downloadedId = 0;      // generation downloaded last (0 none)
  std::uint32_t nextId = 1;
  std::uint32_t cacheParameters[2][6] = {};
};
CpuState g_cpu;
void CpuReset() { g_cpu = CpuState{}; }
KvnResetRegistration g_cpuReset(CpuReset);

int SelectRow(std::uintptr_t value) {
  CBF_EndOfArgs();
  EMU_SelectCpu(static_cast<int>(value));
  return 1;
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// '*' any run, '?' any one character; letters compared without case.
bool Wildcard(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') {
    for (const char* t = text;; ++t) {
      if (Wildcard(pattern + 1, t)) return true;
      if (*t == '\0') return false;
    }
  }
  if (*text == '\0') return false;
  if (*pattern != '?' &&
      std::toupper(static_cast<unsigned char>(*pattern)) != std::toupper(static_cast<unsigned char>(*text)))
    return false;
  return Wildcard(pattern + 1, text + 1);
}

int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not accepted either
}

}  // namespace

CommandEntry EMU_CpuTable[] = {
    {kCmdKeyword, "NII", "NIOSII", " NiosII  ", 0, &SelectRow, "emu:sys.cpu"},
    {kCmdKeyword, "NIIE", "NIOSIIE", " NiosIIE ", 1, &SelectRow, "emu:sys.cpu"},
    {kCmdKeyword, "NIIS", "NIOSIIS", " NiosIIS ", 2, &SelectRow, "emu:sys.cpu"},
    {kCmdKeyword, "NIIF", "NIOSIIF", " NiosIIF ", 3, &SelectRow, "emu:sys.cpu"},
    kEnd,
};

std::uint16_t EMU_CpuNumber() { return g_cpu.cpu; }
void EMU_SetCpuNumber(std::uint16_t cpu) { g_cpu.cpu = cpu; }

std::string EMU_CpuKeyword() {
  const char* d = kVariants[g_cpu.cpu < 4 ? g_cpu.cpu : 0].description + 2;
  std::string name(d, std::strcspn(d, " "));
  return name;
}

std::string EMU_GetCpuName() {
  const char* d = kVariants[g_cpu.cpu < 4 ? g_cpu.cpu : 0].description + 2;
  const char* family = d + std::strcspn(d, " ");
  while (*family == ' ') ++family;
  return family;
}

const std::string& EMU_CpuList() {
  if (g_cpu.list.empty()) EMU_BuildCpuList();
  return g_cpu.list;
}

void EMU_ResetCpuSelection() {
  g_cpu.cpu = 0;
  g_cpu.nextPosition = 0;
}

void EMU_BuildCpuList() {
  std::string list;
  bool overflow = false;
  for (const CommandEntry* row = EMU_CpuTable; row->flags != 0; ++row) {
    if (row->flags & (kCmdDisabled | kCmdHidden)) continue;
    const char* d = kVariants[row->value].description;
    while (*d == ' ') ++d;
    const std::string name(d, std::strcspn(d, " "));
    if (name.empty()) continue;
    if (list.size() + name.size() + 1 > kCpuListMax) {
      overflow = true;
      break;
    }
    list += name;
    list += ',';
  }
  if (!list.empty()) list.pop_back();
  g_cpu.list = list;
  if (overflow) WIN_Warning("!!cpu list overflow");
}

int EMU_SetupCpu() {
  if (EMU_ModeFlags() & 0x40) return 0;
  EMU_LockSystemModes();
  // The variant's cache parameters for the cache views.
  std::memset(g_cpu.cacheParameters, 0, sizeof g_cpu.cacheParameters);
  if (g_cpu.cpu == 2 || g_cpu.cpu == 3) {
    const std::uint32_t first[] = {3, 16, 1, 256, 0, 0};
    std::memcpy(g_cpu.cacheParameters[0], first, sizeof first);
  }
  if (g_cpu.cpu == 3) {
    const std::uint32_t second[] = {16, 1, 256, 0, 0, 0};
    std::memcpy(g_cpu.cacheParameters[1], second, sizeof second);
  }
  EmuSystemConfig& c = EMU_SystemConfig();
  c.stateLayout = (EMU_ModeFlags() & 0x800020u) ? 19 : 7;
  if (EMU_ModeFlags() & 0x20000u) c.stateLayout = 4099;
  if (EMU_ModeFlags() & 0x8002000u) c.stateLayout = 19;
  EMU_SetupBreakpointHooks(0);
  EMU_InitVco();
  return 0;
}

// Minimal for now: the CPU record travels in a package tree of the
// shared-resource client, which is not part of this build.
// Minimal for now: the CPU record goes to the shared-resource client, whose
// package types come with the shared-resource framework.
void EMU_SendCpuRecord() {}

void EMU_SelectCpu(int cpu) {
  EMU_ChangeSystemMode(256);
  // The settings return to their defaults; NEXTCPU goes on where it was.
  const std::size_t next = g_cpu.nextPosition;
  EMU_ResetSystemSettings();
  g_cpu.nextPosition = next;
  g_cpu.cpu = static_cast<std::uint16_t>(cpu);
  EMU_SetupCpu();
  EMU_SetupBreakpointHooks(0);
  EMU_SelectMessageEntry(EMU_ModeFlags());
  EMU_DownloadPendingImage(0);
  EMU_SendCpuRecord();
  EMU_ApplySystemSettings();
  EMU_SendPollingSettings();
  EMU_SendConnectionSettings(0);
  FLASH_Reset();  // the flash declarations belong to the processor
  EMU_ResetCores();
  EMU_ChangeSystemMode(256);
  PER_ReloadDefault();  // the default peripheral file is named after the processor
}

int EMU_CmdCpu(std::uintptr_t) {
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(EMU_CpuTable));
  return CBF_Keyword(EMU_CpuTable);
}

int EMU_CmdNextCpu(std::uintptr_t) {
  CBF_EndOfArgs();
  std::size_t count = 0;
  while (EMU_CpuTable[count].flags != 0) ++count;
  std::size_t at = g_cpu.nextPosition;
  while (at < count && (EMU_CpuTable[at].flags & (kCmdDisabled | kCmdHidden))) ++at;
  if (at >= count) {
    ZEV_FoundFlag() = 0;
    return 1;
  }
  g_cpu.nextPosition = at + 1;
  EMU_SelectCpu(static_cast<int>(EMU_CpuTable[at].value));
  ZEV_FoundFlag() = 1;
  return 1;
}

// ---- Intel HEX ------------------------------------------------------------------------------------------

IntelHexResult EMU_ReadIntelHexRecord(IntelHexSource& source, IntelHexRecord& record, bool lowerCase,
                                      int maximumCount) {
  int c = 0;
  for (;;) {
    c = source.Next();
    if (c == -2) return IntelHexResult::ReadError;
    if (c == -1 || c == 0x1A) return IntelHexResult::End;
    if (c == '\r' || c == '\n') continue;
    if (c == ' ' || c == '$') {
      do {
        c = source.Next();
        if (c == -2) return IntelHexResult::ReadError;
        if (c == -1 || c == 0x1A) return IntelHexResult::End;
      } while (c != '\r' && c != '\n');
      continue;
    }
    if (c != ':') return IntelHexResult::BadChar;
    break;
  }
  IntelHexResult failure = IntelHexResult::Record;
  const auto byte = [&]() -> int {
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      const int d = source.Next();
      if (d < 0) {
        failure = d == -2 ? IntelHexResult::ReadError : IntelHexResult::Truncated;
        return -1;
      }
      int v = HexDigit(static_cast<std::uint8_t>(d));
      if (v < 0 && lowerCase && d >= 'a' && d <= 'f') v = d - 'a' + 10;
      if (v < 0) {
        failure = IntelHexResult::BadChar;
        return -1;
      }
      value = value << 4 | v;
    }
    return value;
  };
  const int count = byte();
  if (count < 0) return failure;
  if (count > maximumCount) return IntelHexResult::TooLong;
  const int hi = byte();
  const int lo = hi < 0 ? -1 : byte();
  const int type = lo < 0 ? -1 : byte();
  if (type < 0) return failure;
  record.count = static_cast<std::uint8_t>(count);
  record.address = static_cast<std::uint16_t>(hi << 8 | lo);
  record.type = static_cast<std::uint8_t>(type);
  unsigned sum = static_cast<unsigned>(count + hi + lo + type);
  for (int i = 0; i < count; ++i) {
    const int b = byte();
    if (b < 0) return failure;
    record.data[i] = static_cast<std::uint8_t>(b);
    sum += static_cast<unsigned>(b);
  }
  const int check = byte();
  if (check < 0) return failure;
  record.sum = static_cast<std::uint8_t>(sum + static_cast<unsigned>(check));
  return IntelHexResult::Record;
}

std::string EMU_ParseIntelHex(const std::uint8_t* text, std::size_t length, std::size_t capacity,
                              std::vector<std::uint8_t>& image, IntelHexImageOptions* options) {
  IntelHexImageOptions defaults;
  IntelHexImageOptions& o = options ? *options : defaults;
  o.badSums = 0;
  image.assign(capacity, 0);
  std::size_t highest = 0;
  std::uint32_t base = 0;
  IntelHexSource source;
  source.cursor = text;
  source.end = text + length;
  IntelHexRecord record;
  for (;;) {
    const IntelHexResult r = EMU_ReadIntelHexRecord(source, record, false, 255);
    if (r == IntelHexResult::End) break;
    if (r != IntelHexResult::Record) return "!!illegal file";
    // A record whose bytes do not sum to zero is damaged: nothing of the
    // file is loaded, unless the caller only warns about such records.
    if (record.sum != 0) {
      if (!o.keepBadSums) return "!!wrong checksum";
      ++o.badSums;
    }
    if (record.type == 0) {
      const std::uint64_t from = static_cast<std::uint64_t>(base) + record.address;
      if (from + record.count > capacity) return "!!illegal file";
      // An empty data record copies nothing (an image of capacity 0 has no
      // storage to copy into).
      if (record.count > 0) std::memcpy(image.data() + from, record.data, record.count);
      highest = std::max<std::size_t>(highest, static_cast<std::size_t>(from) + record.count);
    } else if (record.type == 4 || (record.type == 2 && o.segmentRecords)) {
      if (record.count < 2) {
        if (o.strictSegments) return "!!illegal file";
        continue;
      }
      const auto value = static_cast<std::uint32_t>(record.data[0] << 8 | record.data[1]);
      base = record.type == 4 ? value << 16 : value << 4;
    }
  }
  image.resize(highest);
  return "";
}

int EMU_CmdLoadImage(std::uintptr_t target) {
  char name[512] = {};
  CBF_FileArg(name, 0);
  CBF_EndOfArgs();
  BufferedFile* file = FILE_Open(name, kFileRead);
  if (!file) WIN_Error(FILE_LastErrorKey());
  const long size = static_cast<long>(FILE_GetLength(file));
  std::vector<std::uint8_t> text(static_cast<std::size_t>(size > 0 ? size : 0));
  const long n = size > 0 ? FILE_Read(file, text.data(), size) : 0;
  FILE_Close(file);
  if (n < 0) WIN_Error(FILE_LastErrorKey());
  text.resize(static_cast<std::size_t>(n));
  std::vector<std::uint8_t> image;
  const std::string refusal = EMU_ParseIntelHex(text.data(), text.size(), text.size() / 2, image);
  if (!refusal.empty()) WIN_Error(refusal.c_str());
  if (target == 0) {
    g_cpu.pending = std::move(image);
    g_cpu.pendingId = g_cpu.nextId++;
    g_cpu.downloadedId = 0;
    EMU_DownloadImage(g_cpu.pending);
  }
  if (target == 1) ANA_LoadImage(image.data(), image.size());
  return 1;
}

int EMU_DownloadImage(const std::vector<std::uint8_t>& image) {
  const std::uint32_t id = &image == &g_cpu.pending ? g_cpu.pendingId : 0;
  if (id != 0 && id == g_cpu.downloadedId) return 1;
  g_cpu.downloadedId = 0;
  if (image.size() < 2) return 1;
  std::size_t offset = 0;
  for (;;) {
    const std::size_t n = std::min(kImageBlock, image.size() - offset);
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(12);
    m->SetWord(kEmuParam0, static_cast<std::uint32_t>(offset));
    m->SetWord(kEmuParam2, static_cast<std::uint32_t>(n));
    if (n) std::memcpy(m->Payload(), image.data() + offset, n);
    const int status = EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(144 + n), 16), 16);
    if (status != 1) return EMU_ReportError(status);
    if (n == 0) break;
    offset += n;
  }
  g_cpu.downloadedId = id;
  return 1;
}

int EMU_DownloadPendingImage(int value) {
  if (!(EMU_ModeFlags() & kEmuModeFirstController) || g_cpu.pending.empty()) return value;
  if (g_cpu.pendingId == g_cpu.downloadedId) return value;
  return EMU_DownloadImage(g_cpu.pending);
}

// Minimal for now: no built-in interface image is part of this build
// (interface kind 2 downloads nothing).
void EMU_DownloadBuiltinImage() {}

void EMU_ForgetDownloadedImage() { g_cpu.downloadedId = 0; }
const std::vector<std::uint8_t>& EMU_PendingImage() { return g_cpu.pending; }

// ---- Script functions ------------------------------------------------------------------------------

void EMU_FnCpu(void* result, const void* const*) { ZevResultText(result, EMU_CpuKeyword()); }

void EMU_FnCpuIs(void* result, const void* const* args) {
  const std::string patterns = ZevRawName(ZevArgText(args, 0));
  const std::string name = EMU_CpuKeyword();
  bool match = false;
  std::size_t from = 0;
  while (!match && from <= patterns.size()) {
    std::size_t comma = patterns.find(',', from);
    if (comma == std::string::npos) comma = patterns.size();
    std::string one = patterns.substr(from, comma - from);
    while (!one.empty() && one.front() == ' ') one.erase(0, 1);
    while (!one.empty() && one.back() == ' ') one.pop_back();
    if (!one.empty() && Wildcard(one.c_str(), name.c_str())) match = true;
    from = comma + 1;
  }
  ZevResultBool(result, match);
}
