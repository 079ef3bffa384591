// The probe's pulse generator (see trace/probe/probepulse.h).
#include "trace/probe/probepulse.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "tools/store.h"
#include "trace/methods/methodwin.h"

namespace {

// The width, period, pulse and BusA commands edit a copy of the shared settings and commit it
// through Apply, which stores the copy and calls PULSE_Send. With a probe present, PULSE_Encode
// turns the settings into eight message bytes and also returns the rounded values that those bytes
// express; the setup message writes these back, so the state window and the stored script show the
// encoded values. The rows of the state window carry command texts and read the same settings. The
// group starts locked and PULSE_SetPresent opens it.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
// At 12.8 units per nanosecond, one millisecond is 1,000,000 * 12.8 = 12,800,000 units.
constexpr std::int64_t kMillisecond = 12800000;

ProbePulseSetup& P() { return PROBE_PulseSetup(); }

std::string Time(std::int64_t t) {
  char text[40] = {};
  const int n = FMT_Time(text, t);
  return std::string(text, static_cast<std::size_t>(n > 0 ? n : 0));
}

// ---- Arguments ----------------------------------------------------------------------------

// A time or nothing.
bool ParseTime(std::int64_t& target) {
  // An empty argument leaves the target as it was, so callers preset it with the current value.
  if (CBF_GetAddressArgument(kAdrEmpty | kParTime) == static_cast<int>(kParEmpty)) return false;
  target = static_cast<std::int64_t>(PAR_Result().I());
  return true;
}

CommandEntry g_polarityRows[] = {
    {kCmdKeyword, "+", nullptr, "    +    ", kPulsePlus, nullptr, nullptr},
    {kCmdKeyword, "-", nullptr, "    -    ", kPulseMinus, nullptr, nullptr},
    {kCmdKeyword, "S", "SYM", "   SYM   ", kPulseSym, nullptr, nullptr},
    kEnd,
};

// The word at the cursor, in capitals.
std::string WordAtCursor() {
  // This only looks ahead: the cursor stays put, and the caller decides which parser takes the
  // word.
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  std::string word;
  while (*text && *text != ' ' && *text != '\t' && *text != ',' && *text != '\n')
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(*text++)));
  return word;
}

// A polarity keyword when one stands at the cursor.
bool TryPolarity(std::uint8_t& polarity) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_Push(g_polarityRows);
    return false;
  }
  const std::string word = WordAtCursor();
  // The test comes before CBF_Keyword so that a time such as 10us is left at the cursor for
  // ParseTime.
  if (word != "+" && word != "-" && word != "S" && word != "SYM") return false;
  CBF_Keyword(g_polarityRows);
  polarity = static_cast<std::uint8_t>(CBF_FoundEntry()->value);
  return true;
}

CommandEntry g_periodRows[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, nullptr, nullptr},
    {kCmdKeyword, "ON", nullptr, "   ON    ", 1, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, "<period> ", 0, nullptr, nullptr},
    kEnd,
};

// ON, OFF or a period, which also switches the periodic mode on.
bool ParsePeriod(ProbePulseSetup& s) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_Push(g_periodRows);
    return false;
  }
  const std::string word = WordAtCursor();
  if (word == "ON" || word == "OFF") {
    CBF_Keyword(g_periodRows);
    s.periodic = static_cast<std::uint8_t>(CBF_FoundEntry()->value);
    return true;
  }
  // The period is written straight into the caller's copy, and the mode changes only when a time
  // was really given.
  if (!ParseTime(s.period)) return false;
  s.periodic = 1;
  return true;
}

// A new width ends the symmetric square wave.
void TakeWidth(ProbePulseSetup& s, std::int64_t width) {
  s.width = width;
  // SYM derives both halves from the period, so a width of its own needs one of the other
  // polarities.
  if (s.polarity == kPulseSym) s.polarity = kPulseMinus;
}

// ---- Commands --------------------------------------------------------------------------------

// Each command changes the settings only once its whole line is right.
void Apply(const ProbePulseSetup& next) {
  P() = next;
  PULSE_Send();
}

int CmdWidth(std::uintptr_t) {
  ProbePulseSetup next = P();
  std::int64_t width = next.width;
  const bool given = ParseTime(width);
  // The end of the line is checked before the copy is touched by the width or stored by Apply.
  CBF_EndOfArgs();
  if (given) TakeWidth(next, width);
  Apply(next);
  return 1;
}

int CmdPeriod(std::uintptr_t) {
  ProbePulseSetup next = P();
  ParsePeriod(next);
  CBF_EndOfArgs();
  Apply(next);
  return 1;
}

// [<width> [<period>|ON|OFF]] [+|-|SYM]
int CmdPulse(std::uintptr_t) {
  ProbePulseSetup next = P();
  // The polarity may stand alone or come last. For "1us 10us +" this first try fails on "1us", the
  // width is taken, the second try fails on "10us", the period is taken and the last try finds
  // "+". For "1us +" the second try succeeds and the period is skipped.
  if (!TryPolarity(next.polarity)) {
    std::int64_t width = next.width;
    if (ParseTime(width)) {
      // TakeWidth runs before the polarity that follows it, so "1us SYM" ends as SYM and is not
      // turned back to minus.
      TakeWidth(next, width);
      if (!TryPolarity(next.polarity) && ParsePeriod(next)) TryPolarity(next.polarity);
    }
  }
  CBF_EndOfArgs();
  Apply(next);
  return 1;
}

int CmdBusA(std::uintptr_t) {
  std::uint8_t on = P().busA;
  CBF_LastOnOff(&on);
  ProbePulseSetup next = P();
  next.busA = on ? 1 : 0;
  Apply(next);
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  PULSE_Reset();
  return 1;
}

void SendPulseMessage(std::uint8_t code) {
  const ProbeSetup& setup = PROBE_Setup();
  const PulseEncoding e = PULSE_Encode(P(), PROBE_Config().tick,
                                       setup.out(ProbeTriggerOut::E) == kProbeOutNegative);
  EmuMessage m;
  std::memset(m.bytes, 0, sizeof m.bytes);
  m.SetCode(code);
  // The eight encoded bytes fill offsets 16 to 23, which ends the message at its length of 24.
  std::memcpy(m.bytes + 16, e.fields.data(), e.fields.size());
  const int status = PROBE_Send(m, kPulseMessageLength);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_ShowLastError();
  }
  // Only the setup message adopts the rounded values; a single pulse leaves the settings alone.
  if (code == kPulseSetupCode) P() = e.used;
}

// [<repeat>]: single pulses, each at least the width and a millisecond
// after the one before.
int CmdSingle(std::uintptr_t) {
  const int type = CBF_LastValue(" <repeat> ");
  const std::uint64_t count = type == static_cast<int>(kParEmpty) ? 1 : CBF_ArgResult().value;
  // While the periodic mode runs, single pulses are not sent, and the command still counts as
  // done.
  if (!PROBE_Present() || P().periodic) return 1;
  // The division rounds down and the 1 makes up for it: a width of 2.5 ms gives a gap of 3 ms, and
  // one below a millisecond gives 1 ms.
  const std::uint32_t gapMs = static_cast<std::uint32_t>(P().width / kMillisecond + 1);
  std::uint32_t sentAt = 0;
  for (std::uint64_t sent = 0; sent < count; ++sent) {
    if (sent > 0) {
      // The first pulse goes out at once; before each later one the loop waits in 1 ms sleeps, so
      // that a break can end a long series between pulses.
      for (;;) {
        if (WIN_CheckBreak()) {
          WIN_ErrInterrupted();
          return 1;
        }
        // The unsigned difference stays right when the 32-bit millisecond count wraps round.
        if (OS_GetTimeMs() - sentAt >= gapMs) break;
        OS_SleepMs(1);
      }
    }
    sentAt = OS_GetTimeMs();
    SendPulseMessage(kPulseSingleCode);
  }
  return 1;
}

// Declared ahead because the command table needs the handler, while the handler's window needs a
// row of that table.
int CmdState(std::uintptr_t);

}  // namespace

// SingleRow takes the SINGLE row by its index 1, so a row inserted before it would label the
// window's button wrongly.
CommandEntry PULSE_CommandTable[] = {
    {kCmdSubCommand, nullptr, "STATE", "  state  ", 0, &CmdState, "zh:pulse."},
    {kCmdSubCommand, "S", "SINGLE", " Single  ", 0, &CmdSingle, "zh:pulse.s"},
    {kCmdSubCommand, "P", "PULSE", "  Pulse  ", 0, &CmdPulse, "zh:pulse.p"},
    {kCmdSubCommand, "W", "WIDTH", "  Width  ", 0, &CmdWidth, "zh:pulse.w"},
    {kCmdSubCommand, "PER", "PERIOD", " PERiod  ", 0, &CmdPeriod, "zh:pulse.per"},
    {kCmdSubCommand, "BA", "BUSA", "   BusA   ", 0, &CmdBusA, "zh:pulse.ba"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "zh:pulse.res"},
    kEnd,
};

namespace {

// ---- The state window ------------------------------------------------------------------------

using R = StateRow;

const CommandEntry* SingleRow() { return &PULSE_CommandTable[1]; }
// One instance for each polarity gives the radio rows a plain function pointer without captures.
template <std::uint8_t Polarity>
int PolarityShows() {
  return P().polarity == Polarity ? 1 : 0;
}
void* PolarityByte() { return &P().polarity; }
void* PeriodicByte() { return &P().periodic; }
std::string TimeTrim(std::int64_t t) {
  char text[40] = {};
  FMT_TimeTrim(text, t);
  return text;
}

// The Valued numbers of the polarity radios have to match kPulsePlus, kPulseMinus and kPulseSym,
// since PolarityByte binds them to the stored byte itself.
const StateRow kRows[] = {
    R::Frame(0, 0, 32, 7, "  pulse"),
    R::Button(1, 1, 10, nullptr, "PULSE.S").LabelledBy(&SingleRow),
    R::Check(1, 12, 12, "  BusA   ", "PULSE.BUSA", +[] { return int{P().busA != 0}; }),
    R::Radio(2, 1, 10, "[:pulsehigh]+", "PULSE.P +", &PolarityShows<kPulsePlus>).BoundTo(&PolarityByte).Valued(0),
    R::Radio(3, 1, 10, "[:pulselow]-", "PULSE.P -", &PolarityShows<kPulseMinus>).BoundTo(&PolarityByte).Valued(1),
    R::Radio(4, 1, 10, "[:pulserect]Sym", "PULSE.P S", &PolarityShows<kPulseSym>).BoundTo(&PolarityByte).Valued(2),
    R::Label(2, 12, 10, "  Width   "),
    R::Field(3, 12, 18, 24, "PULSE.W ", +[] { return TimeTrim(P().width); }),
    R::Radio(5, 1, 10, "   OFF   ", "PULSE.PER OFF", +[] { return int{P().periodic == 0}; })
        .BoundTo(&PeriodicByte).Valued(0),
    R::Radio(6, 1, 10, "   ON    ", "PULSE.PER ON", +[] { return int{P().periodic != 0}; })
        .BoundTo(&PeriodicByte).Valued(1),
    R::Label(5, 12, 10, "  PERiod  "),
    R::Field(6, 12, 18, 24, "PULSE.PER ", +[] { return TimeTrim(P().period); }),
};

const StateForm kForm = {
    .rows = kRows,
    .title = "pulse",
    .help = "zh:pulse.",
};

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  return TRACE_OpenStateForm(kForm);
}

int StoreRow(std::uintptr_t value) { return PULSE_StoreSetup(value); }

// The row starts locked; PULSE_SetPresent looks it up by the name "PULSEPROBE", so both places
// must keep the same spelling.
CommandEntry g_rootRows[] = {
    {kCmdGroup | kCmdLocked, "PULSEPROBE", "PULSE", "  PULSE  ", CBF_TableValue(PULSE_CommandTable),
     &PULSE_CommandGroup, "zh:pulse"},
    kEnd,
};

}  // namespace

PulseEncoding PULSE_Encode(const ProbePulseSetup& s, std::int64_t tick, bool outputENegative) {
  PulseEncoding e;
  e.used = s;
  // Without a usable tick the encoding takes 128 units, which is 10 ns; this also prevents a
  // division by zero.
  if (tick <= 0) tick = 128;
  const bool sym = s.polarity == kPulseSym;
  std::int64_t prescaler = 1;
  bool prescaled = false;
  std::int64_t width = 0;
  if (sym) {
    width = s.period / 2;
  } else {
    width = s.width / tick;
    // The width has 16 bits, so longer ones are scaled by tens. With a tick of 128, 10 ms is
    // 1,000,000 ticks and becomes 10,000 with a prescaler of 100.
    while (width > 0xFFFF) {
      prescaler *= 10;
      width /= 10;
    }
    prescaled = prescaler > 1;
  }
  std::int64_t period = 0;
  if (s.periodic) {
    // The period counts in prescaled ticks, so it starts with the prescaler that the width already
    // needed. For SYM it is the length of one half wave.
    period = s.period / tick / prescaler;
    if (sym) period /= 2;
    // The limit is one higher than for the width because the field holds the period less one:
    // 65536 is stored as 65535.
    while (period > 0x10000) {
      prescaler *= 10;
      period /= 10;
      // A width that already counts in prescaled ticks has to shrink along with the period.
      // Otherwise it stays in plain ticks: a width of 100 ticks with a period of 1,000,000 keeps
      // its 100, while the period becomes 10,000 with a prescaler of 100.
      if (prescaled) width /= 10;
    }
  }
  const auto put16 = [&e](std::size_t at, std::int64_t v) {
    e.fields[at] = static_cast<std::uint8_t>(v & 0xFF);
    e.fields[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  };
  put16(0, width);
  // With the periodic mode off the period is 0, so this field becomes 0xFFFF and bit 0x02 of byte
  // 6 stays clear.
  put16(2, period - 1);
  put16(4, prescaler - 1);
  e.fields[6] = static_cast<std::uint8_t>((s.periodic ? 0x02 : 0) | (s.busA ? 0x04 : 0) | (sym ? 0x08 : 0) |
                                          (prescaled ? 0x10 : 0));
  e.fields[7] = static_cast<std::uint8_t>(((s.polarity & 3) << 5) | (outputENegative ? 0x80 : 0));
  // Multiplying back gives the width after rounding, so encoding the adopted value again does not
  // drift through lost remainders.
  if (!sym) e.used.width = width * tick * (prescaled ? prescaler : 1);
  if (s.periodic) {
    e.used.period = period * prescaler * tick;
    // Both halves are equal, so an odd period loses a tick: 2001 ticks give halves of 1000 and a
    // used period of 2000.
    if (sym) {
      e.used.width = e.used.period;
      e.used.period *= 2;
    }
  }
  return e;
}

void PULSE_Send() {
  if (PROBE_Present()) SendPulseMessage(kPulseSetupCode);
}

void PULSE_Reset() {
  // The defaults are taken over even without a probe; only the sending depends on one.
  P() = ProbePulseSetup{};
  PULSE_Send();
}

std::string PULSE_StateText() {
  std::string text = "width:" + Time(P().width);
  if (P().periodic) text += " period:" + Time(P().period);
  text += P().polarity == kPulsePlus ? " pol: +" : " pol: -";
  return text;
}

int PULSE_StoreSetup(std::uintptr_t) {
  if (!PROBE_Present()) return 1;
  const ProbePulseSetup& s = P();
  // The script starts from the defaults, because the next line names a period only while the
  // periodic mode is on.
  COM_StoreLine("PULSE.RESET");
  std::string line = "PULSE.PULSE " + Time(s.width);
  if (s.periodic) line += " " + Time(s.period);
  // The polarity goes last, as CmdPulse expects it; a width read after SYM would cancel it.
  line += s.polarity == kPulsePlus ? " +" : s.polarity == kPulseMinus ? " -" : " SYM";
  COM_StoreLine(line.c_str());
  COM_StoreOnOff("PULSE.BUSA", s.busA);
  COM_StoreNewline();
  return 1;
}

int PULSE_CommandGroup(std::uintptr_t table) {
  // The message line is written before and after the command, so it first shows the old settings
  // and then any change.
  WIN_StateMessage(PULSE_StateText());
  CBF_SubCommand(table);
  WIN_StateMessage(PULSE_StateText());
  return 1;
}

void PULSE_RegisterCommands() {
  EMU_RegisterRootRows(g_rootRows);
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "PULSP")) row->handler = &StoreRow;
  CBF_NoteTableChange();
}

void PULSE_SetPresent(bool present) {
  // The root row and the STOre row switch together, so settings of a missing probe are neither
  // commanded from the group nor offered for storing.
  EMU_LockRootRow("PULSEPROBE", present ? 0 : 1);
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "PULSP")) {
    if (present) row->flags &= ~kCmdDisabled;
    else row->flags |= kCmdDisabled;
  }
  CBF_NoteTableChange();
}
