// The ROM modules: detection and self test, configuration, system mode and
// the reset and NMI lines (see emu/zovmod.h).
#include "emu/zovmod.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "drivers/link.h"
#include "emu/emuaddr.h"
#include "emu/emuboxrows.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/map.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// Code 1 carries two kinds of message: with sub 16 it is the line-control byte of DriveLevels,
// with the mode (or 0) as sub it is the configuration word of ZOV_ConfigureModules.
constexpr std::uint8_t kLineCode = 1;        // line control and configuration
constexpr std::uint8_t kLineSub = 16;
constexpr std::uint8_t kStatusCode = 12;     // module status
constexpr std::uint8_t kTestWrite = 11;
constexpr std::uint8_t kTestRead = 10;
constexpr std::uint8_t kFinalSetup = 8;      // large modules
constexpr std::size_t kPatternSize = 16;
// Widths count in units of 1/12.8 ns, so one millisecond is 12,800,000 of them; the default width
// of 128,000,000 gives 10 ms.
constexpr std::int64_t kTicksPerMs = 12800000;
constexpr std::uint32_t kZovTool = 3;
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// Line settings, widths and mode are kept once for the debugger and once for the tool, while both
// drive the same module table of the map. ZOV_Lines picks the instance at each call, so a change
// of the current device changes which one later calls read and write.
struct ZovModules {
  ZovLineState debugger;
  ZovLineState tool;
};
ZovModules g;
void Reset() { g = ZovModules{}; }
KvnResetRegistration g_reset(Reset);

bool ToolCurrent() {
  const SystemDevice* d = DEV_Current();
  return d && static_cast<std::uint32_t>(d->toolKind) == kZovTool;
}

// ---- Messages to the modules -----------------------------------------------------------

// Sends a prepared message to the module half's select word on link
// channel 2; the status.
int Send(EmuMessage& m, std::uint32_t length, std::uint32_t select) {
  // Without a registered link the status becomes 255. Callers compare with 1, so a missing link
  // and a refused message take the same path.
  EmuMessageExecutor link = EMU_RegisteredBackEnd(EmuBackEnd::DirectLink);
  if (!link) {
    m.SetStatus(255);
    return 255;
  }
  // The status is cleared first, so that what is returned is the answer to this message and not a
  // value left in the buffer.
  m.SetStatus(0);
  link(m, length, static_cast<std::int32_t>(select & 0xFFFF));
  return m.Status();
}

// Takes the 1-based half index that the configuration code uses; the descriptor vector itself is
// 0-based. An index outside the table gives 0xFFFF, a word with no module's bit cleared.
std::uint32_t SelectOf(std::uint32_t half) {
  const RomModuleTable& t = MAP_Modules();
  return half >= 1 && half <= t.Count() ? (t.descriptor[half - 1] & 0xFFFF) : 0xFFFF;
}

// Twelve fixed bytes, then the address in little-endian order: for 0x20000 the last four bytes are
// 00 00 02 00. The address makes the pattern differ from place to place, so a write that lands on
// another address as well shows up when that one is read back.
std::array<std::uint8_t, kPatternSize> Pattern(std::uint32_t address) {
  std::array<std::uint8_t, kPatternSize> p = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0xFF, 0x00, 0xFF};
  StoreU32LE(&p[12], address);
  return p;
}

// Request fields shared by the write and the read, so that both address the module in the same
// way; word 24 is the pattern's length. The write adds the pattern to the payload afterwards.
EmuMessage& TestMessage(std::uint8_t code, std::uint32_t address) {
  EmuMessage& m = *EMU_AllocMessage();
  m.SetCode(code);
  m.SetSub(0);
  m.SetWord(16, address);
  m.SetWord(20, 0x200000);
  m.SetWord(24, kPatternSize);
  m.SetWord(28, 1);
  m.SetWord(32, 1);
  m.SetWord(36, 0);
  return m;
}

// The self test of one module half failed (a refused message or a wrong
// read-back).
struct SelfTestFailed {};

void TestWrite(std::uint32_t select, std::uint32_t address) {
  EmuMessage& m = TestMessage(kTestWrite, address);
  const auto p = Pattern(address);
  std::memcpy(m.Payload(), p.data(), p.size());
  if (Send(m, 160, select) != 1) throw SelfTestFailed{};
}

// Reads the pattern back; false when it is not the one written there.
bool TestRead(std::uint32_t select, std::uint32_t address) {
  // A refused message throws, but a wrong pattern is just returned as false: TestHalf uses
  // mismatches to find out the module's size, where they are an expected answer.
  EmuMessage& m = TestMessage(kTestRead, address);
  if (Send(m, 160, select) != 1) throw SelfTestFailed{};
  const auto p = Pattern(address);
  return std::memcmp(m.Payload(), p.data(), p.size()) == 0;
}

void WriteAndCheck(std::uint32_t select, std::uint32_t address) {
  TestWrite(select, address);
  if (!TestRead(select, address)) throw SelfTestFailed{};
}

// Tests module half j (0-based; even j is a low half) and completes its
// descriptor.
void TestHalf(std::size_t j) {
  RomModuleTable& t = MAP_Modules();
  // The descriptor is completed in place. All flags added below lie at bit 16 or higher, so the
  // select word in the low 16 bits stays as it was copied here.
  std::uint32_t& d = t.descriptor[j];
  const std::uint32_t select = d & 0xFFFF;
  const bool high = (j & 1) != 0;
  {
    EmuMessage& m = *EMU_AllocMessage();
    m.SetCode(kStatusCode);
    m.SetSub(0);
    if (Send(m, 16, select) != 1) throw SelfTestFailed{};
    const std::uint8_t a = m.bytes[144];
    // The low two bits of the status byte are ignored: 38 gives 36 and so 0x20000. The 0x60000
    // case contains the 0x40000 bit, so DriveLevels treats it like the 0x40000 case.
    if (!high) {
      const std::uint8_t lanes = a & 0xFC;
      if (lanes == 64 || lanes == 36) d |= 0x20000;
      else if (lanes == 4) d |= 0x40000;
      else if (lanes == 32) d |= 0x60000;
    } else if (a >= 0x80 && a <= 0x83) {
      d |= 0x20000;
    }
    // Applies to both halves. Such a byte matches none of the cases above, so no second value is
    // mixed into the field.
    if (a < 4) d |= 0x20000;
  }
  // The high half starts 512 KB above the low one; both answer to the same select word.
  const std::uint32_t b = high ? 0x80000 : 0;
  const std::uint32_t c = b + 0x20000;
  // These two addresses are 0x40000 apart. If the module ignores that address bit, the second
  // write replaces the first pattern, and the repeated read at c below finds the wrong address in
  // it. The order of the writes therefore matters.
  WriteAndCheck(select, c);
  WriteAndCheck(select, b + 0x60000);
  std::uint32_t base = b;
  std::uint32_t e = 0x80000;
  if (!TestRead(select, c)) {
    // The module wraps at 256 KB.
    if (d & 0x600000) throw SelfTestFailed{};
    // With the wrap, the address line test is confined to the 128 KB from c on; otherwise it
    // covers 512 KB from the start of the half.
    base = c;
    e = 0x20000;
  } else {
    d |= 0x10000;
  }
  std::uint32_t banks = 1;
  // Bank probe for type 172. Both places are written before either is read: if they are the same
  // memory, the second pattern has replaced the first and the read at base fails. The half then
  // counts as one bank and loses 0x200000.
  if (d & 0x400000) {
    TestWrite(select, base);
    TestWrite(select, base + 0x100000);
    if (!TestRead(select, base + 0x100000) || !TestRead(select, base)) {
      d &= ~0x200000u;
    } else {
      // The same trick one step up: if the write at 0x400000 lands on 0x200000, the read there
      // fails and two banks remain. An intact pattern means eight banks, tested up to bank offset
      // 0x700000.
      TestWrite(select, base + 0x200000);
      TestWrite(select, base + 0x400000);
      banks = 2;
      if (TestRead(select, base + 0x200000)) {
        banks = 8;
        d |= 0x800000;
      }
    }
  }
  // Address line test: each offset has a single bit set, from 16 (the pattern's size, so that
  // patterns do not overlap) to below e. For e = 0x80000 these are 15 places, the last at 0x40000.
  // All writes of a bank come before its reads, since a pair of joined lines shows only after both
  // places were written.
  for (std::uint32_t k = 0; k < banks; ++k) {
    const std::uint32_t bank = k * 0x100000;
    for (std::uint32_t g2 = 16; g2 < e; g2 *= 2) TestWrite(select, base + bank + g2);
    for (std::uint32_t l = 16; l < e; l *= 2)
      if (!TestRead(select, base + bank + l)) throw SelfTestFailed{};
  }
  // The types 170, 171 and 172 carry this bit, type 254 does not. The length of 146 takes in the
  // two zero bytes at 144 and 145.
  if (d & 0x100000) {
    EmuMessage& m = *EMU_AllocMessage();
    m.SetCode(kFinalSetup);
    m.SetSub(0);
    m.bytes[144] = 0;
    m.bytes[145] = 0;
    if (Send(m, 146, select) != 1) throw SelfTestFailed{};
  }
}

// The larger types keep the bits of the smaller ones: 0x100000, then 0x200000 and 0x400000 in
// addition. Type 254 is a ROM module without any of them, so the result 0 does not tell it from a
// foreign module; the rom flag does.
std::uint32_t TypeBits(std::uint8_t identifier, bool* rom) {
  *rom = true;
  switch (identifier) {
    case 254: return 0;
    case 170: return 0x100000;
    case 171: return 0x300000;
    case 172: return 0x700000;
    default: *rom = false; return 0;
  }
}

// Sends the line-control byte levels to every module.
void DriveLevels(int mode, bool resetHigh, bool nmiHigh) {
  RomModuleTable& t = MAP_Modules();
  // One byte per module, while the descriptors count halves: halves 1 and 2 use entry 0, halves 3
  // and 4 entry 1.
  t.lineControl.resize(t.Count() / 2, 0);
  for (std::size_t half = 1; half + 1 <= t.Count(); half += 2) {
    // The line byte depends on the low half's descriptor, which TestHalf must have completed
    // before.
    const bool lowHalf16 = (t.descriptor[half - 1] & 0x40000) != 0;
    const std::uint8_t byte = ZOV_LineControlByte(mode, lowHalf16, resetHigh, nmiHigh);
    // The byte is recorded whatever status the send returns.
    t.lineControl[(half - 1) / 2] = byte;
    EmuMessage& m = *EMU_AllocMessage();
    m.SetCode(kLineCode);
    m.SetSub(kLineSub);
    m.bytes[10] = byte;
    Send(m, 16, SelectOf(static_cast<std::uint32_t>(half)));
  }
}

// The output level of an asserted or released line: asserted is low for
// negative polarity.
bool Level(bool asserted, std::uint8_t negative) { return asserted != (negative != 0); }

}  // namespace

ZovLineState& ZOV_Lines() { return ToolCurrent() ? g.tool : g.debugger; }

// Modes other than 0 all give the same byte, which is why the pulse functions can pass 1 whatever
// the real mode is. Example: mode 3 with lowHalf16, reset high and NMI low gives 0x20 | 0x10 =
// 0x30; the same levels in mode 0 give 0xF0.
std::uint8_t ZOV_LineControlByte(int mode, bool lowHalf16, bool resetHigh, bool nmiHigh) {
  std::uint8_t byte = mode == 0 ? 0xE0 : (lowHalf16 ? 0x20 : 0x40);
  if (resetHigh) byte |= 0x10;
  if (nmiHigh) byte |= 0x08;
  return byte;
}

// Starts from an empty table, so a second detection drops all configuration codes and flags of the
// first. Without a started link the table stays empty and ZOV_HaveModules answers false.
int ZOV_DetectModules() {
  RomModuleTable& t = MAP_Modules();
  t = RomModuleTable{};
  MAP_SetSwap(false);
  if (!LINK_Started()) return 0;
  std::array<std::uint8_t, kLinkBoxInfoSize> info{};
  LINK_GetBoxInfo(info.data());
  const std::vector<std::uint8_t> types = LINK_ModuleTypes(info.data());
  // The select word has 16 bits, one per position, so no more than 16 positions can be addressed.
  for (std::size_t j = 0; j < types.size() && j < 16; ++j) {
    bool rom = false;
    const std::uint32_t bits = TypeBits(types[j], &rom);
    if (!rom) continue;
    // A module is selected by a cleared bit, counted from the top: position 0 gives 0x7FFF,
    // position 3 gives 0xEFFF.
    const std::uint32_t select = 0xFFFFu & ~(1u << (15 - j));
    // Two entries per module, low half then high half. The loops that step by two and TestHalf's
    // test for odd indexes depend on this pairing.
    t.descriptor.push_back(select + bits);
    t.descriptor.push_back(select + bits);
  }
  t.configCode.assign(t.Count(), 0);
  t.lineControl.assign(t.Count() / 2, 0);
  // The first failure ends the whole loop: halves after it stay untested and keep just their type
  // bits, and one warning is shown.
  try {
    for (std::size_t j = 0; j < t.Count(); ++j) TestHalf(j);
  } catch (const SelfTestFailed&) {
    WIN_Warning("#zov_selffail");
  }
  t.configured = false;
  return static_cast<int>(t.Count());
}

// Combines the half's configuration code with the place of the communication area, if the last map
// computation put that area into this module. An index outside the table gives 0; a half without a
// code starts from 0.
std::uint32_t ZOV_ConfigurationWord(std::uint32_t half, int mode) {
  const RomModuleTable& t = MAP_Modules();
  if (half < 1 || half > t.Count()) return 0;
  const std::uint32_t code = t.configCode.size() >= half ? t.configCode[half - 1] : 0;
  std::uint32_t word = code;
  const MapComputeResult& c = MAP_LastCompute();
  // Mode 3 leaves the area out. A negative commSelect is ruled out before the cast, which would
  // turn it into a large unsigned number.
  if (mode != 3 && c.commSelect >= 0 && static_cast<std::uint32_t>(c.commSelect) == SelectOf(half)) {
    const std::uint32_t a = MAP_CommAreaStart();
    word |= MAP_CommAreaSmall() ? 0xC000 : 0x8000;
    // Address bits 12 to 22 move up by five to bits 17 to 27, and bit 11 goes inverted to bit 16.
    // Example: start 0x1000 adds 0x20000 and, as its bit 11 is clear, 0x10000; start 0x1800 adds
    // 0x20000 alone.
    word |= (a * 32) & 0xFFE0000;
    word |= (~a * 32) & 0x10000;
    if ((code & 0x20FF) == 0x20CF && (a & 0x100000)) word |= 0x1000;
    // Bit 0x800 repeats one address bit, and the code decides which: bit 19 for codes with 0x40,
    // bit 17 for the others.
    if ((code & 0x40) && (a & 0x80000)) word |= 0x800;
    if (!(code & 0x40) && (a & 0x20000)) word |= 0x800;
  }
  return word;
}

void ZOV_ConfigureModules(int mode) {
  RomModuleTable& t = MAP_Modules();
  for (std::uint32_t half = 1; half + 1 <= t.Count(); half += 2) {
    const std::uint32_t code = t.configCode.size() >= half ? t.configCode[half - 1] : 0;
    // A module without a configuration code is sent mode 0 even when the others switch to the
    // target.
    const std::uint8_t modeByte = code ? static_cast<std::uint8_t>(mode) : 0;
    const std::uint32_t word = ZOV_ConfigurationWord(half, mode);
    EmuMessage& m = *EMU_AllocMessage();
    m.SetCode(kLineCode);
    m.SetSub(modeByte);
    // Bytes 10 and 11 take the low 16 bits, high byte first (0x38001 gives 0x80, 0x01). The
    // address bits above them travel in the full word at 144, which the length of 148 includes.
    m.bytes[10] = static_cast<std::uint8_t>((word >> 8) & 0xFF);
    m.bytes[11] = static_cast<std::uint8_t>(word & 0xFF);
    m.SetWord(144, word);
    Send(m, 148, SelectOf(half));
    // Set by the first module that gets a mode other than 0, and not cleared by a later switch to
    // mode 0; ZOV_DetectModules clears it. ZOV_PollModules asks the modules nothing before that.
    if (modeByte) t.configured = true;
  }
}

void ZOV_DriveLines(int mode, bool resetAsserted, bool nmiAsserted) {
  // Callers say which line is asserted; the polarity turns that into a level here. A reset with
  // negative polarity goes low when asserted and high when released.
  const ZovLineState& s = ZOV_Lines();
  DriveLevels(mode, Level(resetAsserted, s.lines.resetNegative), Level(nmiAsserted, s.lines.nmiNegative));
}

void ZOV_WaitWidth(ZovWidth which) {
  const ZovLineState& s = ZOV_Lines();
  const std::int64_t width = which == ZovWidth::Reset ? s.resetWidth : s.nmiWidth;
  // The division drops fractions: 1.9 ms waits 1 ms, and a width below 1 ms gives a sleep of 0.
  OS_SleepMs(static_cast<std::uint32_t>(width / kTicksPerMs));
}

namespace {

// The tool's system flags follow the mode of its modules (registered by the
// tool at start-up; kept across the resets of the module state).
ZovModeHook g_toolModeHook = nullptr;

// The mode is set: the tool hears of it.
void ModeSet(ZovLineState& s, int mode) {
  s.mode = mode;
  // The mode is stored before the hook runs, so a hook that looks at the tool's state finds the
  // new mode. Changes of the debugger's instance do not reach it.
  if (&s == &g.tool && g_toolModeHook) g_toolModeHook(mode);
}

}  // namespace

// There is one hook; a later registration replaces it.
void ZOV_RegisterToolModeHook(ZovModeHook hook) { g_toolModeHook = hook; }

void ZOV_SetSystemMode(int mode) {
  ZovLineState& s = ZOV_Lines();
  // Without modules there are no lines to drive and nothing to wait for.
  if (!ZOV_HaveModules()) {
    ModeSet(s, mode);
    return;
  }
  // Towards the target the modules are configured first, then reset is held for both widths
  // together and released, so the target starts with its memory in place.
  if (mode != 0) {
    ZOV_ConfigureModules(mode);
    ZOV_DriveLines(mode, true, false);
    ZOV_WaitWidth(ZovWidth::Reset);
    ZOV_WaitWidth(ZovWidth::Nmi);
    ZOV_DriveLines(mode, false, false);
  } else {
    // Towards the host, reset is asserted first and the configuration is taken away last, so the
    // target is already held when its memory goes. The second drive puts the NMI output low
    // whatever its polarity: with negative polarity it changes from high (released) to low, with
    // positive polarity it stays low.
    ZOV_DriveLines(0, true, false);
    ZOV_WaitWidth(ZovWidth::Reset);
    // The target stays in reset while the host owns the modules.
    DriveLevels(0, Level(true, s.lines.resetNegative), false);
    ZOV_WaitWidth(ZovWidth::Nmi);
    ZOV_ConfigureModules(0);
  }
  // The mode is recorded at the end; during the waits above the instance still shows the old one.
  ModeSet(s, mode);
}

int ZOV_BreakByNmi() {
  // Returns 0 without touching the lines when NMIBREAK is off, so the caller can tell that no
  // pulse was given.
  if (!ZOV_Lines().lines.nmiBreak) return 0;
  ZOV_DriveLines(1, false, true);
  ZOV_WaitWidth(ZovWidth::Nmi);
  ZOV_DriveLines(1, false, false);
  return 1;
}

int ZOV_PollModules(int notify, void (*failure)()) {
  const RomModuleTable& t = MAP_Modules();
  // Modules that were never configured for a target count as powered.
  if (!t.configured) return 1;
  bool power = true;
  bool ok = true;
  for (std::uint32_t half = 1; half + 1 <= t.Count(); half += 2) {
    if (t.configCode.size() < half || t.configCode[half - 1] == 0) continue;
    EmuMessage& m = *EMU_AllocMessage();
    m.SetCode(kStatusCode);
    m.SetSub(0);
    // A refused message ends the poll, and the result rests on the modules read so far; a broken
    // link alone is not reported as lost power.
    if (Send(m, 16, SelectOf(half)) != 1) break;
    power = power && m.bytes[146] != 0;
    ok = ok && m.bytes[145] != 0;
  }
  // The callback runs after the loop and so at most once per poll, however many modules report a
  // failure. The mode tested is that of the current instance.
  if (notify && ZOV_Lines().mode != 0 && !ok && failure) failure();
  return power ? 1 : 0;
}

bool ZOV_HaveModules() { return MAP_Modules().Count() != 0; }

// ---- The eXception group ------------------------------------------------------------------

namespace {

CommandEntry g_polarityRows[] = {
    {kCmdKeyword, "+", nullptr, "    +    ", 0, nullptr, nullptr},
    {kCmdKeyword, "-", nullptr, "    -    ", 1, nullptr, nullptr},
    kEnd,
};

// "+" or "-": 1 for "-" (negative polarity).
std::uint8_t ParsePolarity() {
  // A sign is taken directly from the text at the cursor; other input goes to CBF_Keyword with the
  // same two rows. The row values 0 and 1 are the values stored as the negative flag.
  CBF_SkipBlanks();
  const std::size_t at = CBF_ParseCursor();
  const char c = CBF_AtEnd() ? '\0' : CBF_ParseText()[at];
  if (c != '+' && c != '-') return static_cast<std::uint8_t>(CBF_Keyword(g_polarityRows) & 1);
  CBF_Push(g_polarityRows);
  CBF_Accept(&g_polarityRows[c == '-' ? 1 : 0]);
  CBF_SetParseCursor(at + 1);
  return c == '-' ? 1 : 0;
}

// An optional time; stored when the command executes.
void ParseWidth(std::int64_t& width) {
  // A command without a time leaves the width as it is.
  const bool given = CBF_GetAddressArgument(kAdrEmpty | kParTime) != static_cast<int>(kParEmpty);
  const std::int64_t value = given ? static_cast<std::int64_t>(PAR_Result().I()) : 0;
  CBF_EndOfArgs();
  if (given) width = value;
}

bool AttachedByModules() { return (EMU_ModeFlags() & 0x2) != 0; }

int CmdResetPol(std::uintptr_t) {
  const std::uint8_t negative = ParsePolarity();
  CBF_EndOfArgs();
  // The polarity is stored before the system goes down, so the reset driven on the way is already
  // at the new level.
  ZOV_Lines().lines.resetNegative = negative;
  if (ToolCurrent()) ZOV_SetSystemMode(0);
  else EMU_SystemDown();
  return 1;
}

int CmdNmiPol(std::uintptr_t) {
  const std::uint8_t negative = ParsePolarity();
  CBF_EndOfArgs();
  ZovLineState& s = ZOV_Lines();
  s.lines.nmiNegative = negative;
  // With the modules up, the idle level depends on the polarity and is driven again at once. In
  // other cases the setting takes effect the next time the lines are driven.
  if (s.mode != 0 && (ToolCurrent() || AttachedByModules())) ZOV_DriveLines(1, false, false);
  return 1;
}

int CmdFlag(std::uintptr_t value) {
  RomLineSettings& l = ZOV_Lines().lines;
  // The order must match the values in ZOV_ExceptionTable: RESRTS has value 2 and so reaches
  // resRts. The modulo keeps the index inside the array.
  std::uint8_t* flags[] = {&l.nmiBreak, &l.resDtr, &l.resRts, &l.nmiDtr, &l.nmiRts};
  return CBF_LastOnOff(flags[value % 5]);
}

int CmdResetOut(std::uintptr_t) {
  CBF_EndOfArgs();
  // In host mode the target is held in reset; a pulse would end by releasing it, so the command
  // does nothing.
  if (ZOV_Lines().mode == 0) return 1;
  ZOV_DriveLines(1, true, false);
  ZOV_WaitWidth(ZovWidth::Reset);
  ZOV_DriveLines(1, false, false);
  return 1;
}

int CmdNmiOut(std::uintptr_t) {
  CBF_EndOfArgs();
  ZOV_DriveLines(1, false, true);
  ZOV_WaitWidth(ZovWidth::Nmi);
  ZOV_DriveLines(1, false, false);
  return 1;
}

int CmdWidth(std::uintptr_t value) {
  // Value 0 is the reset width (RESW), any other value the NMI width (NMIW).
  ZovLineState& s = ZOV_Lines();
  ParseWidth(value ? s.nmiWidth : s.resetWidth);
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  ZOV_ResetException();
  return 1;
}

std::string StateText() {
  const ZovLineState& s = ZOV_Lines();
  // Example: negative reset, positive NMI and NMIBREAK on give "reset: - nmi: + nmibreak".
  std::string text = s.lines.resetNegative ? "reset: -" : "reset: +";
  text += s.lines.nmiNegative ? " nmi: -" : " nmi: +";
  if (s.lines.nmiBreak) text += " nmibreak";
  return text;
}

// Declared ahead because the table is defined further down and itself needs the handlers above it.
CommandEntry* Row(const char* name);

constexpr int kKindCheck = 1, kKindRadio = 2, kKindButton = 3, kKindStatic = 0;

// Ties a window element to its command's table row. entryName must be the row's short name
// ("RESO", not "RESETOUT"), else Row finds nothing and the entry is null.
ElementEntry Element(int kind, const char* text, const char* command, int row, int column, int width,
                     const char* entryName, std::uint8_t* state = nullptr, std::uint32_t word = 1) {
  ElementEntry e = EMU_CommandElement(kind, text, command, row, column, width, state, word);
  e.entry = Row(entryName);
  return e;
}

// The element list of the state window: the reset group and the nmi group,
// bound to the settings of the instance that opened it.
std::vector<ElementEntry>& StateElements(ZovLineState& s) {
  // Static because the window keeps a plain pointer to the elements. Each call adds the same
  // number of entries and clear() keeps the capacity, so a rebuild stays at the same address. The
  // state pointers lead into g, which Reset overwrites in place, so they stay valid too.
  static std::vector<ElementEntry> list;
  list.clear();
  RomLineSettings& l = s.lines;
  list.push_back(EMU_CommandElement(kKindStatic, "  reset", nullptr, 0, 0, 10));
  list.push_back(Element(kKindButton, "RESetOut ", "X.RESO", 1, 0, 10, "RESO"));
  // Both radio elements share one state byte and differ in the last argument, the value that each
  // stands for.
  list.push_back(Element(kKindRadio, "[:pulsehigh]    +    ", "X.RESPOL +", 2, 0, 10, "RESPOL", &l.resetNegative, 0));
  list.push_back(Element(kKindRadio, "[:pulselow]    -    ", "X.RESPOL -", 3, 0, 10, "RESPOL", &l.resetNegative, 1));
  list.push_back(Element(kKindCheck, "RESDTR", "X.RESDTR", 4, 0, 10, "RESDTR", &l.resDtr));
  list.push_back(Element(kKindCheck, "RESRTS", "X.RESRTS", 5, 0, 10, "RESRTS", &l.resRts));
  list.push_back(EMU_CommandElement(kKindStatic, "   nmi", nullptr, 0, 12, 10));
  list.push_back(Element(kKindButton, " NMIOut  ", "X.NMIO", 1, 12, 10, "NMIO"));
  list.push_back(Element(kKindRadio, "[:pulsehigh]    +    ", "X.NMIPOL +", 2, 12, 10, "NMIPOL", &l.nmiNegative, 0));
  list.push_back(Element(kKindRadio, "[:pulselow]    -    ", "X.NMIPOL -", 3, 12, 10, "NMIPOL", &l.nmiNegative, 1));
  list.push_back(Element(kKindCheck, "NMIBREAK", "X.NMIBREAK", 4, 12, 10, "NMIBREAK", &l.nmiBreak));
  list.push_back(Element(kKindCheck, "NMIDTR", "X.NMIDTR", 5, 12, 10, "NMIDTR", &l.nmiDtr));
  list.push_back(Element(kKindCheck, "NMIRTS", "X.NMIRTS", 6, 12, 10, "NMIRTS", &l.nmiRts));
  // The window gets the data pointer without a count, so an entry of default values closes the
  // list.
  list.push_back(ElementEntry{});
  return list;
}

// The settings change through commands: the small window is drawn again on
// every pass.
void StateWindowUpdate(WindowRecord& window) { window.redraw |= kRedrawFull; }

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  WIN_StateMessage(StateText());
  WindowRecord* w = WIN_Define(kDefReusable | kDefElements, 0, 0, 0, 0, 0);
  // The state message has been written by then, so the command succeeds even without a window.
  if (!w) return 1;
  w->draw = &WIN_RefreshContent;
  w->update = &StateWindowUpdate;
  w->geometry.elements = StateElements(ZOV_Lines()).data();
  w->geometry.elementMask = 1;
  w->requestedWidth = 24;
  w->requestedHeight = 7;
  WIN_Open();
  return 1;
}

// Makes the entries valid for the system: the serial lines, or the module
// lines.  The ZOV tool drives its lines through its modules: its entries of
// the module lines are valid, so that the lines its STOre writes replay.
void UpdateAvailability() {
  const bool tool = ToolCurrent();
  // The tool ignores the debugger's mode flags. For the debugger the serial lines win: flags 0x5
  // enable the four DTR and RTS rows and disable the module rows.
  const std::uint32_t flags = tool ? 0 : EMU_ModeFlags();
  const bool serial = (flags & 0x4) != 0;
  const bool modules = tool || (!serial && (flags & 0x1) != 0);
  for (const char* name : {"RESDTR", "RESRTS", "NMIDTR", "NMIRTS"}) CBF_DisableKeyword(ZOV_ExceptionTable, name, serial ? 0 : 1);
  for (const char* name : {"RESPOL", "NMIPOL", "NMIBREAK", "RESO", "NMIO", "RESW", "NMIW"})
    CBF_DisableKeyword(ZOV_ExceptionTable, name, modules ? 0 : 1);
}

const RomLineSettings* DebuggerSettings() { return &g.debugger.lines; }
void DebuggerReset() {
  // The debugger's instance is replaced even while the tool is current. The modules are not
  // switched in that case, since ZOV_SetSystemMode would act on the tool's instance.
  g.debugger = ZovLineState{};
  if (!ToolCurrent()) ZOV_SetSystemMode(0);
}

// Runs during static initialisation and makes the debugger's eXception group reach this one.
const bool g_registered = [] {
  RomLineGroup group;
  group.group = &ZOV_GroupException;
  group.reset = &DebuggerReset;
  group.settings = &DebuggerSettings;
  EMU_RegisterRomLineGroup(group);
  return true;
}();

}  // namespace

// The number before each handler is the value it is called with; CmdFlag and CmdWidth select their
// setting by it. Rows marked disabled depend on UpdateAvailability, while VIEW and RES are usable
// in any system.
CommandEntry ZOV_ExceptionTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "VIEW", "STATE", "  state  ", 0, &CmdState, "zov:x."},
    {kCmdSubCommand | kCmdDisabled, "RESPOL", "RESETPOL", "RESetPOL ", 0, &CmdResetPol, "zov:x.respol"},
    {kCmdSubCommand | kCmdDisabled, "NMIPOL", nullptr, " NMIPOL  ", 0, &CmdNmiPol, "zov:x.nmipol"},
    {kCmdSubCommand | kCmdDisabled, "NMIBREAK", nullptr, "NMIBREAK ", 0, &CmdFlag, "zov:x.nmibreak"},
    {kCmdSubCommand | kCmdDisabled, "RESDTR", nullptr, " RESDTR  ", 1, &CmdFlag, "zov:x.resdtr"},
    {kCmdSubCommand | kCmdDisabled, "RESRTS", nullptr, " RESRTS  ", 2, &CmdFlag, "zov:x.resrts"},
    {kCmdSubCommand | kCmdDisabled, "NMIDTR", nullptr, " NMIDTR  ", 3, &CmdFlag, "zov:x.nmidtr"},
    {kCmdSubCommand | kCmdDisabled, "NMIRTS", nullptr, " NMIRTS  ", 4, &CmdFlag, "zov:x.nmirts"},
    {kCmdSubCommand | kCmdDisabled, "RESO", "RESETOUT", "RESetOut ", 0, &CmdResetOut, "zov:x.reso"},
    {kCmdSubCommand | kCmdDisabled, "NMIO", "NMIOUT", " NMIOut  ", 0, &CmdNmiOut, "zov:x.nmio"},
    {kCmdSubCommand | kCmdDisabled, "RESW", "RESETWIDTH", "RESetWidth", 0, &CmdWidth, "zov:x.resw"},
    {kCmdSubCommand | kCmdDisabled, "NMIW", "NMIWIDTH", "NMIWidth ", 1, &CmdWidth, "zov:x.nmiw"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "zov:x.res"},
    kEnd,
};

namespace {
CommandEntry* Row(const char* name) {
  // Stops at the closing row with flags 0, so each real row needs flags other than 0. The
  // comparison is exact and ignores the long names.
  for (CommandEntry* row = ZOV_ExceptionTable; row->flags != 0; ++row)
    if (row->shortName && std::strcmp(row->shortName, name) == 0) return row;
  return nullptr;
}
}  // namespace

int ZOV_GroupException(std::uintptr_t) {
  (void)g_registered;
  // Worked out again at each entry, since the current device or the mode flags may have changed
  // since the last command.
  UpdateAvailability();
  return CBF_SubCommand(CBF_TableValue(ZOV_ExceptionTable));
}

void ZOV_ResetException() {
  ZovLineState& s = ZOV_Lines();
  // The defaults are stored first, so the switch to host access already uses the default
  // polarities and widths. For the tool this switch also runs the mode hook.
  s.lines = RomLineSettings{};
  s.resetWidth = s.nmiWidth = kZovDefaultWidth;
  ZOV_SetSystemMode(0);
}

int ZOV_StoreException(std::uintptr_t) {
  const RomLineSettings& l = ZOV_Lines().lines;
  if (ToolCurrent()) {
    // RESET is written first, so that a replay starts from the defaults before it sets the single
    // values.
    COM_StoreLine("EXCEPTION.RESET");
    COM_StoreLine(l.resetNegative ? "EXCEPTION.RESETPOL - " : "EXCEPTION.RESETPOL + ");
    COM_StoreLine(l.nmiNegative ? "EXCEPTION.NMIPOL - " : "EXCEPTION.NMIPOL + ");
    COM_StoreOnOff("EXCEPTION.NMIBREAK", l.nmiBreak);
    COM_StoreNewline();
    return 1;
  }
  // The debugger's lines are written by its own eXception writer.
  return EMU_StoreException(0);
}
