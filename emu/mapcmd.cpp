// The MAP command group of the debugger and of the EPROM-simulator tool,
// the state and list windows of the map and its STOre writer.
#include "emu/mapcmd.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/fmt.h"
#include "core/message.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emuflag.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/map.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Row flags of the table: entries that need mapping hardware, entries that
// need ROM modules.
constexpr std::uint32_t kNeedsMapper = kCmdLockGroup1;
constexpr std::uint32_t kNeedsModules = kCmdLockGroup2;

constexpr int kFieldWidth = 22;
constexpr int kStateWidth = 61;

enum class Op { Set, Clear, Flag, Bus, Wait, Pool, NoPool };

// What a range entry applies.
struct AttributeEntry {
  Op op;
  std::uint32_t bit;
};

MapRangeArgument g_argument;

// The argument forms follow the current device; what a command does
// follows the map it works on.
bool InTool() {
  const SystemDevice* d = DEV_Current();
  return d && d->toolKind != 0;
}
bool ZovCommand() { return MAP_CurrentInstance() == MapInstance::Zov; }

std::string Hex(std::uint32_t value) {
  char buffer[16];
  const int n = FMT_HexPrefixed(buffer, value);
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string Hex8(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08X", value);
  return buffer;
}

std::string Hex2(std::uint32_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFF);
  return buffer;
}

[[noreturn]] void SimpleRangeError() { CBF_ErrorAtArg("##cbf_simplerange"); }

void SetRange(int kind, AddressValue start, AddressValue end) {
  if (start.access == 0) start.access = kMapDefaultClass;
  if (end.access == 0) end.access = kMapDefaultClass;
  g_argument = MapRangeArgument{kind, start, end};
}

// A number argument that must be given.
std::uint32_t NumberArg(const char* label) {
  CBF_SkipBlanks();
  CBF_MarkArgStart();
  if (CBF_ValueArg(label) == static_cast<int>(kParEmpty)) CBF_ErrSyntaxHere();
  return static_cast<std::uint32_t>(CBF_ArgResult().value);
}

std::uint32_t GroupArg() {
  CBF_SkipBlanks();
  CBF_MarkArgStart();
  if (CBF_ValueArg(" <group> ") == static_cast<int>(kParEmpty)) CBF_ErrSyntaxHere();
  const std::uint64_t group = CBF_ArgResult().value;
  if (group < 1) CBF_ErrValueTooSmall();
  if (group > 255) CBF_ErrValueTooLarge();
  return static_cast<std::uint32_t>(group);
}

// Applies to the argument read last (the whole space when it was absent);
// a refusal raises the last hardware error.
void Apply(std::uint32_t mask, std::uint32_t value, std::uint32_t poolMask, std::uint32_t poolValue) {
  const bool whole = g_argument.kind == static_cast<int>(kParEmpty);
  if (MAP_ApplyRange(whole ? 1 : 0, &g_argument.start, &g_argument.end, mask, value, poolMask, poolValue) != 1)
    EMU_RaiseLastError();
}

int AttributeRow(std::uintptr_t value) {
  const AttributeEntry& e = *reinterpret_cast<const AttributeEntry*>(value);
  switch (e.op) {
    case Op::Set: return MAP_AttributeCommand(e.bit, e.bit, 0, 0);
    case Op::Clear: return MAP_AttributeCommand(e.bit, 0, 0, 0);
    case Op::Flag: return MAP_AttributeCommand(kMapReadFlag | kMapWriteFlag, e.bit, 0, 0);
    case Op::Bus: return MAP_AttributeCommand(kMapWidthMask, e.bit, 0, 0);
    case Op::Wait: return MAP_AttributeCommand(kMapWaitMask, kMapWaitMask, 0, 0);
    case Op::Pool: return MAP_AttributeCommand(0, 0, 1, 1);
    case Op::NoPool: return MAP_AttributeCommand(0, 0, 1, 0);
  }
  return 1;
}

// ---- Entries without a range attribute ------------------------------------------------------------

int CmdState(std::uintptr_t);
int CmdList(std::uintptr_t);

int CmdMonitor(std::uintptr_t) {
  MAP_GetRangeArgument(kMapArgRange | kMapArgSimple);
  const MapRangeArgument range = g_argument;
  CBF_EndOfArgs();
  MAP_SetMonitorRange(range.start.offset, range.end.offset);
  g_argument.kind = static_cast<int>(kParEmpty);
  Apply(kMapMonitor, 0, 0, 0);
  g_argument = range;
  Apply(kMapMonitor, kMapMonitor, 0, 0);
  if (!ZovCommand()) EMU_CheckBreakpoints();
  return 1;
}

int CmdComStart(std::uintptr_t) {
  WIN_StateMessage(MAP_CommAreaText());
  const int kind = MAP_GetRangeArgument(kMapArgAddress | kMapArgRange | kMapArgSimple | kMapArgOptional);
  const MapRangeArgument area = g_argument;
  CBF_EndOfArgs();
  if (kind == static_cast<int>(kParEmpty)) return 1;
  bool small = false;
  if (kind == static_cast<int>(kParAddressRange)) {
    const std::uint64_t length = static_cast<std::uint64_t>(area.end.offset) - area.start.offset + 1;
    if (area.end.offset < area.start.offset || (length != 1024 && length != 4096)) CBF_Error("##cbf_serror");
    small = length == 1024;
  }
  const std::uint32_t start = area.start.offset;
  if (small ? (start % 0x800) != 0x400 : (start % 0x1000) != 0) CBF_Error("##cbf_serror");
  MAP_SetCommArea(start, small);
  MAP_Compute(ZovCommand() ? 0 : 1);
  WIN_Message(MAP_CommAreaText());
  return 1;
}

int CmdRelocate(std::uintptr_t) {
  MAP_GetRangeArgument(kMapArgAddress);
  MAP_GetRangeArgument(kMapArgRange | kMapArgOptional);
  CBF_EndOfArgs();
  WIN_Error("##notimp");
}

int CmdSwap(std::uintptr_t on) {
  CBF_EndOfArgs();
  MAP_SetSwap(on != 0);
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!ZovCommand() && (EMU_ModeFlags() & kEmuModeMonitor)) EMU_SystemDown();
  MAP_Init();
  return 1;
}

// ---- The table ------------------------------------------------------------------------------------

constexpr AttributeEntry kRom{Op::Set, kMapRom}, kNoRom{Op::Clear, kMapRom};
constexpr AttributeEntry kRam{Op::Set, kMapRam}, kNoRam{Op::Clear, kMapRam};
constexpr AttributeEntry kFlag{Op::Flag, kMapReadFlag | kMapWriteFlag}, kReadFlag{Op::Flag, kMapReadFlag},
    kWriteFlag{Op::Flag, kMapWriteFlag}, kNoFlag{Op::Flag, 0};
constexpr AttributeEntry kByte{Op::Clear, kMapWord}, kWordE{Op::Set, kMapWord};
constexpr AttributeEntry kPage{Op::Set, kMapPage}, kNoPage{Op::Clear, kMapPage};
constexpr AttributeEntry kFrag{Op::Set, kMapFrag}, kNoFrag{Op::Clear, kMapFrag};
constexpr AttributeEntry kGap{Op::Set, kMapGap}, kNoGap{Op::Clear, kMapGap};
constexpr AttributeEntry kWait{Op::Wait, 0};
constexpr AttributeEntry kBus8{Op::Bus, 1}, kBus16{Op::Bus, 2}, kBus24{Op::Bus, 3}, kBus32{Op::Bus, 4};
constexpr AttributeEntry kBonchip{Op::Set, kMapBonchip}, kNoBonchip{Op::Clear, kMapBonchip};
constexpr AttributeEntry kDeny{Op::Set, kMapDenyAccess}, kNoDeny{Op::Clear, kMapDenyAccess};
constexpr AttributeEntry kIntern{Op::Set, kMapIntern}, kExtern{Op::Clear, kMapIntern};
constexpr AttributeEntry kOpfetch{Op::Set, kMapOpfetch}, kNoOpfetch{Op::Clear, kMapOpfetch};
constexpr AttributeEntry kVolatile{Op::Set, kMapVolatile}, kNoVolatile{Op::Clear, kMapVolatile};
constexpr AttributeEntry kConst{Op::Set, kMapConst}, kNoConst{Op::Clear, kMapConst};
constexpr AttributeEntry kInitVar{Op::Set, kMapInitVar}, kNoInitVar{Op::Clear, kMapInitVar};
constexpr AttributeEntry kUpdateOnce{Op::Set, kMapUpdateOnce}, kNoUpdateOnce{Op::Clear, kMapUpdateOnce};
constexpr AttributeEntry kProtect{Op::Set, kMapProtect}, kNoProtect{Op::Clear, kMapProtect};
constexpr AttributeEntry kPool{Op::Pool, 0}, kNoPool{Op::NoPool, 0};

std::uintptr_t V(const AttributeEntry& e) { return reinterpret_cast<std::uintptr_t>(&e); }

constexpr std::uint32_t kSub = kCmdSubCommand;
constexpr CommandEntry kEndRow{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

#define MAP_TABLE_ROWS                                                                                              \
  {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},                                         \
      {kSub, nullptr, "STATE", "  state  ", 0, &CmdState, "emu:map."},                                            \
      {kSub, "L", "LIST", "  List   ", 0, &CmdList, "emu:map.l"},                                                 \
      {kSub | kNeedsModules, "ROM", nullptr, "   ROM   ", V(kRom), &AttributeRow, "emu:map.rom"},                  \
      {kSub | kNeedsModules, "NOROM", nullptr, "  NOROM  ", V(kNoRom), &AttributeRow, "emu:map.norom"},           \
      {kSub | kNeedsMapper, "R", "RAM", "   Ram   ", V(kRam), &AttributeRow, "emu:map.r"},                        \
      {kSub | kNeedsMapper, "NR", "NORAM", "  NoRam  ", V(kNoRam), &AttributeRow, "emu:map.nr"},                  \
      {kSub | kNeedsMapper, "F", "FLAG", "  Flag   ", V(kFlag), &AttributeRow, "emu:map.f"},                      \
      {kSub | kNeedsMapper, "RF", "READFLAG", "ReadFlag ", V(kReadFlag), &AttributeRow, "emu:map.rf"},            \
      {kSub | kNeedsMapper, "WF", "WRITEFLAG", "WriteFlag", V(kWriteFlag), &AttributeRow, "emu:map.wf"},          \
      {kSub | kNeedsMapper, "NF", "NOFLAG", "  NoFlag ", V(kNoFlag), &AttributeRow, "emu:map.nf"},                \
      {kSub | kNeedsModules, "BYTE", nullptr, "  BYTE   ", V(kByte), &AttributeRow, "emu:map.byte"},              \
      {kSub | kNeedsModules, "WORD", nullptr, "  WORD   ", V(kWordE), &AttributeRow, "emu:map.word"},             \
      {kSub | kNeedsModules, "PAGE", nullptr, "  PAGE   ", V(kPage), &AttributeRow, "emu:map.page"},              \
      {kSub | kNeedsModules, "NOPAGE", nullptr, " NOPAGE  ", V(kNoPage), &AttributeRow, "emu:map.nopage"},        \
      {kSub | kNeedsModules, "FRAG", nullptr, "  FRAG   ", V(kFrag), &AttributeRow, "emu:map.frag"},              \
      {kSub | kNeedsModules, "NOFRAG", nullptr, " NOFRAG  ", V(kNoFrag), &AttributeRow, "emu:map.nofrag"},        \
      {kSub | kNeedsModules, "GAP", nullptr, "   GAP   ", V(kGap), &AttributeRow, "emu:map.gap"},                 \
      {kSub | kNeedsModules, "NOGAP", nullptr, "  NOGAP  ", V(kNoGap), &AttributeRow, "emu:map.nogap"},           \
      {kSub | kCmdLocked, "W", "WAIT", "  Wait   ", V(kWait), &AttributeRow, "emu:map.w"},                        \
      {kSub, "BUS8", nullptr, "  BUS8   ", V(kBus8), &AttributeRow, "emu:map.bus8"},                              \
      {kSub, "BUS16", nullptr, "  BUS16  ", V(kBus16), &AttributeRow, "emu:map.bus16"},                           \
      {kSub, "BUS24", nullptr, "  BUS24  ", V(kBus24), &AttributeRow, "emu:map.bus24"},                           \
      {kSub, "BUS32", nullptr, "  BUS32  ", V(kBus32), &AttributeRow, "emu:map.bus32"},                           \
      {kSub, "RO", "READONLY", nullptr, V(kBonchip), &AttributeRow, "emu:map.bo"},                                \
      {kSub, "BO", "BONCHIP", " BOnchip ", V(kBonchip), &AttributeRow, "emu:map.bo"},                             \
      {kSub, "NBO", "NOBONCHIP", "NoBOnchip", V(kNoBonchip), &AttributeRow, "emu:map.nbo"},                       \
      {kSub, "DA", "DENYACCESS", "DenyAccess", V(kDeny), &AttributeRow, "emu:map.da"},                            \
      {kSub, "NDA", "NODENYACCESS", "NoDenyAccess", V(kNoDeny), &AttributeRow, "emu:map.nda"},                    \
      {kSub | kNeedsMapper, "I", "INTERN", " Intern  ", V(kIntern), &AttributeRow, "emu:map.i"},                  \
      {kSub | kNeedsMapper, "E", "EXTERN", " Extern  ", V(kExtern), &AttributeRow, "emu:map.e"},                  \
      {kSub | kNeedsModules, "RELOC", "RELOCATE", "RELOCate ", 0, &CmdRelocate, "emu:map.reloc"},                 \
      {kSub | kNeedsModules, "SWAP", nullptr, "  SWAP   ", 1, &CmdSwap, "emu:map.swap"},                          \
      {kSub | kNeedsModules, "NOSWAP", nullptr, " NOSWAP  ", 0, &CmdSwap, "emu:map.swap"},                        \
      {kSub | kNeedsModules, "COMSTART", nullptr, "COMSTART ", 0, &CmdComStart, "emu:map.comstart"},              \
      {kSub, "MONITOR", nullptr, " MONITOR ", 0, &CmdMonitor, "emu:map.monitor"},                                 \
      {kSub, "OPF", "OPFETCH", " OPFetch ", V(kOpfetch), &AttributeRow, "emu:map.opf"},                           \
      {kSub, "NOPF", "NOPFETCH", "NOPFetch ", V(kNoOpfetch), &AttributeRow, "emu:map.nopf"},                      \
      {kSub, "VOLATILE", nullptr, "VOLATILE ", V(kVolatile), &AttributeRow, "emu:map.volatile"},                  \
      {kSub, "NVOLATILE", "NOVOLATILE", "NoVOLATILE", V(kNoVolatile), &AttributeRow, "emu:map.nvolatile"},        \
      {kSub, "CONST", nullptr, "  CONST  ", V(kConst), &AttributeRow, "emu:map.const"},                           \
      {kSub, "NCONST", "NOCONST", " NoCONST ", V(kNoConst), &AttributeRow, "emu:map.nconst"},                     \
      {kSub, "IV", "INITVAR", " InitVar ", V(kInitVar), &AttributeRow, "emu:map.iv"},                             \
      {kSub, "NIV", "NOINITVAR", "NoInitVar", V(kNoInitVar), &AttributeRow, "emu:map.niv"},                       \
      {kSub, "UO", "UPDATEONCE", "UpdateOnce", V(kUpdateOnce), &AttributeRow, "emu:map.uo"},                      \
      {kSub, "NUO", "NOUPDATEONCE", "NoUpdateOnce", V(kNoUpdateOnce), &AttributeRow, "emu:map.nuo"},              \
      {kSub | kNeedsMapper, "P", "PROTECT", " Protect ", V(kProtect), &AttributeRow, "emu:map.p"},                \
      {kSub | kNeedsMapper, "NP", "NOPROTECT", "NoProtect", V(kNoProtect), &AttributeRow, "emu:map.np"},          \
      {kSub, "POOL", nullptr, "  POOL   ", V(kPool), &AttributeRow, "emu:map.pool"},                              \
      {kSub, "NPOOL", "NOPOOL", " NoPOOL  ", V(kNoPool), &AttributeRow, "emu:map.npool"},                         \
      {kSub, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:map.res"}, kEndRow

bool IsFlagRow(const CommandEntry& row) {
  return row.handler == &AttributeRow && reinterpret_cast<const AttributeEntry*>(row.value)->op == Op::Flag;
}
bool NeedsSimulator(const CommandEntry& row) {
  if (row.handler != &AttributeRow) return false;
  const AttributeEntry* e = reinterpret_cast<const AttributeEntry*>(row.value);
  return e->op == Op::Wait || e == &kProtect || e == &kNoProtect;
}

// The locks of the entries for the device, its back end and its modules.
void UpdateLocks(CommandEntry* table, bool zov) {
  const std::uint32_t mode = EMU_ModeFlags();
  const bool mapper = !zov && (mode & kEmuModeMapper) != 0;
  const bool simulator = !zov && (mode & kEmuModeSimulator) != 0;
  const bool modules = MAP_Modules().Count() != 0;
  for (CommandEntry* row = table; row->flags != 0; ++row) {
    if (CBF_Kind(*row) != kSub) continue;
    bool locked = false;
    if ((row->flags & kNeedsMapper) && !mapper) locked = true;
    if ((row->flags & kNeedsModules) && !modules) locked = true;
    if (NeedsSimulator(*row) && !simulator) locked = true;
    row->flags = locked ? (row->flags | kCmdLocked) : (row->flags & ~kCmdLocked);
    if (IsFlagRow(*row)) {
      row->flags = MAP_FlagMemoryPresent() ? (row->flags & ~kCmdDisabled) : (row->flags | kCmdDisabled);
    }
  }
}

// Why a locked entry is refused: the mapping hardware and the ROM modules
// are the debug box's, WAIT and PROTECT the simulator's (the ZOV tool has
// neither those nor a simulator).
const char* LockReason(const CommandEntry& row) {
  const bool simulator = (EMU_ModeFlags() & kEmuModeSimulator) != 0;
  if (simulator && (row.flags & (kNeedsMapper | kNeedsModules))) return "##emu_lockbox";
  if (!simulator && NeedsSimulator(row)) return "##emu_locksim";
  return nullptr;
}
const char* ZovLockReason(const CommandEntry& row) {
  const bool simulator = (EMU_ModeFlags() & kEmuModeSimulator) != 0;
  return simulator && (row.flags & kNeedsModules) ? "##emu_lockbox" : nullptr;
}

// ---- Texts ---------------------------------------------------------------------------------------

std::string HalfName(std::uint32_t half) {
  return "E" + std::to_string((half + 1) / 2) + ((half & 1) ? "L" : "H");
}

std::string RangeText(const AddressValue& start, const AddressValue& end, bool field) {
  const AccessWord a = start.access;
  std::string prefix;
  if (a == 0 || a == kMapDefaultClass) {
    prefix = "  C:";
  } else if (a & kMapModuleClass) {
    prefix = HalfName(a & 0x1F) + ":";
  } else {
    char buffer[96] = {};
    const int n = field ? EMU_FormatAddressRangeField(buffer, start, end) : EMU_FormatAddressRange(buffer, &start, &end);
    std::string text(buffer, static_cast<std::size_t>(std::max(n, 0)));
    if (field && text.size() < static_cast<std::size_t>(kFieldWidth))
      text.insert(0, static_cast<std::size_t>(kFieldWidth) - text.size(), ' ');
    return text;
  }
  if (field) return prefix + Hex8(start.offset) + "--" + Hex8(end.offset);
  return prefix + Hex(start.offset) + "--" + Hex(end.offset);
}

AddressValue StartOf(const MapRange& r) { return AddressValue{r.startOffset, r.startAccess}; }
AddressValue EndOf(const MapRange& r) { return AddressValue{r.endOffset, r.endAccess}; }

std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The optional columns of the list window.
struct Column {
  const char* title;
  MapAttributes bit;  // 0: pool or wait states
};

std::vector<std::string> ListLines() {
  const std::vector<MapRange> ranges = MAP_Ranges();
  const MapSummary& s = MAP_Summary();
  bool flags = false;
  for (const MapRange& r : ranges) flags |= (r.attributes & (kMapReadFlag | kMapWriteFlag)) != 0;
  std::vector<Column> columns;
  if (s.monitor) columns.push_back({"monitor", kMapMonitor});
  if (s.bonchip) columns.push_back({"bonchip", kMapBonchip});
  if (s.opfetch) columns.push_back({"opfetch", kMapOpfetch});
  if (s.volatileAny) columns.push_back({"volatile", kMapVolatile});
  if (s.constAny) columns.push_back({"const", kMapConst});
  if (s.initVar) columns.push_back({"initvar", kMapInitVar});
  if (s.updateOnce) columns.push_back({"updateonce", kMapUpdateOnce});
  if (s.pool) columns.push_back({"pool", 0});
  if (s.denyAccess) columns.push_back({"denyaccess", kMapDenyAccess});

  std::vector<std::string> lines;
  std::string header(kFieldWidth, ' ');
  header.replace(kFieldWidth / 2 - 3, 7, "address");
  header += "type   bus    ";
  if (flags) header += "flag      ";
  for (const Column& c : columns) header += std::string(c.title) + " ";
  if (s.waitStates) header += "waits  ";
  header += "attributes";
  lines.push_back(header);

  static const char* const kBus[] = {"     ", "bus8 ", "bus16", "bus24", "bus32", "     ", "     ", "     "};
  for (const MapRange& r : ranges) {
    const MapAttributes a = r.attributes;
    std::string line = RangeText(StartOf(r), EndOf(r), true);
    line += (a & kMapRom) ? " rom   " : (a & kMapRam) ? " ram   " : "       ";
    line += Pad(kBus[a & kMapWidthMask], 7);
    if (flags) {
      line += (a & kMapReadFlag) ? "readflag  " : (a & kMapWriteFlag) ? "writeflag " : "          ";
    }
    for (const Column& c : columns) {
      const bool has = c.bit ? (a & c.bit) != 0 : (r.pool & 1) != 0;
      line += Pad(has ? c.title : "", std::strlen(c.title) + 1);
    }
    if (s.waitStates) line += Pad(r.waitStates ? std::to_string(r.waitStates) + "." : "", 7);
    if (a & kMapRam) {
      line += (a & kMapIntern) ? " intern " : " extern ";
    } else if (a & kMapRom) {
      line += (a & kMapWord) ? " word, " : " byte, ";
      if (a & kMapPage) line += "bank " + Hex2(r.page) + ", ";
      if (a & kMapGap) {
        line += "gap  " + Hex2(static_cast<std::uint32_t>(r.group)) + "/--------";
      } else {
        if (a & kMapFrag) line += "frag " + Hex2(static_cast<std::uint32_t>(r.group)) + "/" + Hex8(r.imageOffset) + ", ";
        if (r.moduleCount == 0 || r.firstModule == 0) {
          line += "ERROR";
        } else {
          if (r.sizeClass >= 64) {
            line += std::to_string(32u << (r.sizeClass - 64)) + "K*8";
          } else if (a & kMapWord) {
            line += std::to_string(r.moduleCount / 2) + "*" + std::to_string(4u << r.sizeClass) + "K*16";
          } else {
            line += std::to_string(r.moduleCount) + "*" + std::to_string(4u << r.sizeClass) + "K*8";
          }
          line += ", ";
          for (std::uint32_t h = 0; h < r.moduleCount; ++h) line += HalfName(r.firstModule + h) + ": ";
        }
      }
    }
    if (a & kMapProtect) line += "protect ";
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> StateLines() {
  const RomModuleTable& t = MAP_Modules();
  std::vector<std::string> lines;
  lines.push_back("   ram   used break   usedblocks   used         typespeed");
  for (std::size_t i = 0; i < t.Count(); ++i) {
    const std::uint32_t d = t.descriptor[i];
    const char* size = (d & 0x800000) ? " 8192K" : (d & 0x200000) ? " 2048K" : (d & 0x10000) ? " 1024K" : "  256K";
    std::string line = std::string(size) + std::string(7, ' ') + std::string(26, ' ');
    line += " ZOV" + std::to_string(i / 2 + 1) + ((i & 1) ? "H" : "L");
    if (d & 0x60000) line += (d & 0x40000) ? " 16-bit" : "  8-bit";
    else line += std::string(7, ' ');
    lines.push_back(line);
  }
  while (lines.size() < t.Count() + 4) lines.emplace_back();
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Paints the lines into the window's body; the text "ERROR" highlighted.
int PaintLines(WindowRecord& w, const std::vector<std::string>& lines, int minWidth) {
  WIN_SelectArea(kAreaBody);
  int width = minWidth;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& text = lines[i];
    width = std::max(width, static_cast<int>(text.size()));
    WIN_GoTo(0, static_cast<int>(i));
    WIN_SetAttribute(i == 0 ? kAttrHeader : kAttrBody);
    const std::size_t error = i == 0 ? std::string::npos : text.find("ERROR");
    if (error == std::string::npos) {
      WIN_PutString(text.c_str());
    } else {
      WIN_PutString(text.substr(0, error).c_str());
      WIN_SetAttribute(kAttrNotice);
      WIN_PutString("ERROR");
      WIN_SetAttribute(kAttrBody);
      WIN_PutString(text.substr(error + 5).c_str());
    }
    WIN_ClearToEol((i == 0 ? kAttrHeader : kAttrBody) | ' ');
  }
  WIN_GoTo(0, static_cast<int>(lines.size()));
  WIN_SetAttribute(kAttrBody);
  WIN_ClearToEnd();
  w.contentWidth = width;
  w.contentHeight = static_cast<int>(lines.size());
  return 1;
}

// The windows show the map of the instance they were opened in, whichever
// is current when they are drawn.
template <MapInstance Instance>
int DrawState(WindowRecord& w) {
  const MapInstanceScope scope(Instance);
  return PaintLines(w, StateLines(), kStateWidth);
}

template <MapInstance Instance>
int DrawList(WindowRecord& w) {
  const MapInstanceScope scope(Instance);
  return PaintLines(w, ListLines(), 40);
}

WinDrawHandler StateDrawer() {
  return ZovCommand() ? &DrawState<MapInstance::Zov> : &DrawState<MapInstance::Debugger>;
}
WinDrawHandler ListDrawer() { return ZovCommand() ? &DrawList<MapInstance::Zov> : &DrawList<MapInstance::Debugger>; }

int OpenWindow(WinDrawHandler draw, int width, int height) {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  w->draw = draw;
  w->requestedWidth = width;
  w->requestedHeight = height;
  WIN_Open();
  return 1;
}

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  return OpenWindow(StateDrawer(), kStateWidth, static_cast<int>(MAP_Modules().Count()) + 4);
}

int CmdList(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  return OpenWindow(ListDrawer(), 80, 12);
}

}  // namespace

CommandEntry MAP_CommandTable[] = {MAP_TABLE_ROWS};
CommandEntry MAP_ZovCommandTable[] = {MAP_TABLE_ROWS};

int MAP_GroupCommand(std::uintptr_t table) {
  // Each table edits the map of its own instance.
  const bool zov = CBF_ValueTable(table) == MAP_ZovCommandTable;
  const MapInstanceScope scope(zov ? MapInstance::Zov : MapInstance::Debugger);
  UpdateLocks(CBF_ValueTable(table), zov);
  CBF_SetLockReason(CBF_ValueTable(table), zov ? &ZovLockReason : &LockReason);
  return CBF_SubCommand(table);
}

int MAP_AttributeCommand(std::uint32_t mask, std::uint32_t value, std::uint32_t poolMask, std::uint32_t poolValue) {
  MapCommandArgs args;
  const bool pool = mask == 0 && poolMask != 0;
  std::uint32_t waits = 0;
  // Entries without a group of their own take the next one of the counter
  // once the command is complete (not while it is only being typed).
  bool counted = !pool;
  if (!pool) {
    if (mask == kMapWaitMask) {
      waits = NumberArg(" <waits> ");
    } else if (value & kMapPage) {
      args.page = NumberArg(" <page> ");
    } else if (value & kMapFrag) {
      args.group = static_cast<std::int32_t>(GroupArg());
      args.imageOffset = NumberArg(" <offset> ");
      counted = false;
    } else if (value & kMapGap) {
      args.group = static_cast<std::int32_t>(GroupArg());
      counted = false;
    }
  }
  MAP_GetRangeArgument(kMapArgRange | kMapArgOptional);
  CBF_EndOfArgs();
  // Read and write flags cannot be set while breakpoints occupy the flag
  // memory, and the flag memory records either reads or writes: while flags
  // are in use, a request of the other kind is refused and FLAG sets read
  // flags.  NOFLAG is always allowed.
  constexpr MapAttributes kFlagBits = kMapReadFlag | kMapWriteFlag;
  if (mask == kFlagBits && value != 0 && !ZovCommand() && MAP_FlagMemoryPresent()) {
    if (EMU_FlagMemoryInUse()) WIN_Error("#emu_flagbpset");
    const MapComputeResult& mode = MAP_LastCompute();
    if (mode.flagMemoryUsed) {
      if (value == kFlagBits) value = kMapReadFlag;
      if (value == kMapReadFlag && mode.flagMemoryWrite) WIN_Error("#emu_flagwalrset");
      if (value == kMapWriteFlag && !mode.flagMemoryWrite) WIN_Error("#emu_flagralrset");
    }
  }
  if (counted) args.group = MAP_NextGroup();
  MAP_SetCommandArgs(args);
  Apply(mask, mask == kMapWaitMask ? waits : value, poolMask, poolValue);
  return 1;
}

AccessWord ZOV_ParseClassPrefix() {
  CBF_SkipBlanks();
  CBF_MarkArgStart();
  const char* text = CBF_ParseText();
  const std::size_t at = CBF_ParseCursor();
  const char* p = text + at;
  std::size_t n = 0;
  while (std::isalnum(static_cast<unsigned char>(p[n]))) ++n;
  // No colon, a device prefix ("ZOV::") or digits before the colon
  // ("0x10:" is no class): no prefix.
  if (p[n] != ':' || n == 0 || p[n + 1] == ':' || std::isdigit(static_cast<unsigned char>(p[0])))
    return kMapDefaultClass;
  std::string prefix;
  for (std::size_t i = 0; i < n; ++i) prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(p[i])));
  AccessWord access = 0;
  if (prefix == "C") {
    access = kMapDefaultClass;
  } else if (prefix.size() == 3 && prefix[0] == 'E' && prefix[1] >= '1' && prefix[1] <= '9' &&
             (prefix[2] == 'L' || prefix[2] == 'H')) {
    access = kMapModuleClass + 2 * static_cast<AccessWord>(prefix[1] - '1') + (prefix[2] == 'L' ? 1 : 2);
  } else {
    CBF_ErrorAtArg("##zov_wrongaccess");
  }
  CBF_SetParseCursor(at + n + 1);
  return access;
}

int MAP_GetRangeArgument(std::uint32_t forms) {
  const bool optional = (forms & kMapArgOptional) != 0;
  const bool simple = (forms & kMapArgSimple) != 0;
  CBF_SkipBlanks();
  CBF_MarkArgStart();
  if (InTool()) {
    const AccessWord access = ZOV_ParseClassPrefix();
    std::uint32_t flags = kParEmpty;
    if (forms & kMapArgRange) flags |= kParRange | kParHex | kParInteger;
    if (forms & kMapArgAddress) flags |= kParHex | kParInteger;
    const int type = CBF_RangeArg(flags);
    const ParserResult& r = PAR_Result();
    if (type == static_cast<int>(kParEmpty)) {
      if (!optional) CBF_ErrSyntaxHere();
      g_argument = MapRangeArgument{type, AddressValue{0, kMapDefaultClass}, AddressValue{MAP_AddressMask(), kMapDefaultClass}};
      return type;
    }
    if (type == static_cast<int>(kParRange)) {
      if (r.Count() != 2) SimpleRangeError();
      SetRange(static_cast<int>(kParAddressRange), AddressValue{static_cast<std::uint32_t>(r.Elem(0)), access},
               AddressValue{static_cast<std::uint32_t>(r.Elem(1)), access});
      return static_cast<int>(kParAddressRange);
    }
    const auto at = static_cast<std::uint32_t>(CBF_ArgResult().value);
    const int kind = (forms & kMapArgAddress) ? static_cast<int>(kParAddress) : static_cast<int>(kParAddressRange);
    SetRange(kind, AddressValue{at, access}, AddressValue{at, access});
    return kind;
  }
  std::uint32_t flags = kParAddress;
  if (forms & kMapArgRange) flags |= kParAddressRange;
  if (optional) flags |= kAdrEmpty;
  const int type = CBF_GetAddressArgument(flags);
  const ParserResult& r = PAR_Result();
  switch (type) {
    case static_cast<int>(kParEmpty):
      if (!optional) CBF_ErrSyntaxHere();
      g_argument = MapRangeArgument{type, AddressValue{0, kMapDefaultClass}, AddressValue{MAP_AddressMask(), kMapDefaultClass}};
      return type;
    case static_cast<int>(kParAddressRange):
      if (simple && r.Count() != 2) SimpleRangeError();
      SetRange(type, EMU_ResultAddress(0), EMU_ResultAddress(1));
      return type;
    case static_cast<int>(kParRange):
      if (r.Count() != 2) SimpleRangeError();
      SetRange(static_cast<int>(kParAddressRange), AddressValue{static_cast<std::uint32_t>(r.Elem(0)), kMapDefaultClass},
               AddressValue{static_cast<std::uint32_t>(r.Elem(1)), kMapDefaultClass});
      return static_cast<int>(kParAddressRange);
    case static_cast<int>(kParAddress): {
      const AddressValue a = EMU_ResultAddress(0);
      const int kind = (forms & kMapArgAddress) ? type : static_cast<int>(kParAddressRange);
      SetRange(kind, a, a);
      return kind;
    }
    default: {
      const auto at = static_cast<std::uint32_t>(CBF_ArgResult().value);
      const int kind = (forms & kMapArgAddress) ? static_cast<int>(kParAddress) : static_cast<int>(kParAddressRange);
      SetRange(kind, AddressValue{at, kMapDefaultClass}, AddressValue{at, kMapDefaultClass});
      return kind;
    }
  }
}

const MapRangeArgument& MAP_LastRangeArgument() { return g_argument; }

std::string MAP_FormatRange(const AddressValue& start, const AddressValue& end) { return RangeText(start, end, false); }
std::string MAP_FormatRangeField(const AddressValue& start, const AddressValue& end) { return RangeText(start, end, true); }

std::string MAP_CommAreaText() {
  const std::uint32_t start = MAP_CommAreaStart();
  const std::uint32_t last = start + (MAP_CommAreaSmall() ? 1023 : 4095);
  std::string text = "communication area: relative " + Hex(start) + "--" + Hex(last);
  const AddressValue at{start, kMapDefaultClass};
  AddressValue module;
  std::uint32_t count = 0;
  if (MAP_GetBlock(&at, &module, &count) & kMapBlockModule) {
    AddressValue end = module;
    end.offset += last - start;
    text += ", absolute: " + MAP_FormatRange(module, end);
  }
  return text;
}

std::string MAP_StateText() { return Join(StateLines()); }
std::string MAP_ListText() { return Join(ListLines()); }

int MAP_Store(std::uintptr_t) {
  COM_StoreLine("MAP.RESET");
  for (const MapRange& r : MAP_Ranges()) {
    const std::string range = MAP_FormatRange(StartOf(r), EndOf(r));
    const MapAttributes a = r.attributes;
    const auto line = [&](const std::string& command) { COM_StoreLine((command + range).c_str()); };
    if (a & kMapRam) line("MAP.RAM ");
    if (a & kMapRom) line("MAP.ROM ");
    if (a & kMapPage) line("MAP.PAGE " + Hex(r.page) + " ");
    else if (a & kMapGap) line("MAP.GAP " + Hex(static_cast<std::uint32_t>(r.group)) + " ");
    else if (a & kMapFrag) line("MAP.FRAG " + Hex(static_cast<std::uint32_t>(r.group)) + " " + Hex(r.imageOffset) + " ");
    static const struct {
      MapAttributes bit;
      const char* command;
    } kProperties[] = {
        {kMapWord, "MAP.WORD "},           {kMapIntern, "MAP.INTERN "},     {kMapProtect, "MAP.PROTECT "},
        {kMapReadFlag, "MAP.READFLAG  "},  {kMapWriteFlag, "MAP.WRITEFLAG  "}, {kMapMonitor, "MAP.MONITOR "},
        {kMapBonchip, "MAP.BONCHIP "},     {kMapOpfetch, "MAP.OPFETCH "},   {kMapVolatile, "MAP.VOLATILE "},
        {kMapConst, "MAP.CONST "},         {kMapInitVar, "MAP.INITVAR "},   {kMapUpdateOnce, "MAP.UPDATEONCE "},
    };
    for (const auto& p : kProperties)
      if (a & p.bit) line(p.command);
    if (r.pool & 1) line("MAP.POOL ");
    if (a & kMapDenyAccess) line("MAP.DENYACCESS ");
    if (r.waitStates) {
      char dec[24];
      FMT_DecDot(dec, static_cast<std::int32_t>(r.waitStates));
      line(std::string("MAP.WAIT ") + dec + " ");
    }
    static const char* const kBus[] = {nullptr, "MAP.BUS8 ", "MAP.BUS16 ", "MAP.BUS24 ", "MAP.BUS32 "};
    const std::uint32_t width = a & kMapWidthMask;
    if (width >= 1 && width <= 4) line(kBus[width]);
  }
  COM_StoreNewline();
  return 1;
}

