// The SNOOP command group: settings, selection, trigger values, arming, the
// SNOOP files (SAVE/EXPORT, LOAD/FILE), the STOre writer, the state window,
// the selection dialog and the registration of the method.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "symbols/emusym.h"
#include "symbols/symdisplay.h"
#include "tools/hist.h"
#include "tools/store.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracesave.h"
#include "trace/methods/methodcmd.h"
#include "trace/methods/methodwin.h"
#include "trace/methods/snoopstate.h"
#include "trace/tracecore.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr int kTraceFileKind = 6;  // ".ad"

SnoopMethod& S() { return SNOOP_Method(); }

// The keyword may follow a dot or a blank: after a dot, as in SNOOP.M.F, the table is run as a
// subcommand level, otherwise the next argument is looked up as a keyword. Both ways end in the
// same handlers.
int KeywordOf(CommandEntry* table) {
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

// ---- Modes ----------------------------------------------------------------------------------

int ModeBuffer(std::uintptr_t value) {
  // The end of the line is checked before anything changes. Sampling then goes off before the
  // buffer mode is switched, and SNOOP_Init runs last, once the new setting has been sent.
  CBF_EndOfArgs();
  SNOOP_Off();
  S().stack = value != 0;
  SNOOP_SendState(-1);
  SNOOP_Init();
  return 1;
}

// Selects what is sampled. The selection and its trigger values were entered for the previous
// source, so they are dropped together with their texts. A script must therefore set the source
// before SNOOP.SELECT and SNOOP.TVALUE.
int ModeSource(std::uintptr_t value) {
  CBF_EndOfArgs();
  SnoopMethod& s = S();
  SNOOP_Off();
  s.selection.clear();
  s.selectionText.clear();
  s.tvalueText.clear();
  s.sourceMode = static_cast<std::uint8_t>(value);
  SNOOP_SendState(-1);
  SNOOP_Init();
  return 1;
}

// Common body of the on/off modes. The current value is loaded into v first and the argument
// parser works on that copy, so the setting itself changes after the whole line has been accepted.
// Unlike the buffer and source modes, this sends the state without SNOOP_Off or SNOOP_Init.
int ModeFlag(bool& flag) {
  std::uint8_t v = flag ? 1 : 0;
  CBF_OnOffKeywordArg(&v);
  CBF_EndOfArgs();
  flag = v != 0;
  SNOOP_SendState(-1);
  return 1;
}
int ModeChanges(std::uintptr_t) { return ModeFlag(S().changes); }
int ModeSlave(std::uintptr_t) { return ModeFlag(S().slave); }
int ModeStopAndGo(std::uintptr_t) { return ModeFlag(S().stopAndGo); }
int ModeAddressTrace(std::uintptr_t) { return ModeFlag(S().addressTrace); }

// The fifth column is the value handed to the handler: the stack flag for ModeBuffer, the source
// for ModeSource, unused by the on/off handlers. The table is not const because SNOOP_CmdGroup and
// SNOOP_Reset clear the lock bit of the DCC row. Their loops stop at the closing row with flags 0,
// so that row must stay last.
CommandEntry g_modeTable[] = {
    {kCmdKeyword, "F", "FIFO", "  Fifo   ", 0, &ModeBuffer, "emu:snoop.m.f"},
    {kCmdKeyword, "S", "STACK", "  Stack  ", 1, &ModeBuffer, "emu:snoop.m.s"},
    {kCmdKeyword, "M", "MEMORY", " Memory  ", kSnoopMemory, &ModeSource, "emu:snoop.m.m"},
    {kCmdKeyword | kCmdLocked, "COMM", "DCC", "   DCC   ", kSnoopDcc, &ModeSource, "emu:snoop.m.dcc"},
    {kCmdKeyword | kCmdLocked, "BMC", nullptr, "   BMC   ", 2, &ModeSource, "emu:snoop.m.bmc"},
    {kCmdKeyword, "PC", nullptr, "   PC    ", kSnoopPc, &ModeSource, "emu:snoop.m.pc"},
    {kCmdKeyword, "PC+MMU", nullptr, " PC+MMU  ", kSnoopPcMmu, &ModeSource, "emu:snoop.m.pc+mmu"},
    {kCmdKeyword, "C", "CHANGES", " Changes ", 0, &ModeChanges, "emu:snoop.m.c"},
    {kCmdKeyword, "SLAVE", nullptr, "  SLAVE  ", 0, &ModeSlave, "emu:snoop.m.slave"},
    {kCmdKeyword, "SAG", "STOPANDGO", "StopAndGo", 0, &ModeStopAndGo, "emu:snoop.m.sag"},
    {kCmdKeyword, "AT", "ADDRESSTRACE", "AddressTrace", 0, &ModeAddressTrace, "emu:snoop.m.at"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

// ---- Trigger action -----------------------------------------------------------------------------

int ToutValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().tout = static_cast<std::uint8_t>(value);
  SNOOP_SendState(-1);
  return 1;
}

// The values 0 to 3 are stored in tout as they are. The radio buttons of the state window compare
// against the same numbers and SNOOP_Store passes this table on with tout, so a renumbering has to
// reach all three.
CommandEntry g_toutTable[] = {
    {kCmdKeyword, "T", "TRACE", "  Trace  ", 0, &ToutValue, "emu:snoop.to.t"},
    {kCmdKeyword, "P", "PROGRAM", " Program ", 1, &ToutValue, "emu:snoop.to.p"},
    {kCmdKeyword, "PULSE", nullptr, "  PULSE  ", 2, &ToutValue, "emu:snoop.to.pulse"},
    {kCmdKeyword, "BUSA", nullptr, "  BUSA   ", 3, &ToutValue, "emu:snoop.to.busa"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdTout(std::uintptr_t) { return KeywordOf(g_toutTable); }

// ---- Size, rate, delay ------------------------------------------------------------------------------

int CmdSize(std::uintptr_t) {
  // A negative result ends the command with the buffer and the sampling state left alone.
  // Otherwise sampling stops before the buffer is resized, and SNOOP_Init follows on the new size.
  const std::int64_t v = TRACE_MethodSizeArg(static_cast<std::int64_t>(kSnoopMaxSize), false);
  if (v < 0) return 1;
  SNOOP_Off();
  SNOOP_SetBufferSize(static_cast<std::uint32_t>(v));
  SNOOP_SendState(-1);
  SNOOP_Init();
  return 1;
}

int CmdRate(std::uintptr_t) {
  // Takes either a sampling period or a plain number of samples per second; both end up as a rate.
  // An empty argument changes nothing.
  const int type = CBF_TypedArg(kParTime | kParIntKinds, " <rate> ");
  if (type == static_cast<int>(kParEmpty)) {
    CBF_EndOfArgs();
    return 1;
  }
  const CbfArgResult& r = CBF_ArgResult();
  std::uint64_t rate = 0;
  if (type == static_cast<int>(kParTime)) {
    const auto time = static_cast<std::int64_t>(r.value);
    if (time < 12800) CBF_ErrSyntax();  // below 1 us
    // Times count in units of 1/12.8 ns, so one second is 12800000000 units. A period of 1 ms is
    // 12800000 units and gives 1000. The division truncates: 2 s gives 0, which the check for a
    // zero rate below rejects.
    rate = 12800000000ull / static_cast<std::uint64_t>(time);
    if (rate > 0xFFFFFFFFull) CBF_ErrValueTooLarge();
  } else {
    const auto v = static_cast<std::int64_t>(r.value);
    if (v < 0 || v > static_cast<std::int64_t>(kSnoopMaxRate)) CBF_ErrValueTooLarge();
    rate = static_cast<std::uint64_t>(v);
  }
  // Neither a rate of 0 nor one above the limit has a period to sample with.
  if (rate == 0) CBF_ErrValueTooSmall();
  // A plain number has been held to this limit already; here the check covers a rate derived from
  // a period.
  if (rate > kSnoopMaxRate) CBF_ErrValueTooLarge();
  CBF_EndOfArgs();
  SNOOP_Off();
  SNOOP_SetRate(static_cast<std::uint32_t>(rate));
  SNOOP_SendState(-1);
  SNOOP_Init();
  return 1;
}

int CmdTdelay(std::uintptr_t) {
  // The argument is either a record count or a percentage of the buffer size. The token is first
  // scanned ahead without moving the parse cursor, so that a text without a closing percent sign
  // can still go to CBF_ValueArg from its start.
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  std::size_t at = CBF_ParseCursor();
  std::size_t end = at;
  while (text && text[end] && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '/') ++end;
  const std::string token = text ? std::string(text + at, end - at) : std::string();
  std::uint64_t value = 0;
  if (!token.empty() && token.back() == '%') {
    // "n%": decimal digits only, a share of SIZE.
    if (token.size() == 1) CBF_ErrSyntax();
    std::uint64_t n = 0;
    for (std::size_t i = 0; i + 1 < token.size(); ++i) {
      if (token[i] < '0' || token[i] > '9') CBF_ErrSyntax();
      // The limit is tested after each digit, so n is at most 100000 before the next
      // multiplication and cannot overflow however many digits are typed.
      n = n * 10 + static_cast<std::uint64_t>(token[i] - '0');
      if (n > 100000) CBF_ErrValueTooLarge();
    }
    // The digits were read here and not by the argument parser, so the cursor has to be moved past
    // the token by hand; otherwise CBF_EndOfArgs would still see it.
    CBF_SetParseCursor(end);
    // The share is turned into a record count at once, from the size in force now: 25% of 4096
    // records is stored as 1024. The product is formed in 64 bits and cut to 32 bits when it is
    // stored.
    value = n * S().size / 100;
  } else {
    if (CBF_ValueArg(" <records> ") == static_cast<int>(kParEmpty)) {
      CBF_EndOfArgs();
      return 1;
    }
    const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
    if (v < 0) CBF_ErrValueTooSmall();
    if (v > 0xFFFFFFFFll) CBF_ErrValueTooLarge();
    value = static_cast<std::uint64_t>(v);
  }
  CBF_EndOfArgs();
  SNOOP_Off();
  S().tdelay = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
  SNOOP_SendState(-1);
  return 1;
}

// ---- Selection --------------------------------------------------------------------------------------

std::uint8_t g_width = 1;
// Table handlers get nothing but their table value, so the chosen width travels back to CmdSelect
// through g_width.
int WidthValue(std::uintptr_t value) {
  g_width = static_cast<std::uint8_t>(value);
  return 1;
}
// The value of each row is the width in bytes, which is why TBYTE is 3 and TWORD is 6.
CommandEntry g_widthTable[] = {
    {kCmdKeyword, "B", "BYTE", "  Byte   ", 1, &WidthValue, "emu:snoop.sel"},
    {kCmdKeyword, "W", "WORD", "  Word   ", 2, &WidthValue, "emu:snoop.sel"},
    {kCmdKeyword, "L", "LONG", "  Long   ", 4, &WidthValue, "emu:snoop.sel"},
    {kCmdKeyword, "Q", "QUAD", "  Quad   ", 8, &WidthValue, "emu:snoop.sel"},
    {kCmdKeyword, "TB", "TBYTE", "  TByte  ", 3, &WidthValue, "emu:snoop.sel"},
    {kCmdKeyword, "TW", "TWORD", "  TWord  ", 6, &WidthValue, "emu:snoop.sel"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

bool g_dialog = false;
// CmdSelect clears the flag before it parses the options, so a /DIALOG from an earlier command
// does not linger.
int OptDialog(std::uintptr_t) {
  g_dialog = true;
  return 1;
}
CommandEntry g_selOptions[] = {
    {kCmdOption, "DIALOG", nullptr, " DIALOG  ", 0, &OptDialog, "emu:snoop.sel"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void OpenSelectDialog(const std::string& text);

// Parses the whole line into a local list and replaces the stored selection at the end. A %width
// applies to the addresses after it until the next one: "%W a b %L c" gives widths 2, 2 and 4. No
// address at all stores an empty selection.
int CmdSelect(std::uintptr_t) {
  SnoopMethod& s = S();
  std::vector<SnoopSelectionEntry> entries;
  std::uint8_t width = 1;
  CBF_SkipBlanks();
  // The typed text is kept besides the parsed entries, for the state window, SNOOP_Store and the
  // dialog. textEnd moves on after each accepted width or address, which keeps options such as
  // /DIALOG out of it.
  const std::size_t textStart = CBF_ParseCursor();
  std::size_t textEnd = textStart;
  while (entries.size() < kSnoopMaxSelection) {
    CBF_SkipBlanks();
    if (CBF_AtEnd()) break;
    const char* text = CBF_ParseText();
    const std::size_t at = CBF_ParseCursor();
    if (text[at] == '/') break;
    if (text[at] == '%') {
      CBF_SetParseCursor(at + 1);
      // g_width is shared by all calls, so it is loaded with the width in force before the keyword
      // lookup may change it.
      g_width = width;
      CBF_Keyword(g_widthTable);
      width = g_width;
      textEnd = CBF_ParseCursor();
      continue;
    }
    const int kind = CBF_GetAddressArgument(kParAddress | kParAddressRange | kAdrOption | kAdrSimple | kAdrData);
    if (kind == static_cast<int>(kParEmpty)) break;
    SnoopSelectionEntry e;
    e.address = EMU_ResultAddress(0);
    e.width = width;
    if (kind == static_cast<int>(kParAddressRange)) {
      const AddressValue end = EMU_ResultAddress(1);
      // Both ends of a range belong to it: 0x100 to 0x103 has length 4. The calculation is in 64
      // bits, so a reversed range comes out below 1 and is rejected. The length replaces the
      // %width for this entry alone; later addresses use the %width again.
      const std::int64_t length = std::int64_t{end.offset} - e.address.offset + 1;
      if (length < 1 || length > 8) CBF_ErrSyntax();
      e.width = static_cast<std::uint8_t>(length);
    }
    AddressValue access{};
    AddressValue address = e.address;
    // The translated address is stored in the entry when the command is given, next to the address
    // as entered. The offset and access of the third result go into hwExtra.
    EMU_TranslateForAccess(&address, &e.hwAddress, &access);
    e.hwExtra[0] = access.offset;
    e.hwExtra[1] = access.access;
    entries.push_back(e);
    textEnd = CBF_ParseCursor();
  }
  std::string typed(CBF_ParseText() + textStart, textEnd - textStart);
  while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t')) typed.pop_back();
  g_dialog = false;
  CBF_Options(g_selOptions);
  CBF_EndOfArgs();
  // With /DIALOG the typed text merely fills the dialog. The parsed entries are dropped, and the
  // current selection and the sampling state stay as they are until the dialog runs its own
  // SNOOP.SEL command.
  if (g_dialog) {
    OpenSelectDialog(typed);
    return 1;
  }
  SNOOP_Off();
  // Trigger values belong to selection entries by position, so their text loses its meaning as
  // soon as the entries are replaced.
  s.tvalueText.clear();
  s.selectionText = typed;
  s.selection = std::move(entries);
  SNOOP_SendState(-1);
  SNOOP_Init();
  return 1;
}

int CmdTvalue(std::uintptr_t) {
  // Values are matched to the selection entries in order, so SNOOP.SELECT has to come first; the
  // loop never takes more values than there are entries.
  SnoopMethod& s = S();
  CBF_SkipBlanks();
  const std::size_t textStart = CBF_ParseCursor();
  std::size_t textEnd = textStart;
  std::size_t j = 0;
  const bool little = EMU_IsLittleEndian() != 0;
  for (; j < s.selection.size(); ++j) {
    CBF_SkipBlanks();
    if (CBF_AtEnd() || CBF_ParseText()[CBF_ParseCursor()] == '/') break;
    const int type = CBF_TypedArg(kParIntKinds | kParBitmask, " <value> ");
    if (type == static_cast<int>(kParEmpty)) break;
    textEnd = CBF_ParseCursor();
    const CbfArgResult& r = CBF_ArgResult();
    const std::uint64_t value = r.value;
    // A plain number gets mask 0 over the bytes it covers, while a bit mask argument brings its
    // own mask. The mask bytes beyond those written below keep the 0xFF they are filled with.
    const std::uint64_t mask = type == static_cast<int>(kParBitmask) ? r.mask : 0;
    SnoopSelectionEntry& e = s.selection[j];
    std::memset(e.triggerValue, 0, 8);
    std::memset(e.triggerMask, 0xFF, 8);
    const int n = e.width == 2 ? 2 : e.width == 4 ? 4 : 1;
    for (int b = 0; b < n; ++b) {
      // Stores the value in the byte order of the target, so byte 0 belongs to the lowest address.
      // With width 2, the value 0x1234 is stored as 34 12 on a little-endian target (shifts 0, 8)
      // and as 12 34 on a big-endian one (shifts 8, 0). The mask is laid out the same way.
      const int shift = 8 * (little ? b : n - 1 - b);
      e.triggerValue[b] = static_cast<std::uint8_t>(value >> shift);
      e.triggerMask[b] = static_cast<std::uint8_t>(mask >> shift);
    }
    e.triggerEnabled = 1;
  }
  // Entries without a value of their own lose their trigger. SNOOP.TVALUE without arguments thus
  // leaves j at 0 and switches off the trigger of every entry.
  for (std::size_t k = j; k < s.selection.size(); ++k) s.selection[k].triggerEnabled = 0;
  std::string typed(CBF_ParseText() + textStart, textEnd - textStart);
  while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t')) typed.pop_back();
  CBF_EndOfArgs();
  s.tvalueText = typed;
  SNOOP_SendState(-1);
  SNOOP_Init();
  return 1;
}

// ---- Arming ---------------------------------------------------------------------------------------

void HookInit() {
  // Serves both the command rows through kActions and the method hook, so each way of initialising
  // turns sampling off first.
  SNOOP_Off();
  SNOOP_Init();
}

// The actions behind the command rows shared by the trace methods; TRACE_MethodStateRows and
// TRACE_MethodResetRow take this table as a template argument, so it has to be a compile-time
// constant. The unary plus turns each lambda without captures into a plain function pointer.
constexpr MethodActions kActions = {
    .disable =
        +[] {
          SNOOP_Off();
          SNOOP_SendState(4);
        },
    .off = &SNOOP_Off,
    .arm = &SNOOP_Arm,
    .init = &HookInit,
    .snapshot = &SNOOP_Rearm,
    .reset = &SNOOP_Reset,
    .optionChanged = +[] { SNOOP_SendState(-1); },
};
constexpr MethodRowNames kNames = {.help = "emu:snoop."};

// With an argument this switches the PC display and reports the new setting. Without one it
// reports the setting and also samples the PC once; if that sample fails, the setting message is
// the whole answer.
int CmdPc(std::uintptr_t) {
  std::uint8_t v = S().pcDisplay ? 1 : 0;
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) {
    CBF_OnOffKeywordArg(&v);
    CBF_EndOfArgs();
    S().pcDisplay = v != 0;
    WIN_StateMessage(S().pcDisplay ? "snoop PC is ON" : "snoop PC is OFF");
    return 1;
  }
  CBF_EndOfArgs();
  WIN_StateMessage(S().pcDisplay ? "snoop PC is ON" : "snoop PC is OFF");
  AddressValue pc{};
  if (SNOOP_SamplePc(&pc) != 1) return 1;
  char field[48] = {};
  const int n = EMU_FormatAddressField(field, pc);
  char symbol[256] = {};
  const int m = SYM_FormatNearestSymbol(symbol, sizeof symbol, pc);
  // The formatters return lengths as int. A negative one must become 0 before the cast to size_t,
  // where it would turn into a huge count.
  std::string text(field, static_cast<std::size_t>(std::max(n, 0)));
  text += "  ";
  text.append(symbol, static_cast<std::size_t>(std::clamp(m, 0, static_cast<int>(sizeof symbol))));
  WIN_Info(text);
  return 1;
}

// ---- Files ---------------------------------------------------------------------------------------

CommandEntry g_saveOptions[] = {
    {kCmdOption, "PACK", nullptr, "  PACK   ", 0, &TRACE_MethodPackOption, "emu:snoop.save"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};


bool WriteSave(const MethodSaveJob& job, BufferedFile* file) {
  TraceSource& src = S().source;
  // The range includes both ends: records 10 to 19 are 10 records. A last record before the first
  // means an empty range, and the file then holds the header alone.
  const std::uint32_t count = job.last >= job.first ? static_cast<std::uint32_t>(job.last - job.first + 1) : 0;
  TraceFileWriter w(file, job.pack ? TraceWholePacking::Lzw : TraceWholePacking::None);
  std::uint8_t head[kSnoopFileHeaderSize];
  SNOOP_PutFileHeader(head, job.exportFile ? kSnoopExportMagic : kSnoopFileMagic, count, job.last, src.Ref());
  w.Begin(head[0]);
  w.Write(head, sizeof head);
  std::vector<std::uint8_t> block;
  block.reserve(64 * kSnoopRecordSize);
  WIN_StatusText(0, "Saving Snoop Data...");
  for (std::uint32_t i = 0; i < count; ++i) {
    // Record numbers are signed and may start below zero, so the loop counts from 0 and adds the
    // offset to the first record.
    const std::int32_t n = job.first + static_cast<std::int32_t>(i);
    TraceRecord r;
    SNOOP_ReadRecord(&src, n, &r, kTraceReadAll);
    std::uint8_t rec[kSnoopRecordSize];
    if (job.exportFile) SNOOP_PackExportRecord(r, rec);
    else SNOOP_PackFileRecord(r, rec);
    block.insert(block.end(), rec, rec + kSnoopRecordSize);
    // Records are gathered and written 64 at a time. Whatever is left over is written after the
    // loop, or before the file is abandoned on a break.
    if (block.size() >= 64 * kSnoopRecordSize) {
      w.Write(block.data(), block.size());
      block.clear();
    }
    // Progress and the break key are handled once per 256 records, starting with the first. The
    // division by count is sound because the loop body does not run for a count of 0. A break
    // abandons the file and returns false.
    if ((i & 0xFF) == 0) {
      WIN_SetProgress(static_cast<int>(static_cast<std::uint64_t>(i) * 100 / count), "Saving Snoop Data...");
      if (WIN_CheckBreak()) {
        if (!block.empty()) w.Write(block.data(), block.size());
        w.Abandon();
        return false;
      }
    }
  }
  if (!block.empty()) w.Write(block.data(), block.size());
  w.Finish();
  return true;
}

// Ties this method to the common save command. Saving is refused unless the state is off or break,
// so records are not added while the file is being written, and the source is refreshed before its
// records are read.
const MethodSave kSave = {
    .object = +[]() -> TraceObject* { return &S().source; },
    .ready = +[](TraceObject* o) {
      if (S().state != kSnoopOff && S().state != kSnoopBreak) WIN_Error("#ana_isarmed");
      SNOOP_Refresh(o, nullptr);
    },
    .options = g_saveOptions,
    .write = &WriteSave,
};

int CmdSaveOrExport(std::uintptr_t exportFile) { return TRACE_MethodSave(kSave, exportFile != 0); }

// The state of an object backed by a file: 0 while it has an open file, -1 without one.
int FileState(TraceObject* o, const void*) { return o->File() ? 0 : -1; }

// Closes the file when the scope is left, unless f has been cleared. Load clears it once the trace
// object has taken over the file, so until then the guard is the owner.
struct FileGuard {
  BufferedFile* f = nullptr;
  ~FileGuard() {
    if (f) FILE_Close(f);
  }
};

// LOAD fills loadObject, which then stands in for the live trace; FILE fills fileObject, which is
// kept beside it. Without a path the object concerned is just emptied. A file is checked
// completely before the old contents go, so a rejected file leaves the previous trace in place.
int Load(bool intoLoad) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  CBF_EndOfArgs();
  SnoopMethod& s = S();
  TraceObject& o = intoLoad ? s.loadObject : s.fileObject;
  s.refreshWindows = true;
  if (!path[0]) {
    if (intoLoad) SNOOP_CloseFile();
    ANA_FreeObjectBuffers(&o);
    return 1;
  }
  FileGuard g{ANA_OpenTraceFileContent(path)};
  if (!g.f) WIN_Error("#com_unpackf");
  // The magic decides before anything else is read; export files are not
  // taken back.
  std::uint8_t head[kSnoopFileHeaderSize] = {};
  if (FILE_Read(g.f, head, 32) != 32 || std::memcmp(head, kSnoopFileMagic, 32) != 0) WIN_Error("#ana_invmagic");
  if (FILE_Read(g.f, head + 32, 32) != 32) WIN_Error("#ana_invmagic");
  // The word at offset 40 is shared: its low byte is the record size, the upper 24 bits become the
  // options of the object. SNOOP_PutFileHeader stores the bare record size there, so files written
  // here carry options 0.
  const std::uint32_t recordSize = LoadU32LE(head + 40) & 0xFF;
  const std::uint32_t count = LoadU32LE(head + 44);
  const auto lastRecord = static_cast<std::int32_t>(LoadU32LE(head + 48));
  // The records must lie in the file, each with the 32 bytes the reader takes.
  const std::uint64_t length = FILE_GetLength64(g.f);
  // The order of the tests matters: the first keeps the divisor from being 0, the second keeps the
  // subtraction from wrapping. Dividing the file length, instead of multiplying count by the
  // record size, leaves nothing to overflow.
  if (recordSize < kSnoopRecordSize || length < kSnoopFileHeaderSize ||
      count > (length - kSnoopFileHeaderSize) / recordSize)
    WIN_Error("#ana_invmagic");
  // The header holds the last record and the count, and the first record follows from them: last
  // -1 with 100 records gives -100. It is worked out in 64 bits so that a result below the 32-bit
  // range can be seen and refused.
  const std::int64_t firstRecord = static_cast<std::int64_t>(lastRecord) - count + 1;
  if (firstRecord < INT32_MIN) WIN_Error("#ana_invmagic");
  // The file is read and checked: the trace held before goes now.
  if (intoLoad) SNOOP_CloseFile();
  ANA_FreeObjectBuffers(&o);
  o.hasTimestamps = 1;
  // The record size of the file may be larger than kSnoopRecordSize. SNOOP_ReadFileRecord steps by
  // this size and decodes the leading part it knows.
  o.recordSize = static_cast<std::int32_t>(recordSize);
  o.options = LoadU32LE(head + 40) >> 8;
  o.recordFormat = head[38];
  o.dataOffset = kSnoopFileHeaderSize;
  o.recordCount = static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
  *o.lastCell = lastRecord;
  *o.firstCell = static_cast<std::int32_t>(firstRecord);
  *o.refCell = static_cast<std::int32_t>(LoadU32LE(head + 52));
  *o.savedCountCell = o.recordCount;
  *o.depthCell = o.recordCount;
  o.readFn = &SNOOP_ReadFileRecord;
  o.stateFn = &FileState;
  *o.fileCell = g.f;
  // The object holds the file from here on, so the guard must no longer close it.
  g.f = nullptr;
  ANA_RecordsChanged(&o);
  ANA_ResetTimeRefs(&o);
  if (intoLoad) {
    // SNOOP_SelectObjects looks at this bit to choose between the loaded and the live trace, so it
    // has to be set before the method is selected again.
    s.state = static_cast<std::uint8_t>(s.state | kSnoopLoaded);
    SNOOP_SendState(-1);
    TRACE_SelectMethod(-1);
  }
  return 1;
}

int CmdLoadOrFile(std::uintptr_t file) { return Load(file == 0); }

// ---- State window ----------------------------------------------------------------------------------

std::string Dec(std::int64_t v) { return TRACE_StateDecimal(v); }

// A time in internal units (1/12.8 ns) as "…s", "…ms" or "…us".
std::string TimeText(std::uint64_t units) {
  // Multiplying by 5/64 is dividing by 12.8: 19200000 units are 1500000 ns and print as "1.500ms".
  // Adding 1000 to the fraction and cutting off the first digit keeps the leading zeros: 5 becomes
  // 1005 and then "005". Digits beyond the third are dropped, not rounded.
  const std::uint64_t ns = units * 5 / 64;
  if (ns >= 1000000000ull) return std::to_string(ns / 1000000000ull) + "." + std::to_string(ns / 1000000ull % 1000 + 1000).substr(1) + "s";
  if (ns >= 1000000ull) return std::to_string(ns / 1000000ull) + "." + std::to_string(ns / 1000ull % 1000 + 1000).substr(1) + "ms";
  return std::to_string(ns / 1000ull) + "." + std::to_string(ns % 1000 + 1000).substr(1) + "us";
}

// A disabled method or one without a buffer has no record range to show, so the window leaves both
// record fields empty.
bool RangeHidden() { return S().state == kSnoopDisable || S().size == 0; }

std::string PercentText() {
  // The percentage is shown while bit 0 of samplingMode is set, the same bit that ticks the
  // StopAndGo box. The value counts thousandths of a percent: 12345 prints as "12.345%".
  if (!(S().samplingMode & 1)) return {};
  const std::uint32_t p = SNOOP_RunPercent();
  return std::to_string(p / 1000) + "." + std::to_string(p % 1000 + 1000).substr(1) + "%";
}

using R = StateRow;
// The first numbers of a row are its line, column and width. Command texts start with a dot
// because the form supplies the SNOOP prefix. The lambdas read the method's settings when they are
// called, so the table holds no copies that could go stale.
const StateRow kStateRows[] = {
    R::Rows(0, kTraceStateRadios),
    R::Rows(1, kTraceStateCommands),
    R::Label(3, 0, 10, "   source"),
    R::Radio(3, 10, 12, " Memory  ", ".M.M", +[] { return int{S().sourceMode == kSnoopMemory}; }),
    R::Radio(3, 22, 12, "   DCC   ", ".M.DCC", +[] { return int{S().sourceMode == kSnoopDcc}; }),
    R::Radio(3, 34, 12, "   BMC   ", ".M.BMC", +[] { return 2; }).Locked(),
    R::Radio(3, 46, 12, "   PC    ", ".M.PC", +[] { return int{S().sourceMode == kSnoopPc}; }),
    R::Radio(3, 58, 12, " PC+MMU  ", ".M.PC+MMU", +[] { return int{S().sourceMode == kSnoopPcMmu}; }),
    R::Label(4, 0, 10, "   mode"),
    R::Radio(4, 10, 12, "  Fifo   ", ".M.F", +[] { return int{!S().stack}; }),
    R::Radio(4, 22, 12, "  Stack  ", ".M.S", +[] { return int{S().stack}; }),
    R::Check(5, 10, 14, "AddressTrace", ".M.AT", +[] { return int{S().addressTrace}; }),
    R::Check(5, 24, 12, " Changes ", ".M.C", +[] { return int{S().changes}; }),
    R::Check(5, 36, 12, "  SLAVE  ", ".M.SLAVE", +[] { return int{S().slave}; }),
    // Shown as sampled, turned from the setting.
    R::Check(5, 48, 12, "StopAndGo", ".M.SAG", +[] { return int{(S().samplingMode & 1) != 0}; })
        .TurnedFrom(+[] { return int{S().stopAndGo}; }),
    R::Label(6, 0, 10, "   TOut"),
    R::Radio(6, 10, 12, "  Trace  ", ".TO.T", +[] { return int{S().tout == 0}; }),
    R::Radio(6, 22, 12, " Program ", ".TO.P", +[] { return int{S().tout == 1}; }),
    R::Radio(6, 34, 12, "  PULSE  ", ".TO.PULSE", +[] { return int{S().tout == 2}; }),
    R::Radio(6, 46, 12, "  BUSA   ", ".TO.BUSA", +[] { return int{S().tout == 3}; }),
    R::Label(7, 0, 10, ".TD "),
    R::Field(7, 10, 14, 16, ".TD ", +[] { return Dec(S().tdelay); }),
    R::Label(8, 0, 10, ".SEL "),
    R::Field(8, 10, 40, 256, ".SEL ", +[] { return S().selectionText; }),
    R::Button(8, 51, 12, "select...", ".SEL /DIALOG"),
    R::Label(9, 0, 10, ".TV "),
    R::Field(9, 10, 40, 256, ".TV ", +[] { return S().tvalueText; }),
    R::Label(10, 0, 10, ".R "),
    R::Field(10, 10, 14, 16, ".R ", +[] { return Dec(S().rate); }),
    R::Label(11, 0, 10, ".SIZE "),
    R::Field(11, 10, 14, 16, ".SIZE ", +[] { return Dec(S().size); }),
    R::Label(12, 0, 10, "   records"),
    R::Text(12, 10, 26, 32,
            +[] { return RangeHidden() ? std::string() : Dec(S().source.First()) + "--" + Dec(S().source.Last()); }),
    R::Text(12, 37, 12, 16, +[] { return RangeHidden() ? std::string() : Dec(SNOOP_Used()); }),
    R::Label(13, 0, 10, "   period"),
    R::Text(13, 10, 14, 16, +[] { return TimeText(S().periodUnits); }),
    R::Label(13, 26, 4, "max"),
    R::Text(13, 30, 14, 16, +[] { return TimeText(S().largestUnits); }),
    R::Text(13, 46, 10, 16, &PercentText),
};
// The refresh step clears refreshWindows after SNOOP_Refresh has run, which settles the request
// that Load and SNOOP_CloseFile leave in this flag.
const StateForm kStateForm = TRACE_ArmedForm<&S>({
    .prefix = "SNOOP",
    .rows = kStateRows,
    .refresh =
        +[] {
          SNOOP_Refresh(&S().source, nullptr);
          S().refreshWindows = false;
        },
});

int CmdState(std::uintptr_t value) {
  return TRACE_MethodStateCommand(kStateForm, S().viaTrace, value);
}

// ---- Selection dialog ---------------------------------------------------------------------------

struct SelectDialog {
  std::string text;
  // Survives closing and reopening the dialog, since OpenSelectDialog replaces the text alone.
  bool hll = false;
};
SelectDialog g_select;

enum SelectElement : int { kSelText = 1, kSelSymbols, kSelHll, kSelOk, kSelAdd, kSelCancel };

// Labels only, without handlers: the clicks arrive in SelectValue by element number.
// SelectElements picks these rows by index, so their order must not change on its own.
const CommandEntry kSelRows[] = {
    {kCmdCommand, nullptr, nullptr, "[:symbols]", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "HLL", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "Ok", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "Add", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "Cancel", 0, nullptr, nullptr},
};

// "--" or "++" outside back-quoted parts.
bool HasStep(const std::string& text) {
  bool quoted = false;
  // The bound is written as i + 1 because size() - 1 would wrap around for an empty text, and
  // text[i + 1] has to exist.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '`') quoted = !quoted;
    if (!quoted && ((text[i] == '-' && text[i + 1] == '-') || (text[i] == '+' && text[i + 1] == '+'))) return true;
  }
  return false;
}

// Callback of the symbol browser. The chosen path replaces the whole text of the dialog; a null
// path leaves it as it was.
void PickSymbol(const char* path) {
  if (path) g_select.text = path;
}

int SelectValue(const ElementEntry& e, ElementValueArgs& args);

// Built on first use and kept in a static, because the window stores the pointer from data() and
// goes on using it after OpenSelectDialog returns. Nothing may be added to the list later, as the
// vector could then move its storage.
std::vector<ElementEntry>& SelectElements() {
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  auto add = [](int kind, int number, const CommandEntry* row, int r, int column, int width, std::uint32_t word = 0) {
    ElementEntry e;
    e.enable = 1;
    e.kind = static_cast<std::uint32_t>(kind);
    e.number = number;
    e.row = static_cast<std::int16_t>(r);
    e.column = static_cast<std::int16_t>(column);
    e.endColumn = static_cast<std::int16_t>(column + width);
    e.endRow = static_cast<std::int16_t>(r);
    e.entry = row;
    e.value = &SelectValue;
    e.valueWord = word;
    list.push_back(e);
  };
  add(5, kSelText, nullptr, 0, 0, 40, 4096);
  add(3, kSelSymbols, &kSelRows[0], 0, 41, 12);
  add(1, kSelHll, &kSelRows[1], 1, 0, 8, 1);
  add(3, kSelOk, &kSelRows[2], 2, 0, 8);
  add(3, kSelAdd, &kSelRows[3], 2, 10, 8);
  add(3, kSelCancel, &kSelRows[4], 2, 20, 8);
  // The window gets a bare pointer without a count, so a default entry closes the list.
  list.push_back(ElementEntry{});
  return list;
}

// The same id is given to WIN_Recreate and stored as the window's ownerTag; CloseSelectDialog
// finds the window by that tag and does nothing if there is none.
constexpr std::uint32_t kSelectDialogId = 0x534E5053u;

void CloseSelectDialog() {
  if (WindowRecord* w = WIN_FindByOwner(kSelectDialogId)) WIN_Close(*w);
}

}  // namespace

// The command line of "Ok" (add 0) or "Add" (add 1) of the selection dialog.
std::string SNOOP_SelectDialogCommand(const std::string& edited, bool hll, bool add) {
  // For the text "x", Ok gives "SNOOP.SEL (x)", and with hll set "SNOOP.SEL V.RANGE(x)". Add puts
  // the current selection text in front, as in "SNOOP.SEL a (x)", because CmdSelect replaces the
  // whole selection. An empty text gives the bare command, with which CmdSelect stores an empty
  // selection.
  std::string line = "SNOOP.SEL ";
  if (edited.empty()) return line;
  if (add && !S().selectionText.empty()) line += S().selectionText + " ";
  if (hll) line += "V.RANGE";
  line += "(" + edited + ")";
  return line;
}

// The history list a selection text goes to (-1: none).
int SNOOP_SelectHistoryList(const std::string& edited, bool hll) {
  // The empty case must come first, as front() needs at least one character. HLL expressions go to
  // list 0 whatever they contain, a text starting with a double quote goes to none, texts with a
  // step outside back quotes go to list 2 and the rest to list 1.
  if (edited.empty()) return -1;
  if (hll) return 0;
  if (edited.front() == '"') return -1;
  return HasStep(edited) ? 2 : 1;
}

namespace {

// The one callback of all dialog elements: args.call says what the window wants and e.number which
// element it is about. The state lives in g_select, so the field, the HLL box and the symbol
// browser all see the same text and flag.
int SelectValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::Meter: return 0;
    case ElementCall::State: return e.number == kSelHll ? (g_select.hll ? 1 : 0) : 0;
    case ElementCall::Text:
      if (e.number == kSelText) return WIN_PutElementText(args, g_select.text);
      return WIN_PutElementText(args, WIN_ElementLabel(e));
    case ElementCall::Command: {
      switch (e.number) {
        case kSelText: g_select.text = args.text ? args.text : ""; return 0;
        case kSelHll: g_select.hll = !g_select.hll; return 0;
        case kSelSymbols: {
          const std::string& t = g_select.text;
          // A text with * or ? is passed to the browser as its search pattern; any other text
          // opens it with an empty one.
          const bool wild = t.find_first_of("*?") != std::string::npos;
          SYM_OpenBrowse(g_select.hll ? 4 : 2, wild ? t.c_str() : "", nullptr, &PickSymbol);
          return 0;
        }
        case kSelOk:
        case kSelAdd: {
          const std::string edited = g_select.text;
          const int list = SNOOP_SelectHistoryList(edited, g_select.hll);
          // The text enters the history before the command runs, so it can be recalled even if the
          // command is rejected.
          if (list >= 0) HIST_Add(list, edited.c_str(), static_cast<int>(edited.size()));
          const std::string line = SNOOP_SelectDialogCommand(edited, g_select.hll, e.number == kSelAdd);
          // CmdSelect returns 1 when it has accepted the line. On any other result the dialog
          // stays open with its text, ready to be corrected.
          if (WIN_ExecWindowCommand(line.c_str()) == 1) CloseSelectDialog();
          return 0;
        }
        case kSelCancel: CloseSelectDialog(); return 0;
        default: return 0;
      }
    }
  }
  return 0;
}

void OpenSelectDialog(const std::string& text) {
  // The text is set before the window is created, so the first drawing already shows it.
  g_select.text = text;
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kSelectDialogId);
  if (!w) return;
  w->ownerTag = kSelectDialogId;
  w->geometry.elements = SelectElements().data();
  w->geometry.elementMask = 1;
  w->title = "SELect";
  // The layout has to run before the content size is copied into the requested size, and WIN_Open
  // comes last, when the record is filled in.
  WIN_LayoutHeight(*w);
  w->requestedWidth = w->contentWidth;
  w->requestedHeight = w->contentHeight;
  WIN_Open();
}

// ---- Method hooks ------------------------------------------------------------------------------------

int MethodState() { return SNOOP_State(); }
// Empties the live trace and puts the write position back to the start, with no wrap and no
// trigger position (-1). A loaded file and the settings are not touched.
void HookClear() {
  SnoopMethod& s = S();
  s.recordsChanged = true;
  ANA_ClearObject(&s.source);
  s.write = 0;
  s.wrapped = false;
  s.triggerPosition = -1;
}
void HookRefresh() { SNOOP_Refresh(&S().source, nullptr); }

CommandEntry g_rootRows[] = {
    {kCmdGroup, "SNOOP", "SNOOPER", " SNOOPer ", CBF_TableValue(SNOOP_CommandTable), &SNOOP_CmdGroup, "emu:snoop"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

namespace {

// Joins this method's own rows with the shared state, file and reset rows into one table. It stays
// writable because SNOOP_CmdGroup enables or disables the METHOD row on each call.
auto g_commandRows = TRACE_JoinRows(
    std::to_array<CommandEntry>({
        {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &CmdState, "emu:snoop."},
        {kCmdNested, nullptr, nullptr, "  trace  ", CBF_TableValue(TRACE_GenericCommands), nullptr, nullptr},
        {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, &TRACE_StatisticCommands, "emu:snoop.stat"},
        {kCmdSubCommand | kCmdLocked, "G", "GET", "   Get   ", 3, &TRACE_StatisticCommands, "emu:snoop.g"},
        {kCmdSubCommand | kCmdDisabled, "METHOD", nullptr, " METHOD  ", 0, &TRACE_MethodCommand, "emu:t.method"},
        {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:snoop.m"},
        {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:snoop.size"},
        {kCmdSubCommand, "PC", nullptr, "   PC    ", 0, &CmdPc, "emu:snoop.pc"},
        {kCmdSubCommand, "SEL", "SELECT", " SELect ", 0, &CmdSelect, "emu:snoop.sel"},
        {kCmdSubCommand, "R", "RATE", "  Rate   ", 0, &CmdRate, "emu:snoop.r"},
        {kCmdSubCommand, "TV", "TVALUE", " TValue ", 0, &CmdTvalue, "emu:snoop.tv"},
        {kCmdSubCommand, "TD", "TDELAY", " TDelay  ", 0, &CmdTdelay, "emu:snoop.td"},
        {kCmdSubCommand, "TO", "TOUT", "  TOut  ", 0, &CmdTout, "emu:snoop.to"},
    }),
    TRACE_MethodStateRows<&S, kActions>(kNames),
    TRACE_MethodFileRows(kNames, &CmdLoadOrFile, &CmdSaveOrExport),
    TRACE_MethodResetRow<kActions>(kNames));

}  // namespace

// constinit makes the compiler insist on a constant initialiser. The pointer is therefore set
// before any dynamic initialisation runs, and g_rootRows, defined further up, can read it whatever
// the order.
constinit CommandEntry* const SNOOP_CommandTable = g_commandRows.data();

// Entry point of every SNOOP command. Called directly, it first points the trace slots at the
// SNOOP objects, so that the generic trace rows work on them, and disables METHOD. Called through
// the trace group, it leaves the slots alone and keeps METHOD available.
int SNOOP_CmdGroup(std::uintptr_t table) {
  SnoopMethod& s = S();
  if (!s.viaTrace) {
    SNOOP_SelectObjects();
    // Table values repeat between handlers, so the DCC row is recognised by its value and its
    // handler together.
    for (CommandEntry* e = g_modeTable; e->flags; ++e)
      if (e->value == kSnoopDcc && e->handler == &ModeSource) e->flags &= ~kCmdLocked;
  }
  CBF_DisableKeyword(SNOOP_CommandTable, "METHOD", s.viaTrace ? 0 : 1);
  return CBF_SubCommand(table);
}

// ---- Files ----------------------------------------------------------------------------------------

void SNOOP_PutFileHeader(std::uint8_t* head, const char* magic, std::uint32_t count, std::int32_t last,
                         std::int32_t ref) {
  // Clearing the header first leaves 0 in every byte not set below. Load reads the fields back at
  // the same offsets, so both sides have to change together. The first record is not stored, as
  // Load works it out from the last one and the count.
  std::memset(head, 0, kSnoopFileHeaderSize);
  // Copies exactly 32 bytes, the length Load compares, so the magic array must be at least that
  // long.
  std::memcpy(head, magic, 32);
  head[34] = 1;  // timestamps present
  head[38] = 6;  // record format
  StoreU32LE(head + 40, kSnoopRecordSize);
  StoreU32LE(head + 44, count);
  StoreU32LE(head + 48, static_cast<std::uint32_t>(last));
  StoreU32LE(head + 52, static_cast<std::uint32_t>(ref));
}

// The counterpart of SNOOP_UnpackFileRecord: every offset here has its twin there. Bytes that no
// field covers stay 0, and the timestamp is kept in raw units.
void SNOOP_PackFileRecord(const TraceRecord& r, std::uint8_t* out) {
  std::memset(out, 0, kSnoopRecordSize);
  StoreU32LE(out, r.addressValue.offset);
  StoreU32LE(out + 8, r.addressValue.access);
  out[12] = static_cast<std::uint8_t>(r.laneMask);
  out[13] = r.width;
  std::memcpy(out + 16, r.data, 8);
  StoreU64LE(out + 24, static_cast<std::uint64_t>(r.timestamp));
}

// The export layout differs from the saved one: the lane mask is at 4 and the address at 8,
// without access or width. Times are relative to the zero time and in nanoseconds. Load does not
// accept these files, so there is no matching reader here.
void SNOOP_PackExportRecord(const TraceRecord& r, std::uint8_t* out) {
  std::memset(out, 0, kSnoopRecordSize);
  out[4] = static_cast<std::uint8_t>(r.laneMask);
  StoreU32LE(out + 8, r.addressValue.offset);
  std::memcpy(out + 16, r.data, 8);
  // Without a zero time set, the timestamps count from 0.
  const std::int64_t zero = TRACE_TimeIsUnset(TRACE_ZeroTime) ? 0 : TRACE_ZeroTime;
  const std::uint64_t difference = static_cast<std::uint64_t>(r.timestamp) - static_cast<std::uint64_t>(zero);
  // Converts units to nanoseconds by 5/64. Dividing first keeps the multiplication from
  // overflowing, at the price of a result in steps of 5 ns: 12800 units give 1000, and 100 units
  // give 5.
  StoreU64LE(out + 24, difference / 64 * 5);
}

void SNOOP_UnpackFileRecord(const std::uint8_t* in, TraceRecord& r) {
  r.addressValue = AddressValue{LoadU32LE(in), LoadU32LE(in + 8)};
  r.laneMask = in[12];
  // A record holds 8 data bytes, so a larger width found in the file is cut to 8.
  r.width = std::min<std::uint8_t>(in[13], 8);
  std::memcpy(r.data, in + 16, 8);
  r.timestamp = static_cast<std::int64_t>(LoadU64LE(in + 24));
  r.address = r.addressValue.offset;
  r.logicalAddress = r.addressValue;
  // The file has no room for these fields, so every record read back gets the same fixed values.
  r.flags = 0x41;
  r.control[0] = 1;
  r.control[1] = 0x6F;
  r.objectFlags = 0x82;
}

// Returns 0 on every path. With an open file, a record outside the range or one that cannot be
// read comes back cleared. Without a file, the caller's record is left untouched.
int SNOOP_ReadFileRecord(TraceObject* object, std::int32_t n, TraceRecord* record, std::uint32_t) {
  TraceObject& o = *object;
  BufferedFile* file = o.File();
  if (!file) return 0;
  TRACE_ClearRecord(*record);
  if (n < o.First() || n > o.Last() || o.recordSize < static_cast<std::int32_t>(kSnoopRecordSize)) return 0;
  // The position counts from the first record, which may be negative: with first -100, 32-byte
  // records and data from offset 64, record -98 lies at 2 * 32 + 64 = 128. The 64-bit calculation
  // keeps large files from overflowing.
  const std::int64_t at = static_cast<std::int64_t>(std::int64_t{n} - o.First()) * o.recordSize + o.dataOffset;
  std::uint8_t r[kSnoopRecordSize];
  if (FILE_Seek64(file, at) != at || FILE_Read(file, r, sizeof r) != static_cast<long>(sizeof r)) return 0;
  SNOOP_UnpackFileRecord(r, *record);
  return 0;
}

// Frees the loaded trace and, if it was the current one, clears the loaded bit and selects the
// method again so that the live trace takes its place. A second call finds the bit cleared and
// returns early, so Load and SNOOP_Reset can call it without asking first.
void SNOOP_CloseFile() {
  SnoopMethod& s = S();
  s.refreshWindows = true;
  if (s.loadObject.firstCell) ANA_FreeObjectBuffers(&s.loadObject);
  if (!(s.state & kSnoopLoaded)) return;
  s.state = static_cast<std::uint8_t>(s.state & ~kSnoopLoaded);
  SNOOP_SendState(-1);
  TRACE_SelectMethod(-1);
}

// ---- STOre ------------------------------------------------------------------------------------------

int SNOOP_Store(std::uintptr_t) {
  // Writes the settings as commands that recreate them when run in this order. The leading RESET
  // establishes the defaults, so a setting still at its default, such as memory as source or a
  // delay of 0, can go without a line.
  const SnoopMethod& s = S();
  COM_StoreLine("SNOOP.RESET");
  COM_StoreOnOff("SNOOP.AUTOARM", s.autoArm);
  COM_StoreOnOff("SNOOP.AUTOINIT", s.autoInit);
  COM_StoreOnOff("SNOOP.SELFARM", s.selfArm != 0);
  COM_StoreDec("SNOOP.SIZE", static_cast<std::int32_t>(s.size));
  COM_StoreDec("SNOOP.RATE", static_cast<std::int32_t>(s.rate));
  COM_StoreLine(s.stack ? "SNOOP.MODE STACK" : "SNOOP.MODE FIFO");
  COM_StoreOnOff("SNOOP.MODE.ADDRESSTRACE", s.addressTrace);
  COM_StoreOnOff("SNOOP.MODE.CHANGES", s.changes);
  COM_StoreOnOff("SNOOP.MODE.SLAVE", s.slave);
  COM_StoreOnOff("SNOOP.MODE.STOPANDGO", s.stopAndGo);
  if (s.sourceMode == kSnoopDcc) COM_StoreLine("SNOOP.MODE DCC");
  if (s.sourceMode == kSnoopPc) COM_StoreLine("SNOOP.MODE PC");
  if (s.sourceMode == kSnoopPcMmu) COM_StoreLine("SNOOP.MODE PC+MMU");
  // Has to follow the source mode, because ModeSource clears the selection, and precede TVALUE,
  // because CmdSelect clears the trigger values and CmdTvalue needs the entries to attach its
  // values to.
  if (!s.selectionText.empty()) COM_StoreLine(("SNOOP.SELECT " + s.selectionText).c_str());
  COM_StoreArg("SNOOP.TOUT ", g_toutTable, s.tout);
  if (!s.tvalueText.empty()) COM_StoreLine(("SNOOP.TVALUE " + s.tvalueText).c_str());
  if (s.tdelay != 0) COM_StoreDec("SNOOP.TDELAY", static_cast<std::int32_t>(s.tdelay));
  COM_StoreNewline();
  return 1;
}

// ---- Objects, reset and registration ---------------------------------------------------------------

void SNOOP_SelectObjects() {
  // The slots receive the addresses of busCell and fileCell, not of the objects. busCell depends
  // on the loaded bit and is computed here, so this must run again whenever that bit changes.
  SnoopMethod& s = S();
  s.busCell = (s.state & kSnoopLoaded) ? &s.loadObject : static_cast<TraceObject*>(&s.source);
  s.fileCell = &s.fileObject;
  TRACE_BusSlot = &s.busCell;
  TRACE_CurrentSlot = &s.busCell;
  TRACE_CtsSlot = &s.fileCell;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = nullptr;
}

void SNOOP_MakeObjects() {
  SnoopMethod& s = S();
  TraceSource& src = s.source;
  src.kind = TraceKind::Snooper;
  src.name = "SNOOPer";
  src.hasTimestamps = 1;
  // The cells point into the method's own fields, so the sampling code and the trace object share
  // one set of record numbers. They are set before ANA_InitObject is called on the object.
  src.firstCell = &s.first;
  src.lastCell = &s.lastRecord;
  src.refCell = &s.ref;
  src.wantedCell = &s.wanted;
  src.seekCell = &s.seek;
  ANA_InitObject(&src);
  ANA_ClearObject(&src);
  ANA_ResetTimeRefs(&src);
  src.hasTimestamps = 1;
  src.stateFn = &SNOOP_Refresh;
  src.readFn = &SNOOP_ReadRecord;
  for (TraceObject* o : {&s.fileObject, &s.loadObject}) {
    // SNOOP_Reset comes here again with objects already in use, so their old buffers are released
    // before they are set up anew. firstCell is null on an object that has not been set up yet.
    if (o->firstCell) ANA_FreeObjectBuffers(o);
    ANA_InitFromDescriptor(o, &src, o == &s.loadObject);
    ANA_ClearObject(o);
    // Both objects are derived from the live source, so the functions for reading and state are
    // set afterwards to the ones that work on a file.
    o->readFn = &SNOOP_ReadFileRecord;
    o->stateFn = &FileState;
  }
  s.busCell = &s.source;
  s.fileCell = &s.fileObject;
}

// Restores the defaults that SNOOP_Store relies on when it leaves settings out. The loaded file is
// closed before SNOOP_MakeObjects rebuilds the objects that hold it.
void SNOOP_Reset() {
  SnoopMethod& s = S();
  SNOOP_CloseFile();
  SNOOP_MakeObjects();
  s.autoArm = true;
  s.autoInit = false;
  s.selfArm = 0;
  s.stack = false;
  s.sourceMode = kSnoopMemory;
  s.addressTrace = false;
  s.changes = false;
  s.slave = true;
  s.stopAndGo = false;
  s.selection.clear();
  s.selectionText.clear();
  s.tvalueText.clear();
  s.tout = 0;
  s.tdelay = 0;
  s.pcDisplay = false;
  SNOOP_SetBufferSize(0);
  s.state = kSnoopOff;
  s.runStatus = kSnoopRunStopped;
  // The rate goes back to 1 and not to 0, since 0 has no sampling period; CmdRate refuses it for
  // the same reason.
  SNOOP_SetRate(1);
  SNOOP_SendState(-1);
  SNOOP_Init();
  SNOOP_SendState(4);
  SNOOP_SendState(-1);
  SNOOP_CloseFile();
  for (CommandEntry* e = g_modeTable; e->flags; ++e)
    if (e->value == kSnoopDcc && e->handler == &ModeSource) e->flags &= ~kCmdLocked;
}

// Hands the method's functions to the trace core. viaTrace is passed as a pointer, so the core and
// SNOOP_CmdGroup look at the same flag.
void SNOOP_RegisterHooks() {
  TraceMethodHooks h;
  h.name = "SNOOPer";
  h.index = kTraceMethodSnooper;
  h.select = &SNOOP_SelectObjects;
  h.reset = &SNOOP_Reset;
  h.clear = &HookClear;
  h.off = &SNOOP_Off;
  h.init = &HookInit;
  h.arm = &SNOOP_Arm;
  h.start = &SNOOP_NotifyStart;
  h.stop = &SNOOP_NotifyStop;
  h.periodic = &SNOOP_Poll;
  h.state = &MethodState;
  h.displayBegin = &SNOOP_DisplayHold;
  h.displayEnd = &SNOOP_DisplayRelease;
  h.groupHandler = &SNOOP_CmdGroup;
  h.groupTable = SNOOP_CommandTable;
  h.viaTrace = &S().viaTrace;
  h.refresh = &HookRefresh;
  TRACE_RegisterMethod(h);
}

void SNOOP_RegisterMethod() {
  // A null readFn means that the objects have not been built yet. Building them here gives the
  // hooks registered next valid objects to work on, while a repeated registration leaves existing
  // traces alone.
  if (!S().source.readFn) SNOOP_MakeObjects();
  SNOOP_RegisterHooks();
  EMU_RegisterRootRows(g_rootRows);
  EMU_SetStoreWriter(EmuStoreItem::Snoop, &SNOOP_Store);
}
