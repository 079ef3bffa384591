// The task stack coverage window and its commands.
#include "rtos/taskstack.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/host/state.h"
#include "core/cbf.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emuflag.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "emu/litecache.h"
#include "rtos/extcall.h"
#include "rtos/extsvc.h"
#include "rtos/orti.h"
#include "rtos/ortieval.h"
#include "rtos/task.h"
#include "rtos/taskext.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kBudgetMs = 100;
constexpr std::uint32_t kPrintBudgetMs = 5000;
constexpr std::uint32_t kBlockMax = 256;
constexpr std::uint8_t kWrittenFlag = 0x02;
constexpr std::uint32_t kAttrDimmed = 0x0800;
constexpr int kNameWidth = 32;
constexpr int kSpColumn = 18;
constexpr int kPercentColumn = 27;
constexpr int kLowestColumn = 32;
constexpr int kSpareColumn = 41;
constexpr int kMaxColumn = 50;
constexpr int kBarColumn = 55;
constexpr int kBarCells = 50;

TaskStackSettings g_settings;
// A clean start forgets the pattern and direction a description set.
void ResetSettings() { g_settings = TaskStackSettings{}; }
KvnResetRegistration g_settingsReset(ResetSettings);

struct StackView {
  std::vector<TaskStackEntry> entries;
  bool allTasks = true;
  // The data copy that the extension's stack routine runs on, handed over
  // by its information routine.
  ExtMemoryRecord stackExData;
};
StackView g_view;

void DropStackExData() { TASK_ExtFreeCallData(g_view.stackExData); }
// A clean start frees every data copy at once: the window's is forgotten.
void ForgetStackExData() { g_view.stackExData = ExtMemoryRecord{}; }
KvnResetRegistration g_stackExReset(ForgetStackExData);

// Runs the information routine of the extension's extended stack service
// again: it sees the current task list and names the stack routine.
void PrepareStackEx() {
  if (EXT_IsLoaded() && EXT_Services().stackExInfo != 0) TASK_ExtStackExInfo(g_view.stackExData);
}

bool HasFlagMemory() { return (EMU_ModeFlags() & 0x40) != 0; }

void DecidePatternMode() {
  if (g_settings.patternMode == 2) g_settings.patternMode = HasFlagMemory() ? 0 : 1;
}

WindowRecord* StackWindow() { return WIN_FindByOwner(kTaskStackWindowId); }

// The bounds of ORTI's STACK object or of another source's task.
bool BoundsFromSources(TaskStackEntry& e) {
  const TaskSource& def = TASK_Source(TaskSourceKind::Definition);
  if (def.active && def.active() && def.stackBounds) {
    std::uint32_t sp = 0, high = 0, low = 0;
    if (def.stackBounds(e.magic, sp, high, low) && (high != 0 || low != 0)) {
      e.low = low;
      e.high = high;
      e.spKnown = sp != 0;
      e.sp = sp;
      return true;
    }
  }
  if (EXT_IsLoaded()) {
    const TaskSource& ext = TASK_Source(TaskSourceKind::Extension);
    std::uint32_t sp = 0, high = 0, low = 0;
    if (ext.stackBounds && ext.stackBounds(e.magic, sp, high, low) && (high != 0 || low != 0)) {
      e.low = low;
      e.high = high;
      e.spKnown = sp != 0;
      e.sp = sp;
      return true;
    }
    if (EXT_AnalyzerRoutines().stackEx != 0) {
      // The same four words, the two ends the other way round in the block.
      const ExtStackWords w = TASK_ExtStackExEntry(e.magic, e.extId, g_view.stackExData);
      if (w[0] == e.magic && (w[1] != 0 || w[2] != 0)) {
        e.high = w[1];
        e.low = w[2];
        e.spKnown = w[3] != 0;
        e.sp = w[3];
        return true;
      }
    }
  }
  if (ORTI_ItemCount() > 0) {
    OrtiStackBounds b;
    ORTI_StackBounds(static_cast<std::int32_t>(e.magic), &b);
    if (b.magic != kOrtiOtherMagic && (b.high != 0 || b.low != 0)) {
      e.low = b.low;
      e.high = b.high;
      return true;
    }
  }
  return false;
}

std::string TaskName(std::uint32_t magic) {
  if (ORTI_IsActive() || ORTI_ItemCount() > 0) return ORTI_ObjectName(static_cast<std::int32_t>(magic));
  return TASK_FormatName(magic);
}

// The tasks of all-tasks mode, from the first source that lists them.
struct TaskSet {
  bool known = false;  // a source answered
  bool fromExtension = false;
  std::vector<std::uint32_t> magics;
  std::vector<std::uint32_t> ids;  // the extension's stack ids, one per magic
};

// The extension's extended stack list (magics with their ids), else its
// task list; not known when it has neither or its routine failed.
TaskSet ListExtension() {
  TaskSet set;
  set.fromExtension = true;
  const ExtServiceEntries& services = EXT_Services();
  if (services.stackExList != 0) {
    std::array<std::uint32_t, kTaskListMax> first{}, second{};
    const int n = TASK_ExtStackExList(first, second);
    if (n < 0) return set;
    set.magics.assign(first.begin(), first.begin() + n);
    set.ids.assign(second.begin(), second.begin() + n);
  } else {
    std::array<std::uint32_t, kTaskListMax> list{};
    const int n = TASK_ExtTaskList(list);
    if (n < 0) return set;
    set.magics.assign(list.begin(), list.begin() + n);
    set.ids.assign(set.magics.size(), 0);
  }
  set.known = true;
  return set;
}

TaskSet ListAll() {
  TaskSet set;
  const TaskSource& def = TASK_Source(TaskSourceKind::Definition);
  if (def.active && def.active() && def.listMagics) {
    if (def.listMagics(set.magics) < 0) return TaskSet{};
    set.known = true;
  } else if (EXT_IsLoaded() && (EXT_Services().stackExList != 0 || EXT_Services().taskList != 0)) {
    set = ListExtension();
    if (!set.known) return TaskSet{};
  } else if (ORTI_ItemCount() > 0) {
    ORTI_ListStacks(&set.magics);
    set.magics.pop_back();  // the end mark
    set.known = true;
  } else {
    return set;
  }
  if (set.magics.size() > kTaskStackMax) set.magics.resize(kTaskStackMax);
  set.ids.resize(set.magics.size(), 0);
  return set;
}

void Rebuild() {
  const TaskSet set = ListAll();
  if (!set.known) {
    g_view.entries.clear();
    return;
  }
  g_view.entries.resize(set.magics.size());
  for (std::size_t i = 0; i < set.magics.size(); ++i) {
    TaskStackEntry& e = g_view.entries[i];
    if (!e.used || e.magic != set.magics[i] || e.extId != set.ids[i]) e = TaskStackEntry{};
    e.used = true;
    e.magic = set.magics[i];
    e.extId = set.ids[i];
    e.boundsKnown = TASK_StackBoundsOfTask(e);
  }
}

// One block of the coverage scan; false when the scan stops without result.
enum class Step { Found, Continue, Stop };

Step ScanBlock(TaskStackEntry& e) {
  const TaskStackSettings& s = g_settings;
  if (e.scan < e.low || e.scan > e.high) return Step::Stop;
  std::uint64_t length = s.growsUp ? e.scan - e.low : e.high - e.scan + 1;
  length = std::min<std::uint64_t>(length, kBlockMax);
  if (length < 1) return Step::Stop;
  std::uint64_t start = e.scan;
  if (s.growsUp) {
    if (e.scan < length) return Step::Stop;
    start = e.scan - length;
  }
  if (start > 0xFFFFFFFFu) return Step::Stop;
  std::uint8_t block[kBlockMax];
  const auto n = static_cast<std::uint32_t>(length);
  AddressValue at{static_cast<std::uint32_t>(start), e.lowClass};
  if (s.patternMode == 0) {
    if (EMU_ReadOverlayMemory(block, &at, n) != 1 || block[0] == 0xFF) return Step::Stop;
  } else if (LITECACHE_Read(&at, block, n) != 1) {
    return Step::Stop;
  }
  const int unit = s.patternMode == 0 ? 1 : std::max(s.patternLength, 1);
  const auto differs = [&](std::uint32_t offset) {
    if (s.patternMode == 0) return (block[offset] & kWrittenFlag) != 0;
    return std::memcmp(block + offset, s.pattern, static_cast<std::size_t>(unit)) != 0;
  };
  const auto units = n / static_cast<std::uint32_t>(unit);
  for (std::uint32_t k = 0; k < units; ++k) {
    // Growing down the search runs from the bottom up, growing up from the top down.
    const std::uint32_t offset = s.growsUp ? (units - 1 - k) * static_cast<std::uint32_t>(unit)
                                           : k * static_cast<std::uint32_t>(unit);
    if (differs(offset)) {
      e.scan = start + offset + (s.growsUp && s.patternMode == 1 ? 1 : 0);
      return Step::Found;
    }
  }
  if (s.growsUp) {
    e.scan = start;
  } else {
    e.scan = start + length;
  }
  return Step::Continue;
}

void Scan(TaskStackEntry& e) {
  e.scan = g_settings.growsUp ? e.high : e.low;
  e.scanClass = e.lowClass;
  for (;;) {
    const Step step = ScanBlock(e);
    if (step == Step::Found) {
      e.scanDone = true;
      return;
    }
    if (step == Step::Stop) break;
  }
  // The whole stack still holds the pattern.
  if ((!g_settings.growsUp && e.scan == e.high + 1) || (g_settings.growsUp && e.scan == e.low)) e.scanDone = true;
}

void PutHex8(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value & 0xFFFFFFFFu));
  WIN_PutString(text);
}

void PutAddressField(std::uint64_t value) {
  WIN_SetAttribute(kAttrPlain | kTagField);
  PutHex8(value);
  WIN_SetAttribute(kAttrPlain);
}

void DrawPercent(std::uint64_t value, const TaskStackEntry& e) {
  WIN_SetColumn(kPercentColumn);
  if (e.high <= e.low) {
    WIN_PrintRepeated(' ', 4);
    return;
  }
  if (value < e.low || value > e.high) {
    WIN_PutString("  - ");
    return;
  }
  char text[8];
  std::snprintf(text, sizeof text, "%3u%%", TASK_StackPercent(value, e.low, e.high));
  WIN_PutString(text);
}

void DrawCoverage(const TaskStackEntry& e) {
  WIN_SetColumn(kLowestColumn);
  if (!e.scanDone || e.high <= e.low) {
    WIN_PrintRepeated(' ', 22);
    return;
  }
  const bool inside = e.scan >= e.low && e.scan <= e.high;
  if (inside)
    PutAddressField(e.scan);
  else
    WIN_PrintRepeated(' ', 8);
  WIN_SetColumn(kSpareColumn);
  const std::uint64_t spare = g_settings.growsUp ? e.high - e.scan : e.scan - e.low;
  PutHex8(spare);
  WIN_SetColumn(kMaxColumn);
  const std::uint32_t percent = inside ? TASK_StackPercent(e.scan, e.low, e.high) : 0;
  char text[8];
  std::snprintf(text, sizeof text, "%3u%%", percent);
  WIN_PutString(text);
  WIN_SetColumn(kBarColumn);
  const int cells = std::min<int>(static_cast<int>(percent / 2), kBarCells);
  WIN_SetAttribute(kAttrBar);
  if (cells > 0)
    WIN_PrintRepeated(' ', cells);
  else if (percent != 0)
    WIN_PutChar(kGlyphTiny);
  WIN_SetAttribute(kAttrPlain);
}

int DrawStacks(WindowRecord& w) {
  PrepareStackEx();
  if (g_view.allTasks) Rebuild();
  DecidePatternMode();
  const bool print = w.kind == kWinKindPrint;
  const std::uint32_t deadline = OS_GetTimeMs() + (print ? kPrintBudgetMs : kBudgetMs);
  bool spPending = EMU_RunState() == 0;
  const std::uint32_t currentSp = spPending ? EMU_RegisterContext(kRegCurrent)[kRegWordSp] : 0;

  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(kAttrHeader);
  WIN_GoTo(0, 0);
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_GoTo(0, 0);
  WIN_PutString("low      high    ");
  WIN_SetColumn(kSpColumn);
  WIN_PutString("sp          %");
  WIN_SetColumn(kLowestColumn);
  WIN_PutString("lowest   spare    max ");
  WIN_SetColumn(kBarColumn);
  WIN_PutString("0   10   20   30   40   50   60   70   80   90  100");
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kAttrHeader);
  WIN_GoTo(0, 0);

  std::vector<const TaskStackEntry*> shown;
  for (const TaskStackEntry& e : g_view.entries)
    if (e.used) shown.push_back(&e);
  if (shown.empty()) {
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, WIN_Cursor().firstLine);
    WIN_ClearRest();
    WIN_ShowContentNotice(w, "no task information found", false);
    return 1;
  }

  WIN_SelectArea(kAreaBody);
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  const int first = std::max(w.geometry.scrollLine, 0);
  bool scanning = false;
  bool deadlinePassed = false;
  int line = 0;
  for (; line < visible && first + line < static_cast<int>(shown.size()); ++line) {
    const int index = first + line;
    auto& e = const_cast<TaskStackEntry&>(*shown[static_cast<std::size_t>(index)]);
    if (!scanning && !deadlinePassed && index >= g_settings.continueLine) scanning = true;
    // Name in the tag column, right-aligned.
    WIN_SelectArea(kAreaLeftHeader);
    WIN_SetAttribute(kAttrBody);
    WIN_GoTo(0, y0 + line);
    std::string name = TaskName(e.magic);
    if (name.size() > static_cast<std::size_t>(kNameWidth)) name.resize(kNameWidth);
    WIN_PrintRepeated(' ', kNameWidth - static_cast<int>(name.size()));
    WIN_PutString(name.c_str());
    WIN_PutChar(' ');
    WIN_SelectArea(kAreaBody);
    WIN_SetAttribute(kAttrPlain);
    WIN_GoTo(0, y0 + line);
    WIN_ClearToEol(' ');
    WIN_GoTo(0, y0 + line);
    if (e.low == 0 && e.high == 0) {
      WIN_PrintRepeated(' ', 17);
    } else {
      PutAddressField(e.low);
      WIN_PutChar(' ');
      PutAddressField(e.high);
    }
    if (scanning) {
      TaskStackEntry fresh = e;
      if (TASK_StackBoundsOfTask(fresh)) {
        e.spKnown = fresh.spKnown;
        e.sp = fresh.sp;
      }
    }
    WIN_SetColumn(kSpColumn);
    std::uint64_t sp = 0;
    bool haveSp = false;
    if (spPending && currentSp >= e.low && currentSp <= e.high) {
      sp = currentSp;
      haveSp = true;
      spPending = false;
      PutAddressField(sp);
    } else if (e.spKnown) {
      sp = e.sp;
      haveSp = true;
      WIN_SetAttribute(kAttrDimmed | kTagField);
      PutHex8(sp);
      WIN_SetAttribute(kAttrPlain);
    } else {
      WIN_PrintRepeated(' ', 8);
    }
    if (haveSp)
      DrawPercent(sp, e);
    else {
      WIN_SetColumn(kPercentColumn);
      WIN_PrintRepeated(' ', 4);
    }
    if (scanning) {
      e.scanDone = false;
      Scan(e);
    }
    DrawCoverage(e);
    if (scanning && static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) {
      scanning = false;
      deadlinePassed = true;
      g_settings.continueLine = index + 1;
    }
  }
  if (!deadlinePassed || g_settings.continueLine >= first + visible ||
      g_settings.continueLine >= static_cast<int>(shown.size()))
    g_settings.continueLine = 0;
  if (spPending && line < visible) {
    WIN_SelectArea(kAreaLeftHeader);
    WIN_SetAttribute(kAttrBody);
    WIN_GoTo(0, y0 + line);
    WIN_PrintRepeated(' ', kNameWidth - 7);
    WIN_PutString("(other)");
    WIN_PutChar(' ');
    WIN_SelectArea(kAreaBody);
    WIN_SetAttribute(kAttrPlain);
    WIN_GoTo(0, y0 + line);
    WIN_ClearToEol(' ');
    WIN_GoTo(kSpColumn, y0 + line);
    PutAddressField(currentSp);
    ++line;
  }
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, y0 + line);
  WIN_ClearRest();
  WIN_SelectArea(kAreaLeftHeader);
  WIN_GoTo(0, y0 + line);
  WIN_ClearRest();
  w.contentHeight = static_cast<std::int32_t>(shown.size()) + 1;
  // Redrawn while the scan has lines left.
  if (deadlinePassed) w.redraw |= kRedrawPartial;
  return 1;
}

// The shown entries, in line order.
std::vector<TaskStackEntry*> ShownEntries() {
  std::vector<TaskStackEntry*> shown;
  for (TaskStackEntry& e : g_view.entries)
    if (e.used) shown.push_back(&e);
  return shown;
}

// Select: the clicked address becomes the tracked data address; double
// click: Data.dump of it.
int StackEvent(WindowRecord&, int code) {
  const WinPointer& p = WIN_Pointer();
  if (p.outside || p.contentLine < 0) return 0;
  const std::vector<TaskStackEntry*> shown = ShownEntries();
  if (p.contentLine >= static_cast<int>(shown.size())) return 0;
  const TaskStackEntry& e = *shown[static_cast<std::size_t>(p.contentLine)];
  const int c = p.contentColumn;
  std::uint64_t offset = 0;
  if (c >= 0 && c < 8)
    offset = e.low;
  else if (c >= 9 && c < 17)
    offset = e.high;
  else if (c >= kSpColumn && c < kSpColumn + 8 && e.spKnown)
    offset = e.sp;
  else if (c >= kLowestColumn && c < kLowestColumn + 8 && e.scanDone && e.scan >= e.low && e.scan <= e.high)
    offset = e.scan;
  else
    return 0;
  if (offset > 0xFFFFFFFFu) return 0;
  const AddressValue a{static_cast<std::uint32_t>(offset), 0x21000000u};
  EMU_SetTrackDataAddress(&a);
  if (code == 4) {
    char text[64];
    const int n = EMU_FormatAddress(text, &a);
    WIN_ExecWindowCommand(("Data.dump " + std::string(text, static_cast<std::size_t>(n))).c_str());
  }
  return 1;
}

// ---- The selection windows of ADD and ReMove without a magic --------------------------------

struct Selection {
  bool adding = true;
  std::vector<std::uint32_t> magics;
};
Selection g_selection;

int DrawSelection(WindowRecord& w) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(kAttrHeader);
  WIN_GoTo(0, 0);
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_GoTo(0, 0);
  WIN_PutString("magic     id     name");
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrPlain);
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  const int first = std::max(w.geometry.scrollLine, 0);
  int line = 0;
  for (; line < visible && first + line < static_cast<int>(g_selection.magics.size()); ++line) {
    const std::uint32_t magic = g_selection.magics[static_cast<std::size_t>(first + line)];
    WIN_GoTo(0, y0 + line);
    WIN_ClearToEol(' ');
    WIN_GoTo(0, y0 + line);
    PutAddressField(magic);
    WIN_PutString("  ");
    if (EXT_IsLoaded() && EXT_Services().taskId != 0) {
      char id[16];
      std::snprintf(id, sizeof id, "%5u. ", TASK_ExtTaskId(magic));
      WIN_PutString(id);
    } else {
      WIN_PutString("       ");
    }
    WIN_PutString(TaskName(magic).c_str());
  }
  WIN_GoTo(0, y0 + line);
  WIN_ClearRest();
  w.contentHeight = static_cast<std::int32_t>(g_selection.magics.size());
  return 1;
}

int SelectionEvent(WindowRecord& w, int code) {
  if (code != 4) return 0;
  const WinPointer& p = WIN_Pointer();
  if (p.outside || p.contentLine < 0 || p.contentLine >= static_cast<int>(g_selection.magics.size())) return 0;
  char text[32];
  std::snprintf(text, sizeof text, "0x%X", g_selection.magics[static_cast<std::size_t>(p.contentLine)]);
  const std::string command = std::string(g_selection.adding ? "TASK.STacK.ADD " : "TASK.STacK.ReMove ") + text;
  WIN_Close(w);
  WIN_ExecWindowCommand(command.c_str());
  return 1;
}

void OpenSelection(bool adding, std::vector<std::uint32_t> magics) {
  g_selection.adding = adding;
  g_selection.magics = std::move(magics);
  if (WindowRecord* old = WIN_FindByOwner(kTaskStackSelectId)) WIN_Close(*old);
  WindowRecord* w = WIN_Define(kDefTextPane, 0, 2, 0, 1, 0);
  if (!w) return;
  w->ownerTag = kTaskStackSelectId;
  w->draw = &DrawSelection;
  w->elementCommand = &SelectionEvent;
  w->contentWidth = 40;
  w->contentHeight = static_cast<std::int32_t>(g_selection.magics.size());
  WIN_Open();
}

void CloseStacks(WindowRecord&) {
  DropStackExData();
  g_view.entries.clear();
  g_view.entries.shrink_to_fit();
  g_view.allTasks = true;
}

// A changed setting or list shows in the next redraw.
void Redraw() {
  if (WindowRecord* w = StackWindow()) w->redraw |= kRedrawFull;
}

bool NeedWindow() {
  if (StackWindow()) return true;
  WIN_Info("no task.stack window found");
  return false;
}

// A magic and, when given, the range that is its stack.
struct MagicArg {
  bool given = false;
  std::uint32_t magic = 0;
  bool range = false;
  AddressValue low, high;
};

MagicArg ParseMagicAndRange() {
  MagicArg a;
  if (CBF_AtEnd()) return a;
  a.magic = TASK_ParseTaskArg();
  a.given = true;
  const int kind = CBF_GetAddressArgument(kParAddressRange | kAdrEmpty | kAdrData | kAdrSimple);
  if (kind == static_cast<int>(kParAddressRange)) {
    a.range = true;
    a.low = EMU_ResultAddress(0);
    a.high = EMU_ResultAddress(1);
  }
  return a;
}

bool FillEntry(TaskStackEntry& e, const MagicArg& a) {
  e = TaskStackEntry{};
  e.used = true;
  e.magic = a.magic;
  if (a.range) {
    e.low = a.low.offset;
    e.lowClass = a.low.access;
    e.high = a.high.offset;
    e.highClass = a.high.access;
    e.boundsKnown = true;
    return true;
  }
  e.boundsKnown = TASK_StackBoundsOfTask(e);
  return e.boundsKnown;
}

int CmdAdd(std::uintptr_t) {
  const MagicArg a = ParseMagicAndRange();
  CBF_EndOfArgs();
  if (!NeedWindow()) return 1;
  if (!a.given) {
    const TaskSet all = ListAll();
    if (!all.known) {
      WIN_Info("no task information found");
      return 1;
    }
    // The extension's list ends at otherMagic: an empty one began with it.
    if ((all.fromExtension && all.magics.empty()) ||
        (!all.magics.empty() && all.magics.front() == TASK_State().otherMagic && !ORTI_IsActive())) {
      WIN_Info("no tasks found");
      return 1;
    }
    std::vector<std::uint32_t> missing;
    for (const std::uint32_t m : all.magics) {
      bool shown = false;
      for (const TaskStackEntry& e : g_view.entries) shown = shown || (e.used && e.magic == m);
      if (!shown) missing.push_back(m);
    }
    OpenSelection(true, std::move(missing));
    return 1;
  }
  TaskStackEntry entry;
  PrepareStackEx();
  FillEntry(entry, a);
  if (g_view.allTasks) {
    // The list shown so far stays; from now on it is explicit.
    g_view.allTasks = false;
  }
  Redraw();
  for (TaskStackEntry& e : g_view.entries)
    if (!e.used) {
      e = entry;
      return 1;
    }
  if (g_view.entries.size() >= kTaskStackMax) {
    WIN_Info("maximum task stacks exceeded");
    return 1;
  }
  if (g_view.entries.size() == g_view.entries.capacity()) g_view.entries.reserve(g_view.entries.size() + 10);
  g_view.entries.push_back(entry);
  return 1;
}

int CmdRemove(std::uintptr_t) {
  const bool given = !CBF_AtEnd();
  const std::uint32_t magic = given ? TASK_ParseTaskArg() : 0;
  CBF_EndOfArgs();
  if (!NeedWindow()) return 1;
  if (!given) {
    std::vector<std::uint32_t> shown;
    for (const TaskStackEntry& e : g_view.entries)
      if (e.used) shown.push_back(e.magic);
    OpenSelection(false, std::move(shown));
    return 1;
  }
  for (TaskStackEntry& e : g_view.entries)
    if (e.used && e.magic == magic) {
      e.used = false;
      g_view.allTasks = false;
      Redraw();
      return 1;
    }
  WIN_Info("magic not found");
  return 1;
}

int CmdReset(std::uintptr_t) {
  const bool given = !CBF_AtEnd();
  const std::uint32_t magic = given ? TASK_ParseTaskArg() : 0;
  CBF_EndOfArgs();
  if (!NeedWindow()) return 1;
  bool found = false;
  for (TaskStackEntry& e : g_view.entries) {
    if (!e.used || (given && e.magic != magic)) continue;
    found = true;
    if (e.high >= e.low && e.high <= 0xFFFFFFFFu)
      FLAG_SetRangeList(1, 512, {{AddressValue{static_cast<std::uint32_t>(e.low), e.lowClass},
                                  AddressValue{static_cast<std::uint32_t>(e.high), e.highClass}}});
    e.scanDone = false;
    if (given) break;
  }
  if (given && !found) WIN_Info("magic not found");
  Redraw();
  return 1;
}

void ShowPattern() {
  std::string text = "Task Stack Coverage Pattern is ";
  if (g_settings.patternMode == 0) {
    text += "OFF";
  } else {
    for (int i = 0; i < std::max(g_settings.patternLength, 1); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", g_settings.pattern[i]);
      if (i) text += ' ';
      text += hex;
    }
  }
  WIN_Message(text);
}

int g_keyword = 0;
int TakeKeyword(std::uintptr_t value) {
  g_keyword = static_cast<int>(value);
  return 1;
}

// The next word of the command line is ON or OFF.
bool AtOnOff() {
  CBF_SkipBlanks();
  const char* p = CBF_ParseText() + CBF_ParseCursor();
  std::size_t n = 0;
  while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\n' && p[n] != '\r') ++n;
  const std::string word(p, n);
  std::string upper;
  for (char c : word) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "ON" || upper == "OFF";
}

CommandEntry g_onOff[] = {
    {kCmdKeyword, "ON", nullptr, "   ON    ", 1, &TakeKeyword, nullptr},
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, &TakeKeyword, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdPattern(std::uintptr_t) {
  DecidePatternMode();
  const bool flags = HasFlagMemory();
  CBF_LockKeyword(g_onOff, "ON", flags ? 0 : 1);
  CBF_LockKeyword(g_onOff, "OFF", flags ? 0 : 1);
  ShowPattern();
  if (CBF_AtEnd()) return 1;
  if (AtOnOff()) {
    CBF_RequireKeyword(g_onOff);
    CBF_EndOfArgs();
    g_settings.patternMode = g_keyword == 1 ? 1 : 0;
    Redraw();
    ShowPattern();
    return 1;
  }
  AddressValue at{0, TASK_GetMemoryAccess()};
  const int length = CBF_ParseDataValueList(0, &at);
  CBF_EndOfArgs();
  if (length > kTaskStackPatternMax) CBF_ErrValueTooLarge();
  TASK_SetStackPattern(CBF_DataValueList().data, length);
  Redraw();
  ShowPattern();
  return 1;
}

CommandEntry g_directions[] = {
    {kCmdKeyword, "DOWN", nullptr, "  DOWN   ", 0, &TakeKeyword, nullptr},
    {kCmdKeyword, "UP", nullptr, "   UP    ", 1, &TakeKeyword, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void ShowDirection() { WIN_Message(std::string("Task Stack grows ") + (g_settings.growsUp ? "up" : "down")); }

int CmdDirection(std::uintptr_t) {
  ShowDirection();
  if (CBF_AtEnd()) return 1;
  CBF_RequireKeyword(g_directions);
  CBF_EndOfArgs();
  g_settings.growsUp = g_keyword == 1;
  for (TaskStackEntry& e : g_view.entries) e.scanDone = false;
  Redraw();
  ShowDirection();
  return 1;
}

}  // namespace

TaskStackSettings& TASK_StackSettings() { return g_settings; }

void TASK_SetStackPattern(const std::uint8_t* bytes, int length) {
  length = std::clamp(length, 0, kTaskStackPatternMax);
  std::memset(g_settings.pattern, 0, sizeof g_settings.pattern);
  if (length > 0) std::memcpy(g_settings.pattern, bytes, static_cast<std::size_t>(length));
  g_settings.patternLength = std::max(length, 1);
  g_settings.patternMode = 1;
}

std::uint32_t TASK_StackPercent(std::uint64_t value, std::uint64_t low, std::uint64_t high) {
  if (high <= low) return 0;
  const std::uint64_t part = g_settings.growsUp ? value - low : high - value;
  return static_cast<std::uint32_t>(part * 100 / (high - low));
}

bool TASK_StackBoundsOfTask(TaskStackEntry& entry) {
  if (!BoundsFromSources(entry)) return false;
  AccessWord access = TASK_GetMemoryAccess();
  if (EMU_SpaceIdsInUse() && EXT_IsLoaded() && TASK_ExtHasTaskSpaceId()) {
    const std::uint32_t space = TASK_ExtCachedSpaceId(entry.magic);
    if (space < 0xFFFFu) access = (access & ~AccessWord{0xFFFFu}) | space;
  }
  AddressValue low{static_cast<std::uint32_t>(entry.low), access};
  AddressValue high{static_cast<std::uint32_t>(entry.high), access};
  EMU_ResolveDataAccess(&low);
  EMU_ResolveDataAccess(&high);
  entry.lowClass = low.access;
  entry.highClass = high.access;
  return entry.low != 0 || entry.high != 0;
}

const std::vector<TaskStackEntry>& TASK_StackEntries() { return g_view.entries; }

int TASK_CmdStackView(std::uintptr_t) {
  const MagicArg a = ParseMagicAndRange();
  CBF_EndOfArgs();
  DecidePatternMode();
  if (WindowRecord* old = StackWindow()) WIN_Close(*old);
  DropStackExData();
  g_view = StackView{};
  if (a.given) {
    g_view.allTasks = false;
    PrepareStackEx();
    TaskStackEntry e;
    if (!FillEntry(e, a)) WIN_Info("no task information found");
    g_view.entries.push_back(e);
  } else {
    g_view.entries.reserve(10);
  }
  WindowRecord* w = WIN_Define(kDefTextPane, kNameWidth + 1, 2, kNameWidth + 1, 1, 0);
  if (!w) return 1;
  w->ownerTag = kTaskStackWindowId;
  w->draw = &DrawStacks;
  w->close = &CloseStacks;
  w->elementCommand = &StackEvent;
  w->contentWidth = 106;
  w->contentHeight = 10;
  WIN_Open();
  return 1;
}

CommandEntry TASK_StackTable[] = {
    {kCmdSubCommand, "VIEW", nullptr, "  view   ", 0, &TASK_CmdStackView, "emu:task.stk."},
    {kCmdSubCommand, "ADD", nullptr, "   ADD   ", 0, &CmdAdd, "emu:task.stk.add"},
    {kCmdSubCommand, "RM", "REMOVE", " ReMove  ", 0, &CmdRemove, "emu:task.stk.rm"},
    {kCmdSubCommand, "PAT", "PATTERN", " PATtern ", 0, &CmdPattern, "emu:task.stk.pat"},
    {kCmdSubCommand, "DIR", "DIRECTION", "DIRection", 0, &CmdDirection, "emu:task.stk.dir"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:task.stk.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
