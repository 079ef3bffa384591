// Trace method selection: the method table and the registered methods, the
// five slots, the dispatch of "Trace", the state window and the save dialog.
#include "trace/core/tracemethod.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "core/host/fmt.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/zevfuncint.h"
#include "emu/emumsg.h"
#include "core/filedialog.h"
#include "trace/bookmark.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

// Holds the registered trace methods, remembers which one is selected, and sends the "Trace"
// commands, the state window and the save dialog to that method's hooks. Selecting a method lets
// its select hook aim the five slots, copies the objects found there into the object pointers,
// then aims the slots back at those pointers. Object options such as /HT move only the current
// slot, and the next dispatch undoes that. Which methods can be chosen, and which is the default,
// follows from the hardware inventory. Both windows are drawn from element lists built once, whose
// callbacks read and change the shared dialog and state data.
std::uint8_t TRACE_MethodIndex = kTraceMethodNone;
// A slot is the address of a cell that holds an object pointer, so both the slot and the cell
// behind it can be null; Deref covers the first case.
TraceSlot TRACE_BusSlot = nullptr;
TraceSlot TRACE_HtSlot = nullptr;
TraceSlot TRACE_FlowSlot = nullptr;
TraceSlot TRACE_CtsSlot = nullptr;
TraceSlot TRACE_CurrentSlot = nullptr;
// Filled from the slots in TRACE_SelectMethod. In the default setting each slot points at the
// matching pointer here.
TraceObject* TRACE_BusObject = nullptr;
TraceObject* TRACE_HtObject = nullptr;
TraceObject* TRACE_FlowObject = nullptr;
TraceObject* TRACE_CtsObject = nullptr;
TraceObject* TRACE_CurrentObject = nullptr;

namespace {

// A registered method with the cells its default select routine points the
// slots at.
struct MethodRow {
  TraceMethodHooks hooks;
  // Tells a filled row from a gap: the vector starts with empty rows and may grow past unused
  // indices, and Row answers null for those.
  bool registered = false;
};

struct MethodState {
  std::vector<MethodRow> rows = std::vector<MethodRow>(kTraceMethodCount);
  TraceHardware hardware;
};
// The state is a function-local static, so it is constructed on first use and is ready even for
// registrations that run during static initialization.
MethodState& Gm() {
  static MethodState m;
  return m;
}

// Save dialog state.
struct SaveDialogState {
  std::string fileName;
  std::string rangeText;
  std::string ranges;  // entries separated by 0x01
  int mode = 0;        // 0 BusTrace, 1 FlowTrace, 2 not offered
  int zip = 0;         // 2 not offered
  bool exportData = false;
};
SaveDialogState g_save;

// Registrations stay; the selection and the hardware inventory do not.
void Reset() {
  TRACE_MethodIndex = kTraceMethodNone;
  TRACE_BusSlot = TRACE_HtSlot = TRACE_FlowSlot = TRACE_CtsSlot = TRACE_CurrentSlot = nullptr;
  TRACE_BusObject = TRACE_HtObject = TRACE_FlowObject = TRACE_CtsObject = TRACE_CurrentObject = nullptr;
  Gm().hardware = TraceHardware{};
  g_save = SaveDialogState{};
  // Locks A, O, I, P and WX again, which TRACE_UpdateMethods may have opened for the former
  // hardware. The methods that need no hardware entry stay open, and the disabled rows are left
  // alone.
  for (CommandEntry* e = TRACE_MethodTable; e->flags; ++e)
    if (e->value != kTraceMethodArt && e->value != kTraceMethodLogger && e->value != kTraceMethodSnooper &&
        e->value != kTraceMethodFdx && e->value != kTraceMethodLa && !(e->flags & kCmdDisabled))
      e->flags |= kCmdLocked;
}
KvnResetRegistration g_reset(&Reset);

// Null covers an index out of range as well as a gap, so callers need one check only. The pointer
// goes into the vector and must not be kept across a registration, which may move the rows.
const MethodRow* Row(int index) {
  if (index < 0 || index >= static_cast<int>(Gm().rows.size())) return nullptr;
  const MethodRow& r = Gm().rows[static_cast<std::size_t>(index)];
  return r.registered ? &r : nullptr;
}

// Indices that behave as another method wherever the index is examined.
int Effective(int index) {
  // Only look-ups use the mapped index. TRACE_MethodIndex keeps the real one, so the method name
  // in the state window and the script functions still tell a merged or funnel method from its
  // base method.
  switch (index) {
    case kTraceMethodMergedAnalyzer:
    case kTraceMethodAnalyzerFunnel: return kTraceMethodAnalyzer;
    case kTraceMethodOnchipFunnel:
    case kTraceMethodMergedOnchip: return kTraceMethodOnchip;
    default: return index;
  }
}

bool OnSimulator() { return (EMU_ModeFlags() & kEmuModeSimulator) != 0; }

TraceObject* Deref(TraceSlot slot) { return slot ? *slot : nullptr; }

std::string SignedDec(std::int32_t value) {
  char text[24];
  // A 32-bit value needs at most 11 characters, so the buffer has room to spare; a negative length
  // becomes an empty string instead of a huge size.
  const int n = FMT_SignedDec(text, value);
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

// ---- Option handlers of the object selection --------------------------------------------

int OptHt(std::uintptr_t) {
  // The option handlers change the current slot only and leave the object pointers as they are.
  // TRACE_SelectDefaultObjects puts the slot back, so a choice does not leak into the next "Trace"
  // command.
  TRACE_CurrentSlot = TRACE_HtSlot;
  return 1;
}
int OptFlow(std::uintptr_t) {
  TRACE_CurrentSlot = TRACE_FlowSlot;
  return 1;
}
int OptBus(std::uintptr_t) {
  TRACE_CurrentSlot = TRACE_BusSlot;
  return 1;
}
int OptFile(std::uintptr_t) {
  // The loaded file has no slot of its own here: /FILE picks the object behind the CTS slot.
  TRACE_CurrentSlot = TRACE_CtsSlot;
  return 1;
}

// ---- State window -----------------------------------------------------------------------------

enum StateElement : int { kElMethod = 1, kElDisable, kElOff, kElArm, kElTrigger, kElBreak, kElRecords, kElUsed };

// Supplies just the button labels. The order must match kElDisable to kElBreak, because
// StateElements indexes it with number - kElDisable.
const CommandEntry kStateRows[] = {
    {kCmdCommand, nullptr, nullptr, "DISable", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "OFF", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "Arm", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "trigger", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "break", 0, nullptr, nullptr},
};

int PutText(ElementValueArgs& args, const std::string& text) {
  // The zero test also keeps capacity - 1 from wrapping around. Longer text is cut and still
  // terminated: "none" with a capacity of 4 gives "non" and returns 3.
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string MethodLongName(int index) {
  // Searches by the value column, since the rows are not in index order. A row without a long name
  // gives its short one, and an index without a row gives "none".
  for (const CommandEntry* e = TRACE_MethodTable; e->flags; ++e)
    if (static_cast<int>(e->value) == index) return e->longName ? e->longName : e->shortName;
  return "none";
}

int StateValue(const ElementEntry& e, ElementValueArgs& args) {
  // Only the low four bits carry the state. The -1 of "no method" becomes 15 here, which matches
  // no case below, so no button is shown as set.
  const int state = TRACE_GetMethodState() & 0x0f;
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      switch (e.number) {
        case kElDisable: return state == 4 || state == 5;
        case kElOff: return state == 0;
        case kElArm: return state == 1;
        // 1 marks the button as set and 2 as not offered, as in SaveValue. Trigger and break are
        // states the trace reaches by itself, so their buttons can show a state but have no
        // command.
        case kElTrigger: return state == 3 ? 1 : 2;
        case kElBreak: return state == 2 ? 1 : 2;
        default: return 0;
      }
    case ElementCall::Meter: return 0;
    case ElementCall::Text: {
      TraceObject* o = TRACE_Current();
      switch (e.number) {
        case kElMethod: return PutText(args, MethodLongName(TRACE_MethodIndex));
        case kElRecords: {
          // An object without range cells, or with the last record before the first, is shown as
          // empty. Records -100 to -1 give "-100.---1.", the third dash being the sign.
          if (!o || !o->firstCell || *o->lastCell < *o->firstCell) return PutText(args, "none");
          return PutText(args, SignedDec(*o->firstCell) + ".--" + SignedDec(*o->lastCell) + ".");
        }
        case kElUsed: {
          // Both ends count, so -100 to -1 gives 100, and an empty range with last = first - 1
          // gives 0. The sum is done in 64 bits because a full 32-bit range would overflow.
          const std::int64_t n = o && o->firstCell ? std::max<std::int64_t>(0, std::int64_t{*o->lastCell} - *o->firstCell + 1) : 0;
          return PutText(args, std::to_string(n) + ".");
        }
        default: return PutText(args, WIN_ElementLabel(e));
      }
    }
    case ElementCall::Command: {
      if (!args.command) return 0;
      // Same order as the enum from kElDisable on: kElOff is 3, so 3 - 2 picks entry 1,
      // "Trace.OFF". The strings are static, so the pointer handed out stays valid after the call.
      static const char* const kCommands[] = {"Trace.DISable", "Trace.OFF", "Trace.Arm"};
      if (e.number >= kElDisable && e.number <= kElArm) {
        *args.command = kCommands[e.number - kElDisable];
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

// The state byte the radio buttons of the state window are bound to.
std::uint8_t g_shownState = 0xff;

// State 5 is folded into 4 because both belong to the DISable button, whose selecting value is 4.
// A negative state becomes 0xff, which no button selects.
void TakeState() {
  const int state = TRACE_GetMethodState();
  g_shownState = state < 0 ? 0xff : static_cast<std::uint8_t>((state & 0x0f) == 5 ? 4 : state & 0x0f);
}

std::vector<ElementEntry>& StateElements() {
  // Built on the first call and unchanged afterwards. Open windows keep a pointer to the vector's
  // data, so adding entries later could leave them pointing at freed memory.
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  constexpr int kRadio = 2, kText = 11, kStatic = 0;
  auto add = [](std::uint16_t group, int kind, int number, const char* text, int row, int column, int width,
                std::uint32_t word = 0) {
    ElementEntry e;
    e.enable = group;
    e.kind = static_cast<std::uint32_t>(kind);
    e.number = number;
    e.row = static_cast<std::int16_t>(row);
    e.column = static_cast<std::int16_t>(column);
    e.endColumn = static_cast<std::int16_t>(column + width);
    e.endRow = static_cast<std::int16_t>(row);
    e.text = text;
    if (number >= kElDisable && number <= kElBreak) {
      // The state value that lights each button, in the order DISable, OFF, Arm, trigger, break.
      // It replaces the word passed to add and has to agree with the numbers tested in StateValue.
      static constexpr std::uint32_t kSelecting[] = {4, 0, 1, 3, 2};
      e.entry = &kStateRows[number - kElDisable];
      e.state = &g_shownState;
      word = kSelecting[number - kElDisable];
    }
    // Plain labels have number 0 and get no callback; their text is fixed.
    e.value = number ? &StateValue : nullptr;
    e.valueWord = word;
    list.push_back(e);
  };
  // The first argument is the group bit compared with the window's element mask. A mask of 0x413
  // contains 0x1, 0x2 and 0x400 and shows all four lines, while 0x203 leaves out records and used.
  add(0x1, kStatic, 0, "  method", 0, 0, 10);
  add(0x1, kText, kElMethod, nullptr, 0, 10, 20, 20);
  add(0x2, kStatic, 0, "   state", 1, 0, 10);
  add(0x2, kRadio, kElDisable, nullptr, 1, 10, 9);
  add(0x2, kRadio, kElOff, nullptr, 1, 20, 5);
  add(0x2, kRadio, kElArm, nullptr, 1, 26, 5);
  add(0x2, kRadio, kElTrigger, nullptr, 1, 32, 9);
  add(0x2, kRadio, kElBreak, nullptr, 1, 42, 7);
  add(0x400, kStatic, 0, " records", 2, 0, 10);
  add(0x400, kText, kElRecords, nullptr, 2, 10, 26, 26);
  add(0x400, kStatic, 0, "    used", 3, 0, 10);
  add(0x400, kText, kElUsed, nullptr, 3, 10, 14, 14);
  // A default entry ends the list; windows get only the data pointer and no length.
  list.push_back(ElementEntry{});
  return list;
}

// Each refresh recomputes the group mask and the method's values.
int DrawStateWindow(WindowRecord& window) {
  const std::uint32_t mask = TRACE_StateWindowGroups();
  // The mask changes when another method is selected while the window is open. Only then is the
  // height laid out again.
  if (window.geometry.elementMask != mask) {
    window.geometry.elementMask = mask;
    window.openElementMask = mask;
    WIN_LayoutHeight(window);
  }
  // The method's refresh hook goes first; without one the current object's state function is
  // asked. Either must run before TakeState and the drawing, or the window would show the values
  // of the previous refresh.
  if (const MethodRow* r = Row(Effective(TRACE_MethodIndex)); r && r->hooks.refresh) r->hooks.refresh();
  else if (TraceObject* o = TRACE_Current(); o && o->stateFn) o->stateFn(o, nullptr);
  TakeState();
  return WIN_RefreshContent(window);
}

// Only requests a redraw; DrawStateWindow then does the actual reading of the state.
void StateTimer(WindowRecord& window) { window.redraw |= kRedrawKeep; }

// ---- Save dialog --------------------------------------------------------------------------------

void AddRange(TraceObject* o, std::int64_t first, std::int64_t last) {
  const std::int32_t f = *o->firstCell, l = *o->lastCell;
  // Takes 64-bit input so that callers can add or subtract a margin near the 32-bit limits. With
  // records -5000 to -1, a window of -10200 to 9800 becomes "(-5000.)--(-1.)".
  const auto clip = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, f, l)); };
  // Must come before the first clip call, as std::clamp requires the lower bound not to exceed the
  // upper one. An empty trace adds no entry.
  if (f > l) return;
  if (!g_save.ranges.empty()) g_save.ranges += '\x01';
  g_save.ranges += "(" + SignedDec(clip(first)) + ".)--(" + SignedDec(clip(last)) + ".)";
}

// The save dialog's window ("sART"): file name, range, mode, ZIP, Ok and Cancel.
constexpr std::uint32_t kSaveDialogId = ('s' << 24) | ('A' << 16) | ('R' << 8) | 'T';
// The numbers from kSvBus to kSvBrowse index kSaveRows with number - kSvBus, so the two orders
// must stay the same. The two input fields come first and have no row there.
enum SaveElement : int { kSvFile = 1, kSvRange, kSvBus, kSvFlow, kSvZip, kSvOk, kSvCancel, kSvBrowse };
constexpr int kTraceFileKind = 6;  // ".ad"
// The window elements need a byte to bind to, so mode and ZIP exist twice, here and in g_save.
// Each change has to write both; the command text is made from g_save.
std::uint8_t g_saveMode = 0;  // bound byte of the mode radio buttons
std::uint8_t g_saveZip = 0;   // bound byte of the ZIP check box

const CommandEntry kSaveRows[] = {
    {kCmdCommand, nullptr, nullptr, "BusTrace ", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "FlowTrace", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "   ZIP   ", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "Ok", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "Cancel", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "browse...", 0, nullptr, nullptr},
};

// The file selector's answer fills the file name (a cancelled selector
// answers with an empty name and leaves it).
int BrowseAnswer(const char* name, int*) {
  // Cut to the same 512 characters as a name typed into the field.
  if (name && *name) g_save.fileName = std::string(name).substr(0, 512);
  // The dialog may have been closed while the selector was open; the name is stored anyway and
  // just the redraw is left out. The window is reached through WIN_Current after the search by its
  // id.
  if (WIN_FindById(kSaveDialogId))
    if (WindowRecord* w = WIN_Current()) w->redraw |= kRedrawKeep;
  return 1;
}

void CloseSaveDialog() {
  if (WIN_FindById(kSaveDialogId))
    if (WindowRecord* w = WIN_Current()) WIN_Close(*w);
}

int SaveValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      switch (e.number) {
        // With mode 2 the bound byte is 2 as well, so neither button counts as set and both return
        // just the "not offered" value 2.
        case kSvBus: return (g_saveMode == 0 ? 1 : 0) | (g_save.mode == 2 ? 2 : 0);
        case kSvFlow: return (g_saveMode == 1 ? 1 : 0) | (g_save.mode == 2 ? 2 : 0);
        case kSvZip: return (g_saveZip ? 1 : 0) | (g_save.zip == 2 ? 2 : 0);
        default: return 0;
      }
    case ElementCall::Meter: return 0;
    case ElementCall::Text:
      switch (e.number) {
        case kSvFile: return PutText(args, g_save.fileName);
        case kSvRange: return PutText(args, g_save.rangeText);
        default: return PutText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command: {
      const std::string text = args.text ? args.text : "";
      switch (e.number) {
        case kSvFile: g_save.fileName = text.substr(0, 512); return 0;
        case kSvRange: g_save.rangeText = text; return 0;
        // The guard keeps a mode that is not offered at 2. Without it a click would add /BusTrace
        // or /FlowTrace to the command of an object that has no such choice.
        case kSvBus: if (g_save.mode != 2) g_save.mode = g_saveMode = 0; return 0;
        case kSvFlow: if (g_save.mode != 2) g_save.mode = g_saveMode = 1; return 0;
        case kSvZip:
          // Toggles between 0 and 1 and writes the new value to both copies; 2 stays as it is.
          if (g_save.zip != 2) g_save.zip = g_saveZip = g_save.zip ? 0 : 1;
          return 0;
        case kSvOk:
          // The dialog closes only if the command returned 1. After any other result it stays open
          // with the input kept, so the user can correct it and press Ok again.
          if (WIN_ExecWindowCommand(TRACE_SaveDialogCommand().c_str()) == 1) CloseSaveDialog();
          return 0;
        case kSvCancel: CloseSaveDialog(); return 0;
        case kSvBrowse: TRACE_BrowseSaveFile(); return 0;
        default: return 0;
      }
    }
  }
  return 0;
}

std::vector<ElementEntry>& SaveElements() {
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  constexpr int kCheck = 1, kRadio = 2, kButton = 3, kField = 5, kStatic = 0;
  auto add = [](int kind, int number, const char* text, int row, int column, int width, std::uint32_t word = 0) {
    ElementEntry e;
    e.enable = 1;
    e.kind = static_cast<std::uint32_t>(kind);
    e.number = number;
    e.row = static_cast<std::int16_t>(row);
    e.column = static_cast<std::int16_t>(column);
    e.endColumn = static_cast<std::int16_t>(column + width);
    e.endRow = static_cast<std::int16_t>(row);
    e.text = text;
    e.value = number ? &SaveValue : nullptr;
    e.valueWord = word;
    if (number >= kSvBus) e.entry = &kSaveRows[number - kSvBus];
    // Both radio buttons share one byte, and their words 0 and 1 below are the values of
    // g_save.mode that select them.
    if (number == kSvBus || number == kSvFlow) e.state = &g_saveMode;
    if (number == kSvZip) e.state = &g_saveZip;
    list.push_back(e);
  };
  add(kStatic, 0, "filename", 0, 0, 10);
  add(kField, kSvFile, nullptr, 0, 10, 40, 512);
  add(kButton, kSvBrowse, nullptr, 0, 51, 10);
  add(kStatic, 0, "range", 1, 0, 10);
  add(kField, kSvRange, nullptr, 1, 10, 40, 256);
  add(kStatic, 0, "mode", 2, 0, 10);
  add(kRadio, kSvBus, nullptr, 2, 10, 12, 0);
  add(kRadio, kSvFlow, nullptr, 2, 23, 12, 1);
  add(kCheck, kSvZip, nullptr, 3, 10, 12, 1);
  add(kButton, kSvOk, nullptr, 4, 10, 8);
  add(kButton, kSvCancel, nullptr, 4, 20, 8);
  list.push_back(ElementEntry{});
  return list;
}

}  // namespace

// The fifth column is the method index that TRACE_MethodOption receives; MethodLongName and Reset
// search by it as well, so the row order is free. Locked rows wait for TRACE_UpdateMethods to find
// their hardware. The zero flags of the last row end each loop over the table.
CommandEntry TRACE_MethodTable[] = {
    {kCmdKeyword | kCmdLocked, "A", "ANALYZER", "Analyzer ", 0, &TRACE_MethodOption, "emu:t.method.a"},
    {kCmdKeyword, "ART", nullptr, "   ART   ", 7, &TRACE_MethodOption, "emu:t.method.art"},
    {kCmdKeyword, "LOGGER", nullptr, " LOGGER  ", 1, &TRACE_MethodOption, "emu:t.method.l"},
    {kCmdKeyword, "SNOOP", "SNOOPER", " SNOOPer ", 2, &TRACE_MethodOption, "emu:t.method.snoop"},
    {kCmdKeyword, "FDX", nullptr, "   FDX   ", 6, &TRACE_MethodOption, "emu:t.method.fdx"},
    {kCmdKeyword | kCmdLocked, "O", "ONCHIP", " Onchip  ", 3, &TRACE_MethodOption, "emu:t.method.o"},
    {kCmdKeyword | kCmdLocked, "I", "INTEGRATOR", "Integrator", 4, &TRACE_MethodOption, "emu:t.method.i"},
    {kCmdKeyword | kCmdLocked, "P", "PROBE", "  Probe  ", 5, &TRACE_MethodOption, "emu:t.method.p"},
    {kCmdKeyword, "LA", nullptr, "   LA    ", 8, &TRACE_MethodOption, "emu:t.method.la"},
    {kCmdKeyword | kCmdDisabled, "MA", "MERGEDANALYZER", "MergedAnalyzer", 9, &TRACE_MethodOption,
     "emu:t.method.ma"},
    {kCmdKeyword | kCmdDisabled, "AF", "ANALYZERFUNNEL", "AnalyzerFunnel", 10, &TRACE_MethodOption,
     "emu:t.method.af"},
    {kCmdKeyword | kCmdDisabled, "OF", "ONCHIPFUNNEL", "OnchipFunnel", 11, &TRACE_MethodOption,
     "emu:t.method.of"},
    {kCmdKeyword | kCmdLocked, "WX", "WEXLANTOR", "Wexlantor", 12, &TRACE_MethodOption, "emu:t.method.wx"},
    {kCmdKeyword | kCmdDisabled, "MO", "MERGEDONCHIP", "MergedOnchip", 13, &TRACE_MethodOption,
     "emu:t.method.mo"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Shared by all commands with an object choice. The flags of HT, FT and BT are rewritten by
// ANA_UpdateCommandFlags before each parse; FILE keeps its own.
CommandEntry TRACE_SelectOptions[] = {
    {kCmdOption, "FILE", nullptr, "  FILE   ", 0, &OptFile, "emu:t.file"},
    {kCmdOption, "HT", nullptr, "   HT    ", 0, &OptHt, "emu:t.ht"},
    {kCmdOption, "FT", "FLOWTRACE", "FlowTrace", 0, &OptFlow, "emu:t.flowtrace"},
    {kCmdOption, "BT", "BUSTRACE", "BusTrace ", 0, &OptBus, "emu:t.bustrace"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

namespace {
// Used by TRACE_Dispatch when the selected method brings no group table. METHOD starts disabled
// like in a method's own group and is enabled for the length of a dispatch.
CommandEntry g_methodlessGroup[] = {
    {kCmdSubCommand, "STATE", nullptr, "  STATE  ", 0, &TRACE_OpenStateWindow, "emu:t.state"},
    {kCmdSubCommand | kCmdDisabled, "METHOD", nullptr, " METHOD  ", 0, &TRACE_MethodCommand, "emu:t.method"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
}  // namespace

// ---- Registry ---------------------------------------------------------------------------------

int TRACE_RegisterMethod(const TraceMethodHooks& hooks) {
  // A name that is already known keeps its row and gets the new hooks, so registering twice does
  // not add a second row. Names are compared with strcmp and therefore must not be null.
  for (std::size_t i = 0; i < Gm().rows.size(); ++i)
    if (Gm().rows[i].registered && std::strcmp(Gm().rows[i].hooks.name, hooks.name) == 0) {
      Gm().rows[i].hooks = hooks;
      return static_cast<int>(i);
    }
  // A negative index asks for a new row at the end. A fixed index past the end grows the vector:
  // with 14 rows, index 16 makes 17 rows and leaves 14 and 15 as gaps.
  std::size_t index = hooks.index >= 0 ? static_cast<std::size_t>(hooks.index) : Gm().rows.size();
  if (index >= Gm().rows.size()) Gm().rows.resize(index + 1);
  Gm().rows[index].hooks = hooks;
  Gm().rows[index].hooks.index = static_cast<int>(index);
  Gm().rows[index].registered = true;
  return static_cast<int>(index);
}

const TraceMethodHooks* TRACE_MethodHooks(int index) {
  const MethodRow* r = Row(index);
  return r ? &r->hooks : nullptr;
}

// Counts gaps too, so a loop up to this number has to expect null from TRACE_MethodHooks.
int TRACE_MethodRowCount() { return static_cast<int>(Gm().rows.size()); }

bool TRACE_MethodFillGauge(const TraceObject* object, TraceFillGauge* gauge) {
  if (!object) return false;
  // Asks the registered methods in index order until one accepts the object. The selection plays
  // no part, as the object may belong to a method that is not selected.
  for (const MethodRow& r : Gm().rows)
    if (r.registered && r.hooks.fillGauge && r.hooks.fillGauge(object, gauge)) return true;
  return false;
}

int TRACE_MethodLiveSample(const TraceObject* object, TraceRecord* slots) {
  if (!object) return 0;
  // The first answer other than 0 wins; 0 sends the question on to the next method.
  for (const MethodRow& r : Gm().rows)
    if (r.registered && r.hooks.liveSample)
      if (const int got = r.hooks.liveSample(object, slots)) return got;
  return 0;
}

// Writing to the inventory has no effect on the method table by itself; TRACE_UpdateMethods must
// run afterwards.
TraceHardware& TRACE_Hardware() { return Gm().hardware; }

// ---- Selection ----------------------------------------------------------------------------------

void TRACE_SelectMethod(int index) {
  // A negative index keeps the method and only fetches its objects again.
  if (index >= 0) TRACE_MethodIndex = static_cast<std::uint8_t>(index);
  const int method = Effective(TRACE_MethodIndex);
  const MethodRow* r = Row(method);
  if (r && r->hooks.select) r->hooks.select();
  // The copies must be made before TRACE_SelectDefaultObjects, which aims the slots at these very
  // pointers and would lose what the select hook had set. Without a select hook the slots are
  // unchanged; in their default setting each pointer then just receives its own value.
  TRACE_BusObject = Deref(TRACE_BusSlot);
  TRACE_HtObject = Deref(TRACE_HtSlot);
  TRACE_FlowObject = Deref(TRACE_FlowSlot);
  TRACE_CtsObject = Deref(TRACE_CtsSlot);
  TRACE_CurrentObject = Deref(TRACE_CurrentSlot);
  // A method chosen while it reports DISable (4) is switched to OFF, but not on the simulator and
  // not on a mere refresh with a negative index. The objects are already in place when the hook
  // runs.
  if (index >= 0 && r && r->hooks.state && r->hooks.state() == 4 && !OnSimulator() && r->hooks.off) r->hooks.off();
  TRACE_SelectDefaultObjects();
}

void TRACE_SelectDefaultObjects() {
  TRACE_BusSlot = &TRACE_BusObject;
  TRACE_HtSlot = &TRACE_HtObject;
  TRACE_FlowSlot = &TRACE_FlowObject;
  TRACE_CtsSlot = &TRACE_CtsObject;
  TRACE_CurrentSlot = &TRACE_CurrentObject;
}

int TRACE_MethodOption(std::uintptr_t value) {
  CBF_EndOfArgs();
  TRACE_SelectMethod(static_cast<int>(value));
  return 1;
}

// "METHOD ART" and "METHOD.ART" both name the option.
int TRACE_MethodCommand(std::uintptr_t) {
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(TRACE_MethodTable));
  return CBF_Keyword(TRACE_MethodTable);
}

int TRACE_GetMethodState() {
  // -1 means that no method is selected, as opposed to the 4 of a method without a state hook.
  // Callers that mask the result have to test for it first if the difference matters.
  if (TRACE_MethodIndex >= kTraceMethodCount) return -1;
  const MethodRow* r = Row(Effective(TRACE_MethodIndex));
  // A method that is not built in this system reports DISable.
  return r && r->hooks.state ? r->hooks.state() : 4;
}

void TRACE_UpdateMethods() {
  // Everything that depends on hardware is locked first and then opened by the inventory, so a
  // part that has gone also loses its keyword.
  for (const char* name : {"A", "WX", "O", "OF", "I", "P"}) CBF_LockKeyword(TRACE_MethodTable, name, 1);
  const TraceHardware& h = Gm().hardware;
  // Later blocks override earlier ones, so the preference rises from ART through Integrator and
  // Onchip to Analyzer. With an integrator, onchip 1, core 0 and no analyzer, the default ends as
  // Onchip.
  int def = kTraceMethodArt;
  if (h.probe) CBF_LockKeyword(TRACE_MethodTable, "P", 0);
  if (h.integrator) {
    CBF_LockKeyword(TRACE_MethodTable, "I", 0);
    def = h.core >= 2 ? kTraceMethodArt : kTraceMethodIntegrator;
  }
  if (h.onchip == 1 || h.onchip == 2) {
    CBF_LockKeyword(TRACE_MethodTable, "O", 0);
    CBF_LockKeyword(TRACE_MethodTable, "OF", 0);
    // Value 2 opens the keywords like 1 but leaves the default as the blocks above set it.
    if (h.onchip != 2) def = kTraceMethodOnchip;
  }
  if (h.wexlantor) CBF_LockKeyword(TRACE_MethodTable, "WX", 0);
  if (h.analyzer) {
    // The analyzer becomes the default only for a core value up to 1 without the variant flag; its
    // keyword is opened in either case.
    if (h.core <= 1 && !h.analyzerVariantFlag) def = kTraceMethodAnalyzer;
    CBF_LockKeyword(TRACE_MethodTable, "A", 0);
  }
  const int current = TRACE_MethodIndex;
  // A method the user chose survives an update unless it is Onchip, the new default is Onchip, or
  // it reports DISable. A method missing from this system reports 4 too and is replaced that way.
  if (current == kTraceMethodOnchip || def == kTraceMethodOnchip || current == kTraceMethodNone ||
      TRACE_GetMethodState() == 4)
    TRACE_SelectMethod(def);
}

void TRACE_UpdateMethodList() { TRACE_UpdateMethods(); }

void TRACE_ResetMethod() {
  // Clearing the index makes the test at the end of TRACE_UpdateMethods true, so the default is
  // selected whatever was chosen before.
  TRACE_MethodIndex = kTraceMethodNone;
  TRACE_UpdateMethods();
}

int TRACE_ResetAllMethods(std::uintptr_t) {
  CBF_EndOfArgs();
  TRACE_ResetAll();
  return 1;
}

void TRACE_InitMethod() {
  const MethodRow* r = Row(Effective(TRACE_MethodIndex));
  if (!r) return;
  // Init runs before arm, so the trace starts from its initialized state. Either hook may be
  // missing.
  if (r->hooks.init) r->hooks.init();
  if (r->hooks.arm) r->hooks.arm();
}

void TRACE_OffMethod() {
  if (const MethodRow* r = Row(Effective(TRACE_MethodIndex)); r && r->hooks.off) r->hooks.off();
}

int TRACE_Dispatch(std::uintptr_t) {
  TRACE_SelectDefaultObjects();
  if (TRACE_MethodIndex >= kTraceMethodCount) return 1;
  const MethodRow* r = Row(Effective(TRACE_MethodIndex));
  // A method whose group this system does not have: its state and the
  // method switch only.
  TraceMethodHooks fallback;
  // Lives in the function's frame because h may refer to it until the group handler has returned.
  fallback.groupTable = g_methodlessGroup;
  const TraceMethodHooks& h = r && r->hooks.groupTable ? r->hooks : fallback;
  // Through "Trace" the group's first METHOD row (the method switch) is
  // allowed; reached directly the group refuses it.
  struct MethodRowGuard {
    // The destructor disables METHOD and clears the flag on every return path and when an
    // exception passes through, so a failed command cannot leave METHOD open for direct use of the
    // group.
    CommandEntry* table;
    bool* viaTrace;
    ~MethodRowGuard() {
      CBF_DisableKeyword(table, "METHOD", 1);
      if (viaTrace) *viaTrace = false;
    }
  } guard{h.groupTable, h.viaTrace};
  if (h.viaTrace) *h.viaTrace = true;
  // Must stay enabled while the handler runs, since the subcommand is looked up in there.
  CBF_DisableKeyword(h.groupTable, "METHOD", 0);
  if (h.groupHandler) return h.groupHandler(CBF_TableValue(h.groupTable));
  return CBF_SubCommand(CBF_TableValue(h.groupTable));
}

std::uint32_t TRACE_StateWindowGroups() {
  const int method = TRACE_MethodIndex;
  if (method >= kTraceMethodCount) return 0;
  const MethodRow* r = Row(Effective(method));
  // Bits 0x1 and 0x2 are the method and state lines, and 0x400 adds records and used. The first,
  // Integrator and Probe cases take the registered hooks' bits, or 0x3 without a row, and add one
  // of their own: 0x3 becomes 0x103 for the analyzer. The others are fixed.
  switch (Effective(method)) {
    case kTraceMethodAnalyzer: return (r ? r->hooks.stateGroups : 0x3u) | 0x100u;
    case kTraceMethodLogger: return 0x413;
    case kTraceMethodSnooper: return 0x423;
    case kTraceMethodIntegrator: return (r ? r->hooks.stateGroups : 0x3u) | 0x1000u;
    case kTraceMethodProbe: return (r ? r->hooks.stateGroups : 0x3u) | 0x2000u;
    case kTraceMethodFdx: return 0x443;
    case kTraceMethodArt: return 0x483;
    case kTraceMethodLa: return 0x40b;
    case kTraceMethodWexlantor: return 0x203;
    case kTraceMethodOnchip: return 0x803;
    default: return 0;
  }
}

int TRACE_OpenStateWindow(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = &DrawStateWindow;
  w->update = &StateTimer;
  w->geometry.elements = StateElements().data();
  w->geometry.elementMask = TRACE_StateWindowGroups();
  // Fills the byte the radio buttons are bound to before the window is shown for the first time.
  TakeState();
  WIN_LayoutHeight(*w);
  // The size has a lower limit of 64 by 21: content 49 wide still gets 64, and wider content keeps
  // its own width.
  w->requestedWidth = std::max(w->contentWidth, 64);
  w->requestedHeight = std::max(w->contentHeight, 21);
  WIN_Open();
  return 1;
}

void TRACE_CoreChanged() {}

void ANA_UpdateCommandFlags(CommandEntry* table, int objectOptions) {
  // Two separate marks are used. FT is disabled if the command takes no object options, and locked
  // if there is no flow object, whatever the command takes. HT is disabled in both cases, while BT
  // depends on the command alone.
  const bool flow = TRACE_FlowSlot && *TRACE_FlowSlot;
  if (objectOptions) {
    CBF_DisableKeyword(table, "HT", !(TRACE_HtSlot && *TRACE_HtSlot));
    CBF_DisableKeyword(table, "BT", 0);
    CBF_DisableKeyword(table, "FT", 0);
  } else {
    CBF_DisableKeyword(table, "HT", 1);
    CBF_DisableKeyword(table, "BT", 1);
    CBF_DisableKeyword(table, "FT", 1);
  }
  CBF_LockKeyword(table, "FT", !flow);
}

void ANA_ParseTraceSelectOption(int objectOptions) {
  // Has to come before the parse, because the table still carries the flags of the last command
  // that used it.
  ANA_UpdateCommandFlags(TRACE_SelectOptions, objectOptions);
  CBF_Option(TRACE_SelectOptions);
}

// Never null, so TRACE_SaveDialogCommand can build a string from it without a check.
const char* TRACE_GetMethodName(const TraceObject* o) { return o && o->name ? o->name : ""; }

// The ranges offered by the save dialog, entries separated by 0x01.
const std::string& TRACE_SaveDialogRanges() { return g_save.ranges; }

namespace {
void OpenSaveState(int exportFlag);
}  // namespace

void TRACE_BrowseSaveFile() {
  // The selector abandons what runs; the dialog stays open and takes its answer.
  CBF_TryCall([](void*) { CBF_BrowseFileArg("", 0, kTraceFileKind, 0, &BrowseAnswer); }, nullptr);
}

std::string TRACE_SaveDialogCommand() {
  // The object is asked for when the command is built, not when the dialog opens. Object
  // "Analyzer", file "x.ad", range "(-5000.)--(-1.)", mode 0 and zip 1 give "Analyzer.SAVE x.ad
  // (-5000.)--(-1.) /BusTrace /ZIP". An empty name is sent as "*", and mode 2 adds no mode option.
  std::string text = TRACE_GetMethodName(TRACE_Current());
  text += g_save.exportData ? ".EXPORT " : ".SAVE ";
  text += g_save.fileName.empty() ? "*" : g_save.fileName;
  text += " " + g_save.rangeText;
  if (g_save.mode != 2) text += g_save.mode == 1 ? " /FlowTrace" : " /BusTrace";
  if (g_save.zip == 1) text += " /ZIP";
  return text;
}

void TRACE_OpenSaveDialog(int exportFlag) {
  // Runs before the window is made, so a dialog opened again starts with fresh values instead of
  // the last input.
  OpenSaveState(exportFlag);
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 0, 0, 0, 0, kSaveDialogId);
  if (!w) return;
  w->ownerTag = kSaveDialogId;
  w->geometry.elements = SaveElements().data();
  w->geometry.elementMask = 1;
  WIN_LayoutHeight(*w);
  w->requestedWidth = w->contentWidth;
  w->requestedHeight = w->contentHeight;
  WIN_Open();
}

namespace {
void OpenSaveState(int exportFlag) {
  TraceObject* o = TRACE_Current();
  g_save.fileName.clear();
  g_save.rangeText.clear();
  g_save.ranges.clear();
  g_save.exportData = exportFlag != 0;
  g_save.mode = o && (o->viewFlags & kTraceViewFlowMask) ? 1 : 0;
  g_save.zip = 0;
  // Only analyzer and onchip objects offer a mode and ZIP. For the others, and without an object,
  // both are set to 2, which keeps them out of the command text too.
  if (!o || (o->kind != TraceKind::Analyzer && o->kind != TraceKind::Onchip)) g_save.mode = g_save.zip = 2;
  g_saveMode = static_cast<std::uint8_t>(g_save.mode);
  g_saveZip = 0;
  // Protects the range code below, which reads the first and last cells without a check. An object
  // that has a first cell must therefore also have last and REF cells.
  if (!o || !o->firstCell) return;
  const std::int64_t wanted = o->wantedCell ? *o->wantedCell : TRACE_UNSET;
  if (wanted != TRACE_UNSET) AddRange(o, wanted - 10000, wanted + 10000);
  if (const std::int64_t ref = *o->refCell; ref != TRACE_UNSET) AddRange(o, ref - 10000, ref + 10000);
  // With records -200000 to -1 this offers "(-200000.)--(-190000.)" and the next line
  // "(-100001.)--(-1.)". For a trace of 5000 records both become the whole range, and the repeated
  // entry is kept.
  AddRange(o, *o->firstCell, std::int64_t{*o->firstCell} + 10000);
  AddRange(o, std::int64_t{*o->lastCell} - 100000, *o->lastCell);
  // The bookmark pairs are appended as they come, without clipping to the recorded range.
  if (const std::string pairs = BOOKMARK_ListTimePairs(); !pairs.empty()) {
    if (!g_save.ranges.empty()) g_save.ranges += '\x01';
    g_save.ranges += pairs;
  }
}
}  // namespace

// ---- Script functions ----------------------------------------------------------------------------

namespace {
// Compares the selected index itself and not the one from Effective, so a merged or funnel
// analyzer does not count as the analyzer here. The script arguments are not used.
template <int Index>
void MethodIs(void* result, const void* const*) {
  ZevResultBool(result, TRACE_MethodIndex == Index);
}
}  // namespace

void TRACE_FnMethodAnalyzer(void* result, const void* const* arguments) { MethodIs<kTraceMethodAnalyzer>(result, arguments); }
void TRACE_FnMethodWexlantor(void* result, const void* const* arguments) { MethodIs<kTraceMethodWexlantor>(result, arguments); }
void TRACE_FnMethodOnchip(void* result, const void* const* arguments) { MethodIs<kTraceMethodOnchip>(result, arguments); }
void TRACE_FnMethodLogger(void* result, const void* const* arguments) { MethodIs<kTraceMethodLogger>(result, arguments); }
void TRACE_FnMethodSnooper(void* result, const void* const* arguments) { MethodIs<kTraceMethodSnooper>(result, arguments); }
void TRACE_FnMethodIntegrator(void* result, const void* const* arguments) { MethodIs<kTraceMethodIntegrator>(result, arguments); }
void TRACE_FnMethodProbe(void* result, const void* const* arguments) { MethodIs<kTraceMethodProbe>(result, arguments); }
void TRACE_FnMethodFdx(void* result, const void* const* arguments) { MethodIs<kTraceMethodFdx>(result, arguments); }
void TRACE_FnMethodArt(void* result, const void* const* arguments) { MethodIs<kTraceMethodArt>(result, arguments); }
void TRACE_FnMethodLa(void* result, const void* const* arguments) { MethodIs<kTraceMethodLa>(result, arguments); }

// ---- The "Trace" group ------------------------------------------------------------------------

CommandEntry TRACE_TraceList[] = {
    {kCmdSubCommand, "STATE", nullptr, "  STATE  ", 0, nullptr, "emu:t.state"},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, nullptr, "emu:t.l"},
    {kCmdSubCommand, "LN", "LISTNESTING", "ListNesting", 0, nullptr, "emu:t.ln"},
    {kCmdSubCommand, "T", "TIMING", " Timing  ", 0, nullptr, "emu:t.t"},
    {kCmdSubCommand, "V", "VIEW", "  View   ", 0, nullptr, "emu:t.v"},
    {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, nullptr, "emu:t.stat"},
    {kCmdSubCommand, "C", "CHART", "  Chart  ", 0, nullptr, "emu:t.c"},
    {kCmdSubCommand, "PROC", "PROFILECHART", "PROfileChart", 0, nullptr, "emu:t.proc"},
    {kCmdSubCommand, "DRAW", nullptr, "  DRAW   ", 0, nullptr, "emu:t.draw"},
    {kCmdSubCommand, "COV", "COVERAGE", "COVerage ", 0, nullptr, "emu:t.cov"},
    {kCmdSubCommand, "PROTO", "PROTOCOL", "PROTOcol ", 0, nullptr, "emu:t.proto"},
    {kCmdSubCommand, "PRO", "PROFILE", " PROfile ", 0, nullptr, "emu:t.pro"},
    {kCmdSubCommand, "G", "GET", "   Get   ", 0, nullptr, "emu:t.g"},
    {kCmdSubCommand, "CTS", nullptr, "   CTS   ", 0, nullptr, "emu:cts"},
    {kCmdSubCommand, "METHOD", nullptr, " METHOD  ", 0, nullptr, "emu:t.method"},
    {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, nullptr, "emu:t.m"},
    {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, nullptr, "emu:t.size"},
    {kCmdSubCommand, "DIS", "DISABLE", " DISable ", 0, nullptr, "emu:t.dis"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 0, nullptr, "emu:t.off"},
    {kCmdSubCommand, "A", "ARM", "   Arm   ", 0, nullptr, "emu:t.a"},
    {kCmdSubCommand, "I", "INIT", "  Init   ", 0, nullptr, "emu:t.i"},
    {kCmdSubCommand, "SS", "SNAPSHOT", "SnapShot ", 0, nullptr, "emu:t.ss"},
    {kCmdSubCommand, "TEST", nullptr, "  TEST   ", 0, nullptr, "emu:t.test"},
    {kCmdSubCommand, "AA", "AUTOARM", " AutoArm ", 0, nullptr, "emu:t.aa"},
    {kCmdSubCommand, "AI", "AUTOINIT", "AutoInit ", 0, nullptr, "emu:t.ai"},
    {kCmdSubCommand, "SA", "SELFARM", " SelfArm ", 0, nullptr, "emu:t.sa"},
    {kCmdSubCommand, "AUTOTEST", nullptr, "AUTOTEST ", 0, nullptr, "emu:t.autotest"},
    {kCmdSubCommand, "AS", "AUTOSTART", "AutoStart", 0, nullptr, "emu:t.as"},
    {kCmdSubCommand, "REF", nullptr, "   REF   ", 0, nullptr, "emu:t.ref"},
    {kCmdSubCommand, "BM", "BOOKMARK", "BookMark ", 0, nullptr, "emu:t.bm"},
    {kCmdSubCommand, "F", "FIND", "  Find   ", 0, nullptr, "emu:t.f"},
    {kCmdSubCommand, "FA", "FINDALL", " FindAll ", 0, nullptr, "emu:t.fa"},
    {kCmdSubCommand, "FC", "FINDCHANGE", "FindChange", 0, nullptr, "emu:t.fc"},
    {kCmdSubCommand, "CP", "COMPARE", " ComPare ", 0, nullptr, "emu:t.cp"},
    {kCmdSubCommand, "GOTO", nullptr, "  GOTO   ", 0, nullptr, "emu:t.goto"},
    {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, nullptr, "emu:t.load"},
    {kCmdSubCommand, "SAVE", nullptr, "  SAVE   ", 0, nullptr, "emu:t.save"},
    {kCmdSubCommand, "EXPORT", nullptr, " EXPORT  ", 0, nullptr, "emu:t.export"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, nullptr, "emu:t.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
