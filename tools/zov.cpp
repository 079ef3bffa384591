#include "tools/zov.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emumsg.h"
#include "emu/map.h"
#include "emu/mapcmd.h"
#include "emu/zovmod.h"
#include "core/storewrite.h"
#include "symbols/load.h"
#include "tools/helpwin.h"
#include "tools/hist.h"
#include "tools/hostwin.h"
#include "tools/store.h"
#include "tools/count.h"
#include "tools/zovload.h"
#include "window/winout.h"

namespace {

constexpr std::uint8_t kCodeRead = 10;
constexpr std::uint8_t kCodeWrite = 11;
constexpr std::uint32_t kToolLengthWord = 4240;  // header and 4096 payload bytes
constexpr std::uint32_t kUnmappedWord = 0xADDEADDEu;

ZovState g_zov;

// One message buffer of the tool (the header and the 4096-byte payload fit).
EmuMessage& Message() {
  static const std::unique_ptr<EmuMessage> message = std::make_unique<EmuMessage>();
  return *message;
}

void PrepareMemoryMessage(EmuMessage& m, std::uint8_t code, const AddressValue& translated, std::uint32_t count) {
  std::memset(m.bytes, 0, kEmuHeaderSize);
  m.SetCode(code);
  m.SetWord(kEmuParam0, translated.offset);
  m.SetWord(kEmuParam1, translated.access);
  m.SetWord(kEmuParam2, count);
  m.SetWord(kEmuParam3, 1);
  m.SetWord(kEmuParam4, 1);
}

// The block of the map that holds the address: its translated form and the
// bytes of the next access (at most count and one chunk).
std::uint32_t Block(const AddressValue& address, std::uint64_t remaining, AddressValue* translated) {
  std::uint32_t contiguous = 0;
  MAP_GetBlock(&address, translated, &contiguous);
  std::uint64_t n = remaining;
  if (static_cast<std::int32_t>(contiguous) > 0) n = std::min<std::uint64_t>(n, contiguous);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kZovChunk));
}

AddressValue Advance(const AddressValue& address, std::uint32_t by) {
  return AddressValue{address.offset + by, address.access};
}

}  // namespace

ZovState& ZOV_State() { return g_zov; }

// ---- Status ---------------------------------------------------------------------------------

int ZOV_StatusText(int status) {
  if (status == 0) status = kZovStatusDone;
  ZovState& z = g_zov;
  z.status = status;
  z.argument.clear();
  switch (status) {
    case 1: z.key.clear(); z.text.clear(); break;
    case 2: z.key = "#emu_errrun"; z.text = "emulator running"; break;
    case 128: z.key = "#emu_errpwrf"; z.text = "emulator power fail"; break;
    case 135: z.key = "#emu_errcnf"; z.text = "emulator configuration error"; break;
    case 138: z.key = "#emu_errsysm"; z.text = "emulator system memory fail"; break;
    default: {
      char code[8];
      std::snprintf(code, sizeof code, "%02X", static_cast<unsigned>(status) & 0xFF);
      z.key = "#emu_errfatal";
      z.argument = code;
      z.text = "emulator fatal error";
      break;
    }
  }
  if (status >= 128 && !z.switchingDown) {
    z.switchingDown = true;
    ZOV_SetToolMode(0);
    z.switchingDown = false;
  }
  return status;
}

void ZOV_RaiseLastError() {
  if (g_zov.status <= 1) return;
  WIN_SetSearchItem(g_zov.argument);
  WIN_Error(g_zov.key.c_str());
}

void ZOV_WarnLastError() {
  if (g_zov.status <= 1) return;
  WIN_SetSearchItem(g_zov.argument);
  WIN_Warning(g_zov.key.c_str());
}

// ---- Messages ---------------------------------------------------------------------------------

int ZOV_ExecuteMessage(EmuMessage& m) {
  const std::uint8_t code = m.Code();
  if (code == 0) return m.Status();
  int status = kZovStatusDone;
  if (code == kCodeRead || code == kCodeWrite) {
    const AccessWord access = m.Word(kEmuParam1);
    const std::uint32_t count = std::min<std::uint32_t>(m.Word(kEmuParam2), kZovChunk);
    if (g_zov.up) {
      status = kZovStatusSystemUp;
    } else if (access & kMapModuleClass) {
      status = ZOV_ModuleAccess(&m);
    } else if (code == kCodeRead) {
      for (std::uint32_t i = 0; i < (count + 3) / 4; ++i) StoreU32LE(m.Payload() + 4 * i, kUnmappedWord);
    } else if (!g_zov.unmappedWritten && count > 0) {
      // Nothing takes the data: note where it was lost.
      g_zov.unmappedWritten = true;
      g_zov.firstUnmapped = AddressValue{m.Word(kEmuParam0), access};
    }
  } else if (EmuMessageExecutor link = EMU_RegisteredBackEnd(EmuBackEnd::DirectLink)) {
    status = link(m, kToolLengthWord, 0);
  } else {
    status = 28;
  }
  if (status == 0) status = kZovStatusDone;
  m.SetStatus(static_cast<std::uint8_t>(status));
  return status;
}

// ---- Memory ---------------------------------------------------------------------------------

int ZOV_ReadMemory(const AddressValue& address, std::uint8_t* buffer, std::uint32_t count) {
  EmuMessage& m = Message();
  AddressValue at = address;
  std::uint32_t done = 0;
  while (done < count) {
    AddressValue translated;
    const std::uint32_t n = Block(at, count - done, &translated);
    PrepareMemoryMessage(m, kCodeRead, translated, n);
    const int status = ZOV_ExecuteMessage(m);
    if (status != kZovStatusDone) return ZOV_StatusText(status);
    std::memcpy(buffer + done, m.Payload(), n);
    done += n;
    at = Advance(at, n);
  }
  return ZOV_StatusText(kZovStatusDone);
}

int ZOV_WriteMemory(const AddressValue& address, std::uint32_t count, const std::uint8_t* buffer, bool verify) {
  EmuMessage& m = Message();
  AddressValue at = address;
  std::uint32_t done = 0;
  std::vector<std::uint8_t> back;
  while (done < count) {
    AddressValue translated;
    const std::uint32_t n = Block(at, count - done, &translated);
    PrepareMemoryMessage(m, kCodeWrite, translated, n);
    std::memcpy(m.Payload(), buffer + done, n);
    int status = ZOV_ExecuteMessage(m);
    if (status != kZovStatusDone) return ZOV_StatusText(status);
    // Unmapped space keeps nothing to read back: the write there is noted.
    if (verify && (translated.access & kMapModuleClass)) {
      PrepareMemoryMessage(m, kCodeRead, translated, n);
      status = ZOV_ExecuteMessage(m);
      if (status != kZovStatusDone) return ZOV_StatusText(status);
      for (std::uint32_t i = 0; i < n; ++i) {
        if (m.Payload()[i] != buffer[done + i]) {
          m.SetWord(kEmuParam0, at.offset + i);
          return ZOV_StatusText(kZovStatusVerify);
        }
      }
    }
    done += n;
    at = Advance(at, n);
  }
  return ZOV_StatusText(kZovStatusDone);
}

void ZOV_WriteMemoryOrFail(const AddressValue& address, std::uint32_t count, const std::uint8_t* buffer,
                           bool verify) {
  if (ZOV_WriteMemory(address, count, buffer, verify) != kZovStatusDone) ZOV_RaiseLastError();
}

namespace {

// Fills the chunk with the pattern from its first byte on.
void FillChunk(std::uint8_t* chunk, std::uint32_t length, const std::uint8_t* pattern, std::uint32_t patternLength) {
  if (patternLength == 1) {
    std::memset(chunk, pattern[0], length);
    return;
  }
  for (std::uint32_t i = 0; i < length; i += patternLength)
    std::memcpy(chunk + i, pattern, std::min(patternLength, length - i));
}

}  // namespace

int ZOV_SetRange(const AddressValue& address, std::uint64_t count, const std::uint8_t* pattern,
                 std::uint32_t patternLength, bool verify) {
  if (patternLength == 0 || count == 0) return kZovStatusDone;
  std::vector<std::uint8_t> chunk(kZovChunk);
  AddressValue at = address;
  std::uint64_t left = count;
  while (left > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kZovChunk));
    // Every chunk starts with the pattern's first byte.
    if (patternLength < n) n -= n % patternLength;
    FillChunk(chunk.data(), n, pattern, patternLength);
    const int status = ZOV_WriteMemory(at, n, chunk.data(), verify);
    if (status != kZovStatusDone) return status;
    at = Advance(at, n);
    left -= n;
    if (left > 0 && WIN_CheckBreak()) WIN_ErrInterrupted();
  }
  return kZovStatusDone;
}

// ---- Unmapped writes ------------------------------------------------------------------------

std::string ZOV_FormatAddress(const AddressValue& address) {
  char text[32];
  const std::uint32_t half = address.access & 0x1F;
  if ((address.access & kMapModuleClass) && half != 0)
    std::snprintf(text, sizeof text, "E%u%c:%08X", (half + 1) / 2, (half & 1) ? 'L' : 'H', address.offset);
  else
    std::snprintf(text, sizeof text, "C:%08X", address.offset);
  return text;
}

void ZOV_ReportUnmappedWrites() {
  if (!g_zov.unmappedWritten) return;
  g_zov.unmappedWritten = false;
  WIN_SetMessageArg(0, ZOV_FormatAddress(g_zov.firstUnmapped));
  WIN_Warning("#zov_unmapped");
}

// ---- Arguments ------------------------------------------------------------------------------

namespace {

struct ZovRange {
  AddressValue start;
  std::uint64_t length = 0;  // 0: a single address
};

// An address or range argument of the tool: the ranges in order (none when
// the argument is absent).
std::vector<ZovRange> RangeArgument() {
  const AccessWord access = ZOV_ParseClassPrefix();
  const std::uint32_t type = static_cast<std::uint32_t>(CBF_RangeArg(0x80 | 0x0C | 0x1000));
  std::vector<ZovRange> ranges;
  const ParserResult& r = PAR_Result();
  if (type == kParHex || type == kParInteger) {
    ranges.push_back({AddressValue{static_cast<std::uint32_t>(r.I()), access}, 0});
  } else if (type == kParRange) {
    for (int k = 0; k + 1 < r.Count(); k += 2) {
      const std::uint64_t from = r.Elem(k), to = r.Elem(k + 1);
      if (to < from) continue;
      ranges.push_back({AddressValue{static_cast<std::uint32_t>(from), access}, to - from + 1});
    }
  } else if (type == kParAddress) {
    ranges.push_back({AddressValue{static_cast<std::uint32_t>(CBF_ArgResult().address.offset), access}, 0});
  }
  return ranges;
}

int SetVerifyOption(std::uintptr_t) {
  g_zov.setVerify = true;
  return 1;
}

CommandEntry g_setOptions[] = {
    {kCmdOption, "V", "VERIFY", " Verify  ", 0, &SetVerifyOption, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

// ---- Commands ---------------------------------------------------------------------------------

int ZOV_DataSet(std::uintptr_t) {
  g_zov.setVerify = false;
  const std::vector<ZovRange> ranges = RangeArgument();
  const int length = CBF_ParseValueList(1);
  CBF_Options(g_setOptions);
  CBF_EndOfArgs();
  if (length <= 0 || ranges.empty()) return 1;
  const std::vector<std::uint8_t> values(CBF_ValueListData(), CBF_ValueListData() + length);
  for (const ZovRange& range : ranges) {
    const int status = range.length == 0
                           ? ZOV_WriteMemory(range.start, static_cast<std::uint32_t>(length), values.data(), g_zov.setVerify)
                           : ZOV_SetRange(range.start, range.length, values.data(), static_cast<std::uint32_t>(length),
                                          g_zov.setVerify);
    if (status != kZovStatusDone) {
      g_zov.unmappedWritten = false;
      ZOV_RaiseLastError();
    }
  }
  ZOV_ReportUnmappedWrites();
  return 1;
}

int ZOV_DataCopy(std::uintptr_t) {
  const std::vector<ZovRange> source = RangeArgument();
  std::vector<ZovRange> target;
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) target = RangeArgument();
  CBF_EndOfArgs();
  if (source.size() != 1 || source[0].length == 0) CBF_Error("##cbf_simplerange");
  const ZovRange& s = source[0];
  const AddressValue to = target.empty() ? s.start : target[0].start;
  const std::uint64_t total = s.length;
  std::vector<std::uint8_t> buffer(kZovChunk);
  const bool backwards = s.start.offset < to.offset;
  std::uint64_t done = 0;
  while (done < total) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(total - done, kZovChunk));
    // Backwards from the end when the destination lies above the source.
    const std::uint64_t at = backwards ? total - done - n : done;
    const AddressValue from = Advance(s.start, static_cast<std::uint32_t>(at));
    if (ZOV_ReadMemory(from, buffer.data(), n) != kZovStatusDone) ZOV_RaiseLastError();
    if (ZOV_WriteMemory(Advance(to, static_cast<std::uint32_t>(at)), n, buffer.data(), false) != kZovStatusDone) {
      g_zov.unmappedWritten = false;
      ZOV_RaiseLastError();
    }
    done += n;
    if (done < total && WIN_CheckBreak()) WIN_ErrInterrupted();
  }
  ZOV_ReportUnmappedWrites();
  return 1;
}

// ---- System mode, state line and poll ---------------------------------------------------------

namespace {

// Set while the tool itself switches the modules: it sets its flags then.
bool g_settingMode = false;

// The modules were switched by another command of the tool (the eXception
// group's RESETPOL or RESET): the system follows them.
void FollowModuleMode(int mode) {
  if (g_settingMode) return;
  g_zov.up = (mode & 0xFF) == 3;
  g_zov.standby = false;
}

}  // namespace

void ZOV_SetToolMode(int mode) {
  const bool standby = (mode & 0x100) != 0;
  const bool up = (mode & 0xFF) == 3 && !standby;
  g_settingMode = true;
  try {
    // The modules belong to the target only while the system is up.
    ZOV_SetSystemMode(up ? 3 : 0);
  } catch (...) {
    g_settingMode = false;
    throw;
  }
  g_settingMode = false;
  g_zov.standby = standby;
  g_zov.up = up;
  if ((mode & 0xFF) != 0) g_zov.configured = true;
}

int ZOV_SystemUpDown(std::uintptr_t value) {
  CBF_EndOfArgs();
  ZOV_SetToolMode(static_cast<int>(value));
  return 1;
}

std::string ZOV_StateText() {
  if (!g_zov.configured) return "not configured       ";
  if (!g_zov.power) return "POWER DOWN           ";
  if (g_zov.up) return "running              ";
  if (g_zov.standby) return "system standby       ";
  return "system down          ";
}

void ZOV_StateLine() {
  WIN_SetAttribute(g_zov.configured && g_zov.power && g_zov.up ? 0x200 : 0);
  WIN_PutString(ZOV_StateText().c_str());
  WIN_SetAttribute(0);
}

void ZOV_Poll(int) {
  // A command that lost data in unmapped space says so.
  ZOV_ReportUnmappedWrites();
  if (++g_zov.pollCount <= 10) return;
  const std::uint32_t now = OS_GetTimeMs();
  if (static_cast<std::int32_t>(now - g_zov.nextPoll) < 0) return;
  g_zov.nextPoll = now + 500;
  g_zov.pollCount = 0;
}

int ZOV_Reset(std::uintptr_t) {
  CBF_EndOfArgs();
  ZOV_DetectModules();
  ZOV_SetToolMode(0);
  g_zov.configured = false;
  g_zov.power = true;
  COUNT_Reset(CounterInstance::Zov);
  return 1;
}

void ZOV_Init() {
  g_zov = ZovState{};
  ZOV_DetectModules();
}

// ---- Settings ---------------------------------------------------------------------------------

int ZOV_StoreSystem(std::uintptr_t) {
  if (g_zov.standby) COM_StoreLine("SYSTEM.MODE STANDBY");
  else COM_StoreLine(g_zov.up ? "SYSTEM.UP" : "SYSTEM.DOWN");
  COM_StoreNewline();
  return 1;
}

int ZOV_StoreDefault(std::uintptr_t) {
  MAP_Store(0);
  ZOV_StoreException(0);
  ZOV_StoreSystem(0);
  COUNT_Store(0);
  return 1;
}

int ZOV_StoreAll(std::uintptr_t) {
  ZOV_StoreDefault(0);
  COM_StoreWindows(0);
  return 1;
}

namespace {

constexpr CommandEntry StoreRow(const char* shortName, const char* longName, const char* label, int (*writer)(std::uintptr_t)) {
  return CommandEntry{kCmdCommand, shortName, longName, label, 0, writer, nullptr};
}

int ToolStore(std::uintptr_t kind) { return COM_StoreCommand(static_cast<int>(kind), ZOV_StoreTable); }

}  // namespace

CommandEntry ZOV_StoreTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    StoreRow(nullptr, "DEFAULT", " DEFAULT ", &ZOV_StoreDefault),
    StoreRow("ALL", nullptr, "   ALL   ", &ZOV_StoreAll),
    StoreRow("MAP", nullptr, "   MAP   ", &MAP_Store),
    StoreRow("X", "EXCEPTION", "eXception", &ZOV_StoreException),
    StoreRow("SYS", "SYSTEM", " SYStem  ", &ZOV_StoreSystem),
    StoreRow("C", "COUNT", "  Count  ", &COUNT_Store),
    StoreRow("ND", "NODATE", " NoDate  ", &COM_StoreNoDate),
    StoreRow("W", "WIN", "   Win   ", &COM_StoreWindows),
    StoreRow("WPAGE", "WINPAGE", " WinPAGE ", &COM_StoreWinPage),
    StoreRow("HIST", "HISTORY", " HISTory ", &HIST_Store),
    StoreRow("HELP", nullptr, " HELP ", &HLP_StoreSettings),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Tables -----------------------------------------------------------------------------------

namespace {

int SysView(std::uintptr_t) {
  CBF_EndOfArgs();
  return 1;
}
int SysReset(std::uintptr_t) {
  CBF_EndOfArgs();
  ZOV_SetToolMode(0);
  return 1;
}
int Nothing(std::uintptr_t) {
  CBF_EndOfArgs();
  return 1;
}

CommandEntry g_modeTable[] = {
    {kCmdKeyword, "D", "DOWN", "  Down   ", 0, &ZOV_SystemUpDown, "zov:sys.m"},
    {kCmdKeyword, "SB", "STANDBY", " StandBy ", 0x103, &ZOV_SystemUpDown, "zov:sys.m"},
    {kCmdKeyword, "U", "UP", "   Up    ", 3, &ZOV_SystemUpDown, "zov:sys.m"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int SysMode(std::uintptr_t) {
  if (!CBF_TryKeyword(g_modeTable)) CBF_EndOfArgs();
  return 1;
}

CommandEntry g_sysTable[] = {
    {kCmdSubCommand, "VIEW", nullptr, "  VIEW   ", 0, &SysView, "zov:sys."},
    {kCmdSubCommand, "U", "UP", "   Up    ", 3, &ZOV_SystemUpDown, "zov:sys.u"},
    {kCmdSubCommand, "D", "DOWN", "  Down   ", 0, &ZOV_SystemUpDown, "zov:sys.d"},
    {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &SysMode, "zov:sys.m"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &SysReset, "zov:sys.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

CommandEntry ZOV_DataTable[] = {
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &ZOV_DataSet, "emu:d.s"},
    {kCmdSubCommand, "COPY", nullptr, "  COPY   ", 0, &ZOV_DataCopy, "emu:d.copy"},
    {kCmdGroup, "LOAD", nullptr, "  LOAD   ", CBF_TableValue(LOAD_LoadFormatTable), &ZOV_DataLoad, "emu:d.load"},
    {kCmdGroup, "SAVE", nullptr, "  SAVE   ", CBF_TableValue(LOAD_LoadFormatTable), &ZOV_DataSave, "emu:d.save"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry ZOV_RootTable[] = {
    {kCmdGroup, "D", "DATA", "  Data   ", CBF_TableValue(ZOV_DataTable), &CBF_SubCommand, "zov:d"},
    {kCmdGroup, "SYS", "SYSTEM", " SYStem  ", CBF_TableValue(g_sysTable), &CBF_SubCommand, "zov:sys"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &ZOV_Reset, "zov:res"},
    {kCmdGroup, "MAP", nullptr, "   MAP   ", CBF_TableValue(MAP_ZovCommandTable), &MAP_GroupCommand, "zov:map"},
    {kCmdGroup, "X", "EXCEPTION", "eXception", CBF_TableValue(ZOV_ExceptionTable), &ZOV_GroupException, "zov:x"},
    {kCmdCommand, "STO", "STORE", "  STOre  ", 0, &ToolStore, "zov:sto"},
    {kCmdCommand, "ASTO", "AUTOSTORE", "AutoSTOre", 1, &ToolStore, "zov:asto"},
    {kCmdCommand, "CSTO", "CLIPSTORE", "ClipSTOre", 2, &ToolStore, "zov:csto"},
    {kCmdGroup, "C", "COUNT", "  Count  ", CBF_TableValue(COUNT_CommandTable(CounterInstance::Zov)), &COUNT_Group,
     "zov:c"},
    {kCmdCommand, "BM", "BOOKMARK", "BOOKMARK ", 0, &Nothing, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void ZOV_RegisterDevice() {
  SystemDeviceOwner owner;
  owner.rootTable = ZOV_RootTable;
  owner.statusPainter = &ZOV_StateLine;
  owner.afterUpdate = &ZOV_Poll;
  owner.init = &ZOV_Init;
  DEV_RegisterOwner(DEV_Zov(), owner);
  ZOV_RegisterToolModeHook(&FollowModuleMode);
}
