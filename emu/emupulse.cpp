// PULSE, PULSE2 and eXception (see emu/emupulse.h).
#include "emu/emupulse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emuboxrows.h"
#include "emu/emucore.h"
#include "emu/emujtag.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr std::uint32_t kAlternateSystem = 0x40;
constexpr std::uint8_t kPulseCode = 9;
constexpr std::int64_t kPulse2MaxUs = 1000000;  // 1 s

struct PulseModule {
  PulseSettings pulse;
  Pulse2Settings pulse2;
  ExceptionPulseSettings exception;
  RomLineGroup romLines;
};
PulseModule g;
// The ROM-module group is the program's wiring: a reset keeps it.
void Reset() {
  const RomLineGroup lines = g.romLines;
  g = PulseModule{};
  g.romLines = lines;
}
KvnResetRegistration g_reset(Reset);

bool Alternate() { return (EMU_ModeFlags() & kAlternateSystem) != 0; }
bool Previewing() { return CBF_ExecutionMode() == kCbfPreview; }
void NoteChange() { EMU_CoreState().updateFlags |= kPulseUpdateBit; }

std::string Time(std::int64_t t) {
  char text[32] = {};
  const int n = FMT_Time(text, t);
  return std::string(text, static_cast<std::size_t>(n > 0 ? n : 0));
}

// ---- Arguments ----------------------------------------------------------------------

// A time or nothing; stores it when the command executes.
int ParseTime(std::int64_t& target) {
  if (CBF_GetAddressArgument(kAdrEmpty | kParTime) == static_cast<int>(kParEmpty)) return 0;
  if (!Previewing()) target = static_cast<std::int64_t>(PAR_Result().I());
  return 1;
}

// A width of generator 2: whole microseconds from 1 us to 1 s.
int ParsePulse2Width(std::int64_t& width) {
  if (CBF_GetAddressArgument(kAdrEmpty | kParTime) == static_cast<int>(kParEmpty)) return 0;
  const std::int64_t q = static_cast<std::int64_t>(PAR_Result().I()) / kPulseMicrosecond;
  if (q > kPulse2MaxUs) CBF_ErrValueTooLarge();
  if (q <= 0) CBF_ErrValueTooSmall();
  if (!Previewing()) width = q * kPulseMicrosecond;
  return 1;
}

CommandEntry g_onOffRows[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 2, nullptr, nullptr},
    {kCmdKeyword, "ON", nullptr, "   ON    ", 1, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, "<period> ", 0, nullptr, nullptr},
    kEnd,
};

// ON, OFF or a period (which switches the periodic mode on); 0 when
// nothing was given.
int ParsePeriod(std::int64_t& period, std::uint8_t& flag) {
  CBF_SkipBlanks();
  CBF_Push(g_onOffRows);
  if (CBF_AtEnd()) return 0;
  std::uint8_t on = flag;
  if (CBF_OnOffArg(&on)) {
    if (!Previewing()) flag = on;
    return 1;
  }
  if (!ParseTime(period)) return 0;
  if (!Previewing()) flag = 1;
  return 1;
}

CommandEntry g_polarityRows[] = {
    {kCmdKeyword, "+", nullptr, "    +    ", 0, nullptr, nullptr},
    {kCmdKeyword, "-", nullptr, "    -    ", 1, nullptr, nullptr},
    kEnd,
};

bool PolarityNext() {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return false;
  const char c = CBF_ParseText()[CBF_ParseCursor()];
  return c == '+' || c == '-';
}

// "+" or "-" (the cursor stands at it).
void ParsePolarity(std::uint8_t& negative) {
  const std::size_t at = CBF_ParseCursor();
  const bool minus = CBF_ParseText()[at] == '-';
  CBF_Push(g_polarityRows);
  CBF_Accept(&g_polarityRows[minus ? 1 : 0]);
  CBF_SetParseCursor(at + 1);
  if (!Previewing()) negative = minus ? 1 : 0;
}

// The repeat count of Single: absent means 1; 0 repeats until a break.
std::uint64_t RepeatCount() {
  const int type = CBF_LastValue(" <repeat> ");
  return type == static_cast<int>(kParEmpty) ? 1 : CBF_ArgResult().value;
}

// Sends count pulses (0: until a break) at least gapMs apart.
void PulseLoop(std::uint64_t count, std::uint32_t widthUs, std::uint32_t gapMs) {
  for (std::uint64_t sent = 1;; ++sent) {
    const std::uint32_t t0 = OS_GetTimeMs();
    EMU_SendPulse(widthUs);
    if (count != 0 && sent >= count) return;
    do {
      if (WIN_CheckBreak()) {
        WIN_ErrInterrupted();
        return;
      }
      if (OS_GetTimeMs() - t0 < gapMs) OS_SleepMs(1);
    } while (OS_GetTimeMs() - t0 < gapMs);
  }
}

std::uint32_t WholeMs(std::int64_t t) {
  const std::int64_t ms = t / kPulseMillisecond;
  return ms <= 0 ? 0 : ms > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<std::uint32_t>(ms);
}

// ---- PULSE ----------------------------------------------------------------------------

void ShowPulse() { WIN_StateMessage(EMU_PulseStateText()); }
void ShowPulse2() { WIN_StateMessage(EMU_Pulse2StateText()); }

// Each command changes the settings only once its whole line is right.
int CmdPulseWidth(std::uintptr_t) {
  std::int64_t width = g.pulse.width;
  ParseTime(width);
  CBF_EndOfArgs();
  g.pulse.width = width;
  EMU_PulseChanged();
  return 1;
}

int CmdPulsePeriod(std::uintptr_t) {
  PulseSettings next = g.pulse;
  ParsePeriod(next.period, next.periodic);
  CBF_EndOfArgs();
  g.pulse = next;
  EMU_PulseChanged();
  return 1;
}

int CmdPulsePulse(std::uintptr_t) {
  PulseSettings next = g.pulse;
  if (PolarityNext()) {
    ParsePolarity(next.negative);
  } else if (ParseTime(next.width)) {
    if (PolarityNext()) {
      ParsePolarity(next.negative);
    } else if (ParsePeriod(next.period, next.periodic) && PolarityNext()) {
      ParsePolarity(next.negative);
    }
  }
  CBF_EndOfArgs();
  g.pulse = next;
  EMU_PulseChanged();
  return 1;
}

int CmdPulseReset(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_ResetPulse();
  EMU_PulseChanged();
  return 1;
}

int CmdPulseSingle(std::uintptr_t) {
  const std::uint64_t n = RepeatCount();
  PulseLoop(n, 0, WholeMs(g.pulse.width) + 1);
  return 1;
}

// ---- PULSE2 -------------------------------------------------------------------------------

int CmdPulse2Width(std::uintptr_t) {
  std::int64_t width = g.pulse2.width;
  ParsePulse2Width(width);
  CBF_EndOfArgs();
  g.pulse2.width = width;
  NoteChange();
  return 1;
}

int CmdPulse2Pulse(std::uintptr_t) {
  Pulse2Settings next = g.pulse2;
  if (PolarityNext()) {
    ParsePolarity(next.negative);
  } else if (ParsePulse2Width(next.width) && PolarityNext()) {
    ParsePolarity(next.negative);
  }
  CBF_EndOfArgs();
  g.pulse2 = next;
  NoteChange();
  return 1;
}

int CmdPulse2Reset(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_ResetPulse2();
  NoteChange();
  return 1;
}

int CmdPulse2Single(std::uintptr_t) {
  const std::uint64_t n = RepeatCount();
  const std::uint32_t us = static_cast<std::uint32_t>(g.pulse2.width / kPulseMicrosecond);
  // The wait after each pulse: a break check, then w + 1 ms of sleep.
  for (std::uint64_t sent = 1;; ++sent) {
    EMU_SendPulse(us);
    if (n != 0 && sent >= n) break;
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      break;
    }
    OS_SleepMs(WholeMs(g.pulse2.width) + 1);
  }
  return 1;
}

// ---- eXception on the alternate system ------------------------------------------------------

// The exception lines of the processor: none in this configuration.
CommandEntry g_activateLines[] = {kEnd};
CommandEntry g_enableLines[] = {kEnd};
CommandEntry g_pulseLines[] = {kEnd};

void ShowException() { WIN_StateMessage(EMU_ExceptionStateText()); }

// "activate: " or "enable: " and the names of the lines switched on.
void ShowActiveLines(const char* title, const CommandEntry* table) {
  std::string text = title;
  bool any = false;
  for (const CommandEntry* row = table; row->flags != 0; ++row) {
    const auto* flag = reinterpret_cast<const std::uint8_t*>(row->value);
    if (!flag || !*flag) continue;
    if (any) text += ' ';
    text += row->longName ? row->longName : row->shortName ? row->shortName : "";
    any = true;
  }
  if (!any) text += "nothing";
  WIN_StateMessage(text);
}

int LineGroup(const char* title, CommandEntry* table) {
  if (title) ShowActiveLines(title, table);
  else ShowException();
  if (CBF_TryKeyword(table)) {
    if (title) ShowActiveLines(title, table);
    else ShowException();
  }
  return 1;
}

int CmdExcActivate(std::uintptr_t) { return LineGroup("activate: ", g_activateLines); }
int CmdExcEnable(std::uintptr_t) { return LineGroup("enable: ", g_enableLines); }
int CmdExcPulse(std::uintptr_t) { return LineGroup(nullptr, g_pulseLines); }

int CmdExcWidth(std::uintptr_t) {
  ShowException();
  std::int64_t width = g.exception.width;
  ParseTime(width);
  CBF_EndOfArgs();
  g.exception.width = width;
  ShowException();
  return 1;
}

int CmdExcPeriod(std::uintptr_t) {
  ShowException();
  std::int64_t period = g.exception.period;
  std::uint8_t periodic = g.exception.periodic;
  ParsePeriod(period, periodic);
  CBF_EndOfArgs();
  g.exception.period = period;
  g.exception.periodic = periodic;
  ShowException();
  return 1;
}

int CmdExcSwitch(std::uintptr_t value) {
  CBF_EndOfArgs();
  g.exception.on = static_cast<std::uint8_t>(value);
  return 1;
}

int CmdExcSingle(std::uintptr_t) {
  if (g.exception.line == 0) WIN_Error("#emu_excpnopuls");
  ShowException();
  const std::uint64_t n = RepeatCount();
  PulseLoop(n, 0, 2 * WholeMs(g.exception.width) + 1);
  return 1;
}

int CmdExcReset(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_ResetException();
  return 1;
}

const char* PulseLineName() {
  for (const CommandEntry* row = g_pulseLines; row->flags != 0; ++row)
    if ((row->value & 0xFF) == g.exception.line) return row->longName ? row->longName : row->shortName;
  return nullptr;
}

// ---- Windows ---------------------------------------------------------------------------------

// The width and period fields in the trimmed time form.
int TimeField(const ElementEntry& entry, ElementValueArgs& args) {
  if (args.call != ElementCall::Text) return args.call == ElementCall::Command ? 1 : 0;
  const auto* t = static_cast<const std::int64_t*>(entry.state);
  char text[32] = {};
  const int n = t ? FMT_TimeTrim(text, *t) : 0;
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n > 0 ? n : 0), args.capacity - 1);
  std::memcpy(args.buffer, text, length);
  args.buffer[length] = '\0';
  return static_cast<int>(length);
}

constexpr int kKindStatic = 0, kKindRadio = 2, kKindButton = 3, kKindField = 5, kKindText = 11;


ElementEntry Field(const char* command, int row, int column, std::int64_t* time) {
  ElementEntry e = EMU_CommandElement(kKindField, nullptr, command, row, column, 20, time, 20);
  e.value = &TimeField;
  return e;
}

constexpr const char* kWidthTitle = "\x14  Width   \x16";
constexpr const char* kPeriodTitle = "\x14  PERiod  \x16";

std::vector<ElementEntry>& Pulse2Elements() {
  static std::vector<ElementEntry> list = [] {
    std::vector<ElementEntry> l;
    l.push_back(EMU_CommandElement(kKindButton, " Single  ", "PULSE2.S", 0, 0, 10));
    l.push_back(EMU_CommandElement(kKindRadio, "[:pulsehigh]    +    ", "PULSE2.P +", 1, 0, 10, &g.pulse2.negative, 0));
    l.push_back(EMU_CommandElement(kKindRadio, "[:pulselow]    -    ", "PULSE2.P -", 2, 0, 10, &g.pulse2.negative, 1));
    l.push_back(Field("PULSE2.W ", 1, 12, &g.pulse2.width));
    l.push_back(EMU_CommandElement(kKindStatic, "  Pulse", nullptr, 2, 12, 20));
    l.push_back(EMU_CommandElement(kKindText, kWidthTitle, nullptr, 3, 0, 32));
    l.push_back(ElementEntry{});
    return l;
  }();
  return list;
}

std::vector<ElementEntry>& PulseElements() {
  static std::vector<ElementEntry> list = [] {
    std::vector<ElementEntry> l;
    ElementEntry single = EMU_CommandElement(kKindButton, nullptr, "PULSE.S", 0, 0, 10);
    single.entry = &EMU_PulseTable[1];
    l.push_back(single);
    l.push_back(EMU_CommandElement(kKindRadio, "[:pulsehigh]    +    ", "PULSE.P +", 1, 0, 10, &g.pulse.negative, 0));
    l.push_back(EMU_CommandElement(kKindRadio, "[:pulselow]    -    ", "PULSE.P -", 2, 0, 10, &g.pulse.negative, 1));
    l.push_back(Field("PULSE.W ", 1, 12, &g.pulse.width));
    l.push_back(EMU_CommandElement(kKindStatic, "  Pulse", nullptr, 2, 12, 20));
    l.push_back(EMU_CommandElement(kKindText, kWidthTitle, nullptr, 3, 0, 32));
    l.push_back(EMU_CommandElement(kKindRadio, "   OFF   ", "PULSE.PER OFF", 4, 0, 10, &g.pulse.periodic, 0));
    l.push_back(EMU_CommandElement(kKindRadio, "   ON    ", "PULSE.PER ON", 5, 0, 10, &g.pulse.periodic, 1));
    l.push_back(Field("PULSE.PER ", 4, 12, &g.pulse.period));
    l.push_back(EMU_CommandElement(kKindStatic, "  PERiod", nullptr, 5, 12, 20));
    l.push_back(EMU_CommandElement(kKindText, kPeriodTitle, nullptr, 6, 0, 32));
    l.push_back(ElementEntry{});
    return l;
  }();
  return list;
}

// The eXception window has no elements in this configuration.
ElementEntry g_exceptionElements[] = {ElementEntry{}};

int OpenElementWindow(const ElementEntry* list, int height) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = &WIN_RefreshContent;
  w->update = &EMU_PulseWindowUpdate;
  w->geometry.elements = list;
  w->geometry.elementMask = 1;
  w->requestedWidth = 32;
  w->requestedHeight = std::max(1, height);
  WIN_Open();
  return 1;
}

}  // namespace

CommandEntry EMU_PulseTable[] = {
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &EMU_PulseWindow, "emu:pulse.state"},
    {kCmdSubCommand, "S", "SINGLE", " Single  ", 0, &CmdPulseSingle, "emu:pulse.s"},
    {kCmdSubCommand, "P", "PULSE", "  Pulse  ", 0, &CmdPulsePulse, "emu:pulse.p"},
    {kCmdSubCommand | kCmdHidden, "PULS", nullptr, nullptr, 0, &CmdPulsePulse, "emu:pulse.p"},
    {kCmdSubCommand, "W", "WIDTH", "  Width  ", 0, &CmdPulseWidth, "emu:pulse.w"},
    {kCmdSubCommand, "PER", "PERIOD", " PERiod  ", 0, &CmdPulsePeriod, "emu:pulse.per"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdPulseReset, "emu:pulse.res"},
    kEnd,
};

CommandEntry EMU_Pulse2Table[] = {
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &EMU_Pulse2Window, "emu:pulse2.state"},
    {kCmdSubCommand, "S", "SINGLE", " Single  ", 0, &CmdPulse2Single, "emu:pulse2.s"},
    {kCmdSubCommand, "P", "PULSE", "  Pulse  ", 0, &CmdPulse2Pulse, "emu:pulse2.p"},
    {kCmdSubCommand | kCmdHidden, "PULS", nullptr, nullptr, 0, &CmdPulse2Pulse, "emu:pulse2.p"},
    {kCmdSubCommand, "W", "WIDTH", "  Width  ", 0, &CmdPulse2Width, "emu:pulse2.w"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdPulse2Reset, "emu:pulse2.res"},
    kEnd,
};

CommandEntry EMU_ExceptionTable[] = {
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &EMU_ExceptionWindow, "emu:x.state"},
    {kCmdSubCommand, "A", "ACTIVATE", "Activate ", 0, &CmdExcActivate, "emu:x.a"},
    {kCmdSubCommand, "E", "ENABLE", " Enable  ", 0, &CmdExcEnable, "emu:x.e"},
    {kCmdSubCommand, "S", "SINGLE", " Single  ", 0, &CmdExcSingle, "emu:x.s"},
    {kCmdSubCommand, "P", "PULSE", "  Pulse  ", 0, &CmdExcPulse, "emu:x.p"},
    {kCmdSubCommand, "W", "WIDTH", "  Width  ", 0, &CmdExcWidth, "emu:x.w"},
    {kCmdSubCommand, "PER", "PERIOD", " PERiod  ", 0, &CmdExcPeriod, "emu:x.per"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 0, &CmdExcSwitch, "emu:x.off"},
    {kCmdSubCommand, "ON", nullptr, "   ON    ", 1, &CmdExcSwitch, "emu:x.on"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdExcReset, "emu:x.res"},
    kEnd,
};

PulseSettings& EMU_Pulse() { return g.pulse; }
Pulse2Settings& EMU_Pulse2() { return g.pulse2; }
ExceptionPulseSettings& EMU_ExceptionPulse() { return g.exception; }
void EMU_RegisterRomLineGroup(const RomLineGroup& group) { g.romLines = group; }

int EMU_CmdPulse(std::uintptr_t) {
  EMU_UpdatePulseLocks();
  ShowPulse();
  CBF_SubCommand(CBF_TableValue(EMU_PulseTable));
  ShowPulse();
  return 1;
}

int EMU_CmdPulse2(std::uintptr_t) {
  ShowPulse2();
  CBF_SubCommand(CBF_TableValue(EMU_Pulse2Table));
  ShowPulse2();
  return 1;
}

int EMU_CmdException(std::uintptr_t value) {
  if (Alternate()) return CBF_SubCommand(CBF_TableValue(EMU_ExceptionTable));
  if (g.romLines.group) return g.romLines.group(value);
  CBF_ErrLocked();
}

void EMU_SendPulse(std::uint32_t widthUs) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kPulseCode);
  m->SetSub(widthUs != 0 ? 2 : 1);
  m->SetWord(kEmuParam0, widthUs);
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(20, 20), 20);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_ShowLastError();
  }
}

void EMU_PulseChanged() {
  NoteChange();
  if (Alternate()) EMU_UpdatePulseLocks();
}

void EMU_UpdatePulseLocks() {
  CBF_LockKeyword(EMU_PulseTable, "P", g.exception.line != 0 ? 1 : 0);
  CBF_LockKeyword(EMU_PulseTable, "PULS", g.exception.line != 0 ? 1 : 0);
  CBF_LockKeyword(EMU_PulseTable, "S", g.pulse.periodic ? 1 : 0);
}

void EMU_ResetPulse() {
  g.pulse = PulseSettings{};
  if (!Alternate()) {
    CBF_DisableKeyword(EMU_BoxRootRows, "PULSE", 1);
    return;
  }
  // The pulse probe's own PULSE row gives way on this system; this build
  // has no pulse probe.
  CBF_DisableKeyword(EMU_BoxRootRows, "PULSE", 0);
  EMU_PulseChanged();
}

void EMU_ResetPulse2() {
  g.pulse2 = Pulse2Settings{};
  CBF_DisableKeyword(EMU_BoxRootRows, "PULSE2", Alternate() ? 0 : 1);
  if (Alternate()) NoteChange();
}

void EMU_ResetException() {
  CBF_LockKeyword(EMU_BoxRootRows, "X", (EMU_ModeFlags() & 0x45u) ? 0 : 1);
  if (g.romLines.reset) g.romLines.reset();
  if (Alternate()) g.exception = ExceptionPulseSettings{};
}

std::string EMU_PulseStateText() {
  std::string text = "width:" + Time(g.pulse.width);
  if (g.pulse.periodic) text += " period:" + Time(g.pulse.period);
  text += g.pulse.negative ? " pol: -" : " pol: +";
  return text.substr(0, 80);
}

std::string EMU_Pulse2StateText() {
  std::string text = "width:" + Time(g.pulse2.width);
  text += g.pulse2.negative ? " pol: -" : " pol: +";
  return text.substr(0, 80);
}

std::string EMU_ExceptionStateText() {
  std::string text = "puls: ";
  if (const char* name = PulseLineName()) text += name;
  text += " width:" + Time(g.exception.width);
  if (g.exception.periodic) text += " period:" + Time(g.exception.period);
  return text;
}

// The times go out as the time form alone: a "." after the unit would not
// read back.
int EMU_StorePulse(std::uintptr_t) {
  if (!Alternate()) return 1;
  std::string line = "PULSE.PULSE " + Time(g.pulse.width);
  if (g.pulse.periodic) line += " " + Time(g.pulse.period);
  line += g.pulse.negative ? " -" : " +";
  COM_StoreLine(line.c_str());
  COM_StoreNewline();
  return 1;
}

int EMU_StorePulse2(std::uintptr_t) {
  if (!Alternate()) return 1;
  const std::string line = "PULSE2.PULSE" + Time(g.pulse2.width) + (g.pulse2.negative ? " -" : " +");
  COM_StoreLine(line.c_str());
  COM_StoreNewline();
  return 1;
}

int EMU_StoreException(std::uintptr_t) {
  const std::uint32_t flags = EMU_ModeFlags();
  if (Alternate()) {
    COM_StoreLine("EXCEPTION.RESET");
    if (!g.exception.on) COM_StoreLine("EXCEPTION.OFF");
    COM_StoreTable("EXCEPTION.ACTIVATE ", g_activateLines);
    COM_StoreTable("EXCEPTION.ENABLE ", g_enableLines);
    COM_StoreArg("EXCEPTION.PULSE ", g_pulseLines, g.exception.line);
    COM_StoreTime("EXCEPTION.WIDTH", g.exception.width);
    if (g.exception.periodic)
      COM_StoreTime("EXCEPTION.PERIOD", g.exception.period);
    else
      COM_StoreLine("EXCEPTION.PERIOD OFF");
    COM_StoreNewline();
    return 1;
  }
  if (!(flags & 0x5u)) return 1;
  const RomLineSettings lines = g.romLines.settings ? *g.romLines.settings() : RomLineSettings{};
  COM_StoreLine("EXCEPTION.RESET");
  if (flags & 0x1u) {
    COM_StoreLine(lines.resetNegative ? "EXCEPTION.RESETPOL - " : "EXCEPTION.RESETPOL + ");
    COM_StoreLine(lines.nmiNegative ? "EXCEPTION.NMIPOL - " : "EXCEPTION.NMIPOL + ");
    COM_StoreOnOff("EXCEPTION.NMIBREAK", lines.nmiBreak);
  }
  if (flags & 0x4u) {
    COM_StoreOnOff("EXCEPTION.RESDTR", lines.resDtr);
    COM_StoreOnOff("EXCEPTION.RESRTS", lines.resRts);
    COM_StoreOnOff("EXCEPTION.NMIDTR", lines.nmiDtr);
    COM_StoreOnOff("EXCEPTION.NMIRTS", lines.nmiRts);
  }
  COM_StoreNewline();
  return 1;
}

int EMU_PulseWindow(std::uintptr_t) { return OpenElementWindow(PulseElements().data(), 7); }
int EMU_Pulse2Window(std::uintptr_t) { return OpenElementWindow(Pulse2Elements().data(), 4); }
int EMU_ExceptionWindow(std::uintptr_t) { return OpenElementWindow(g_exceptionElements, 1); }

void EMU_PulseWindowUpdate(WindowRecord& window) {
  if (EMU_CoreState().updateFlags & kPulseUpdateBit) window.redraw |= kRedrawFull;
}
