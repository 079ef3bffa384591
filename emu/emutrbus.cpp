// The TrBus command group (see emu/emutrbus.h).
#include "emu/emutrbus.h"

#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "drivers/link.h"
#include "emu/emuboxrows.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr std::uint8_t kTrBusCode = 17;
constexpr std::uint8_t kNoLink = 255;
constexpr std::uint8_t kActivityCode = 18;
// The poll's reply: the header, whose first parameter byte holds the bits.
constexpr std::uint32_t kActivityReplyLimit = kEmuParam1;
constexpr std::uint8_t kActivityBit = 0x08, kLevelBit = 0x10;
// Steps are taken inside a poll, so the 10 history characters span about 5 seconds (10 * 500 ms)
// while polls keep coming, and longer when they pause.
constexpr std::uint32_t kHistoryStepMs = 500;

// The radio elements of the state window hold pointers to direction, mode and armed in this
// object, and they are built once. Reset therefore assigns new values in place; the object has to
// keep its address.
TrBusState g;
TrBusActivity g_activity;
// Changes local state and sends nothing to the box. The present flag is dropped too, so until it
// is set again ConnectorPresent depends on the box type alone.
void Reset() {
  g = TrBusState{};
  g_activity = TrBusActivity{};
}
KvnResetRegistration g_reset(Reset);

std::uintptr_t Signal(TrBusSignal s) { return static_cast<std::uintptr_t>(s); }

// The signal flags are no part of the sub-code of message 17, so a change to them goes out through
// these two calls and not through Send.
void SignalsChanged() {
  EMU_SendPollingSettings();
  EMU_ApplySystemSettings();
}

// The status is dropped: without a link the command still returns 1, and the new setting waits in
// g for the next message.
int Send(bool pulse) {
  EMU_SendTrBusSettings(pulse);
  return 1;
}

int CmdArm(std::uintptr_t value) {
  CBF_EndOfArgs();
  g.armed = static_cast<std::uint8_t>(value);
  return Send(false);
}

// Bit 1 of the value tells level (0, 1) from edge (2, 3) and bit 0 gives the polarity; CmdPolarity
// and EMU_TrBusSubCode rely on this coding. The hidden L and E are second spellings of Low and
// Falling.
CommandEntry g_modeRows[] = {
    {kCmdKeyword, "LOW", nullptr, "   Low   ", 0, nullptr, nullptr},
    {kCmdKeyword, "HIGH", nullptr, "  High   ", 1, nullptr, nullptr},
    {kCmdKeyword, "FALLING", nullptr, " Falling ", 2, nullptr, nullptr},
    {kCmdKeyword, "RISING", nullptr, " Rising  ", 3, nullptr, nullptr},
    {kCmdKeyword | kCmdHidden, "L", nullptr, nullptr, 0, nullptr, nullptr},
    {kCmdKeyword | kCmdHidden, "E", nullptr, nullptr, 2, nullptr, nullptr},
    kEnd,
};

// A keyword of the table into the setting, then the settings to the box.
int KeywordSetting(CommandEntry* table, std::uint8_t& setting) {
  CBF_RequireKeyword(table);
  // The value is read before the end of the line is checked but stored after it, so the setting
  // keeps its old value while the line is still being parsed.
  const auto value = static_cast<std::uint8_t>(CBF_FoundEntry()->value);
  CBF_EndOfArgs();
  setting = value;
  return Send(false);
}

int CmdMode(std::uintptr_t) { return KeywordSetting(g_modeRows, g.mode); }

// CmdPolarity picks these rows by position, 0 for "+" and 1 for "-", so their order must stay.
CommandEntry g_polarityRows[] = {
    {kCmdKeyword, "+", nullptr, "    +    ", 1, nullptr, nullptr},
    {kCmdKeyword, "-", nullptr, "    -    ", 0, nullptr, nullptr},
    kEnd,
};

// "+" sets bit 0 of the mode byte (High or Rising), "-" clears it (Low or
// Falling): the polarity changes, the kind (level or edge) stays.
int CmdPolarity(std::uintptr_t) {
  CBF_SkipBlanks();
  const std::size_t at = CBF_ParseCursor();
  const char c = CBF_AtEnd() ? '\0' : CBF_ParseText()[at];
  CBF_Push(g_polarityRows);
  // An empty argument arrives as the null character and ends here too. The lines below take
  // whatever is not "+" as "-", so they count on this call not returning.
  if (c != '+' && c != '-') CBF_ErrSyntax();
  CBF_Accept(&g_polarityRows[c == '+' ? 0 : 1]);
  CBF_SetParseCursor(at + 1);
  CBF_EndOfArgs();
  // Falling (2) becomes Rising (3) with "+", and High (1) becomes Low (0) with "-"; a mode that
  // already has the polarity is sent again unchanged.
  if (c == '+') {
    g.mode |= 1;
  } else {
    g.mode &= static_cast<std::uint8_t>(~1u);
  }
  return Send(false);
}

CommandEntry g_directionRows[] = {
    {kCmdKeyword, "O", "OUT", "   Out   ", 0, nullptr, nullptr},
    {kCmdKeyword, "I", "IN", "   In    ", 1, nullptr, nullptr},
    kEnd,
};

int CmdConnect(std::uintptr_t) { return KeywordSetting(g_directionRows, g.direction); }

int CmdTrigger(std::uintptr_t) {
  CBF_EndOfArgs();
  // The pulse, then the bus back in the state of the settings.
  EMU_SendTrBusSettings(true);
  EMU_SendTrBusSettings(false);
  return 1;
}

// The row values index TrBusState::signals. The locks written here are start values: EMU_CmdTrBus
// sets those of B and AT anew whenever the command group runs. BUSA shares the flag of BREAK.
CommandEntry g_setSignals[] = {
    {kCmdKeyword | kCmdLocked, "B", "BREAK", "  Break  ", Signal(TrBusSignal::SetBreak), nullptr, nullptr},
    {kCmdKeyword, "AB", "ABREAK", " ABreak  ", Signal(TrBusSignal::SetABreak), nullptr, nullptr},
    {kCmdKeyword | kCmdLocked, "AT", "ATRIGGER", "ATrigger ", Signal(TrBusSignal::SetATrigger), nullptr, nullptr},
    {kCmdKeyword | kCmdHidden, "BUSA", nullptr, nullptr, Signal(TrBusSignal::SetBreak), nullptr, nullptr},
    kEnd,
};

CommandEntry g_outSignals[] = {
    {kCmdKeyword | kCmdLocked, "B", "BREAK", "  Break  ", Signal(TrBusSignal::OutBreak), nullptr, nullptr},
    {kCmdKeyword | kCmdLocked, "AB", "ABREAK", " ABreak  ", Signal(TrBusSignal::OutABreak), nullptr, nullptr},
    {kCmdKeyword | kCmdLocked, "AT", "ATRIGGER", "ATrigger ", Signal(TrBusSignal::OutATrigger), nullptr, nullptr},
    {kCmdKeyword | kCmdHidden, "BUSA", nullptr, nullptr, Signal(TrBusSignal::OutBreak), nullptr, nullptr},
    {kCmdKeyword, "G", "GO", "   Go    ", Signal(TrBusSignal::OutGo), nullptr, nullptr},
    kEnd,
};

int SignalCommand(CommandEntry* table) {
  CBF_RequireKeyword(table);
  const std::size_t signal = CBF_FoundEntry()->value;
  // CBF_LastOnOff gets a copy that starts from the present flag; the stored flag changes after the
  // call has come back.
  std::uint8_t on = g.signals[signal];
  CBF_LastOnOff(&on);
  g.signals[signal] = on;
  SignalsChanged();
  return 1;
}

int CmdSet(std::uintptr_t) { return SignalCommand(g_setSignals); }
int CmdOut(std::uintptr_t) { return SignalCommand(g_outSignals); }

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_ResetTrBus();
  return 1;
}

// ---- The state window -----------------------------------------------------------------

constexpr int kKindStatic = 0, kKindRadio = 2, kKindButton = 3, kKindFrame = 4, kKindValueText = 37;

// The level line shows the activity bit of the last poll, the monitor line
// the history.
int LevelText(const ElementEntry& entry, ElementValueArgs& args) {
  if (args.call != ElementCall::Text) return 0;
  const char* text = entry.number == 1 ? (g_activity.active ? "high" : "low ") : g_activity.history.c_str();
  // One byte is kept for the terminator: a capacity of 8 shows 7 of the 10 history characters. The
  // capacity must be at least 1, since 0 would wrap around in the subtraction.
  const std::size_t n = std::min(std::strlen(text), args.capacity - 1);
  std::memcpy(args.buffer, text, n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}


// The Connect and Mode groups over the control group on a box with the
// connector (11 lines); the control group alone otherwise (7 lines).
std::vector<ElementEntry> BuildElements(bool connector) {
  std::vector<ElementEntry> l;
  // With the connector the control frame runs from row 6, just below the Mode frame that ends in
  // row 5, to row 10, which makes the 11 lines requested by EMU_TrBusWindow.
  const int top = connector ? 6 : 0;
  if (connector) {
    ElementEntry connect = EMU_CommandElement(kKindFrame, "Connect", nullptr, 0, 0, 14);
    connect.endRow = 3;
    l.push_back(connect);
    l.push_back(EMU_CommandElement(kKindRadio, "Out", "TB.C O", 1, 1, 12, &g.direction, 0));
    l.push_back(EMU_CommandElement(kKindRadio, "In", "TB.C I", 2, 1, 12, &g.direction, 1));
    ElementEntry mode = EMU_CommandElement(kKindFrame, "Mode", nullptr, 0, 15, 24);
    mode.endRow = 5;
    l.push_back(mode);
    l.push_back(EMU_CommandElement(kKindRadio, "[:staticlow]   Low   ", "TB.M LOW", 1, 16, 22, &g.mode, 0));
    l.push_back(EMU_CommandElement(kKindRadio, "[:statichigh]  High   ", "TB.M HIGH", 2, 16, 22, &g.mode, 1));
    l.push_back(EMU_CommandElement(kKindRadio, "[:fallingedge] Falling ", "TB.M FALLING", 3, 16, 22, &g.mode, 2));
    l.push_back(EMU_CommandElement(kKindRadio, "[:risingedge] Rising  ", "TB.M RISING", 4, 16, 22, &g.mode, 3));
  }
  ElementEntry control = EMU_CommandElement(kKindFrame, "control", nullptr, top, 0, 39);
  control.endRow = static_cast<std::int16_t>(top + 4);
  l.push_back(control);
  if (connector) {
    l.push_back(EMU_CommandElement(kKindRadio, "   OFF   ", "TB.OFF", top + 1, 1, 11, &g.armed, 0));
    l.push_back(EMU_CommandElement(kKindRadio, "   Arm   ", "TB.ARM", top + 2, 1, 11, &g.armed, 1));
    l.push_back(EMU_CommandElement(kKindButton, " Trigger ", "TB.T", top + 3, 1, 11));
  }
  l.push_back(EMU_CommandElement(kKindStatic, "level", nullptr, top + 1, 14, 8));
  ElementEntry level = EMU_CommandElement(kKindValueText, nullptr, nullptr, top + 1, 22, 6);
  level.value = &LevelText;
  level.number = 1;
  l.push_back(level);
  l.push_back(EMU_CommandElement(kKindStatic, "monitor", nullptr, top + 2, 14, 8));
  ElementEntry monitor = EMU_CommandElement(kKindValueText, nullptr, nullptr, top + 2, 22, 12);
  monitor.value = &LevelText;
  monitor.number = 2;
  l.push_back(monitor);
  // The window gets a bare pointer to the elements without a count, so this empty entry has to
  // stay last.
  l.push_back(ElementEntry{});
  return l;
}

const std::vector<ElementEntry>& Elements(bool connector) {
  // Both layouts are built once and kept, because the window record points into the vector.
  // Changing or rebuilding a vector later would leave an open window with a dangling pointer.
  static const std::vector<ElementEntry> with = BuildElements(true);
  static const std::vector<ElementEntry> without = BuildElements(false);
  return connector ? with : without;
}

bool AnalyzerPresent() { return LINK_ModuleAddresses().analyzer >= 0; }
// The connector: reported by the inventory, or a box of type 2.
bool ConnectorPresent() { return g_activity.present || EMU_System().boxInterfaceType == 2; }

// The state window polls the bus before its elements are drawn.
int DrawWindow(WindowRecord& w) {
  // The result is ignored on purpose of the flow: after a refused poll the window is still drawn,
  // with the bits and the history of the last good one.
  EMU_PollTrBusActivity();
  return WIN_RefreshContent(w);
}

// One step of the history: the oldest character goes, the newest tells
// whether activity was latched since the step before.
void StepHistory() {
  std::string& h = g_activity.history;
  // One character out and one in keeps the length at 10. Clearing latched afterwards opens the
  // next interval.
  if (!h.empty()) h.erase(0, 1);
  h.push_back(g_activity.latched ? kTrBusActivityMark : ' ');
  g_activity.latched = false;
}

}  // namespace

CommandEntry EMU_TrBusTable[] = {
    {kCmdSubCommand, "VIEW", "STATE", "  state  ", 0, &EMU_TrBusWindow, "emu:tb.view"},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &CmdSet, "emu:tb.s"},
    {kCmdSubCommand, "O", "OUT", "   Out   ", 0, &CmdOut, "emu:tb.o"},
    {kCmdSubCommand | kCmdLocked, "POL", nullptr, "   POL   ", 0, &CmdPolarity, "emu:tb.pol"},
    {kCmdSubCommand | kCmdLocked, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:tb.m"},
    {kCmdSubCommand | kCmdLocked, "C", "CONNECT", " Connect ", 0, &CmdConnect, "emu:tb.c"},
    {kCmdSubCommand | kCmdLocked, "T", "TRIGGER", " Trigger ", 0, &CmdTrigger, "emu:tb.t"},
    {kCmdSubCommand | kCmdLocked, "OFF", nullptr, "   OFF   ", 0, &CmdArm, "emu:tb.off"},
    {kCmdSubCommand | kCmdLocked, "ARM", nullptr, "   Arm   ", 1, &CmdArm, "emu:tb.arm"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:tb.res"},
    // The event counter's BNC output (its owner fills the row at start-up).
    {kCmdSubCommand | kCmdLocked, "COUNTER", nullptr, " COUNTER ", 0, nullptr, "emu:tb.counter"},
    kEnd,
};

// This is the live state, not a copy. Writing through the reference sends nothing; the caller has
// to send the settings itself.
TrBusState& EMU_TrBus() { return g; }
TrBusActivity& EMU_TrBusActivity() { return g_activity; }

int EMU_CmdTrBus(std::uintptr_t) {
  // The locks are worked out on each run of the group, because the inventory, the mode flags and
  // the link addresses can change after start-up.
  const int locked = ConnectorPresent() ? 0 : 1;
  for (const char* row : {"POL", "M", "C", "T", "OFF", "ARM"}) CBF_LockKeyword(EMU_TrBusTable, row, locked);
  const int jtag = (EMU_ModeFlags() & 0x800120u) ? 0 : 1;
  CBF_LockKeyword(g_setSignals, "B", jtag);
  CBF_LockKeyword(g_outSignals, "B", jtag);
  const int analyzer = AnalyzerPresent() ? 0 : 1;
  CBF_LockKeyword(g_setSignals, "AT", analyzer);
  CBF_LockKeyword(g_outSignals, "AB", analyzer);
  CBF_LockKeyword(g_outSignals, "AT", analyzer);
  return CBF_SubCommand(CBF_TableValue(EMU_TrBusTable));
}

std::uint8_t EMU_TrBusSubCode(bool pulse) {
  // In Low, Falling is 2, so In, Falling and armed gives 16 + ((2 ^ 1) & 3) * 4 = 28 (0x1C). The
  // start values Out, Low and not armed give 4 | 0x20 = 0x24.
  std::uint8_t sub = static_cast<std::uint8_t>(g.direction * 16 + ((g.mode ^ 1) & 3) * 4);
  if (!g.armed) sub |= 0x20;
  if (pulse) sub |= 0x2;
  return sub;
}

int EMU_SendTrBusSettings(bool pulse) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kTrBusCode);
  m->SetSub(EMU_TrBusSubCode(pulse));
  if (!LINK_Started()) {
    m->SetStatus(kNoLink);
    return kNoLink;
  }
  LINK_SendChannel0(*m, EMU_LengthWord(16, 16));
  return m->Status();
}

std::uint8_t EMU_TrBusOutMode() {
  // A nonzero flag is reduced to 1 so that it stays in its own bit after the shift: OutBreak with
  // OutGo gives 1 | 8 = 9.
  const auto on = [](TrBusSignal s) { return g.signals[static_cast<int>(s)] ? 1 : 0; };
  return static_cast<std::uint8_t>(on(TrBusSignal::OutBreak) | on(TrBusSignal::OutABreak) << 1 |
                                   on(TrBusSignal::OutATrigger) << 2 | on(TrBusSignal::OutGo) << 3);
}

std::uint8_t EMU_TrBusSetMode() {
  const auto on = [](TrBusSignal s) { return g.signals[static_cast<int>(s)] ? 1 : 0; };
  return static_cast<std::uint8_t>(on(TrBusSignal::SetBreak) | on(TrBusSignal::SetABreak) << 1 |
                                   on(TrBusSignal::SetATrigger) << 2);
}

void EMU_ResetTrBus() {
  // Unlike the state reset above, this clears the signal flags alone. Direction, mode and arming
  // survive and are sent to the box again.
  std::memset(g.signals, 0, sizeof g.signals);
  EMU_SendPollingSettings();
  EMU_SendTrBusSettings(false);
  EMU_ApplySystemSettings();
}

int EMU_TrBusWindow(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = &DrawWindow;
  // The layout is chosen when the window is defined; a connector found later shows up when the
  // window is opened again.
  w->geometry.elements = Elements(ConnectorPresent()).data();
  // Without emulation memory the window takes its extended layout.
  w->geometry.elementMask = (EMU_ModeFlags() & 0x40u) ? 1 : 1 | 0x10;
  w->requestedWidth = 40;
  w->requestedHeight = ConnectorPresent() ? 11 : 7;
  WIN_Open();
  return 1;
}

bool EMU_PollTrBusActivity() {
  if (!ConnectorPresent() || !LINK_Started()) return false;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kActivityCode);
  m->bytes[kEmuCore] = EMU_System().currentCore;
  const int received = LINK_SendChannel0(*m, EMU_LengthWord(16, kActivityReplyLimit));
  // A reply that ends before the byte of the bits is refused: what the
  // record holds there is the request's own byte.
  if (m->Status() != 1 || received <= static_cast<int>(kEmuParam0)) return false;
  const std::uint8_t bits = m->bytes[kEmuParam0];
  const std::uint32_t now = OS_GetTimeMs();
  TrBusActivity& a = g_activity;
  a.level = (bits & kLevelBit) != 0;
  if (!a.polled) {
    // What the box latched before the state was reset is not taken; the
    // history starts from now.
    a.polled = true;
    a.active = false;
    a.nextStepMs = now + kHistoryStepMs;
    return true;
  }
  a.active = (bits & kActivityBit) != 0;
  // Several active polls within one step merge into a single mark, since latched stays set until
  // StepHistory clears it.
  if (a.active) {
    a.latched = true;
    EMU_SystemConfig().triggerFlag = true;
  }
  // The signed difference survives the wrap of the 32-bit millisecond counter: with now 0xFFFFFFF0
  // and the next step at 0x10 it is -32, not yet due, where a plain comparison would step at once.
  if (static_cast<std::int32_t>(now - a.nextStepMs) >= 0) {
    StepHistory();
    // Counted from now and not from the missed time, so a pause of 3 seconds between polls moves
    // the history by one character, not by six.
    a.nextStepMs = now + kHistoryStepMs;
  }
  return true;
}
