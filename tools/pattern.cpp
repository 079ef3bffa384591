// The pattern generators: download, control and status messages, the
// PATTERN command group, the program editor's hooks and the STOre lines.
#include "tools/pattern.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/storewrite.h"
#include "core/zevfuncint.h"
#include "drivers/link.h"
#include "emu/emucmd.h"
#include "emu/emumsg.h"
#include "tools/edit.h"
#include "trace/items/listitem.h"

namespace {

// CmdProgram writes this or kPatKindWithFile into the generator's FileKind before each opening,
// depending on whether a file name is kept.
constexpr std::uint32_t kPatKindWord = 0x510;          // file kind 16 (".pat")
constexpr std::uint32_t kPatKindWithFile = 0x710;      // the editor opens the kept file
constexpr const char* kDefaultFile = "kvn.pat";
// A stimuli step takes 9 bytes in the message, so 682 steps are 6138 bytes; the first message adds
// a 9-byte stand-by record, 6147 in all. PAT_Download and PAT_DownloadPayloads both split by this
// number and must stay in step.
constexpr std::size_t kJexStepsPerMessage = 682;
constexpr std::int64_t kTickerMs = 500;
constexpr char kTickerMark = 5;  // drawn as the display's mark character

// While set, ProbeCanSend refuses, so each probe message is dropped without an error; the state
// and settings kept here still change.
bool g_probeMode5 = false;

bool ProbeCanSend() { return PAT_ProbePresent() && !g_probeMode5; }
int SendProbe(EmuMessage& m, std::uint32_t lw) { return LINK_SendChannel24(m, lw); }
int SendJex(EmuMessage& m, std::uint32_t lw) { return LINK_SendChannel3(m, lw); }
// A negative address stands for no stimuli module.
bool JexCanSend() { return LINK_ModuleAddresses().stimuli >= 0; }

// The two builds number their settings differently: clock enable 0 is ALways for the probe but
// High for the stimuli generator, which therefore needs 2 as its default. PAT_Reset repeats this
// default and has to agree with it.
PatGenerator MakeGenerator(PatBuild build) {
  PatGenerator g;
  g.build = build;
  g.program.build = build;
  if (build == PatBuild::Probe) {
    g.send = &SendProbe;
    g.canSend = &ProbeCanSend;
  } else {
    g.send = &SendJex;
    g.canSend = &JexCanSend;
    g.settings.cenable = 2;  // ALways
  }
  return g;
}

PatGenerator g_probe = MakeGenerator(PatBuild::Probe);
PatGenerator g_jex = MakeGenerator(PatBuild::Stimuli);
PatGenerator* g_current = &g_probe;  // the generator of the running group

// Puts both generators back to their start values. Assigning a whole new PatGenerator would also
// overwrite send and canSend, so both pairs are saved first and written back afterwards.
void ResetAll() {
  // The message paths stay as their owners set them.
  const auto keepProbe = std::make_pair(g_probe.send, g_probe.canSend);
  const auto keepJex = std::make_pair(g_jex.send, g_jex.canSend);
  g_probe = MakeGenerator(PatBuild::Probe);
  g_jex = MakeGenerator(PatBuild::Stimuli);
  std::tie(g_probe.send, g_probe.canSend) = keepProbe;
  std::tie(g_jex.send, g_jex.canSend) = keepJex;
  g_probeMode5 = false;
  g_current = &g_probe;
}
// Defined after the generators, so that they are already constructed when the reset handler is
// registered.
KvnResetRegistration g_reset(ResetAll);

// A generator without a sender cannot send; one without a canSend callback is taken as ready.
bool CanSend(const PatGenerator& g) { return g.send && (!g.canSend || g.canSend()); }

// The message starts zeroed, so bytes that the caller does not fill in go out as 0.
std::unique_ptr<EmuMessage> NewMessage(std::uint8_t code, std::uint8_t sub) {
  auto m = std::make_unique<EmuMessage>();
  std::memset(m->bytes, 0, sizeof m->bytes);
  m->SetCode(code);
  m->SetSub(sub);
  return m;
}

// ---- Keyword tables of the settings ----------------------------------------------------------------

#define PAT_KEY(s, l, label, v) {kCmdKeyword, s, l, label, v, nullptr, nullptr}
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The last number of a row is the code kept in PatSettings. Codes are valid only with the table of
// their own build: HIGH is 2 here but 0 in the stimuli table. The kEnd row has flags 0, which ends
// the search in PAT_SettingKeyword.
CommandEntry g_probeCEnable[] = {PAT_KEY("H", "HIGH", "  High   ", 2), PAT_KEY("L", "LOW", "   Low   ", 3),
                                 PAT_KEY("AL", "ALWAYS", " ALways  ", 0), kEnd};
CommandEntry g_jexCEnable[] = {PAT_KEY("H", "HIGH", "  High   ", 0), PAT_KEY("L", "LOW", "   Low   ", 1),
                               PAT_KEY("AL", "ALWAYS", " ALways  ", 2), kEnd};
// SINGLE is 0x10, outside the two mode bits; PAT_SendControl tests that bit and then sends a fixed
// clock byte. In the stimuli table SINGLE is 4 and fits the three-bit mode field.
CommandEntry g_probeCMode[] = {PAT_KEY("I", "INTERN", " Intern  ", 0), PAT_KEY("S", "SINGLE", " Single  ", 0x10),
                               PAT_KEY("R", "RISING", " Rising  ", 1), PAT_KEY("F", "FALLING", " Falling ", 2),
                               PAT_KEY("SY", "SYNCH", "  SYnch  ", 3), kEnd};
CommandEntry g_jexCMode[] = {PAT_KEY("I", "INTERN", " Intern  ", 0), PAT_KEY("S", "SINGLE", " Single  ", 4),
                             PAT_KEY("R", "RISING", " Rising  ", 2), PAT_KEY("F", "FALLING", " Falling ", 3), kEnd};
CommandEntry g_probeTSelect[] = {PAT_KEY("OFF", nullptr, "   OFF   ", 0),   PAT_KEY("X26", nullptr, "   X26   ", 0x11),
                                 PAT_KEY("X27", nullptr, "   X27   ", 0x12), PAT_KEY("X28", nullptr, "   X28   ", 0x13),
                                 PAT_KEY("X29", nullptr, "   X29   ", 0x14), PAT_KEY("TRIGGER", nullptr, " TRIGGER ", 0x15),
                                 PAT_KEY("B", "BUSA", "  BusA   ", 0x16), kEnd};
// Bit 0x10 marks a selected source. H4 needs it: its low three bits are 0, the same as OFF, and
// only this bit, sent as 0x40 of the first control byte, tells them apart.
CommandEntry g_jexTSelect[] = {PAT_KEY("OFF", nullptr, "   OFF   ", 0),  PAT_KEY("H4", nullptr, "   H4    ", 0x10),
                               PAT_KEY("H5", nullptr, "   H5    ", 0x11), PAT_KEY("H6", nullptr, "   H6    ", 0x12),
                               PAT_KEY("H7", nullptr, "   H7    ", 0x13), PAT_KEY("B", "BUSA", "  BusA   ", 0x16),
                               PAT_KEY("RESTART", nullptr, " RESTART ", 0x17), kEnd};
CommandEntry g_probeTMode[] = {PAT_KEY("H", "HIGH", "  High   ", 2), PAT_KEY("L", "LOW", "   Low   ", 3),
                               PAT_KEY("R", "RISING", " Rising  ", 0), PAT_KEY("F", "FALLING", " Falling ", 1), kEnd};
CommandEntry g_jexTMode[] = {PAT_KEY("H", "HIGH", "  High   ", 0), PAT_KEY("L", "LOW", "   Low   ", 1),
                             PAT_KEY("R", "RISING", " Rising  ", 2), PAT_KEY("F", "FALLING", " Falling ", 3), kEnd};
#undef PAT_KEY

// These numbers are used in three places that must agree: the index into kStateTexts, the value
// column of the command rows, and the setting argument of PAT_SettingTable.
enum Setting { kTMode, kTSelect, kCMode, kCEnable };

}  // namespace

// Any number other than the first three settings gives the clock enable table; there is no range
// check.
CommandEntry* PAT_SettingTable(const PatGenerator& g, int setting) {
  const bool probe = g.build == PatBuild::Probe;
  switch (setting) {
    case kTMode: return probe ? g_probeTMode : g_jexTMode;
    case kTSelect: return probe ? g_probeTSelect : g_jexTSelect;
    case kCMode: return probe ? g_probeCMode : g_jexCMode;
    default: return probe ? g_probeCEnable : g_jexCEnable;
  }
}

namespace {

CommandEntry* SettingTable(const PatGenerator& g, int setting) { return PAT_SettingTable(g, setting); }

// Gives a reference into the settings so that CmdSetting can store a code without its own switch.
// The default matches that of PAT_SettingTable, so table and byte belong together for any number.
std::uint8_t& SettingByte(PatGenerator& g, int setting) {
  switch (setting) {
    case kTMode: return g.settings.tmode;
    case kTSelect: return g.settings.tselect;
    case kCMode: return g.settings.cmode;
    default: return g.settings.cenable;
  }
}

const char* const kStateTexts[] = {"trigger mode: ", "trigger select: ", "clock mode: ", "clock enable: "};

void ShowSetting(PatGenerator& g, int setting) {
  WIN_StateMessage(std::string(kStateTexts[setting]) + PAT_SettingKeyword(g, setting));
}

// Changing a setting: the probe's generator is switched off first.
void SendSettings(PatGenerator& g) {
  // PAT_Off sends nothing when the state is off already. A running probe generator must be armed
  // again after the change; the stimuli generator keeps its state, which its control bytes carry
  // along.
  if (g.build == PatBuild::Probe) PAT_Off(g);
  PAT_SendControl(g, kPatCtlSettings);
}

}  // namespace

PatGenerator& PAT_ProbeGenerator() { return g_probe; }
PatGenerator& PAT_JexGenerator() { return g_jex; }
bool PAT_ProbePresent() { return ANA_ItemConfig().patternGenerator; }
void PAT_SetProbeMode5(bool on) { g_probeMode5 = on; }

// Turns the stored code back into its keyword: the long name where the row has one, otherwise the
// short one (OFF, X26). A code without a row gives an empty string.
std::string PAT_SettingKeyword(const PatGenerator& g, int setting) {
  const CommandEntry* table = SettingTable(g, setting);
  std::uint8_t code = 0;
  switch (setting) {
    case kTMode: code = g.settings.tmode; break;
    case kTSelect: code = g.settings.tselect; break;
    case kCMode: code = g.settings.cmode; break;
    default: code = g.settings.cenable; break;
  }
  for (const CommandEntry* r = table; r->flags; ++r)
    if (r->value == code) return r->longName ? r->longName : r->shortName;
  return {};
}

// ---- Messages ------------------------------------------------------------------------------------------

void PAT_SendControl(PatGenerator& g, std::uint8_t subCode) {
  // The caller has usually changed the state already, so without hardware the state still moves on
  // and only the message is left out.
  if (!CanSend(g)) return;
  auto m = NewMessage(kPatMsgControl, subCode);
  const PatSettings& s = g.settings;
  std::uint8_t* b = m->bytes;
  if (g.build == PatBuild::Probe) {
    // Only the low three bits go out, so TRIGGER (0x15) is sent as 5.
    b[16] = s.tselect & 7;
    b[17] = static_cast<std::uint8_t>((s.tmode & 3) | (s.tlatch ? 4 : 0));
    b[18] = (s.cmode & 0x10) ? 4 : static_cast<std::uint8_t>(((s.cenable << 2) & 0x0F) | (s.cmode & 3));
    // Single sends 4 and ignores the clock enable. Otherwise bits 2 and 3 hold the enable and bits
    // 0 and 1 the mode: High (2) with Rising (1) gives 8 + 1 = 9.
    b[19] = 0;
  } else {
    // Source H5 (0x11), mode Rising (2), latch on and state armed give 0x01 + 0x10 + 0x20 + 0x40 +
    // 0x80 = 0xF1. Because the state is part of the byte, PAT_Arm and PAT_Off must set it before
    // they send.
    b[16] = static_cast<std::uint8_t>((s.tselect & 7) | (s.tmode << 3) | (s.tlatch ? 0x20 : 0) | ((s.tselect & 0x10) << 2) |
                                      (g.state == kPatArmed ? 0x80 : 0));
    // Rising (2) with ALways (2) gives 0x02 + 0x10 + 0x20 = 0x32; in the off state 0x04 is added,
    // giving 0x36.
    b[17] = static_cast<std::uint8_t>((s.cmode & 7) | (s.cenable << 3) | ((s.cmode & 8) << 4) | 0x20 |
                                      (g.state == kPatOff ? 0x04 : 0));
    b[18] = b[19] = 0;
  }
  // Twenty bytes reach up to b[19], the last setting byte filled above.
  g.send(*m, LINK_LengthWord(20, kEmuHeaderSize));
}

// Builds the bytes only and sends nothing. The probe gets one payload of two bytes per step, low
// byte first, which is empty for an empty program. The stimuli generator gets 9-byte records,
// split over several payloads if there are more than kJexStepsPerMessage steps.
std::vector<std::vector<std::uint8_t>> PAT_DownloadPayloads(const PatGenerator& g) {
  std::vector<std::vector<std::uint8_t>> out;
  const std::vector<PatStep>& steps = g.program.steps;
  if (g.build == PatBuild::Probe) {
    std::vector<std::uint8_t> p;
    p.reserve(2 * steps.size());
    for (const PatStep& s : steps) {
      const std::uint16_t w = PAT_ProbeWord(s);
      p.push_back(static_cast<std::uint8_t>(w));
      p.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    out.push_back(std::move(p));
    return out;
  }
  std::size_t first = 0;
  // The body runs at least once, so a program without steps still yields a message that carries
  // the stand-by pattern.
  do {
    const std::size_t n = std::min(kJexStepsPerMessage, steps.size() - first);
    std::vector<std::uint8_t> p;
    if (first == 0) {
      // The stand-by pattern has the shape of a step record: a flag byte of 0, then eight bytes,
      // lowest first. Only the first message has it, and it is not counted as a step.
      p.push_back(0);
      for (int i = 0; i < 8; ++i) p.push_back(static_cast<std::uint8_t>(g.program.standby >> (8 * i)));
    }
    for (std::size_t i = first; i < first + n; ++i) {
      const PatStep& s = steps[i];
      p.push_back(s.flags);
      // A delay step has no pattern of its own; its count travels in the same eight bytes, and the
      // flag byte tells which of the two it is.
      const std::uint64_t word = (s.flags & patjex::kDelay) ? s.delay : s.pattern;
      for (int b = 0; b < 8; ++b) p.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    }
    out.push_back(std::move(p));
    first += n;
  } while (first < steps.size());
  return out;
}

// Sends the step buffer as it stands, even when it is empty, as PAT_Reset needs in order to clear
// the hardware. The address comparison keeps a separate probe-type PatGenerator from touching the
// trace object, which belongs to g_probe.
void PAT_Download(PatGenerator& g) {
  // The pattern trace object shows the buffer, also without the hardware.
  if (g.build == PatBuild::Probe && &g == &g_probe) PAT_TraceProgramChanged();
  if (!CanSend(g)) return;
  const std::vector<std::vector<std::uint8_t>> payloads = PAT_DownloadPayloads(g);
  std::size_t first = 0;
  for (const std::vector<std::uint8_t>& p : payloads) {
    auto m = NewMessage(kPatMsgDownload, 0);
    std::size_t count = g.program.steps.size();
    if (g.build == PatBuild::Stimuli) {
      // Recomputes how many steps this payload holds, since the payload's size would also count
      // the stand-by record. The first parameter is the index of the message's first step: 0, then
      // 682 and so on.
      count = std::min(kJexStepsPerMessage, g.program.steps.size() - first);
      m->SetWord(kEmuParam0, static_cast<std::uint32_t>(first));
    } else {
      m->SetWord(kEmuParam0, 0);
    }
    m->SetWord(kEmuParam2, static_cast<std::uint32_t>(count));
    // An empty vector may return a null pointer from data(), which memcpy must not be given even
    // for a length of 0.
    if (!p.empty()) std::memcpy(m->Payload(), p.data(), p.size());
    g.send(*m, LINK_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize + p.size()), kEmuHeaderSize));
    first += count;
  }
}

// A second call while off sends nothing. The state changes before the message is built because the
// stimuli control byte reports it.
void PAT_Off(PatGenerator& g) {
  if (g.state == kPatOff) return;
  g.state = kPatOff;
  PAT_SendControl(g, kPatCtlOff);
}

// Leaves the generator off with an empty ticker. initPending makes the next PAT_Arm send the clear
// sub-code once before it arms.
void PAT_Init(PatGenerator& g) {
  PAT_Off(g);
  g.ticker.fill(' ');
  PAT_SendControl(g, kPatCtlInit);
  g.initPending = true;
}

// Does nothing when armed already, but arms again from waiting, triggered or stopped. lastStep is
// the count of the last successful compile, so after a failed compile the program downloaded
// before can still be armed.
void PAT_Arm(PatGenerator& g) {
  if (g.state == kPatArmed) return;
  if (g.lastStep < 0) WIN_Error("#pat_nodata");
  if (g.initPending) {
    g.initPending = false;
    PAT_SendControl(g, kPatCtlClear);
  }
  g.state = kPatArmed;
  PAT_SendControl(g, kPatCtlArm);
}

// Only the off state is armed first; in the other states the step message goes out directly.
void PAT_Step(PatGenerator& g) {
  if (g.state == kPatOff) PAT_Arm(g);
  PAT_SendControl(g, kPatCtlStep);
}

// Goes back to the defaults and replaces the downloaded program with an empty one. With lastStep
// at -1, PAT_Arm then reports #pat_nodata until a program is compiled.
void PAT_Reset(PatGenerator& g) {
  g.fileName.clear();
  g.settings = PatSettings{};
  if (g.build == PatBuild::Stimuli) g.settings.cenable = 2;
  // Off with sub-code 0 even when the state says off already.
  g.state = kPatOff;
  // Sent directly because PAT_Off would return early with the state just set to off.
  PAT_SendControl(g, kPatCtlOff);
  g.program.steps.clear();
  g.program.standby = 0;
  g.lastStep = -1;
  PAT_Download(g);
  PAT_Init(g);
  if (g.build == PatBuild::Probe) {
    // Unlocks the PATTERN row (0) when the hardware is present and locks it (1) otherwise, so a
    // reset also follows a changed configuration.
    EMU_LockRootRow("PATTERN", PAT_ProbePresent() ? 0 : 1);
  }
}

// Stops the generator, compiles into its own step buffer, downloads and initialises. The file name
// and lastStep change only after a successful compile. The generator is left off; arming is up to
// the caller.
void PAT_Compile(PatGenerator& g, std::string_view text, const std::string& name) {
  PAT_Off(g);
  // An error leaves the steps made so far in the buffer; the hardware and
  // the step count keep the previous download.
  g.program.build = g.build;
  try {
    PAT_CompileText(g.program, text);
  } catch (...) {
    // The probe's trace object shows the buffer as the error left it.
    if (&g == &g_probe) PAT_TraceProgramChanged();
    throw;
  }
  // A program without steps gives -1, which PAT_Arm takes as no program.
  g.lastStep = static_cast<int>(g.program.steps.size()) - 1;
  PAT_Download(g);
  g.fileName = name;
  PAT_Init(g);
}

// Asks for the status, derives the state from it and moves the ticker. When nothing can be sent or
// the reply status is not 1, the state and lastStatus stay as they were, and the ticker goes on
// with the old status.
void PAT_Poll(PatGenerator& g, std::int64_t nowMs) {
  if (CanSend(g)) {
    auto m = NewMessage(kPatMsgStatus, 0);
    g.send(*m, LINK_LengthWord(16, kEmuHeaderSize + 16));
    const std::uint8_t st = m->bytes[kEmuPayload];
    if (m->Status() == 1) {
      g.lastStatus = st;
      int state = kPatArmed;
      if (g.build == PatBuild::Probe) {
        // Without bit 0 the generator is off whatever else is set. After that the highest of bits
        // 3, 2 and 1 decides: 0x07 is triggered, 0x0F stopped, 0x01 just armed.
        if (!(st & 1)) state = kPatOff;
        else if (st & 8) state = kPatStopped;
        else if (st & 4) state = kPatTriggered;
        else if (st & 2) state = kPatWaiting;
      } else {
        // Here bit 2 counts when it is clear: 0x00 is triggered, 0x04 armed, 0x05 waiting; bit 1
        // means stopped before either is looked at.
        if (st & 2) state = kPatStopped;
        else if (!(st & 4)) state = kPatTriggered;
        else if (st & 1) state = kPatWaiting;
      }
      // The stimuli decoding has no off result, so an off state must not be overwritten by it. The
      // probe's reply can say off, so it is followed from any state.
      if (g.state != kPatOff || g.build == PatBuild::Probe) g.state = state;
    }
  }
  if (g.state == kPatOff) {
    g.ticker.fill(' ');
    // Keeping the time current while off makes the first shift come a full interval after the
    // generator has left the off state.
    g.tickerTime = nowMs;
    return;
  }
  // A tickerTime of -1 means no shift yet, and the first one is made without waiting.
  if (g.tickerTime >= 0 && nowMs - g.tickerTime < kTickerMs) return;
  g.tickerTime = nowMs;
  // Moves the row one place to the left; the oldest character wraps to the end and is overwritten
  // next. Ten places at 500 ms each show about the last five seconds.
  std::rotate(g.ticker.begin(), g.ticker.begin() + 1, g.ticker.end());
  g.ticker.back() = (g.lastStatus & 0x10) ? kTickerMark : ' ';
}

// ---- STOre ----------------------------------------------------------------------------------------------

void PAT_StoreSettings(const PatGenerator& g) {
  const bool probe = g.build == PatBuild::Probe;
  // The lines are wrapped in a condition on PATTERN(), so that running the stored file skips them
  // where the probe has no pattern generator.
  if (probe) {
    COM_StoreLine("IF PATTERN()");
    COM_StoreLine("(");
  }
  // RESET must come first: it restores the defaults and empties the program, and would undo the
  // settings if it followed them. The program itself is not stored.
  COM_StoreLine("PATTERN.RESET");
  COM_StoreArg("PATTERN.CMODE ", SettingTable(g, kCMode), g.settings.cmode);
  COM_StoreArg("PATTERN.CENABLE ", SettingTable(g, kCEnable), g.settings.cenable);
  COM_StoreArg("PATTERN.TSELECT ", SettingTable(g, kTSelect), g.settings.tselect);
  COM_StoreArg("PATTERN.TMODE ", SettingTable(g, kTMode), g.settings.tmode);
  COM_StoreOnOff("PATTERN.TLATCH", g.settings.tlatch);
  if (probe) COM_StoreLine(")");
  COM_StoreNewline();
}

int PAT_StoreProbe(std::uintptr_t) {
  if (PAT_ProbePresent()) PAT_StoreSettings(g_probe);
  return 1;
}

int PAT_StoreJex(std::uintptr_t) {
  PAT_StoreSettings(g_jex);
  return 1;
}

void PAT_FnPattern(void* result, const void* const*) { ZevResultBool(result, PAT_ProbePresent()); }

// ---- The program editor -------------------------------------------------------------------------

namespace {

// Each generator has its own program kind, so that an editor window
// compiles into the generator it was opened for, whichever group ran last.
template <PatBuild B>
PatGenerator& EditedGenerator() {
  return B == PatBuild::Probe ? g_probe : g_jex;
}

template <PatBuild B>
int CheckLine(const char* line) {
  // A null line is checked as an empty one.
  const int ok = PAT_TryCheckLine(B, line ? line : "");
  return ok ? 1 : 0;
}
template <PatBuild B>
int CheckLineAppend(const char* line) {
  std::string l = line ? line : "";
  l += " \n";
  return CheckLine<B>(l.c_str());
}

// Takes the text from the editor window, or failing that from the slot of the named file; without
// either it returns 0. An error in the compile is caught here, the cursor is put at the failing
// place and 0 is returned.
template <PatBuild B>
int CompileEditor(const char* name) {
  std::string text, file;
  if (!EDIT_GetWindowText(nullptr, text, file)) {
    file = name ? name : "";
    const int slot = EDIT_FindSlot(file.c_str());
    if (slot < 0) return 0;
    text = EDIT_SlotText(slot);
  }
  // CBF_TryCall takes a plain function and one pointer, so the lambda cannot capture, and the text
  // and the name are passed through this struct. The pointers stay valid because the call ends
  // before the locals do.
  struct Args {
    const std::string* text;
    const std::string* name;
  } args{&text, &file};
  const int ok = CBF_TryCall([](void* a) {
    auto* x = static_cast<Args*>(a);
    PAT_Compile(EditedGenerator<B>(), *x->text, *x->name);
  }, &args);
  if (!ok) {
    if (PAT_ErrorLine() > 0) EDIT_SetCursor(PAT_ErrorLine(), std::max(1, PAT_ErrorColumn()));
    return 0;
  }
  // A compiled program is armed at once.
  PAT_Arm(EditedGenerator<B>());
  return 1;
}

// Not constant, because CmdProgram changes the kind word before it opens the window.
FileKind g_probeKind{"PATTERN",
                     kPatKindWord,
                     nullptr,
                     &CheckLine<PatBuild::Probe>,
                     &CheckLineAppend<PatBuild::Probe>,
                     &CompileEditor<PatBuild::Probe>,
                     nullptr,
                     nullptr};
FileKind g_jexKind{"PATTERN",
                   kPatKindWord,
                   nullptr,
                   &CheckLine<PatBuild::Stimuli>,
                   &CheckLineAppend<PatBuild::Stimuli>,
                   &CompileEditor<PatBuild::Stimuli>,
                   nullptr,
                   nullptr};
// Chosen by address and not by build: every generator other than g_jex gets the probe's kind.
FileKind& Kind(const PatGenerator& g) { return &g == &g_jex ? g_jexKind : g_probeKind; }

// Compiles the rest of the parser's text from its cursor on into the generator of the running
// group. The text is copied first, since the compiler works with the command parser too. The
// cursor is limited to the length because substr throws when it starts past the end.
int LoadFile(const char* name) {
  const char* text = CBF_ParseText();
  const std::size_t at = CBF_ParseCursor();
  const std::string all = text ? text : "";
  PAT_Compile(*g_current, std::string_view(all).substr(std::min(at, all.size())), name ? name : "");
  return 1;
}

// ---- Commands ----

int CmdState(std::uintptr_t) { return PAT_OpenStateWindow(g_current->build); }

// Without an argument it only shows the setting. With one, the end of the line is checked before
// anything is stored. The settings are sent even when the value is the same, which also switches a
// running probe generator off.
int CmdSetting(std::uintptr_t setting) {
  PatGenerator& g = *g_current;
  const int s = static_cast<int>(setting);
  ShowSetting(g, s);
  CommandEntry* table = SettingTable(g, s);
  const int given = CBF_TryKeyword(table);
  const CommandEntry* row = given ? CBF_FoundEntry() : nullptr;
  CBF_EndOfArgs();
  if (!row) return 1;
  SettingByte(g, s) = static_cast<std::uint8_t>(row->value);
  SendSettings(g);
  ShowSetting(g, s);
  return 1;
}

void ShowLatch(const PatGenerator& g) {
  WIN_StateMessage(std::string("trigger latch: ") + (g.settings.tlatch ? "ON" : "OFF"));
}

int CmdTLatch(std::uintptr_t) {
  PatGenerator& g = *g_current;
  ShowLatch(g);
  std::uint8_t flag = g.settings.tlatch;
  CBF_LastOnOff(&flag);
  // Unlike CmdSetting, an unchanged latch sends nothing, so a running probe generator is not
  // stopped by it.
  if (flag != g.settings.tlatch) {
    g.settings.tlatch = flag;
    SendSettings(g);
  }
  ShowLatch(g);
  return 1;
}

int CmdOff(std::uintptr_t) {
  CBF_EndOfArgs();
  PAT_Off(*g_current);
  return 1;
}
int CmdArm(std::uintptr_t) {
  CBF_EndOfArgs();
  PAT_Arm(*g_current);
  return 1;
}
int CmdInit(std::uintptr_t) {
  CBF_EndOfArgs();
  PAT_Init(*g_current);
  return 1;
}
// PAT_Init brings the state to off, so PAT_Arm is not skipped when the generator is armed already.
// From the armed state the sub-codes sent are off, init, clear and arm, in that order.
int CmdSnapShot(std::uintptr_t) {
  CBF_EndOfArgs();
  PAT_Init(*g_current);
  PAT_Arm(*g_current);
  return 1;
}
int CmdStep(std::uintptr_t) {
  CBF_EndOfArgs();
  PAT_Step(*g_current);
  return 1;
}
int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  PAT_Reset(*g_current);
  return 1;
}

// Opens the file of the last successful compile, or the default name when there is none; the kind
// word tells the editor which of the two it is.
int CmdProgram(std::uintptr_t) {
  const std::string kept = g_current->fileName;
  FileKind& kind = Kind(*g_current);
  kind.kindWord = kept.empty() ? kPatKindWord : kPatKindWithFile;
  EDIT_OpenSourceWindow(kind, kept.empty() ? kDefaultFile : kept.c_str());
  return 1;
}

// Compiles a file without opening the editor, through LoadFile. Unlike a compile from the editor,
// it does not arm the generator.
int CmdReProgram(std::uintptr_t) {
  FILE_GetFileArgument(0, kDefaultFile, Kind(*g_current), &LoadFile, false, nullptr, nullptr, true);
  return 1;
}

#define PAT_CMD(s, l, label, v, fn, help) {kCmdSubCommand, s, l, label, v, fn, help}
// The rows that both generators share. They hold no generator: the handlers work on g_current, and
// the value column carries the setting number for CmdSetting. The hidden TEST row runs the same
// handler as SnapShot.
#define PAT_ROWS(prefix)                                                                                 \
  PAT_CMD("STATE", nullptr, "  state  ", 0, &CmdState, prefix "p."),                                   \
      PAT_CMD("P", "PROGRAM", " Program ", 0, &CmdProgram, prefix "p.p"),                               \
      PAT_CMD("RP", "REPROGRAM", "ReProgram", 0, &CmdReProgram, prefix "p.rp"),                         \
      PAT_CMD("TM", "TMODE", "  TMode  ", kTMode, &CmdSetting, prefix "p.tm"),                          \
      PAT_CMD("TS", "TSELECT", " TSelect ", kTSelect, &CmdSetting, prefix "p.ts"),                      \
      PAT_CMD("TL", "TLATCH", " TLatch  ", 0, &CmdTLatch, prefix "p.tl"),                               \
      PAT_CMD("CM", "CMODE", "  CMode  ", kCMode, &CmdSetting, prefix "p.cm"),                          \
      PAT_CMD("CE", "CENABLE", " CEnable ", kCEnable, &CmdSetting, prefix "p.ce"),                      \
      PAT_CMD("OFF", nullptr, "   OFF   ", 0, &CmdOff, prefix "p.off"),                                 \
      PAT_CMD("A", "ARM", "   Arm   ", 0, &CmdArm, prefix "p.a"),                                      \
      PAT_CMD("I", "INIT", "  Init   ", 0, &CmdInit, prefix "p.i"),                                     \
      PAT_CMD("SS", "SNAPSHOT", "SnapShot ", 0, &CmdSnapShot, prefix "p.ss"),                           \
      {kCmdSubCommand | kCmdHidden, "TEST", nullptr, nullptr, 0, &CmdSnapShot, nullptr},                \
      PAT_CMD("S", "STEP", "  Step   ", 0, &CmdStep, prefix "p.s"),                                     \
      PAT_CMD("RES", "RESET", "  RESet  ", 0, &CmdReset, prefix "p.res")

// The value column holds the probe's command table, which PAT_CmdProbeGroup receives as its
// argument.
CommandEntry g_rootRows[] = {
    {kCmdGroup, "PATTERN", nullptr, " PATTERN ", CBF_TableValue(PAT_ProbeCommandTable), &PAT_CmdProbeGroup, "zh:p"},
    kEnd,
};

}  // namespace

// Adds the trace display commands to the shared rows; only the probe has them, since the trace
// object shows the probe's step buffer.
CommandEntry PAT_ProbeCommandTable[] = {
    PAT_ROWS("zh:"),
    PAT_CMD("L", "LIST", "  List   ", 0, &PAT_CmdTraceList, "zh:p.l"),
    PAT_CMD("T", "TIMING", " Timing  ", 0, &PAT_CmdTraceTiming, "zh:p.t"),
    PAT_CMD("REF", nullptr, "   REF   ", 0, &PAT_CmdTraceRef, "zh:p.ref"),
    PAT_CMD("F", "FIND", "  Find   ", 0, &PAT_CmdTraceFind, "zh:p.f"),
    PAT_CMD("FA", "FINDALL", " FindAll ", 0, &PAT_CmdTraceFindAll, "zh:p.fa"),
    PAT_CMD("GOTO", nullptr, "  GOTO   ", 0, &PAT_CmdTraceGoto, "zh:p.goto"),
    kEnd};
CommandEntry PAT_JexCommandTable[] = {PAT_ROWS("zh:"), kEnd};
#undef PAT_ROWS
#undef PAT_CMD

// g_current must be set before the subcommand runs, because the shared handlers learn from it
// alone which generator is meant.
int PAT_CmdProbeGroup(std::uintptr_t table) {
  g_current = &g_probe;
  return CBF_SubCommand(table);
}

int PAT_CmdJexGroup(std::uintptr_t table) {
  g_current = &g_jex;
  return CBF_SubCommand(table);
}

// The row is added even without the hardware, but locked then; PAT_Reset sets the lock anew.
void PAT_RegisterCommands() {
  EMU_RegisterRootRows(g_rootRows);
  EMU_LockRootRow("PATTERN", PAT_ProbePresent() ? 0 : 1);
}
