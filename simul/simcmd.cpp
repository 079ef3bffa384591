// The SIM commands: loading plug-ins with their typed arguments, passing
// commands to them, unloading, the plug-in list, the output area of
// SIMUL_Printf and the interrupt pins of the simulated core.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emuhooks.h"
#include "emu/emumsg.h"
#include "emu/emustep.h"
#include "emu/emusystem.h"
#include "simul/simcache.h"
#include "simul/simplugin.h"
#include "simul/simtime.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr int kMaxArguments = 256;  // argument 0 and up to 255 more
constexpr std::uint32_t kArgumentKinds = kParHex | kParInteger | kParString | kParRange | kParAddress |
                                         kParAddressRange | kParTime | kAdrEmpty;

// The argument record of a load or a command with the tables it points to.
struct ArgumentRecord {
  std::string text;                 // from argument 0 to the end of the line
  std::vector<std::string> texts;   // each argument as typed, trailing blanks removed
  std::vector<const char*> textPointers;
  std::vector<std::uint32_t> a, b, d, e, f, i, k;
  std::vector<std::uint64_t> c, g, h, j, l;
  SimulCallbackStruct record{};

  void Add() {
    for (auto* v : {&a, &b, &d, &e, &f, &i, &k}) v->push_back(0);
    for (auto* v : {&c, &g, &h, &j, &l}) v->push_back(0);
  }
  // Entries of the last argument by its kind.
  void Store(int kind) {
    const ParserResult& r = PAR_Result();
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool number = false;
    bool range = false;
    switch (static_cast<std::uint32_t>(kind)) {
      case kParHex:
      case kParInteger: from = r.I(); number = true; break;
      case kParRange: from = r.Elem(0); to = r.Elem(1); number = range = true; break;
      case kParAddress: from = EMU_ResultAddress(0).offset; break;
      case kParAddressRange:
        from = EMU_ResultAddress(0).offset;
        to = EMU_ResultAddress(1).offset;
        range = true;
        break;
      case kParTime: h.back() = r.I(); return;
      default: return;
    }
    const auto low = static_cast<std::uint32_t>(from);
    a.back() = b.back() = f.back() = low;
    c.back() = g.back() = from;
    if (number) {
      d.back() = low;
      h.back() = from;
    }
    if (range) {
      i.back() = k.back() = static_cast<std::uint32_t>(to);
      j.back() = l.back() = to;
    }
    if (kind == static_cast<int>(kParAddress) || kind == static_cast<int>(kParAddressRange)) {
      // Addresses are offsets of 32 bits.
      c.back() = g.back() = low;
      if (range) j.back() = l.back() = static_cast<std::uint32_t>(to);
    }
  }
  void Finish(int kind) {
    record.kind = static_cast<std::uint32_t>(kind);
    record.time = kind == SIMUL_KIND_INIT ? 0 : static_cast<std::uint64_t>(SIMUL_Now());
    SimulArguments& s = record.arguments;
    s.one = 1;
    s.text = text.c_str();
    textPointers.clear();
    for (const std::string& t : texts) textPointers.push_back(t.c_str());
    s.count = static_cast<std::uint32_t>(texts.size());
    s.texts = textPointers.data();
    s.a = a.data();
    s.b = b.data();
    s.c = c.data();
    s.d = d.data();
    s.e = e.data();
    s.f = f.data();
    s.g = g.data();
    s.h = h.data();
    s.i = i.data();
    s.j = j.data();
    s.k = k.data();
    s.l = l.data();
  }
  // The views of a callback registered wide or not.
  void SetViews(bool wide) {
    SimulArguments& s = record.arguments;
    s.view1 = wide ? static_cast<const void*>(s.c) : s.b;
    s.view2 = wide ? static_cast<const void*>(s.g) : s.f;
    s.view3 = wide ? static_cast<const void*>(s.j) : s.i;
    s.view4 = wide ? static_cast<const void*>(s.l) : s.k;
  }
};

bool Blank(char ch) { return ch == ' ' || ch == '\t'; }
bool LineEnd(char ch) { return ch == '\0' || ch == '\n'; }

// Reads argument 0 (the file name, or the command word) and every further
// argument; the argument list is closed.  file gets the file name of a load.
void ReadArguments(bool command, std::string& file, ArgumentRecord& args) {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  const std::size_t start = CBF_ParseCursor();
  std::vector<std::size_t> starts{start};
  if (command) {
    std::size_t at = start;
    while (!LineEnd(text[at]) && !Blank(text[at])) ++at;
    CBF_SetParseCursor(at);
  } else {
    char path[kPathBuffer] = {};
    if (CBF_FileArg(path, kCbfFileOptional | 1)) file = path;
  }
  args.Add();
  for (int n = 1; n < kMaxArguments; ++n) {
    CBF_SkipBlanks();
    const std::size_t at = CBF_ParseCursor();
    const int kind = CBF_GetAddressArgument(kArgumentKinds);
    if (kind == static_cast<int>(kParEmpty)) break;
    starts.push_back(at);
    args.Add();
    args.Store(kind);
  }
  CBF_EndOfArgs();
  std::size_t end = start;
  while (!LineEnd(text[end])) ++end;
  args.text.assign(text + start, end - start);
  starts.push_back(end);
  for (std::size_t n = 0; n + 1 < starts.size(); ++n) {
    std::size_t stop = std::max(starts[n + 1], starts[n]);
    while (stop > starts[n] && Blank(text[stop - 1])) --stop;
    args.texts.emplace_back(text + starts[n], stop - starts[n]);
  }
}

int CmdLoad(std::uintptr_t value) {
  const bool command = value == 1;
  std::string file;
  ArgumentRecord args;
  ReadArguments(command, file, args);
  if (command) {
    args.Finish(SIMUL_KIND_COMMAND);
    SimulApiTable* table = &SIMUL_ApiTable();
    for (SimulCallback* c : SIMUL_CallbacksOf(SIMUL_KIND_COMMAND)) {
      args.record.arguments.modelName = c->owner ? c->owner->modelName : nullptr;
      args.SetViews(c->wide);
      if (c->fn && c->fn(table, &args.record, c->user) != 0) break;
    }
    return 1;
  }
  if (file.empty()) return 1;
  args.Finish(SIMUL_KIND_INIT);
  // The loader has shown its text when the library or its entry is missing.
  std::string refusal;
  if (!SIMUL_LoadPlugin(file, args.record, &refusal)) WIN_Error(refusal.empty() ? nullptr : ("!!" + refusal).c_str());
  return 1;
}

// True when one of the plug-in's bus callbacks covers the address (on any
// bus).
bool CoversAddress(const SimulPlugin* p, std::uint32_t address) {
  for (const int kind : {SIMUL_KIND_BUS_READ, SIMUL_KIND_BUS_WRITE})
    for (const SimulCallback* c : SIMUL_CallbacksOf(kind))
      if (c->owner == p && c->first <= address && address <= c->last) return true;
  return false;
}

// SIM.UNLOAD [<file> [<address>]]: with an address only the instances of
// the file whose bus callbacks cover it, so that one of several instances
// of one file can go.
int CmdUnload(std::uintptr_t) {
  char path[kPathBuffer] = {};
  const bool named = CBF_FileArg(path, kCbfFileOptional | 1) != 0;
  bool at = false;
  std::uint32_t address = 0;
  if (named) {
    const int kind = CBF_GetAddressArgument(kParHex | kParInteger | kParAddress | kAdrEmpty);
    if (kind == static_cast<int>(kParAddress)) {
      at = true;
      address = EMU_ResultAddress(0).offset;
    } else if (kind != static_cast<int>(kParEmpty)) {
      at = true;
      address = static_cast<std::uint32_t>(PAR_Result().I());
    }
  }
  CBF_EndOfArgs();
  std::vector<SimulPlugin*> chosen;
  for (const auto& p : SIMUL_Plugins())
    if (!named || (p->fileName == path && (!at || CoversAddress(p.get(), address)))) chosen.push_back(p.get());
  for (SimulPlugin* p : chosen) SIMUL_UnloadPlugin(p);
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  SIMUL_UnloadAll();
  return 1;
}

int CmdArea(std::uintptr_t) {
  const int area = AREA_NameArg();
  CBF_EndOfArgs();
  SIMUL_SetPrintArea(area < 0 ? 0 : area);
  return 1;
}

int CmdInterrupt(std::uintptr_t) {
  const bool hasLevel = CBF_ValueArg(" <level> ") != static_cast<int>(kParEmpty);
  const std::int64_t level = hasLevel ? static_cast<std::int64_t>(CBF_ArgResult().value) : 0;
  const bool hasVector = CBF_ValueArg("<vector> ") != static_cast<int>(kParEmpty);
  const std::uint64_t vector = hasVector ? CBF_ArgResult().value : 0;
  CBF_EndOfArgs();
  if (EMU_Trace().ctsOwnsRunControl()) EMU_RaiseCtsActive();
  if (!(EMU_ModeFlags() & kEmuModeSimulator)) WIN_ErrNotImplemented();
  // Pins -1 to -32; a level beyond them drives nothing.
  if (level < 0 || level > 30) return 1;
  const std::uint32_t on = vector != 0 ? 1 : 0;
  SIMUL_SetPortInternal(static_cast<int>(-(level + 2)), 1, &on);
  return 1;
}

// ---- SIM.List ----------------------------------------------------------------------------

constexpr int kColumn = 40;

std::string Column(const std::string& text) {
  std::string s = text.substr(0, kColumn - 1);
  s.resize(kColumn, ' ');
  return s;
}

int DrawList(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString((Column("file") + Column("model")).c_str());
  WIN_ClearToEol(kAttrHeader | ' ');
  int line = 1;
  for (const auto& p : SIMUL_Plugins()) {
    WIN_GoTo(0, line++);
    WIN_SetAttribute(kAttrBody);
    // The plug-in may have written its name at any time: no further than
    // its field.
    const std::string model(p->modelName, strnlen(p->modelName, sizeof p->modelName));
    WIN_PutString((Column(p->fileName) + Column(model)).c_str());
    WIN_ClearToEol(kAttrBody | ' ');
  }
  WIN_GoTo(0, line);
  WIN_SetAttribute(kAttrBody);
  WIN_ClearToEnd();
  w.contentWidth = 2 * kColumn;
  w.contentHeight = std::max(2, line);
  return 1;
}

int CmdList(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  w->draw = &DrawList;
  w->name = ":simlist";
  w->requestedWidth = 2 * kColumn;
  w->requestedHeight = 6;
  WIN_Open();
  return 1;
}

}  // namespace

CommandEntry SIMUL_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "", "COMMAND", " command ", 1, &CmdLoad, "emu:sim."},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, &CmdList, "emu:sim.l"},
    {kCmdSubCommand, "AREA", nullptr, "  AREA   ", 0, &CmdArea, "emu:sim.area"},
    {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &CmdLoad, "emu:sim.load"},
    {kCmdSubCommand, "UNLOAD", nullptr, " UNLOAD  ", 0, &CmdUnload, "emu:sim.unload"},
    {kCmdSubCommand, "INT", "INTERRUPT", "INTerrupt", 0, &CmdInterrupt, "emu:sim.int"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:a.res"},
    {kCmdGroup, "CACHE", nullptr, "  CACHE  ", CBF_TableValue(SIMUL_CacheTable), &CBF_SubCommand, "emu:sim.cache"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void SIMUL_LockCommands(int on) { CBF_LockKeyword(EMU_SystemRootRows, "SIM", on); }
