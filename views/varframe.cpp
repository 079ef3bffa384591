// The stack frames of the halted program: the registers of caller frames
// for the evaluator, the frame of an outer call of a function, and the
// Var.Frame and Var.Local windows.
#include "views/varframe.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "hll/hll.h"
#include "hll/hlllocexpr.h"
#include "hll/hllreg.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/inlscope.h"
#include "symbols/symentry.h"
#include "symbols/symstop.h"
#include "symbols/symdisplay.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "symbols/symsettings.h"
#include "symbols/symsrcline.h"
#include "trace/group.h"
#include "views/register.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/vargroup.h"
#include "views/varsel.h"
#include "views/varunwind.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr std::uint32_t kAllKnown = 0xFFFFFFFFu;
constexpr int kLeftColumns = 5;  // Var.Frame: "-NN", the group colour cell, a separator
constexpr std::uint32_t kCallerLinesMax = 10;
constexpr int kEvMenu = 1, kEvClick = 2, kEvDouble = 4, kEvTrack = 100, kEvCopy = 107;
constexpr int kFrameWindowIcon = 17;

// ---- Registers of caller frames for the evaluator ------------------------------------------------

// Unwinds a copy of the current registers by level frames; false when the
// stack ends before or an unwind fails.
bool UnwindCopy(int level, RegisterSnapshot* s) {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  if (!regs || !EMU_ContextValid(regs) || level < 0 || level > kFrameLevelMax) return false;
  VAR_CurrentSnapshot(s);
  for (int i = 0; i < level; ++i) {
    const AddressValue pc = VAR_FramePc(*s);
    if (pc.offset == 0) return false;
    SYM_AutoLoadAt(pc);
    if (VAR_UnwindOneFrameVm(VAR_FrameFunction(*s), s, nullptr, i) != 1) return false;
  }
  return VAR_FramePc(*s).offset != 0;
}

// What a caller's frame knows, for the evaluator: the registers whose
// valid bit survived the unwinds, its program counter and stack pointer and
// the bookkeeping words.
void KnownRegisters(const RegisterSnapshot& s, RegisterSnapshot* mask) {
  std::fill(std::begin(mask->words), std::end(mask->words), 0u);
  for (int i = 0; i < 32; ++i)
    if (s.words[kFrameWordValidMask] & (1u << i)) mask->words[i] = kAllKnown;
  for (int word : {kRegWordPc, kRegWordPp, kRegWordSp, kRegWordFp, kRegWordSpace, kRegWordProgAccess,
                   kRegWordDataAccess, kRegWordValid, kRegWordStatusCode, kRegWordOwner})
    mask->words[word] = kAllKnown;
}

// The frames of the current registers, by level, that a window's draw
// pass has walked, prepared for the evaluator: while the pass lasts, the
// evaluator's frames are taken from them instead of being unwound again
// for every value shown.
struct WalkedFrame {
  RegisterSnapshot registers;
  RegisterSnapshot mask;
};
std::vector<WalkedFrame>* g_walked = nullptr;

class WalkedFramesScope {
 public:
  // Only for windows that walk the frames of the current registers.
  explicit WalkedFramesScope(bool current) : saved_(g_walked) {
    if (current) g_walked = &frames_;
  }
  ~WalkedFramesScope() { g_walked = saved_; }
  WalkedFramesScope(const WalkedFramesScope&) = delete;
  WalkedFramesScope& operator=(const WalkedFramesScope&) = delete;
  // The snapshot of the next level; based: its frame base is set.
  void Add(const RegisterSnapshot& s, bool based) {
    if (g_walked != &frames_) return;
    frames_.push_back(WalkedFrame{s, {}});
    WalkedFrame& f = frames_.back();
    if (!based) VAR_SetFrameBase(&f.registers);
    KnownRegisters(f.registers, &f.mask);
  }

 private:
  std::vector<WalkedFrame> frames_;
  std::vector<WalkedFrame>* saved_;
};

bool CallerFrame(int level, RegisterSnapshot* snapshot, RegisterSnapshot* mask) {
  if (level < 1) return false;
  if (g_walked && static_cast<std::size_t>(level) < g_walked->size()) {
    const WalkedFrame& f = (*g_walked)[static_cast<std::size_t>(level)];
    *snapshot = f.registers;
    *mask = f.mask;
    return true;
  }
  RegisterSnapshot s;
  if (!UnwindCopy(level, &s)) return false;
  VAR_SetFrameBase(&s);
  KnownRegisters(s, mask);
  *snapshot = s;
  return true;
}

// The caller of a frame at its call, for the values of parameters at the
// entry of the frame's function: one more unwind from the frame's
// registers, as the frame window and Register.Up take it.
bool CallerAtCall(const RegisterSnapshot* frame, const RegisterSnapshot* mask, RegisterSnapshot* caller,
                  RegisterSnapshot* callerMask, std::uint32_t* returnAddress, std::uint32_t* calleeEntry) {
  RegisterSnapshot s = *frame;
  // The frame knows what its mask says it knows.
  std::uint32_t valid = 0;
  for (int i = 0; i < 32; ++i)
    if (!mask || mask->words[i] == kAllKnown) valid |= 1u << i;
  s.words[kFrameWordValidMask] = valid;
  const AddressValue pc = VAR_FramePc(s);
  const SymbolRecord* function = VAR_FrameFunction(s);
  if (pc.offset == 0 || !function) return false;
  if (VAR_UnwindOneFrame(function, &s, nullptr) != 1) return false;
  const AddressValue back = VAR_FramePc(s);
  if (back.offset == 0) return false;
  VAR_SetFrameBase(&s);
  KnownRegisters(s, callerMask);
  *caller = s;
  *returnAddress = back.offset;
  *calleeEntry = function->start;
  return true;
}

int FrameFinder(const SymbolRecord* variable, const RegisterSnapshot* snapshot, AddressValue* out,
                std::int32_t* outRegister) {
  return VAR_FindFrameOfFunction(variable, snapshot, out, outRegister);
}

// ---- Symbols of a function -------------------------------------------------------------------------

const SymbolRecord* OwningFunction(const SymbolRecord* s) {
  for (int guard = 0; s && guard < 100000; ++guard, s = s->parent)
    if (s->kind == kSymKindFunction) return s;
  return nullptr;
}

// Whether the function is nested, directly or through other functions and
// blocks, in the enclosing one.
bool Encloses(const SymbolRecord* enclosing, const SymbolRecord* function) {
  int guard = 0;
  for (const SymbolRecord* p = function->parent; p && guard < 100000; p = p->parent, ++guard) {
    if (p == enclosing) return true;
    if (p->kind != kSymKindFunction && p->kind != kSymKindBlock) return false;
  }
  return false;
}

// The function that a nested function is declared in (its parent, or the
// parent of the blocks around it); null for a function of no function.
const SymbolRecord* EnclosingFunction(const SymbolRecord* function) {
  int guard = 0;
  const SymbolRecord* p = function->parent;
  while (p && p->kind == kSymKindBlock && guard++ < 100000) p = p->parent;
  return p && p->kind == kSymKindFunction ? p : nullptr;
}

// Whether the frame of the snapshot has a frame register (the setting of
// sYmbol.POINTER) other than 0; its frame base word is computed first.
bool HasFrameRegister(RegisterSnapshot* s) {
  VAR_SetFrameBase(s);
  const int frameRegister = SYM_FramePointerRegister();
  return frameRegister < 0 || frameRegister >= kSnapshotWords || s->words[frameRegister] != 0;
}

bool LiveAt(const SymbolRecord* s, std::uint32_t pc) {
  if (s->kind != kSymKindVariable || !(s->flags & kSymFlagLocal)) return true;
  const auto* local = static_cast<const LocalRecord*>(s);
  return pc >= local->codeStart && pc <= local->codeEnd;
}

// Of a variable of the local list, the entry of its location list that
// lives at the PC; the variable itself where none does.
const SymbolRecord* EntryAt(const SymbolRecord* s, std::uint32_t pc) {
  if (!SYM_HasLocalEntries(s)) return s;
  const SymbolRecord* entry = SYM_LocalEntryAt(s, pc);
  return entry ? entry : s;
}

// The records of the function's local list: from its body block along the
// next links while they are blocks of the function or locals.
std::vector<const SymbolRecord*> LocalList(const SymbolRecord* function) {
  std::vector<const SymbolRecord*> out;
  if (!function || function->kind != kSymKindFunction) return out;
  const SymbolRecord* first = static_cast<const FunctionRecord*>(function)->bodyBlock;
  int guard = 0;
  for (const SymbolRecord* r = first; r && guard < 100000; r = r->next, ++guard) {
    const bool take = r->kind == kSymKindBlock
                          ? !r->parent || r->parent->kind != kSymKindFunction || r->parent == function
                          : (r->flags & kSymFlagLocal) != 0;
    if (!take) break;
    out.push_back(r);
  }
  return out;
}

bool SameName(const SymbolRecord* a, const SymbolRecord* b) {
  return a->nameLength == b->nameLength && std::memcmp(a->name, b->name, a->nameLength) == 0;
}

// Whether every block around the record holds the PC; the block of an
// inlined copy holds it when any range of the copy does.
bool BlocksHold(const SymbolRecord* r, const SymbolRecord* function, std::uint32_t pc) {
  const SymbolRecord* body = static_cast<const FunctionRecord*>(function)->bodyBlock;
  for (const SymbolRecord* p = r->parent; p && p != function && p != body; p = p->parent) {
    if (p->kind != kSymKindBlock) break;
    if (SYM_BlockHolds(p, pc)) continue;
    const SymbolRecord* copy = SYM_InlinedScopeOf(p);
    if (!copy || !SYM_InlinedCopyHolds(copy, pc)) return false;
  }
  return true;
}

// The declaration of the variable's name that has a place at the PC: the
// variable itself, else another entry of its location list (a record of
// its name in its block), else the first later local of its name in the
// function; null when none is live there.
const SymbolRecord* LiveDeclaration(const SymbolRecord* variable, const SymbolRecord* function, std::uint32_t pc) {
  if (LiveAt(variable, pc)) return variable;
  const std::vector<const SymbolRecord*> list = LocalList(function);
  // The entry of the record that lives at the PC (of a location list kept
  // as one record, any of its entries).
  const auto same = [&](const SymbolRecord* r) -> const SymbolRecord* {
    if (r->kind != kSymKindVariable || !SameName(r, variable)) return nullptr;
    if (r == variable && !SYM_HasLocalEntries(r)) return nullptr;
    const SymbolRecord* entry = EntryAt(r, pc);
    return entry != variable && LiveAt(entry, pc) ? entry : nullptr;
  };
  for (const SymbolRecord* r : list)
    if (r->parent == variable->parent)
      if (const SymbolRecord* entry = same(r)) return entry;
  // (The variable may be an entry of a record of the list.)
  bool after = false;
  for (const SymbolRecord* r : list) {
    if (r == variable || (SYM_HasLocalEntries(r) && r->parent == variable->parent && SameName(r, variable)))
      after = true;
    else if (after)
      if (const SymbolRecord* entry = same(r)) return entry;
  }
  return nullptr;
}

bool IsParameter(const SymbolRecord* r) { return r->kind == kSymKindVariable && (r->flags & kSymFlagParameter); }

std::uint32_t LocationWord(const SymbolRecord* s) {
  switch (s->flags & 0x70) {
    case 0x10: return s->start;   // register
    case 0x20: return s->access;  // relative to a register
    default: return 0xFFFFFFFFu;  // not bound to a register
  }
}

// Whether the value of a parameter known only at its function's entry can
// be had in the frame (through the call site of the caller).
bool EntryValueKnown(const SymbolRecord* s, const RegisterSnapshot& snapshot, const VarFrameContext* frame) {
  bool known = false;
  HLL_Try([&] {
    HllValue* v = nullptr;
    if (frame) {
      v = HLL_SymbolValue(s, frame->level);
    } else {
      v = HLL_NewValueOfType(HLL_SymbolType(s));
      HLL_LocateSymbol(s, v, &snapshot, nullptr, -1);
    }
    HLL_ValueFetch(v, 0, std::min(v->size, kHllCacheMax), 0);
    known = v->status != kHllStatusNoContents && v->cacheLength > 0;
  });
  return known;
}

bool Usable(const SymbolRecord* s, const RegisterSnapshot& snapshot, std::uint32_t pc,
            const VarFrameContext* frame = nullptr) {
  if (!LiveAt(s, pc)) return false;
  const std::uint32_t location = LocationWord(s);
  // Where the variable has no place the frame shows no value for it.
  if (location != 0xFFFFFFFFu && SYM_LocationNotAvailable(location)) return false;
  if (location != 0xFFFFFFFFu && SYM_LocationEntryOnly(location)) return EntryValueKnown(s, snapshot, frame);
  return location == 0xFFFFFFFFu || VAR_IsLocationValidInFrame(snapshot, location);
}

std::uint32_t Attr(std::uint32_t index) { return VAR_WindowAttributes.word[index]; }

void PrintSymbolOrMark(const SymbolRecord* s, const RegisterSnapshot& snapshot, std::uint32_t pc, int nameWidth,
                       const VarFrameContext* frame) {
  if (!Usable(s, snapshot, pc, frame)) {
    WIN_SetAttribute(Attr(kVarAttrError));
    WIN_PutChar('?');
    WIN_SetAttribute(Attr(0));
    return;
  }
  VAR_FormatSymbolLineSafe(s, frame, &snapshot, nameWidth);
  WIN_SetAttribute(Attr(0));
}

// ---- The windows ------------------------------------------------------------------------------------

enum class FrameKind { Frame, Local };

struct FrameWindow {
  FrameKind kind = FrameKind::Frame;
  VarFormat format;
  const SymbolRecord* lastTop = nullptr;
  std::uint32_t mode = kFrameModeArgs;
  std::uint32_t task = 0;
  std::uint32_t taskId = 0;
  std::vector<ElementEntry> header;
  // The evaluation context of the values the window shows.
  std::unique_ptr<HllContext> context = std::make_unique<HllContext>();
  // What each drawn line shows, for the events: the frame PC of its level
  // (0: none) and whether it is a caller's source line.
  std::vector<std::uint32_t> linePc;
  std::vector<std::uint8_t> lineSource;
  // The last pass drew the frames.
  bool valuesShown = false;
};

// Makes the window's evaluation context the current one for its lifetime.
class ContextScope {
 public:
  explicit ContextScope(HllContext* context) : saved_(HLL_CurrentContext) { HLL_CurrentContext = context; }
  ~ContextScope() { HLL_CurrentContext = saved_; }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  HllContext* saved_;
};

std::vector<std::unique_ptr<FrameWindow>> g_frameWindows;
void FrameWindowsReset() { g_frameWindows.clear(); }
KvnResetRegistration g_frameWindowsReset(FrameWindowsReset);

FrameWindow* FrameOf(WindowRecord& w) {
  if ((w.draw != &VAR_DrawFrameWindow && w.draw != &VAR_DrawLocalWindow) || w.privateSize < sizeof(FrameWindow*) ||
      !w.privateBlock)
    return nullptr;
  return *static_cast<FrameWindow**>(w.Private());
}

void CloseFrameWindow(WindowRecord& w) {
  FrameWindow* f = FrameOf(w);
  if (!f) return;
  VAR_FreeFormatLines(f->format);
  {
    ContextScope scope(f->context.get());
    HLL_ExprContextFree();
  }
  *static_cast<FrameWindow**>(w.Private()) = nullptr;
  auto& all = g_frameWindows;
  all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& p) { return p.get() == f; }), all.end());
}

void NoteLine(FrameWindow& f, int line, std::uint32_t pc, bool source) {
  if (line < 0) return;
  const auto n = static_cast<std::size_t>(line);
  if (f.linePc.size() <= n) {
    f.linePc.resize(n + 1, 0);
    f.lineSource.resize(n + 1, 0);
  }
  f.linePc[n] = pc;
  f.lineSource[n] = source ? 1 : 0;
}

// ---- The header of Var.Frame ----------------------------------------------------------------------

enum HeaderElement : std::uint32_t { kHeadUp, kHeadDown, kHeadArgs, kHeadLocals, kHeadCaller, kHeadTaskLabel, kHeadTask };

constexpr CommandEntry Label(const char* text) { return {kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr}; }
const CommandEntry kLabelUp = Label("[:BACKTREE]Up");
const CommandEntry kLabelDown = Label("[:DOWNTREE]Down");
const CommandEntry kLabelArgs = Label("Args");
const CommandEntry kLabelLocals = Label("Locals");
const CommandEntry kLabelCaller = Label("Caller");
const CommandEntry kLabelTask = Label("Task:");
const CommandEntry kLabelTaskField = Label("");

constexpr int kLabelKind = 0, kCheckKind = 1, kButtonKind = 3, kFieldKind = 5;

// This build has no RTOS awareness: no task contexts can be read.
bool TaskServices() { return false; }
constexpr const char* kNoTaskServices = "no RTOS";

int CopyOut(ElementValueArgs& args, const std::string& text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::copy_n(text.data(), n, args.buffer);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

int HeaderValue(const ElementEntry& e, ElementValueArgs& args) {
  WindowRecord* w = WIN_ByNumber(e.number);
  FrameWindow* f = w ? FrameOf(*w) : nullptr;
  if (!f) return 0;
  const auto what = static_cast<HeaderElement>(e.reserved);
  const int level = REG_FrameLevel();
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      switch (what) {
        case kHeadArgs: return (f->mode & (kFrameModeArgs | kFrameModeLocals)) ? 1 : 0;
        case kHeadLocals: return (f->mode & kFrameModeLocals) ? 1 : 0;
        case kHeadCaller: return (f->mode & kFrameModeCaller) ? 1 : 0;
        case kHeadUp: return level < 0 ? 2 : 0;
        case kHeadDown: return level <= 0 ? 2 : 0;
        case kHeadTask: return TaskServices() ? 0 : 2;
        default: return 0;
      }
    case ElementCall::Text:
      if (what == kHeadTask) return CopyOut(args, TaskServices() ? std::string() : kNoTaskServices);
      return CopyOut(args, e.entry && e.entry->label ? e.entry->label : "");
    case ElementCall::Command:
      switch (what) {
        case kHeadUp:
          if (level < 0) return 0;
          if (args.command) *args.command = "r.up";
          return 1;
        case kHeadDown:
          if (level <= 0) return 0;
          if (args.command) *args.command = "r.down";
          return 1;
        case kHeadArgs:
          // Args off takes the locals with it.
          f->mode = (f->mode & (kFrameModeArgs | kFrameModeLocals)) ? f->mode & ~(kFrameModeArgs | kFrameModeLocals)
                                                                     : f->mode | kFrameModeArgs;
          break;
        case kHeadLocals:
          // Locals on brings the arguments along.
          f->mode = (f->mode & kFrameModeLocals) ? f->mode & ~kFrameModeLocals
                                                 : f->mode | kFrameModeLocals | kFrameModeArgs;
          break;
        case kHeadCaller: f->mode ^= kFrameModeCaller; break;
        default: return 0;
      }
      w->redraw |= kRedrawFull;
      return 0;
    default: return 0;
  }
}

ElementEntry Entry(int window, HeaderElement what, const CommandEntry* label, int kind, int column, int width) {
  ElementEntry e;
  e.enable = 1;
  e.row = 0;
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);
  e.kind = static_cast<std::uint32_t>(kind);
  e.value = &HeaderValue;
  e.valueWord = kind == kFieldKind ? 64 : 0;
  e.entry = label;
  e.text = label->label;
  e.number = window;
  e.reserved = what;
  return e;
}

void PutHeader(WindowRecord& w, FrameWindow& f) {
  auto& list = f.header;
  list.clear();
  const int n = w.number;
  list.push_back(Entry(n, kHeadUp, &kLabelUp, kButtonKind, 0, 6));
  list.push_back(Entry(n, kHeadDown, &kLabelDown, kButtonKind, 6, 8));
  list.push_back(Entry(n, kHeadArgs, &kLabelArgs, kCheckKind, 15, 7));
  list.push_back(Entry(n, kHeadLocals, &kLabelLocals, kCheckKind, 22, 9));
  list.push_back(Entry(n, kHeadCaller, &kLabelCaller, kCheckKind, 31, 9));
  list.push_back(Entry(n, kHeadTaskLabel, &kLabelTask, kLabelKind, 41, 6));
  list.push_back(Entry(n, kHeadTask, &kLabelTaskField, kFieldKind, 47, 16));
  list.push_back(ElementEntry{});
  w.geometry.elements = list.data();
  w.geometry.elementMask = 0xFFFFFFFFu;
}

// ---- Options of Var.Frame --------------------------------------------------------------------------

std::uint32_t g_parsedMode = kFrameModeArgs;
std::uint32_t g_parsedTask = 0;

int SetVarMode(std::uintptr_t value) {
  g_parsedMode = (g_parsedMode & ~(kFrameModeArgs | kFrameModeLocals)) | static_cast<std::uint32_t>(value);
  return 1;
}
int SetCallerMode(std::uintptr_t value) {
  g_parsedMode = (g_parsedMode & ~kFrameModeCaller) | static_cast<std::uint32_t>(value);
  return 1;
}
int SetTask(std::uintptr_t) {
  if (CBF_ValueArg("<task> ") == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
  g_parsedTask = static_cast<std::uint32_t>(CBF_ArgResult().value);
  return 1;
}

CommandEntry g_frameOptions[] = {
    {kCmdOption, "NV", "NOVAR", "  NoVar  ", 0, &SetVarMode, nullptr},
    {kCmdOption, "A", "ARGS", "  Args   ", 1, &SetVarMode, nullptr},
    {kCmdOption, "L", "LOCALS", " Locals  ", 3, &SetVarMode, nullptr},
    {kCmdOption, "NC", "NOCALLER", "NoCaller ", 0, &SetCallerMode, nullptr},
    {kCmdOption, "C", "CALLER", " Caller  ", 4, &SetCallerMode, nullptr},
    {kCmdOption, "T", "TASK", "  Task   ", 0, &SetTask, nullptr},
    kEnd,
};

CommandEntry g_frameRows[] = {
    {kCmdCommand, "F", "FRAME", "  Frame  ", 0, &VAR_FrameCommand, "emu:v.f"},
    {kCmdCommand, "L", "LOCAL", "  Local  ", 0, &VAR_LocalCommand, "emu:v.l"},
    kEnd,
};

WindowRecord* DefineWindow(FrameKind kind) {
  const bool frame = kind == FrameKind::Frame;
  // The frame window's left column holds the group colour cells of the
  // frame PCs, which take wide attributes; Var.Local has no such column.
  const std::uint32_t flags = frame ? kDefTextPane | kDefReusable | kDefWideAttributes | kDefElements
                                    : kDefTextPane | kDefReusable;
  // Both have the title line (their command, by which they are reused).
  WindowRecord* w = WIN_Define(flags, frame ? kLeftColumns : 0, 1, frame ? kLeftColumns : 0, 0, sizeof(FrameWindow*));
  if (!w) return nullptr;
  auto part = std::make_unique<FrameWindow>();
  part->kind = kind;
  part->format = VAR_CurrentFormat;
  part->format.lines.reset();
  part->mode = g_parsedMode;
  part->task = g_parsedTask;
  {
    ContextScope scope(part->context.get());
    HLL_ExprContextInit();
  }
  FrameWindow* raw = part.get();
  g_frameWindows.push_back(std::move(part));
  *static_cast<FrameWindow**>(w->Private()) = raw;
  w->icon = kFrameWindowIcon;
  w->draw = frame ? &VAR_DrawFrameWindow : &VAR_DrawLocalWindow;
  w->update = &VAR_WindowChangeHook;
  w->close = &CloseFrameWindow;
  w->elementCommand = &VAR_FrameWindowEvent;
  w->contentWidth = 0;
  w->contentHeight = 0;
  w->requestedHeight = 10;
  if (frame) PutHeader(*w, *raw);
  return w;
}

// The body of the frame window in the attributes the other Var windows
// show: only the low byte of a cell's attribute, without the formatter's
// colour steps (bits 16-23), which its wide attributes would otherwise send
// as other colours (its values light grey on grey).
class NarrowBody {
 public:
  explicit NarrowBody(WindowRecord& w) : w_(w) {}
  ~NarrowBody() {
    const int rows = w_.bufferHeight - w_.bufferTop;
    if (w_.cells.empty() || rows <= 0) return;
    for (int row = 0; row < rows; ++row) {
      std::uint32_t* cell = w_.Body() + static_cast<std::ptrdiff_t>(row) * w_.bufferWidth;
      for (int column = w_.bufferLeft; column < w_.bufferWidth; ++column, ++cell) *cell &= 0xFF00FFFFu;
    }
  }
  NarrowBody(const NarrowBody&) = delete;
  NarrowBody& operator=(const NarrowBody&) = delete;

 private:
  WindowRecord& w_;
};

// The register set a window shows: the current registers, or the saved
// context of its task.  False (after showing the error) when it holds no
// valid registers.
bool WindowRegisters(const FrameWindow& f, RegisterSnapshot* s) {
  VAR_CurrentSnapshot(s);
  if (f.task != 0) {
    std::array<std::uint32_t, kRegContextWords> set{};
    REG_LoadTaskContext(set.data(), f.task, 0);
    std::copy(set.begin(), set.begin() + std::min(kSnapshotWords, kRegContextWords), s->words);
    s->words[kFrameWordValidMask] = kAllKnown;
  }
  if (s->words[kRegWordValid] != 0) return true;
  const int status = static_cast<int>(s->words[kRegWordStatusCode]);
  EMU_ReportError(status > 1 ? status : 14);
  EMU_ShowLastMessage();
  return false;
}

const char* ReadErrorText(int code) {
  switch (code) {
    case 17: return "DTACKERR";
    case 16: return "BUSERR";
    case 37: return "data not available";
    case 22:
    case 62:
    case 114:
    case 115:
    case 116: return "error";
    default: return nullptr;
  }
}

// Prints the caller's source lines of the call (the lookup address of the
// frame, before its return address): the lines of its line record, at most
// 10.  widest receives the largest column written.
int PrintCallerLines(FrameWindow& f, const AddressValue& call, int line, int lastLine, int* widest) {
  const LineRecord* found = SYM_FindLineRecord(call);
  if (!found) return line;
  const LineRecord* record = nullptr;
  if (SYM_OpenSourceLines(AddressValue{found->start, call.access}, found, &record, true, kCallerLinesMax) == 0)
    return line;
  char text[1024];
  const OutputCursor& c = WIN_Cursor();
  for (std::uint32_t n = 0; n < kCallerLinesMax && line <= lastLine + 1; ++n) {
    if (SYM_ReadSourceText(0, text, sizeof text) == 0) break;
    WIN_GoTo(0, line);
    WIN_SetAttribute(Attr(0));
    WIN_PutString(text);
    *widest = std::max(*widest, c.column);
    WIN_ClearToEol(Attr(0) | ' ');
    NoteLine(f, line, call.offset, true);
    ++line;
  }
  return line;
}

// The left column of a frame line: "-" and the level in two digits (three
// when the column has room for them), the group colour cell of the frame
// PC and a separator cell.  A level above 99 in a column of two digits takes
// the colour cell's place.
void PrintLevel(int line, int level, const AddressValue& pc, int columns) {
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(Attr(0));
  WIN_GoTo(0, line);
  const int digits = columns - 3 >= 3 ? 3 : 2;
  char text[8];
  std::snprintf(text, sizeof text, "-%0*d", digits, std::clamp(level, 0, 999));
  WIN_PutString(text);
  if (level < 100 || digits == 3) {
    WIN_GoTo(1 + digits, line);
    GROUP_SetColorOfAddress(pc);
  }
  WIN_SetAttribute(Attr(0));
  WIN_GoTo(std::max(columns - 1, 2 + digits), line);
  WIN_PutChar(' ');
  WIN_SelectArea(kAreaBody);
}

}  // namespace

// ---- Frames of outer calls --------------------------------------------------------------------------

bool VAR_IsLocationValidInFrame(const RegisterSnapshot& snapshot, std::uint32_t location) {
  if (location == 0xFFFFFFFFu) return false;
  // A location program reads the registers through what the frame knows
  // (a register it lost leaves the value not available), in any frame;
  // register pieces only in the innermost one.
  if ((location & 0x80000000u) && !(location & 0x7FFF0000u)) return true;
  if (location >= 0x10000000u) return VAR_FramePc(snapshot).offset == EMU_RegisterContext(kRegCurrent)[kRegWordPc];
  const std::uint32_t mask = snapshot.words[kFrameWordValidMask];
  if (location < 32) return (mask >> location) & 1u;
  return mask & 1u;
}

int VAR_FindFrameOfFunction(const SymbolRecord* variable, const RegisterSnapshot* snapshot, AddressValue* out,
                            std::int32_t* outRegister) {
  if (!variable || !snapshot) return -1;
  // A variable of no function has no frame to be found in.
  const SymbolRecord* owner = OwningFunction(variable);
  if (!owner) return 0;
  RegisterSnapshot s = *snapshot;
  s.words[kFrameWordValidMask] = kAllKnown;
  const bool inRegister = (variable->flags & 0x70) == 0x10;
  std::array<std::uint32_t, 256> saves{};
  for (int level = 0; level < kFrameLevelMax; ++level) {
    const AddressValue lookup = VAR_FrameLookupPc(s);
    SYM_AutoLoadAt(lookup);
    const SymbolRecord* function = VAR_FindFunctionAt(lookup);
    if (function == owner) {
      const SymbolRecord* chosen = LiveDeclaration(variable, owner, lookup.offset);
      if (chosen) {
        VAR_SetFrameBase(&s);
        const AccessWord data = s.words[kRegWordDataAccess];
        if ((chosen->flags & 0x70) == 0x10) {
          const std::uint32_t reg = chosen->start;
          if (reg < saves.size() && saves[reg] != 0) {
            // The slot holds the whole register; the value is the part of
            // it that its type takes.
            std::uint32_t address = saves[reg];
            const int fits = HLL_RegisterValueOffset(SYM_SymbolType(chosen), &address);
            *out = AddressValue{address, data};
            return fits;
          }
          if (outRegister) *outRegister = static_cast<std::int32_t>(reg);
          return 1;
        }
        const std::uint32_t base = chosen->access;
        const std::uint32_t position = base >= 0x4000 ? base - 0x3FA1 : base;
        if (position >= static_cast<std::uint32_t>(kSnapshotWords)) return -1;
        *out = AddressValue{chosen->start + s.words[position], data};
        return 1;
      }
      // The nearest frame of its function is the variable's, also of a
      // recursive function: where none of its declarations has a place
      // (an optimised variable), it has no value, rather than that of an
      // outer call.
      return kHllFrameNoLocation;
    }
    // A function nested in the variable's function reaches it through the
    // frames of its enclosing functions: each of them must have a frame.
    const bool nested = function && function != owner && Encloses(owner, function);
    const int r = VAR_UnwindOneFrameVm(function, &s, inRegister ? saves.data() : nullptr, level);
    if (r != 1) return -1;
    if (VAR_FramePc(s).offset == 0) return 0;
    if (nested && !HasFrameRegister(&s)) return -1;
  }
  return 0;
}

const SymbolRecord* VAR_LocalInRegisterAt(const AddressValue& pc, std::uint32_t reg) {
  const SymbolRecord* function = VAR_FindFunctionAt(pc);
  if (!function) return nullptr;
  // Of the locals visible at the PC (as the frame lists them), the entry of
  // a location list that places one in the register there; of several, the
  // later declaration, the inner one.
  const SymbolRecord* found = nullptr;
  for (const SymbolRecord* listed : LocalList(function)) {
    if (listed->kind != kSymKindVariable) continue;
    const SymbolRecord* r = EntryAt(listed, pc.offset);
    if (!LiveAt(r, pc.offset) || !BlocksHold(r, function, pc.offset)) continue;
    if ((r->flags & 0x70) == kSymFlagRegister && r->start == reg) found = r;
  }
  return found;
}

// ---- The function line ------------------------------------------------------------------------------

void VAR_PrintFrameFunction(const SymbolRecord* function, const RegisterSnapshot& snapshot, std::uint32_t mode,
                            const VarFrameContext* frame, const InlinedFrame* inlined) {
  const std::uint32_t pc = VAR_FrameLookupPc(snapshot).offset;
  const VarFormat& fmt = VAR_CurrentFormat;
  OutputCursor& c = WIN_Cursor();
  WIN_SetAttribute(Attr(0));
  // The name, then the arguments: a C++ name without its parameter list.
  if (inlined)
    SYM_PrintFunctionName(inlined->name, inlined->nameLength);
  else
    SYM_PrintFunctionName(function->name, function->nameLength);
  WIN_PutChar('(');
  const std::vector<const SymbolRecord*> list = LocalList(function);
  // The symbols of this line: those of the inlined copy, or those of the
  // function outside every copy inlined into it.
  const SymbolRecord* copy = inlined ? inlined->scope : nullptr;
  const auto ours = [copy](const SymbolRecord* r) { return SYM_EnclosingInlinedScope(r) == copy; };
  // One entry per parameter: of the records of its location list the one
  // that has a place at the PC (else its first, shown as not available).
  std::vector<const SymbolRecord*> params;
  for (const SymbolRecord* listed : list) {
    if (!IsParameter(listed) || !ours(listed)) continue;
    const SymbolRecord* r = EntryAt(listed, pc);
    auto same = std::find_if(params.begin(), params.end(),
                             [&](const SymbolRecord* p) { return p->parent == r->parent && SameName(p, r); });
    if (same == params.end())
      params.push_back(r);
    else if (!LiveAt(*same, pc) && LiveAt(r, pc))
      *same = r;
  }
  if (mode & (kFrameModeArgs | kFrameModeLocals)) {
    const bool perLine = fmt.tree || fmt.open > 0;
    int nameWidth = 0;
    if (fmt.fixed)
      for (const SymbolRecord* p : params) nameWidth = std::max(nameWidth, static_cast<int>(p->nameLength));
    const int firstColumn = fmt.compact ? 2 : c.column;
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (perLine && (i > 0 || fmt.compact)) WIN_GoTo(firstColumn, c.line + 1);
      PrintSymbolOrMark(params[i], snapshot, pc, nameWidth, frame);
      if (i + 1 < params.size()) WIN_PutString(perLine ? "," : ", ");
    }
  }
  WIN_SetAttribute(Attr(0));
  WIN_PutChar(')');
  if (!(mode & kFrameModeLocals)) return;
  // The locals visible at the PC: nested blocks that hold it, of several
  // declarations of one name the innermost live one.
  std::vector<const SymbolRecord*> locals;
  for (const SymbolRecord* listed : list) {
    if (listed->kind != kSymKindVariable || IsParameter(listed) || !ours(listed)) continue;
    const SymbolRecord* r = EntryAt(listed, pc);
    if (!BlocksHold(r, function, pc) || !Usable(r, snapshot, pc, frame)) continue;
    auto same = std::find_if(locals.begin(), locals.end(), [&](const SymbolRecord* l) { return SameName(l, r); });
    if (same != locals.end()) {
      // The later declaration is the inner one.
      *same = r;
      continue;
    }
    locals.push_back(r);
  }
  int nameWidth = 0;
  if (fmt.fixed)
    for (const SymbolRecord* l : locals) nameWidth = std::max(nameWidth, static_cast<int>(l->nameLength));
  for (const SymbolRecord* l : locals) {
    WIN_ClearToEol(Attr(0) | ' ');
    WIN_GoTo(2, c.line + 1);
    PrintSymbolOrMark(l, snapshot, pc, nameWidth, frame);
  }
}

// ---- Var.Frame and Var.Local --------------------------------------------------------------------------

void VAR_InstallFrameProvider() {
  HLL_SetFrameProvider(&CallerFrame);
  HLL_SetFrameFinder(&FrameFinder);
  HLL_SetCallerUnwinder(&CallerAtCall);
  SYM_SetFrameReloadHook(&VAR_ForgetPrologues);
  VAR_RegisterCommandRows(g_frameRows);
}

int VAR_FrameCommand(std::uintptr_t) {
  VAR_UseDefaultFormat();
  g_parsedMode = kFrameModeArgs;
  g_parsedTask = 0;
  VAR_ParseFormatOptions(kVarParseNoVariable | kVarParseOptions);
  CBF_Options(g_frameOptions);
  CBF_EndOfArgs();
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  if (DefineWindow(FrameKind::Frame)) WIN_Open();
  return 1;
}

int VAR_LocalCommand(std::uintptr_t) {
  VAR_UseDefaultFormat();
  g_parsedMode = kFrameModeArgs | kFrameModeLocals;
  g_parsedTask = 0;
  VAR_ParseFormatOptions(kVarParseNoVariable);
  CBF_EndOfArgs();
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  if (DefineWindow(FrameKind::Local)) WIN_Open();
  return 1;
}

std::uint32_t VAR_FrameMode(WindowRecord& window) {
  FrameWindow* f = FrameOf(window);
  return f ? f->mode : 0;
}

int VAR_DrawFrameWindow(WindowRecord& w) {
  FrameWindow* f = FrameOf(w);
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(Attr(0));
  if (!f) {
    WIN_ClearArea();
    return 1;
  }
  VarRunningCells kept(w);
  NarrowBody narrow(w);
  WIN_FillArea(Attr(0) | ' ');
  WIN_SelectArea(kAreaLeftHeader);
  WIN_FillArea(Attr(0) | ' ');
  WIN_SelectArea(kAreaBody);
  // While the target runs and its registers cannot be read, the frames of
  // the last stop stay (their lines keep what the events need).
  if (f->task == 0 && !EMU_ContextValid(EMU_RegisterContext(kRegCurrent)) && kept.Restore(f->valuesShown)) return 1;
  f->valuesShown = false;
  f->linePc.clear();
  f->lineSource.clear();
  ContextScope scope(f->context.get());
  if (!f->context->pool) return -1;
  HLL_ExprReset();
  RegisterSnapshot s;
  if (!WindowRegisters(*f, &s)) return -1;
  VAR_UseWindowFormat(&f->format);
  VAR_CurrentFormat = f->format;
  if (!(f->mode & kFrameModeLocals)) VAR_CurrentFormat.tree = 0;
  VarFormatterState& fs = VAR_Formatter();
  fs.attributes = &VAR_WindowAttributes;
  fs.attributeIndex = 0;
  fs.maxColumnReached = 1;
  const SymbolRecord* top = VAR_FrameFunction(s);
  if (top != f->lastTop) {
    VAR_FreeFormatLines(f->format);
    f->lastTop = top;
  }
  CbfExecutingScope executing;
  const OutputCursor& c = WIN_Cursor();
  int line = 0;
  int result = 1;
  int widest = 1;
  const int first = f->task == 0 ? std::max(REG_FrameLevel(), 0) : 0;
  WalkedFramesScope walked(f->task == 0);
  bool ended = false;
  bool more = false;  // frames below the visible part
  int shownLevel = first;  // the level shown: inlined copies count as frames
  for (int level = first;; ++level) {
    if (line > c.lastLine + 1) {
      more = true;
      break;
    }
    if (level - first >= kFrameLevelMax) break;
    if (WIN_CheckBreak()) break;
    const AddressValue pc = VAR_FramePc(s);
    if (pc.offset == 0) {
      ended = true;
      break;
    }
    SYM_AutoLoadAt(pc);
    const SymbolRecord* function = VAR_FrameFunction(s);
    if (!function && !SYM_FrameSettings().assemblerFrames) {
      ended = true;
      break;
    }
    RegisterSnapshot shown = s;
    VAR_SetFrameBase(&shown);
    walked.Add(shown, true);
    // The values of a frame of the current registers are read as the
    // evaluator reads them in that frame; a task's frames by their
    // registers alone.
    const VarFrameContext frame{level - first};
    if (function && function->kind == kSymKindFunction) {
      // The copies inlined at the frame's place come first, innermost
      // first, each on a line of its own with a level of its own, as
      // gdb's backtrace shows them; the function they are inlined into
      // follows.
      // (A register set that Register.Up moved out of some of them starts
      // with the frame it shows.)
      const std::vector<InlinedFrame> copies = SYM_InlinedFramesAtStop(VAR_FrameLookupPc(s));
      for (std::size_t k = s.words[kRegWordInlineLevel]; k < copies.size(); ++k) {
        const InlinedFrame& copy = copies[k];
        const int copyLine = line;
        PrintLevel(line, shownLevel++, pc, w.headerColumns);
        WIN_GoTo(0, line);
        WIN_SetAttribute(Attr(0));
        VAR_PrintFrameFunction(function, shown, f->mode, f->task == 0 ? &frame : nullptr, &copy);
        widest = std::max(widest, c.column);
        WIN_ClearToEol(Attr(0) | ' ');
        for (int l = copyLine; l <= c.line; ++l) NoteLine(*f, l, pc.offset, false);
        line = c.line + 1;
      }
    }
    const int frameLine = line;
    PrintLevel(line, shownLevel++, pc, w.headerColumns);
    WIN_GoTo(0, line);
    WIN_SetAttribute(Attr(0));
    if (function && function->kind == kSymKindFunction) {
      VAR_PrintFrameFunction(function, shown, f->mode, f->task == 0 ? &frame : nullptr);
    } else if (function) {
      SYM_PrintDisplayName(function->name, function->nameLength);
      WIN_PutString(" (asm)");
    } else {
      EMU_ShowAddress(&pc);
      WIN_PutString(" (asm)");
    }
    widest = std::max(widest, c.column);
    WIN_ClearToEol(Attr(0) | ' ');
    for (int l = frameLine; l <= c.line; ++l) NoteLine(*f, l, pc.offset, false);
    line = c.line + 1;
    if ((f->mode & kFrameModeCaller) && s.words[kRegWordCallerFrame])
      line = PrintCallerLines(*f, VAR_FrameLookupPc(s), line, c.lastLine, &widest);
    const int r = VAR_UnwindOneFrameVm(function, &s, nullptr, level);
    if (r == 1) continue;
    WIN_GoTo(0, line);
    if (r == -1) {
      WIN_SetAttribute(Attr(kVarAttrError));
      WIN_PutString("no frame");
      ++line;
      ended = true;
      break;
    }
    if (const char* text = ReadErrorText(r)) {
      WIN_SetAttribute(Attr(kVarAttrError));
      WIN_PutString(text);
      WIN_ClearToEol(Attr(0) | ' ');
      ++line;
      ended = true;
      break;
    }
    EMU_ShowLastMessage();
    result = -1;
    break;
  }
  if (ended) {
    WIN_GoTo(0, line);
    WIN_SetAttribute(Attr(0));
    WIN_PutString("end of frame");
    WIN_ClearToEol(Attr(0) | ' ');
    ++line;
    WIN_GoTo(0, line);
    WIN_PrintRepeated('-', std::max(c.lastColumn + 1, 12));
    ++line;
  }
  VAR_UseWindowFormat(nullptr);
  f->valuesShown = result == 1;
  w.contentWidth = std::max(widest, fs.maxColumnReached);
  if (more && result == 1) {
    // How far the backtrace goes is known only once it is drawn: at least
    // another window of it follows.
    w.contentHeight = line + std::max(c.lastLine - c.firstLine + 1, 1);
    return 2;
  }
  w.contentHeight = std::max(line, 1);
  return result;
}

int VAR_DrawLocalWindow(WindowRecord& w) {
  FrameWindow* f = FrameOf(w);
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(Attr(0));
  if (!f) {
    WIN_ClearArea();
    return 1;
  }
  VarRunningCells kept(w);
  WIN_FillArea(Attr(0) | ' ');
  // While the target runs and its registers cannot be read, the locals of
  // the last stop stay, not current.
  if (f->task == 0 && !EMU_ContextValid(EMU_RegisterContext(kRegCurrent)) && kept.Restore(f->valuesShown)) return 1;
  f->valuesShown = false;
  ContextScope scope(f->context.get());
  if (!f->context->pool) return -1;
  HLL_ExprReset();
  RegisterSnapshot s;
  if (!WindowRegisters(*f, &s)) return -1;
  VAR_UseWindowFormat(&f->format);
  VAR_CurrentFormat = f->format;
  VarFormatterState& fs = VAR_Formatter();
  fs.attributes = &VAR_WindowAttributes;
  fs.attributeIndex = 0;
  SYM_AutoLoadAt(VAR_FramePc(s));
  const SymbolRecord* function = SYM_FindSymbolAtAddress(VAR_FrameLookupPc(s));
  if (function != f->lastTop) {
    VAR_FreeFormatLines(f->format);
    f->lastTop = function;
  }
  CbfExecutingScope executing;
  const OutputCursor& c = WIN_Cursor();
  int line = 0;
  int result = 1;
  // The function, then while it is nested in another function, the
  // enclosing ones in their frames.
  int walked = 0;
  WalkedFramesScope frames(f->task == 0);
  frames.Add(s, false);
  for (int depth = 0; function && function->kind == kSymKindFunction && depth < kFrameLevelMax; ++depth) {
    RegisterSnapshot shown = s;
    VAR_SetFrameBase(&shown);
    const VarFrameContext frame{walked};
    // In inlined code: the copies that hold the place, innermost first,
    // before the function they are inlined into.
    if (depth == 0) {
      for (const InlinedFrame& copy : SYM_InlinedFramesAtStop(VAR_FrameLookupPc(s))) {
        WIN_GoTo(0, line);
        VAR_PrintFrameFunction(function, shown, kFrameModeArgs | kFrameModeLocals, f->task == 0 ? &frame : nullptr,
                               &copy);
        WIN_ClearToEol(Attr(0) | ' ');
        line = c.line + 1;
      }
    }
    WIN_GoTo(0, line);
    VAR_PrintFrameFunction(function, shown, kFrameModeArgs | kFrameModeLocals, f->task == 0 ? &frame : nullptr);
    WIN_ClearToEol(Attr(0) | ' ');
    line = c.line + 1;
    const SymbolRecord* parent = EnclosingFunction(function);
    if (!parent || s.words[kFrameWordVm]) break;
    // Up the calls to the enclosing function's frame: normally its direct
    // call, else (called through other functions nested in it) the nearest
    // frame of it further up.
    int r = 1;
    bool reached = false;
    const SymbolRecord* inFrame = function;
    while (walked++ < kFrameLevelMax) {
      r = VAR_UnwindOneFrame(inFrame, &s, nullptr);
      if (r != 1 || VAR_FramePc(s).offset == 0) break;
      frames.Add(s, false);
      if (!HasFrameRegister(&s)) break;
      inFrame = VAR_FrameFunction(s);
      if (inFrame == parent) {
        reached = true;
        break;
      }
    }
    if (r > 1) {
      EMU_ShowLastMessage();
      result = -1;
      break;
    }
    if (!reached) {
      WIN_GoTo(0, line);
      WIN_SetAttribute(Attr(kVarAttrError));
      WIN_PutString("no frame");
      ++line;
      break;
    }
    function = parent;
  }
  if (!function && line == 0) {
    WIN_GoTo(0, 0);
    WIN_SetAttribute(Attr(kVarAttrError));
    WIN_PutString("no frame");
    line = 1;
  }
  VAR_UseWindowFormat(nullptr);
  f->valuesShown = result == 1;
  w.contentHeight = std::max(line, 1);
  return result;
}

namespace {

// The variable a line of the window shows ("n = 5"): the name in front of
// " = ", without the tree marker; empty for other lines.
std::string VariableOnLine(WindowRecord& w, int contentLine) {
  const int line = contentLine - w.geometry.scrollLine;
  const int width = w.bufferWidth - w.bufferLeft;
  if (line < 0 || line >= w.bufferHeight - w.bufferTop || width <= 0) return {};
  const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
  std::string text;
  for (int i = 0; i < width; ++i) text += (row[i] >> 24) == 0xFF ? ' ' : static_cast<char>(row[i] & 0xFF);
  const std::size_t equals = text.find(" = ");
  if (equals == std::string::npos) return {};
  std::size_t first = 0;
  while (first < equals && !(std::isalpha(static_cast<unsigned char>(text[first])) || text[first] == '_')) ++first;
  const std::string name = text.substr(first, equals - first);
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
  return plain ? name : std::string();
}

// The context menu of a line: the variable menu for a variable, the address
// menu of the frame's PC for the other lines of a frame.
int FrameLineMenu(WindowRecord& w, int contentLine, bool source, std::uint32_t pc, AccessWord access) {
  w.localTables[0] = nullptr;
  const std::string name = source ? std::string() : VariableOnLine(w, contentLine);
  if (!name.empty()) {
    VAR_SetSelectionText(name);
    return VAR_InstallSelectionMenu(w) == kSelNothing ? 0 : 1;
  }
  if (!pc) return 0;
  EMU_SelectAddress(AddressValue{pc, access}, w.number);
  EMU_BuildAddressPopupMenu();
  w.localTables[0] = EMU_AddressPopupMenu;
  return 1;
}

}  // namespace

int VAR_FrameWindowEvent(WindowRecord& w, int code) {
  if (code == kElementUsed) return WIN_ElementCommand(w, code);
  FrameWindow* f = FrameOf(w);
  if (!f) return 0;
  const WinPointer& p = WIN_Pointer();
  const auto at = static_cast<std::size_t>(std::max(p.contentLine, 0));
  const std::uint32_t pc = at < f->linePc.size() ? f->linePc[at] : 0;
  const bool source = at < f->lineSource.size() && f->lineSource[at];
  const AccessWord access = EMU_RegisterContext(kRegCurrent)[kRegWordProgAccess];
  switch (code) {
    case kEvClick:
      // The window takes the input focus: its context menu and double click
      // act on the line clicked.
      if (p.inside && !p.outside) WIN_SetInputFocus(w);
      return 1;
    case kEvMenu:
      if (!p.inside || p.outside) return 1;
      return FrameLineMenu(w, p.contentLine, source, pc, access);
    case kEvDouble: {
      if (!pc || !p.inside || p.outside) return 1;
      char text[64];
      std::snprintf(text, sizeof text, "Data.List 0x%08X", pc);
      WIN_SetCurrent(&w);
      WIN_ExecWindowCommand(text);
      return 1;
    }
    case kEvTrack: {
      if (!pc) return 1;
      const AddressValue address{pc, access};
      if (source) EMU_SetTrackDataAddress(&address);
      else EMU_SetTrackProgramAddress(&address);
      return 1;
    }
    case kEvCopy: return 1;
    default: return 0;
  }
}
