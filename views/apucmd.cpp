// The APU command group and its wiring into the debugger.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emuapuhooks.h"
#include "emu/emucmd.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "symbols/load.h"
#include "views/apu.h"
#include "views/dislist.h"
#include "views/dump.h"
#include "views/per.h"

namespace {

constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr std::uint32_t kAddressKinds = 0x8000 | 0x1000 | 0x300;  // empty, options, address or range

std::uint32_t g_kind = 0;  // the kinds the options gave

// Several options add up, so /R /W gives the same kind as /RW. A command has to set g_kind to 0
// before CBF_Options, or it would inherit the kinds of the one before.
int OptionKind(std::uintptr_t value) {
  g_kind |= static_cast<std::uint32_t>(value);
  return 1;
}

// An address or range argument in APU units, scaled to bytes.
struct ApuArgument {
  bool given = false;
  bool range = false;
  AddressValue start;
  AddressValue end;
};

// The offsets come back unscaled. CmdGo and CmdBreak hand them on as they are, because
// APU_AddBreakpoint does the scaling; CmdBreakDelete puts them through Scaled first. Without an
// address or range, given stays false.
ApuArgument ReadAddress() {
  ApuArgument a;
  const int kind = CBF_GetAddressArgument(kAddressKinds);
  if (kind == static_cast<int>(kParAddress)) {
    a.given = true;
    a.start = a.end = EMU_ResultAddress();
  } else if (kind == static_cast<int>(kParAddressRange)) {
    a.given = a.range = true;
    a.start = EMU_ResultAddress(0);
    a.end = EMU_ResultAddress(1);
  }
  return a;
}

// An address without a class counts as data, and an end without one takes the class of the start;
// both are settled before the scaling. A single address gets an end equal to its start, so it can
// be used as a range.
ApuArgument Scaled(ApuArgument a) {
  if (!a.given) return a;
  if (a.start.access == 0) a.start.access = kApuData;
  if (a.end.access == 0) a.end.access = a.start.access;
  a.start = APU_ScaleAddress(a.start);
  a.end = a.range ? APU_ScaleRangeEnd(a.end) : a.start;
  return a;
}

void RefreshOrRaise() {
  const int status = APU_RefreshState();
  if (status != 1) {
    EMU_ReportError(status);
    EMU_RaiseLastError();
  }
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  APU_Reset();
  return 1;
}

int CmdStep(std::uintptr_t) {
  CBF_EndOfArgs();
  RefreshOrRaise();
  APU_CheckNotRunning();
  // With false the step is made in either case; a breakpoint at the program counter is lifted
  // first if there is one.
  APU_StepOverBreakpoint(false);
  return 1;
}

void Stop() {
  RefreshOrRaise();
  const ApuState& s = APU_State();
  // State 0 and the states other than 1 get separate messages, as the stop request is meant for a
  // running processor.
  if (s.state == 0) WIN_Error("#emu_apuisstop");
  if (s.state != 1) WIN_Error("#emu_apuisidle");
  ApuPlainRequest r{APU_REQ_STOP};
  const int status = APU_Call(ApuSlot::Stop, &r);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_RaiseLastError();
  }
  APU_RefreshState();
}

int CmdGo(std::uintptr_t) {
  g_kind = 0;
  const ApuArgument a = ReadAddress();
  CBF_Options(APU_BreakOptions);
  CBF_EndOfArgs();
  RefreshOrRaise();
  if (APU_State().state == 1) WIN_Error("#emu_apuisrun");
  if (a.given) {
    // Without a kind option the target is a program breakpoint. The temporary bit lets
    // APU_RemoveTemporary take it away later and leave the permanent ones.
    const std::uint32_t kind = (g_kind ? g_kind : kApuBpProgram) | kApuBpTemporary;
    APU_AddBreakpoint(a.start, a.range ? &a.end : nullptr, kind);
    // A target that could not be realised must not be followed by a run, as nothing would stop the
    // processor there.
    if (APU_State().planStatus != 1) WIN_Error("#emu_bpinvalid");
  }
  // A pattern at the program counter would stop the run at once, so the instruction under it is
  // stepped first. This comes after the add, so a target planted at the program counter itself is
  // lifted too.
  APU_StepOverBreakpoint(true);
  APU_CheckNotRunning();
  APU_StartRun(false);
  return 1;
}

// Serves two rows of g_break: DIRECT passes 1, SET passes 0. Without an address DIRECT stops the
// processor and SET does nothing; with one, DIRECT sets a temporary breakpoint and SET a permanent
// one.
int CmdBreak(std::uintptr_t direct) {
  g_kind = 0;
  const ApuArgument a = ReadAddress();
  CBF_Options(APU_BreakOptions);
  CBF_EndOfArgs();
  if (!a.given) {
    if (direct) Stop();
    return 1;
  }
  const std::uint32_t kind = (g_kind ? g_kind : kApuBpProgram) | (direct ? kApuBpTemporary : 0);
  APU_AddBreakpoint(a.start, a.range ? &a.end : nullptr, kind);
  return 1;
}

int CmdBreakDelete(std::uintptr_t) {
  g_kind = 0;
  const ApuArgument a = Scaled(ReadAddress());
  CBF_Options(APU_BreakOptions);
  CBF_EndOfArgs();
  // Without an option 0xFFFF stands for the whole range of kind bits, and without an address the
  // bounds are ignored. One shared bit is enough, so /R also deletes a read-write entry.
  APU_DeleteBreakpoints(g_kind ? g_kind : 0xFFFF, !a.given, a.start.offset, a.end.offset, false);
  return 1;
}

int CmdBreakList(std::uintptr_t) {
  CBF_EndOfArgs();
  return APU_OpenBreakList();
}

int CmdBreakInit(std::uintptr_t) {
  CBF_EndOfArgs();
  APU_RemoveTemporary();
  return 1;
}

int CmdBreakReset(std::uintptr_t) {
  CBF_EndOfArgs();
  APU_ClearBreakpoints();
  return 1;
}

void WriteOrRaise(const AddressValue& at, std::uint32_t length, int width, const std::uint8_t* data) {
  const int status = APU_WriteMemory(at, length, width, data);
  if (status == 1) return;
  if (status == kApuNotAccessible) EMU_ReportError(status);
  EMU_RaiseLastError();
}

// Fills start..end with the value, in blocks of at most 4096 bytes that
// hold whole copies of it.
void FillRange(const AddressValue& start, const AddressValue& end, const DataValueList& list, int width) {
  // The length must be at least 1, because the next line takes a remainder by it; CmdDataSet
  // returns earlier on an empty value list.
  const auto n = static_cast<std::uint32_t>(list.length);
  const std::uint32_t cap = 4096 - 4096 % n;
  std::vector<std::uint8_t> block(cap);
  for (std::uint32_t i = 0; i < cap; ++i) block[i] = list.data[i % n];
  // With 64 bits the position can pass an end of 0xFFFFFFFF; in 32 bits it would wrap to 0 and the
  // loop would not end.
  std::uint64_t at = start.offset;
  const std::uint64_t last = end.offset;
  std::uint32_t phase = 0;  // the block starts at this byte of the value
  while (at <= last) {
    const std::uint64_t left = last - at + 1;
    std::uint32_t length = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, cap));
    // Filling 8 bytes with a 3-byte value writes a block of 6, then a last one of 2 with the start
    // of the value.
    if (length >= n) length -= length % n;
    if (width > 0 && length < static_cast<std::uint32_t>(width)) {
      WIN_Warning("#emu_erralign");
      return;
    }
    int w = width;
    // The width is kept for blocks whose start and length are multiples of it. At 0x102 with width
    // 4 the remainder is 2, so that block goes out with width 0.
    if (w > 0 && (at % static_cast<std::uint32_t>(w) != 0 || length % static_cast<std::uint32_t>(w) != 0)) w = 0;
    std::vector<std::uint8_t> chunk(length);
    for (std::uint32_t i = 0; i < length; ++i) chunk[i] = block[(phase + i) % cap];
    WriteOrRaise(AddressValue{static_cast<std::uint32_t>(at), start.access}, length, w, chunk.data());
    phase = (phase + length) % n;
    at += length;
    // Asked between blocks and not after the last one. An interrupt leaves the blocks written so
    // far in memory.
    if (at <= last && WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return;
    }
  }
}

int CmdDataSet(std::uintptr_t) {
  CBF_SkipBlanks();
  const std::size_t argumentStart = CBF_ParseCursor();
  const int kind = CBF_GetAddressArgument(0x19300);  // formats may stand here
  ApuArgument a;
  std::vector<ApuArgument> ranges;
  if (kind == static_cast<int>(kParAddress)) {
    a.given = true;
    a.start = a.end = EMU_ResultAddress();
  } else if (kind == static_cast<int>(kParAddressRange)) {
    a.given = a.range = true;
    a.start = EMU_ResultAddress(0);
    a.end = EMU_ResultAddress(1);
    // Every range of the argument ("D:0--3 D:10--13").
    const int count = PAR_Result().Count();
    for (int k = 0; k + 1 < count; k += 2) {
      ApuArgument r;
      r.given = r.range = true;
      r.start = EMU_ResultAddress(k);
      r.end = EMU_ResultAddress(k + 1);
      ranges.push_back(r);
    }
  }
  const bool noClass = kind == static_cast<int>(kParAddress) && a.start.access == 0;
  const std::size_t afterAddress = CBF_ParseCursor();
  // Masks are accepted when no range is given, since FillRange writes without reading the old
  // bytes.
  int length = CBF_ParseDataValueList(a.range ? kValOptionEnds : (kValOptionEnds | kValMasks), nullptr);
  // In "APU.D.S 5" the 5 is first read as an address. As no value follows, it is read again as
  // data and goes to lastSet. An address with a class stays an address.
  if (noClass && length == 0 && CBF_ParseCursor() == afterAddress) {
    // A plain number and nothing after it: a value for the continuation.
    CBF_SetParseCursor(argumentStart);
    a = ApuArgument{};
    length = CBF_ParseDataValueList(kValOptionEnds | kValMasks, nullptr);
  }
  a = Scaled(a);
  CBF_EndOfArgs();
  const DataValueList& list = CBF_DataValueList();
  if (length <= 0) return 1;
  ApuState& s = APU_State();
  const int width = std::max(list.width, 0);
  const auto n = static_cast<std::uint32_t>(length);
  if (!a.range) {
    const AddressValue at = a.given ? a.start : s.lastSet;
    std::vector<std::uint8_t> bytes(list.data, list.data + n);
    // Bits with mask 1 come from the value, the others from memory: mask 0xF0, value 0x5A and old
    // byte 0x33 give 0x53. So the old bytes have to be read first.
    if (list.maskUsed) {
      std::vector<std::uint8_t> old(n);
      const int status = APU_CallbackRequest(at, n, width, old.data());
      if (status != 1) {
        EMU_ReportError(status);
        EMU_RaiseLastError();
      }
      for (std::uint32_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>((list.mask[i] & list.data[i]) | (~list.mask[i] & old[i]));
    }
    WriteOrRaise(at, n, width, bytes.data());
    // The next set without an address goes on behind the bytes just written: 4 bytes at 0x100
    // leave 0x104.
    s.lastSet = AddressValue{at.offset + n, at.access};
    return 1;
  }
  if (ranges.empty()) ranges.push_back(a);
  for (ApuArgument& r : ranges) {
    r = Scaled(r);
    FillRange(r.start, r.end, list, width);
    s.lastSet = AddressValue{r.end.offset + 1, r.end.access};
  }
  return 1;
}

int CmdDump(std::uintptr_t) { return DATA_Dump(2); }
int CmdList(std::uintptr_t kind) { return DIS_OpenListWindow(1, static_cast<int>(kind), 0, 0); }
int CmdView(std::uintptr_t kind) {
  CBF_EndOfArgs();
  return PER_View(static_cast<int>(kind), nullptr);
}

int LoadWriter(const AddressValue& address, std::uint32_t count, int, const std::uint8_t* data) {
  return APU_WriteMemory(address, count, 0, data);
}

CommandEntry g_data[] = {
    kOk,
    {kCmdSubCommand, "DUMP", nullptr, "  dump   ", 0, &CmdDump, "emu:apu.d."},
    {kCmdSubCommand, "L", "LIST", "  List   ", kDisKindMix, &CmdList, "emu:apu.d.l"},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &CmdDataSet, "emu:apu.d.s"},
    {kCmdGroup, "LOAD", nullptr, "  LOAD   ", CBF_TableValue(LOAD_ApuFormatTable), &LOAD_CmdLoad, "emu:apu.d.load"},
    kEnd,
};

CommandEntry g_register[] = {
    kOk,
    {kCmdSubCommand, "VIEW", nullptr, "  view   ", 7, &CmdView, "emu:apu.r."},
    {kCmdSubCommand, "S", "SET", "   Set   ", 7, &CmdView, "emu:apu.r.s"},
    kEnd,
};

CommandEntry g_break[] = {
    kOk,
    {kCmdSubCommand, "DIRECT", nullptr, " direct  ", 1, &CmdBreak, "emu:apu.b."},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &CmdBreak, "emu:apu.b.s"},
    {kCmdSubCommand, "D", "DELETE", " Delete  ", 0, &CmdBreakDelete, "emu:apu.b.d"},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, &CmdBreakList, "emu:apu.b.l"},
    {kCmdSubCommand, "I", "INIT", "  Init   ", 0, &CmdBreakInit, "emu:apu.b.i"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdBreakReset, "emu:apu.b.res"},
    kEnd,
};

CommandEntry g_rootRows[] = {
    {kCmdGroup | kCmdLocked, "APU", nullptr, "   APU   ", CBF_TableValue(APU_CommandTable), &CBF_SubCommand, "emu:apu"},
    kEnd,
};

}  // namespace

// A row's value is what OptionKind adds to g_kind. CmdGo, CmdBreak and CmdBreakDelete share the
// table, and Suffix in the menu code writes the same option letters.
CommandEntry APU_BreakOptions[] = {
    {kCmdOption, "P", "PROGRAM", " Program ", kApuBpProgram, &OptionKind, nullptr},
    {kCmdOption | kCmdLocked, "RW", "READWRITE", "ReadWrite", kApuBpRead | kApuBpWrite, &OptionKind, nullptr},
    {kCmdOption | kCmdLocked, "R", "READ", "  Read   ", kApuBpRead, &OptionKind, nullptr},
    {kCmdOption | kCmdLocked, "W", "WRITE", "  Write  ", kApuBpWrite, &OptionKind, nullptr},
    kEnd,
};

// The menu and list window build their commands as text from these names, such as APU.B.D and
// APU.List, so renaming a row breaks those callers.
CommandEntry APU_CommandTable[] = {
    kOk,
    {kCmdSubCommand, "COMMAND", nullptr, " command ", 0, &APU_CmdCommand, "emu:apu."},
    {kCmdGroup, "D", "DATA", "  Data   ", CBF_TableValue(g_data), &CBF_SubCommand, "emu:apu.d."},
    {kCmdSubCommand, "L", "LIST", "  List   ", kDisKindMix, &CmdList, "emu:apu.l"},
    {kCmdSubCommand, "LH", "LISTHLL", " ListHll ", kDisKindHll, &CmdList, "emu:apu.lh"},
    {kCmdSubCommand, "GREP", nullptr, "  GREP   ", kDisKindGrep, &CmdList, "emu:apu.grep"},
    {kCmdSubCommand, "V", "VIEW", "  View   ", 6, &CmdView, "emu:apu.v"},
    {kCmdGroup, "R", "REGISTER", "Register ", CBF_TableValue(g_register), &CBF_SubCommand, "emu:apu.r."},
    {kCmdSubCommand, "S", "STEP", "  Step   ", 0, &CmdStep, "emu:apu.s"},
    {kCmdSubCommand, "G", "GO", "   Go    ", 0, &CmdGo, "emu:apu.g"},
    {kCmdGroup, "B", "BREAK", "  Break  ", CBF_TableValue(g_break), &CBF_SubCommand, "emu:apu.b."},
    {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &APU_CmdLoad, "emu:apu.load"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:apu.res"},
    kEnd,
};

void APU_Register() {
  EMU_RegisterRootRows(g_rootRows);
  EmuApuHooks hooks;
  hooks.reset = &APU_Reset;
  hooks.notifyChange = &APU_NotifyChange;
  hooks.poll = &APU_Poll;
  hooks.stateField = [](std::string& text, int& attribute) {
    // While nothing is loaded, the text and attribute stay untouched, and false tells the caller
    // that there is no field.
    if (!APU_State().loaded) return false;
    text = APU_StateField(&attribute);
    return true;
  };
  EMU_RegisterApuHooks(hooks);
  LOAD_SetApuWriter(&LoadWriter);
}
