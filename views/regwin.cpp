// The register window: three layouts by window width, the SpotLight ages of
// changed values, the stack view and the window's events.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emuvalue.h"
#include "views/dump.h"
#include "emu/marks.h"
#include "views/register.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Shows the target's registers, with the stack words beside them, as one of three fixed layouts
// picked by window width. REG_OpenWindow sets up the window's private data and hooks in the draw,
// title, update and event functions. UpdateWindow asks for a redraw when registers have changed,
// and REG_DrawWindow then compares the set with the last one, ages the changes and draws from the
// element tables. ElementAt searches the same tables for the pointer position, so clicks follow
// the layout that the last draw pass stored in the window. The stack limit and the menu data in
// g_stack are shared by the register windows.
enum class Drawer : std::uint8_t { Hex, HexNoBlank, Bit, Separator };

// One drawable item of a layout. Hex items carry an all-ones mask. A Separator keeps its width in
// reg and has a null label, so code that reads the label or indexes the set must deal with
// separators first.
struct Element {
  int column;
  int line;
  Drawer drawer;
  int reg;             // register number (word of the set)
  std::uint32_t mask;  // the field's mask (Bit)
  const char* label;
  bool mmu;            // drawn only with the MMU setting
};

constexpr int kLayouts = 3;
// Each width is the layout's stack column plus 13: a 3-character label, the marker cell, 8 hex
// digits and one spare column, so 18 gives 31.
constexpr int kWidths[kLayouts] = {31, 45, 77};
// Line counts without the MMU row. That row sits on the line equal to the height (39, 23 and 12),
// so adding 1 to the height is what uncovers it.
constexpr int kHeights[kLayouts] = {39, 23, 12};
constexpr int kStackColumns[kLayouts] = {18, 32, 64};
// A hex item ends 14 columns after its start, which leaves two blank columns before the next one.
constexpr int kColumnPitch = 16;
constexpr int kValueColumn = 5;  // a blank and 8 characters from here
// The high byte tags a cell as a value. MarkStackNotCurrent finds the stack words by this tag, so
// text drawn without it is not touched there.
constexpr std::uint32_t kValueAttr = 0x2000000u;
// Indexed by age, 4 being the newest change. Slot 0 is a filler, because AgeAttribute answers age
// 0 with the body attribute.
constexpr std::uint32_t kAgeColours[5] = {0, 0x5800, 0x5A00, 0x5C00, 0x5E00};
constexpr std::uint32_t kStackLabelAttr = 0x7E00;
// The stack label attribute with a blank (0x20) in it, so an unmarked cell blends in with the
// label.
constexpr std::uint32_t kNoMarkCell = 0x7E20;
constexpr std::uint32_t kMarkAttr = 0x5600;

const char* const kGprLabels[32] = {"R0",  "R1",  "R2",  "R3",  "R4",  "R5",  "R6",  "R7",  "R8",  "R9",  "R10",
                                    "R11", "R12", "R13", "R14", "R15", "R16", "R17", "R18", "R19", "R20", "R21",
                                    "R22", "R23", "R24", "R25", "R26", "R27", "R28", "R29", "R30", "R31"};

void Reg(std::vector<Element>& e, int column, int line, int reg, const char* label, bool mmu = false) {
  e.push_back({column, line, Drawer::Hex, reg, 0xFFFFFFFFu, label, mmu});
}
void RegNoBlank(std::vector<Element>& e, int column, int line, int reg, const char* label) {
  e.push_back({column, line, Drawer::HexNoBlank, reg, 0xFFFFFFFFu, label, false});
}
void Bit(std::vector<Element>& e, int column, int line, int reg, std::uint32_t mask, const char* label) {
  e.push_back({column, line, Drawer::Bit, reg, mask, label, false});
}
void Separator(std::vector<Element>& e, int line, int width) {
  e.push_back({0, line, Drawer::Separator, width, 0, nullptr, false});
}

// Builds one layout's table. Separators end two columns before the stack view, so layout 0 gets 18
// - 2 = 16. A new row must also be counted in kHeights, since lines from the height on are
// cleared.
std::vector<Element> MakeLayout(int layout) {
  std::vector<Element> e;
  const int width = kStackColumns[layout] - 2;
  if (layout == 0) {
    // The narrow layout has no Bit items, so STATUS can be reached here only as a whole word.
    for (int r = 0; r < 32; ++r) Reg(e, 0, r, r, kGprLabels[r]);
    Separator(e, 32, width);
    Reg(e, 0, 33, 0x20, "ST");
    Reg(e, 0, 34, 0x21, "EST");
    Reg(e, 0, 35, 0x23, "IEN");
    Reg(e, 0, 36, 0x24, "IPEN");
    Reg(e, 0, 37, 0x40, "PC");
    Reg(e, 0, 38, 0x25, "CPUID");
    Reg(e, 0, 39, 0x28, "PTEA", true);
  } else if (layout == 1) {
    for (int r = 0; r < 8; ++r) {
      Reg(e, 0, r, r, kGprLabels[r]);
      Reg(e, kColumnPitch, r, r + 8, kGprLabels[r + 8]);
      Reg(e, 0, r + 9, r + 16, kGprLabels[r + 16]);
      Reg(e, kColumnPitch, r + 9, r + 24, kGprLabels[r + 24]);
    }
    Separator(e, 8, width);
    Separator(e, 17, width);
    Reg(e, 0, 18, 0x20, "ST");
    Reg(e, kColumnPitch, 18, 0x21, "EST");
    Bit(e, 0, 19, 0x20, 2, "U");
    Bit(e, 4, 19, 0x20, 1, "PIE");
    Bit(e, kColumnPitch, 19, 0x21, 2, "EU");
    // "EU", a blank and its value take columns 16 to 19, so the next field starts at 21 with one
    // blank between.
    Bit(e, kColumnPitch + 5, 19, 0x21, 1, "EPIE");
    Reg(e, 0, 20, 0x23, "IEN");
    Reg(e, kColumnPitch, 20, 0x24, "IPEN");
    Reg(e, 0, 21, 0x40, "PC");
    Reg(e, kColumnPitch, 21, 0x25, "CPUID");
    Separator(e, 22, width);
    Reg(e, 0, 23, 0x28, "PTEA", true);
    Reg(e, kColumnPitch, 23, 0x29, "TLBA", true);
  } else {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 4; ++c) Reg(e, c * kColumnPitch, r, r + 8 * c, kGprLabels[r + 8 * c]);
    Separator(e, 8, width);
    // The six letters of "STATUS" fill the cell where a Hex item draws its leading blank, so this
    // variant leaves the blank out.
    RegNoBlank(e, 0, 9, 0x20, "STATUS");
    RegNoBlank(e, kColumnPitch, 9, 0x21, "ESTAT");
    Reg(e, 2 * kColumnPitch, 9, 0x23, "IEN");
    Reg(e, 3 * kColumnPitch, 9, 0x24, "IPEN");
    Bit(e, 0, 10, 0x20, 2, "U");
    Bit(e, 4, 10, 0x20, 1, "PIE");
    Bit(e, kColumnPitch, 10, 0x21, 2, "EU");
    Bit(e, kColumnPitch + 5, 10, 0x21, 1, "EPIE");
    Reg(e, 2 * kColumnPitch, 10, 0x40, "PC");
    Reg(e, 3 * kColumnPitch, 10, 0x25, "CPUID");
    Separator(e, 11, width);
    Reg(e, 0, 12, 0x28, "PTEA", true);
    Reg(e, kColumnPitch, 12, 0x29, "TLBA", true);
    Reg(e, 2 * kColumnPitch, 12, 0x2A, "TLBM", true);
  }
  return e;
}

const std::vector<Element>& Layout(int layout) {
  // Built on the first call and then left unchanged, so Element pointers stay valid for the rest
  // of the run. g_stack.menuElement depends on this.
  static const std::array<std::vector<Element>, kLayouts> kLayoutsBuilt = {MakeLayout(0), MakeLayout(1),
                                                                         MakeLayout(2)};
  // A window that has not been drawn yet has layout -1 and gets table 0 through the clamp.
  return kLayoutsBuilt[static_cast<std::size_t>(std::clamp(layout, 0, kLayouts - 1))];
}

// The column range that an element occupies.
int ElementEnd(const Element& e) {
  // The end is exclusive. "PIE" at column 4 ends at 4 + 3 + 2 = 9, so columns 4 to 8 belong to it.
  switch (e.drawer) {
    case Drawer::Bit: return e.column + static_cast<int>(std::strlen(e.label)) + 2;
    case Drawer::Separator: return e.reg;
    default: return e.column + kValueColumn + 9;
  }
}

// The value list of a STATUS field offers at most this many values.
constexpr int kValueListMax = 32;

// Holds what outlives a single event: the stack limit set by REG_SetStackTop, and the menu data
// that must stay in place while a menu is open.
struct StackState {
  std::uint32_t stackTop = 0;
  bool stackTopSet = false;
  // The value list of the last context menu on a STATUS field: its entries
  // and the texts and commands they point to (fixed size: the entries keep
  // pointers into the strings).
  std::vector<MenuEntry> valueMenu = std::vector<MenuEntry>(kValueListMax);
  std::vector<std::string> valueTexts = std::vector<std::string>(kValueListMax);
  std::vector<std::string> valueCommands = std::vector<std::string>(kValueListMax);
  // The register that the last register menu was opened on, and its window.
  int menuWindow = -1;
  // Points into the static layout tables and owns nothing. It stays valid when the window changes
  // its layout.
  const Element* menuElement = nullptr;
};
StackState g_stack;
void StackReset() { g_stack = StackState{}; }
KvnResetRegistration g_stackReset(StackReset);

bool MmuShown() { return REG_MmuNamesEnabled(); }

// The registers the window shows.
const std::uint32_t* WindowSet(const RegisterWindowData& d) {
  // Only the saved and temporary contexts have a set of their own here. Other context values show
  // the current set.
  if (d.context == kRegSaved || d.context == kRegTemporary) return EMU_RegisterContext(d.context);
  return EMU_RegisterContext(kRegCurrent);
}

std::uint32_t AgeAttribute(int age) {
  // Unchanged values take the body colour but keep the value tag.
  if (age <= 0) return kValueAttr | kAttrBody;
  return kValueAttr | kAgeColours[std::min(age, 4)];
}

void UpdateAges(RegisterWindowData& d, const std::uint32_t* set) {
  // True once per new refresh count, so repeated redraws at the same stop do not fade the colours.
  const bool ran = d.seenRefresh != REG_RefreshCount();
  for (int i = 0; i < kRegImageWords; ++i) {
    if (set[i] != d.previous[i]) {
      // The else branch below is skipped for this word, so a fresh change keeps the full age 4 in
      // this pass. If it then stays the same, it fades to 0 over four refreshes.
      if (d.spotLight) d.ages[i] = 4;
      // The STATUS bits age one by one.
      if (i == kRegWordStatus) {
        // The XOR leaves just the flipped bits: going from 0x1 to 0x3 gives 0x2, so only bit 1 is
        // marked.
        for (int b = 0; b < 32; ++b)
          if (((set[i] ^ d.previous[i]) >> b) & 1) d.statusAges[b] = 4;
      }
    } else if (ran && d.ages[i] > 0) {
      --d.ages[i];
    }
    // Stored after the comparison. This copy is also what REG_DrawWindow shows while the target
    // runs.
    d.previous[i] = set[i];
  }
  if (ran) {
    for (auto& a : d.statusAges)
      if (a > 0) --a;
  }
  d.seenRefresh = REG_RefreshCount();
}

// current: the values were read at this stop; else they are those of the
// last stop, kept while the target runs, in the not-current form.
void DrawElement(const Element& e, const std::uint32_t* set, const RegisterWindowData& d, bool current) {
  // Sets only the column, so the caller must already have moved the cursor to the element's line.
  WIN_SetColumn(e.column);
  if (e.drawer == Drawer::Separator) {
    WIN_SetAttribute(kAttrBody);
    WIN_PrintRepeated(0x05, e.reg);
    return;
  }
  WIN_SetAttribute(kAttrBody);
  WIN_PutString(e.label);
  if (e.drawer == Drawer::Bit) {
    WIN_PutChar(' ');
    // The count is undefined for a zero mask, so a Bit item must name at least one bit. Mask 2
    // gives bit 1.
    const int bit = static_cast<int>(__builtin_ctz(e.mask));
    // Ages by bit exist for STATUS alone. The ESTATUS fields are drawn with age 0.
    const int age = d.spotLight && e.reg == kRegWordStatus ? d.statusAges[bit] : 0;
    WIN_SetAttribute(current ? AgeAttribute(age) : kValueAttr | kAttrNotCurrent);
    // A set field shows the first letter of its label, so PIE shows "P" when set and "_" when
    // clear.
    WIN_PutChar((set[e.reg] & e.mask) ? static_cast<std::uint8_t>(e.label[0]) : '_');
    return;
  }
  const int age = d.spotLight ? d.ages[e.reg] : 0;
  const std::uint32_t attribute = current ? AgeAttribute(age) : kValueAttr | kAttrNotCurrent;
  if (e.drawer == Drawer::Hex) {
    WIN_SetColumn(e.column + kValueColumn);
    WIN_SetAttribute(attribute);
    // The blank is written with the value's attribute, so a change colours nine cells instead of
    // eight.
    WIN_PutChar(' ');
  } else {
    WIN_SetColumn(e.column + kValueColumn + 1);
    WIN_SetAttribute(attribute);
  }
  WIN_PrintHexField8(set[e.reg]);
}

// The marker cell of a stack word: coloured by the class of the
// breakpoints on it, blank without one.
std::uint32_t MarkCell(const AddressValue& word, std::uint32_t width) {
  if (EMU_ModeFlags() & 0x400) return kNoMarkCell;
  const int kind = DATA_GetRangeBreakpointClass(word, width);
  if (kind == 0) return kNoMarkCell;
  // Each class is one colour step of 0x200: class 1 gives 0x5600 + 0x200 = 0x5800, with a blank as
  // the character.
  return (kMarkAttr + 0x200u * static_cast<std::uint32_t>(kind)) | ' ';
}

// The stack view right of the registers: "SP>" and the byte offsets, a
// marker cell and the words in the target's byte order.
void DrawStack(const RegisterWindowData& d, const std::uint32_t* set, int stackColumn, int lines) {
  const int width = d.stackWidth > 0 ? d.stackWidth : 4;
  const std::uint32_t sp = set[kRegIndexSp];
  const std::uint32_t fp = set[28];
  // The whole view is fetched in one block: 12 lines of 4 bytes make one read of 48 bytes. The
  // status array has one entry for each byte.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(lines * width), 0);
  std::vector<std::uint8_t> status(bytes.size(), 0);
  const AddressValue start{sp, EMU_CoreState().dataAccessDefault};
  bool readOk = false;
  // Without a read readOk stays false, and the words below are shown as question marks.
  if (EMU_RunState() == 0 && lines > 0) {
    EmuMessage* m = EMU_BuildReadMessage(&start, static_cast<std::uint32_t>(bytes.size()), width, 0);
    readOk = EMU_ReadMemoryStatusMap(&start, static_cast<std::uint32_t>(bytes.size()), m, bytes.data(), status.data()) == 1;
  }
  for (int line = 0; line < lines; ++line) {
    const std::uint32_t address = sp + static_cast<std::uint32_t>(line * width);
    WIN_GoTo(stackColumn, line);
    // The limit is inclusive: a word exactly at stackTop is still drawn, and the lines above that
    // address are blanked.
    if (g_stack.stackTopSet && address > g_stack.stackTop) {
      WIN_SetAttribute(kAttrBody);
      WIN_ClearToEol(kAttrBody | ' ');
      continue;
    }
    char label[8];
    if (line == 0) {
      std::snprintf(label, sizeof label, "SP>");
    } else if (fp >= sp && fp == address && (fp - sp) / static_cast<std::uint32_t>(width) < 63) {
      // Only the line whose address equals FP gets this label. When FP equals SP, the first line
      // keeps "SP>" because that test comes first.
      std::snprintf(label, sizeof label, "FP>");
    } else {
      std::snprintf(label, sizeof label, "+%02X", static_cast<unsigned>((line * width) & 0xFF));
    }
    WIN_SetAttribute(kStackLabelAttr);
    WIN_PutString(label);
    WIN_PutCell(MarkCell(AddressValue{address, start.access}, static_cast<std::uint32_t>(width)));
    WIN_SetAttribute(kValueAttr | kAttrBody);
    const std::size_t at = static_cast<std::size_t>(line * width);
    bool readable = readOk;
    // A word counts as readable only when every one of its bytes does. One failed byte turns the
    // whole word into question marks.
    for (int i = 0; i < width && readable; ++i) readable = status[at + static_cast<std::size_t>(i)] == 1;
    // Room for 16 digits and the terminator, which limits the word width to 8 bytes, as does the
    // 64-bit v below.
    char text[20];
    if (!readable) {
      std::memset(text, '?', static_cast<std::size_t>(2 * width));
      text[2 * width] = '\0';
    } else {
      std::uint64_t v = 0;
      for (int i = 0; i < width; ++i) {
        // Bytes 78 56 34 12 give 12345678 on a little-endian target and 78563412 on a big-endian
        // one.
        const int shift = 8 * (EMU_IsLittleEndian() ? i : width - 1 - i);
        v |= static_cast<std::uint64_t>(bytes[at + static_cast<std::size_t>(i)]) << shift;
      }
      std::snprintf(text, sizeof text, "%0*llX", 2 * width, static_cast<unsigned long long>(v));
    }
    WIN_PutString(text);
    WIN_SetAttribute(kAttrBody);
    WIN_ClearToEol(kAttrBody | ' ');
  }
}

// The words of the stack view that the window keeps while the target runs
// (the cells of the last stop's pass): in the not-current form.  Only the
// words' cells (their field tag); the labels and marker cells stay.
void MarkStackNotCurrent(WindowRecord& window, int stackColumn) {
  if (window.cells.empty()) return;
  const int rows = window.bufferHeight - window.bufferTop;
  // Turns the content column into a cell column: stack column 18 scrolled by 10 starts at cell 8.
  // Once the stack column is scrolled off to the left, the scan starts at cell 0.
  const int first = std::max(stackColumn - window.geometry.scrollColumn, 0);
  for (int row = 0; row < rows; ++row) {
    std::uint32_t* cells = window.Body() + static_cast<std::ptrdiff_t>(row) * window.bufferWidth;
    for (int column = first; column < window.bufferWidth - window.bufferLeft; ++column)
      if ((cells[column] & 0xFF000000u) == kValueAttr) cells[column] = WIN_NotCurrentCell(cells[column]);
  }
}

const Element* ElementAt(const RegisterWindowData& d, int column, int line) {
  // Searches the layout of the last draw pass. Separators and the gaps between columns give null.
  for (const Element& e : Layout(d.layout)) {
    if (e.drawer == Drawer::Separator || e.line != line) continue;
    // The tables list the MMU rows at all times, so hidden ones must be skipped here just as in
    // drawing.
    if (e.mmu && !MmuShown()) continue;
    if (column >= e.column && column < ElementEnd(e)) return &e;
  }
  return nullptr;
}

const char* RegisterNameOf(const Element& e) {
  // The labels on screen are shortened, so commands need the full name: "ST" becomes "STATUS". A
  // Bit item keeps its label, which names the field itself.
  switch (e.reg) {
    case 0x20: return e.drawer == Drawer::Bit ? e.label : "STATUS";
    case 0x21: return e.drawer == Drawer::Bit ? e.label : "ESTATUS";
    case 0x23: return "IENABLE";
    case 0x24: return "IPENDING";
    case 0x25: return "CPUID";
    case 0x28: return "PTEADDR";
    case 0x29: return "TLBACC";
    case 0x2A: return "TLBMISC";
    case 0x40: return "PC";
    default: return e.label;
  }
}

// " /T S" and the like when the window shows another context than the
// current set.
std::string ContextSuffix(const RegisterWindowData& d) {
  if (d.context == kRegSaved) return " /T S";
  if (d.context == kRegTemporary) return " /T T";
  if (d.context == -1) return " /T B";
  if (d.context != 0) return " /T " + std::to_string(d.context);
  return {};
}

// The values 0 to mask of a STATUS field, the current one checked; each
// entry sets the field at once.
const MenuEntry* BuildValueList(const RegisterWindowData& d, const Element& e, const std::uint32_t* set) {
  // For mask 2 the shift is 1 and the top value 1, so the list offers 0x0 and 0x1.
  const std::uint32_t shift = static_cast<std::uint32_t>(__builtin_ctz(e.mask));
  const std::uint32_t top = e.mask >> shift;
  const std::uint32_t current = (set[e.reg] & e.mask) >> shift;
  // The cap comes before the + 1, so a full 32-bit mask cannot overflow and the count never
  // exceeds the size of the arrays.
  const int count = static_cast<int>(std::min<std::uint32_t>(top, kValueListMax - 1)) + 1;
  const std::string suffix = ContextSuffix(d);
  char hex[16];
  for (int i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint32_t>(i);
    std::snprintf(hex, sizeof hex, "0x%X", v);
    // Both strings are stored before their c_str pointers are taken below. Building another list
    // overwrites them, so only the latest list may be used.
    g_stack.valueTexts[static_cast<std::size_t>(i)] = hex;
    g_stack.valueCommands[static_cast<std::size_t>(i)] = std::string("R.S ") + e.label + " " + hex + suffix;
    MenuEntry& m = g_stack.valueMenu[static_cast<std::size_t>(i)];
    // Clears what an earlier list left in this entry.
    m = MenuEntry{};
    m.kind = kMenuItem | (v == current ? kMenuChecked : 0u);
    m.text = g_stack.valueTexts[static_cast<std::size_t>(i)].c_str();
    m.command = g_stack.valueCommands[static_cast<std::size_t>(i)].c_str();
    m.next = i + 1 < count ? &g_stack.valueMenu[static_cast<std::size_t>(i) + 1] : nullptr;
  }
  return g_stack.valueMenu.data();
}

// Puts the command that sets the register, with its value, into the command
// line for editing: "R.S R4 0x5", the cursor behind the value (the context
// suffix after it).
void EditRegister(const RegisterWindowData& d, const Element& e, const std::uint32_t* set) {
  // A field is given as its own value, moved down to bit 0: STATUS 0x2 with mask 2 gives 0x1.
  const std::uint32_t value =
      e.drawer == Drawer::Bit ? (set[e.reg] & e.mask) >> __builtin_ctz(e.mask) : set[e.reg];
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", value);
  const std::string text = std::string("R.S ") + RegisterNameOf(e) + " " + hex;
  CBF_SetTypedText(text + ContextSuffix(d), CBF_PromptLength() + static_cast<int>(text.size()));
  CBF_SendEditedLine();
}

int SetValueItem(std::uintptr_t) {
  WindowRecord* w = WIN_ByNumber(g_stack.menuWindow);
  // The callback is not told its window, so it looks up the one noted when the menu opened. That
  // window may be gone or its number may belong to another kind, so the event handler is compared
  // before the private data is read as register data.
  if (!w || w->elementCommand != &REG_WindowEvent || !g_stack.menuElement) return 0;
  const RegisterWindowData& d = w->PrivateAs<RegisterWindowData>();
  // The set is read when the item is chosen, so the edit starts from the value at that moment, not
  // from when the menu opened.
  EditRegister(d, *g_stack.menuElement, WindowSet(d));
  return 1;
}

// The register menu of the window: Set Value... (the double click's edit)
// in front of the rows of the register menu.
std::vector<CommandEntry> BuildRegisterMenu() {
  std::vector<CommandEntry> rows;
  const CommandEntry* from = EMU_RegisterPopupMenu;
  // A title entry has to stay first, so it is copied ahead of the added rows.
  if (from->flags != 0 && CBF_Kind(*from) == kPopupTitle) rows.push_back(*from++);
  rows.push_back({kPopupItem, nullptr, nullptr, "Set &Value...", 0, &SetValueItem, nullptr});
  rows.push_back({kPopupSeparator, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
  for (; from->flags != 0; ++from) rows.push_back(*from);
  // The entry with flags 0 ends the table and must be copied too.
  rows.push_back(*from);
  return rows;
}
CommandEntry* RegisterMenu() {
  // Built once and never resized, so the pointer given to the window stays valid.
  static std::vector<CommandEntry> rows = BuildRegisterMenu();
  return rows.data();
}

// The title line names the frame the window shows: a caller level, the
// temporary set, "VM" while the simulator owns the registers, "skipped".
void DrawTitle(WindowRecord&) {
  const std::string level = REG_FrameLevelText();
  if (!level.empty()) WIN_PutTextView(" (" + level + ")");
}

// Before every pass: the window follows changes of the registers (a stop,
// a register command, a run) without waiting for input.
void UpdateWindow(WindowRecord& window) {
  // seenRefresh advances only in UpdateAges, so redraws keep being requested until a pass has
  // taken over the new values.
  const RegisterWindowData& d = window.PrivateAs<RegisterWindowData>();
  if ((EMU_UpdateFlags() & (kUpdRegisters | kUpdRan)) || d.seenRefresh != REG_RefreshCount())
    window.redraw |= kRedrawFull;
}

}  // namespace

// ---- Layouts ---------------------------------------------------------------------------------------

int REG_LayoutForWidth(int width) {
  // Widths up to 31 use layout 0, 32 to 60 layout 1, and 61 or more layout 2. A window of 61 to 76
  // columns is narrower than its 77-column content.
  if (width <= 31) return 0;
  if (width <= 60) return 1;
  return 2;
}

int REG_LayoutWidth(int layout) { return kWidths[std::clamp(layout, 0, kLayouts - 1)]; }
int REG_LayoutHeight(int layout, bool mmu) { return kHeights[std::clamp(layout, 0, kLayouts - 1)] + (mmu ? 1 : 0); }
int REG_LayoutStackColumn(int layout) { return kStackColumns[std::clamp(layout, 0, kLayouts - 1)]; }

void REG_SetStackTop(bool given, std::uint32_t top) {
  // Both values are stored before the refresh, so the windows redraw with the new limit.
  g_stack.stackTopSet = given;
  g_stack.stackTop = top;
  REG_RefreshWindows();
}

// ---- Drawing -----------------------------------------------------------------------------------------

int REG_DrawWindow(WindowRecord& window) {
  RegisterWindowData& d = window.PrivateAs<RegisterWindowData>();
  // Runs before MmuShown is asked, because the height and the visible rows depend on the answer.
  REG_UpdateMmuNames();
  const int layout = REG_LayoutForWidth(window.geometry.width);
  // A new window starts with layout -1, so its first pass counts as a change.
  const bool layoutChanged = layout != d.layout;
  if (layoutChanged) {
    d.layout = layout;
    window.redraw |= kRedrawFull;
  }
  const bool mmu = MmuShown();
  const int height = REG_LayoutHeight(layout, mmu);
  window.contentHeight = height;
  window.contentWidth = REG_LayoutWidth(layout);
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const std::uint32_t* set = WindowSet(d);
  // While the target runs its registers cannot be read: the window keeps
  // showing the values of the last stop (the stack view stays as it was).
  const bool running = !EMU_ContextValid(set) && set[kRegWordStatusCode] == 6 && EMU_RunState() != 0;
  // Old values can be kept only if an earlier pass showed some. Otherwise the notice below takes
  // their place.
  const bool kept = running && d.shown;
  if (!kept && !EMU_ContextValid(set)) {
    const int status = static_cast<int>(set[kRegWordStatusCode]);
    WIN_GoTo(c.firstColumn, 0);
    WIN_SetAttribute(kAttrNotice);
    // A window with nothing to keep while the target runs says so.
    WIN_PutString(EMU_StatusText(running ? 2 : status <= 1 ? 14 : status));
    WIN_ClearToEol(kAttrNotice | ' ');
    WIN_GoTo(c.firstColumn, 1);
    WIN_SetAttribute(kAttrBody);
    WIN_ClearToEnd();
    // After the notice there are no register values on screen, so a later pass during a run must
    // not treat them as kept.
    d.shown = 0;
    if (status != 6) window.redraw |= kRedrawFull;
    return 1;
  }
  if (kept) {
    set = d.previous;
  } else {
    // Only freshly read values are compared. A pass over kept values leaves the ages alone.
    UpdateAges(d, set);
    d.shown = 1;
  }
  const std::vector<Element>& elements = Layout(layout);
  const int stackColumn = REG_LayoutStackColumn(layout);
  for (int line = 0; line < height; ++line) {
    WIN_GoTo(0, line);
    WIN_SetAttribute(kAttrBody);
    for (const Element& e : elements) {
      if (e.line != line || (e.mmu && !mmu)) continue;
      DrawElement(e, set, d, !kept);
    }
    WIN_SetAttribute(kAttrBody);
    // With a stack view the line is left open from stackColumn on, for DrawStack or for the words
    // that are kept. After a layout change the old words stand at another column, so a kept pass
    // clears the rest of the line instead.
    if (window.geometry.width > stackColumn && !(kept && layoutChanged)) {
      WIN_SetColumn(stackColumn);
    } else {
      WIN_ClearToEol(kAttrBody | ' ');
    }
  }
  if (window.geometry.width > stackColumn && !kept) {
    // Limited to the lines in view, so no stack memory below the visible area is read, but at
    // least one line is asked for.
    DrawStack(d, set, stackColumn, std::min(height, std::max(c.lastLine + 1, 1)));
  } else if (kept) {
    MarkStackNotCurrent(window, stackColumn);
  }
  WIN_GoTo(0, height);
  WIN_SetAttribute(kAttrBody);
  WIN_ClearToEnd();
  return 1;
}

// Returns the register number, or -1 with *mask untouched when nothing is there. A whole register
// gives an all-ones mask and a Bit item its field mask.
int REG_RegisterAt(const WindowRecord& window, int column, int line, std::uint32_t* mask) {
  const auto& d = const_cast<WindowRecord&>(window).PrivateAs<RegisterWindowData>();
  const Element* e = ElementAt(d, column, line);
  if (!e) return -1;
  if (mask) *mask = e->mask;
  return e->reg;
}

// ---- Events ----------------------------------------------------------------------------------------------

int REG_WindowEvent(WindowRecord& window, int code) {
  // Returns 1 for a handled event and 0 for one that did not apply.
  RegisterWindowData& d = window.PrivateAs<RegisterWindowData>();
  const WinPointer& p = WIN_Pointer();
  const Element* e = ElementAt(d, p.contentColumn, p.contentLine);
  const int stackColumn = REG_LayoutStackColumn(d.layout);
  const bool onStack = !e && p.contentColumn >= stackColumn;
  const std::uint32_t* set = WindowSet(d);
  const int width = d.stackWidth > 0 ? d.stackWidth : 4;
  switch (code) {
    case 1: {  // context menu: by what is under the pointer
      // Both menu slots are emptied first, because the branches below fill at most one and an
      // earlier menu must not remain.
      window.localTables[0] = nullptr;
      window.localMenus[0] = nullptr;
      if (e && e->drawer == Drawer::Bit) {
        window.localMenus[0] = BuildValueList(d, *e, set);
      } else if (e) {
        d.selectedRegister = e->reg;
        EMU_Selection().registerName = RegisterNameOf(*e);
        g_stack.menuWindow = window.number;
        g_stack.menuElement = e;
        window.localTables[0] = RegisterMenu();
      } else if (onStack) {
        const std::uint32_t address = set[kRegIndexSp] + static_cast<std::uint32_t>(p.contentLine * width);
        d.selectedStack = address;
        // A selected register of -1 means that the selection is the stack word. Event 100 relies
        // on this.
        d.selectedRegister = -1;
        EMU_Selection().registerName.clear();
        EMU_SelectAddress(AddressValue{address, EMU_CoreState().dataAccessDefault}, window.number);
        EMU_BuildAddressPopupMenu();
        window.localTables[0] = EMU_AddressPopupMenu;
      }
      return 1;
    }
    case 2: {  // press: select and show the value
      // The window takes the input focus for its context menu and double click.
      if (e || onStack) WIN_SetInputFocus(window);
      if (e) {
        d.selectedRegister = e->reg;
        EMU_Selection().registerName = RegisterNameOf(*e);
        const std::uint32_t value = e->drawer == Drawer::Bit ? (set[e->reg] & e->mask) >> __builtin_ctz(e->mask)
                                                              : set[e->reg];
        const int floatKind = e->reg < 32 ? 0 : -1;
        const std::string tip = REG_ShowValueTooltip(value, 0, 4, floatKind, EMU_ContextValid(set) ? 1 : 14);
        WIN_SetPending(window, tip, 0, ElementEnd(*e) - 1, e->line, e->column, e->line);
        return 1;
      }
      if (onStack) {
        const std::uint32_t address = set[kRegIndexSp] + static_cast<std::uint32_t>(p.contentLine * width);
        d.selectedStack = address;
        d.selectedRegister = -1;
        const AddressValue a{address, EMU_CoreState().dataAccessDefault};
        EMU_Selection().registerName.clear();
        EMU_SelectAddress(a, window.number);
        // Eight zeroed bytes cover the widest word. The read's status goes to the tooltip together
        // with the decoded value.
        std::uint8_t bytes[8] = {};
        const int status = EMU_ReadMemoryWidth(&a, static_cast<std::uint32_t>(width), width, bytes);
        const std::uint64_t v = EMU_DecodeTargetValue(bytes, width, EMU_IsLittleEndian());
        const std::string tip = REG_ShowValueTooltip(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32),
                                                     width, -1, status);
        WIN_SetPending(window, tip, 0, p.contentColumn, p.contentLine, p.contentColumn, p.contentLine);
        return 1;
      }
      return 0;
    }
    case 4: {  // double click: "R.S <name>" for editing; "D.S <address>" on a stack word
      if (!e && onStack) {
        const AddressValue a{set[kRegIndexSp] + static_cast<std::uint32_t>(p.contentLine * width),
                             EMU_CoreState().dataAccessDefault};
        int cursor = -1;
        const std::string text = DATA_BuildSetCommand(a, nullptr, width, true, -1, 0, width, width, false, &cursor);
        // DATA_BuildSetCommand's cursor counts from the start of its own text, so the four
        // characters of "D.S " are added. A negative cursor is passed on as -1.
        CBF_SetTypedText("D.S " + text, cursor < 0 ? -1 : cursor + 4);
        return 1;
      }
      if (!e) return 0;
      EditRegister(d, *e, set);
      return 1;
    }
    case 100: {  // the selection becomes the data track address
      // Only a stack word has an address to track. With a register selected the event is accepted
      // without effect.
      if (d.selectedRegister < 0) {
        const AddressValue a{d.selectedStack, EMU_CoreState().dataAccessDefault};
        EMU_SetTrackDataAddress(&a);
      }
      return 1;
    }
    default:
      return 0;
  }
}

// ---- Opening ----------------------------------------------------------------------------------------------

int REG_OpenWindow(std::uintptr_t) {
  int context = 0;
  int spotLight = 0;
  REG_ParseWindowOptions(&context, &spotLight);
  CBF_EndOfArgs();
  REG_UpdateMmuNames();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, sizeof(RegisterWindowData));
  if (!w) return 1;
  RegisterWindowData& d = w->PrivateAs<RegisterWindowData>();
  d.context = context;
  d.spotLight = spotLight;
  // Matches no layout, so the first draw pass sets the real one and redraws in full.
  d.layout = -1;
  d.stackWidth = 4;
  d.selectedRegister = -1;
  d.seenRefresh = REG_RefreshCount();
  const std::uint32_t* set = WindowSet(d);
  // Preloading the copy keeps the first pass from marking every register as changed.
  for (int i = 0; i < kRegImageWords; ++i) d.previous[i] = set[i];
  d.shown = EMU_ContextValid(set) ? 1 : 0;  // a start before the first pass keeps these
  w->draw = &REG_DrawWindow;
  w->titleHandler = &DrawTitle;
  w->update = &UpdateWindow;
  // SetValueItem recognises a register window by this pointer, so the two must name the same
  // function.
  w->elementCommand = &REG_WindowEvent;
  // Asks for the widest layout. If the window ends up narrower, the draw pass picks a smaller one.
  w->requestedWidth = REG_LayoutWidth(2);
  w->requestedHeight = REG_LayoutHeight(2, MmuShown());
  WIN_Open();
  return 1;
}
