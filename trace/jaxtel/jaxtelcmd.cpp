// The "JX"/"JAXTEL" command group: the recording size and mode, the trigger
// settings (delays, width, count, trigger channel, TSYNC pattern, trigger
// bus), the state commands, the generic trace commands run on the probe's
// objects, the STOre writer and the registration of the back-end.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/fmt.h"
#include "core/message.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "core/zevfuncint.h"
#include "emu/emucmd.h"
#include "emu/emuvalue.h"
#include "tools/store.h"
#include "trace/core/traceexport.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/display/names.h"
#include "trace/items/channels.h"
#include "trace/items/signallist.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/methods/anasettings.h"
#include "trace/pod/pod.h"
#include "trace/methods/methodcmd.h"
#include "trace/methods/triggerdelay.h"
#include "trace/tracecore.h"
#include "window/scr.h"

namespace {

constexpr int kTraceFileKind = 6;  // ".ad"

JaxtelSetup& S() { return ANAPROBE_Setup(); }

void Apply() { ANAPROBE_ApplySetup(); }
// For settings that decide when the probe triggers. The activity marks gathered under the old
// settings are wiped before the new ones are sent; plain Apply leaves the history alone.
void ApplyTrigger() {
  ANAPROBE_ClearActivity();
  ANAPROBE_ApplySetup();
}

// ---- Channel lists ----------------------------------------------------------------------------

std::vector<std::int32_t> ReadChannels(int kind, bool (*stop)()) {
  // Takes signal lists one after another until the arguments end, the stop test fires or the
  // parser finds nothing. An empty result means that no channel came next, and the callers read
  // that differently: TsyncSelect reports a syntax error, CmdCselect switches the trigger channel
  // off.
  std::vector<std::int32_t> channels;
  std::array<std::int32_t, 2 * kJxChannels> buffer{};
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd() || (stop && stop())) break;
    const int n = ANA_ParseSignalList(kind, buffer);
    if (n <= 0) break;
    // The lists give channel numbers; the set-up keeps channel codes.
    for (int k = 0; k < n; ++k) channels.push_back(kJxChannelBase + (buffer[static_cast<std::size_t>(k)] & 0xFFFF));
  }
  return channels;
}

// TakeKeyword leaves the value of the matched row here, because a row's handler can return no more
// than its success code. TsyncSelect sets it to -1 before each keyword call.
int g_keyword = -1;
int TakeKeyword(std::uintptr_t value) {
  g_keyword = static_cast<int>(value);
  return 1;
}

// The row values 0 to 3 are the codes kept in JaxtelSync::level. kLevelWordsOf is indexed by the
// same codes and ANAPROBE_Derive translates them for the probe, so a new order here has to be
// carried through both.
CommandEntry g_levelTable[] = {
    {kCmdKeyword, "L", "LOW", "   Low   ", 0, &TakeKeyword, "emu:jx.tsync.sel"},
    {kCmdKeyword, "H", "HIGH", "  High   ", 1, &TakeKeyword, "emu:jx.tsync.sel"},
    {kCmdKeyword, "F", "FALLING", " Falling ", 2, &TakeKeyword, "emu:jx.tsync.sel"},
    {kCmdKeyword, "R", "RISING", " Rising  ", 3, &TakeKeyword, "emu:jx.tsync.sel"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// A level word or a value comes next: the channel list of a group ends.
bool AtLevel() {
  // This only looks ahead: the parse cursor stays where it is, so the level word or value is still
  // there for TsyncSelect to parse.
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  if (std::isdigit(static_cast<unsigned char>(*text))) return true;
  for (const CommandEntry* row = g_levelTable; row->flags; ++row)
    for (const char* name : {row->shortName, row->longName}) {
      const std::size_t n = std::strlen(name);
      bool same = true;
      // The loop ends at the first difference, which also keeps it from running past the
      // terminating zero when the text is shorter than the name.
      for (std::size_t k = 0; k < n && same; ++k) same = std::toupper(static_cast<unsigned char>(text[k])) == name[k];
      // The name has to end here as a word. Without this test a channel called F5 would match the
      // short name F and cut the channel list off too early.
      if (same && (text[n] == '\0' || text[n] == ' ' || text[n] == ',' || text[n] == '\n')) return true;
    }
  return false;
}

// TSYNC.SELect and TSYNC.SIMPLE.
int TsyncSelect(std::uintptr_t simple) {
  // The pattern is collected apart from the set-up and moved in after CBF_EndOfArgs, so an
  // argument error raised on the way leaves the old pattern in force.
  std::vector<JaxtelSync> entries;
  std::size_t given = 0;
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd()) break;
    const std::vector<std::int32_t> channels = ReadChannels(65, &AtLevel);
    if (channels.empty()) CBF_ErrSyntax();
    // Counts the channels as typed, repeats included. The limit also keeps the index k below
    // kJxChannels, which bounds the shifts of value and mask further down.
    given += channels.size();
    if (given > kJxChannels) CBF_ErrValueTooLarge();
    int level = -1;
    std::uint64_t value = 0;
    std::uint64_t mask = 0;
    g_keyword = -1;
    CBF_SkipBlanks();
    if (CBF_AtEnd()) {
      // Channels without a level at the end: they take no part.
      for (const std::int32_t channel : channels)
        std::erase_if(entries, [channel](const JaxtelSync& e) { return e.channel == channel; });
      break;
    }
    if (CBF_KeywordCall(g_levelTable)) {
      level = g_keyword;
    } else {
      if (CBF_TypedArg(kParBitmask | kParIntKinds, " <value> ") == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
      value = CBF_ArgResult().value;
      mask = CBF_ArgResult().mask;
    }
    // Bit k of the value belongs to the k-th channel as typed, not to the channel's own number.
    // For three channels and the value 5 (binary 101) the first gets HIGH, the second LOW and the
    // third HIGH. A level word applies to the whole group instead.
    for (std::size_t k = 0; k < channels.size(); ++k) {
      const std::int32_t channel = channels[k];
      // Dropping the older entry first makes the last mention of a channel win and keeps one entry
      // per channel. It has to come before the mask test, so that a don't-care bit also takes an
      // earlier level of the channel out of the pattern.
      std::erase_if(entries, [channel](const JaxtelSync& e) { return e.channel == channel; });
      int l = level;
      if (l < 0) {
        if ((mask >> k) & 1u) continue;
        l = ((value >> k) & 1u) ? 1 : 0;
      }
      entries.push_back({channel, l});
    }
  }
  CBF_EndOfArgs();
  JaxtelSetup& s = S();
  s.tsync = std::move(entries);
  // SIMPLE also clears the bus input, both delays, the width and the count, while the channel
  // chosen with CSELect stays. SELect leaves those settings alone and switches TSYNC on when the
  // pattern has entries; an empty pattern leaves the flag as it was.
  if (simple) {
    s.tselectTsync = 1;
    s.tselectBusA = 0;
    s.preDelay = JaxtelDelay{};
    s.delay = JaxtelDelay{};
    s.width = 0;
    s.count = 0;
  } else if (!s.tsync.empty()) {
    s.tselectTsync = 1;
  }
  ApplyTrigger();
  return 1;
}

CommandEntry g_tsyncTable[] = {
    {kCmdSubCommand, "SEL", "SELECT", " SELect  ", 0, &TsyncSelect, "emu:jx.tsync.sel"},
    {kCmdSubCommand, "SIMPLE", nullptr, " SIMPLE  ", 1, &TsyncSelect, "emu:jx.tsync.simple"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdTsync(std::uintptr_t) { return CBF_SubCommand(CBF_TableValue(g_tsyncTable)); }

// The first channel of the list becomes the trigger channel and further ones are dropped. Without
// an argument -1 is stored, meaning no trigger channel; the STOre writer relies on this when it
// writes CSELECT without a name.
int CmdCselect(std::uintptr_t) {
  const std::vector<std::int32_t> channels = ReadChannels(66, nullptr);
  CBF_EndOfArgs();
  S().triggerChannel = channels.empty() ? -1 : channels.front();
  Apply();
  return 1;
}

// ---- Settings ------------------------------------------------------------------------------------

int CmdSize(std::uintptr_t) {
  if (CBF_LastValue("<records>") == static_cast<int>(kParEmpty)) return 1;
  // The low 32 bits are read as a signed number, so 0xFFFFFFFF turns into -1 and, like 0, selects
  // the whole memory below. With maxRecords at 1000 the argument 300 gives 300, 5000 gives 1000
  // with a warning, and 0 gives 1000 without one.
  const auto value = static_cast<std::int64_t>(static_cast<std::int32_t>(CBF_ArgResult().value));
  JaxtelSetup& s = S();
  if (value > s.maxRecords) {
    WIN_Warning("#CBF_VALTRUNC");
    s.size = s.maxRecords;
  } else {
    s.size = value >= 1 ? static_cast<std::int32_t>(value) : s.maxRecords;
  }
  Apply();
  // A recording made with the old size is given up: the Init stops a running probe, clears the
  // source and leaves the state at Off.
  ANAPROBE_Init();
  return 1;
}

int ModeValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().mode = static_cast<std::uint8_t>(value);
  Apply();
  // As with SIZE, a running recording ends here, because the mode also decides how
  // ANAPROBE_RecordRange numbers the records.
  ANAPROBE_Init();
  return 1;
}
CommandEntry g_modeTable[] = {
    {kCmdKeyword, "F", "FIFO", "  Fifo   ", 0, &ModeValue, "emu:jx.m.f"},
    {kCmdKeyword, "S", "STACK", "  Stack  ", 1, &ModeValue, "emu:jx.m.s"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
// Lets one table serve both spellings: after a dot, as in JX.Mode.Stack, the word is parsed as a
// sub-command, otherwise, as in JX.Mode Stack, as a keyword argument.
int KeywordOf(CommandEntry* table) {
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}
int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

// TSELECT and TOUT rows: ON or OFF (TOUT also "+" and "-").
template <std::uint8_t JaxtelSetup::*Flag>
int SelectFlag(std::uintptr_t) {
  // The current flag is the starting value, so it survives should CBF_LastOnOff leave its argument
  // unwritten. The result is brought to 0 or 1 because ANAPROBE_ConfigBlock copies the byte
  // unchanged into the block for the probe.
  std::uint8_t v = S().*Flag;
  CBF_LastOnOff(&v);
  S().*Flag = v ? 1 : 0;
  ApplyTrigger();
  return 1;
}

int OutBusA(std::uintptr_t) {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  if (*text == '+' || *text == '-') {
    // The sign is stepped over by hand, so that CBF_EndOfArgs does not find it as left-over text.
    CBF_SetParseCursor(CBF_ParseCursor() + 1);
    CBF_EndOfArgs();
    S().toutBusA = 1;
  } else {
    std::uint8_t v = S().toutBusA;
    CBF_LastOnOff(&v);
    S().toutBusA = v ? 1 : 0;
  }
  // Driving the trigger bus does not change what the probe triggers on, so the activity history is
  // kept, unlike in SelectFlag.
  Apply();
  return 1;
}

CommandEntry g_tselectTable[] = {
    {kCmdKeyword, "TSYNC", nullptr, "  TSYNC  ", 1, &SelectFlag<&JaxtelSetup::tselectTsync>, "emu:jx.ts"},
    {kCmdKeyword, "BA", "BUSA", "  BusA   ", 1, &SelectFlag<&JaxtelSetup::tselectBusA>, "emu:jx.ts"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_toutTable[] = {
    {kCmdKeyword, "BA", "BUSA", "  BusA   ", 1, &OutBusA, "emu:jx.to"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdTselect(std::uintptr_t) { return KeywordOf(g_tselectTable); }
int CmdTout(std::uintptr_t) {
  // A plain ON or OFF sets the trigger-bus output.
  CBF_SkipBlanks();
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  // One letter is enough to tell ON and OFF from the table's rows, as neither BA nor BUSA begins
  // with O. A new row whose name does would need a finer test here.
  if (std::toupper(static_cast<unsigned char>(text[0])) == 'O') return OutBusA(0);
  return KeywordOf(g_toutTable);
}

// TWidth, TCount and TPreDelay clear the activity history; TDelay does not.
// The percentage is the first word up to its "%"; TWidth takes times up to
// two in the upper word.
constexpr TriggerDelayFields<JaxtelSetup> kDelays = {
    .of = &S,
    .width = &JaxtelSetup::width,
    .count = &JaxtelSetup::count,
    .preDelay = &JaxtelSetup::preDelay,
    .delay = &JaxtelSetup::delay,
    .triggerChanged = &ApplyTrigger,
    .delayChanged = &Apply,
    .rules = {.percent = DelayPercentForm::Word,
              .maxPercent = 100,
              .width = WidthLimit::HighWord2,
              .countPrompt = " <count> "},
};

// ---- States ----------------------------------------------------------------------------------------

template <void (*Operation)()>
int Command(std::uintptr_t) {
  // The rest of the line is checked before Operation runs, so stray text after TRIGGER or Break is
  // dealt with before the probe is touched.
  CBF_EndOfArgs();
  Operation();
  return 1;
}
void DoOff() {
  // With selfArm left at 1 the next ANAPROBE_SelfArmPoll would arm the probe again straight after
  // this stop.
  S().selfArm = 0;
  ANAPROBE_Off();
}
void DoArm() { ANAPROBE_Arm(0); }
void DoInit() {
  ANAPROBE_Off();
  // Keeps the periodic poll from starting a new recording right after the old one has been
  // cleared.
  S().selfArm = 0;
  ANAPROBE_Init();
}
// ANAPROBE_Reset leaves a present probe disabled; the Init after it takes it on to Off. The
// method's HookReset runs the reset alone and so ends in the disabled state.
void DoReset() {
  ANAPROBE_Reset(0);
  ANAPROBE_Init();
}
int CmdSelfTest(std::uintptr_t level) {
  CBF_EndOfArgs();
  ANAPROBE_Reset(static_cast<int>(level));
  ANAPROBE_Init();
  return 1;
}

// The state commands, arming options and RESet the trace methods share;
// TRIGGER and Break stand between Arm and Init.
constexpr MethodActions kActions = {
    .disable = &ANAPROBE_Disable,
    .off = &DoOff,
    .arm = &DoArm,
    .init = &DoInit,
    .snapshot = &ANAPROBE_SnapShot,
    .reset = &DoReset,
    .optionChanged = &Apply,
};
constexpr MethodRowNames kNames = {.help = "emu:jx."};
// The slice bounds 0, 3 and 7 in g_rows count the rows of this table, so a change in its length or
// order has to be followed there.
const auto g_stateRows = TRACE_MethodStateRows<&S, kActions>(kNames);

// ---- Generic rows ------------------------------------------------------------------------------------

constexpr const char* kGenericRows[] = {"LIST", "TIMING", "VIEW", "CHART", "PROFILECHART", "DRAW", "PROTOCOL",
                                        "REF", "BOOKMARK", "FIND", "FINDALL", "FINDCHANGE", "COMPARE", "GOTO",
                                        "XTRACK", "COVERAGE"};
// The values index kGenericRows, so both lists must keep the same order. The FIND row, for
// example, carries kFind, which is 9, and Generic then runs kGenericRows[9], again "FIND".
enum GenericRow : std::uintptr_t { kList, kTiming, kView, kChart, kProfileChart, kDraw, kProtocol, kRef, kBookmark,
                                   kFind, kFindAll, kFindChange, kCompare, kGoto, kXtrack, kCoverage };

int Generic(std::uintptr_t index) { return TRACE_RunGenericRow(kGenericRows[index]); }
int CmdGet(std::uintptr_t) { return TRACE_RunGenericRow("VIEW", 11); }

// Set by the Config option of LOAD and FILE while the options are parsed. CmdLoad clears it first,
// otherwise one load with Config would make the later ones run the file's settings too.
bool g_runSetup = false;
int TakeConfig(std::uintptr_t) {
  g_runSetup = true;
  return 1;
}
CommandEntry g_loadOptions[] = {
    {kCmdOption, "C", "CONFIG", " Config  ", 0, &TakeConfig, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Reached through "Trace" (value 0) STATE opens the trace core's window.
bool g_viaTrace = false;
// Reads the entry path that GroupHandler noted just before it dispatched to this row.
int CmdState(std::uintptr_t value) { return ANAPROBE_StateWindow(g_viaTrace, value); }

int CmdLoad(std::uintptr_t file) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  g_runSetup = false;
  CBF_Options(g_loadOptions);
  CBF_EndOfArgs();
  // LOAD comes with the value 0 and fills the object that replaces the probe's recording on
  // display; FILE comes with 1 and fills the separate file object, which leaves the probe's state
  // as it is.
  return ANAPROBE_LoadFile(file ? &ANAPROBE_FileObject() : &ANAPROBE_LoadObject(), path, g_runSetup) == 1 ? 1 : 0;
}

auto g_rows = TRACE_JoinRows(std::to_array<CommandEntry>({
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "STATE", "  state  ", 0, &CmdState, "emu:jx."},
    {kCmdSubCommand, "L", "LIST", "  List   ", kList, &Generic, "emu:jx.l"},
    {kCmdSubCommand, "T", "TIMING", " Timing  ", kTiming, &Generic, "emu:jx.t"},
    {kCmdSubCommand, "V", "VIEW", "  View   ", kView, &Generic, "emu:jx.v"},
    {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, &TRACE_StatisticCommands, "emu:jx.stat"},
    {kCmdSubCommand, "C", "CHART", "  Chart  ", kChart, &Generic, "emu:jx.c"},
    {kCmdSubCommand, "PROC", "PROFILECHART", "PROfileChart", kProfileChart, &Generic, "emu:jx.proc"},
    {kCmdSubCommand, "DRAW", nullptr, "  DRAW   ", kDraw, &Generic, "emu:jx.draw"},
    {kCmdSubCommand, "COV", "COVERAGE", "COVerage ", kCoverage, &Generic, "emu:jx.cov"},
    {kCmdSubCommand, "PROTO", "PROTOCOL", "PROTOcol", kProtocol, &Generic, "emu:jx.proto"},
    {kCmdSubCommand, "G", "GET", "   Get   ", 11, &CmdGet, "emu:jx.g"},
    {kCmdSubCommand, "METHOD", nullptr, " METHOD  ", 0, &TRACE_MethodCommand, "emu:t.method"},
    {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:jx.m"},
    {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:jx.size"},
    {kCmdSubCommand, "TSYNC", nullptr, "  TSYNC  ", 0, &CmdTsync, "emu:jx.tsync"},
    {kCmdSubCommand, "TS", "TSELECT", " TSelect ", 0, &CmdTselect, "emu:jx.ts"},
                                }),
                                TRACE_TriggerDelayRows<kDelays>(kCmdSubCommand, "emu:jx."),
                                std::to_array<CommandEntry>({
    {kCmdSubCommand, "TO", "TOUT", "  TOut   ", 0, &CmdTout, "emu:jx.to"},
    {kCmdSubCommand, "CSEL", "CSELECT", " CSELect ", 0, &CmdCselect, "emu:jx.csel"},
    {kCmdSubCommand, "XT", "XTRACK", " XTrack  ", kXtrack, &Generic, "emu:jx.xt"},
                                }),
                                TRACE_SliceRows<0, 3>(g_stateRows),
                                std::to_array<CommandEntry>({
    {kCmdSubCommand, "TRIGGER", nullptr, " TRIGGER ", 0, &Command<&ANAPROBE_Trigger>, "emu:jx.trigger"},
    {kCmdSubCommand, "B", "BREAK", "  Break  ", 0, &Command<&ANAPROBE_Break>, "emu:jx.b"},
                                }),
                                TRACE_SliceRows<3, 7>(g_stateRows),
                                std::to_array<CommandEntry>({
    {kCmdSubCommand, "REF", nullptr, "   REF   ", kRef, &Generic, "emu:jx.ref"},
    {kCmdSubCommand, "BM", "BOOKMARK", "BookMark ", kBookmark, &Generic, "emu:jx.bm"},
    {kCmdSubCommand, "F", "FIND", "  Find   ", kFind, &Generic, "emu:jx.f"},
    {kCmdSubCommand, "FA", "FINDALL", " FindAll ", kFindAll, &Generic, "emu:jx.fa"},
    {kCmdSubCommand, "FC", "FINDCHANGE", "FindChange", kFindChange, &Generic, "emu:jx.fc"},
    {kCmdSubCommand, "CP", "COMPARE", " ComPare ", kCompare, &Generic, "emu:jx.cp"},
    {kCmdSubCommand, "GOTO", nullptr, "  GOTO   ", kGoto, &Generic, "emu:jx.goto"},
    {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &CmdLoad, "emu:jx.load"},
    {kCmdSubCommand, "FILE", nullptr, "  FILE   ", 1, &CmdLoad, "emu:jx.file"},
    {kCmdSubCommand, "SAVE", nullptr, "  SAVE   ", 0, &ANA_CmdSave, "emu:jx.save"},
    {kCmdSubCommand, "EXPORT", nullptr, " EXPORT  ", 1, &ANA_CmdExport, "emu:jx.export"},
    {kCmdSubCommand, "SELFTEST", nullptr, "SELFTEST ", 2, &CmdSelfTest, "emu:jx.selftest"},
                                }),
                                TRACE_MethodResetRow<kActions>(kNames));

// Points the trace slots at the probe's objects.
TraceObject* g_current = nullptr;
// The trace slots are given the addresses of these pointers, not the objects. The pointers
// therefore live at file scope, and SelectObjects can turn the slots to another object by
// refilling them.
TraceObject* g_bus = nullptr;
TraceObject* g_file = nullptr;
void SelectObjects() {
  // The loaded flag is read afresh on each call, so a command given after LOAD works on the loaded
  // file and one given after Init on the probe's own recording.
  g_current = (S().state & kJxLoaded) ? &ANAPROBE_LoadObject() : static_cast<TraceObject*>(&ANAPROBE_Source());
  g_bus = g_current;
  g_file = &ANAPROBE_FileObject();
  TRACE_BusSlot = &g_bus;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = nullptr;
  TRACE_CtsSlot = &g_file;
  TRACE_CurrentSlot = &g_current;
}

// Entered directly the value is the table (METHOD is then disabled); from
// the Trace group it is 0.
int GroupHandler(std::uintptr_t value) {
  // The slots must be set before the sub-command runs, since the generic rows work on whatever
  // object the slots lead to.
  SelectObjects();
  g_viaTrace = value == 0;
  CBF_DisableKeyword(g_rows.data(), "METHOD", value != 0 ? 1 : 0);
  return CBF_SubCommand(CBF_TableValue(g_rows.data()));
}

CommandEntry g_rootRows[] = {
    {kCmdGroup | kCmdLocked, "JX", "JAXTEL", " Jaxtel  ", CBF_TableValue(g_rows.data()), &GroupHandler, "emu:jx"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- STOre ---------------------------------------------------------------------------------------------

std::string TimeText(std::int64_t time) {
  char buffer[40] = {};
  FMT_Time(buffer, time);
  return buffer;
}

// Takes a channel code as the set-up stores it and gives an empty text when the channel has no
// name. ANAPROBE_StoreSetup leaves out TSYNC entries with an empty name.
std::string ChannelName(std::int32_t channel) {
  char name[64] = {};
  // The name tables number the probe's channels by their bit.
  if (!NAME_FindByBitAlt(channel - kJxChannelBase, name)) return {};
  return name;
}


// The flag rows that STOre writes back, with their labels and values.
CommandEntry g_storeSelect[] = {
    {kCmdKeyword, "TSYNC", nullptr, "  TSYNC  ", 1, nullptr, nullptr},
    {kCmdKeyword, "BA", "BUSA", "  BusA   ", 1, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_storeOut[] = {
    {kCmdKeyword, "BA", "BUSA", "  BusA   ", 1, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int StoreRow(std::uintptr_t) {
  ANAPROBE_StoreSetup();
  return 1;
}

// The method's hooks.
void HookReset() { ANAPROBE_Reset(0); }
int HookState() { return ANAPROBE_Setup().state; }
void HookInit() { ANAPROBE_Init(); }
void HookArm() { ANAPROBE_Arm(0); }
int HookLiveSample(const TraceObject* object, TraceRecord* slots) {
  // Returning 0 for a missing object or one of another trace kind keeps the probe from answering
  // for a recording that is not its own.
  if (!object || object->kind != TraceKind::Jaxtel) return 0;
  return ANAPROBE_ReadLiveSample(slots);
}

}  // namespace

// ---- Script functions ----------------------------------------------------------------------------

namespace {
// Brings the record range up to date before a function reports from it: ANAPROBE_GetState reads
// the count of a running recording and renumbers the records of a finished one.
void Poll() {
  TraceSource& s = ANAPROBE_Source();
  ANAPROBE_GetState(&s, nullptr);
}
void Result(void* result, std::int64_t value) { ZevResult64(result, static_cast<std::uint64_t>(value)); }
}  // namespace

void ANAPROBE_FnPresent(void* result, const void* const*) { ZevResultBool(result, S().present); }
void ANAPROBE_FnTrackRecord(void* result, const void* const*) { Result(result, ANAPROBE_TrackRecord()); }
void ANAPROBE_FnRecords(void* result, const void* const*) {
  Poll();
  // An empty recording is kept as first 0 and last -1, which gives -1 - 0 + 1 = 0. The range -100
  // to -1 gives 100. The subtraction is done in 64 bits.
  Result(result, std::int64_t{ANAPROBE_LastRecord()} - ANAPROBE_FirstRecord() + 1);
}
void ANAPROBE_FnMaxSize(void* result, const void* const*) { Result(result, S().maxRecords); }
void ANAPROBE_FnRef(void* result, const void* const*) {
  Poll();
  Result(result, ANAPROBE_RefRecord());
}
void ANAPROBE_FnState(void* result, const void* const*) {
  Poll();
  Result(result, S().state);
}
void ANAPROBE_FnAnalog(void* result, const void* const*) { ZevResultBool(result, S().analogId == kJxAnalogId); }

void ANAPROBE_FnGet(void* result, const void* const* arguments) {
  std::string name(ZevArgText(arguments, 0));
  // The lambda takes an unsigned char because std::toupper is undefined for negative values, which
  // a plain char may hold.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  // Without the probe the lookup is skipped and the call ends in the same error as an unknown
  // name. The item is dereferenced further down, so the code counts on PAR_FunctionError not
  // returning.
  const ListItem* item = S().present ? NAME_Lookup(name.c_str()) : nullptr;
  if (!item) PAR_FunctionError("##ANA_NOSCHAN");
  TraceRecord slots[2];
  if (!ANAPROBE_ReadLiveSample(slots)) PAR_FunctionError("#ANA_NOTREAD");
  TraceSource& source = ANAPROBE_Source();
  // An item with a byte count of 0 is read as a single bit, the others as a value of several
  // bytes.
  const std::int64_t value = item->byteCount == 0 ? NAME_GetChannelBit(slots[0], *item, &source)
                                                  : NAME_GetChannelValue(slots[0], *item, &source);
  ZevResult64(result, static_cast<std::uint64_t>(value));
}

// ---- The timing display's functions ------------------------------------------------------------

namespace {
// Indexed by the level code. The leading blank lets a word be appended straight to a channel name,
// here and in the STOre line.
constexpr const char* kLevelWordsOf[] = {" LOW", " HIGH", " FALLING", " RISING"};
}  // namespace

// The channel is a bit number here, not a code with kJxChannelBase. Level 1 gives
// "JX.TSYNC.SIMPLE", the name and " HIGH". A level outside 0 to 3 adds no word, and TsyncSelect
// takes a channel without a level out of the pattern.
std::string ANAPROBE_TimingTsyncCommand(std::int32_t channel, int level) {
  char name[64] = {};
  NAME_FindByBit(channel, name);
  std::string line = std::string("JX.TSYNC.SIMPLE ") + name;
  if (level >= 0 && level <= 3) line += kLevelWordsOf[level];
  return line;
}

int ANAPROBE_TimingTsync(std::int32_t channel, int level) {
  // Going through the command text gives a click in the timing display the same parsing, checks
  // and trigger update as a typed command.
  return CBF_Execute(ANAPROBE_TimingTsyncCommand(channel, level).c_str());
}

int ANAPROBE_TimingCsel(std::int32_t channel) {
  char name[64] = {};
  NAME_FindByBit(channel, name);
  return CBF_Execute((std::string("JX.CSEL ") + name).c_str());
}

// Gives the level code 0 to 3 of a channel in the TSYNC pattern, or 5 when the item is no single
// digital channel of this probe or is not in the pattern.
int ANAPROBE_TsyncLevelOf(const ListItem& item) {
  if (item.byteCount != 0 || item.byteIndex == kItemAnalog || !(item.flags & kItemJaxtel)) return 5;
  for (const JaxtelSync& e : S().tsync)
    if (e.channel == kJxChannelBase + static_cast<std::int32_t>(item.channel)) return e.level & 3;
  return 5;
}

int ANAPROBE_IsTriggerChannel(std::int32_t channel) {
  // The argument is a bit number while the set-up holds a code, hence the added base. The sign
  // test keeps the stored -1 from matching.
  return S().triggerChannel >= 0 && S().triggerChannel == kJxChannelBase + channel ? 1 : 0;
}

void ANAPROBE_StoreSetup() {
  const JaxtelSetup& s = S();
  if (!s.present) return;
  // The reset comes first, so that the lines after it start from the defaults. It also means that
  // running the written lines drops whatever was set before.
  COM_StoreLine("JAXTEL.RESET");
  COM_StoreLine(s.mode != 0 ? "JAXTEL.MODE STACK" : "JAXTEL.MODE FIFO");
  COM_StoreOnOff("JAXTEL.AUTOARM", s.autoArm);
  COM_StoreOnOff("JAXTEL.AUTOINIT", s.autoInit);
  COM_StoreOnOff("JAXTEL.SELFARM", s.selfArm);
  COM_StoreDec("JAXTEL.SIZE", s.size);
  COM_StoreNewline();
  COM_StoreLine(("JAXTEL.CSELECT " + (s.triggerChannel < 0 ? std::string() : ChannelName(s.triggerChannel))).c_str());
  COM_StoreLine(("JAXTEL.TPREDELAY " + TRACE_TriggerDelayText(s.preDelay, DelayTimeForm::Full)).c_str());
  COM_StoreLine(("JAXTEL.TWIDTH " + TimeText(s.width)).c_str());
  COM_StoreDec("JAXTEL.TCOUNT", s.count);
  COM_StoreLine(("JAXTEL.TDELAY " + TRACE_TriggerDelayText(s.delay, DelayTimeForm::Full)).c_str());
  std::string sync = "JAXTEL.TSYNC.SELECT";
  for (const JaxtelSync& e : s.tsync)
    if (const std::string name = ChannelName(e.channel); !name.empty()) sync += " " + name + kLevelWordsOf[e.level & 3];
  COM_StoreLine(sync.c_str());
  // The rows are given the addresses of the live flags just before the table is written. Their
  // names must match those of g_tselectTable and g_toutTable for the output to be read back.
  g_storeSelect[0].value = reinterpret_cast<std::uintptr_t>(&s.tselectTsync);
  g_storeSelect[1].value = reinterpret_cast<std::uintptr_t>(&s.tselectBusA);
  g_storeOut[0].value = reinterpret_cast<std::uintptr_t>(&s.toutBusA);
  // Must follow the TSYNC line: when read back, a pattern with entries switches the TSYNC trigger
  // on, and this line then restores the flag that was really set.
  COM_StoreTable("JAXTEL.TSELECT ", g_storeSelect);
  COM_StoreTable("JAXTEL.TOUT ", g_storeOut);
  COM_StoreNewline();
}

void ANAPROBE_SetCommandsPresent(bool present) {
  // The command group and the STOre row follow the presence together, so an absent probe can
  // neither be addressed nor stored.
  EMU_LockRootRow("JAXTEL", present ? 0 : 1);
  POD_UpdatePresence();
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "JAXTEL")) {
    if (present) row->flags &= ~kCmdDisabled;
    else row->flags |= kCmdDisabled;
  }
  CBF_NoteTableChange();
}

void ANAPROBE_Register() {
  TraceMethodHooks h;
  h.name = "Jaxtel";
  h.select = &SelectObjects;
  h.reset = &HookReset;
  h.off = &ANAPROBE_Off;
  h.init = &HookInit;
  h.arm = &HookArm;
  h.start = &ANAPROBE_AutoArmAtGo;
  h.stop = &ANAPROBE_AutoStopAtBreak;
  h.periodic = &ANAPROBE_SelfArmPoll;
  h.state = &HookState;
  h.autoInit = &ANAPROBE_AutoInitAtInit;
  h.displayBegin = &ANAPROBE_SelfArmHold;
  h.displayEnd = &ANAPROBE_SelfArmRelease;
  h.source = +[]() -> const TraceObject* { return &ANAPROBE_Source(); };
  h.groupHandler = &GroupHandler;
  h.groupTable = g_rows.data();
  h.liveSample = &HookLiveSample;
  TRACE_RegisterMethod(h);
  ANAPROBE_RegisterFiles();
  ANAPROBE_RegisterAnalog();
  ANA_RegisterBackendReset(AnaBackend::Jaxtel, &ANAPROBE_Reset);
  EMU_RegisterRootRows(g_rootRows);
  // Two ways lead to the same writer: the row of the debugger's store table and the emulator's own
  // store item.
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "JAXTEL")) row->handler = &StoreRow;
  EMU_SetStoreWriter(EmuStoreItem::Jaxtel, &StoreRow);
  // Changed channel names change the enable mask and the names of the set-up.
  NameBackendHooks names = NAME_GetBackendHooks();
  // The hooks are fetched, one is replaced and the set is written back, so the hooks that other
  // back-ends have entered stay in place.
  names.anaprobeUpdateConfig = +[] {
    if (ANAPROBE_Setup().present) ANAPROBE_ApplySetup();
  };
  NAME_SetBackendHooks(names);
  CBF_NoteTableChange();
}
