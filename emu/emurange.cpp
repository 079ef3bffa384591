#include "emu/emurange.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emuvalue.h"
#include "views/marks.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kFetchBlock = 4096;
constexpr int kMaxBlocksPerPass = 64;

struct RangeWindowData {
  const MarksColumn* descriptor;
  AddressValue start;
  AddressValue end;
  CommandEntry* toolbar;
  int kind;
};

void Toolbar(WindowRecord& w, std::vector<WinButton>& buttons) {
  buttons.clear();
  const auto& d = w.PrivateAs<RangeWindowData>();
  for (const CommandEntry* row = d.toolbar; row && row->flags != 0; ++row)
    buttons.push_back(WinButton{CBF_Kind(*row), row->label ? row->label : ""});
}

int Draw(WindowRecord& w) {
  const auto& d = w.PrivateAs<RangeWindowData>();
  WIN_SelectArea(kAreaBody);
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  std::vector<std::uint32_t> flags(kFetchBlock);
  std::uint64_t at = d.start.offset;
  const std::uint64_t end = d.end.offset;
  int line = 0;
  int blocks = 0;
  bool more = false;
  // Runs of equal marks, computed block by block.
  bool open = false;
  std::uint64_t runStart = at;
  std::uint32_t runMark = 0;
  const auto flush = [&](std::uint64_t runEnd) {
    if (line >= visible) return;
    WIN_GoTo(0, y0 + line++);
    WIN_SetAttribute(kAttrPlain);
    EMU_PrintAddressRange(AddressValue{static_cast<std::uint32_t>(runStart), d.start.access},
                          AddressValue{static_cast<std::uint32_t>(runEnd), d.start.access});
    WIN_PutChar(kGlyphSeparator);
    std::uint32_t mark = runMark;
    d.descriptor->print(AddressValue{static_cast<std::uint32_t>(runStart), d.start.access}, &mark, 1);
    WIN_PutChar(' ');
    WIN_ClearToEol(' ');
  };
  while (at <= end && line < visible) {
    if (blocks++ >= kMaxBlocksPerPass) {
      more = true;
      break;
    }
    const std::uint64_t blockEnd = std::min<std::uint64_t>(end, (at | (kFetchBlock - 1)));
    const auto count = static_cast<std::uint32_t>(blockEnd - at + 1);
    const AddressValue a{static_cast<std::uint32_t>(at), d.start.access};
    if (!d.descriptor->fetch(a, count, flags.data(), 0)) {
      for (std::uint32_t i = 0; i < count; ++i) flags[i] |= kTestError;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!open) {
        open = true;
        runStart = at + i;
        runMark = flags[i];
      } else if (flags[i] != runMark) {
        flush(at + i - 1);
        runStart = at + i;
        runMark = flags[i];
      }
    }
    at = blockEnd + 1;
  }
  if (open && line < visible) flush(std::min<std::uint64_t>(at - 1, end));
  WIN_GoTo(0, y0 + line);
  WIN_SetAttribute(kAttrPlain);
  WIN_ClearRest();
  return more ? 4 : 1;
}

}  // namespace

int EMU_OpenRangeWindow(const MarksColumn* descriptor, CommandEntry* options, CommandEntry* toolbar, int kind,
                        void (*)(), std::size_t) {
  const int type = CBF_GetAddressArgument(0xB300);
  AddressValue start{0, 0};
  AddressValue end{0xFFFFFFFFu, 0};
  if (type == static_cast<int>(kParAddress)) {
    start = EMU_ResultAddress();
    end = AddressValue{0xFFFFFFFFu, start.access};
  } else if (type == static_cast<int>(kParAddressRange)) {
    start = EMU_ResultAddress(0);
    end = EMU_ResultAddress(1);
  }
  if (options) CBF_Options(options);
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, sizeof(RangeWindowData));
  if (!w) return 0;
  auto& d = w->PrivateAs<RangeWindowData>();
  d.descriptor = descriptor ? descriptor : DATA_BreakpointMarks();
  d.start = start;
  d.end = end;
  d.toolbar = toolbar;
  d.kind = kind;
  w->draw = &Draw;
  w->screen.softkeySource = &Toolbar;
  w->screen.softkeysChanged = true;
  char field[48];
  const int width = EMU_FormatAddressRangeField(field, start, end);
  w->contentWidth = width + 12;
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PrintRepeated(' ', (width - 7) / 2);
  WIN_PutString("address");
  WIN_SetColumn(width);
  WIN_PutChar(' ');
  WIN_PutString(d.descriptor->title);
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_Open();
  return 1;
}
