// The Common Flash Interface query as the sector protection of the
// AMD-type chips uses it: query mode, the query table and the primary
// vendor table read over the byte lanes of the bus, the identifiers and the
// protection state in autoselect mode, and the two protection command
// sequences.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "flash/flashcfi.h"
#include "flash/flashchip.h"
#include "flash/flashfamily.h"

namespace {

constexpr std::uint32_t kDoubled = 0x8;
constexpr std::uint32_t kSecondPlusOne = 0x800;
constexpr std::uint32_t kShortUnlock = 0x1000;
constexpr std::uint32_t kBothLowBytes = 0x2000;
constexpr std::uint32_t kSwapped = 0x800000;
constexpr std::uint32_t kAddressXor = 0x1000000;

void Check(EmuMessage* m) {
  if (m) EMU_CheckMessageResult(m);
}

// Where and how the device answers: bus width b, address multiplier m, the
// lanes that must hold the expected character (mask of a 32-bit bus word,
// repeated for wider buses) and whether the value sits in the most
// significant byte.
struct QueryGeometry {
  AddressValue base{};
  std::uint32_t b = 1;
  std::uint32_t m = 1;
  std::uint32_t pattern = 0xFFF1;
  bool swap = false;
  bool addressXor = false;

  static std::uint64_t Repeat(std::uint32_t m32, std::uint32_t b) {
    const std::uint64_t mask = (static_cast<std::uint64_t>(m32) << 32) | m32;
    return b >= 8 ? mask : mask & ((std::uint64_t{1} << (8 * b)) - 1);
  }
  // The lanes compared.
  std::uint64_t Mask() const {
    switch (pattern) {
      case 0xFF10: return Repeat(0x00FF00FF, b);
      case 0xFF01: return Repeat(0xFF00FF00, b);
      case 0x1000: return Repeat(0x000000FF, b);
      case 0x1100: return Repeat(0x0000FFFF, b);
      case 0x0001: return Repeat(0xFF000000, b);
      case 0x0011: return Repeat(0xFFFF0000, b);
      default: return Repeat(0xFFFFFFFF, b);
    }
  }
  // The byte of each device that carries a value.
  std::uint64_t ValueBytes() const {
    if (pattern == 0x1100) return Repeat(0x000000FF, b);
    if (pattern == 0x0011) return Repeat(0xFF000000, b);
    return Mask();
  }
  AddressValue At(std::uint32_t byteOffset) const {
    std::uint32_t offset = byteOffset;
    if (addressXor) offset ^= 2u;
    return AddressValue{base.offset + offset, base.access};
  }
  // The bus word at the address, in target byte order.
  std::uint64_t Word(const AddressValue& at) const {
    std::uint8_t bytes[8] = {};
    Check(EMU_ReadMemoryAt(&at, b, static_cast<int>(b), bytes));
    std::uint64_t v = 0;
    const bool little = EMU_IsLittleEndian() != 0;
    for (std::uint32_t i = 0; i < b; ++i) v |= static_cast<std::uint64_t>(bytes[little ? i : b - 1 - i]) << (8 * i);
    return v;
  }
  std::uint8_t ByteOf(std::uint64_t word) const {
    return static_cast<std::uint8_t>(swap ? word >> (8 * b - 8) : word);
  }
  // The byte at a query (or autoselect) offset of the device.
  std::uint8_t Byte(std::uint32_t offset) const { return ByteOf(Word(At(offset * b * m))); }
  std::uint32_t Value16(std::uint32_t offset) const { return Byte(offset) | (Byte(offset + 1) << 8); }
  // Every bus word of the offset holds the character in the pattern's lanes.
  bool Holds(std::uint32_t offset, std::uint8_t c) const {
    const std::uint64_t mask = Mask();
    const std::uint64_t want = (c * 0x0101010101010101ull) & mask;
    for (std::uint32_t i = 0; i < m; ++i)
      if ((Word(At(offset * b * m + i * b)) & mask) != want) return false;
    return true;
  }
  void WriteByte(const AddressValue& at, std::uint8_t value) const {
    std::uint8_t bytes[8];
    std::memset(bytes, value, sizeof bytes);
    Check(EMU_WriteMemoryAt(&at, b, static_cast<int>(b), bytes));
  }
};

// Puts the device into query mode with the command form (0: 0x98 at 0x55,
// 1: at 0x555, 2: after the unlock cycles at 0x5555) and checks "QRY";
// without an answer the device goes back to read mode.
bool CfiQuery(QueryGeometry g, int form) {
  g.base.offset += FLASH_CfiModeOffset();
  const std::uint32_t step = g.b * g.m;
  if (form == 2) {
    g.WriteByte(g.At(step * 0x5555), 0xAA);
    g.WriteByte(g.At(step * 0x2AAA), 0x55);
  }
  g.WriteByte(g.At(step * (form == 0 ? 0x55 : form == 1 ? 0x555 : 0x5555)), 0x98);
  if (g.Holds(0x10, 'Q') && g.Holds(0x11, 'R') && g.Holds(0x12, 'Y')) return true;
  FLASH_ReadArrayReset(g.base, g.b);
  return false;
}

// The lanes of the row's chips on the bus: false when no pattern fits.
bool ChoosePattern(QueryGeometry& g, std::uint32_t flags) {
  const std::uint32_t chip = std::max<std::uint32_t>(flags & 7, 1);
  const std::uint32_t lane = std::min(chip, g.b);
  if (lane == 1) {
    g.pattern = 0xFFF1;
  } else if (lane == 2) {
    g.pattern = g.swap ? 0xFF01 : 0xFF10;
  } else if (g.b == 4 && (flags & kBothLowBytes)) {
    g.pattern = g.swap ? 0x0011 : 0x1100;
  } else if (g.b == 4 && lane >= 3) {
    g.pattern = g.swap ? 0x0001 : 0x1000;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void FLASH_CfiLock(FlashSector& sector, const AddressValue& start, std::uint32_t, std::uint32_t busWidth,
                   std::uint32_t extra, std::uint32_t flags, int lock) {
  QueryGeometry g;
  g.b = std::clamp<std::uint32_t>(busWidth ? busWidth : sector.busWidth, 1, 8);
  g.m = (flags & kDoubled) ? 2 : 1;
  g.swap = (flags & kSwapped) || sector.byteSwap;
  g.addressXor = (flags & kAddressXor) != 0;
  if (!ChoosePattern(g, flags)) {
    if (FLASH_DiagSwitch(0x1332)) DIAG_Printf("UnlockEmbedded not supported for configuration 0x%x", flags);
    return;
  }
  std::uint32_t base = sector.start;
  FLASH_UnitStart(sector.unit, &base);
  g.base = AddressValue{base, sector.startAccess};
  EMU_ResolveDataAccess(&g.base);
  const bool diag = FLASH_DiagSwitch(0x1331);
  const bool shortUnlock = (flags & kShortUnlock) != 0;
  const std::uint32_t k = g.m;
  const AddressValue a1{base + k * g.b * (shortUnlock ? 0x555 : 0x5555), g.base.access};
  const std::uint32_t plusOne = (flags & kDoubled) && (flags & kSecondPlusOne) ? g.b : 0;
  const AddressValue a2{base + k * g.b * (shortUnlock ? 0x2AA : 0x2AAA) + plusOne, g.base.access};
  const AddressValue at{start.offset + extra + FLASH_Offset(), g.base.access};

  // The identifiers and the sector's protection state in autoselect mode.
  FLASH_AmdAutoselectEntry(g.base, g.b, g.m, shortUnlock, g.addressXor ? 2 : 0);
  const std::uint8_t manufacturer = g.Byte(0);
  const std::uint8_t device = g.Byte(1);
  if (FLASH_DiagSwitch(0x1332)) {
    DIAG_Printf("Manufacturer ID: %x%x", manufacturer >> 4, manufacturer & 15);
    DIAG_Printf("Device ID:       %x%x", device >> 4, device & 15);
  }
  if (manufacturer == 0x00 || manufacturer == 0xFF) {
    FLASH_ReadArrayReset(g.base, g.b);
    if (diag) DIAG_Printf("Cannot read flash ID, probably no write access, please check data bus configuration.");
    return;
  }
  // Bit 0 of every device's value tells whether the sector is protected.
  const std::uint64_t protection = g.Word(AddressValue{at.offset + 2 * g.b * g.m, at.access});
  const std::uint64_t bitZero = g.ValueBytes() & 0x0101010101010101ull;
  const std::uint64_t wanted = lock ? bitZero : 0;
  FLASH_ReadArrayReset(g.base, g.b);
  if ((protection & bitZero) == wanted) return;

  if (!CfiQuery(g, shortUnlock ? 1 : 0)) {
    if (diag) DIAG_Printf("Common flash interface (CFI) is probably not supported by this device");
    return;
  }
  const std::uint32_t commandSet = g.Value16(0x13);
  const std::uint32_t table = g.Value16(0x15);
  int method = 0;
  bool pri = false;
  std::uint8_t major = 0, minor = 0, scheme = 0;
  if (commandSet == 2) {
    if (FLASH_DiagSwitch(0x1332)) DIAG_Printf("Primary table address at offset: 0x%x", table);
    pri = table != 0 && g.Byte(table) == 'P' && g.Byte(table + 1) == 'R' && g.Byte(table + 2) == 'I';
    if (pri) {
      major = g.Byte(table + 3);
      minor = g.Byte(table + 4);
      scheme = g.Byte(table + 9);
      if (FLASH_DiagSwitch(0x1332)) DIAG_Printf("Primary table version number: %d.%d", major - '0', minor - '0');
      if (manufacturer == 0xEC) method = 1;
      else if (major == '1' && scheme == 5) method = 1;
      else if (major == '1' && scheme == 8) method = 2;
    }
  }
  FLASH_ReadArrayReset(g.base, g.b);
  if (commandSet != 2) {
    if (diag) DIAG_Printf("UnlockEmbedded not supported for command set 0x%x", commandSet);
    return;
  }
  if (!pri) {
    if (diag) DIAG_Printf("Warning: Error reading primary vendor specific extended query table.");
    return;
  }
  if (method == 0) {
    if (diag)
      DIAG_Printf("PRI %d.%d Sector Protection scheme %d not supported", major - '0', minor - '0', scheme);
    return;
  }
  if (diag) {
    char range[40];
    std::snprintf(range, sizeof range, "0x%08X--0x%08X", sector.start, sector.end);
    DIAG_Printf(lock ? "Locking Sector %s (mode %d)" : "Unlocking Sector %s (mode %d)", range, method);
  }
  if (method == 1) {
    g.WriteByte(at, 0x60);
    g.WriteByte(at, 0x60);
    g.WriteByte(AddressValue{at.offset + 2 * k * g.b * (lock ? 1 : 33), at.access}, 0x60);
  } else {
    g.WriteByte(a1, 0xAA);
    g.WriteByte(a2, 0x55);
    g.WriteByte(a1, 0xE0);
    g.WriteByte(at, 0xA0);
    g.WriteByte(at, lock ? 0x00 : 0x01);
    g.WriteByte(at, 0x90);
    g.WriteByte(at, 0x00);
  }
  FLASH_ReadArrayReset(g.base, g.b);
}

// ---- Detection ----------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kMaxDeclaredBlocks = 65536;

bool g_failed = false;
std::uint32_t g_lastWidth = 1;

struct BusWidthName {
  const char* name;
  const char* shortName;
  std::uint32_t width;
};
constexpr BusWidthName kWidths[] = {
    {"BYTE", "B", 1}, {"WORD", "W", 2}, {"TBYTE", "TB", 3}, {"LONG", "L", 4}, {"TWORD", "TW", 6}, {"QUAD", "Q", 8},
};
const char* WidthName(std::uint32_t b) {
  for (const BusWidthName& n : kWidths)
    if (n.width == b) return n.name;
  return "BYTE";
}

CommandEntry g_widthKeywords[] = {
    {kCmdKeyword, "BYTE", nullptr, "  BYTE   ", 1, nullptr, nullptr},
    {kCmdKeyword, "WORD", nullptr, "  WORD   ", 2, nullptr, nullptr},
    {kCmdKeyword, "LONG", nullptr, "  LONG   ", 4, nullptr, nullptr},
    {kCmdKeyword, "QUAD", nullptr, "  QUAD   ", 8, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

void Say(const std::string& line) { DIAG_Printf("%s", line.c_str()); }

// The query value at an offset: the bus word masked to the device's bits.
std::uint32_t QueryValue(const QueryGeometry& q, std::uint32_t offset, std::uint32_t mask) {
  const std::uint64_t word = q.Word(q.At(offset * q.b * q.m));
  if (mask == 0xFF) return q.ByteOf(word);
  const std::uint64_t v = q.swap && q.b >= 2 ? word >> (8 * q.b - 16) : word;
  return static_cast<std::uint32_t>(v & mask);
}

// Tries the combinations of multiplier and lanes in their order; true with
// the first that answers (the device stays in query mode).
bool QueryProbe(QueryGeometry& q, CfiGeometry& g, int form) {
  struct Try {
    std::uint32_t m, pattern, w;
    bool swap;
    std::uint32_t minBus;
  };
  static constexpr Try kTries[] = {
      {1, 0xFFF1, 1, false, 1}, {2, 0xFFF1, 1, false, 1}, {1, 0xFF10, 2, false, 2}, {2, 0xFF10, 2, false, 2},
      {1, 0xFF01, 2, true, 2},  {2, 0xFF01, 2, true, 2},  {1, 0x1000, 4, false, 4}, {1, 0x1100, 2, false, 4},
      {1, 0x0001, 4, true, 4},  {1, 0x0011, 2, true, 4},
  };
  // A device that answers none of them may sit on a board that inverts
  // address line A1: the same again with the byte addresses XOR 2.
  for (const bool addressXor : {false, true}) {
    q.addressXor = addressXor;
    for (const Try& t : kTries) {
      if (q.b < t.minBus) break;
      q.m = t.m;
      q.pattern = t.pattern;
      q.swap = t.swap;
      if (CfiQuery(q, form)) {
        g = CfiGeometry{q.b, t.w, t.m, t.pattern, t.swap, q.addressXor};
        return true;
      }
    }
  }
  q.addressXor = false;
  return false;
}

CfiReader ReaderOf(const QueryGeometry& q) {
  return [&q](std::uint32_t offset, std::uint32_t mask) { return QueryValue(q, offset, mask); };
}

// Probes with the three command forms and decodes the first that answers;
// kNoDevice when none does.  The device is back in read mode afterwards.
CfiResult Detect(QueryGeometry& q, CfiGeometry& g, CfiRecord& record, const CfiOutput& out) {
  for (int form = 0; form < 3; ++form) {
    if (!QueryProbe(q, g, form)) continue;
    const CfiResult result = FLASH_CfiDecodeTable(ReaderOf(q), g, record, out);
    FLASH_ReadArrayReset(q.base, q.b);
    return result;
  }
  return CfiResult::kNoDevice;
}

std::string Lower(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const char* name) {
  std::string text = name ? name : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The arguments of the option TARGET, as the user gave them.
struct TargetArgs {
  bool given = false;
  bool codeRange = false, dataRange = false, dataGiven = false, codeGiven = false, bufferGiven = false;
  AddressValue code{}, codeEnd{}, data{}, dataEnd{};
  std::uint64_t buffer = 0;
};
TargetArgs g_target;

int OptTarget(std::uintptr_t) {
  TargetArgs& t = g_target;
  t = TargetArgs{};
  t.given = true;
  const int kind = CBF_GetAddressArgument(kParAddress | kParAddressRange | kAdrEmpty | kAdrProgram | kAdrSimple);
  if (kind == static_cast<int>(kParAddressRange)) {
    t.codeGiven = t.codeRange = true;
    t.code = EMU_ResultAddress(0);
    t.codeEnd = EMU_ResultAddress(1);
    if (CBF_GetAddressArgument(kParAddressRange | kAdrEmpty | kAdrData | kAdrSimple) ==
        static_cast<int>(kParAddressRange)) {
      t.dataGiven = t.dataRange = true;
      t.data = EMU_ResultAddress(0);
      t.dataEnd = EMU_ResultAddress(1);
    }
  } else {
    if (kind == static_cast<int>(kParAddress)) {
      t.codeGiven = true;
      t.code = EMU_ResultAddress(0);
    }
    if (CBF_GetAddressArgument(kParAddress | kAdrEmpty | kAdrData) == static_cast<int>(kParAddress)) {
      t.dataGiven = true;
      t.data = EMU_ResultAddress(0);
    }
    if (CBF_ValueArg(" <value> ") != static_cast<int>(kParEmpty)) {
      t.bufferGiven = true;
      t.buffer = CBF_ArgResult().value;
    }
  }
  return 1;
}

CommandEntry g_cfiOptions[] = {
    {kCmdOption, "TARGET", nullptr, "TARGET", 0, &OptTarget, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

std::string RangeText(const AddressValue& a, const AddressValue& e) { return Hex(a.offset) + "--" + Hex(e.offset); }

// The FLASH.TARGET line for the routine image of the family.
std::string TargetLine(const CfiGeometry& g, std::uint8_t chip) {
  std::string dir = Lower(WidthName(g.b));
  if (!EMU_IsLittleEndian()) dir += "_be";
  if (g.addressXor) dir += "_na1";
  else if (g.swap) dir += "_bswap";
  const std::string image = "~~/demo/nios/flash/" + dir + "/" + Lower(FLASH_ChipName(chip)) + ".bin";
  char expanded[kPathBuffer] = {};
  FILE_ExpandPathDefault(expanded, image.c_str());
  std::error_code ec;
  const bool found = std::filesystem::is_regular_file(expanded, ec);
  const TargetArgs& t = g_target;
  std::string code = ",", data = ",", buffer = ",";
  if (t.codeRange && !t.dataRange && !found) {
    // No routine to measure the code area by: half the range for the code.
    const std::uint64_t size = static_cast<std::uint64_t>(t.codeEnd.offset) - t.code.offset + 1;
    const std::uint32_t half = static_cast<std::uint32_t>(std::min<std::uint64_t>(size / 2, 4112) & ~std::uint64_t{7});
    code = RangeText(t.code, AddressValue{t.code.offset + half - 1, t.code.access});
    data = RangeText(AddressValue{t.code.offset + half, t.code.access}, t.codeEnd);
  } else {
    if (t.codeGiven) code = t.codeRange ? RangeText(t.code, t.codeEnd) : Hex(t.code.offset);
    if (t.dataGiven) data = t.dataRange ? RangeText(t.data, t.dataEnd) : Hex(t.data.offset);
  }
  if (t.bufferGiven) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(t.buffer));
    buffer = text;
  }
  std::string line = "FLASH.TARGET " + code + " " + data + " " + buffer;
  if (found) line += " \"" + image + "\"";
  // Trailing empty arguments are left out.
  while (line.size() > 2 && line.compare(line.size() - 2, 2, " ,") == 0) line.resize(line.size() - 2);
  return line;
}

// Declares the sectors of the decoded device (and the routine with TARGET).
CfiResult Declare(const CfiRecord& r, const CfiGeometry& g, const AddressValue& start, std::uint64_t length) {
  if (!g_target.given) {
    static constexpr std::uint32_t kSwapFamilies[] = {0x10005, 0x10009, 0x10010, 0x1001C, 0x1001F, 0x10023, 0x10024,
                                                      0x1002A, 0x1002C, 0x1002E, 0x10035, 0x1003B, 0x1003D, 0x10042};
    if (g.swap && std::find(std::begin(kSwapFamilies), std::end(kSwapFamilies), r.family) == std::end(kSwapFamilies))
      return CfiResult::kSwapNotAllowed;
    if (g.addressXor) return CfiResult::kAddressFlag;
  }
  bool overflow = false;
  std::uint32_t end = 0;
  if (length) {
    const std::uint64_t e = start.offset + length - 1;
    overflow = e > 0xFFFFFFFFu;
    end = overflow ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e);
  } else {
    const std::uint64_t size = FLASH_CfiBusSize(r, g);
    const std::uint64_t e = start.offset + size - 1;
    overflow = size >= 0xFFFFFFFFu || e > 0xFFFFFFFFu;
    end = overflow ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e);
  }
  const std::uint8_t chip = g_target.given ? kFlashChipTarget : static_cast<std::uint8_t>(r.family & 0xFF);
  const CfiPlan plan = FLASH_CfiPlan(r, g, start.offset, end, kMaxDeclaredBlocks);
  const std::uint32_t unit = FLASH_RunningUnit() + 1;
  const std::string swap = g.swap && !g_target.given ? "/ByteSWAP" : "";
  for (const CfiBlockRun& run : plan.runs) {
    for (std::uint32_t i = 0; i < run.count; ++i) {
      const std::uint32_t at = run.start + i * run.blockSize;
      FlashSector& s = FLASH_AddSector(AddressValue{at, start.access}, AddressValue{at + run.blockSize - 1, start.access},
                                       run.otp ? std::uint8_t{21} : chip, g.b);
      s.unit = unit;
      s.byteSwap = g.swap && !g_target.given ? 1 : 0;
    }
    const std::string range = RangeText(AddressValue{run.start, 0},
                                        AddressValue{run.start + run.count * run.blockSize - 1, 0});
    char line[200];
    if (run.otp)
      std::snprintf(line, sizeof line, "FLASH.Create %u. %s 0x%x NOP %s ; %s %s %s", unit, range.c_str(), run.blockSize,
                    WidthName(g.b), Trimmed(FLASH_ChipName(chip)).c_str(), WidthName(g.b), swap.c_str());
    else
      std::snprintf(line, sizeof line, "FLASH.Create %u. %s 0x%x %s %s %s", unit, range.c_str(), run.blockSize,
                    Trimmed(FLASH_ChipName(chip)).c_str(), WidthName(g.b), swap.c_str());
    std::string text = line;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    Say(text);
  }
  FLASH_SetRunningUnit(unit);
  FLASH_SortSectors();
  if (plan.stopped) {
    if (length || overflow)
      Say("Warning: Flash declaration is truncated after " + Hex(plan.last));
    else
      Say("Warning: Erase block region information does not match device size");
  } else if (plan.shortRegions) {
    Say("Warning: Erase block region information does not match device size");
    Say("         Flash declaration is truncated after " + Hex(plan.last));
  }
  if (r.family == 0x1003B && r.otpRegion < 0) Say("Warning: Flash may contain OTP sectors, please check flash data sheet");

  if (g_target.given) {
    const std::string line = TargetLine(g, static_cast<std::uint8_t>(r.family & 0xFF));
    Say(line);
    if (!CBF_Execute(line.c_str())) WIN_Throw();
  }
  return CfiResult::kOk;
}

}  // namespace

bool FLASH_CfiFailed() { return g_failed; }

int FLASH_CmdCfi(std::uintptr_t) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_EndOfArgs();
    FLASH_CfiDialog();
    return 1;
  }
  // A unit number is a decimal number with a trailing point.
  bool unitGiven = false;
  std::uint64_t unit = 0;
  {
    const char* text = CBF_ParseText() + CBF_ParseCursor();
    std::size_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
    if (n > 0 && text[n] == '.' && (text[n + 1] == ' ' || text[n + 1] == '\t')) {
      if (CBF_ValueArg("<unit>") == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
      unit = CBF_ArgResult().value;
      unitGiven = true;
    }
  }
  const int kind = CBF_GetAddressArgument(kParAddress | kParAddressRange | kAdrData | kAdrSimple);
  if (kind != static_cast<int>(kParAddress) && kind != static_cast<int>(kParAddressRange)) CBF_ErrSyntax();
  AddressValue start = EMU_ResultAddress(0);
  std::uint64_t length = 0;
  if (kind == static_cast<int>(kParAddressRange))
    length = static_cast<std::uint64_t>(EMU_ResultAddress(1).offset) - start.offset + 1;
  std::uint32_t b = g_lastWidth;
  if (CBF_KeywordArg(g_widthKeywords)) {
    b = static_cast<std::uint32_t>(CBF_FoundEntry()->value);
    g_lastWidth = b;
  }
  g_target = TargetArgs{};
  CBF_Options(g_cfiOptions);
  CBF_EndOfArgs();

  if (!(start.access & kFlashClassMask)) start.access |= kFlashAnyClass;
  if (FLASH_DiagSwitch(0x1321)) {
    if (unitGiven)
      DIAG_Printf("FLASH.CFI %d. %lx++%lx %d ", static_cast<int>(unit), static_cast<unsigned long>(start.offset),
                  static_cast<unsigned long>(length), static_cast<int>(b));
    else
      DIAG_Printf("FLASH.CFI %lx++%lx %d ", static_cast<unsigned long>(start.offset),
                  static_cast<unsigned long>(length), static_cast<int>(b));
  }
  if (unitGiven) FLASH_SetRunningUnit(unit ? static_cast<std::uint32_t>(unit - 1) : 0);
  g_failed = true;
  QueryGeometry q;
  q.b = b;
  q.base = start;
  EMU_ResolveDataAccess(&q.base);
  CfiGeometry g;
  CfiRecord record;
  const CfiOutput out{&Say, FLASH_DiagSwitch(0x1321)};
  CfiResult result = Detect(q, g, record, out);
  if (result == CfiResult::kNoDevice) {
    // Is there a device at all?  Its identifier in autoselect mode tells.
    QueryGeometry id = q;
    id.m = 1;
    id.pattern = 0xFFF1;
    id.swap = false;
    FLASH_AmdAutoselectEntry(id.base, id.b, 1, false, 0);
    const std::uint8_t manufacturer = id.Byte(0);
    const std::uint8_t device = id.Byte(1);
    FLASH_ReadArrayReset(id.base, id.b);
    if (manufacturer != 0x00 && manufacturer != 0xFF && manufacturer != 0xAA && manufacturer != 0x90 &&
        device != manufacturer)
      Say("Common flash interface (CFI) is probably not supported by this device");
    else
      Say("Probably no write access or wrong data bus width, please check bus configuration");
  } else if (result == CfiResult::kOk) {
    result = Declare(record, g, start, length);
  }
  switch (result) {
    case CfiResult::kOk: break;
    case CfiResult::kSwapNotAllowed: WIN_Error("#emu_errflbswap");
    case CfiResult::kAddressFlag: WIN_Error("#emu_errflinva1");
    default: WIN_Error("#emu_errflcfi");
  }
  g_failed = false;
  return 1;
}

void FLASH_FnCfiSize(void* result, const void* const* arguments) {
  ZevResult64(result, 0);
  std::string name(ZevArgText(arguments, 1).substr(0, 8));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::uint32_t b = 0;
  for (const BusWidthName& n : kWidths)
    if (name == n.name || name == n.shortName) b = n.width;
  if (b == 0) PAR_FunctionError("##EMU_WRONGBUSWIDTH");
  if (!CBF_Executing()) return;
  QueryGeometry q;
  q.b = b;
  q.base = AddressValue{static_cast<std::uint32_t>(ZevArg64(arguments, 0)), 0};
  EMU_ResolveDataAccess(&q.base);
  CfiGeometry g;
  CfiRecord record;
  const CfiOutput quiet{};
  if (Detect(q, g, record, quiet) != CfiResult::kOk) return;
  if (record.sizeExponent >= 32) {
    ZevResult64(result, 0xFFFFFFFFu);
    return;
  }
  ZevResult64(result, (static_cast<std::uint64_t>(b) << record.sizeExponent) / g.w);
}
