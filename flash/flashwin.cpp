// The FLASH.List window: one line per declared sector.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/cbf.h"
#include "emu/emuaddr.h"
#include "emu/emuvalue.h"
#include "flash/flash.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

#define BUTTON(command, label) {kCmdCommand, command, nullptr, label, 0, nullptr, nullptr}
// The window gets just the address of this table and no count, so the entry of zeros marks its
// end; a new button goes before it.
CommandEntry g_buttons[] = {
    BUTTON("flash.res", "[:removeall]Reset"),
    BUTTON("flash.program off", "[:off]Off"),
    BUTTON("flash.program all", "[:on]Program"),
    BUTTON("flash.reprogram all", "[:on]ReProgram"),
    BUTTON("flash.auto all", "[:on]Auto"),
    BUTTON("FLASH.CFI", "[:flashnew]CFI"),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
#undef BUTTON

// Every text is five characters long, so the state column stays aligned; a width without a case of
// its own, such as 1, is shown as "byte ".
const char* WidthText(std::uint32_t width) {
  switch (width) {
    case 2: return "word ";
    case 3: return "tbyte";
    case 4: return "long ";
    case 6: return "tword ";
    case 8: return "quad ";
    default: return "byte ";
  }
}

// The pending test comes first because it replaces the auto or reprogram text of the same sector.
// Every result is seven characters, the blank one included, which keeps the unit column in place.
const char* StateText(const FlashSector& s) {
  if ((s.state == kFlashStateAuto || s.state == kFlashStateReProgram) && FLASH_IsSectorPending(s)) return "pending";
  switch (s.state) {
    case kFlashStateProgram: return "program";
    case kFlashStateAuto: return "auto   ";
    case kFlashStateReProgram: return "reprog ";
    default: return "       ";
  }
}

// Measures the address column by formatting a range of two default addresses; the text itself is
// dropped and the returned width is used.
int AddressWidth() {
  char text[48];
  return EMU_FormatAddressRangeField(text, AddressValue{}, AddressValue{});
}

// The list or a state changed: the window is drawn again.
void UpdateList(WindowRecord& w) {
  // view[0] holds the generation of the last draw, so one change of the list asks for a redraw
  // until DrawList has stored the new number.
  if (w.geometry.view[0] != FLASH_ListGeneration()) w.redraw |= kRedrawPartial;
}

int DrawList(WindowRecord& w) {
  w.geometry.view[0] = FLASH_ListGeneration();
  const int addressWidth = AddressWidth();
  if (w.redraw & (kRedrawFull | kRedrawPartial)) {
    WIN_SelectArea(kAreaTopHeader);
    WIN_GoTo(0, 0);
    WIN_SetAttribute(kAttrHeader);
    WIN_PutString("address");
    WIN_SetColumn(addressWidth + 1);
    WIN_PutString("type      ");
    WIN_PutChar(' ');
    WIN_PutString("width");
    WIN_PutChar(' ');
    WIN_PutString("state  ");
    WIN_PutChar(' ');
    WIN_PutString("unit");
    WIN_ClearToEol(kAttrHeader | ' ');
  }
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrPlain);
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  const std::vector<FlashSector*>& sectors = FLASH_Sectors();
  const int first = std::max(w.geometry.scrollLine, 0);
  int line = 0;
  for (; line < visible && first + line < static_cast<int>(sectors.size()); ++line) {
    const FlashSector& s = *sectors[static_cast<std::size_t>(first + line)];
    WIN_GoTo(0, y0 + line);
    // A start of all ones is shown as blanks of the same width.
    if (s.start == 0xFFFFFFFFu)
      WIN_PrintRepeated(' ', addressWidth);
    else
      EMU_PrintAddressRange(AddressValue{s.start, s.startAccess}, AddressValue{s.end, s.endAccess});
    WIN_SetColumn(addressWidth + 1);
    WIN_PutString(FLASH_ChipName(s.chipType));
    WIN_PutChar(' ');
    WIN_PutString(WidthText(s.busWidth));
    WIN_PutChar(' ');
    WIN_PutString(StateText(s));
    WIN_PutChar(' ');
    char text[64];
    std::snprintf(text, sizeof text, "%d. ", static_cast<int>(s.unit));
    WIN_PutString(text);
    if (s.chipType == kFlashChipCmfFlash || s.chipType == kFlashChipCmfi) {
      std::snprintf(text, sizeof text, "(%08X/%08X)", s.extraWord, s.extraLength);
      WIN_PutString(text);
    } else if (s.chipType == kFlashChipTarget && s.extraWord != 0) {
      std::snprintf(text, sizeof text, "(%08X)", s.extraWord);
      WIN_PutString(text);
    }
    WIN_ClearToEol(' ');
  }
  // line is now the first row without a sector, so clearing from here removes what a longer list
  // left behind.
  WIN_GoTo(0, y0 + line);
  WIN_ClearRest();
  w.contentHeight = static_cast<std::int32_t>(sectors.size());
  // With 30 sectors, first at 10 and 15 visible rows, 20 > 15 gives 2: more lines follow below.
  return static_cast<int>(sectors.size()) - first > visible ? 2 : 1;
}

}  // namespace

int FLASH_CmdList(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, 0);
  if (!w) return 1;
  w->draw = &DrawList;
  w->update = &UpdateList;
  // The 48 columns are a gap (1), type (10), width (5), state (7), three blanks, a one-digit unit
  // such as "0. " (3) and the longest extra text (19).
  w->contentWidth = AddressWidth() + 48;
  w->contentHeight = static_cast<std::int32_t>(FLASH_SectorCount());
  w->buttonTable = g_buttons;
  WIN_Open();
  return 1;
}
