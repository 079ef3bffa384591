#include "views/dataseq.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "cpu/mmu.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "emu/emuaddr.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusystem.h"
#include "emu/emusys.h"
#include "emu/emuvalue.h"
#include "views/register.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr int kKinds = static_cast<int>(SequenceKind::Count);
constexpr std::size_t kSavedMax = 32;
constexpr std::size_t kTextMax = 4199;
constexpr std::uint64_t kUnitsPerMs = 12800000ull;
constexpr std::uint64_t kTimerDefault = 1000 * kUnitsPerMs;
constexpr AccessWord kGenericData = 0x3F100000u;

// The sequence ids of the download message.
constexpr int kIdTimer = 1, kIdProlog = 2, kIdEpilog = 3, kIdStartup = 4;
constexpr std::uint8_t kSequenceCode = 59;
constexpr std::uint32_t kSequenceHardware = 0x808060u;  // hardware that runs sequences itself
constexpr std::uint32_t kSimpleTimerHardware = 0x400u;  // ... and offers the simple timer form
constexpr std::size_t kSequenceStepsAt = 176;   // the first step of the download message
constexpr std::size_t kSequenceStepSize = 40;
constexpr std::uint32_t kSimpleTimerLength = 44;
constexpr int kSequenceHeader = 32;
constexpr int kNoTranslationStatus = 62;        // "MMU translation fail"

enum StepOp : std::uint32_t { kOpEnd = 0, kOpSet = 1, kOpSetI = 2, kOpSetS = 3, kOpGetS = 4 };

struct SeqState {
  std::unique_ptr<SequenceRecord> records[kKinds];
  std::vector<SavedValue> saved;
  std::uint64_t timerPeriod = kTimerDefault;
  std::uint32_t timerDue = 0;  // ms; 0 not armed
  std::uint8_t errorStopSetting = 1;
  std::uint32_t pendingOp = 0;  // the step keyword being parsed
  // A copy of each sequence's state for the ON/OFF buttons of its window;
  // the host-only sequences are run by it.
  std::uint8_t mirror[kKinds] = {};
  // The element lists of the state windows, built once per sequence; the
  // entries point at the labels and command texts kept beside them.
  std::vector<ElementEntry> elements[kKinds];
  std::deque<CommandEntry> labels;
  std::deque<std::string> commands;
};
SeqState g_seq;
void SeqReset() { g_seq = SeqState{}; }
KvnResetRegistration g_seqReset(SeqReset);

SequenceRecord* Record(SequenceKind kind) { return g_seq.records[static_cast<int>(kind)].get(); }
SequenceRecord& Need(SequenceKind kind) {
  auto& r = g_seq.records[static_cast<int>(kind)];
  if (!r) r = std::make_unique<SequenceRecord>();
  return *r;
}

SequenceKind KindOf(std::uintptr_t value) { return static_cast<SequenceKind>(value & 0xFF); }

bool Runnable(const SequenceRecord* r) { return r && r->state == 1 && r->inHardware == 0; }

// ---- The send step ----------------------------------------------------------------------------
// Every change of a sequence goes through here.  PROLOG, EPILOG, STARTUP and
// TIMER are downloaded to debug hardware that runs sequences itself (or
// marked host-run); the host-only sequences copy their state into the
// mirror byte that their run functions and window buttons read.
void Send(SequenceKind kind) {
  SequenceRecord* r = Record(kind);
  switch (kind) {
    case SequenceKind::Timer: DATA_SendTimerToHardware(); break;
    case SequenceKind::Prolog: DATA_SendSequenceToHardware(r, kIdProlog); break;
    case SequenceKind::Startup: DATA_SendSequenceToHardware(r, kIdStartup); break;
    case SequenceKind::Epilog:
      DATA_SendSequenceToHardware(r, kIdEpilog);
      EMU_SendPollingSettings();
      break;
    default: break;
  }
  g_seq.mirror[static_cast<int>(kind)] = r ? static_cast<std::uint8_t>(r->state) : 0;
}

// ---- Step parsing ---------------------------------------------------------------------------------


// The width of the values that follow: a "%" switch sets it, else 4 bytes.
std::uint32_t ReadFormatSwitches() {
  CBF_SkipBlanks();
  const bool switched = CBF_ParseText()[CBF_ParseCursor()] == '%';
  CBF_ParseDataValueList(kValFormatsOnly, nullptr);
  if (!switched) EMU_CoreState().dataFormatWord = 0x4000;
  return EMU_CoreState().dataFormatWord >> 12;
}

bool ValidWidth(std::uint32_t w) { return w == 1 || w == 2 || w == 3 || w == 4 || w == 6 || w == 8; }

// Parses the steps; false ends the list (the step is dropped).
bool ParseStep(SequenceStep& step) {
  g_seq.pendingOp = 0;
  if (!CBF_TryKeyword(DATA_StepKeywordTable) || g_seq.pendingOp == 0) return false;
  const int kind = CBF_GetAddressArgument(kParAddress | kParIntKinds | kAdrEmpty);
  if (kind == static_cast<int>(kParEmpty)) return false;
  AddressValue a = EMU_ResultAddress();
  if (kind != static_cast<int>(kParAddress)) a = AddressValue{static_cast<std::uint32_t>(PAR_Result().I()), 0};
  if (a.access == 0) a.access = kGenericData;
  EMU_ResolveDataAccess(&a);
  step = SequenceStep{};
  step.operation = g_seq.pendingOp;
  step.address = a;
  const std::uint32_t width = ReadFormatSwitches();
  const DataValueList& list = CBF_DataValueList();
  if (step.operation == kOpSet || step.operation == kOpSetI) {
    CBF_ParseDataValueList(kValContinue | kValMasks | kValOneValue, &a);
    if (list.length <= 0 || static_cast<std::uint32_t>(list.length) != width || !ValidWidth(width))
      CBF_ErrSyntaxHere();
    step.width = width;
    std::memcpy(step.data.data(), list.data, width);
    if (list.maskUsed) {
      step.masked = 1;
      for (std::uint32_t i = 0; i < width; ++i) step.mask[i] = static_cast<std::uint8_t>(~list.mask[i]);
    }
    if (step.operation == kOpSetI) {
      CBF_ParseDataValueList(kValContinue | kValOneValue, &a);
      if (static_cast<std::uint32_t>(list.length) != 2 * width) return false;
      std::memcpy(step.increment.data(), list.data + width, width);
    }
  } else {
    if (width < 1 || !ValidWidth(width)) CBF_ErrSyntaxHere();
    step.width = width;
  }
  return true;
}

int CmdSequence(std::uintptr_t value) {
  const SequenceKind kind = KindOf(value);
  CBF_SkipBlanks();
  const std::size_t begin = CBF_ParseCursor();
  std::vector<SequenceStep> steps;
  std::vector<std::size_t> starts;
  for (;;) {
    CBF_SkipBlanks();
    const std::size_t at = CBF_ParseCursor();
    if (CBF_AtEnd()) break;
    SequenceStep step;
    if (!ParseStep(step)) break;
    if (steps.size() >= static_cast<std::size_t>(kSequenceStepsMax)) {
      CBF_SetParseCursor(at);
      CBF_Error("##cbf_nomorearg");
    }
    starts.push_back(at - begin);
    steps.push_back(step);
  }
  const std::size_t end = CBF_ParseCursor();
  CBF_EndOfArgs();
  std::string text(CBF_ParseText() + begin, end - begin);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.pop_back();
  if (text.size() > kTextMax) text.resize(kTextMax);
  std::string display = text;
  for (std::size_t i = 1; i < starts.size(); ++i)
    if (starts[i] > 0 && starts[i] - 1 < display.size() && display[starts[i] - 1] == ' ') display[starts[i] - 1] = '\n';
  SequenceRecord& r = Need(kind);
  r.steps = std::move(steps);
  r.stepText = r.steps.empty() ? std::string() : text;
  r.displayText = r.steps.empty() ? std::string() : display;
  if (kind == SequenceKind::Prolog) DATA_ClearSavedValues();
  Send(kind);
  return 1;
}

// "(D.L(D:0x4000)&0x1)==0x1": width, offset, mask, relation, value.
struct Condition {
  std::uint32_t width = 0, offset = 0, mask = 0, value = 0, equal = 0;
};

bool ReadNumber(const char*& p, std::uint32_t& out) {
  const char* start = p;
  out = STR_ParseNumber(&p, CBF_RadixMode() == 10 ? 10 : 16);
  return p != start;
}

bool ParseCondition(const std::string& text, Condition& c) {
  std::string up(text);
  for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (up.rfind("(D.B(", 0) == 0) c.width = 1;
  else if (up.rfind("(D.W(", 0) == 0) c.width = 2;
  else if (up.rfind("(D.L(", 0) == 0) c.width = 4;
  else return false;
  const char* p = up.c_str() + 5;
  while (*p && *p != ')' && *p != ':') ++p;
  if (*p != ':') return false;  // the access-class prefix is required
  ++p;
  if (!ReadNumber(p, c.offset) || *p++ != ')' || *p++ != '&' || !ReadNumber(p, c.mask)) return false;
  if (std::strncmp(p, ")==", 3) == 0) c.equal = 1;
  else if (std::strncmp(p, ")!=", 3) == 0 || std::strncmp(p, ")<>", 3) == 0) c.equal = 0;
  else return false;
  p += 3;
  if (!ReadNumber(p, c.value)) return false;
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

int CmdCondition(std::uintptr_t value) {
  const SequenceKind kind = KindOf(value);
  CBF_SkipBlanks();
  const std::size_t begin = CBF_ParseCursor();
  const char* text = CBF_ParseText() + begin;
  std::size_t length = 0;
  while (text[length] && text[length] != '\n') ++length;
  const std::string argument(text, length);
  Condition c;
  const bool given = length > 0;
  if (given) {
    if (!ParseCondition(argument, c)) CBF_ErrSyntax();
    CBF_SetParseCursor(begin + length);
  }
  CBF_EndOfArgs();
  SequenceRecord& r = Need(kind);
  if (given) {
    r.conditionText = argument.substr(0, kTextMax);
    AddressValue a{c.offset, kGenericData};
    EMU_ResolveDataAccess(&a);
    r.conditionAddress = a;
    r.conditionMask = c.mask;
    r.conditionValue = c.value;
    r.conditionWidth = c.width;
    r.conditionEqual = c.equal;
  }
  if (kind == SequenceKind::Prolog) DATA_ClearSavedValues();
  Send(kind);
  return 1;
}

int CmdTarget(std::uintptr_t value) {
  const SequenceKind kind = KindOf(value);
  const std::uint32_t flags = kParAddressRange | kAdrEmpty | kAdrProgram | kAdrSimple;
  bool code = false, data = false;
  AddressValue s{}, e{}, s2{}, e2{};
  if (CBF_GetAddressArgument(flags) == static_cast<int>(kParAddressRange)) {
    code = true;
    s = EMU_ResultAddress(0);
    e = EMU_ResultAddress(1);
    if (CBF_GetAddressArgument(flags) == static_cast<int>(kParAddressRange)) {
      data = true;
      s2 = EMU_ResultAddress(0);
      e2 = EMU_ResultAddress(1);
    }
  }
  CBF_EndOfArgs();
  if (!code) {
    if (SequenceRecord* r = Record(kind)) r->targetCode = AddressValue{};
    Send(kind);
    return 1;
  }
  const std::uint32_t c = (e.offset - s.offset + 1) & ~7u;
  SequenceRecord& r = Need(kind);
  if (!data) {
    if (c < 256 + 16) CBF_ErrValueTooSmall();
    r.targetData = AddressValue{s.offset + c - 256, s.access};
    r.targetDataSize = 256;
    r.targetCodeSize = c - 256;
  } else {
    r.targetData = s2;
    r.targetDataSize = (e2.offset - s2.offset + 1) & ~7u;
    r.targetCodeSize = c;
    if (c < 16) CBF_ErrValueTooSmall();
  }
  r.targetCode = s;
  EMU_ResolveProgramAccess(&r.targetCode);
  EMU_ResolveDataAccess(&r.targetData);
  Send(kind);
  return 1;
}

int CmdOnOff(std::uintptr_t value) {
  const SequenceKind kind = KindOf(value);
  CBF_EndOfArgs();
  if (SequenceRecord* r = Record(kind)) {
    r->state = (value & 0x100) ? 1 : 0;
    Send(kind);
  }
  return 1;
}

int CmdReset(std::uintptr_t value) {
  const SequenceKind kind = KindOf(value);
  CBF_EndOfArgs();
  if (kind == SequenceKind::Prolog) DATA_ClearSavedValues();
  if (kind == SequenceKind::Timer) {
    g_seq.errorStopSetting = 1;
    g_seq.timerPeriod = kTimerDefault;
  }
  g_seq.records[static_cast<int>(kind)].reset();
  Send(kind);
  return 1;
}

int CmdState(std::uintptr_t value) {
  CBF_EndOfArgs();
  DATA_OpenSequenceWindow(KindOf(value));
  return 1;
}

int CmdTime(std::uintptr_t) {
  if (CBF_GetAddressArgument(kParTime | kParIntKinds | kAdrEmpty) == static_cast<int>(kParEmpty)) {
    CBF_EndOfArgs();
    return 1;
  }
  const auto units = static_cast<std::uint64_t>(PAR_Result().I());
  const std::uint64_t ms = units / kUnitsPerMs;
  if (ms == 0) CBF_ErrValueTooSmall();
  if (ms > 10000) CBF_ErrValueTooLarge();
  CBF_EndOfArgs();
  g_seq.timerPeriod = ms * kUnitsPerMs;
  Send(SequenceKind::Timer);
  return 1;
}

int CmdErrorStop(std::uintptr_t) {
  std::uint8_t on = g_seq.errorStopSetting;
  CBF_LastOnOff(&on);
  g_seq.errorStopSetting = on;
  Send(SequenceKind::Timer);
  return 1;
}

#define SEQ_ROWS(KIND, KEY)                                                                                   \
  {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},                                    \
      {kCmdSubCommand, "STATE", nullptr, "  state  ", (KIND), &CmdState, KEY "."},                            \
      {kCmdSubCommand, "SEQ", "SEQUENCE", " SEQuence ", (KIND), &CmdSequence, KEY ".seq"},                    \
      {kCmdSubCommand, "OFF", nullptr, "   OFF   ", (KIND), &CmdOnOff, KEY ".off"},                            \
      {kCmdSubCommand, "ON", nullptr, "   ON    ", (KIND) | 0x100, &CmdOnOff, KEY ".on"},                      \
      {kCmdSubCommand, "COND", "CONDITION", "CONDition", (KIND), &CmdCondition, KEY ".cond"},                 \
      {kCmdSubCommand, "RES", "RESET", "  RESet  ", (KIND), &CmdReset, KEY ".res"}
#define TARGET_ROW(KIND, KEY) {kCmdSubCommand, "TARGET", nullptr, " TARGET  ", (KIND), &CmdTarget, KEY ".target"}
constexpr CommandEntry kEndRow{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

constexpr std::uintptr_t K(SequenceKind k) { return static_cast<std::uintptr_t>(k); }

// The run of one sequence: the value assembled from memory in target order.
std::uint32_t Assemble(const std::uint8_t* bytes, std::uint32_t width) {
  std::uint32_t v = 0;
  const bool little = EMU_IsLittleEndian() != 0;
  for (std::uint32_t i = 0; i < width; ++i) {
    const std::uint32_t b = bytes[little ? width - 1 - i : i];
    v = (v << 8) | b;
  }
  return v;
}

// data + increment x n in target byte order, modulo the width.
void AddIncrement(std::uint8_t* buffer, const SequenceStep& s, std::uint32_t n) {
  const bool little = EMU_IsLittleEndian() != 0;
  auto load = [&](const std::uint8_t* b, std::uint32_t w) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < w; ++i) v = (v << 8) | b[little ? w - 1 - i : i];
    return v;
  };
  auto store = [&](std::uint8_t* b, std::uint32_t w, std::uint64_t v) {
    for (std::uint32_t i = 0; i < w; ++i) b[little ? i : w - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::uint32_t w = s.width;
  if (w >= 1 && w <= 4) {
    store(buffer, w, load(s.data.data(), w) + load(s.increment.data(), w) * n);
  } else if (w == 8) {
    // The low halves only; the high half of the result is 0.
    const std::uint32_t low = static_cast<std::uint32_t>(load(s.data.data(), 8));
    const std::uint32_t inc = static_cast<std::uint32_t>(load(s.increment.data(), 8));
    store(buffer, 8, static_cast<std::uint32_t>(low + inc * n));
  } else {
    buffer[0] = static_cast<std::uint8_t>(s.data[0] + s.increment[0] * n);
  }
}

SavedValue* FindSaved(const AddressValue& a, std::uint32_t width) {
  for (SavedValue& v : g_seq.saved)
    if (v.address.offset == a.offset && v.address.access == a.access && v.width == width) return &v;
  return nullptr;
}

// A failed access stops the sequence and shows the pending error.
std::uint64_t Fail(SequenceRecord& r, int status) {
  r.state = 2;
  r.errorCode = static_cast<std::uint32_t>(status);
  EMU_ShowLastError();
  return 0;
}

// The direct operations hand back the message only when it failed.
int Read(const AddressValue& a, std::uint32_t count, std::uint8_t* out) {
  if (EmuMessage* m = EMU_ReadMemoryAt(&a, count, static_cast<int>(count), out)) return EMU_CompleteMessage(m);
  return 1;
}
int Write(const AddressValue& a, std::uint32_t count, const std::uint8_t* in) {
  if (EmuMessage* m = EMU_WriteMemoryAt(&a, count, static_cast<int>(count), in)) return EMU_CompleteMessage(m);
  return 1;
}

std::uint64_t RunTargetCode(SequenceRecord& r) {
  std::uint8_t code[4];
  if (EMU_IsLittleEndian()) {
    for (int i = 0; i < 4; ++i) code[i] = static_cast<std::uint8_t>(kNiosBreakInstruction >> (8 * i));
  } else {
    for (int i = 0; i < 4; ++i) code[i] = static_cast<std::uint8_t>(kNiosBreakInstruction >> (24 - 8 * i));
  }
  const AddressValue ret{r.targetCode.offset + r.targetCodeSize - 16, r.targetCode.access};
  if (EmuMessage* m = EMU_WriteMemoryAt(&ret, 4, 4, code)) EMU_CheckMessageResult(m);
  REG_SetupTargetCall(r.targetCode.offset, ret.offset, r.targetData.offset, r.targetDataSize, 0);
  EMU_UpdateBreakpointsInTarget(0x408);
  if (EMU_WaitWhileRunning(2000, 0)) {
    EMU_ReportError(2);
    EMU_RaiseLastError();
  }
  REG_EndTargetCall();
  return 1;
}

int RunKind(SequenceKind kind) {
  SequenceRecord* r = Record(kind);
  if (!Runnable(r)) return 0;
  return static_cast<int>(DATA_RunSequence(r) & 1);
}

// The host-only sequences are switched by their mirror byte.
int RunMirrored(SequenceKind kind) {
  if (g_seq.mirror[static_cast<int>(kind)] == 0) return 0;
  return RunKind(kind);
}

}  // namespace

CommandEntry DATA_PrologTable[] = {SEQ_ROWS(K(SequenceKind::Prolog), "emu:d.prolog"),
                                   TARGET_ROW(K(SequenceKind::Prolog), "emu:d.prolog"), kEndRow};
CommandEntry DATA_EpilogTable[] = {SEQ_ROWS(K(SequenceKind::Epilog), "emu:d.epilog"),
                                   TARGET_ROW(K(SequenceKind::Epilog), "emu:d.epilog"), kEndRow};
CommandEntry DATA_SoftPrologTable[] = {SEQ_ROWS(K(SequenceKind::SoftProlog), "emu:d.softprolog"), kEndRow};
CommandEntry DATA_SoftEpilogTable[] = {SEQ_ROWS(K(SequenceKind::SoftEpilog), "emu:d.softepilog"), kEndRow};
CommandEntry DATA_FlashPrologTable[] = {SEQ_ROWS(K(SequenceKind::FlashProlog), "emu:flash.prolog"), kEndRow};
CommandEntry DATA_FlashEpilogTable[] = {SEQ_ROWS(K(SequenceKind::FlashEpilog), "emu:flash.epilog"), kEndRow};
CommandEntry DATA_StartupTable[] = {SEQ_ROWS(K(SequenceKind::Startup), "emu:d.startup"), kEndRow};
CommandEntry DATA_TimerTable[] = {
    SEQ_ROWS(K(SequenceKind::Timer), "emu:d.timer"),
    TARGET_ROW(K(SequenceKind::Timer), "emu:d.timer"),
    {kCmdSubCommand, "T", "TIME", "  Time   ", 0, &CmdTime, "emu:d.timer.t"},
    {kCmdSubCommand, "ERRORSTOP", nullptr, "ERRORSTOP", 0, &CmdErrorStop, "emu:d.timer.errorstop"},
    kEndRow};

#undef SEQ_ROWS
#undef TARGET_ROW

SequenceRecord* DATA_Sequence(SequenceKind kind) { return Record(kind); }
int DATA_SetStepKind(std::uintptr_t value) {
  g_seq.pendingOp = static_cast<std::uint32_t>(value);
  return static_cast<int>(value);
}

CommandEntry DATA_StepKeywordTable[] = {
    {kCmdCommand, "SET", nullptr, "   SET   ", kOpSet, &DATA_SetStepKind, nullptr},
    {kCmdCommand, "SETI", nullptr, "  SETI   ", kOpSetI, &DATA_SetStepKind, nullptr},
    {kCmdCommand, "SETS", nullptr, "  SETS   ", kOpSetS, &DATA_SetStepKind, nullptr},
    {kCmdCommand, "GETS", nullptr, "  GETS   ", kOpGetS, &DATA_SetStepKind, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const std::vector<SavedValue>& DATA_SavedValues() { return g_seq.saved; }
void DATA_ClearSavedValues() { g_seq.saved.clear(); }

void DATA_UpdateSavedValues(const AddressValue* address, std::uint32_t length, const std::uint8_t* bytes) {
  if (!address || !bytes) return;
  for (SavedValue& v : g_seq.saved) {
    if (((v.address.access ^ address->access) & 0xC08FFFFFu) != 0) continue;
    const std::uint32_t at = v.address.offset - address->offset;
    if (v.address.offset < address->offset || at >= length || v.width > length - at) continue;
    std::memcpy(v.data.data(), bytes + at, v.width);
  }
}

std::uint64_t DATA_RunSequence(SequenceRecord* record) {
  if (!Runnable(record)) return 0;
  SequenceRecord& r = *record;
  const std::uint32_t n = r.runCount++;
  if (r.conditionWidth != 0) {
    std::uint8_t bytes[4] = {};
    const int status = Read(r.conditionAddress, r.conditionWidth, bytes);
    if (status != 1) return Fail(r, status);
    const std::uint32_t value = Assemble(bytes, r.conditionWidth);
    const bool equal = (value & r.conditionMask) == r.conditionValue;
    if (equal != (r.conditionEqual != 0)) return 0;
  }
  for (const SequenceStep& s : r.steps) {
    if (s.operation == kOpEnd) break;
    std::uint8_t buffer[8];
    std::memcpy(buffer, s.data.data(), sizeof buffer);
    if (s.operation == kOpGetS) {
      const int status = Read(s.address, s.width, buffer);
      if (status != 1) return Fail(r, status);
      if (SavedValue* v = FindSaved(s.address, s.width)) {
        std::memcpy(v->data.data(), buffer, s.width);
      } else if (g_seq.saved.size() < kSavedMax) {
        SavedValue nv;
        nv.address = s.address;
        nv.width = s.width;
        std::memcpy(nv.data.data(), buffer, s.width);
        g_seq.saved.push_back(nv);
      }
      continue;
    }
    if (s.operation == kOpSetS) {
      const SavedValue* v = s.width ? FindSaved(s.address, s.width) : nullptr;
      if (!v) continue;
      std::memcpy(buffer, v->data.data(), s.width);
    } else if (s.operation == kOpSetI) {
      AddIncrement(buffer, s, n);
    }
    if (s.masked) {
      std::uint8_t memory[8] = {};
      const int status = Read(s.address, s.width, memory);
      if (status != 1) return Fail(r, status);
      for (std::uint32_t i = 0; i < s.width; ++i)
        buffer[i] = static_cast<std::uint8_t>((buffer[i] & ~s.mask[i]) | (memory[i] & s.mask[i]));
    }
    const int status = Write(s.address, s.width, buffer);
    if (status != 1) return Fail(r, status);
  }
  if (r.targetCode.access != 0) return RunTargetCode(r);
  return 0;
}

int DATA_RunPrologSequence() {
  const int ran = RunKind(SequenceKind::Prolog);
  DATA_ClearSavedValues();
  return ran;
}
int DATA_RunEpilogSequence() { return RunKind(SequenceKind::Epilog); }
int DATA_RunStartupSequence() { return RunKind(SequenceKind::Startup); }
int DATA_RunSoftPrologSequence() { return RunMirrored(SequenceKind::SoftProlog); }
int DATA_RunSoftEpilogSequence() { return RunMirrored(SequenceKind::SoftEpilog); }
int DATA_RunFlashPrologSequence() { return RunMirrored(SequenceKind::FlashProlog); }
int DATA_RunFlashEpilogSequence() { return RunMirrored(SequenceKind::FlashEpilog); }

void DATA_RunTimerSequence() {
  SequenceRecord* r = Record(SequenceKind::Timer);
  if (!Runnable(r)) return;
  const EmuSystemSettings& s = EMU_System();
  const bool runtimeAccess = !r->steps.empty() && (r->steps[0].address.access & 0x80000000u) != 0;
  if ((s.runState != 0 && !runtimeAccess) || s.systemState <= 5) {
    g_seq.timerDue = 0;
    return;
  }
  const std::uint32_t now = OS_GetTimeMs();
  if (g_seq.timerDue != 0 && static_cast<std::int32_t>(now - g_seq.timerDue) < 0) return;
  const bool armOnly = g_seq.timerDue == 0;
  g_seq.timerDue = now + static_cast<std::uint32_t>(g_seq.timerPeriod / kUnitsPerMs);
  if (g_seq.timerDue == 0) g_seq.timerDue = 1;
  if (!armOnly) DATA_RunSequence(r);
}

void DATA_ReenableSequences() {
  for (SequenceKind k : {SequenceKind::Timer, SequenceKind::Prolog, SequenceKind::Epilog, SequenceKind::Startup,
                         SequenceKind::SoftProlog, SequenceKind::SoftEpilog}) {
    SequenceRecord* r = Record(k);
    if (!r) continue;
    r->runCount = 0;
    if (r->state == 2) {
      r->state = 1;
      Send(k);
    }
  }
}

// ---- Download to the debug hardware --------------------------------------------------------------

void DATA_TranslateSequenceAddress(const AddressValue* address, std::uint8_t* destination) {
  AddressValue a = *address;
  EMU_ResolveDataAccess(&a);
  AddressValue t = a;
  if (MMU_TranslationOn()) {
    MMU_TranslateAddress(&a, &t);
    if (t.access == 0) {
      EMU_ReportError(kNoTranslationStatus);
      EMU_RaiseLastError();
    }
  }
  StoreU32LE(destination, t.access);
  StoreU32LE(destination + 4, t.offset);
}

void DATA_SendSequenceToHardware(SequenceRecord* record, int id) {
  if (record) {
    record->runCount = 0;
    record->errorCode = 0;
  }
  // The host keeps the sequence on a JTAG chain shared with other
  // debuggers, on hardware that cannot run sequences, and when the
  // sequence has target code to run.
  const bool capable = (EMU_HardwareFlags() & kSequenceHardware) != 0 && EMU_SequenceHostOnly() == 0;
  if (EMU_SystemConfig().sharedPort || !capable || (record && record->targetCode.access != 0)) {
    if (record) record->inHardware = 0;
    return;
  }
  // The addresses are translated first: an address that does not translate
  // abandons the command before anything is sent.
  const bool on = record && record->state == 1;
  const std::size_t steps = on ? std::min<std::size_t>(record->steps.size(), kSequenceStepsMax) : 0;
  std::uint8_t condition[8] = {};
  std::vector<std::array<std::uint8_t, 8>> addresses(steps);
  if (on) {
    if (record->conditionWidth != 0) DATA_TranslateSequenceAddress(&record->conditionAddress, condition);
    for (std::size_t i = 0; i < steps; ++i) DATA_TranslateSequenceAddress(&record->steps[i].address, addresses[i].data());
  }
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kSequenceCode);
  m->SetSub(static_cast<std::uint8_t>(id));
  std::uint8_t* b = m->bytes;
  b[16] = static_cast<std::uint8_t>(steps);
  b[17] = record ? static_cast<std::uint8_t>(record->errorStop != 0) : 0;
  b[18] = b[19] = 0;
  // The condition block goes out with every message: zero unless ON.
  std::memset(b + kEmuPayload, 0, kSequenceStepsAt - kEmuPayload);
  StoreU32LE(b + 24, static_cast<std::uint32_t>(g_seq.timerPeriod));
  StoreU32LE(b + 28, static_cast<std::uint32_t>(g_seq.timerPeriod >> 32));
  if (on) {
    b[144] = static_cast<std::uint8_t>(record->conditionWidth);
    b[145] = static_cast<std::uint8_t>(record->conditionEqual);
    std::memcpy(b + 148, condition, sizeof condition);
    StoreU32LE(b + 160, record->conditionMask);
    StoreU32LE(b + 164, 0);
    StoreU32LE(b + 168, record->conditionValue);
    StoreU32LE(b + 172, 0);
    for (std::size_t i = 0; i < steps; ++i) {
      const SequenceStep& s = record->steps[i];
      std::uint8_t* p = b + kSequenceStepsAt + kSequenceStepSize * i;
      std::memset(p, 0, kSequenceStepSize);
      const std::uint32_t width = std::min<std::uint32_t>(s.width, 8);
      p[0] = static_cast<std::uint8_t>(s.operation);
      p[1] = static_cast<std::uint8_t>(width);
      p[2] = static_cast<std::uint8_t>(s.masked);
      std::memcpy(p + 4, addresses[i].data(), 8);
      std::memcpy(p + 16, s.data.data(), width);
      std::memcpy(p + 24, s.mask.data(), width);
      std::memcpy(p + 32, s.increment.data(), width);
    }
  }
  const auto length = static_cast<std::uint32_t>(kSequenceStepsAt + kSequenceStepSize * steps);
  EMU_ExecuteMessage(m, EMU_LengthWord(length, kEmuHeaderSize), kSequenceHeader);
  EMU_CheckMessageResult(m);
  if (record) record->inHardware = 1;
}

void DATA_SendTimerToHardware() {
  g_seq.timerDue = 0;
  SequenceRecord* r = Record(SequenceKind::Timer);
  const bool hostOnly = EMU_SystemConfig().sharedPort || EMU_SequenceHostOnly() != 0;
  if (r && !hostOnly && (EMU_HardwareFlags() & kSimpleTimerHardware) && r->conditionWidth == 0 &&
      r->steps.size() == 1 && r->steps[0].width == 1 && r->targetCode.access == 0) {
    // The simple form: one byte written with an increment at a period in ms.
    const SequenceStep& s = r->steps[0];
    r->runCount = 0;
    r->errorCode = 0;
    r->inHardware = 2;
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(kSequenceCode);
    m->SetSub(r->state == 1 ? 1 : 0);
    m->SetWord(16, s.address.offset);
    m->SetWord(20, s.address.access);
    m->SetWord(32, s.increment[0]);
    m->SetWord(36, static_cast<std::uint32_t>(g_seq.timerPeriod / kUnitsPerMs));
    m->SetWord(40, s.data[0]);
    EMU_ExecuteMessage(m, EMU_LengthWord(kSimpleTimerLength, kEmuHeaderSize), kSequenceHeader);
    EMU_CheckMessageResult(m);
    return;
  }
  if (r) r->errorStop = g_seq.errorStopSetting;
  DATA_SendSequenceToHardware(r, kIdTimer);
}

int DATA_QuerySequenceState(SequenceRecord* record, int id) {
  if (!record) return 0;
  if (record->inHardware == 1) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(kSequenceCode);
    m->SetSub(static_cast<std::uint8_t>(id | 0x80));
    EMU_ExecuteMessage(m, EMU_LengthWord(kEmuParam0, kEmuHeaderSize + 8), static_cast<int>(kEmuParam0));
    // A failed or short reply leaves the last known count.
    if (EMU_CompleteMessage(m) == 1 && m->ReplyLength() >= 4) {
      record->runCount = m->Word(kEmuPayload);
      if (m->ReplyLength() > 4) {
        const std::uint8_t status = m->bytes[kEmuPayload + 4];
        if (status >= 2) {
          record->errorCode = status;
          record->state = 2;
        } else {
          record->errorCode = 0;
        }
      }
    }
  }
  return record->state;
}

int DATA_EpilogRunsInHardware() {
  const SequenceRecord* r = Record(SequenceKind::Epilog);
  return r && r->state == 1 && r->inHardware != 0 ? 1 : 0;
}

// ---- The state windows ----------------------------------------------------------------------------

std::string DATA_FormatSequenceStatus(SequenceKind kind) {
  const SequenceRecord* r = Record(kind);
  if (!r) return {};
  if (r->errorCode != 0 && r->errorStop == 0) return "stopped error";
  return std::to_string(r->runCount) + (r->errorCode != 0 ? ".!" : ".");
}

std::string DATA_FormatSequenceCondition(SequenceKind kind) {
  const SequenceRecord* r = Record(kind);
  return r ? r->conditionText : std::string();
}

std::string DATA_FormatSequenceText(SequenceKind kind) {
  const SequenceRecord* r = Record(kind);
  return r ? r->displayText : std::string();
}

std::string DATA_FormatSequenceTarget(SequenceKind kind) {
  const SequenceRecord* r = Record(kind);
  if (!r || r->targetCode.access == 0) return {};
  char code[96];
  char data[96];
  const AddressValue codeEnd{r->targetCode.offset + r->targetCodeSize - 1, r->targetCode.access};
  const AddressValue dataEnd{r->targetData.offset + r->targetDataSize - 1, r->targetData.access};
  const int n = EMU_FormatAddressRange(code, &r->targetCode, &codeEnd);
  const int m = EMU_FormatAddressRange(data, &r->targetData, &dataEnd);
  return std::string(code, static_cast<std::size_t>(n)) + " " + std::string(data, static_cast<std::size_t>(m));
}

namespace {

// Element kinds and numbers of the state windows.
constexpr int kElStatic = 0, kElRadio = 2, kElFrame = 4, kElField = 5, kElText = 11;
enum SequenceElement : int { kElNone = 0, kElOff, kElOn, kElPeriod, kElStatus, kElCondition, kElSteps, kElTarget };
constexpr std::uint32_t kWindowTag = 0x51455300u;  // "\0SEQ" + the sequence

struct WindowNames {
  const char* prefix;
  const char* name;
};
constexpr WindowNames kWindowNames[kKinds] = {
    {"D.TIMER", "  timer"},           {"D.PROLOG", "  prolog"},         {"D.EPILOG", "  epilog"},
    {"D.SOFTPROLOG", "  softprolog"}, {"D.SOFTEPILOG", "  softepilog"}, {"D.STARTUP", "  startup"},
    {"FLASH.PROLOG", "  flash prolog"}, {"FLASH.EPILOG", "  flash epilog"},
};

int PutText(ElementValueArgs& args, const std::string& text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

int WindowValue(const ElementEntry& e, ElementValueArgs& args) {
  const auto kind = static_cast<SequenceKind>(e.reserved);
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: return 0;
    case ElementCall::Text:
      switch (e.number) {
        case kElPeriod: {
          char text[64];
          const int n = FMT_TimeTrim(text, static_cast<std::int64_t>(g_seq.timerPeriod));
          return PutText(args, std::string(text, static_cast<std::size_t>(n)));
        }
        case kElStatus: return PutText(args, DATA_FormatSequenceStatus(kind));
        case kElCondition: return PutText(args, DATA_FormatSequenceCondition(kind));
        case kElSteps: return PutText(args, DATA_FormatSequenceText(kind));
        case kElTarget: return PutText(args, DATA_FormatSequenceTarget(kind));
        default: return PutText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command:
      // The steps are shown one per line and typed back on one.
      if (e.number == kElSteps && args.command) {
        std::string steps = args.text ? args.text : "";
        std::replace(steps.begin(), steps.end(), '\n', ' ');
        std::replace(steps.begin(), steps.end(), '\r', ' ');
        *args.command = std::string(kWindowNames[static_cast<int>(kind)].prefix) + ".SEQ " + steps;
        return 1;
      }
      return 0;
    default: return 0;
  }
}

ElementEntry& AddElement(std::vector<ElementEntry>& list, SequenceKind kind, int element, int number, const char* label,
                         const std::string& command, int row, int column, int width) {
  ElementEntry e;
  e.enable = 1;
  e.kind = static_cast<std::uint32_t>(element);
  e.number = number;
  e.row = static_cast<std::int16_t>(row);
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);  // exclusive end
  e.reserved = static_cast<std::uint32_t>(kind);
  if (element == kElRadio) {
    g_seq.labels.push_back(CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, nullptr, nullptr});
    e.entry = &g_seq.labels.back();
  } else {
    e.text = label;
  }
  if (element == kElField || element == kElText) e.value = &WindowValue;
  if (!command.empty()) {
    g_seq.commands.push_back(command);
    e.command = g_seq.commands.back().c_str();
  }
  list.push_back(e);
  return list.back();
}

// The elements of a sequence's window, top to bottom.
const std::vector<ElementEntry>& WindowElements(SequenceKind kind) {
  std::vector<ElementEntry>& list = g_seq.elements[static_cast<int>(kind)];
  if (!list.empty()) return list;
  const std::string prefix = kWindowNames[static_cast<int>(kind)].prefix;
  const bool timer = kind == SequenceKind::Timer;
  const bool target = timer || kind == SequenceKind::Prolog || kind == SequenceKind::Epilog;
  std::uint8_t* mirror = &g_seq.mirror[static_cast<int>(kind)];
  AddElement(list, kind, kElRadio, kElOff, "OFF", prefix + ".OFF", 0, 0, 8).state = mirror;
  ElementEntry& on = AddElement(list, kind, kElRadio, kElOn, "ON", prefix + ".ON", 0, 9, 8);
  on.state = mirror;
  on.valueWord = 1;
  int row = 1;
  if (timer) {
    AddElement(list, kind, kElFrame, kElNone, "Time", {}, row, 0, 24).endRow = static_cast<std::int16_t>(row + 2);
    AddElement(list, kind, kElField, kElPeriod, nullptr, "D.TIMER.T ", row + 1, 1, 22).valueWord = 64;
    row += 3;
  }
  AddElement(list, kind, kElStatic, kElNone, kWindowNames[static_cast<int>(kind)].name, {}, row, 0, 14);
  AddElement(list, kind, kElText, kElStatus, nullptr, {}, row, 14, 20).valueWord = 20;
  AddElement(list, kind, kElStatic, kElNone, "  count", {}, row, 35, 8);
  const int conditionRow = row + 1;
  AddElement(list, kind, kElField, kElCondition, nullptr, prefix + ".COND ", conditionRow, 0, 48).valueWord = 255;
  row += 2;
  AddElement(list, kind, kElFrame, kElNone, "SEQuence", {}, row, 0, 60).endRow = static_cast<std::int16_t>(row + 8);
  ElementEntry& steps = AddElement(list, kind, kElField, kElSteps, nullptr, {}, row + 1, 1, 58);
  steps.valueWord = static_cast<std::uint32_t>(kTextMax + 1);
  steps.endRow = static_cast<std::int16_t>(row + 6);
  row += 9;
  if (target) {
    AddElement(list, kind, kElFrame, kElNone, "TARGET", {}, row, 0, 60).endRow = static_cast<std::int16_t>(row + 2);
    AddElement(list, kind, kElField, kElTarget, nullptr, prefix + ".TARGET ", row + 1, 1, 58).valueWord = 255;
    row += 3;
  }
  AddElement(list, kind, kElStatic, kElNone, "   CONDition", {}, conditionRow, 49, 12);
  list.push_back(ElementEntry{});
  return list;
}

// The downloaded sequences ask the hardware for their count and error
// before every redraw.
int DrawSequenceWindow(WindowRecord& w) {
  const auto kind = static_cast<SequenceKind>(w.ownerTag & 0xFF);
  const int id = kind == SequenceKind::Timer    ? kIdTimer
                 : kind == SequenceKind::Prolog ? kIdProlog
                 : kind == SequenceKind::Epilog ? kIdEpilog
                 : kind == SequenceKind::Startup ? kIdStartup
                                                 : 0;
  if (id != 0) {
    g_seq.mirror[static_cast<int>(kind)] = static_cast<std::uint8_t>(DATA_QuerySequenceState(Record(kind), id));
  }
  return WIN_RefreshContent(w);
}

}  // namespace

const ElementEntry* DATA_SequenceWindowElements(SequenceKind kind) { return WindowElements(kind).data(); }

WindowRecord* DATA_OpenSequenceWindow(SequenceKind kind) {
  const std::vector<ElementEntry>& list = WindowElements(kind);
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return nullptr;
  w->ownerTag = kWindowTag | static_cast<std::uint32_t>(kind);
  w->draw = &DrawSequenceWindow;
  w->geometry.elements = list.data();
  w->geometry.elementMask = 1;
  WIN_LayoutHeight(*w);
  WIN_Open();
  return w;
}

void DATA_TrackWrittenSequenceData(const AddressValue* address, std::uint32_t count, const std::uint8_t* data) {
  DATA_UpdateSavedValues(address, count, data);
}
int DATA_RunSoftPrologue() { return DATA_RunSoftPrologSequence(); }
int DATA_RunSoftEpilogue() { return DATA_RunSoftEpilogSequence(); }
std::uint8_t DATA_SequenceMirror(SequenceKind kind) { return g_seq.mirror[static_cast<int>(kind)]; }
